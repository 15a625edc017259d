// The interface renderer on the recording back-end: the rebuild of 1,000 and
// 10,000 commands (solid rectangles, lines and triangles, alternating filled
// and line runs) into vertices and batches, against the per-frame replay of
// the batches built from them.
#include <benchmark/benchmark.h>

#include "ui_bench_support.h"

using namespace UiBench;

namespace {

void BM_RebuildCommands(benchmark::State& state) {
  Interface ui;
  ui.Queue(int(state.range(0)));
  for (auto _ : state) {
    UIL::Detail::GetState().rebuild = true;
    UIL::DrawQuads();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["batches"] = double(UIL::Detail::GetState().batches.size());
}
BENCHMARK(BM_RebuildCommands)->Arg(1000)->Arg(10000);

void BM_ReplayBatches(benchmark::State& state) {
  Interface ui;
  ui.Queue(int(state.range(0)));
  UIL::DrawQuads();
  Gfx::Device* device = VNX::RenderDevice::GetDevice();
  Gfx::Recorder* recorder = device->GetRecorder();
  for (auto _ : state) {
    device->BeginScene();
    UIL::Render();
    device->EndScene();
    state.PauseTiming();
    recorder->calls.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["batches"] = double(UIL::Detail::GetState().batches.size());
}
BENCHMARK(BM_ReplayBatches)->Arg(1000)->Arg(10000);

}  // namespace
