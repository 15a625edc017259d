// Birth places and later renames: the geometric displacers' figures, the
// height displacers over a fixture terrain, emanate's source choice and
// rename's moment.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "vnx/particles/parFacing.h"
#include "vnx/particles/parPlacement.h"
#include "zmb/map/mpTerrain.h"

namespace ParticleTest {
namespace {

using namespace VNX::Particles;
using QTK::Vector3F;

constexpr float kPi = 3.14159265358979f;

Particle Newborn(bool world = false, const Vector3F& pos = {}) {
  Particle p;
  // The world flag decides which copy of a displacer's figures is used: the one carried through
  // the last world matrix or the local one.
  p.worldSpace = world ? 1 : 0;
  p.state[0].pos = pos;
  p.state[0].axis = {0, 0, 1};
  // Both states start equal, so a test can tell afterwards whether a behaviour wrote to one of
  // them or to both.
  p.state[1] = p.state[0];
  return p;
}

// Where the behaviour puts newborns born at the origin.
template <class B>
std::vector<Vector3F> Places(B& b, int count, bool world = false) {
  std::vector<Particle> none;
  std::vector<Vector3F> out;
  // Each round uses a new particle but the same behaviour, so a counter kept in the behaviour
  // moves on from one place to the next.
  for (int i = 0; i < count; ++i) {
    Particle p = Newborn(world);
    b.InitParticle(p, 0, none, nullptr);
    out.push_back(p.state[0].pos);
  }
  return out;
}

TEST_F(ParticlesTest, CirclePlaneAxesAndRadii) {
  struct Case {
    const char* name;
    Vector3F normal;
    float inner, outer;
    Vector3F axisU, axisV;  // expected after Prepare
    float minR, maxR;
  };
  // The axes follow from two cross products. For normal z the auxiliary axis is x: z cross x gives
  // U = (0, 1, 0), and z cross U gives V = (-1, 0, 0). A normal along x would be parallel to that
  // auxiliary axis and give a zero product, so y is used there.
  const Case cases[] = {
      {"zero normal: the x-y plane", {0, 0, 0}, 1, 2, {0, 1, 0}, {-1, 0, 0}, 1, 2},
      {"normal along x: auxiliary axis y", {1, 0, 0}, 1, 2, {0, 0, 1}, {0, -1, 0}, 1, 2},
      {"radii 3 and 1 are swapped", {0, 0, 5}, 3, 1, {0, 1, 0}, {-1, 0, 0}, 1, 3},
      {"negative radii become 0", {0, 0, 1}, -2, -1, {0, 1, 0}, {-1, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    DisplacerCircle d;
    d.params.pos = {0, 0, 7};
    d.params.normal = c.normal;
    d.params.radiusInner = c.inner;
    d.params.radius = c.outer;
    d.Prepare();
    ExpectNear(d.params.axisU, c.axisU, 1e-6f, c.name);
    ExpectNear(d.params.axisV, c.axisV, 1e-6f, c.name);
    EXPECT_EQ(d.params.radiusInner, c.minR) << c.name;
    EXPECT_EQ(d.params.radius, c.maxR) << c.name;
    // This repeats the rule that a zero normal stands for z, because normalizing the zero vector
    // would give no plane to check against.
    const Vector3F n = QTK::Normalize3(c.normal == Vector3F{} ? Vector3F{0, 0, 1} : c.normal);
    for (const Vector3F& at : Places(d, 50)) {
      // Places are random, so the test checks what must hold for each one: the offset from the
      // centre lies in the plane, and its length lies between the prepared radii.
      const Vector3F off = at - d.params.pos;
      EXPECT_NEAR(QTK::Dot3(off, n), 0, 1e-5f) << c.name << ": in the circle's plane";
      EXPECT_GE(QTK::Length3(off), c.minR - 1e-4f) << c.name;
      EXPECT_LE(QTK::Length3(off), c.maxR + 1e-4f) << c.name;
    }
  }
}

TEST_F(ParticlesTest, RegularPolygonTakesItsCornersInTurn) {
  DisplacerCircleRegular d;
  d.params.pos = {1, 1, 0};
  d.params.radius = 2;
  d.params.segments = 4;
  d.Prepare();
  const std::vector<Vector3F> at = Places(d, 5);
  // Four segments lie 90 degrees apart. With centre (1, 1) and radius 2 the corners are (3, 1),
  // (1, 3), (-1, 1) and (1, -1), and the fifth newborn is back at (3, 1).
  const float angles[] = {0, kPi / 2, kPi, 3 * kPi / 2, 0};
  for (size_t i = 0; i < 5; ++i)
    ExpectNear(at[i], Vector3F{1 + 2 * std::cos(angles[i]), 1 + 2 * std::sin(angles[i]), 0}, 1e-5f,
               "corner " + std::to_string(i));
  // A clone starts at the first corner again.
  std::unique_ptr<Behavior> copy(d.Clone());
  // The source has already placed five newborns. Its parameters are copied to the clone, but its
  // counter is not.
  EXPECT_EQ(static_cast<DisplacerCircleRegular&>(*copy).segmentCounter, 0);
  EXPECT_EQ(static_cast<DisplacerCircleRegular&>(*copy).params.radius, 2.0f);
  // With the segment count left at its default there is no corner to take, so the newborn stays at
  // the centre and the radius has no effect.
  DisplacerCircleRegular none;
  none.params.radius = 2;
  none.Prepare();
  EXPECT_EQ(Places(none, 1)[0], (Vector3F{0, 0, 0}));
}

// A world matrix of scale 2 halves world-space radii and doubles the centre
// offset; local-space particles keep both. Before the first world matrix the
// world centre is the origin.
TEST_F(ParticlesTest, WorldScaleHalvesRadiiAndDoublesCentres) {
  // The scale is applied before the translation. The large translation makes it plain if a
  // displacer adds it to its centre, which is an offset from the particle's birth place and must
  // not be moved.
  const QTK::Matrix4F scale2 = QTK::MatrixScaling(2, 2, 2) * QTK::MatrixTranslation(50, 60, 70);
  DisplacerCircle circle;
  circle.params.pos = {1, 0, 0};
  // Equal inner and outer radii fix the distance from the centre, so random directions can still
  // be checked against one number.
  circle.params.radiusInner = circle.params.radius = 2;
  circle.Prepare();
  DisplacerCircleRegular regular;
  regular.params.pos = {1, 0, 0};
  regular.params.radius = 2;
  regular.params.segments = 3;
  regular.Prepare();
  DisplacerSphere sphere;
  sphere.params.pos = {1, 0, 0};
  sphere.params.radiusInner = sphere.params.radius = 2;
  sphere.Prepare();
  struct Case {
    const char* name;
    Behavior* b;
  };
  const Case cases[] = {{"circle", &circle}, {"circle-regular", &regular}, {"sphere", &sphere}};
  for (const Case& c : cases) {
    auto place = [&](bool world) {
      std::vector<Particle> none;
      Particle p = Newborn(world);
      c.b->InitParticle(p, 0, none, nullptr);
      return p.state[0].pos;
    };
    // With no world matrix yet, the world centre is the origin but the radius is still 2, so the
    // distance is measured from the origin.
    EXPECT_NEAR(QTK::Length3(place(true)), 2, 1e-4f) << c.name << ": world copy zero before the first matrix";
    c.b->TransformToWorld(scale2, QTK::Matrix4F());
    // The centre (1, 0, 0) becomes (2, 0, 0) and the radius 2 * 0.5 = 1. The inverse scale is only
    // expected within 0.002, which allows 0.004 on the radius, hence the wider tolerance here.
    EXPECT_NEAR(QTK::Length3(place(true) - Vector3F{2, 0, 0}), 1, 0.01f) << c.name;
    EXPECT_NEAR(QTK::Length3(place(false) - Vector3F{1, 0, 0}), 2, 1e-4f) << c.name;
  }
  EXPECT_NEAR(InverseRowScale(scale2), 0.5f, 0.002f);
  // A matrix without any scale gives 0 rather than an infinite factor.
  EXPECT_EQ(InverseRowScale(QTK::Matrix4F::Zero()), 0.0f);
}

TEST_F(ParticlesTest, LinePlacesAlongItsSegment) {
  DisplacerLine line;
  line.params.pos1 = {0, 0, 1};
  line.params.pos2 = {4, 0, 1};
  line.Prepare();
  for (bool world : {false, true})
    for (const Vector3F& at : Places(line, 30, world)) {
      EXPECT_GE(at.x, 0.0f);
      // The far end is excluded: the place is drawn from pos1 up to but not including pos2.
      EXPECT_LT(at.x, 4.0f);
      EXPECT_EQ(at.y, 0.0f);
      EXPECT_EQ(at.z, 1.0f) << "world copies follow the local ends before the first matrix";
    }
  // Scaled by 2, the segment runs from (0, 0, 2) to (8, 0, 2). If the translation were added, z
  // would be 11.
  line.TransformToWorld(QTK::MatrixScaling(2, 2, 2) * QTK::MatrixTranslation(9, 9, 9), QTK::Matrix4F());
  for (const Vector3F& at : Places(line, 30, true)) {
    EXPECT_LT(at.x, 8.0f);
    EXPECT_EQ(at.z, 2.0f) << "no translation for an offset";
  }
}

// Ground at 5 m everywhere; water at 8 m over the eastern half.
class HeightTest : public ParticlesTest {
 protected:
  void SetUp() override {
    ParticlesTest::SetUp();
    terrain.Allocate(9, 9);
    for (int j = 0; j < 9; ++j)
      for (int i = 0; i < 9; ++i) {
        // Heights are stored in hundredths of a metre, so 500 is 5 m and 800 is 8 m. A water
        // height of 0 marks the dry western columns.
        terrain.ground[j * 9 + i] = 500;
        terrain.water[j * 9 + i] = i >= 4 ? 800 : 0;
        terrain.visible[j * 9 + i] = 500;
      }
    // The terrain source is a plain function without access to the fixture, so it reaches the
    // terrain through this static pointer. The pointer is set before the source is installed.
    g_terrain = &terrain;
    SetTerrainSource(&Source);
  }
  void TearDown() override {
    // The source is taken away before the pointer and the terrain go, so nothing can ask for a
    // terrain that no longer exists.
    SetTerrainSource(nullptr);
    g_terrain = nullptr;
    ParticlesTest::TearDown();
  }
  static const ZMB::Terrain* Source() { return g_terrain; }
  static inline const ZMB::Terrain* g_terrain = nullptr;
  ZMB::Terrain terrain;
};

template <class D>
std::unique_ptr<Behavior> HeightDisplacer() {
  auto d = std::make_unique<D>();
  // Equal limits turn the random distance into exactly 1, so each height below is the surface plus
  // 1.
  d->params.distanceMin = d->params.distanceMax = 1;
  d->Prepare();
  return d;
}

TEST_F(HeightTest, HeightDisplacersPlaceAndHold) {
  struct Case {
    std::unique_ptr<Behavior> b;
    const char* name;
    float west, east;  // surface heights in metres at x = 2 and x = 14
    bool holds;
  };
  // Water alone gives 0 in the dry west. The surface kinds take the higher of ground and water: 5
  // in the west and 8 in the east.
  Case cases[] = {
      {HeightDisplacer<DisplacerTerrainBirth>(), "displacer-terrain-birth", 5, 5, false},
      {HeightDisplacer<DisplacerWaterBirth>(), "displacer-water-birth", 0, 8, false},
      {HeightDisplacer<DisplacerSurfaceBirth>(), "displacer-surface-birth", 5, 8, false},
      {HeightDisplacer<DisplacerTerrain>(), "displacer-terrain", 5, 5, true},
      {HeightDisplacer<DisplacerWater>(), "displacer-water", 0, 8, true},
      {HeightDisplacer<DisplacerSurface>(), "displacer-surface", 5, 8, true},
  };
  for (Case& c : cases) {
    EXPECT_STREQ(c.b->GetName(), c.name);
    EXPECT_EQ(c.b->GetKind(), c.holds ? kKindBirthAndUpdate : kKindBirth) << c.name;
    RenderObj system;
    for (float x : {2.0f, 14.0f}) {
      const float surface = x < 8 ? c.west : c.east;
      Particle p = Newborn(true, {x, 3, 40});
      // A speed of 8 upwards is 1 per step. After one step a particle placed only at birth stands
      // at surface + 2, while a holding displacer has brought it back to surface + 1.
      p.state[0].vel = {0, 0, 8};
      c.b->InitParticle(p, 0, system.GetParticles(), nullptr);
      EXPECT_FLOAT_EQ(p.state[0].pos.z, surface + 1) << c.name << " x " << x;
      // The birth placement writes both states, whichever buffer index it is given.
      EXPECT_FLOAT_EQ(p.state[1].pos.z, surface + 1) << c.name;
      EXPECT_EQ(p.surfaceOffset, 1.0f);
      // The step reads state 0 and writes state 1, and the update then corrects state 1. That
      // order matters, because a step made after the update would move the particle off its height
      // again.
      p.state[1] = p.state[0];
      StepParticle(0, p);
      if (c.b->GetKind() == kKindBirthAndUpdate) c.b->UpdateParticle(p, 0, system);
      EXPECT_FLOAT_EQ(p.state[1].pos.z, c.holds ? surface + 1 : surface + 2) << c.name << " after a step";
    }
    // A local particle is placed through the last world matrix; its z is the
    // surface height as it is.
    c.b->TransformToWorld(QTK::MatrixTranslation(12, 0, 100), QTK::Matrix4F());
    Particle local = Newborn(false, {2, 3, 40});
    c.b->InitParticle(local, 0, system.GetParticles(), nullptr);
    EXPECT_FLOAT_EQ(local.state[0].pos.z, c.east + 1) << c.name;
    EXPECT_EQ(local.state[0].pos.x, 2.0f);
    // A clone keeps the world matrix.
    std::unique_ptr<Behavior> copy(c.b->Clone());
    Particle cloned = Newborn(false, {2, 3, 40});
    copy->InitParticle(cloned, 0, system.GetParticles(), nullptr);
    EXPECT_FLOAT_EQ(cloned.state[0].pos.z, c.east + 1) << c.name;
  }
  // Without a realm terrain nothing moves.
  SetTerrainSource(nullptr);
  RenderObj system;
  Particle p = Newborn(true, {2, 3, 40});
  // The last case is the holding surface displacer, so both its birth and its update path run
  // without a terrain.
  cases[5].b->InitParticle(p, 0, system.GetParticles(), nullptr);
  cases[5].b->UpdateParticle(p, 0, system);
  EXPECT_EQ(p.state[0].pos.z, 40.0f);
  EXPECT_EQ(p.state[1].pos.z, 40.0f);
}

TEST_F(ParticlesTest, EmanateTakesASourceOfItsTargetBins) {
  Emanate e;
  // Size and alpha are copied only on request, so both switches are set here. The checks on
  // position and angle need no switch.
  e.params.targetBins = 0x2;
  e.params.copySize = true;
  e.params.copyAlpha = true;
  e.Prepare();
  auto source = [](u32 bins, const Vector3F& pos) {
    Particle p = Newborn(false, pos);
    p.bins = bins;
    p.state[0].angle = 33;
    p.state[0].size = 2.5f;
    p.state[0].vel = {1, 1, 1};
    p.state[0].color = 0x11223344u;
    return p;
  };
  // Two particles, the second being the newborn: only index 0 is ever drawn.
  for (int i = 0; i < 20; ++i) {
    // The newborn also lies in the target bins but is the last in the list, and it must not choose
    // itself. The different positions show which particle was taken.
    std::vector<Particle> particles = {source(0x2, {5, 6, 7}), source(0x2, {-1, -1, -1})};
    particles[1].lifeSteps = 16;
    particles[1].state[0].color = 0xFFAABBCCu;
    e.InitParticle(particles[1], 0, particles, nullptr);
    const Particle& born = particles[1];
    EXPECT_EQ(born.state[0].pos, (Vector3F{5, 6, 7}));
    EXPECT_EQ(born.state[0].angle, 33.0f);
    EXPECT_EQ(born.state[0].size, 2.5f);
    EXPECT_EQ(born.state[0].vel, (Vector3F{1, 1, 1})) << "velocity is not copied";
    // Alpha 0x11 comes from the source, while the lower three bytes remain the newborn's own.
    EXPECT_EQ(born.state[0].color, 0x11AABBCCu) << "only the alpha byte";
    EXPECT_EQ(born.ageSteps, 0);
  }
  // No particle of the target bins: the newborn dies at its next step, unless
  // it has no finite life.
  std::vector<Particle> particles = {source(0x1, {}), source(0x1, {}), source(0x1, {})};
  particles[2].lifeSteps = 16;
  e.InitParticle(particles[2], 0, particles, nullptr);
  // The behaviour cannot remove a particle, so it sets the age to the life plus one, 16 + 1 = 17,
  // and the next step reports the particle as dead.
  EXPECT_EQ(particles[2].ageSteps, 17);
  EXPECT_EQ(StepParticle(0, particles[2]), 1);
  // A life of 0 means no end, so the raised age has no effect and the step keeps the particle.
  particles[1].lifeSteps = 0;
  e.InitParticle(particles[1], 0, particles, nullptr);
  EXPECT_EQ(StepParticle(0, particles[1]), 0);
  Particle alone = Newborn();
  std::vector<Particle> empty;
  e.InitParticle(alone, 0, empty, nullptr);
  // An empty list is handled like one without a match: life 0 plus one gives age 1.
  EXPECT_EQ(alone.ageSteps, 1);
}

TEST_F(ParticlesTest, RenameActsOnceWhenTheAgeReachesTheFraction) {
  struct Case {
    i32 life;
    float fraction;
    bool reset;
    i32 actsAt;  // -1: never
  };
  // The age must reach life times fraction: 10 * 0.25 = 2.5 is first reached at age 3. A fraction
  // of 7 acts like 1, at age 16, and a fraction of 0 or an endless life means that the rename does
  // not happen.
  const Case cases[] = {{16, 0.5f, false, 8}, {16, 0, false, -1}, {16, 1, false, 16}, {0, 0.5f, false, -1},
                        {10, 0.25f, true, 3}, {16, 7, false, 16}};
  for (const Case& c : cases) {
    Rename r;
    r.params.lifeFraction = c.fraction;
    r.params.removeBins = 0x1;
    r.params.addBins = 0x4;
    r.params.resetAge = c.reset;
    r.Prepare();
    RenderObj system;
    Particle p = Newborn();
    p.bins = 0x3;
    p.lifeSteps = c.life;
    i32 acted = -1;
    // The loop runs on past the longest life of 16, so a rename that came too late would be seen
    // as well.
    for (i32 age = 1; age <= std::max(c.life, 20); ++age) {
      p.ageSteps = age;
      r.UpdateParticle(p, 0, system);
      if (p.bins != 0x3) {
        acted = age;
        EXPECT_EQ(p.ageSteps, c.reset ? 0 : age) << c.life << " " << c.fraction;
        break;
      }
    }
    EXPECT_EQ(acted, c.actsAt) << c.life << " " << c.fraction;
    if (c.actsAt != -1) {
      // Bins 0x3 without 0x1 and with 0x4 added make 0x6. The bit that is in neither mask is kept.
      EXPECT_EQ(p.bins, 0x6u);
    }
  }
}

// In a running system a renamed particle gets the birth behaviours of its new
// bins on the state being computed: here face-direction orients it from then on.
TEST_F(ParticlesTest, RenamedParticlesAreBornAgainInTheirNewBins) {
  // One particle at a time is born in bin a and lives 2 s, or 16 steps, so the rename at half its
  // life falls on age 8.
  Write("Particles/rename.par.xml",
        System(Emitter("<my:bins my:value=\"a\"/><my:parts-per-sec my:value=\"8\"/>"
                       "<my:max-live-count my:value=\"1\"/><my:lifetime my:min=\"2\" my:max=\"2\"/>") +
               "<my:behavior my:type=\"rename\"><my:bins my:value=\"a\"/><my:lifetime my:value=\"0.5\"/>"
               "<my:remove-bins my:value=\"a\"/><my:add-bins my:value=\"b\"/></my:behavior>"
               "<my:behavior my:type=\"face-direction\"><my:bins my:value=\"b\"/>"
               "<my:direction my:x=\"0\" my:y=\"3\" my:z=\"0\"/></my:behavior>"));
  Manager().LoadFile("Particles/rename.par.xml");
  RenderObj* live = Manager().Create("particles/rename");
  ASSERT_NE(live, nullptr);
  // 16 steps of life, renamed at age 8; from then on face-direction keeps the flag.
  int renamedAt = -1;
  // Fourteen steps are fewer than the life of 16, so the particle that is watched cannot die and
  // be replaced during the loop.
  for (int i = 0; i < 14; ++i) {
    Manager().StepAll(i * 125);
    if (live->GetParticleCount() != 1) continue;
    const Particle& p = live->GetParticles()[0];
    if (p.bins == 0x1) {
      EXPECT_LT(p.ageSteps, 8);
      EXPECT_EQ(p.faceFlags, 0u);
    } else {
      EXPECT_EQ(p.bins, 0x2u);
      // The step clears the face flags each time, so the flag being set in each later step shows
      // that the behaviour goes on acting on the renamed particle.
      EXPECT_EQ(p.faceFlags, kFaceAxis);
      // The buffer index names the state just computed. The direction (0, 3, 0) arrives there
      // normalized.
      EXPECT_EQ(p.state[live->GetBufferIndex()].axis, (Vector3F{0, 1, 0}));
      if (renamedAt == -1) renamedAt = p.ageSteps;
    }
  }
  EXPECT_EQ(renamedAt, 8);
  live->Destroy();
}

}  // namespace
}  // namespace ParticleTest
