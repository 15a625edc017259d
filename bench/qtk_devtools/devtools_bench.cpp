/*
 * Times the same allocate-and-free workload through three allocators, then the cost of checking a
 * debug allocator that holds many live blocks. The debug and stats allocators are each layered
 * over a standard allocator, so their results compare with the plain one as the price of the extra
 * layer. Each benchmark builds its allocators as locals, so no state passes from one to another.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "qtk/sys/mem/memDbgAlloc.h"
#include "qtk/sys/mem/memStatsAlloc.h"
#include "qtk/sys/prof/profTimer.h"

using namespace QTK;

namespace {

// Allocates and frees a batch of blocks of mixed sizes through one allocator.
void AllocFreeBatch(benchmark::State& state, IAllocator& allocator) {
  std::vector<void*> blocks(256);
  for (auto _ : state) {
    // Sizes run from 16 to 527 bytes in a scattered order: i = 13 gives 16 + 481 = 497, and i = 14
    // wraps to 16 + 6 = 22.
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = allocator.Alloc(16 + (i * 37) % 512);
    for (void* block : blocks) allocator.Free(block);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

void BM_StdAllocator(benchmark::State& state) {
  CStdAllocator std;
  AllocFreeBatch(state, std);
}
BENCHMARK(BM_StdAllocator);

void BM_DbgAllocator(benchmark::State& state) {
  CStdAllocator std;
  CDbgAllocator debug(&std);
  AllocFreeBatch(state, debug);
}
BENCHMARK(BM_DbgAllocator);

void BM_StatsAllocator(benchmark::State& state) {
  CStdAllocator std;
  AllocStats record;
  CStatsAllocator stats(&std, &record);
  AllocFreeBatch(state, stats);
}
BENCHMARK(BM_StatsAllocator);

// CheckAll walks every live block.
void BM_DbgCheckAll(benchmark::State& state) {
  CStdAllocator std;
  CDbgAllocator debug(&std);
  std::vector<void*> blocks;
  for (int i = 0; i < state.range(0); ++i) blocks.push_back(debug.Alloc(64));
  for (auto _ : state) benchmark::DoNotOptimize(debug.CheckAll());
  // The blocks go back before debug and std leave scope.
  for (void* block : blocks) debug.Free(block);
}
BENCHMARK(BM_DbgCheckAll)->Arg(1000)->Arg(100000);

// The cost of one measured scope.
void BM_ProfileScope(benchmark::State& state) {
  ProfileTimerSet set;
  const u32 index = ProfileTimer::AddEntry(set, "scope", "Bench");
  for (auto _ : state) {
    ProfileTimer::Scope scope(set, index);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ProfileScope);

}  // namespace
