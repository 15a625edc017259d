// The behaviour framework's figures and the fixed step of one system: time
// windows, death, warm-up, budget, liveness, bins and file times.
#include <cmath>
#include <cstring>
#include <vector>

#include "fixture.h"

namespace ParticleTest {
namespace {

using VNX::Particles::Particle;
using VNX::Particles::PlainEmitter;
using VNX::Particles::RenderObj;

// Listing the active steps from 0 to the given one shows both edges of a window, where a check of
// single steps could miss an error by one.
std::vector<int> ActiveSteps(const VNX::Particles::Behavior& b, int upTo) {
  std::vector<int> steps;
  for (int t = 0; t <= upTo; ++t)
    if (b.IsActive(t)) steps.push_back(t);
  return steps;
}

TEST_F(ParticlesTest, TimeWindowsOpenAndRepeatInWholeSteps) {
  PlainEmitter window;
  window.timeStart = VNX::Particles::SecondsToSteps(1.0f);
  window.timeStop = VNX::Particles::SecondsToSteps(2.0f);
  // At eight steps per second the window is 8 to 16, with the start included and the stop left
  // out.
  EXPECT_EQ(ActiveSteps(window, 30), (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15}));

  PlainEmitter periodic;
  periodic.timePeriod = 4;
  periodic.timeStart = 1;
  periodic.timeStop = 3;
  // The step is taken modulo the period before it is compared: steps 5 and 6 leave 1 and 2, which
  // lie in the window from 1 up to 3.
  EXPECT_EQ(ActiveSteps(periodic, 11), (std::vector<int>{1, 2, 5, 6, 9, 10}));

  PlainEmitter never;
  // A stop of 0 is a real limit that closes the window before step 0. It does not mean an open
  // end.
  never.timeStop = 0;
  EXPECT_TRUE(ActiveSteps(never, 20).empty());
  // A period of -1 makes every step 0; the most negative count does not trap.
  periodic.timePeriod = -1;
  periodic.timeStart = 0;
  // Dividing the most negative int by -1 overflows, and so does its remainder, which can stop the
  // program on some processors. The value is written as a subtraction because 2147483648 itself
  // does not fit an int.
  EXPECT_TRUE(periodic.IsActive(-2147483647 - 1));
}

TEST_F(ParticlesTest, FileTimesBinsAndNumbers) {
  struct Row {
    float seconds;
    int steps;
  } rows[] = {{-1.0f, -1}, {0.124f, 0}, {0.3f, 2}, {-0.5f, -4}, {1e30f, 2147483647}, {-1e30f, -2147483647 - 1}};
  for (const Row& r : rows) EXPECT_EQ(VNX::Particles::SecondsToSteps(r.seconds), r.steps) << r.seconds;
  EXPECT_EQ(VNX::Particles::SecondsToSteps(std::nanf("")), 0);

  // Letters a to i stand for bits 0 to 8 in either case, and other characters are skipped. Here a,
  // B and i give 0x1 + 0x2 + 0x100.
  EXPECT_EQ(VNX::Particles::ParseBins("aBz9i"), 0x103u);
  EXPECT_EQ(VNX::Particles::ParseBins("aC!i"), 0x105u);
  EXPECT_EQ(VNX::Particles::ParseBins(""), 0u);

  // A comma as decimal separator, read through the file.
  Write("Particles/comma.par.xml",
        System("<my:behavior my:type=\"emitter\"><my:time-stop my:value=\"0,5\"/><my:bins my:value=\"\"/>"
               "</my:behavior><my:behavior my:type=\"emitter\"/>"));
  Manager().LoadFile("Particles/comma.par.xml");
  const RenderObj* p = Manager().GetPrototype("particles/comma");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->GetBehaviorCount(), 2);
  // The text 0,5 is read as half a second, which is 4 steps. Were the comma to end the number, the
  // stop would be 0.
  EXPECT_EQ(p->GetBehavior(0)->timeStop, 4);
  // An empty bins value is a choice of no bins, which differs from leaving the element out.
  EXPECT_EQ(p->GetBehavior(0)->bins, 0u);
  // Without "my:bins" a behaviour acts on all nine bins.
  EXPECT_EQ(p->GetBehavior(1)->bins, 0x1FFu);
}

// A system with one silent emitter (it never emits) whose particles the test places.
struct Silent {
  Silent() {
    emitter = new PlainEmitter();
    emitter->Prepare();
    system.AddBehavior(emitter);
  }
  // The returned reference points into the system's vector, so it is good only until the next Add
  // or a step that removes particles. The tag is stored as the birth step, which lets a test tell
  // the particles apart after they have been moved.
  Particle& Add(int lifeSteps, int ageSteps, int tag) {
    Particle p;
    p.lifeSteps = lifeSteps;
    p.ageSteps = ageSteps;
    p.birthStep = tag;
    p.bins = 1;
    system.GetParticles().push_back(p);
    // The particle did not come from the emitter, so its count is raised by hand. The removal code
    // lowers it again, and the tests compare the two.
    emitter->liveCount += 1;
    return system.GetParticles().back();
  }
  RenderObj system;
  PlainEmitter* emitter;
};

TEST_F(ParticlesTest, ParticleDiesAtItsLifeAndTheLastTakesItsPlace) {
  Silent s;
  // With a life of 3 the particle survives three steps and reaches age 3. It is the fourth step
  // that removes it.
  s.Add(3, 0, 0);
  for (int step = 0; step < 3; ++step) {
    s.system.Simulate(step, 0);
    ASSERT_EQ(s.system.GetParticleCount(), 1);
    EXPECT_EQ(s.system.GetParticles()[0].ageSteps, step + 1);
  }
  // Two more: the first dies now, the last moves into its place and is stepped
  // in the same pass.
  s.Add(0, 5, 1);
  s.Add(0, 7, 2);
  s.system.Simulate(3, 0);
  ASSERT_EQ(s.system.GetParticleCount(), 2);
  // Particle 2 now stands at index 0 and has aged from 7 to 8. If the loop moved on after the
  // swap, it would have missed this step and still be 7.
  EXPECT_EQ(s.system.GetParticles()[0].birthStep, 2);
  EXPECT_EQ(s.system.GetParticles()[0].ageSteps, 8);
  EXPECT_EQ(s.system.GetParticles()[1].ageSteps, 6);
  EXPECT_EQ(s.emitter->liveCount, 2);
}

TEST_F(ParticlesTest, StepMovesByVelocityTimesTheStepAndFlipsTheBuffer) {
  Silent s;
  Particle& p = s.Add(0, 0, 0);
  // A step lasts an eighth of a second, so a speed of 8 moves the particle by 1 and a spin of 16
  // turns it by 2.
  p.state[0].vel = {8, 0, 0};
  p.state[0].angVel = 16;
  p.faceFlags = 3;
  s.system.Simulate(0, 0);
  const Particle& q = s.system.GetParticles()[0];
  // The step reads state 0 and leaves its result in state 1, after which the buffer index names
  // state 1 as the current one.
  EXPECT_EQ(q.state[1].pos.x, 1.0f);
  EXPECT_EQ(q.state[1].angle, 2.0f);
  // Face flags do not carry over, so a behaviour that wants one must set it again in each step.
  EXPECT_EQ(q.faceFlags, 0u);
  EXPECT_EQ(s.system.GetBufferIndex(), 1);
}

TEST_F(ParticlesTest, WarmUpRunsOnlyPastOneStep) {
  Write("Particles/warm.par.xml",
        System(Emitter("<my:lifetime my:min=\"1\" my:max=\"1\"/><my:max-live-count my:value=\"100\"/>"
                       "<my:parts-per-sec my:value=\"8\"/>")));
  Manager().LoadFile("Particles/warm.par.xml");
  struct Row {
    int sinceStart;
    // Only 300 ms is more than one step of 125 ms, so only that row warms up, and its last warm-up
    // step lies one step before 1000. In the other rows, 125 included, the previous time stays 0.
    int prevTime;  // the previous step's time tells the warm-up steps
  } rows[] = {{300, 1000 - 125}, {100, 0}, {125, 0}};
  for (const Row& r : rows) {
    RenderObj* system = Manager().Create("particles/warm");
    ASSERT_NE(system, nullptr);
    // The warm-up length equals the particles' lifetime of one second.
    EXPECT_EQ(system->GetWarmUpMs(), 1000);
    system->SetStartTime(0);
    clock.anim = r.sinceStart;
    const int start = system->GetStartStep();
    Manager().StepAll(1000);
    EXPECT_EQ(system->GetPrevTime(), r.prevTime) << r.sinceStart;
    // The extra steps must not shift the start step, since that would move the emitters' time
    // windows.
    EXPECT_EQ(system->GetStartStep(), start);
    // The warm-up happens once: its length is cleared by the first step even when no warm-up was
    // needed.
    EXPECT_EQ(system->GetWarmUpMs(), 0);
    system->Destroy();
  }
}

TEST_F(ParticlesTest, BudgetKeepsAnEvenShareAndLivenessFollowsTheEmitters) {
  Silent s;
  for (int i = 0; i < 6; ++i) s.Add(0, 0, i);
  // One particle in three is kept. Of six, those tagged 2 and 5 remain, so the survivors are
  // spread over the list and not taken from its front.
  s.system.SetBudget(1, 3);
  ASSERT_EQ(s.system.GetParticleCount(), 2);
  EXPECT_EQ(s.system.GetParticles()[0].birthStep, 2);
  EXPECT_EQ(s.system.GetParticles()[1].birthStep, 5);
  EXPECT_EQ(s.emitter->liveCount, 2);
  // Equal numbers are a full share and remove nothing.
  s.system.SetBudget(5, 5);
  EXPECT_EQ(s.system.GetParticleCount(), 2);

  RenderObj endless;
  auto* e = new PlainEmitter();
  e->Prepare();
  endless.AddBehavior(e);
  // The result is 2 while an emitter has no end, 1 while it still has a stop ahead, and 0 once
  // step 5 has passed the stop at 4 and no particles are left.
  EXPECT_EQ(endless.IsAlive(), 2);
  e->timeStop = 4;
  EXPECT_EQ(endless.IsAlive(), 1);
  endless.Simulate(5, 0);
  EXPECT_EQ(endless.IsAlive(), 0);
}

TEST_F(ParticlesTest, ShutdownEndsEndlessParticlesAndShortensLongOnes) {
  Silent s;
  s.Add(0, 0, 0);
  s.Add(100, 10, 1);
  s.Add(5, 0, 2);
  s.system.Shutdown(true);
  // 12 steps at most with the defaults.
  EXPECT_EQ(s.system.GetParticles()[1].ageSteps, 88);
  EXPECT_EQ(s.system.GetParticles()[2].ageSteps, 0);
  s.system.Simulate(0, 0);
  // The endless particle is gone after the next step. The two with a finite life remain, and they
  // are what keeps the system alive.
  EXPECT_EQ(s.system.GetParticleCount(), 2);
  EXPECT_EQ(s.system.IsAlive(), 1);
}

// Field by field, so that padding bytes do not count.
bool SameBits(const Particle& a, const Particle& b) {
  // Floats are compared as bytes, which is stricter than ==: 0 and -0 would count as different,
  // and equal NaN patterns as the same.
  auto same = [](const void* x, const void* y, size_t n) { return std::memcmp(x, y, n) == 0; };
  return same(&a.state, &b.state, sizeof a.state) && a.birthStep == b.birthStep && a.lifeSteps == b.lifeSteps &&
         a.ageSteps == b.ageSteps && same(&a.startSize, &b.startSize, 4) && a.birthColor == b.birthColor &&
         same(&a.angVelDelta, &b.angVelDelta, 4) && a.bins == b.bins && a.emitterIndex == b.emitterIndex &&
         a.group == b.group && a.frameX == b.frameX && a.frameY == b.frameY && a.worldSpace == b.worldSpace &&
         same(&a.surfaceOffset, &b.surfaceOffset, 4) && a.faceFlags == b.faceFlags;
}

TEST_F(ParticlesTest, SameSeedGivesBitIdenticalParticles) {
  Write("Particles/seed.par.xml",
        System(Emitter("<my:lifetime my:min=\"0.5\" my:max=\"3\"/><my:max-live-count my:value=\"500\"/>"
                       "<my:parts-per-sec my:value=\"37,5\"/><my:size my:min=\"0.1\" my:max=\"2\"/>"
                       "<my:alpha my:min=\"10\" my:max=\"250\"/><my:start-angle my:min=\"-90\" my:max=\"90\"/>")));
  Manager().LoadFile("Particles/seed.par.xml");
  auto run = [&]() {
    // The seed is set before Create, so both runs begin at the same point of the random sequence,
    // including anything drawn while the system is created.
    QTK::SeedRandom(99);
    RenderObj* system = Manager().Create("particles/seed");
    for (int i = 0; i < 1000; ++i) Manager().StepAll(i * 125);
    // The particles are copied out before Destroy, as the list belongs to the system.
    std::vector<Particle> out = system->GetParticles();
    system->Destroy();
    return out;
  };
  const std::vector<Particle> a = run();
  const std::vector<Particle> b = run();
  // Without this check two empty runs would pass as identical.
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(SameBits(a[i], b[i])) << i;
}

}  // namespace
}  // namespace ParticleTest
