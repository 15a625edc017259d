// Debug shapes, the delayed renderer, segment sets and the deferred object
// debug commands on the recording back-end, with an object double whose
// entity carries one sphere, one box and surfaces of kinds 3, 4 and 9.
#include <cmath>

#include "gr_support.h"
#include "vnx/gr/vnxDebugRender.h"
#include "zmb/obj/obEntity.h"
#include "zmb_obj_motion/harness.h"

using namespace GrTest;
namespace Gr = VNX::Gr;
using VNX::DelayedRenderer;
using ZMB::Entity;

namespace {

// Stands in for an object in the world. The members are public so a test can swap them, and the
// pointers are not owned; left null, they give the case of a source with nothing to show.
class Source : public VNX::IDebugShapeSource {
 public:
  const VNX::Frame& GetDebugTransform() const override { return frame; }
  ZMB::Entity* GetDebugEntity() const override { return entity; }
  ZMB::GameObject* GetDebugGameObject() const override { return object; }
  VNX::Frame frame;
  ZMB::Entity* entity = nullptr;
  ZMB::GameObject* object = nullptr;
};

// Makes one triangular surface from corners in centimetres.
Entity::Surface Triangle(QTK::Point a, QTK::Point b, QTK::Point c) {
  Entity::Surface s;
  s.points[0] = a;
  s.points[1] = b;
  s.points[2] = c;
  return s;
}

// Joins two bases: MotionFixture supplies the realm and its game objects, Env the device and the
// list of draws. The order matters in both directions, so the device opens after the motion
// fixture and closes before it.
class Shapes : public MotionTest::MotionFixture, public Env {
 protected:
  void SetUp() override {
    MotionFixture::SetUp();
    Open(false);
    ASSERT_TRUE(opened);
    // The queue and the command list outlive a single test, so leftovers of an earlier one would
    // change the counts.
    DelayedRenderer::Instance().Shapes().clear();
    VNX::GetDeferredDebugCommands().clear();
    entity.m_states.emplace_back();
    // A reference into the vector: adding another state after this line could leave it dangling.
    Entity::StateRecord& r = entity.m_states[0];
    // Centre and radius in centimetres: 1 m along x, radius 0.5 m.
    r.m_collisionSpheres.push_back({100, 0, 0, 50});
    Entity::CollisionBox box;
    box.centre[2] = 100;
    // Three edge vectors of 200 cm along the axes; with the centre 100 cm up, the cube stands on z
    // = 0.
    box.edges[0][0] = box.edges[1][1] = box.edges[2][2] = 200;
    r.m_collisionBoxes.push_back(box);
    r.m_surfaces[3].push_back(Triangle({0, 0, 0}, {100, 0, 0}, {0, 100, 0}));
    r.m_surfaces[4].push_back(Triangle({0, 0, 0}, {100, 0, 0}, {0, 100, 0}));
    // Kind 9 gets two triangles, so its vertex counts differ from those of the kinds with one.
    r.m_surfaces[9].push_back(Triangle({0, 0, 0}, {100, 0, 0}, {0, 100, 0}));
    r.m_surfaces[9].push_back(Triangle({0, 0, 10}, {100, 0, 10}, {0, 100, 10}));
    source.entity = &entity;
    source.frame.position = {1, 2, 3};
    // A local point p in centimetres ends up at position + 2 * p / 100.
    source.frame.scale = 2;
    StartRealm(100);
    // The surfaces are looked up by the state of a game object, so the source needs a real one.
    source.object = Make("Plain");
  }
  void TearDown() override {
    Close();
    MotionFixture::TearDown();
  }
  Entity entity;
  Source source;
};

// A sphere ignores the switches it was queued with: its record says depth test off, yet it is
// drawn with test and write on.
TEST_F(Shapes, SphereIsDepthTestedWith192Lines) {
  Gr::Reset();
  DelayedRenderer::Instance().AddSphere({1, 2, 3}, 2.0f, 0xFF00FF00);
  ASSERT_EQ(DelayedRenderer::Instance().Shapes().size(), 1u);
  EXPECT_EQ(DelayedRenderer::Instance().Shapes()[0].zTest, 0);
  DelayedRenderer::Instance().Render();
  ASSERT_EQ(DrawnList().size(), 1u);
  const Drawn& d = DrawnList()[0];
  EXPECT_EQ(d.primitive, Gr::kLineList);
  // 192 separate lines of two vertices each.
  EXPECT_EQ(d.count, 384);
  EXPECT_TRUE(d.zTest);
  EXPECT_TRUE(d.zWrite);
  // Every line end must lie at the radius 2 from the centre (1, 2, 3).
  for (i32 i = 0; i < d.count; ++i) {
    const Vector3F p = d.Position(i);
    EXPECT_NEAR(std::sqrt((p.x - 1) * (p.x - 1) + (p.y - 2) * (p.y - 2) + (p.z - 3) * (p.z - 3)), 2.0f, 1e-4f);
  }
  // With position and colour only, a vertex has four words and word 3 is its colour.
  EXPECT_EQ(d.words[3], 0xFF00FF00u);
  EXPECT_TRUE(DelayedRenderer::Instance().Shapes().empty());
}

// Queues shapes under different switches and checks that each is drawn with those in force when it
// was added, not with those at Render time.
TEST_F(Shapes, DelayedRendererKeepsEachShapesSwitches) {
  DelayedRenderer& q = DelayedRenderer::Instance();
  // An empty queue only resets the Gr state.
  Gr::SetAlphaBlend(true);
  Gr::SetZTest(true);
  q.Render();
  EXPECT_FALSE(Gr::GetZTest());
  EXPECT_FALSE(Gr::Detail::GetState().alphaBlend);
  EXPECT_TRUE(DrawnList().empty());

  Gr::SetZTest(true);
  q.AddBox({0, 0, 0}, {1, 1, 1}, 0xFFFF0000);
  // Changed after the box was queued: the box must keep test on and write off, the cross gets the
  // opposite.
  Gr::SetZTest(false);
  Gr::SetZWrite(true);
  q.AddPoint(5, 6, 7, 0xFF0000FF);
  VNX::DebugShape stray;
  // A type without a drawing case; it must be passed over without stopping the shapes behind it.
  stray.type = 9;
  q.Shapes().push_back(stray);
  q.AddOrientedBox({-1, -1, -1}, {1, 1, 1}, QTK::MatrixTranslation(10, 0, 0), 0xFFFFFFFF);
  const size_t capacity = q.Shapes().capacity();
  q.Render();
  EXPECT_TRUE(q.Shapes().empty());
  EXPECT_EQ(q.Shapes().capacity(), capacity) << "storage kept";
  ASSERT_EQ(DrawnList().size(), 4u) << "box, cross, oriented box's strip and edges; the stray record is skipped";
  // Twelve edges as separate lines.
  EXPECT_EQ(DrawnList()[0].count, 24);
  EXPECT_TRUE(DrawnList()[0].zTest);
  EXPECT_FALSE(DrawnList()[0].zWrite);
  const Drawn& cross = DrawnList()[1];
  EXPECT_EQ(cross.count, 6);
  EXPECT_FALSE(cross.zTest);
  EXPECT_TRUE(cross.zWrite);
  // The arms reach 3 to either side of the centre: 5 - 3 = 2 and 5 + 3 = 8.
  EXPECT_EQ(cross.Position(0).x, 2.0f) << "size 3";
  EXPECT_EQ(cross.Position(1).x, 8.0f);
  EXPECT_EQ(DrawnList()[2].primitive, Gr::kLineStrip);
  // Ten strip points give nine segments and the six vertices of the next draw three more, which
  // makes the twelve edges of the box.
  EXPECT_EQ(DrawnList()[2].count, 10);
  EXPECT_EQ(DrawnList()[3].count, 6);
  EXPECT_EQ(Gr::Detail::GetState().world, QTK::MatrixTranslation(10, 0, 0)) << "the oriented box leaves its world";
}

TEST_F(Shapes, CylinderFrustumAxesAndSegments) {
  // Base centre at z = 5, radius 2, height 3, so the two rings lie at z = 5 and z = 8.
  Gr::DrawCylinder({1, 1, 5}, 2, 3, 0xFFFFFFFF);
  ASSERT_EQ(DrawnList().size(), 1u);
  const Drawn& c = DrawnList()[0];
  // 30 lines: the 10 verticals counted below and 20 on the two rings.
  EXPECT_EQ(c.count, 60);
  int vertical = 0;
  for (i32 i = 0; i < c.count; i += 2) {
    const Vector3F a = c.Position(i), b = c.Position(i + 1);
    EXPECT_NEAR(std::hypot(a.x - 1, a.y - 1), 2.0f, 1e-5f);
    EXPECT_TRUE(a.z == 5 || a.z == 8);
    if (a.z != b.z) {
      ++vertical;
      EXPECT_EQ(a.z, 8) << "top, then bottom";
    }
  }
  EXPECT_EQ(vertical, 10);

  DrawnList().clear();
  VNX::View v;
  v.InitDefaults();
  // With a 90-degree view the half width equals the distance, so the near corners lie at 1 and the
  // far ones at 10.
  v.fovX = v.fovY = 1.5707964f;
  v.zNear = 1;
  v.zFar = 10;
  v.frame.LookAt({0, 0, 1}, {0, 0, 0}, {0, 1, 0});
  Gr::DrawFrustum(v);
  ASSERT_EQ(DrawnList().size(), 1u);
  // Twelve edges: vertices 0-7 draw the near rectangle and 8-15 the far one, which leaves eight
  // for the edges between them.
  EXPECT_EQ(DrawnList()[0].count, 24);
  for (i32 i = 0; i < 8; ++i) EXPECT_NEAR(std::fabs(DrawnList()[0].Position(i).x), 1.0f, 1e-5f) << "near corners";
  for (i32 i = 8; i < 16; ++i) EXPECT_NEAR(std::fabs(DrawnList()[0].Position(i).y), 10.0f, 1e-4f) << "far corners";

  DrawnList().clear();
  Gr::Reset();
  Gr::DrawAxes(QTK::MatrixTranslation(1, 2, 3), 2);
  ASSERT_EQ(DrawnList().size(), 1u);
  // The x axis ends at 1 + 2 = 3 and the z axis, in vertex 5, at 3 + 2 = 5.
  EXPECT_EQ(DrawnList()[0].Position(1).x, 3.0f);
  EXPECT_EQ(DrawnList()[0].words[3], 0xFFFF0000u);
  // Word 11 is the colour of vertex 2 (2 * 4 + 3), where the second axis starts.
  EXPECT_EQ(DrawnList()[0].words[11], 0xFF00FF00u);
  EXPECT_EQ(DrawnList()[0].Position(5).z, 5.0f);

  DrawnList().clear();
  VNX::AnimDebugRenderable segments;
  // The segments keep their local coordinates; the placement is handed to Gr as the world matrix,
  // which stays set after Render.
  segments.SetWorld(QTK::MatrixTranslation(0, 0, 7));
  segments.AddSegment({0, 0, 0}, {1, 0, 0}, 0xFF112233);
  segments.AddSegment({0, 0, 0}, {0, 1, 0}, 0xFF445566);
  segments.Render();
  // Both segments go out in a single draw although their colours differ, since colour is stored
  // per vertex.
  ASSERT_EQ(DrawnList().size(), 1u);
  EXPECT_EQ(DrawnList()[0].count, 4);
  EXPECT_EQ(DrawnList()[0].words[3], 0xFF112233u);
  EXPECT_EQ(DrawnList()[0].words[11], 0xFF445566u);
  EXPECT_EQ(Gr::Detail::GetState().world, QTK::MatrixTranslation(0, 0, 7));
}

// Checks the way from centimetres in the entity to world units in the delayed queue.
TEST_F(Shapes, ObjectShapesAreQueuedInWorldSpace) {
  VNX::DrawEntitySpheres(&source);
  VNX::DrawEntityBoxes(&source);
  // A reference to the live queue, so clearing it below empties the renderer itself.
  auto& shapes = DelayedRenderer::Instance().Shapes();
  ASSERT_EQ(shapes.size(), 2u);
  // Sphere at (100, 0, 0) cm, scale 2, placed at (1, 2, 3): centre (3, 2, 3), radius 1.
  EXPECT_EQ(shapes[0].type, 1u);
  EXPECT_FLOAT_EQ(shapes[0].values[0], 3.0f);
  EXPECT_FLOAT_EQ(shapes[0].values[1], 2.0f);
  EXPECT_FLOAT_EQ(shapes[0].values[2], 3.0f);
  EXPECT_FLOAT_EQ(shapes[0].values[3], 1.0f);
  EXPECT_EQ(shapes[0].color, 0xFFFF0000u);
  // The box: edges of 2 scaled by 2, its centre 1 up, then moved.
  EXPECT_EQ(shapes[1].type, 2u);
  // The record holds a unit box from -0.5 to 0.5, and size and place sit in the matrix: 200 cm is
  // 2, times scale 2 gives 4 on the diagonal; the centre 100 cm up is 1 * 2 + 3 = 5 in element 14.
  EXPECT_EQ(shapes[1].values[0], -0.5f);
  EXPECT_EQ(shapes[1].values[5], 0.5f);
  EXPECT_FLOAT_EQ(shapes[1].matrix[0], 4.0f);
  EXPECT_FLOAT_EQ(shapes[1].matrix[3], 0.0f);
  EXPECT_FLOAT_EQ(shapes[1].matrix[12], 1.0f);
  EXPECT_FLOAT_EQ(shapes[1].matrix[14], 5.0f);
  EXPECT_FLOAT_EQ(shapes[1].matrix[15], 1.0f);
  // Without an entity nothing is queued.
  shapes.clear();
  Source empty;
  VNX::DrawEntitySpheres(&empty);
  VNX::DrawObjectDebugShapes(&empty, false);
  // The deferred path must not even queue a command for a source without an entity.
  VNX::DrawObjectDebugShapes(&empty, true);
  EXPECT_TRUE(shapes.empty());
  EXPECT_TRUE(VNX::GetDeferredDebugCommands().empty());
}

// Follows a deferred request through its two stages: the command list first, then the delayed
// renderer, which has to run second because the commands fill its queue.
TEST_F(Shapes, DeferredDebugShapesAreDrawnAtTheFramesEnd) {
  VNX::ExecuteDeferredDebugCommands();
  EXPECT_TRUE(DrawnList().empty()) << "an empty list draws nothing";
  VNX::DrawObjectDebugShapes(&source, true);
  ASSERT_EQ(VNX::GetDeferredDebugCommands().size(), 1u);
  EXPECT_EQ(VNX::GetDeferredDebugCommands()[0].type, 1);
  // The command keeps only the pointer, so the source must stay alive until the commands are
  // executed.
  EXPECT_EQ(VNX::GetDeferredDebugCommands()[0].object, &source);
  EXPECT_TRUE(DrawnList().empty());
  EXPECT_TRUE(DelayedRenderer::Instance().Shapes().empty());
  // The frame's end: the commands, then the delayed renderer.
  VNX::ExecuteDeferredDebugCommands();
  EXPECT_TRUE(VNX::GetDeferredDebugCommands().empty());
  // Surfaces are drawn at once, while sphere and box only enter the delayed queue. The entity's
  // surfaces of kinds 4 and 9 are not part of this view.
  ASSERT_EQ(DrawnList().size(), 1u) << "the kind-3 outline";
  EXPECT_EQ(DrawnList()[0].count, 6);
  EXPECT_EQ(DrawnList()[0].words[3], 0xFFFF0000u);
  // Corner (100, 0, 0) cm of the surface placed at scale 2: (3, 2, 3).
  EXPECT_FLOAT_EQ(DrawnList()[0].Position(1).x, 3.0f);
  EXPECT_EQ(DelayedRenderer::Instance().Shapes().size(), 2u);
  DelayedRenderer::Instance().Render();
  // One outline from before, one draw for the sphere and two for the oriented box.
  EXPECT_EQ(DrawnList().size(), 4u) << "sphere, oriented box strip and edges";
}

TEST_F(Shapes, SurfaceKindsOutlineAndFill) {
  struct Case {
    i32 kind;
    size_t primitives;
    u32 outline;
  };
  // Only kind 9 is filled as well as outlined, hence two draws; kind 3 has its own outline colour.
  for (const Case& c : {Case{4, 1, 0xFFFFFFFF}, Case{9, 2, 0xFFFFFFFF}, Case{3, 1, 0xFFFF0000}}) {
    SCOPED_TRACE(c.kind);
    DrawnList().clear();
    Recorder()->calls.clear();
    VNX::DrawObjectSurfaces(&source, c.kind);
    ASSERT_EQ(DrawnList().size(), c.primitives);
    // The outline is the last draw, after any fill.
    const Drawn& outline = DrawnList().back();
    EXPECT_EQ(outline.primitive, Gr::kLineList);
    // Each triangle has three edges and so six line vertices.
    EXPECT_EQ(outline.count, 6 * entity.GetSurfaceCount(source.object->GetState(), c.kind, true));
    EXPECT_EQ(outline.words[3], c.outline);
    // Started at 1, so the zeros below can only come from the device: both biases must be back at
    // 0 after drawing.
    u32 bias = 1, slope = 1;
    D()->GetRenderState(Gfx::kRsDepthBias, &bias);
    D()->GetRenderState(Gfx::kRsSlopeScaleDepthBias, &slope);
    EXPECT_EQ(bias, 0u);
    EXPECT_EQ(slope, 0u);
    if (c.kind == 9) {
      const Drawn& fill = DrawnList()[0];
      EXPECT_EQ(fill.primitive, Gr::kTriangleList);
      EXPECT_EQ(fill.count, 6);
      EXPECT_EQ(fill.words[3], VNX::ObjectFillColor(&source));
      float bits = 3.0e-6f;
      u32 expected = 0;
      // Render states are 32-bit integers, so a float bias is passed as its bit pattern; the
      // expected call is built the same way.
      std::memcpy(&expected, &bits, 4);
      bool biased = false;
      // The bias is already back at 0, so only the recorded calls can show that it was in force.
      for (const std::string& call : Recorder()->calls)
        biased |= call == "SetRenderState " + std::to_string(Gfx::kRsDepthBias) + " " + std::to_string(expected);
      EXPECT_TRUE(biased);
    }
  }
  // Without a game object nothing is drawn.
  DrawnList().clear();
  source.object = nullptr;
  VNX::DrawObjectSurfaces(&source, 9);
  EXPECT_TRUE(DrawnList().empty());
}

TEST(ObjectFillColor, StableChannelsBelow192) {
  // The addresses are made up: the colour comes from the pointer's value, and the object behind it
  // must not be read. Each channel stays below 192 (0xC0), as in A0, 6D, 83.
  EXPECT_EQ(VNX::ObjectFillColor(reinterpret_cast<void*>(0x1000)), 0xFF445349u);
  EXPECT_EQ(VNX::ObjectFillColor(reinterpret_cast<void*>(0x12345678)), 0xFFA06D83u);
  EXPECT_EQ(VNX::SurfaceOutlineColor(2), 0xFF000FFFu);
  EXPECT_EQ(VNX::SurfaceOutlineColor(6), 0xFFFFFF00u);
  EXPECT_EQ(VNX::SurfaceOutlineColor(8), 0xFFFFFFFFu);
  // A negative kind must get the white fallback and not be used as an index.
  EXPECT_EQ(VNX::SurfaceOutlineColor(-1), 0xFFFFFFFFu);
}

}  // namespace
