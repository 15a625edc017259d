/*
 * Collects the polygons that a move between two points could collide with, each typed by how it
 * blocks or carries the mover. Terrain comes first, cut into flat and steep triangles, with skirts
 * hung where flat ground borders steep ground; walkable and impassable volumes are appended after
 * it. Polygons store indices into the shared vertex list g_NavVertices, so new corners are welded
 * into the pool before use. A separate query lists the terrain tiles that a box touches.
 */
#include "zmb/pf/nav/pfCollision.h"

#include <algorithm>

#include "qtk/sys/math/crPoint.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfRealmTerrain.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

namespace {

constexpr std::int64_t kBlockSize = 400;
constexpr float kSampleSpacing = 200.0f;
constexpr float kSkirtDepth = 2000.0f;
constexpr float kGatherMargin = 603.0f;
constexpr int kTrianglesPerBlock = 8;

// Corners of the eight triangles of a block, as (column, row) of its 3 x 3 samples.
constexpr int kTriangleCorners[kTrianglesPerBlock][3][2] = {
    {{0, 0}, {1, 0}, {1, 1}}, {{1, 0}, {2, 0}, {2, 1}}, {{1, 0}, {2, 1}, {1, 1}}, {{1, 1}, {2, 1}, {2, 2}},
    {{0, 0}, {1, 1}, {0, 1}}, {{0, 1}, {1, 1}, {1, 2}}, {{0, 1}, {1, 2}, {0, 2}}, {{1, 1}, {2, 2}, {1, 2}},
};

// The flat triangles across a triangle's half boundary: offset a within the
// block row, offset b in block rows, and the shared edge c of the neighbour.
struct SkirtEntry {
  int a, b, c;
};
// Triangles 2 and 5 lie wholly inside their half of the block and have no edge on its boundary, so
// they have no entries.
constexpr int kSkirtEntryCount[kTrianglesPerBlock] = {2, 2, 0, 2, 2, 0, 2, 2};
// An offset a outside 0..7 reaches into the next or previous block: 12 is triangle 4 of the next
// block, -7 is triangle 1 of the previous one.
constexpr SkirtEntry kSkirtEntries[kTrianglesPerBlock][2] = {
    {{6, -1, 1}, {4, 0, 0}},  {{7, -1, 1}, {12, 0, 2}}, {{0, 0, 0}, {0, 0, 0}}, {{14, 0, 2}, {7, 0, 0}},
    {{0, 0, 2}, {-7, 0, 1}},  {{0, 0, 0}, {0, 0, 0}},   {{0, 1, 0}, {-5, 0, 1}}, {{3, 0, 2}, {1, 1, 0}},
};

std::uint32_t Weld(const pfVertex& p) { return static_cast<std::uint32_t>(pfVertexPool::FindOrAdd(p)); }

pfPolygon Triangle(std::int32_t kind, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  pfPolygon triangle;
  triangle.m_Type = kind;
  triangle.m_Vertices = {a, b, c};
  triangle.ComputeBounds(g_NavVertices);
  return triangle;
}

// Appends the skirt under the neighbour's edge when it overlaps the box.
void AppendSkirt(const pfPolygon& neighbour, int edge, const pfBox& box, pfPolygonList& out) {
  // The corners are copied by value, so they stay good should Weld grow the vertex list.
  const pfVertex p = g_NavVertices[neighbour.m_Vertices[edge]];
  const pfVertex q = neighbour.GetNextVertex(edge, g_NavVertices);
  const std::uint32_t ip = neighbour.m_Vertices[edge];
  const std::uint32_t iq = neighbour.m_Vertices[(edge + 1) % 3];
  const std::uint32_t lowP = Weld({p.x, p.y, p.z - kSkirtDepth});
  const std::uint32_t lowQ = Weld({q.x, q.y, q.z - kSkirtDepth});
  // Two triangles make up the wall below the edge. An edge at height 150 gets a wall down to
  // -1850, and each triangle is tested against the box on its own.
  for (pfPolygon skirt : {Triangle(kCollideSteep, ip, iq, lowP), Triangle(kCollideSteep, iq, lowP, lowQ)})
    if (pfBoxesOverlap(skirt.m_Bounds, box)) out.push_back(std::move(skirt));
}

}  // namespace

void pfBuildTerrainTriangles(const pfBox& box, pfPolygonList& out, bool groundOnly) {
  out.clear();
  const Terrain* terrain = pfRealmTerrain(nullptr);
  if (!terrain) return;
  const std::int64_t samplesX = pfTerrainCellsX(*terrain) + 1, samplesY = pfTerrainCellsY(*terrain) + 1;
  const std::int64_t bx0 = std::max<std::int64_t>(0, QTK::SaturatingTrunc(box.minX) / kBlockSize);
  // The last block is included: a maxX of 1000 gives block 2, which spans 800 to 1200. A maxX of
  // -500 gives -1, which is below bx0, so the function returns with an empty list.
  const std::int64_t bx1 = std::min<std::int64_t>(samplesX, QTK::SaturatingTrunc(box.maxX) / kBlockSize);
  const std::int64_t by0 = std::max<std::int64_t>(0, QTK::SaturatingTrunc(box.minY) / kBlockSize);
  const std::int64_t by1 = std::min<std::int64_t>(samplesY, QTK::SaturatingTrunc(box.maxY) / kBlockSize);
  if (bx0 > bx1 || by0 > by1) return;

  // The grid list: eight triangles per block, blocks row by row. Samples
  // beyond the far edges repeat the edge heights.
  static pfPolygonList grid;
  // The whole grid is built before anything is output, because a skirt depends on the type of
  // neighbours that may lie in a later row. The list is static and shared by all calls, so calls
  // must not overlap.
  grid.clear();
  const std::int64_t blocksPerRow = bx1 - bx0 + 1;
  const std::int64_t rowTriangles = kTrianglesPerBlock * blocksPerRow;
  for (std::int64_t by = by0; by <= by1; ++by) {
    for (std::int64_t bx = bx0; bx <= bx1; ++bx) {
      std::uint32_t ids[3][3];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          // Blocks share their border samples: block 1 uses columns 2 to 4 and block 0 uses 0 to
          // 2. Both compute the same corner position there, which lets welding find the existing
          // vertex.
          const auto col = static_cast<QTK::i32>(2 * bx + c), row = static_cast<QTK::i32>(2 * by + r);
          ids[c][r] = Weld({static_cast<float>(kBlockSize * bx) + kSampleSpacing * static_cast<float>(c),
                            static_cast<float>(kBlockSize * by) + kSampleSpacing * static_cast<float>(r),
                            pfTerrainSample(*terrain, terrain->ground, col, row)});
        }
      pfPolygon firstHalf, secondHalf;
      firstHalf.m_Vertices = {ids[0][0], ids[2][0], ids[2][2]};
      secondHalf.m_Vertices = {ids[0][0], ids[2][2], ids[0][2]};
      // Steepness is decided once per half of the block, from its three outer corners, and
      // triangles 0 to 3 or 4 to 7 all take that answer.
      const bool steep[2] = {pfHeightSpreadExceeds(firstHalf, 2), pfHeightSpreadExceeds(secondHalf, 2)};
      for (int t = 0; t < kTrianglesPerBlock; ++t) {
        const auto& k = kTriangleCorners[t];
        grid.push_back(Triangle(steep[t / 4] ? kCollideSteep : kCollideFlat, ids[k[0][0]][k[0][1]],
                                ids[k[1][0]][k[1][1]], ids[k[2][0]][k[2][1]]));
      }
    }
  }

  out.reserve(grid.size());
  const auto gridSize = static_cast<std::int64_t>(grid.size());
  for (std::int64_t block = 0; block < gridSize / kTrianglesPerBlock; ++block) {
    const std::int64_t first = block * kTrianglesPerBlock;
    const bool firstOfRow = block % blocksPerRow == 0, lastOfRow = block % blocksPerRow == blocksPerRow - 1;
    for (int t = 0; t < kTrianglesPerBlock; ++t) {
      const pfPolygon& triangle = grid[first + t];
      const bool overlaps =
          groundOnly ? pfBoxesOverlap2D(triangle.m_Bounds, box) : pfBoxesOverlap(triangle.m_Bounds, box);
      if (overlaps) out.push_back(triangle);
      // Reached even when the steep triangle itself misses the box, since the skirt beside it may
      // still overlap.
      if (triangle.m_Type != kCollideSteep) continue;
      for (int k = 0; k < kSkirtEntryCount[t]; ++k) {
        const SkirtEntry& entry = kSkirtEntries[t][k];
        // Without this test the offset would wrap to a block at the other end of an adjacent row.
        if ((firstOfRow && entry.a < 0) || (lastOfRow && entry.a > 7)) continue;
        // With 3 blocks per row a row holds 24 triangles. For block 4, triangle 0, the entry {6,
        // -1, 1} gives 32 + 6 - 24 = 14, which is triangle 6 of block 1, the block one row before.
        // Rows outside the grid fall out in the range test below.
        const std::int64_t at = first + entry.a + entry.b * rowTriangles;
        if (at < 0 || at >= gridSize || grid[at].m_Type != kCollideFlat) continue;
        AppendSkirt(grid[at], entry.c, box, out);
      }
    }
  }
}

void pfGatherCollisionPolygons(const pfVertex& a, const pfVertex& b, pfNavMesh& mesh, pfPolygonList& out,
                               bool groundOnly) {
  pfBox box;
  // The box is widened in x and y only: ends at x = 1000 and 1200 give 397 to 1803. The height
  // range stays that of the two points and matters only for the terrain, as the volumes are
  // compared in two dimensions.
  box.minX = std::min(a.x, b.x) - 600.0f - 3.0f;
  box.maxX = std::max(a.x, b.x) + 600.0f + 3.0f;
  box.minY = std::min(a.y, b.y) - 600.0f - 3.0f;
  box.maxY = std::max(a.y, b.y) + 600.0f + 3.0f;
  box.minZ = std::min(a.z, b.z);
  box.maxZ = std::max(a.z, b.z);
  // Must run before the volumes are added, because it clears the list.
  pfBuildTerrainTriangles(box, out, groundOnly);
  for (pfVolume& volume : g_NavWalkableVolumes)
    for (pfPolygon& polygon : volume.m_Polygons) {
      if (polygon.m_Vertices.empty() || !pfBoxesOverlap2D(polygon.GetBounds(g_NavVertices), box)) continue;
      out.push_back(polygon);
      // Only the copy in the list is retyped; the volume's own polygon keeps its type.
      out.back().m_Type = kCollideWalkable;
    }
  for (pfVolume& volume : mesh.m_ImpassableVolumes) {
    // Testing the whole volume first spares a look at each polygon of a distant one.
    if (volume.m_Polygons.empty() || !pfBoxesOverlap2D(volume.GetBounds(), box)) continue;
    for (pfPolygon& polygon : volume.m_Polygons) {
      if (polygon.m_Vertices.empty() || !pfBoxesOverlap2D(polygon.GetBounds(g_NavVertices), box)) continue;
      out.push_back(polygon);
      out.back().m_Type = kCollideImpassable;
    }
  }
}

// Appends to the list without clearing it and skips indices already there, so calls for several
// boxes can gather into one list. A tile that only touches the box edge is included.
void pfTilesOverlappingBox(const pfBox& box, std::vector<std::int32_t>& tiles) {
  const auto count = std::min<std::size_t>(kNavTileCount, g_NavTerrainTiles.size());
  for (std::size_t t = 0; t < count; ++t) {
    pfPolygon& tile = g_NavTerrainTiles[t];
    if (tile.m_Vertices.empty()) continue;
    const pfBox& outline = tile.GetBounds(g_NavVertices);
    if (box.minX > outline.maxX || outline.minX > box.maxX || box.minY > outline.maxY || outline.minY > box.maxY)
      continue;
    const auto index = static_cast<std::int32_t>(t);
    if (std::find(tiles.begin(), tiles.end(), index) == tiles.end()) tiles.push_back(index);
  }
}

}  // namespace ZMB
