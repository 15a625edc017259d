// The force and velocity behaviours' figures.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <memory>

#include "fixture.h"
#include "vnx/particles/parForces.h"
#include "zmb/map/mpTerrain.h"

namespace ParticleTest {
namespace {

using namespace VNX::Particles;
using QTK::Vector3F;

// Born on state 0; the step's update works on state 1 (buffer 0).
Particle Born(const Vector3F& pos = {}, const Vector3F& vel = {}, bool world = false) {
  // Most callers run UpdateParticle directly, without StepParticle, so state 1 has to hold the
  // birth values too.
  Particle p;
  p.worldSpace = world ? 1 : 0;
  p.state[0].pos = pos;
  p.state[0].vel = vel;
  p.state[1] = p.state[0];
  return p;
}

TEST_F(ParticlesTest, GravityAcceleratesUpToItsLimitAndKicksAtBirth) {
  Gravity g;
  // The direction's length does not count: acceleration 8 over an eighth of a second adds 1 a
  // step, not 2, until the speed is 4.
  g.params.direction = {0, 0, -2};
  g.params.acceleration = 8;
  g.params.maxVelocity = 4;
  g.Prepare();
  RenderObj system;
  Particle p = Born();
  std::vector<float> zs;
  for (int i = 0; i < 6; ++i) {
    g.UpdateParticle(p, 0, system);
    zs.push_back(p.state[1].vel.z);
  }
  EXPECT_EQ(zs, (std::vector<float>{-1, -2, -3, -4, -4, -4}));
  // Already over the limit of 4, so gravity adds nothing, and it does not brake the particle to 4
  // either.
  Particle fast = Born({}, {0, 0, -6});
  g.UpdateParticle(fast, 0, system);
  EXPECT_EQ(fast.state[1].vel.z, -6.0f);

  Gravity kick;
  kick.params.direction = {0, 0, 1};
  kick.params.initialVelocity = 3;
  kick.Prepare();
  Particle q = Born({}, {1, 0, 1});
  kick.InitParticle(q, 0, system.GetParticles(), nullptr);
  EXPECT_EQ(q.state[0].vel, (Vector3F{1, 0, 4}));
  // Without a limit it never stops.
  Gravity open;
  open.params.direction = {1, 0, 0};
  open.params.acceleration = 8;
  open.Prepare();
  // The square of 1e30 does not fit a float; the velocity must still come out positive, which a
  // NaN or a zero would not.
  Particle r = Born({}, {1e30f, 0, 0});
  open.UpdateParticle(r, 0, system);
  EXPECT_GT(r.state[1].vel.x, 0.0f);
}

TEST_F(ParticlesTest, GravityWellReplacesTheNewbornsVelocity) {
  GravityWell w;
  w.params.pos = {10, 0, 0};
  w.params.initialVelocity = 2;
  w.params.acceleration = 8;
  w.params.maxVelocity = 1.5f;
  w.Prepare();
  RenderObj system;
  Particle p = Born({}, {5, 5, 5});
  w.InitParticle(p, 0, system.GetParticles(), nullptr);
  EXPECT_EQ(p.state[0].vel, (Vector3F{2, 0, 0}));
  // Speed 1 is below 1.5, so a full step of 1 is added and the result, 2, passes the limit. The
  // second update finds the limit exceeded and adds nothing.
  Particle slow = Born({}, {1, 0, 0});
  w.UpdateParticle(slow, 0, system);
  EXPECT_EQ(slow.state[1].vel, (Vector3F{2, 0, 0}));
  w.UpdateParticle(slow, 0, system);
  EXPECT_EQ(slow.state[1].vel, (Vector3F{2, 0, 0}));
}

TEST_F(ParticlesTest, RandomSpeedsAndSprays) {
  RenderObj system;
  RandomSpeed s;
  s.params.speedMin = s.params.speedMax = 5;
  for (int i = 0; i < 200; ++i) {
    Particle p = Born();
    s.InitParticle(p, 0, system.GetParticles(), nullptr);
    EXPECT_NEAR(QTK::Length3(p.state[0].vel), 5.0f, 0.01f);
  }
  RandomSpeedSpray straight;
  straight.params.direction = {0, 0, 3};
  straight.params.speedMin = straight.params.speedMax = 2;
  straight.Prepare();
  RandomSpeedSpray wide;
  wide.params.direction = {0, 0, 1};
  // The angle is the full opening: 45 degrees to each side, whose tangent is 1, bounds x / z and y
  // / z. The check on z comes first because of the division.
  wide.params.sprayAngle = 90;
  wide.params.speedMin = wide.params.speedMax = 2;
  wide.Prepare();
  for (int i = 0; i < 200; ++i) {
    Particle p = Born();
    straight.InitParticle(p, 0, system.GetParticles(), nullptr);
    EXPECT_EQ(p.state[0].vel.x, 0.0f);
    EXPECT_EQ(p.state[0].vel.y, 0.0f);
    EXPECT_NEAR(p.state[0].vel.z, 2.0f, 0.01f);
    Particle q = Born();
    wide.InitParticle(q, 0, system.GetParticles(), nullptr);
    const Vector3F v = q.state[0].vel;
    ASSERT_GT(v.z, 0.0f);
    EXPECT_LE(std::fabs(v.x / v.z), 1.0001f);
    EXPECT_LE(std::fabs(v.y / v.z), 1.0001f);
  }
  RandomSpeedSpray zero;
  zero.Prepare();
  EXPECT_EQ(zero.params.direction, (Vector3F{0, 0, 1}));
}

TEST_F(ParticlesTest, FrictionActsPerStep) {
  RenderObj system;
  // The factor multiplies the velocity once a step, with no scaling by the step's length: 10
  // becomes 9 at 0.9. A factor of 1.5 is not cut to 1 and gives 15.
  for (float factor : {0.9f, 1.5f}) {
    Friction f;
    f.params.factor = factor;
    f.Prepare();
    Particle p = Born({}, {10, 0, -20});
    f.UpdateParticle(p, 0, system);
    EXPECT_FLOAT_EQ(p.state[1].vel.x, 10 * factor);
    EXPECT_FLOAT_EQ(p.state[1].vel.z, -20 * factor);
  }
}

TEST_F(ParticlesTest, TornadoTurnsByTheRpmOfTheLifeFraction) {
  // The rpm goes from start to mid to end by the share of life used, with mid reached at midPos.
  // Age 10 of 20 at midPos 0.5 is right at mid, 120; age 20 is the end, 240, at midPos 0 but still
  // mid at midPos 1. A life of 0 has no share, so the start rpm holds.
  struct Row {
    int life, age;
    float midPos;
    float rpm;  // the rpm the step turns by
  } rows[] = {{0, 7, 0.5f, 60}, {20, 0, 0.0f, 120}, {20, 20, 0.0f, 240}, {20, 20, 1.0f, 120}, {20, 10, 0.5f, 120}};
  RenderObj system;
  for (const Row& r : rows) {
    Tornado t;
    t.params.axis = {0, 0, 2};
    t.params.rpmStart = 60;
    t.params.rpmMid = 120;
    t.params.rpmEnd = 240;
    t.params.midPos = r.midPos;
    t.Prepare();
    Particle p = Born({1, 0, 0}, {0, 0, 4});
    p.lifeSteps = r.life;
    p.ageSteps = r.age;
    t.UpdateParticle(p, 0, system);
    // The turn is carried by the velocity, so the test moves the particle itself, as the next step
    // would.
    const Vector3F next = p.state[1].pos + p.state[1].vel * GetStepSeconds();
    const float expected = GetStepSeconds() * r.rpm * 2 * 3.14159265f / 60;
    // 240 rpm is half a circle in one step, where atan2 can return pi with either sign.
    EXPECT_NEAR(std::fabs(std::atan2(next.y, next.x)), expected, 1e-4f) << r.life << " " << r.age;
    // The radius stays 1 because the velocity is the chord between two points of the circle; a
    // tangent would carry the particle outwards.
    EXPECT_NEAR(std::hypot(next.x, next.y), 1.0f, 1e-4f);
    EXPECT_NEAR(next.z, 0.5f, 1e-5f);  // the motion along the axis stays
  }
}

const ZMB::Terrain* g_fixtureTerrain = nullptr;
const ZMB::Terrain* FixtureTerrain() { return g_fixtureTerrain; }
// A fixed time makes the wind repeatable, so the test can compare with its own WindField call.
QTK::i32 FixedClock() { return 12345; }

TEST_F(ParticlesTest, WindAndSlopesMoveOnlyWorldParticles) {
  RenderObj system;
  SetEngineClockSource(&FixedClock);
  Wind w;
  w.Prepare();
  // Samples the wind at the emitter's world position and the clock's time and keeps it in
  // windStep, which UpdateParticle then adds to world particles.
  w.TransformToWorld(QTK::MatrixTranslation(300, 700, 0), QTK::Matrix4F::Identity());
  ASSERT_NE(w.windStep, (Vector3F{}));
  EXPECT_EQ(w.windStep, WindField(12345, 300, 700));
  Particle local = Born({}, {1, 2, 3});
  Particle world = Born({}, {1, 2, 3}, true);
  w.UpdateParticle(local, 0, system);
  w.UpdateParticle(world, 0, system);
  EXPECT_EQ(local.state[1].vel, (Vector3F{1, 2, 3}));
  EXPECT_EQ(world.state[1].vel, (Vector3F{1, 2, 3}) + w.windStep);
  SetEngineClockSource(nullptr);

  auto terrain = std::make_unique<ZMB::Terrain>();
  terrain->Allocate(9, 9);
  // Level ground has no downhill direction, so even gradSpeedMul 5 must leave the velocity alone.
  std::fill(terrain->ground, terrain->ground + 81, QTK::u16{500});
  g_fixtureTerrain = terrain.get();
  SetTerrainSource(&FixtureTerrain);
  TerrainGradient g;
  g.params.gradSpeedMul = 5;
  g.Prepare();
  Particle flat = Born({4, 4, 5}, {1, 2, 3}, true);
  Particle notWorld = Born({4, 4, 5}, {1, 2, 3});
  g.UpdateParticle(flat, 0, system);
  g.UpdateParticle(notWorld, 0, system);
  EXPECT_EQ(flat.state[1].vel, (Vector3F{1, 2, 3}));
  EXPECT_EQ(notWorld.state[1].vel, (Vector3F{1, 2, 3}));
  // A slope pulls downhill along the surface.
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 9; ++i) terrain->ground[j * 9 + i] = static_cast<QTK::u16>(1000 + 100 * i);
  // The gradient reads the changed heights without a new Prepare. Ground rising with x pulls
  // towards -x, and following the surface also means down.
  Particle slope = Born({4, 4, 10}, {}, true);
  g.UpdateParticle(slope, 0, system);
  EXPECT_LT(slope.state[1].vel.x, 0.0f);
  EXPECT_LT(slope.state[1].vel.z, 0.0f);
  SetTerrainSource(nullptr);
  g_fixtureTerrain = nullptr;
  // With no terrain nothing changes.
  Particle none = Born({}, {1, 2, 3}, true);
  g.UpdateParticle(none, 0, system);
  EXPECT_EQ(none.state[1].vel, (Vector3F{1, 2, 3}));
}

}  // namespace
}  // namespace ParticleTest

namespace ParticleTest {
namespace {

// Reads a demo from the source tree on disk, since the tests' own file system is in memory. A file
// that cannot be opened gives an empty string, which the caller can check.
std::string DemoFile(const char* name) {
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/data/Particles/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every smoke particle rises through its life; every spark climbs, then falls.
TEST_F(ParticlesTest, DemoSmokeRisesAndSparksFallBack) {
  for (const char* name : {"smoke", "sparks"}) {
    const std::string path = std::string("Particles/") + name + ".par.xml";
    const std::string text = DemoFile((std::string(name) + ".par.xml").c_str());
    ASSERT_FALSE(text.empty()) << path;
    Write(path.c_str(), text);
    Manager().LoadFile(path.c_str());
  }
  RenderObj* smoke = Manager().Create("particles/smoke");
  RenderObj* sparks = Manager().Create("particles/sparks");
  ASSERT_EQ(smoke->GetBehaviorCount(), 8);
  ASSERT_EQ(sparks->GetBehaviorCount(), 8);
  // Each particle is told apart by a number stamped into a field these
  // behaviours leave alone.
  float next = 1;
  std::map<float, std::vector<float>> smokeHeights, sparkHeights;
  for (int step = 0; step < 48; ++step) {
    Manager().StepAll(step * 125);
    for (auto [system, heights] : {std::pair{smoke, &smokeHeights}, std::pair{sparks, &sparkHeights}}) {
      for (Particle& p : system->GetParticles()) {
        // 0 marks a particle not yet seen, which is why numbering starts at 1. The loop takes
        // references so that the stamp stays in the system. The height comes from the current
        // block, since the two swap each step.
        if (p.surfaceOffset == 0) p.surfaceOffset = next++;
        (*heights)[p.surfaceOffset].push_back(p.state[system->GetBufferIndex()].pos.z);
      }
    }
  }
  ASSERT_GT(smokeHeights.size(), 10u);
  for (const auto& [id, zs] : smokeHeights)
    for (size_t i = 1; i < zs.size(); ++i) EXPECT_GT(zs[i], zs[i - 1]) << "smoke " << id << " at " << i;
  int full = 0;
  for (const auto& [id, zs] : sparkHeights) {
    // With under four samples a spark, such as one born near the end of the run, may not have
    // climbed and fallen yet.
    if (zs.size() < 4) continue;
    ++full;
    const float top = *std::max_element(zs.begin(), zs.end());
    EXPECT_GT(top, zs.front()) << "spark " << id;
    EXPECT_GT(top, zs.back()) << "spark " << id;
    EXPECT_GT(top, 0.0f);
  }
  EXPECT_GT(full, 5);
  smoke->Destroy();
  sparks->Destroy();
}

// Smoke starts on a ring around the chimney's mouth; every spark is drawn along
// its flight from its first step.
TEST_F(ParticlesTest, DemoSmokeStartsOnARingAndSparksStreak) {
  for (const char* name : {"smoke", "sparks"}) {
    const std::string path = std::string("Particles/") + name + ".par.xml";
    Write(path.c_str(), DemoFile((std::string(name) + ".par.xml").c_str()));
    Manager().LoadFile(path.c_str());
  }
  RenderObj* smoke = Manager().Create("particles/smoke");
  RenderObj* sparks = Manager().Create("particles/sparks");
  ASSERT_TRUE(smoke && sparks);
  int born = 0, streaks = 0;
  for (int step = 0; step < 24; ++step) {
    Manager().StepAll(step * 125);
    for (const Particle& p : smoke->GetParticles()) {
      // Age 1 is the one step at which the other block still holds the birth position; a step
      // later it is overwritten.
      if (p.ageSteps != 1) continue;
      // The newborn's start, before its first step moved it.
      const Vector3F& at = p.state[1 - smoke->GetBufferIndex()].pos;
      const float r = std::sqrt(at.x * at.x + at.y * at.y);
      EXPECT_GE(r, 0.1f - 1e-4f);
      EXPECT_LE(r, 0.35f + 1e-4f);
      EXPECT_FLOAT_EQ(at.z, 0.5f);
      ++born;
    }
    for (const Particle& p : sparks->GetParticles()) {
      // Compares the whole word, so any further bit would fail, and at each step for as long as
      // the spark is alive.
      EXPECT_EQ(p.faceFlags, 2u);
      ++streaks;
    }
  }
  EXPECT_GT(born, 5);
  EXPECT_GT(streaks, 20);
  smoke->Destroy();
  sparks->Destroy();
}

}  // namespace
}  // namespace ParticleTest
