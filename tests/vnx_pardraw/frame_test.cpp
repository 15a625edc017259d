// The particle render object in the frame on the recording back-end: its
// operations per render group, the blend table and shader parameters, the
// tween, the budget pass, the rewrite decisions and the statistics line.
#include <memory>

#include "pardraw_support.h"
#include "vnx/math/vnxGeometry.h"
#include "vnx/particles/parFacing.h"
#include "zmb/map/mpSceneParams.h"

using namespace ParDrawTest;

namespace {

// Drives the particle renderer with known particle counts and clock values, then reads back what
// each render object decided. A test loads an emitter, makes an object, steps its system and
// overwrites the particle list; Frame() then submits the objects and runs the particle pass, which
// fills vertices and queues operations. Operations come in pairs per render group: index 2g is
// camera-facing and 2g + 1 oriented. Steps set the times that vertices are filled for and the
// clock places the tween between them, so a system needs a step before it can be queued.
class ParticleFrame : public Fixture {
 protected:
  void SetUp() override { ASSERT_TRUE(Open(false)); }
  // A system of one emitter with `count` camera-facing particles at the origin,
  // stepped once to `timeMs`.
  VNX::ParRenderObj& Filled(const std::string& name, int count, i32 timeMs) {
    Load(name, Emitter(Value("shader", "add")));
    VNX::ParRenderObj& o = Make(name);
    // A time of 0 leaves the system without a step; tests use that for a newcomer that has
    // vertices but is not queued yet.
    if (timeMs) o.GetSystem()->Simulate(0, timeMs);
    o.GetSystem()->GetParticles().assign(size_t(count), MakeParticle({0, 0, 0}, 1, 0xFFFFFFFFu));
    return o;
  }
  static float GetVector(VNX::Shader* s, const char* name, int component) {
    // The -7 filler makes a parameter that was not found or not written fail the comparison
    // instead of passing by chance.
    float v[4] = {-7, -7, -7, -7};
    s->GetEffect()->GetVector(s->GetEffect()->GetParameterByName(0, name), v);
    return v[component];
  }
};

}  // namespace

TEST_F(ParticleFrame, ThreeGroupsGiveSixOperationsAndOnlyFilledOnesAreQueued) {
  // Three textures: three render groups.
  Load("three", Emitter(Value("shader", "add") + Value("texture", "a.dds")) +
                    Emitter(Value("shader", "add") + Value("texture", "b.dds")) +
                    Emitter(Value("shader", "add") + Value("texture", "c.dds")));
  VNX::ParRenderObj& o = Make("three");
  ASSERT_EQ(o.GetSystem()->GetRenderGroupCount(), 3);
  ASSERT_EQ(o.GetAllOpCount(), 6);
  // For i = 5 the group is 5 / 2 = 2 and the odd index marks the oriented half of the pair.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(o.GetAllOp(i)->group, i / 2) << i;
    EXPECT_EQ(o.GetAllOp(i)->oriented, (i & 1) != 0) << i;
  }
  o.GetSystem()->Simulate(0, 1000);
  Particle facing = MakeParticle({0, 0, 0}, 1, 0xFFFFFFFFu, 0, 0);
  Particle oriented = MakeParticle({0, 0, 0}, 1, 0xFFFFFFFFu, 1, 1);
  oriented.faceFlags = VNX::Particles::kFaceAxis;
  o.GetSystem()->GetParticles() = {facing, oriented};
  Frame({&o});
  EXPECT_EQ(o.GetOpCount(), 2u);
  EXPECT_EQ(o.GetOp(0), o.GetAllOp(0));
  // The oriented particle is in group 1, so its operation is 2 x 1 + 1 = 3; operations 1, 2, 4 and
  // 5 are empty and left out of the queue.
  EXPECT_EQ(o.GetOp(1), o.GetAllOp(3));
  EXPECT_EQ(queue->GetOpCount(), 2u);
  EXPECT_EQ(o.GetAllOp(0)->GetShader(0), renderer->GetShader(0));
  EXPECT_EQ(o.GetAllOp(3)->GetShader(0), renderer->GetShader(1));
}

TEST_F(ParticleFrame, BlendModesSetFactorsFogAndSorting) {
  // `black` means that Setup must replace the fog colour with black; with additive blending a
  // coloured fog would otherwise be added to the picture.
  struct Case {
    const char* shader;
    u32 src, dest;
    bool black, sorted;
  } cases[] = {
      {"blend", Gfx::kBlendSrcAlpha, Gfx::kBlendInvSrcAlpha, false, true},
      {"add", Gfx::kBlendSrcAlpha, Gfx::kBlendOne, true, false},
      {"blend-and-add", Gfx::kBlendOne, Gfx::kBlendInvSrcAlpha, false, true},
      {"overlay", Gfx::kBlendInvDestColor, Gfx::kBlendDestColor, true, false},
  };
  // Red and blue differ from each other and from 0, so a swapped component or a wrongly blackened
  // fog shows up.
  params->SetVector(VNX::RenderParams::kFogColor, {0.25f, 0.5f, 0.75f, 1.0f});
  Gfx::Device* d = VNX::RenderDevice::GetDevice();
  for (const Case& c : cases) {
    Load(c.shader, Emitter(Value("shader", c.shader)));
    VNX::ParRenderObj& o = Make(c.shader);
    EXPECT_EQ(o.IsSorted(), c.sorted) << c.shader;
    VNX::ParRenderObj::ParRenderOp& op = *o.GetAllOp(0);
    EXPECT_EQ(op.srcBlend, c.src) << c.shader;
    EXPECT_EQ(op.destBlend, c.dest) << c.shader;
    VNX::Shader* s = op.GetShader(0);
    ASSERT_TRUE(s && s->GetEffect()) << c.shader;
    // Setup writes both the shader parameters and the device's blend states, so it has to run
    // before either is read back.
    op.Setup(s, 0);
    EXPECT_FLOAT_EQ(GetVector(s, "FogColor", 0), c.black ? 0.0f : 0.25f) << c.shader;
    EXPECT_FLOAT_EQ(GetVector(s, "FogColor", 2), c.black ? 0.0f : 0.75f) << c.shader;
    u32 src = 0, dest = 0;
    d->GetRenderState(Gfx::kRsSrcBlend, &src);
    d->GetRenderState(Gfx::kRsDestBlend, &dest);
    EXPECT_EQ(src, c.src) << c.shader;
    EXPECT_EQ(dest, c.dest) << c.shader;
  }
}

TEST_F(ParticleFrame, NormalMapSelectsItsShaderAndSetsSunAndSky) {
  std::unique_ptr<ZMB::SceneParams> scene(ZMB::SceneParams::CreateForRealm());
  scene->sunColor = VNX::ColorRamp::Constant(255, 0, 51, 255);
  scene->skyColor = VNX::ColorRamp::Constant(0, 102, 0, 255);
  // The ramps hold thousandths of a degree: 30000 and 45000 here are the 30.0f and 45.0f given to
  // SunDirection below.
  scene->sunWidthAngle = VNX::IntRamp::Constant(30000);
  scene->sunHeightAngle = VNX::IntRamp::Constant(45000);
  renderer->SetScene(scene.get(), 0);
  Load("plain", Emitter(Value("shader", "add")));
  Load("mapped", Emitter(Value("shader", "add") + Value("normalmap", "n.dds")));
  Load("vdo", Emitter(Value("shader", "add") + Value("normalmap", "n.dds") + Value("view-dependent-opacity", "1")));
  VNX::ParRenderObj& plain = Make("plain");
  VNX::ParRenderObj& mapped = Make("mapped");
  VNX::ParRenderObj& vdo = Make("vdo");
  EXPECT_EQ(mapped.GetAllOp(0)->GetShader(0), renderer->GetShader(2));
  EXPECT_EQ(mapped.GetAllOp(1)->GetShader(0), renderer->GetShader(3));
  // Relative to the facing shader 0, a normal map adds 2, view-dependent opacity on top of it adds
  // 4, and the oriented kind adds 1: 2 + 4 + 1 = 7.
  EXPECT_EQ(vdo.GetAllOp(0)->GetShader(0), renderer->GetShader(6));
  EXPECT_EQ(vdo.GetAllOp(1)->GetShader(0), renderer->GetShader(7));
  EXPECT_NE(mapped.GetAllOp(0)->normalMap, -1);

  VNX::ParRenderObj::ParRenderOp& m = *mapped.GetAllOp(0);
  m.Setup(m.GetShader(0), 0);
  VNX::Vector4F sun;
  VNX::SunDirection(30.0f, 45.0f, sun);
  EXPECT_FLOAT_EQ(GetVector(m.GetShader(0), "SunDirWorld", 0), sun.x);
  EXPECT_FLOAT_EQ(GetVector(m.GetShader(0), "SunDirWorld", 2), sun.z);
  // Colour bytes arrive divided by 255: 255 gives 1.0, 51 gives 0.2, and the sky's 102 gives 0.4.
  EXPECT_FLOAT_EQ(GetVector(m.GetShader(0), "SunColor", 0), 1.0f);
  EXPECT_FLOAT_EQ(GetVector(m.GetShader(0), "SunColor", 2), 0.2f);
  EXPECT_FLOAT_EQ(GetVector(m.GetShader(0), "SkyColor", 1), 0.4f);

  // Without a normal map the effect keeps its own values.
  VNX::ParRenderObj::ParRenderOp& p = *plain.GetAllOp(0);
  p.Setup(p.GetShader(0), 0);
  // The scene is still set at this point, so 1.0 and 0.3 instead of its 0.2 and 0.4 show that
  // Setup left these parameters alone.
  EXPECT_FLOAT_EQ(GetVector(p.GetShader(0), "SunColor", 2), 1.0f);
  EXPECT_FLOAT_EQ(GetVector(p.GetShader(0), "SkyColor", 1), 0.3f);
  // The renderer keeps a bare pointer to the scene and outlives this function, so the pointer is
  // cleared before the unique_ptr frees the scene.
  renderer->SetScene(nullptr, 0);
}

// The tween is (clock - previous) / (latest - previous), held within 0 to 1: at 1100 it is 100 /
// 200 = 0.5, while 900 and 1500 end up at the limits.
TEST_F(ParticleFrame, TweenRunsFromThePreviousToTheLatestStepTime) {
  VNX::ParRenderObj& o = Filled("tween", 1, 1000);
  o.GetSystem()->Simulate(1, 1200);
  o.GetSystem()->GetParticles().assign(1, MakeParticle({0, 0, 0}, 1, 0xFFFFFFFFu));
  struct Case {
    i32 clock;
    float tween;
  } cases[] = {{900, 0.0f}, {1000, 0.0f}, {1100, 0.5f}, {1200, 1.0f}, {1500, 1.0f}};
  for (const Case& c : cases) {
    clock.anim = c.clock;
    Frame({&o});
    EXPECT_EQ(o.GetFillTime(), 1200);
    EXPECT_EQ(o.GetFillPrevTime(), 1000);
    EXPECT_FLOAT_EQ(o.GetAllOp(0)->tween, c.tween) << c.clock;
  }
  // The game clock with "vnx.ParticlesGameTime".
  VNX::Var::ParticlesGameTime.Set(1);
  // (1050 - 1000) / 200 = 0.25. The animation clock still stands at 1500 and would give 1, so the
  // result tells which clock was read.
  clock.game = 1050;
  Frame({&o});
  EXPECT_FLOAT_EQ(o.GetAllOp(0)->tween, 0.25f);
  VNX::Var::ParticlesGameTime.Set(0);
}

TEST_F(ParticleFrame, CollectFrameTakesTheViewAndTheSceneThenQueues) {
  VNX::ParRenderObj& o = Filled("collect", 2, 1000);
  std::unique_ptr<ZMB::SceneParams> scene(ZMB::SceneParams::CreateForRealm());
  o.UpdateBounds();
  // Submission puts the object in the renderer's visible list, which CollectFrame then works
  // through; without it nothing would be queued.
  o.Submit(queue.get());
  const QTK::Matrix4F view = QTK::MatrixTranslation(0, 0, 7);
  renderer->CollectFrame(QTK::Plane4F{0, 0, 1, -2}, view, scene.get(), 1234);
  EXPECT_EQ(renderer->GetNearPlane().d, -2.0f);
  EXPECT_EQ(renderer->GetViewMatrix(), view);
  EXPECT_EQ(renderer->GetScene(), scene.get());
  EXPECT_EQ(renderer->GetRenderTimeMs(), 1234);
  EXPECT_EQ(queue->GetOpCount(), 1u);
  // The depth is measured from the near plane: the sphere centre's distance
  // less its radius.
  const VNX::ParRenderObj::ParRenderOp& op = *o.GetAllOp(0);
  // The plane (0, 0, 1, -2) gives a point the signed distance z - 2; a sphere at z = 0 with radius
  // 3 would get depth -5.
  EXPECT_FLOAT_EQ(op.m_fDepth, o.m_worldSphere.centre.z - 2.0f - o.m_worldSphere.radius);
  renderer->SetScene(nullptr, 0);
}

TEST_F(ParticleFrame, EqualFillTimesGiveAFullTween) {
  VNX::ParRenderObj& o = Filled("same", 1, 1000);
  o.GetSystem()->Simulate(1, 1000);
  // A clock before both times would normally clamp the tween to 0, so a result of 1 can come only
  // from the special case for a span of zero, where the division is impossible.
  clock.anim = 0;
  Frame({&o});
  ASSERT_EQ(o.GetFillTime(), o.GetFillPrevTime());
  EXPECT_FLOAT_EQ(o.GetAllOp(0)->tween, 1.0f);
}

TEST_F(ParticleFrame, BudgetCutsSystemsTogether) {
  VNX::ParRenderObj& a = Filled("a", 8000, 1000);
  VNX::ParRenderObj& b = Filled("b", 8000, 1000);
  Frame({&a, &b});
  // Together the systems ask for 16000 particles against a budget of 10000, so each keeps 8000 x
  // 10000 / 16000 = 5000. The cut shortens the system's own particle list, not just the drawn
  // count.
  EXPECT_EQ(a.GetSystem()->GetParticleCount(), 5000);
  EXPECT_EQ(b.GetSystem()->GetParticleCount(), 5000);
  EXPECT_EQ(a.GetAllOp(0)->count, 5000);
  EXPECT_EQ(b.GetAllOp(0)->count, 5000);
  // The full stack has no room for a further system until the next rewrite.
  VNX::ParRenderObj& c = Filled("c", 3, 0);
  Frame({&a, &b, &c});
  // Two times 5000 particles take up all 10000 places, so even 3 more do not fit and the operation
  // stays empty.
  EXPECT_EQ(c.GetAllOp(0)->count, 0);
  EXPECT_EQ(queue->GetOpCount(), 2u);
}

TEST_F(ParticleFrame, NewcomerBetweenStepsIsWrittenAloneAboveTheOthers) {
  VNX::ParRenderObj& a = Filled("a", 100, 1000);
  VNX::ParRenderObj& b = Filled("b", 200, 1000);
  Frame({&a, &b});
  // Remembered before the newcomer joins: an unchanged start shows that the older ranges were not
  // moved.
  const u32 aStart = a.GetAllOp(0)->vertices.m_start, bStart = b.GetAllOp(0)->vertices.m_start;
  // A system that has not stepped yet joins: no budget pass, the others stay.
  VNX::ParRenderObj& c = Filled("c", 3, 0);
  Frame({&a, &b, &c});
  EXPECT_EQ(a.GetAllOp(0)->vertices.m_start, aStart);
  EXPECT_EQ(b.GetAllOp(0)->vertices.m_start, bStart);
  EXPECT_EQ(c.GetAllOp(0)->count, 3);
  // The start is a byte offset: 100 + 200 particles ahead of it, 4 vertices each, 32 bytes per
  // vertex, which makes 38400.
  EXPECT_EQ(c.GetAllOp(0)->vertices.m_start, 300u * 4u * 32u);
  // Queued from its first step on, when it has a time to tween from.
  EXPECT_EQ(c.GetOpCount(), 0u);
  EXPECT_EQ(queue->GetOpCount(), 2u);
}

TEST_F(ParticleFrame, ObjectsAreRewrittenOnlyAfterAStepOrAClockJumpBack) {
  VNX::ParRenderObj& o = Filled("clock", 2, 10000);
  Frame({&o});
  ASSERT_EQ(o.GetFillTime(), 10000);
  // The rows build on each other. The jump back is measured from the last fill time, not from the
  // row before: 4000 is 2 s behind 6000 but 6 s behind the fill at 10000, so it forces a rewrite.
  struct Case {
    i32 time;
    i32 fill;
  } cases[] = {
      {10000, 10000},  // no step: nothing rewritten
      {6000, 10000},   // back by 4 s: kept
      {4000, 4000},    // back by more than 5 s: rewritten
      {4125, 4125},    // a step: rewritten
  };
  for (const Case& c : cases) {
    o.GetSystem()->Simulate(1, c.time);
    Frame({&o});
    EXPECT_EQ(o.GetFillTime(), c.fill) << c.time;
  }
}

TEST_F(ParticleFrame, RenderParticlesOffQueuesNothing) {
  VNX::ParRenderObj& o = Filled("off", 2, 1000);
  VNX::Var::RenderParticles.Set(0);
  Frame({&o});
  EXPECT_EQ(queue->GetOpCount(), 0u);
  // The visible list must be emptied even when drawing is off, or objects would pile up in it from
  // frame to frame.
  EXPECT_EQ(renderer->GetVisibleCount(), 0u);
  VNX::Var::RenderParticles.Set(1);
}

TEST_F(ParticleFrame, DestroyedObjectLeavesTheListsAndItsRangesGoBack) {
  VNX::ParRenderObj& a = Filled("one", 4, 1000);
  VNX::ParRenderObj& b = Filled("two", 4, 1000);
  Frame({&a, &b});
  // Both objects hold only camera-facing particles, so each has one range, for its single filled
  // operation.
  EXPECT_EQ(renderer->GetVertexStack()->GetAllocCount(), 2u);
  a.UpdateBounds();
  a.Submit(queue.get());
  b.Submit(queue.get());
  // Erasing the owner runs the destructor, which has to take the object out of the renderer's
  // lists and free its vertex range. The reference `a` must not be used after this.
  objects.erase(objects.begin());  // a goes while it is in the visible list
  EXPECT_EQ(renderer->GetVertexStack()->GetAllocCount(), 1u);
  ASSERT_EQ(renderer->GetObjects().size(), 1u);
  EXPECT_EQ(renderer->GetObjects()[0], &b);
  EXPECT_EQ(b.GetListIndex(), 0);
  EXPECT_EQ(renderer->GetVisibleCount(), 1u);
  // A further pass walks the visible list and would touch the destroyed object if it were still
  // there.
  VNX::Particles::UpdateAll();
}

TEST_F(ParticleFrame, StatisticsLineAveragesOverTheFramesSinceTheLastReport) {
  VNX::ParRenderObj& a = Filled("s1", 10, 1000);
  VNX::ParRenderObj& b = Filled("s2", 4, 1000);
  renderer->GetStats(1.0f, 1);  // restart the sums
  Frame({&a, &b});
  Frame({&a});
  // Systems: (2 + 1) / 2 frames = 1.5, cut to 1. Particles: (10 + 4 + 10) / 2 = 12.
  EXPECT_EQ(renderer->GetStats(1.0f, 2), "ParSys( sim: 2, vis: 1 )  Particles( sim: -1, vis: 12 )\n");
  // A frame count of 0 must report zeros, not divide by it; the visible sums were also restarted
  // by the report before.
  EXPECT_EQ(renderer->GetStats(1.0f, 0), "ParSys( sim: 2, vis: 0 )  Particles( sim: -1, vis: 0 )\n");
  VNX::Var::SimulateParticles.Set(0);
  EXPECT_EQ(renderer->GetStats(1.0f, 0), "ParSys( sim: 0, vis: 0 )  Particles( sim: -1, vis: 0 )\n");
  VNX::Var::SimulateParticles.Set(1);
}

TEST_F(ParticleFrame, SameRenderBatchComparesTheDrawingSettings) {
  VNX::Particles::PlainEmitter a, b;
  // The lambda captures by reference, so each call compares the emitters as they stand after the
  // latest edit.
  auto same = [&] { return VNX::ParRenderer::SameRenderBatch(a, b); };
  a.renderInfo.texture = b.renderInfo.texture = "t.dds";
  EXPECT_TRUE(same());
  b.renderInfo.viewDependentOpacity = true;  // not compared
  EXPECT_TRUE(same());
  b.renderInfo.drawOrder = 1;
  EXPECT_FALSE(same());
  // Each setting is put back before the next one changes, so that a single difference explains
  // each false result.
  b.renderInfo.drawOrder = 0;
  b.renderInfo.constDirection = {0, 0, 1};
  EXPECT_FALSE(same());
  b.renderInfo.constDirection = {};
  b.renderInfo.normalMap = "n.dds";
  EXPECT_FALSE(same());
  // Names that differ in case alone resolve to the same texture, so the comparison has to go by id
  // and not by string.
  a.renderInfo.normalMap = "N.DDS";  // one texture id
  EXPECT_TRUE(same());
  b.renderInfo.texture = "u.dds";
  EXPECT_FALSE(same());
}

namespace {
// Has no SetUp of its own, because the test opens the fixture anew for each particle budget.
class Budget : public Fixture {};
}  // namespace

// Four vertices per particle and 16-bit indices allow 65536 / 4 = 16384 particles; larger settings
// are cut to that, and negative ones become 0, which creates no buffers.
TEST_F(Budget, MaxParticlesIsClampedToTheSixteenBitIndexRange) {
  struct Case {
    i32 setting, budget;
    bool buffers;
  } cases[] = {{20000, 16384, true}, {16384, 16384, true}, {-5, 0, false}, {0, 0, false}, {12, 12, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Open(false, c.setting));
    EXPECT_EQ(renderer->GetMaxParticles(), c.budget) << c.setting;
    EXPECT_EQ(renderer->GetVertexStack() != nullptr, c.buffers) << c.setting;
    if (c.buffers) {
      // Each quad is two triangles, hence six indices per particle.
      EXPECT_EQ(renderer->GetIndexBuffer().m_count, u32(c.budget) * 6) << c.setting;
      // The last particle's indices.
      void* p = nullptr;
      VNX::IndexBuffer& ib = renderer->GetIndexBuffer();
      // Lock takes bytes, so the index count is multiplied by the 2 bytes of an index.
      ASSERT_EQ(ib.m_buffer->Lock(ib.m_start, ib.m_count * 2, &p, Gfx::kLockReadOnly), Gfx::kOk);
      const auto* idx = static_cast<const QTK::u16*>(p) + (c.budget - 1) * 6;
      // With 16384 particles the last quad starts at vertex 65532 and ends at 65535, the largest
      // value that 16 bits hold; with 12 it starts at 44.
      const QTK::u16 v = QTK::u16(4 * (c.budget - 1));
      EXPECT_EQ(idx[0], v);
      EXPECT_EQ(idx[2], v + 2);
      EXPECT_EQ(idx[5], v + 3);
      ib.m_buffer->Unlock();
    } else {
      Load("none", Emitter(Value("shader", "add")));
      VNX::ParRenderObj& o = Make("none");
      // The system is stepped and given particles so that the missing buffers are the only reason
      // for drawing nothing.
      o.GetSystem()->Simulate(0, 1000);
      o.GetSystem()->GetParticles().assign(3, MakeParticle({0, 0, 0}, 1, 0xFFFFFFFFu));
      Frame({&o});
      EXPECT_FALSE(o.IsFilled());
      EXPECT_EQ(queue->GetOpCount(), 0u);
      EXPECT_EQ(renderer->GetVisibleCount(), 0u);
    }
    // Closes this case before the next Open. The test framework calls TearDown once more at the
    // end, which works because it resets its own flags.
    TearDown();
  }
}
