// Building the navigation mesh of the shared test terrains (flat, lake, hills;
// 64 x 64 cells of 200 units), with and without the slope pass: ours (the
// generation, the base tiles copied over the tiles and the neighbourhood
// rebuilt, so that the mesh can be searched) against Recast's tiled build of
// the same terrain triangles. Both report their polygon and vertex counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "recastPeer.h"
#include "support/PassPicture.h"
#include "support/TestRealm.h"
#include "zmb/pf/nav/pfCompact.h"
#include "zmb/pf/nav/pfGenerate.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace {

using PassPicture::Landscape;

constexpr int kCells = 64;

const char* LandscapeName(int kind) {
  static const char* names[] = {"flat", "lake", "hills"};
  return names[kind];
}

std::unique_ptr<ZMB::Terrain> MakeLandscape(int kind) {
  return PassPicture::MakeLandscape(static_cast<Landscape>(kind), kCells, kCells);
}

void ResetMesh() {
  ZMB::g_NavVertices.clear();
  ZMB::pfVertexPool::Clear();
  for (ZMB::pfNavMesh& mesh : ZMB::g_NavMeshes) mesh = ZMB::pfNavMesh{};
  ZMB::g_NavTerrainTiles.clear();
  ZMB::g_NavRealmBoundary = ZMB::pfPolygon{};
  ZMB::g_NavNeighbourhoodDirty = false;
  ZMB::ResetCompactionBaseline();
}

// Generation, then the base tiles as the current tiles with their links.
void BuildOurs(ZMB::Realm& realm, bool slope) {
  ZMB::GenerateRealmMeshes(&realm, slope);
  ZMB::pfNavMesh& mesh = ZMB::g_NavMeshes[0];
  mesh.m_Tiles = mesh.m_BaseTiles;
  ZMB::g_NavNeighbourhoodDirty = true;
  ZMB::RebuildGlobalNeighbourhoodInformation(mesh);
}

void CountOurs(benchmark::State& state) {
  std::vector<std::uint32_t> used;
  std::size_t polygons = 0;
  for (const ZMB::pfPolygonList& tile : ZMB::g_NavMeshes[0].m_Tiles) {
    polygons += tile.size();
    ZMB::CollectPolygonVertices(tile, used);
  }
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  state.counters["polygons"] = static_cast<double>(polygons);
  state.counters["vertices"] = static_cast<double>(used.size());
}

void BM_BuildMeshOurs(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool slope = state.range(1) != 0;
  state.SetLabel(std::string(LandscapeName(kind)) + (slope ? ", slope pass" : ""));
  TestRealm realm(MakeLandscape(kind));
  ResetMesh();
  for (auto _ : state) BuildOurs(realm.Realm(), slope);
  CountOurs(state);
  ResetMesh();
}

void BM_BuildMeshRecast(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool slope = state.range(1) != 0;
  state.SetLabel(std::string(LandscapeName(kind)) + (slope ? ", slope pass" : ""));
  const auto terrain = MakeLandscape(kind);
  const RecastPeer::Soup soup = RecastPeer::MakeSoup(*terrain);
  rcContext ctx(false);
  RecastPeer::Build build;
  for (auto _ : state)
    RecastPeer::BuildTiles(ctx, soup, slope ? RecastPeer::kSteepSlopeDegrees : 90.0f, build);
  state.counters["polygons"] = static_cast<double>(build.polygons);
  state.counters["vertices"] = static_cast<double>(build.vertices);
}

BENCHMARK(BM_BuildMeshOurs)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMeshRecast)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
