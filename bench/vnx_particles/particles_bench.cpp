// Particles stepped per second by a whole system step (time windows, lists,
// integration, death test, bins test, buffer flip) against the one-particle
// step alone over the same records, at 10^3, 10^4 and 10^5 particles.
#include <benchmark/benchmark.h>

#include <vector>

#include "vnx/particles/parEmitter.h"
#include "vnx/particles/parRenderObj.h"

namespace {

using VNX::Particles::Particle;

std::vector<Particle> MakeParticles(int count) {
  std::vector<Particle> out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Particle& p = out[static_cast<size_t>(i)];
    p.state[0].vel = {0.01f * static_cast<float>(i % 17), 1.0f, -0.5f};
    p.state[0].angVel = 30;
    p.bins = 1;
  }
  return out;
}

void BM_SystemStep(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  VNX::Particles::RenderObj system;
  auto* emitter = new VNX::Particles::PlainEmitter();  // never emits: no live-count room
  emitter->Prepare();
  system.AddBehavior(emitter);
  system.GetParticles() = MakeParticles(count);
  int step = 0;
  for (auto _ : state) {
    system.Simulate(step, step * 125);
    ++step;
    benchmark::DoNotOptimize(system.GetParticles().data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_StepParticleAlone(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<Particle> particles = MakeParticles(count);
  int buffer = 0;
  for (auto _ : state) {
    for (Particle& p : particles) benchmark::DoNotOptimize(VNX::Particles::StepParticle(buffer, p));
    buffer = 1 - buffer;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_SystemStep)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_StepParticleAlone)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
