// Loads arbitrary bytes as a particle-system file, clones the prototype and
// steps the clone, moving it and its camera, thinning and reloading it, and
// shuts it down. Nothing may crash or read outside its data whatever the file
// holds. A system that could grow past 100,000 particles is loaded and cloned
// but not stepped, so that a run stays small.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "qtk/fs/fsMem.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/math/crRandom.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/particles/parEmitter.h"
#include "vnx/particles/parForces.h"
#include "vnx/particles/parManager.h"
#include "zmb/map/mpTerrain.h"

namespace {

constexpr QTK::i64 kMaxParticles = 100000;

// The most particles the system's emitters may keep alive at once.
QTK::i64 Capacity(const VNX::Particles::RenderObj& system) {
  QTK::i64 total = 0;
  for (int i = 0; i < system.GetBehaviorCount(); ++i) {
    if (auto* e = dynamic_cast<VNX::Particles::PlainEmitter*>(system.GetBehavior(i))) total += e->maxLiveCount;
  }
  return total;
}

// A small sloped terrain for the behaviours that follow the ground and the water.
const ZMB::Terrain* FixtureTerrain() {
  static ZMB::Terrain* terrain = [] {
    auto* t = new ZMB::Terrain();
    t->Allocate(17, 17);
    for (int j = 0; j < 17; ++j)
      for (int i = 0; i < 17; ++i) t->ground[j * 17 + i] = static_cast<QTK::u16>(100 * i + 37 * j);
    // Water above the ground over the eastern half, for the surface behaviours.
    for (int j = 0; j < 17; ++j)
      for (int i = 0; i < 17; ++i) t->water[j * 17 + i] = static_cast<QTK::u16>(i > 8 ? 2500 : 0);
    return t;
  }();
  return terrain;
}

QTK::i32 FuzzClock() { return 4321; }

void Check(const VNX::Particles::RenderObj& system) {
  for (const VNX::Particles::Particle& p : const_cast<VNX::Particles::RenderObj&>(system).GetParticles()) {
    if (p.emitterIndex < 0 || p.emitterIndex >= system.GetBehaviorCount()) std::abort();
  }
  if (system.GetBufferIndex() != 0 && system.GetBufferIndex() != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTK::RCPtr<QTK::CMemFS> fs = [] {
    QTK::RCPtr<QTK::CMemFS> mem = QTK::CreateMemFS();
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(mem.Get()));
    QTK::FS::CreatePath("Particles");
    QTK::Debug::SetDebuggerOutput(false);
    QTK::CreateRandomGenerator();
    VNX::Particles::SetTerrainSource(&FixtureTerrain);
    VNX::Particles::SetEngineClockSource(&FuzzClock);
    return mem;
  }();
  QTK::SeedRandom(static_cast<QTK::u32>(size));
  VNX::RegisterRenderer();
  VNX::Particles::CreateManager();
  VNX::Particles::ManagerImpl& manager = *VNX::Particles::GetManager();

  fs->WriteFile("Particles/fuzz.par.xml", std::string(reinterpret_cast<const char*>(data), size));
  manager.LoadFile("Particles/fuzz.par.xml");
  VNX::Particles::RenderObj* system = manager.Create("particles/fuzz");
  if (!system) std::abort();
  Check(*system);
  if (Capacity(*system) <= kMaxParticles) {
    QTK::Matrix4F view = QTK::MatrixTranslation(-30, 0, -5);
    for (int step = 0; step < 48 && system->GetParticleCount() <= kMaxParticles; ++step) {
      if (step % 8 == 3) system->SetWorldMatrix(QTK::MatrixTranslation(static_cast<float>(step), 0, 0), view);
      // A scaled placement, for the displacers' world-space radii.
      if (step == 27) system->SetWorldMatrix(QTK::MatrixScaling(2, 2, 2) * QTK::MatrixTranslation(8, 8, 0), view);
      if (step == 20) system->SetBudget(1, 2);
      if (step == 30) VNX::Particles::ReloadAll();
      if (step == 40) system->Shutdown(true);
      manager.StepAll(step * 125);
      Check(*system);
    }
  }
  system->Destroy();
  VNX::Particles::DestroyManager();
  return 0;
}
