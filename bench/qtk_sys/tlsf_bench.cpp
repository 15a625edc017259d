// The script heap beside the C runtime heap: the same random mix of allocations,
// releases and reallocations, each operation timed on its own, reported as the
// median and the worst case per operation (counters median_ns, p99_ns, worst_ns).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "qtk/sys/mem/memTlsf.h"

namespace {

inline long long NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct TlsfHeap {
  TlsfHeap() : memory(64 << 20), pool(tlsf_create(memory.data(), memory.size())) {}
  void* Malloc(size_t n) { return QTK::TlsfMalloc(pool, n); }
  void Free(void* p) { QTK::TlsfFree(pool, p); }
  void* Realloc(void* p, size_t n) { return QTK::TlsfRealloc(pool, p, n); }
  std::vector<char> memory;
  QTK::TlsfPool* pool;
};

struct CrtHeap {
  void* Malloc(size_t n) { return std::malloc(n); }
  void Free(void* p) { std::free(p); }
  void* Realloc(void* p, size_t n) { return std::realloc(p, n); }
};

// Sizes like a script's: mostly small strings and tables, now and then a big array.
size_t ScriptLikeSize(std::mt19937& rng) {
  const unsigned r = rng() % 100;
  if (r < 70) return 16 + rng() % 64;
  if (r < 95) return 64 + rng() % 1024;
  return 1024 + rng() % 65536;
}

template <class HeapT>
void MixedOps(benchmark::State& state) {
  HeapT heap;
  std::vector<long long> times;
  times.reserve(1 << 20);
  std::vector<void*> live(4096, nullptr);
  std::mt19937 rng(7);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      const size_t slot = rng() % live.size();
      const size_t size = ScriptLikeSize(rng);
      const bool grow = rng() % 4 == 0;
      const long long t0 = NowNs();
      if (!live[slot]) {
        live[slot] = heap.Malloc(size);
      } else if (grow) {
        void* q = heap.Realloc(live[slot], size);
        if (q) live[slot] = q;
      } else {
        heap.Free(live[slot]);
        live[slot] = nullptr;
      }
      times.push_back(NowNs() - t0);
      benchmark::DoNotOptimize(live[slot]);
    }
  }
  for (void* p : live) heap.Free(p);
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["median_ns"] = double(times[times.size() / 2]);
    state.counters["p99_ns"] = double(times[times.size() * 99 / 100]);
    state.counters["worst_ns"] = double(times.back());
  }
  state.SetItemsProcessed(static_cast<int64_t>(times.size()));
}

}  // namespace

BENCHMARK_TEMPLATE(MixedOps, TlsfHeap)->Name("ScriptHeap/Tlsf/MixedOps");
BENCHMARK_TEMPLATE(MixedOps, CrtHeap)->Name("ScriptHeap/GlibcMalloc/MixedOps");
