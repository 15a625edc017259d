/*
 * Builds the first mesh's base tiles by laying out flat rectangles and cutting holes into them.
 * GenerateRealmMeshes empties the old lists and sets the agent radius, BuildRealmMesh adds the
 * tiles and cuts the water, and SubtractTerrainSlope then cuts the steep ground from what is left.
 * Corners are welded through the vertex pool, so equal points share an id. Compaction during the
 * slope pass renumbers those ids, which makes the order of steps there matter.
 */
#include "zmb/pf/nav/pfGenerate.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "qtk/sys/math/crPoint.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/pf/nav/pfCompact.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfRealmTerrain.h"
#include "zmb/pf/nav/pfSubtract.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

pfPolygonList g_NavSlopeTriangles;
pfPolygonList g_NavSlopeCuts;

namespace {

// One collector cell spans two height samples per axis. The 64-bit type keeps the cell arithmetic
// wide for extreme coordinates.
constexpr std::int64_t kCollectCell = 400;

std::vector<std::size_t> g_waterBatches;

std::uint32_t Weld(float x, float y, float z) { return static_cast<std::uint32_t>(pfVertexPool::FindOrAdd(x, y, z)); }

// A fresh polygon of the type over the points, each through find-or-add.
void SetPoints(pfPolygon& polygon, std::int32_t type, std::initializer_list<pfVertex> points) {
  // The collector reuses its polygons, so the neighbours, links and cached values of the previous
  // cell must go.
  polygon.m_Type = type;
  polygon.m_Vertices.clear();
  polygon.m_Neighbours.clear();
  polygon.m_Links.clear();
  polygon.ResetCache();
  for (const pfVertex& p : points) polygon.m_Vertices.push_back(Weld(p.x, p.y, p.z));
}

// The cell range [first, last] of the collector along one axis.
void CollectRange(float from, float to, int margin, QTK::i32 cells, std::int64_t& first, std::int64_t& last) {
  // Both ends are inclusive: 850 to 1250 gives cells 2 to 3, or 1 to 4 with margin 1. A box ending
  // exactly at 800 still takes cell 2. A box wholly below zero can end with last under first,
  // which the caller treats as empty.
  first = std::max<std::int64_t>(0, QTK::SaturatingTrunc(from) / kCollectCell - margin);
  last = std::min<std::int64_t>(cells, QTK::SaturatingTrunc(to) / kCollectCell + margin);
}

// Merges the batch of underwater squares (emptied) and cuts it out of the base
// tiles.
void CutWaterBatch(pfNavMesh& mesh, pfPolygonList& batch) {
  // Recorded first, because the merge empties the batch that the caller goes on filling.
  g_waterBatches.push_back(batch.size());
  pfPolygonList cuts;
  MergeConvexPolygons(batch, cuts);
  CutTilePolygons(mesh, cuts, false);
}

}  // namespace

// With the collector's factor of 2, a triangle counts as steep once two corners differ by more
// than 300 units in height.
bool pfIsSteepTriangle(pfPolygon& triangle, int factor) { return pfHeightSpreadExceeds(triangle, factor); }

void CollectTerrainTriangles(const pfBox& box, pfPolygonList& out, const Realm* realm, pfTriangleFilter filter,
                             int margin) {
  // Emptied before the terrain lookup, so a missing terrain leaves no stale triangles behind.
  out.clear();
  const Terrain* terrain = pfRealmTerrain(realm);
  if (!terrain) return;
  std::int64_t i0, i1, j0, j1;
  CollectRange(box.minX, box.maxX, margin, pfTerrainCellsX(*terrain), i0, i1);
  CollectRange(box.minY, box.maxY, margin, pfTerrainCellsY(*terrain), j0, j1);
  if (i0 > i1 || j0 > j1) return;

  // The two triangles of a cell, reused for every cell.
  static pfPolygon first, second;
  const QTK::u16* ground = terrain->ground;
  for (std::int64_t i = i0; i <= i1; ++i) {
    for (std::int64_t j = j0; j <= j1; ++j) {
      // Cell (1, 2) covers x 400 to 800 and y 800 to 1200, and reads columns 2 and 4, rows 4 and
      // 6.
      const auto col = static_cast<QTK::i32>(2 * i), row = static_cast<QTK::i32>(2 * j);
      const float x0 = static_cast<float>(kCollectCell * i), x1 = x0 + static_cast<float>(kCollectCell);
      const float y0 = static_cast<float>(kCollectCell * j), y1 = y0 + static_cast<float>(kCollectCell);
      const float h00 = pfTerrainSample(*terrain, ground, col, row);
      const float h10 = pfTerrainSample(*terrain, ground, col + 2, row);
      const float h01 = pfTerrainSample(*terrain, ground, col, row + 2);
      const float h11 = pfTerrainSample(*terrain, ground, col + 2, row + 2);
      SetPoints(first, -3, {{x0, y0, h00}, {x1, y1, h11}, {x0, y1, h01}});
      SetPoints(second, -3, {{x0, y0, h00}, {x1, y0, h10}, {x1, y1, h11}});
      // The filter sees the shared scratch polygons and out receives copies. A filter must not
      // call the collector itself, as that would overwrite them.
      for (pfPolygon* triangle : {&first, &second})
        if (!filter || filter(*triangle, 2)) out.push_back(*triangle);
    }
  }
}

// Expects counter-clockwise corners, for which both side points fall outside; out must not be in,
// since it is emptied first. A level square corner at (0,0) with its edges along +y and +x, grown
// by 70, becomes (-70,0), about (-49.5,-49.5), and (0,-70). A triangle ends up with nine points.
void OffsetPolygon(pfPolygon& out, const pfPolygon& in, float radius) {
  out.m_Vertices.clear();
  out.m_Type = in.m_Type;
  out.ResetCache();
  const int n = static_cast<int>(in.m_Vertices.size());
  for (int k = 0; k < n; ++k) {
    // Copies: find-or-add may move the pool.
    const pfVertex p = g_NavVertices[in.m_Vertices[k]];
    const pfVertex a = QTK::Normalize3(g_NavVertices[in.m_Vertices[pfPrevIndex(k, n)]] - p);
    const pfVertex b = QTK::Normalize3(g_NavVertices[in.m_Vertices[pfNextIndex(k, n)]] - p);
    const pfVertex m = QTK::Normalize3(a + b);
    out.m_Vertices.push_back(Weld(p.x - a.y * radius, p.y + a.x * radius, p.z));
    const pfVertex bevel = p - m * radius;
    out.m_Vertices.push_back(Weld(bevel.x, bevel.y, bevel.z));
    out.m_Vertices.push_back(Weld(p.x + b.y * radius, p.y - b.x * radius, p.z));
  }
}

void OffsetTriangles(float radius) {
  for (const pfPolygon& triangle : g_NavSlopeTriangles) {
    g_NavSlopeCuts.emplace_back();
    OffsetPolygon(g_NavSlopeCuts.back(), triangle, radius);
  }
}

void SubtractTerrainSlope(pfNavMesh& mesh, const Realm& realm) {
  pfPolygonList steep;
  for (std::size_t t = 0; t < g_NavTerrainTiles.size(); ++t) {
    const pfBox tile = g_NavTerrainTiles[t].GetBounds(g_NavVertices);
    // Cells on a tile border are collected for both tiles, so cuts of neighbouring tiles can
    // overlap.
    CollectTerrainTriangles(tile, steep, &realm, pfIsSteepTriangle, 0);
    pfPolygonList copies;
    copies.reserve(steep.size());
    for (const pfPolygon& triangle : steep) {
      // Only the type and the corners are carried over, no adjacency or cached values.
      pfPolygon& copy = copies.emplace_back();
      copy.m_Type = triangle.m_Type;
      for (std::uint32_t id : triangle.m_Vertices) {
        const pfVertex p = g_NavVertices[id];
        copy.m_Vertices.push_back(Weld(p.x, p.y, p.z));
      }
    }
    g_NavSlopeTriangles.clear();
    MergeConvexPolygons(copies, g_NavSlopeTriangles);
    g_NavSlopeCuts.clear();
    // With a radius of practically zero, growing would put three coinciding points at each corner,
    // so the merged polygons serve as cuts unchanged.
    if (mesh.m_AgentRadius <= kNavEpsilon)
      std::swap(g_NavSlopeTriangles, g_NavSlopeCuts);
    else
      OffsetTriangles(mesh.m_AgentRadius);
    CutTilePolygons(mesh, g_NavSlopeCuts, false);
    // Must come before the compaction, which renumbers the mesh's impassable list but not the
    // slope lists. Ids left in those lists may be stale afterwards, and the next tile refills
    // them.
    mesh.m_ImpassablePolygons.insert(mesh.m_ImpassablePolygons.end(), g_NavSlopeCuts.begin(), g_NavSlopeCuts.end());
    CompactVertices(false);
  }
}

// Appends to the base tiles and the terrain tiles without clearing them, so the caller has to
// empty both first.
void BuildRealmMesh(pfNavMesh& mesh, const Realm& realm, bool subtractSlope) {
  mesh.m_SearchNodes.clear();
  g_waterBatches.clear();
  const Terrain* terrain = pfRealmTerrain(&realm);
  if (!terrain) return;
  const float width = static_cast<float>(terrain->mapWidth), height = static_cast<float>(terrain->mapHeight);
  SetPoints(g_NavRealmBoundary, 0, {{0.0f, 0.0f, 0.0f}, {width, 0.0f, 0.0f}, {width, height, 0.0f}, {0.0f, height, 0.0f}});

  const float sx = width * 0.0625f, sy = height * 0.0625f;
  for (int tx = 0; tx < 16; ++tx) {
    for (int ty = 0; ty < 16; ++ty) {
      // Neighbouring tiles compute their common border with the same expression, so the corners
      // match exactly and weld to the same ids. On a map 96000 wide, tile 17 starts at x = 6000.
      const float x0 = static_cast<float>(tx) * sx, x1 = static_cast<float>(tx + 1) * sx;
      const float y0 = static_cast<float>(ty) * sy, y1 = static_cast<float>(ty + 1) * sy;
      pfPolygon rectangle;
      SetPoints(rectangle, tx * 16 + ty, {{x0, y0, 0.0f}, {x1, y0, 0.0f}, {x1, y1, 0.0f}, {x0, y1, 0.0f}});
      g_NavTerrainTiles.push_back(rectangle);
      mesh.m_BaseTiles[tx * 16 + ty].push_back(std::move(rectangle));
    }
  }

  pfPolygonList batch;
  const QTK::i32 cellsX = pfTerrainCellsX(*terrain), cellsY = pfTerrainCellsY(*terrain);
  for (QTK::i32 x = 0; x < cellsX; ++x) {
    for (QTK::i32 y = 0; y < cellsY; ++y) {
      const float water = pfTerrainSample(*terrain, terrain->water, x, y);
      // The sample at the cell's low corner decides for the whole cell. Water at 50 over ground at
      // 49 is cut; ground at 50 stays.
      if (water <= 0.0f || pfTerrainSample(*terrain, terrain->ground, x, y) >= water) continue;
      const float x0 = 200.0f * static_cast<float>(x), x1 = 200.0f * static_cast<float>(x + 1);
      const float y0 = 200.0f * static_cast<float>(y), y1 = 200.0f * static_cast<float>(y + 1);
      SetPoints(batch.emplace_back(), 0, {{x0, y0, 0.0f}, {x1, y0, 0.0f}, {x1, y1, 0.0f}, {x0, y1, 0.0f}});
      if (batch.size() == kNavWaterBatch) CutWaterBatch(mesh, batch);
    }
  }
  // The remainder below a full batch: 600 underwater cells are cut as 256, 256 and 88.
  if (!batch.empty()) CutWaterBatch(mesh, batch);

  if (subtractSlope) SubtractTerrainSlope(mesh, realm);
}

void GenerateRealmMeshes(const Realm* realm, bool subtractSlope) {
  if (!realm || !pfRealmTerrain(realm)) return;
  // The pool itself is not emptied here. With a baseline of 0, the slope pass can compact as soon
  // as the pool holds 2000 vertices, which drops those the cleared lists no longer use.
  ResetCompactionBaseline();
  pfNavMesh& mesh = g_NavMeshes[0];
  for (int t = 0; t < kNavTileCount; ++t) {
    mesh.m_Tiles[t].clear();
    mesh.m_BaseTiles[t].clear();
  }
  mesh.m_ImpassablePolygons.clear();
  g_NavRealmBoundary.m_Vertices.clear();
  g_NavTerrainTiles.clear();
  g_NavNeighbourhoodDirty = true;
  // Set before the build, because the slope pass grows its cuts by this radius.
  mesh.m_AgentRadius = 70.0f;
  BuildRealmMesh(mesh, *realm, subtractSlope);
  RebuildGlobalNeighbourhoodInformation(mesh);
}

// The reference stays valid, but the next build replaces the contents.
const std::vector<std::size_t>& GetLastWaterBatches() { return g_waterBatches; }

}  // namespace ZMB
