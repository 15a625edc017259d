// The navigation mesh's vertex pool: find-or-add through the 10-unit hash
// against a brute-force scan of the pool, on a realm-sized cloud of points with
// and without repeats, and one compaction of a large pool. The tile cutter's
// prism and subtract modes on one set of tiles and cutters, side by side.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <cmath>

#include "zmb/pf/nav/pfCompact.h"
#include "zmb/pf/nav/pfSubtract.h"
#include "zmb/pf/nav/pfNavMesh.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace {

using ZMB::pfVertex;

// A realm of 40960 x 40960 units; with repeats, every second point lies within
// 2 units of an earlier one.
std::vector<pfVertex> Cloud(std::size_t count, bool repeats) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(0.0f, 40960.0f), height(0.0f, 2000.0f), jitter(-1.0f, 1.0f);
  std::vector<pfVertex> points;
  points.reserve(count);
  while (points.size() < count) {
    if (repeats && !points.empty() && rng() % 2 == 0) {
      const pfVertex& p = points[rng() % points.size()];
      points.push_back({p.x + jitter(rng), p.y + jitter(rng), p.z + jitter(rng)});
    } else {
      points.push_back({coord(rng), coord(rng), height(rng)});
    }
  }
  return points;
}

void ResetPool() {
  ZMB::g_NavVertices.clear();
  ZMB::pfVertexPool::Clear();
}

// The peer: the first pool vertex closer than 3 units by scanning them all.
std::int32_t BruteFindOrAdd(std::vector<pfVertex>& pool, const pfVertex& p) {
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const float dx = p.x - pool[i].x, dy = p.y - pool[i].y, dz = p.z - pool[i].z;
    if (dx * dx + dy * dy + dz * dz < 9.0f) return static_cast<std::int32_t>(i);
  }
  pool.push_back(p);
  return static_cast<std::int32_t>(pool.size() - 1);
}

void BM_FindOrAddHash(benchmark::State& state) {
  const auto points = Cloud(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    ResetPool();
    for (const pfVertex& p : points) benchmark::DoNotOptimize(ZMB::pfVertexPool::FindOrAdd(p));
  }
  state.counters["vertices"] = static_cast<double>(ZMB::g_NavVertices.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  ResetPool();
}

void BM_FindOrAddBruteForce(benchmark::State& state) {
  const auto points = Cloud(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  std::vector<pfVertex> pool;
  for (auto _ : state) {
    pool.clear();
    for (const pfVertex& p : points) benchmark::DoNotOptimize(BruteFindOrAdd(pool, p));
  }
  state.counters["vertices"] = static_cast<double>(pool.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// A pool of range(0) vertices of which a third is no longer used: one forced
// compaction, set up afresh before each run.
void BM_CompactLargePool(benchmark::State& state) {
  const auto points = Cloud(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) {
    state.PauseTiming();
    ResetPool();
    ZMB::ResetCompactionBaseline();
    ZMB::g_NavTerrainTiles.clear();
    for (auto& tile : ZMB::g_NavMeshes[0].m_Tiles) tile.clear();
    std::vector<std::uint32_t> ids;
    for (const pfVertex& p : points) ids.push_back(static_cast<std::uint32_t>(ZMB::pfVertexPool::FindOrAdd(p)));
    for (std::size_t i = 0; i + 4 <= ids.size(); i += 6) {
      ZMB::pfPolygon polygon;
      polygon.m_Vertices.assign(ids.begin() + static_cast<std::ptrdiff_t>(i),
                                ids.begin() + static_cast<std::ptrdiff_t>(i + 4));
      ZMB::g_NavMeshes[0].m_Tiles[(i / 6) % ZMB::kNavTileCount].push_back(polygon);
    }
    state.ResumeTiming();
    ZMB::CompactVertices(true);
  }
  state.counters["kept"] = static_cast<double>(ZMB::g_NavVertices.size());
  for (auto& tile : ZMB::g_NavMeshes[0].m_Tiles) tile.clear();
  ResetPool();
}

// 16 x 16 tiles of 800 units, each base tile its own rectangle, and range(0)
// rotated convex cutters scattered over the realm (fixed seed).
void MakeCutScene(int cutterCount, ZMB::pfPolygonList& cutters) {
  ResetPool();
  ZMB::g_NavTerrainTiles.clear();
  ZMB::pfNavMesh& mesh = ZMB::g_NavMeshes[0];
  for (int tx = 0; tx < 16; ++tx)
    for (int ty = 0; ty < 16; ++ty) {
      ZMB::pfPolygon tile;
      tile.m_Type = tx * 16 + ty;
      for (const pfVertex& v : {pfVertex{tx * 800.0f, ty * 800.0f, 0}, pfVertex{(tx + 1) * 800.0f, ty * 800.0f, 0},
                                pfVertex{(tx + 1) * 800.0f, (ty + 1) * 800.0f, 0}, pfVertex{tx * 800.0f, (ty + 1) * 800.0f, 0}})
        tile.m_Vertices.push_back(static_cast<std::uint32_t>(ZMB::pfVertexPool::FindOrAdd(v)));
      ZMB::g_NavTerrainTiles.push_back(tile);
      mesh.m_BaseTiles[tx * 16 + ty] = {tile};
    }
  std::mt19937 rng(11);
  cutters.clear();
  for (int k = 0; k < cutterCount; ++k) {
    const float cx = 300.0f + float(rng() % 12200), cy = 300.0f + float(rng() % 12200);
    const float r = 60.0f + float(rng() % 140), turn = float(rng() % 628) / 100.0f;
    const int n = 3 + int(rng() % 6);
    ZMB::pfPolygon cutter;
    for (int i = 0; i < n; ++i) {
      const double a = turn + 2 * 3.14159265358979 * i / n;
      cutter.m_Vertices.push_back(static_cast<std::uint32_t>(
          ZMB::pfVertexPool::FindOrAdd(cx + r * float(std::cos(a)), cy + r * float(std::sin(a)), 0.0f)));
    }
    cutters.push_back(cutter);
  }
}

void BM_CutTiles(benchmark::State& state) {
  const bool subtract = state.range(1) != 0;
  ZMB::pfPolygonList cutters;
  std::size_t polygons = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MakeCutScene(static_cast<int>(state.range(0)), cutters);
    state.ResumeTiming();
    ZMB::CutTilePolygons(ZMB::g_NavMeshes[0], cutters, subtract);
  }
  for (const auto& tile : ZMB::g_NavMeshes[0].m_BaseTiles) polygons += tile.size();
  state.SetLabel(subtract ? "subtract" : "prism");
  state.counters["polygons"] = static_cast<double>(polygons);
  state.counters["vertices"] = static_cast<double>(ZMB::g_NavVertices.size());
  for (auto& tile : ZMB::g_NavMeshes[0].m_BaseTiles) tile.clear();
  ZMB::g_NavTerrainTiles.clear();
  ResetPool();
}

}  // namespace

BENCHMARK(BM_CutTiles)->ArgsProduct({{20, 200}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindOrAddHash)->Args({20000, 0})->Args({20000, 1})->Args({500000, 0})->Args({500000, 1});
BENCHMARK(BM_FindOrAddBruteForce)->Args({20000, 0})->Args({20000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactLargePool)->Arg(600000)->Unit(benchmark::kMillisecond);
