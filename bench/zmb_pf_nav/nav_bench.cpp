// The navigation mesh's vertex pool: find-or-add through the 10-unit hash
// against a brute-force scan of the pool, on a realm-sized cloud of points with
// and without repeats, and one compaction of a large pool.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "zmb/pf/nav/pfCompact.h"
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

}  // namespace

BENCHMARK(BM_FindOrAddHash)->Args({20000, 0})->Args({20000, 1})->Args({500000, 0})->Args({500000, 1});
BENCHMARK(BM_FindOrAddBruteForce)->Args({20000, 0})->Args({20000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactLargePool)->Arg(600000)->Unit(benchmark::kMillisecond);
