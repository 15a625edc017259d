/*
 * Times two basic services: looking up strings that are already interned, and an allocate-and-free
 * pair of a fixed size.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/memAlloc.h"

// Interning a name that is already in the table (the common case when reading files).
static void BM_StringIdLookup(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("name-" + std::to_string(i));
  // Each name is interned here, so the timed loop meets no new ones.
  for (auto& n : names) QTK::StringId id(n.c_str());
  size_t i = 0;
  for (auto _ : state) {
    QTK::StringId id(names[i++ % names.size()].c_str());
    benchmark::DoNotOptimize(id.c_str());
  }
}
BENCHMARK(BM_StringIdLookup);

static void BM_ProcessAllocator(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    // At most one block is live at a time, since each is freed before the next request.
    void* p = QTK::Alloc(size);
    benchmark::DoNotOptimize(p);
    QTK::Free(p);
  }
}
BENCHMARK(BM_ProcessAllocator)->Arg(16)->Arg(4096);
