// A memory file system as the global one, the behaviours registered, a seeded
// process-wide generator and a fresh particle manager for every test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "qtk/fs/fsMem.h"
#include "qtk/sys/math/crRandom.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/particles/parEmitter.h"
#include "vnx/particles/parManager.h"

namespace ParticleTest {

using QTK::RCPtr;

// Returns two plain numbers, so game and animation time stand still unless a test writes them.
class TestClock : public VNX::Particles::IClockSource {
 public:
  QTK::i32 GetGameTimeMs() override { return game; }
  QTK::i32 GetAnimTimeMs() override { return anim; }
  QTK::i32 game = 0;
  QTK::i32 anim = 0;
};

class ParticlesTest : public ::testing::Test {
 protected:
  // The file system is in place before a path is made in it, the variables and the clock are set
  // before the manager is created, and the generator exists before it is seeded. Eight steps a
  // second make a step of 0.125 s, which a float holds exactly, so tests can compare many results
  // with equality.
  void SetUp() override {
    mem = QTK::CreateMemFS();
    QTK::FS::Init(RCPtr<QTK::IFileSystem>(mem.Get()));
    QTK::FS::CreatePath("Particles");
    VNX::RegisterRenderer();
    VNX::Var::ParticlesFPS.Set(8);
    VNX::Var::PartShutdownTime.Set(1500);
    VNX::Var::SimulateParticles.Set(1);
    VNX::Var::ParticlesGameTime.Set(0);
    QTK::CreateRandomGenerator();
    QTK::SeedRandom(1234);
    VNX::Particles::SetClockSource(&clock);
    VNX::Particles::CreateManager();
  }
  // Destroys the manager first, while the clock, the generator and the file system still exist;
  // mem then gives up the fixture's own reference.
  void TearDown() override {
    VNX::Particles::DestroyManager();
    VNX::Particles::SetClockSource(nullptr);
    QTK::DestroyRandomGenerator();
    QTK::FS::Done();
    mem = nullptr;
  }

  void Write(const char* path, const std::string& text) { mem->WriteFile(path, text); }
  // Valid between SetUp and TearDown, the span in which the manager exists.
  VNX::Particles::ManagerImpl& Manager() { return *VNX::Particles::GetManager(); }

public:
  // A particle-system document of the given behaviour elements.
  static std::string System(const std::string& body) {
    return "<my:particle-system>" + body + "</my:particle-system>";
  }
  static std::string Emitter(const std::string& params) {
    return "<my:behavior my:type=\"emitter\">" + params + "</my:behavior>";
  }

protected:
  RCPtr<QTK::CMemFS> mem;
  TestClock clock;
};

// Component-wise within eps.
inline void ExpectNear(const QTK::Vector3F& a, const QTK::Vector3F& b, float eps, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

}  // namespace ParticleTest
