// Particles stepped per second by a whole system step (time windows, lists,
// integration, death test, bins test, buffer flip) against the one-particle
// step alone over the same records, at 10^3, 10^4 and 10^5 particles; one line
// per behaviour at 10^4 particles; and the demo effects as the game steps them.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qtk/fs/fsMem.h"
#include "qtk/sys/math/crRandom.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/particles/parEmitter.h"
#include "vnx/particles/parManager.h"
#include "vnx/particles/parRenderObj.h"

namespace {

using VNX::Particles::Particle;

// Gives only state 0 a velocity and spin, which fits callers that start at step 0 or buffer 0. The
// x velocity takes 17 values from 0 to 0.16, so the records are not all alike.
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
  // The list is put in place directly instead of being emitted, so the size is exactly count from
  // the first step.
  system.GetParticles() = MakeParticles(count);
  int step = 0;
  for (auto _ : state) {
    // Step number and time advance together, 125 per step: step 3 is passed with time 375.
    system.Simulate(step, step * 125);
    ++step;
    benchmark::DoNotOptimize(system.GetParticles().data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Lower bound for BM_SystemStep: the same records go through StepParticle alone, without a system
// or behaviours around it.
void BM_StepParticleAlone(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<Particle> particles = MakeParticles(count);
  int buffer = 0;
  for (auto _ : state) {
    for (Particle& p : particles) benchmark::DoNotOptimize(VNX::Particles::StepParticle(buffer, p));
    // Alternates 0, 1, 0 and so on, so each pass works from the state the previous one left, as
    // the system's own buffer flip does.
    buffer = 1 - buffer;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// A silent emitter plus the named behaviour over 10^4 living particles.
void BM_Behavior(benchmark::State& state, const char* name) {
  // Registration must precede CreateBehavior, which finds the behaviour by name.
  VNX::RegisterRenderer();
  // The generator is shared with the other benchmarks and left alive, so it is created only if
  // none exists yet.
  if (!QTK::GetRandomGenerator()) QTK::CreateRandomGenerator();
  constexpr int kCount = 10000;
  VNX::Particles::RenderObj system;
  auto* emitter = new VNX::Particles::PlainEmitter();
  emitter->renderInfo.framesX = emitter->renderInfo.framesY = 4;
  emitter->Prepare();
  system.AddBehavior(emitter);
  system.AddBehavior(VNX::Particles::CreateBehavior(name));
  // Index 1 is the named behaviour, because the silent emitter was added first and holds index 0.
  system.GetBehavior(1)->Prepare();
  system.GetParticles() = MakeParticles(kCount);
  // Over a billion steps of life, far more than a run performs, so the particle count should not
  // shrink through age.
  for (Particle& p : system.GetParticles()) p.lifeSteps = 1 << 30;
  int step = 0;
  for (auto _ : state) {
    system.Simulate(step, step * 125);
    ++step;
    benchmark::DoNotOptimize(system.GetParticles().data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The demo effects, 100 instances of each, as the logic thread steps them.
void BM_DemoEffects(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count. The
  // static makes the file system and the copies of the effect files only once, and holds them for
  // later calls.
  static QTK::RCPtr<QTK::CMemFS> fs = [] {
    QTK::RCPtr<QTK::CMemFS> mem = QTK::CreateMemFS();
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(mem.Get()));
    QTK::FS::CreatePath("Particles");
    for (const char* name : {"smoke", "sparks"}) {
      std::ifstream in(std::string(VOSTREL_DATA_DIR) + "/Particles/" + name + ".par.xml");
      std::stringstream text;
      text << in.rdbuf();
      mem->WriteFile((std::string("Particles/") + name + ".par.xml").c_str(), text.str());
    }
    return mem;
  }();
  VNX::RegisterRenderer();
  if (!QTK::GetRandomGenerator()) QTK::CreateRandomGenerator();
  // Unlike the file system, the manager is made and destroyed on each call, so each measurement
  // starts from fresh systems.
  VNX::Particles::CreateManager();
  VNX::Particles::ManagerImpl& manager = *VNX::Particles::GetManager();
  manager.LoadFile("Particles/smoke.par.xml");
  manager.LoadFile("Particles/sparks.par.xml");
  for (int i = 0; i < 100; ++i) {
    manager.Create("particles/smoke");
    manager.Create("particles/sparks");
  }
  int step = 0;
  // Runs 64 untimed steps, up to time 7,875, so the effects have had time to emit before
  // measuring. The timed loop carries on from 8,000 without a jump.
  for (int i = 0; i < 64; ++i) manager.StepAll(step++ * 125);
  size_t particles = 0;
  for (auto _ : state) {
    manager.StepAll(step++ * 125);
    // Counts StepAll calls, not particles. Multiplied by the 200 systems below, it makes the
    // reported rate one of system steps.
    ++particles;
  }
  state.SetItemsProcessed(static_cast<int64_t>(particles) * 200);
  state.counters["systems"] = 200;
  VNX::Particles::DestroyManager();
}

BENCHMARK(BM_SystemStep)->Arg(1000)->Arg(10000)->Arg(100000);
// In these rows the second argument is only the label in the output; the quoted string is what
// CreateBehavior receives, so it must be a registered name.
BENCHMARK_CAPTURE(BM_Behavior, gravity, "gravity");
BENCHMARK_CAPTURE(BM_Behavior, gravity_well, "gravity-well");
BENCHMARK_CAPTURE(BM_Behavior, random_speed, "random-speed");
BENCHMARK_CAPTURE(BM_Behavior, random_speed_spray, "random-speed-spray");
BENCHMARK_CAPTURE(BM_Behavior, friction, "friction");
BENCHMARK_CAPTURE(BM_Behavior, tornado, "tornado");
BENCHMARK_CAPTURE(BM_Behavior, wind, "wind");
BENCHMARK_CAPTURE(BM_Behavior, terrain_gradient, "terrain-gradient-velocity");
BENCHMARK_CAPTURE(BM_Behavior, resize, "resize");
BENCHMARK_CAPTURE(BM_Behavior, colorize, "colorize");
BENCHMARK_CAPTURE(BM_Behavior, colorize_hsb, "colorize-hsb");
BENCHMARK_CAPTURE(BM_Behavior, fade_in_out, "fade-in-out");
BENCHMARK_CAPTURE(BM_Behavior, rotate, "rotate");
BENCHMARK_CAPTURE(BM_Behavior, texture_pick_frame, "texture-pick-frame");
BENCHMARK_CAPTURE(BM_Behavior, texture_animation, "texture-animation");
BENCHMARK(BM_DemoEffects);
BENCHMARK(BM_StepParticleAlone)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
