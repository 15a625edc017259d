// The appearance behaviours' figures: size, colour, fade, spin and frames over
// a particle's life.
#include <vector>

#include "fixture.h"
#include "qtk/sys/hash/crHash.h"
#include "vnx/particles/parLooks.h"

namespace ParticleTest {
namespace {

using namespace VNX::Particles;

// A particle of the given life at each age from birth to its end, updated by
// the behaviour on state 1 (buffer 0) after being born on state 0.
template <class B, class Read>
std::vector<Particle> Life(B& b, int life, Read read, RenderObj* system = nullptr) {
  RenderObj scratch;
  RenderObj& sys = system ? *system : scratch;
  std::vector<Particle> out;
  Particle p;
  p.lifeSteps = life;
  // The particle starts opaque white, so a behaviour that touches only alpha leaves the lower 24
  // bits at 0xFFFFFF.
  p.state[0].color = 0xFFFFFFFFu;
  b.InitParticle(p, 0, sys.GetParticles(), sys.GetBehavior(0));
  // The birth state is copied to state 1 so that entry 0 of the result can be read through either
  // state, and so the first update has a previous state to start from.
  p.state[1] = p.state[0];
  out.push_back(p);
  for (int a = 1; a <= life; ++a) {
    p.ageSteps = a;
    // The last result becomes the input before each update, as if the buffers had been swapped.
    // Entry a of the result is therefore the particle at age a, with its new figures in state 1.
    p.state[0] = p.state[1];
    b.UpdateParticle(p, 0, sys);
    out.push_back(p);
  }
  (void)read;
  return out;
}

TEST_F(ParticlesTest, ResizeThroughAMidPoint) {
  Resize r;
  r.params.startSizeMin = r.params.startSizeMax = 1;
  r.params.midSize = 4;
  r.params.midSizePos = 0.5f;
  r.params.endSize = 0;
  r.Prepare();
  const auto life = Life(r, 16, 0);
  // Age 4 is halfway to the mid point at age 8, so the size is 1 + 3 * 0.5 = 2.5. Age 12 is
  // halfway from 4 down to 0, which gives 2.
  const float expected[][2] = {{0, 1}, {4, 2.5f}, {8, 4}, {12, 2}, {16, 0}};
  for (const auto& e : expected) EXPECT_EQ(life[static_cast<size_t>(e[0])].state[1].size, e[1]) << e[0];
  EXPECT_EQ(life[0].startSize, 1.0f);

  // With no mid position set, Prepare leaves -1 and the size runs straight from start to end: 1 to
  // 3 gives 2 at age 2 of 4.
  Resize straight;
  straight.params.startSizeMin = straight.params.startSizeMax = 1;
  straight.params.endSize = 3;
  straight.Prepare();
  EXPECT_EQ(straight.params.midSizePos, -1.0f);
  EXPECT_EQ(Life(straight, 4, 0)[2].state[1].size, 2.0f);
  Resize tiny;
  tiny.params.midSizePos = 0.001f;
  tiny.Prepare();
  EXPECT_EQ(tiny.params.midSizePos, 0.01f);
}

TEST_F(ParticlesTest, ColorizeThroughAMidColour) {
  Colorize c;
  c.params.startColorMin = c.params.startColorMax = 0xFF000000u;
  c.params.midColor = 0xFFC80000u;  // red 200
  c.params.endColor = 0xFF640000u;  // red 100
  c.params.colorType = 2;
  c.params.midPos = 0.5f;
  c.Prepare();
  // Red climbs from 0 to 200 by age 8 and falls to 100 by age 16. Age 4 gives 100 (0x64) and age
  // 12 gives 150 (0x96).
  const auto life = Life(c, 16, 0);
  EXPECT_EQ(life[4].state[1].color, 0xFF640000u);
  EXPECT_EQ(life[8].state[1].color, 0xFFC80000u);
  EXPECT_EQ(life[12].state[1].color, 0xFF960000u);

  // The mid position is held in 2048ths and kept within 1 to 2047, so neither the part before it
  // nor the part after it has zero length.
  for (auto [pos, fixed] : {std::pair{0.0f, 1}, std::pair{1.0f, 2047}}) {
    Colorize edge;
    edge.params.midPos = pos;
    edge.Prepare();
    EXPECT_EQ(edge.params.midFixed, fixed);
    EXPECT_EQ(edge.params.restFixed, 2048 - fixed);
  }

  // A max below the min draws between the two.
  Colorize swapped;
  swapped.params.startColorMin = 0xFFC8C8C8u;
  swapped.params.startColorMax = 0xFF646464u;
  swapped.Prepare();
  // A life of 0 skips the update loop, so each pass looks at one newborn's draw. The bounds are
  // 0x64 = 100 and 0xC8 = 200, checked for each channel.
  for (int i = 0; i < 20; ++i) {
    const u32 rgb = Life(swapped, 0, 0)[0].birthColor;
    for (int shift : {0, 8, 16}) {
      EXPECT_GE((rgb >> shift) & 255, 100u);
      EXPECT_LE((rgb >> shift) & 255, 200u);
    }
  }
}

TEST_F(ParticlesTest, ColorizeHsbPassesThroughHuesAndGreyWithoutSaturation) {
  ColorizeHsb h;
  // Hue sits from bit 20 up, saturation from bit 10 and brightness in the low ten bits, with 1023
  // as the full value.
  h.params.startColorMin = h.params.startColorMax = (0u << 20) | (1023u << 10) | 1023u;
  h.params.endColor = (852u << 20) | (1023u << 10) | 1023u;  // about 300 degrees
  h.params.colorType = 1;
  h.Prepare();
  const auto life = Life(h, 8, 0);
  EXPECT_EQ(life[0].state[1].color & 0xFFFFFFu, 0xFF0000u);
  // Half the life gives hue 426, half of 852 and about 150 degrees. The hue is thus blended as a
  // plain number and does not take the shorter way round the circle through 330 degrees.
  EXPECT_EQ(life[4].state[1].color & 0xFFFFFFu, QTK::HsvToRgb((426u << 20) | (1023u << 10) | 1023u));
  EXPECT_NE(life[4].state[1].color & 0xFFFFFFu, life[0].state[1].color & 0xFFFFFFu);

  ColorizeHsb grey;
  grey.params.startColorMin = grey.params.startColorMax = (500u << 20) | (0u << 10) | 800u;
  grey.Prepare();
  const u32 rgb = Life(grey, 0, 0)[0].state[0].color;
  EXPECT_EQ((rgb >> 16) & 255, rgb & 255);
  EXPECT_EQ((rgb >> 8) & 255, rgb & 255);
  EXPECT_EQ(rgb >> 24, 0xFFu);
}

TEST_F(ParticlesTest, FadeInAndOutOverTheLife) {
  // At eight steps per second the one second fades cover ages 0 to 8 and 32 to 40. Between them
  // alpha moves from 255 to 128.
  FadeInOut f;
  f.params.fadeInTime = 1;
  f.params.fadeOutTime = 1;
  f.params.fadeInAlpha = 255;
  f.params.fadeOutAlpha = 128;
  f.Prepare();
  const auto life = Life(f, 40, 0);
  EXPECT_EQ(life[0].state[0].color >> 24, 0u);
  EXPECT_EQ(life[8].state[1].color >> 24, 255u);
  EXPECT_EQ(life[32].state[1].color >> 24, 128u);
  EXPECT_EQ(life[40].state[1].color >> 24, 0u);
  EXPECT_EQ(life[20].state[1].color & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(ParticlesTest, RotateChangesTheSpinByStartMinusEnd) {
  Rotate r;
  r.params.startRpmMin = r.params.startRpmMax = 10;
  r.params.endRpmMin = r.params.endRpmMax = 20;
  r.Prepare();
  const auto life = Life(r, 16, 0);
  // Ten turns a minute are 60 degrees per second. The change over the life is 60 - 120 = -60, so
  // the spin has reached 0 at age 16.
  EXPECT_EQ(life[0].state[0].angVel, 60.0f);
  EXPECT_EQ(life[16].state[1].angVel, 0.0f);
}

TEST_F(ParticlesTest, TextureFramesStepAndStop) {
  // The frame grid belongs to the emitter, so the animation needs a system whose behaviour 0 has
  // the 2 by 2 layout.
  RenderObj system;
  auto* emitter = new PlainEmitter();
  emitter->renderInfo.framesX = 2;
  emitter->renderInfo.framesY = 2;
  emitter->Prepare();
  system.AddBehavior(emitter);

  TextureAnimate anim;
  anim.params.animMode = kAnimCycleOnce;
  anim.params.framesPerSecond = 4;
  const auto life = Life(anim, 16, 0, &system);
  std::vector<int> changes;
  for (int a = 1; a <= 16; ++a) {
    const Particle& before = life[static_cast<size_t>(a - 1)];
    const Particle& now = life[static_cast<size_t>(a)];
    if (before.frameX != now.frameX || before.frameY != now.frameY) changes.push_back(a);
  }
  // Four frames per second at eight steps per second change the frame on each second step. Three
  // changes reach the last of the four frames, and the mode then stays there.
  EXPECT_EQ(changes, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(life[16].frameX, 1);
  EXPECT_EQ(life[16].frameY, 1);

  TexturePickFrame pick;
  pick.params.animMode = kAnimPingpong;
  std::vector<int> indices;
  // Each newborn is a fresh particle, so the running position must live in the behaviour. The end
  // frames 0 and 3 are not repeated at the turn.
  for (int i = 0; i < 8; ++i) {
    Particle p;
    pick.InitParticle(p, 0, system.GetParticles(), emitter);
    indices.push_back(p.frameY * 2 + p.frameX);
  }
  EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 2, 1, 0, 1}));
  EXPECT_EQ(ParseAnimMode("cycle"), kAnimCycle);
  // Mode names are matched with their case, and a name that does not match gives the random mode.
  EXPECT_EQ(ParseAnimMode("Cycle"), kAnimRandom);
}

}  // namespace
}  // namespace ParticleTest
