// The peer of the mesh benchmarks: Recast's tiled build over the same terrain
// triangles, 16 x 16 tiles, the agent radius 70, underwater triangles not
// walkable, and a walkable slope of a rise of 300 over 400 units (36.87
// degrees) or any slope. World units map to Recast's axes as (x, height, y).
#pragma once
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "zmb/map/mpTerrain.h"

namespace RecastPeer {

// Horizontal and vertical voxel size in world units. BuildTiles divides the agent's sizes by them:
// height 200 becomes 20 cells, climb 50 becomes 5, radius 70 becomes 7.
constexpr float kCellSize = 10.0f;
constexpr float kCellHeight = 10.0f;
constexpr float kAgentRadius = 70.0f;
constexpr float kAgentHeight = 200.0f;
constexpr float kAgentClimb = 50.0f;
// atan(300 / 400).
constexpr float kSteepSlopeDegrees = 36.8699f;

// The terrain as a triangle soup: two triangles per 200-unit cell, split along
// the diagonal from (x, y) to (x + 1, y + 1) as the terrain's own heights are,
// wound so that Recast sees their normals point up.
struct Soup {
  // Triples in Recast's order (x, height, y); sample (col, row) is vertex row * width + col.
  std::vector<float> verts;
  // Three vertex indexes per triangle; cell (x, y) owns triangles 2 * (y * cellsX + x) and the
  // next one, which BuildTiles relies on.
  std::vector<int> tris;
  std::vector<unsigned char> underwater;  // per triangle
  // The cell counts are one less than the sample counts; width counts samples in a row.
  int cellsX = 0, cellsY = 0, width = 0;
  float minHeight = 0, maxHeight = 0;
};

inline Soup MakeSoup(const ZMB::Terrain& t) {
  Soup s;
  s.width = t.width;
  s.cellsX = t.width - 1;
  s.cellsY = t.height - 1;
  s.minHeight = 65535;
  for (int row = 0; row < t.height; ++row)
    for (int col = 0; col < t.width; ++col) {
      const float h = t.ground[row * t.width + col];
      s.verts.insert(s.verts.end(), {200.0f * col, h, 200.0f * row});
      s.minHeight = std::min(s.minHeight, h);
      s.maxHeight = std::max(s.maxHeight, h);
    }
  for (int y = 0; y < s.cellsY; ++y)
    for (int x = 0; x < s.cellsX; ++x) {
      // The cell's corners: a at (x, y), b at (x + 1, y), c at (x, y + 1), d at (x + 1, y + 1).
      // With width 5, cell (1, 2) gives 11, 12, 16 and 17.
      const int a = y * t.width + x, b = a + 1, c = a + t.width, d = c + 1;
      // Both triangles share the edge a-d. Reversing the order would turn the normals down, and
      // rcMarkWalkableTriangles would leave the ground unwalkable.
      s.tris.insert(s.tris.end(), {a, d, b, a, c, d});
      // Corner a alone decides for both triangles of the cell; a water level of 0 counts as dry.
      const bool wet = t.water[a] > 0 && t.ground[a] < t.water[a];
      s.underwater.insert(s.underwater.end(), 2, wet ? 1 : 0);
    }
  return s;
}


// The polygon meshes of the 256 tiles; the caller frees them with Free.
struct Build {
  // Tile (tx, ty) is at index tx * 16 + ty. A tile without polygons keeps its entry, since
  // Detour::Init derives the coordinates from the index.
  std::vector<rcPolyMesh*> tiles;
  long polygons = 0;
  long vertices = 0;
  float tileWidth = 0, tileHeight = 0;

  Build() = default;
  // The tiles are owned raw pointers, so a copy would free them a second time.
  Build(const Build&) = delete;
  Build& operator=(const Build&) = delete;
  ~Build() { Free(); }
  void Free() {
    for (rcPolyMesh* m : tiles) rcFreePolyMesh(m);
    tiles.clear();
    polygons = vertices = 0;
  }
};

// An obstacle's footprint: a convex outline in world x and y, from minZ to maxZ.
struct Obstacle {
  std::vector<float> outline;  // x, y pairs, counter-clockwise
  float minZ = 0, maxZ = 0;
};

// Replaces whatever out held. Each tile is voxelized, filtered, eroded, cut by the obstacles and
// turned into polygons independently of the others.
inline void BuildTiles(rcContext& ctx, const Soup& soup, float slopeDegrees, Build& out,
                       const std::vector<Obstacle>& obstacles = {}) {
  out.Free();
  rcConfig cfg{};
  cfg.cs = kCellSize;
  cfg.ch = kCellHeight;
  cfg.walkableSlopeAngle = slopeDegrees;
  // Height and radius round up and climb rounds down, so rounding to cells never makes the agent
  // more capable.
  cfg.walkableHeight = static_cast<int>(std::ceil(kAgentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(kAgentClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(kAgentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(1200.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  out.tileWidth = 200.0f * soup.cellsX / 16.0f;
  out.tileHeight = 200.0f * soup.cellsY / 16.0f;
  // The border gives erosion real terrain beyond the tile's edge; without it each tile would
  // shrink by the radius along its seams. Here it is 7 + 3 = 10 cells, or 100 units.
  cfg.borderSize = cfg.walkableRadius + 3;
  const int tileCellsX = static_cast<int>(std::lround(out.tileWidth / cfg.cs));
  const int tileCellsY = static_cast<int>(std::lround(out.tileHeight / cfg.cs));
  cfg.width = tileCellsX + 2 * cfg.borderSize;
  cfg.height = tileCellsY + 2 * cfg.borderSize;
  const float border = cfg.borderSize * cfg.cs;

  std::vector<int> tris;
  std::vector<unsigned char> areas;
  for (int tx = 0; tx < 16; ++tx)
    for (int ty = 0; ty < 16; ++ty) {
      const float bmin[3] = {tx * out.tileWidth - border, soup.minHeight - 100.0f, ty * out.tileHeight - border};
      // The upper corner follows from the cell count, so the bounds and the grid agree exactly.
      const float bmax[3] = {bmin[0] + cfg.width * cfg.cs, soup.maxHeight + 100.0f, bmin[2] + cfg.height * cfg.cs};
      // The triangles of the terrain cells under the tile and its border.
      tris.clear();
      areas.clear();
      // One spare cell on each side, clamped to the terrain. With tiles 3200 wide, tx = 1 spans
      // 3100 to 6500 and takes cells 14 to 33.
      const int x0 = std::max(0, static_cast<int>(bmin[0] / 200.0f) - 1);
      const int x1 = std::min(soup.cellsX - 1, static_cast<int>(bmax[0] / 200.0f) + 1);
      const int y0 = std::max(0, static_cast<int>(bmin[2] / 200.0f) - 1);
      const int y1 = std::min(soup.cellsY - 1, static_cast<int>(bmax[2] / 200.0f) + 1);
      std::vector<unsigned char> wet;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          // t is the cell's first triangle: its indexes start at 3 * t, and six of them cover both
          // triangles.
          const int t = 2 * (y * soup.cellsX + x);
          tris.insert(tris.end(), soup.tris.begin() + 3 * t, soup.tris.begin() + 3 * t + 6);
          wet.insert(wet.end(), soup.underwater.begin() + t, soup.underwater.begin() + t + 2);
        }
      const int nt = static_cast<int>(tris.size() / 3);
      const int nv = static_cast<int>(soup.verts.size() / 3);
      // Starts as RC_NULL_AREA, because the marking below writes only the triangles that are flat
      // enough.
      areas.assign(nt, 0);
      rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, soup.verts.data(), nv, tris.data(), nt, areas.data());
      // Must follow the slope marking, which would otherwise make flat underwater triangles
      // walkable again.
      for (int i = 0; i < nt; ++i)
        if (wet[i]) areas[i] = RC_NULL_AREA;

      rcHeightfield* hf = rcAllocHeightfield();
      rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, bmin, bmax, cfg.cs, cfg.ch);
      rcRasterizeTriangles(&ctx, soup.verts.data(), nv, tris.data(), areas.data(), nt, *hf, cfg.walkableClimb);
      // This filter can make spans walkable again, so it runs before the two that only take
      // walkable spans away.
      rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
      rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
      rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
      rcCompactHeightfield* chf = rcAllocCompactHeightfield();
      rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf);
      rcFreeHeightField(hf);
      rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf);
      // Obstacles are marked after the erosion, so their outlines cut as given and are not widened
      // by the agent radius.
      for (const Obstacle& o : obstacles) {
        std::vector<float> verts;
        for (std::size_t i = 0; i + 1 < o.outline.size(); i += 2) verts.insert(verts.end(), {o.outline[i], 0.0f, o.outline[i + 1]});
        rcMarkConvexPolyArea(&ctx, verts.data(), static_cast<int>(verts.size() / 3), o.minZ, o.maxZ, RC_NULL_AREA, *chf);
      }
      rcBuildDistanceField(&ctx, *chf);
      // Cells within borderSize of the edge go to border regions, which yield no polygons, so the
      // mesh ends at the tile's own edge.
      rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea);
      rcContourSet* cset = rcAllocContourSet();
      rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset);
      rcPolyMesh* pmesh = rcAllocPolyMesh();
      rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh);
      rcFreeContourSet(cset);
      rcFreeCompactHeightfield(chf);
      out.polygons += pmesh->npolys;
      out.vertices += pmesh->nverts;
      // Ownership passes to out, whose Free releases the mesh.
      out.tiles.push_back(pmesh);
    }
}

// Detour's mesh of a tiled build, tile (tx, ty) at (tx, ty), and a query over it.
struct Detour {
  dtNavMesh* mesh = nullptr;
  dtNavMeshQuery* query = nullptr;

  Detour() = default;
  Detour(const Detour&) = delete;
  Detour& operator=(const Detour&) = delete;
  ~Detour() {
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
  }

  // Call once on a fresh object, with a build filled by BuildTiles. Tiles that are empty or that
  // Detour refuses are left out without failing the whole.
  bool Init(const Build& build) {
    mesh = dtAllocNavMesh();
    dtNavMeshParams params{};
    params.tileWidth = build.tileWidth;
    params.tileHeight = build.tileHeight;
    params.maxTiles = 256;
    // 256 tiles take 8 bits and 16384 polygons 14, which leaves 10 bits of a 32-bit reference for
    // the salt, the least that init accepts.
    params.maxPolys = 1 << 14;
    if (dtStatusFailed(mesh->init(&params))) return false;
    for (std::size_t t = 0; t < build.tiles.size(); ++t) {
      const rcPolyMesh& pm = *build.tiles[t];
      if (pm.npolys == 0) continue;
      std::vector<unsigned short> flags(pm.npolys);
      // The default filter passes only polygons with some flag set, so 0 shuts a polygon out of
      // queries.
      for (int i = 0; i < pm.npolys; ++i) flags[i] = pm.areas[i] == RC_NULL_AREA ? 0 : 1;
      dtNavMeshCreateParams create{};
      create.verts = pm.verts;
      create.vertCount = pm.nverts;
      create.polys = pm.polys;
      create.polyFlags = flags.data();
      create.polyAreas = pm.areas;
      create.polyCount = pm.npolys;
      create.nvp = pm.nvp;
      // Undoes the build order: t = 35 is tile (2, 3).
      create.tileX = static_cast<int>(t / 16);
      create.tileY = static_cast<int>(t % 16);
      rcVcopy(create.bmin, pm.bmin);
      rcVcopy(create.bmax, pm.bmax);
      // World units here, unlike the cell counts in rcConfig.
      create.walkableHeight = kAgentHeight;
      create.walkableRadius = kAgentRadius;
      create.walkableClimb = kAgentClimb;
      create.cs = pm.cs;
      create.ch = pm.ch;
      create.buildBvTree = true;
      unsigned char* data = nullptr;
      int size = 0;
      if (!dtCreateNavMeshData(&create, &data, &size)) continue;
      // With DT_TILE_FREE_DATA the mesh owns the buffer once the tile is added; after a failure it
      // is still ours to free.
      if (dtStatusFailed(mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr))) dtFree(data);
    }
    query = dtAllocNavMeshQuery();
    return !dtStatusFailed(query->init(mesh, 4096));
  }

  // The straight path between two world points (x, y, height); false when
  // either end has no polygon near it or no corridor joins them.
  bool FindPath(const float from[3], const float to[3], std::vector<float>& points) {
    const float start[3] = {from[0], from[2], from[1]}, end[3] = {to[0], to[2], to[1]};
    // Half sizes of the search box: 100 units sideways, 1000 up and down, so an inexact height
    // still finds the ground.
    const float extents[3] = {100.0f, 1000.0f, 100.0f};
    dtQueryFilter filter;
    dtPolyRef startRef = 0, endRef = 0;
    float startPt[3], endPt[3];
    query->findNearestPoly(start, extents, &filter, &startRef, startPt);
    query->findNearestPoly(end, extents, &filter, &endRef, endPt);
    points.clear();
    if (!startRef || !endRef) return false;
    dtPolyRef corridor[1024];
    int count = 0;
    if (dtStatusFailed(query->findPath(startRef, endRef, startPt, endPt, &filter, corridor, &count, 1024)) ||
        count == 0)
      return false;
    float straight[3 * 1024];
    unsigned char flags[1024];
    dtPolyRef refs[1024];
    int n = 0;
    query->findStraightPath(startPt, endPt, corridor, count, straight, flags, refs, &n, 1024);
    for (int i = 0; i < n; ++i) points.insert(points.end(), {straight[3 * i], straight[3 * i + 2], straight[3 * i + 1]});
    // findPath also succeeds with a partial corridor that stops at the polygon nearest the goal.
    // Then points holds that partial path, but the result is false.
    return n > 0 && corridor[count - 1] == endRef;
  }
};

}  // namespace RecastPeer
