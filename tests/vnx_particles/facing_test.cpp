// The facing behaviours: axes and face flags at birth and per step, the
// terrain normal under water, the emitters' constant direction and the return
// to camera facing when a behaviour's window closes.
#include <memory>
#include <string>

#include "fixture.h"
#include "vnx/particles/parFacing.h"
#include "zmb/map/mpTerrain.h"

namespace ParticleTest {
namespace {

using namespace VNX::Particles;
using QTK::Vector3F;

// Both state blocks start equal, so a behaviour's UpdateParticle, which works on state 1 for
// buffer 0, sees the position given here even when no StepParticle ran first.
Particle At(const Vector3F& pos, const Vector3F& vel = {}, bool world = true) {
  Particle p;
  p.worldSpace = world ? 1 : 0;
  p.state[0].pos = pos;
  p.state[0].vel = vel;
  p.state[0].axis = {0, 0, 1};
  p.state[1] = p.state[0];
  return p;
}

// Gives v to whichever of direction and center the behaviour's params have, decided at compile
// time; one with neither ignores it. Prepare comes last because it works from the params, as when
// {0, 3, 0} becomes the axis {0, 1, 0}.
template <class B>
std::unique_ptr<B> Prepared(const Vector3F& v = {}) {
  auto b = std::make_unique<B>();
  if constexpr (requires { b->params.direction; }) b->params.direction = v;
  if constexpr (requires { b->params.center; }) b->params.center = v;
  b->Prepare();
  return b;
}

// Birth on state 0, then one step's update on state 1.
TEST_F(ParticlesTest, FacingAxesAndFlags) {
  struct Case {
    const char* name;
    std::unique_ptr<Behavior> b;
    Particle p;
    u32 birthFlags;
    Vector3F birthAxis;
    u32 stepFlags;
    Vector3F stepAxis;
  };
  // Velocity 80 carries the first row's particle 10 along y in its step, yet the expected axis is
  // still the one from the start to the centre at (0, 0, 10). Movement (3, 0, 4) has length 5 and
  // gives (0.6, 0, 0.8); at rest there is no direction, so the old axis stays.
  Case cases[] = {
      {"face-point at birth and per step", Prepared<FacePoint>({0, 0, 10}), At({0, 0, 0}, {0, 80, 0}), kFaceAxis,
       {0, 0, 1}, kFaceAxis, {0, 0, 1}},
      {"face-direction", Prepared<FaceDirection>({0, 3, 0}), At({1, 2, 3}), kFaceAxis, {0, 1, 0}, kFaceAxis, {0, 1, 0}},
      {"face-direction without a direction", Prepared<FaceDirection>(), At({}), kFaceAxis, {0, 0, 1}, kFaceAxis,
       {0, 0, 1}},
      {"face-movement", Prepared<FaceMovement>(), At({}, {3, 0, 4}), 0, {0, 0, 1}, kFaceAxis, {0.6f, 0, 0.8f}},
      {"face-movement at rest", Prepared<FaceMovement>(), At({}), 0, {0, 0, 1}, kFaceAxis, {0, 0, 1}},
      {"face-along-movement alone", Prepared<FaceAlongMovement>(), At({}, {5, 0, 0}), 0, {0, 0, 1},
       kFaceAlongVelocity, {0, 0, 1}},
  };
  for (Case& c : cases) {
    RenderObj system;
    // Behaviours without the birth kind skip this, so their rows expect flags 0 and the axis that
    // At set.
    if (c.b->GetKind() & kKindBirth) c.b->InitParticle(c.p, 0, system.GetParticles(), nullptr);
    EXPECT_EQ(c.p.faceFlags, c.birthFlags) << c.name;
    ExpectNear(c.p.state[0].axis, c.birthAxis, 1e-6f, c.name);
    // The step also copies the axis into state 1, but an orientation lasts only while a behaviour
    // sets its flag again after each step.
    StepParticle(0, c.p);
    EXPECT_EQ(c.p.faceFlags, 0u) << c.name << ": the step clears the flags";
    c.b->UpdateParticle(c.p, 0, system);
    EXPECT_EQ(c.p.faceFlags, c.stepFlags) << c.name;
    ExpectNear(c.p.state[1].axis, c.stepAxis, 1e-6f, c.name);
  }
  // Along the movement with face-direction on the same particle: both bits, the
  // axis the direction's (the quad's other edge is perpendicular to it).
  auto along = Prepared<FaceAlongMovement>();
  auto direction = Prepared<FaceDirection>({1, 0, 0});
  RenderObj system;
  Particle p = At({}, {0, 5, 0});
  StepParticle(0, p);
  direction->UpdateParticle(p, 0, system);
  // Runs after the direction's update and must add its bit without touching the first bit or the
  // axis.
  along->UpdateParticle(p, 0, system);
  EXPECT_EQ(p.faceFlags, kFaceAxis | kFaceAlongVelocity);
  EXPECT_EQ(p.state[1].axis, (Vector3F{1, 0, 0}));
}

// SetTerrainSource takes a plain function, so the test's local terrain is reached through a
// global, which is cleared again before the terrain goes.
const ZMB::Terrain* g_terrain = nullptr;
const ZMB::Terrain* Terrain() { return g_terrain; }

// Ground rising to the east by 1 m per 2 m; water at 20 m over the western half.
TEST_F(ParticlesTest, FaceTerrainTakesTheHigherSurfacesNormal) {
  ZMB::Terrain terrain;
  terrain.Allocate(9, 9);
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 9; ++i) {
      // Heights are in hundredths of a metre, stored row by row; samples 2 m apart put the water's
      // last column, i = 4, at x = 8.
      terrain.ground[j * 9 + i] = static_cast<QTK::u16>(100 * i);
      terrain.visible[j * 9 + i] = terrain.ground[j * 9 + i];
      terrain.water[j * 9 + i] = i <= 4 ? 2000 : 0;
    }
  g_terrain = &terrain;
  SetTerrainSource(&Terrain);
  auto face = Prepared<FaceTerrain>();
  RenderObj system;
  // At x = 3 the ground is 1.5 m high, well below the water, so the flat water gives the normal;
  // at x = 13 there is only ground.
  Particle wet = At({3, 8, 30});
  face->UpdateParticle(wet, 0, system);
  EXPECT_EQ(wet.faceFlags, kFaceAxis);
  ExpectNear(wet.state[1].axis, {0, 0, 1}, 1e-4f, "over the water");
  Particle dry = At({13, 8, 30});
  face->UpdateParticle(dry, 0, system);
  EXPECT_LT(dry.state[1].axis.x, -0.1f) << "the slope's normal leans west";
  // A local particle is found through the world matrix; the normal is the
  // world's.
  face->TransformToWorld(QTK::MatrixTranslation(10, 0, 0), QTK::Matrix4F());
  Particle local = At({3, 8, 30}, {}, false);
  face->UpdateParticle(local, 0, system);
  ExpectNear(local.state[1].axis, dry.state[1].axis, 1e-6f, "local particle");
  // The clone does not take over the world matrix: its particle stays at x = 3, over the water.
  std::unique_ptr<Behavior> copy(face->Clone());
  Particle viaCopy = At({3, 8, 30}, {}, false);
  copy->UpdateParticle(viaCopy, 0, system);
  ExpectNear(viaCopy.state[1].axis, {0, 0, 1}, 1e-4f, "a clone starts with the identity");
  SetTerrainSource(nullptr);
  g_terrain = nullptr;
  Particle none = At({3, 8, 30});
  face->UpdateParticle(none, 0, system);
  EXPECT_EQ(none.faceFlags, 0u) << "no realm: nothing changes";
}

TEST_F(ParticlesTest, ConstantDirectionReachesTheEmittersOfItsBins) {
  // y 0 gives the direction (1, 0, 0); y 1 gives (1, 1, 0), which is stored at unit length as
  // 0.7071 twice.
  auto constDir = [](const char* bins, const char* y) {
    return std::string("<my:behavior my:type=\"face-along-const-dir\"><my:bins my:value=\"") + bins +
           "\"/><my:direction my:x=\"1\" my:y=\"" + y + "\" my:z=\"0\"/></my:behavior>";
  };
  Write("Particles/dir.par.xml",
        System(Emitter("<my:bins my:value=\"a\"/><my:texture my:value=\"one.dds\"/>") +
               Emitter("<my:bins my:value=\"bc\"/><my:texture my:value=\"two.dds\"/>") + constDir("a", "0") +
               constDir("ac", "1") + "<my:behavior my:type=\"face-direction\"><my:bins my:value=\"a\"/></my:behavior>"));
  Manager().LoadFile("Particles/dir.par.xml");
  RenderObj* live = Manager().Create("particles/dir");
  ASSERT_NE(live, nullptr);
  // Two emitters, two constant directions and the face-direction, in document order, which is why
  // indices 0 and 1 below are the emitters.
  ASSERT_EQ(live->GetBehaviorCount(), 5);
  const EmitterRenderInfo* a = live->GetBehavior(0)->GetRenderInfo();
  const EmitterRenderInfo* bc = live->GetBehavior(1)->GetRenderInfo();
  ASSERT_TRUE(a && bc);
  EXPECT_TRUE(a->constDir);
  ExpectNear(a->constDirection, {0.70710678f, 0.70710678f, 0}, 1e-6f, "the second one overwrites");
  EXPECT_TRUE(bc->constDir) << "bins bc share c with the second";
  ExpectNear(bc->constDirection, {0.70710678f, 0.70710678f, 0}, 1e-6f, "bins bc");
  EXPECT_EQ(a->texture, "one.dds");
  EXPECT_EQ(live->GetBehavior(0)->GetGroup(), 0);
  EXPECT_EQ(live->GetBehavior(1)->GetGroup(), 1);
  live->Destroy();

  Write("Particles/only.par.xml", System(Emitter("<my:bins my:value=\"a\"/>") +
                                         Emitter("<my:bins my:value=\"b\"/>") + constDir("a", "0")));
  Manager().LoadFile("Particles/only.par.xml");
  live = Manager().Create("particles/only");
  ASSERT_NE(live, nullptr);
  EXPECT_TRUE(live->GetBehavior(0)->GetRenderInfo()->constDir);
  EXPECT_EQ(live->GetBehavior(0)->GetRenderInfo()->constDirection, (Vector3F{1, 0, 0}));
  EXPECT_FALSE(live->GetBehavior(1)->GetRenderInfo()->constDir) << "bin b is not touched";
  live->Destroy();
}

// Face-direction for the first half second only: oriented during its window,
// camera-facing again from the first step after it.
TEST_F(ParticlesTest, AClosedWindowFacesTheCameraAgain) {
  // At most one particle is alive, so the flags read below belong to the system's only one. A
  // time-stop of 0.5 is four steps at 8 a second.
  Write("Particles/window.par.xml",
        System(Emitter("<my:parts-per-sec my:value=\"8\"/><my:max-live-count my:value=\"1\"/>") +
               "<my:behavior my:type=\"face-direction\"><my:time-stop my:value=\"0.5\"/>"
               "<my:direction my:x=\"0\" my:y=\"1\" my:z=\"0\"/></my:behavior>"));
  Manager().LoadFile("Particles/window.par.xml");
  RenderObj* live = Manager().Create("particles/window");
  ASSERT_NE(live, nullptr);
  int oriented = 0, facing = 0;
  for (int i = 0; i < 10; ++i) {
    Manager().StepAll(i * 125);
    if (live->GetParticleCount() != 1) continue;
    const u32 flags = live->GetParticles()[0].faceFlags;
    if (live->GetAgeSteps() < 4) {
      EXPECT_EQ(flags, kFaceAxis) << i;
      ++oriented;
    } else {
      // Nothing has to undo the orientation when the window closes: the step clears the flags and
      // the closed behaviour no longer sets them.
      EXPECT_EQ(flags, 0u) << i;
      ++facing;
    }
  }
  // Both phases must have been seen, or the loop would pass without having checked them.
  EXPECT_GT(oriented, 0);
  EXPECT_GT(facing, 0);
  live->Destroy();
}

}  // namespace
}  // namespace ParticleTest
