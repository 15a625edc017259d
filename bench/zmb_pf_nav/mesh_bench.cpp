// Building the navigation mesh of the shared test terrains (flat, lake, hills;
// 64 x 64 cells of 200 units), with and without the slope pass: ours (the
// generation, the base tiles copied over the tiles and the neighbourhood
// rebuilt, so that the mesh can be searched) against Recast's tiled build of
// the same terrain triangles. Both report their polygon and vertex counts.
//
// Objects: a fixture set of 64 box-shaped impassable volumes and 8 raised decks
// applied to the generated mesh (restore, apply, rebuild) against Recast
// rebuilding every tile with the boxes' footprints marked unwalkable. The wing
// pass (restore, wings, rebuild) against the restore and rebuild alone.
//
// Queries: a fixed set of start and goal pairs on each terrain through our
// geometric pathfinder (on the mesh with the slope pass), through Detour's
// findNearestPoly, findPath and findStraightPath on the Recast mesh of the
// build benchmark, and through the A* grid pathfinder; each reports the time
// per query, the pairs it found, the waypoints and the summed path length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "recastPeer.h"
#include "support/PassPicture.h"
#include "support/PassRealm.h"
#include "support/TestRealm.h"
#include "zmb/pf/nav/pfCompact.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/nav/pfConstruct.h"
#include "zmb/pf/nav/pfGeometricPath.h"
#include "zmb/pf/nav/pfGenerate.h"
#include "zmb/pf/nav/pfLuaNav.h"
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

// The fixture objects over a terrain: 8 x 8 boxes of 300 x 300 from 100
// below the lowest ground under them to 400 above the highest (four walls and
// a roof), and 8 decks of 200 x 600 at 300 above the ground.
struct Objects {
  std::vector<ZMB::pfVolume> boxes;
  std::vector<ZMB::pfVolume> decks;
  std::vector<RecastPeer::Obstacle> obstacles;
};

ZMB::pfPolygon Face(std::initializer_list<ZMB::pfVertex> points, int type) {
  ZMB::pfPolygon p;
  p.m_Type = type;
  for (const ZMB::pfVertex& v : points) p.m_Vertices.push_back(static_cast<std::uint32_t>(ZMB::pfVertexPool::FindOrAdd(v)));
  return p;
}

Objects MakeObjects(const ZMB::Terrain& t) {
  Objects o;
  const float step = t.mapWidth / 8.0f;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      const float x0 = step * (i + 0.3f), y0 = step * (j + 0.3f), x1 = x0 + 300, y1 = y0 + 300;
      QTK::u16 low = 65535, high = 0;
      t.GetAreaHeightMinMax(QTK::Point(static_cast<int>(x0 + 150), static_cast<int>(y0 + 150)), 200, low, high);
      const float z0 = low - 100.0f, z1 = high + 400.0f;
      ZMB::pfVolume box;
      box.m_Polygons = {
          Face({{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, -20),
          Face({{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}, -20),
          Face({{x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}}, -20),
          Face({{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}}, -20),
          Face({{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, -20),
      };
      box.m_OwnerType = -20;
      o.boxes.push_back(std::move(box));
      o.obstacles.push_back({{x0, y0, x1, y0, x1, y1, x0, y1}, z0, z1});
    }
  for (int k = 0; k < 8; ++k) {
    const float x0 = step * (k + 0.7f), y0 = step * 4.6f;
    const float z = t.GetGroundHeight(QTK::Point(static_cast<int>(x0 + 100), static_cast<int>(y0 + 300))) + 300.0f;
    ZMB::pfVolume deck;
    deck.m_Polygons = {Face({{x0, y0, z}, {x0 + 200, y0, z}, {x0 + 200, y0 + 600, z}, {x0, y0 + 600, z}}, -21)};
    o.decks.push_back(std::move(deck));
  }
  return o;
}

void CountTiles(benchmark::State& state) {
  std::size_t polygons = 0;
  for (const ZMB::pfPolygonList& tile : ZMB::g_NavMeshes[0].m_Tiles) polygons += tile.size();
  state.counters["polygons"] = static_cast<double>(polygons);
  state.counters["impassable"] = static_cast<double>(ZMB::g_NavMeshes[0].m_ImpassablePolygons.size());
}

void BM_ApplyObjectsOurs(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  state.SetLabel(LandscapeName(kind));
  TestRealm realm(MakeLandscape(kind));
  ResetMesh();
  BuildOurs(realm.Realm(), true);
  const Objects objects = MakeObjects(realm.Terrain());
  ZMB::pfNavMesh& mesh = ZMB::g_NavMeshes[0];
  for (auto _ : state) {
    mesh.m_ImpassableVolumes = objects.boxes;
    ZMB::g_NavWalkableVolumes = objects.decks;
    ZMB::RestoreRealmBaseMeshes(mesh);
    ZMB::ApplyAllObjects(mesh);
    ZMB::RebuildGlobalNeighbourhoodInformation(mesh);
  }
  CountTiles(state);
  ZMB::g_NavWalkableVolumes.clear();
  ResetMesh();
}

void BM_ApplyObjectsRecast(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  state.SetLabel(LandscapeName(kind));
  TestRealm realm(MakeLandscape(kind));
  ResetMesh();
  const Objects objects = MakeObjects(realm.Terrain());
  const RecastPeer::Soup soup = RecastPeer::MakeSoup(realm.Terrain());
  rcContext ctx(false);
  RecastPeer::Build build;
  for (auto _ : state) RecastPeer::BuildTiles(ctx, soup, RecastPeer::kSteepSlopeDegrees, build, objects.obstacles);
  state.counters["polygons"] = static_cast<double>(build.polygons);
  ResetMesh();
}

void BM_WingPass(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool wings = state.range(1) != 0;
  state.SetLabel(std::string(LandscapeName(kind)) + (wings ? ", wings" : ", restore and rebuild only"));
  TestRealm realm(MakeLandscape(kind));
  ResetMesh();
  BuildOurs(realm.Realm(), true);
  ZMB::pfNavMesh& mesh = ZMB::g_NavMeshes[0];
  for (auto _ : state) {
    ZMB::RestoreRealmBaseMeshes(mesh);
    if (wings)
      ZMB::TryWings(mesh);
    else
      ZMB::RebuildGlobalNeighbourhoodInformation(mesh);
  }
  CountTiles(state);
  ResetMesh();
}

BENCHMARK(BM_ApplyObjectsOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyObjectsRecast)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WingPass)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
// 40 pairs spread over the map, the same on every terrain.
std::vector<std::pair<QTK::Point, QTK::Point>> QueryPairs(const ZMB::Terrain& t) {
  std::vector<std::pair<QTK::Point, QTK::Point>> pairs;
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(t.mapWidth - 400)) + 200;
  };
  while (pairs.size() < 40) {
    const QTK::Point a(next(), next()), b(next(), next());
    pairs.push_back({a, b});
  }
  return pairs;
}

double Length(const std::vector<QTK::Point>& points) {
  double length = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    length += std::hypot(double(points[i].x) - points[i - 1].x, double(points[i].y) - points[i - 1].y);
  return length;
}

std::vector<QTK::Point> Waypoints(ZMB::IPath& path) {
  std::vector<QTK::Point> points;
  for (QTK::i32 i = 0; i < path.GetPointCount(); ++i) points.push_back(path.GetPoint(i));
  return points;
}

struct QueryTotals {
  int found = 0;
  double waypoints = 0, length = 0;
  void Report(benchmark::State& state, std::size_t queries) {
    state.counters["found"] = found;
    state.counters["waypoints"] = found ? waypoints / found : 0;
    state.counters["length"] = length;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * queries));
  }
};

// Queries through an IPathfinder of ours (the mesh's or the grid's).
void RunPathfinderQueries(benchmark::State& state, ZMB::IPathfinder& finder,
                          const std::vector<std::pair<QTK::Point, QTK::Point>>& pairs) {
  QueryTotals totals;
  for (auto _ : state) {
    totals = QueryTotals{};
    for (const auto& [from, to] : pairs) {
      PassRealm::PathPtr path(finder.FindPathTo(from, to, 60, 500, 0, 0));
      if (!path) continue;
      const std::vector<QTK::Point> points = Waypoints(*path);
      ++totals.found;
      totals.waypoints += static_cast<double>(points.size());
      totals.length += Length(points);
    }
  }
  totals.Report(state, pairs.size());
}

// Also the ratio of our path lengths to the grid's, over the pairs both find.
void BM_QueryOurs(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  state.SetLabel(LandscapeName(kind));
  TestRealm realm(MakeLandscape(kind), PassRealm::MakeSettings(-1));
  ResetMesh();
  BuildOurs(realm.Realm(), true);
  ZMB::GeometricPathfinder finder(&realm.Realm());
  const auto pairs = QueryPairs(realm.Terrain());
  RunPathfinderQueries(state, finder, pairs);
  ZMB::AStarPathfinder* grid = ZMB::AStarPathfinder::Create(&realm.Realm());
  double ours = 0, cells = 0;
  for (const auto& [from, to] : pairs) {
    PassRealm::PathPtr a(finder.FindPathTo(from, to, 60, 500, 0, 0));
    PassRealm::PathPtr b(grid->FindPathTo(from, to, 60, 500, 0, 0));
    if (!a || !b) continue;
    ours += Length(Waypoints(*a));
    cells += Length(Waypoints(*b));
  }
  state.counters["length_vs_grid"] = cells > 0 ? ours / cells : 0;
  grid->Destroy(1);
  ResetMesh();
}

void BM_QueryGrid(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  state.SetLabel(LandscapeName(kind));
  TestRealm realm(MakeLandscape(kind), PassRealm::MakeSettings(-1));
  ZMB::AStarPathfinder* finder = ZMB::AStarPathfinder::Create(&realm.Realm());
  RunPathfinderQueries(state, *finder, QueryPairs(realm.Terrain()));
  finder->Destroy(1);
}

void BM_QueryDetour(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  state.SetLabel(LandscapeName(kind));
  const auto terrain = MakeLandscape(kind);
  const RecastPeer::Soup soup = RecastPeer::MakeSoup(*terrain);
  rcContext ctx(false);
  RecastPeer::Build build;
  RecastPeer::BuildTiles(ctx, soup, RecastPeer::kSteepSlopeDegrees, build);
  RecastPeer::Detour detour;
  if (!detour.Init(build)) {
    state.SkipWithError("Detour mesh not made");
    return;
  }
  const auto pairs = QueryPairs(*terrain);
  QueryTotals totals;
  std::vector<float> points;
  for (auto _ : state) {
    totals = QueryTotals{};
    for (const auto& [from, to] : pairs) {
      const float a[3] = {float(from.x), float(from.y), float(terrain->GetGroundHeight(from))};
      const float b[3] = {float(to.x), float(to.y), float(terrain->GetGroundHeight(to))};
      if (!detour.FindPath(a, b, points)) continue;
      ++totals.found;
      totals.waypoints += static_cast<double>(points.size() / 3);
      for (std::size_t i = 3; i < points.size(); i += 3)
        totals.length += std::hypot(double(points[i]) - points[i - 3], double(points[i + 1]) - points[i - 2]);
    }
  }
  totals.Report(state, pairs.size());
}

BENCHMARK(BM_QueryOurs)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryDetour)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryGrid)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildMeshOurs)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMeshRecast)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
