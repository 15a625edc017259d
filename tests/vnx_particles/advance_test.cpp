// The fixed step of one particle: expiry by its finite life, the two state
// blocks and the integration of position and angle over one step.
#include <gtest/gtest.h>

#include "vnx/particles/parParticle.h"
#include "vnx/particles/parTime.h"

namespace {

using VNX::Particles::Particle;
using VNX::Particles::StepParticle;

TEST(ParticleStep, AFiniteLifeExpiresAfterItsStepsAndLeavesTheStates) {
  VNX::Particles::SetStepTiming(8, 1500);
  struct Case {
    int life;
    int steps;     // calls that advance
    bool expires;  // the next call reports expiry
  };
  const Case cases[] = {{0, 50, false}, {3, 3, true}, {1, 1, true}};
  for (const Case& c : cases) {
    Particle p;
    p.lifeSteps = c.life;
    p.state[0].vel = {1, 0, 0};
    int k = 0;
    for (int i = 0; i < c.steps; ++i, k = 1 - k) {
      p.faceFlags = 7;
      ASSERT_EQ(StepParticle(k, p), 0) << c.life << " step " << i;
      EXPECT_EQ(p.ageSteps, i + 1);
      EXPECT_EQ(p.faceFlags, 0u);
    }
    if (!c.expires) continue;
    const Particle before = p;
    p.faceFlags = 5;
    EXPECT_EQ(StepParticle(k, p), 1) << c.life;
    EXPECT_EQ(p.ageSteps, before.ageSteps);
    EXPECT_EQ(p.faceFlags, 5u);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(p.state[s].pos, before.state[s].pos);
      EXPECT_EQ(p.state[s].angle, before.state[s].angle);
    }
  }
}

TEST(ParticleStep, EightStepsASecondMoveByAnEighthOfTheVelocity) {
  VNX::Particles::SetStepTiming(8, 1500);
  Particle p;
  p.state[1].pos = {2, 3, 4};
  p.state[1].vel = {8, 0, -16};
  p.state[1].angle = 10;
  p.state[1].angVel = 40;
  p.state[1].size = 0.25f;
  p.state[1].color = 0xFF00FF00u;
  p.state[1].axis = {0, 0, 1};
  ASSERT_EQ(StepParticle(1, p), 0);
  EXPECT_EQ(p.state[0].pos.x, 3.0f);  // exactly 1 on x
  EXPECT_EQ(p.state[0].pos.y, 3.0f);
  EXPECT_EQ(p.state[0].pos.z, 2.0f);
  EXPECT_EQ(p.state[0].angle, 15.0f);
  // The rest of the state is carried over; the source block is untouched.
  EXPECT_EQ(p.state[0].vel, p.state[1].vel);
  EXPECT_EQ(p.state[0].size, 0.25f);
  EXPECT_EQ(p.state[0].color, 0xFF00FF00u);
  EXPECT_EQ(p.state[0].axis, p.state[1].axis);
  EXPECT_EQ(p.state[1].pos.x, 2.0f);
}

}  // namespace
