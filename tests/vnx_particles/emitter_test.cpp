// The plain emitter: counts per step, fractions, the detail setting, distance
// thinning and the birth values of a new particle.
#include <memory>
#include <vector>

#include "fixture.h"

namespace ParticleTest {
namespace {

using VNX::Particles::PlainEmitter;

// Prepare works the rates out from the fields set before it. The cap of a million keeps the live
// limit out of the way unless a test lowers it.
std::unique_ptr<PlainEmitter> Prepared(float perSecond, int lifetimeMaxSteps = 0, float lodModifier = 1.0f) {
  auto e = std::make_unique<PlainEmitter>();
  e->partsPerSec = perSecond;
  e->maxLiveCount = 1000000;
  e->lifetimeMax = lifetimeMaxSteps;
  e->lodModifier = lodModifier;
  e->Prepare();
  return e;
}

// Asks for the steps in rising order from 0, because the emitter carries its fraction from second
// to second and a skipped phase-0 step would change later counts.
std::vector<int> Counts(PlainEmitter& e, int steps) {
  std::vector<int> out;
  for (int t = 0; t < steps; ++t) out.push_back(e.EmissionCount(t));
  return out;
}

TEST_F(ParticlesTest, EmissionSpreadsTheRateOverTheStepsOfASecond) {
  auto tenOwner = Prepared(10);
  PlainEmitter& ten = *tenOwner;
  // Ten over eight steps is one each and two left over, which fall on steps 3 and 7.
  EXPECT_EQ(Counts(ten, 8), (std::vector<int>{1, 1, 1, 2, 1, 1, 1, 2}));

  // 2.5 a second: the half accumulates at each phase-0 step; a second whose
  // accumulator reached 1 runs at 3, the next at 2.
  auto fractionOwner = Prepared(2.5f);
  PlainEmitter& fraction = *fractionOwner;
  // The seconds add up to 3, 2, 3 and 2, which is 10 in four seconds or 4 x 2.5.
  EXPECT_EQ(Counts(fraction, 32), (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1,
                                                    0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));

  // The cap on live particles.
  auto cappedOwner = Prepared(80);
  PlainEmitter& capped = *cappedOwner;
  // 80 a second is 10 a step, but 12 less the 5 alive leaves room for 7. With 20 alive the room is
  // below zero and the count must be 0, not negative.
  capped.maxLiveCount = 12;
  capped.liveCount = 5;
  EXPECT_EQ(capped.EmissionCount(0), 7);
  capped.liveCount = 20;
  EXPECT_EQ(capped.EmissionCount(1), 0);
  auto noneOwner = Prepared(80);
  PlainEmitter& none = *noneOwner;
  none.maxLiveCount = 0;
  EXPECT_EQ(none.EmissionCount(0), 0);
}

TEST_F(ParticlesTest, DetailThinsOnlyEmittersWithManyParticlesAlive) {
  VNX::Particles::SetDetail(50);
  // 100 a second living 16 steps, or two seconds, makes 200 alive, so half detail gives 50. The
  // next emitter has only 10 alive, under the floor of 12, and keeps its rate.
  auto manyOwner = Prepared(100, 16);
  PlainEmitter& many = *manyOwner;
  EXPECT_EQ(many.detailRate, 50.0f);
  EXPECT_EQ(many.wholePerSecond, 50);
  auto fewOwner = Prepared(10, 8);
  PlainEmitter& few = *fewOwner;
  EXPECT_EQ(few.wholePerSecond, 10);
  // Never below 12 alive: (8 x 12) / 16 = 6 a second.
  VNX::Particles::SetDetail(1);
  // The step 0 call works the rate out again for the new detail without another Prepare. One
  // percent would be 1 a second, and the floor lifts it to 6.
  many.EmissionCount(0);
  EXPECT_EQ(many.wholePerSecond, 6);
  // Huge rates saturate instead of overflowing.
  VNX::Particles::SetDetail(100);
  auto hugeOwner = Prepared(1e30f);
  PlainEmitter& huge = *hugeOwner;
  EXPECT_EQ(huge.wholePerSecond, 2147483647);
  EXPECT_EQ(huge.EmissionCount(7), 1000000);
}

TEST_F(ParticlesTest, DistanceLevelScalesTheRateByTheModifier) {
  // Level 0.5 halves 10 to 5 at modifier 1; modifier 0 ignores the level.
  struct Row {
    float modifier;
    int perSecond;
  } rows[] = {{1.0f, 5}, {0.0f, 10}};
  for (const Row& r : rows) {
    auto eOwner = Prepared(10, 0, r.modifier);
  PlainEmitter& e = *eOwner;
    // Before the first level the rate is the detail rate.
    EXPECT_EQ(e.wholePerSecond, 10);
    // The camera 35 units from the emitter: level 0.5 with the default distances.
    e.TransformToWorld(QTK::Matrix4F::Identity(), QTK::MatrixTranslation(-35, 0, 0));
    EXPECT_EQ(e.lodLevel, 0.5f);
    e.EmissionCount(0);
    EXPECT_EQ(e.wholePerSecond, r.perSecond) << r.modifier;
  }
  auto nearbyOwner = Prepared(10);
  PlainEmitter& nearby = *nearbyOwner;
  nearby.TransformToWorld(QTK::MatrixTranslation(1, 2, 3), QTK::MatrixTranslation(-1, -2, -3));
  EXPECT_EQ(nearby.lodLevel, 1.0f);
  EXPECT_EQ(nearby.worldPos, (QTK::Vector3F{1, 2, 3}));
}

TEST_F(ParticlesTest, NewParticlesTakeTheEmittersBirthValues) {
  for (bool global : {false, true}) {
    VNX::Particles::RenderObj system;
    auto* e = new PlainEmitter();
    // Eight a second is one particle for the single step simulated. Equal minimum and maximum take
    // chance out of the size and alpha.
    e->partsPerSec = 8;
    e->maxLiveCount = 10;
    e->bins = 0x6;
    e->pos = {1, 2, 3};
    e->sizeMin = e->sizeMax = 0.5f;
    e->alphaMin = e->alphaMax = 128;
    e->renderInfo.global = global;
    e->Prepare();
    // Set by hand, since no TransformToWorld runs here, and unlike pos so the result shows which
    // of the two was used.
    e->worldPos = {7, 8, 9};
    system.AddBehavior(e);
    system.Simulate(0, 0);
    ASSERT_EQ(system.GetParticleCount(), 1);
    const VNX::Particles::Particle& p = system.GetParticles()[0];
    EXPECT_EQ(p.bins, 0x6u);
    EXPECT_EQ(p.lifeSteps, 0);
    EXPECT_EQ(p.worldSpace, global ? 1 : 0);
    EXPECT_EQ(p.state[0].pos, global ? (QTK::Vector3F{7, 8, 9}) : (QTK::Vector3F{1, 2, 3}));
    EXPECT_EQ(p.state[0].axis, (QTK::Vector3F{0, 0, 1}));
    EXPECT_EQ(p.state[0].color, 0x80FFFFFFu);
    EXPECT_EQ(p.birthColor, 0x80FFFFFFu);
    EXPECT_EQ(p.state[0].size, 0.5f);
    EXPECT_EQ(e->liveCount, 1);
    EXPECT_EQ(e->GetWarmUpTime(), 3000);
  }
}

TEST_F(ParticlesTest, PrepareClampsFileValues) {
  PlainEmitter e;
  // Each value lies outside its range and must land on the nearest bound: 999 becomes 255,
  // drawOrder 40 becomes 10, and framesX 0 becomes 1.
  e.maxLiveCount = -5;
  e.partsPerSec = -1;
  e.lodModifier = 3;
  e.lifetimeMin = -1;
  e.alphaMin = -20;
  e.alphaMax = 999;
  e.renderInfo.drawOrder = 40;
  e.renderInfo.framesX = 0;
  e.renderInfo.framesY = 1000;
  e.Prepare();
  EXPECT_EQ(e.maxLiveCount, 0);
  EXPECT_EQ(e.partsPerSec, 0.0f);
  EXPECT_EQ(e.lodModifier, 1.0f);
  EXPECT_EQ(e.lifetimeMin, 0);
  EXPECT_EQ(e.alphaMin, 0);
  EXPECT_EQ(e.alphaMax, 255);
  EXPECT_EQ(e.renderInfo.drawOrder, 10);
  EXPECT_EQ(e.renderInfo.framesX, 1);
  EXPECT_EQ(e.renderInfo.framesY, 127);
}

}  // namespace
}  // namespace ParticleTest
