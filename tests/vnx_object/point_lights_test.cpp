// Point lights: records filled from their objects' properties, their colour
// over time (constant, fading, flickering), the registry and its queries.
#include <cmath>

#include "object_support.h"

using namespace ObjectTest;
using VNX::PointLight;
using VNX::PointLights;

namespace {

class Lights : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    SetData("flag", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
  }
  // A light-emitting object at the point with the properties.
  VNX::GameRenderObj* Lamp(Point at, std::map<std::string, i32> ints, u32 flags = 0) {
    Props* props = nullptr;
    GameObject* o = MakeWith(props, at, "flag", ZMB::gofPointLight | flags);
    props->ints = std::move(ints);
    return Render(o);
  }
  static const PointLight& Record(VNX::GameRenderObj* owner) {
    for (size_t i = 0; i < PointLights::GetCount(); ++i)
      if (PointLights::GetRecord(i)->owner == owner) return *PointLights::GetRecord(i);
    static PointLight none;
    ADD_FAILURE() << "no record";
    return none;
  }
};

TEST_F(Lights, RecordsFollowTheirProperties) {
  VNX::GameRenderObj* r = Lamp(Point(1000, 2000, 0), {{"radiusInner", 300}, {"radiusOuter", 300},
                                                     {"color0", 0xFF8000}, {"intensity0", 200}, {"behavior", 0},
                                                     {"time0", -1}, {"time1", -1}});
  const PointLight& l = Record(r);
  EXPECT_FLOAT_EQ(l.radiusInner, 3.0f);
  EXPECT_FLOAT_EQ(l.radiusOuter, 3.05f);
  EXPECT_NEAR(l.invRange, 20.0f, 1e-3f);
  EXPECT_FLOAT_EQ(l.colour0[0], 255.0f * 200.0f / 25600.0f);
  EXPECT_FLOAT_EQ(l.colour0[1], 128.0f * 200.0f / 25600.0f);
  EXPECT_FLOAT_EQ(l.colour0[2], 0.0f);
  // Shown at colour0 until the first update.
  EXPECT_FLOAT_EQ(l.colour[0], l.colour0[0]);
  EXPECT_FLOAT_EQ(l.positionF[0], 10.0f);
  EXPECT_TRUE(l.usesGameClock);
  // Black to white at intensity 100: the brightness is taken before colour1
  // becomes the change.
  VNX::GameRenderObj* fade = Lamp(Point(0, 0, 0), {{"radiusInner", 100}, {"radiusOuter", 200},
                                                  {"color0", 0}, {"intensity0", 100}, {"color1", 0xFFFFFF},
                                                  {"intensity1", 100}, {"time0", 0}, {"time1", 1000}, {"behavior", 1}});
  EXPECT_NEAR(Record(fade).brightness, 255.0f / 256.0f, 1e-5f);
  EXPECT_NEAR(Record(fade).colour1[0], 255.0f / 256.0f, 1e-6f);
}

TEST_F(Lights, ColoursFadeFlickerOrStayByBehaviourAndClock) {
  PointLights::Init();
  PointLight l;
  l.colour0[0] = 0.2f;
  l.colour1[0] = 0.6f;  // the change: the second colour is 0.8
  l.time0 = 1000;
  l.time1 = 3000;
  l.invDuration = 1.0f / 2000.0f;
  struct Case {
    i32 behavior, time0, time1, t;
    float expected;
  } cases[] = {
      {1, 1000, 3000, 0, 0.2f},    {1, 1000, 3000, 1000, 0.2f}, {1, 1000, 3000, 2000, 0.5f},
      {1, 1000, 3000, 3000, 0.8f}, {1, 1000, 3000, 9000, 0.8f}, {1, -1, 3000, 2000, 0.2f},
      {1, 1000, -1, 2000, 0.2f},   {2, 1000, 1000, 2000, 0.2f}, {0, 1000, 3000, 2000, 0.2f},
  };
  for (const Case& c : cases) {
    l.behavior = c.behavior;
    l.time0 = c.time0;
    l.time1 = c.time1;
    PointLight::UpdateColour(l, c.t, 0);
    EXPECT_NEAR(l.colour[0], c.expected, 1e-6f) << c.behavior << " " << c.time0 << ".." << c.time1 << " at " << c.t;
  }
  // The animation clock for objects animated in real time.
  l.behavior = 1;
  l.time0 = 1000;
  l.time1 = 3000;
  l.usesGameClock = false;
  PointLight::UpdateColour(l, 0, 3000);
  EXPECT_NEAR(l.colour[0], 0.8f, 1e-6f);

  // Flicker: at t = 500 of 0 to 1000 the curve's position 64.
  const float* values = PointLights::GetCurveValues();
  const float* slopes = PointLights::GetCurveSlopes();
  l.usesGameClock = true;
  l.behavior = 2;
  l.time0 = 0;
  l.time1 = 1000;
  l.invDuration = 1.0f / 1000.0f;
  l.colour0[0] = 0.0f;
  l.colour1[0] = 1.0f;
  PointLight::UpdateColour(l, 500, 0);
  EXPECT_NEAR(l.colour[0], values[64], 1e-5f);
  // The curve loops: differences to the next value, the last to the first.
  EXPECT_FLOAT_EQ(slopes[127], values[0] - values[127]);
  for (int i = 0; i < PointLights::kCurveSize; ++i) {
    EXPECT_GE(values[i], 0.0f);
    EXPECT_LT(values[i], 1.0f);
  }
  // Backwards intervals and long ones sampled one tick before their end stay
  // on the curve.
  struct Edge {
    i32 time0, time1, t;
    float expected;
  } edges[] = {
      {1000, 0, 500, values[64]},
      {1000, 0, 250, values[96]},
      {0, 1 << 26, (1 << 26) - 1, values[0]},
  };
  for (const Edge& e : edges) {
    l.time0 = e.time0;
    l.time1 = e.time1;
    l.invDuration = 1.0f / static_cast<float>(e.time1 - e.time0);
    PointLight::UpdateColour(l, e.t, 0);
    EXPECT_NEAR(l.colour[0], e.expected, 1e-4f) << e.time0 << ".." << e.time1 << " at " << e.t;
  }
}

TEST_F(Lights, QueriesGiveTheStrongestFirstAndRemovalKeepsIds) {
  std::vector<i32> ids;
  QTK::Vector4F a, b;
  PointLights::CollectForSphere(Point(0, 0, 0), 3, 100, ids);
  EXPECT_TRUE(ids.empty());
  PointLights::GetParams(5, a, b);
  EXPECT_FLOAT_EQ(a.w, 1.0f);
  EXPECT_FLOAT_EQ(b.w, 2.0f);
  EXPECT_FLOAT_EQ(a.x + a.y + a.z + b.x + b.y + b.z, 0.0f);

  // Three white lights of radius 10 m at 0, 4 and 8 m from the query point;
  // the farthest one only just touches it.
  const std::map<std::string, i32> white = {{"radiusInner", 0}, {"radiusOuter", 1000}, {"color0", 0xFFFFFF},
                                            {"intensity0", 100}, {"time0", -1}, {"time1", -1}};
  VNX::GameRenderObj* l0 = Lamp(Point(0, 0, 0), white);
  VNX::GameRenderObj* l1 = Lamp(Point(400, 0, 0), white);
  VNX::GameRenderObj* l2 = Lamp(Point(1099, 0, 0), white);
  const i32 id0 = PointLights::GetId(l0), id1 = PointLights::GetId(l1), id2 = PointLights::GetId(l2);
  EXPECT_EQ(id1, id0 + 1);
  PointLights::CollectForSphere(Point(0, 0, 0), 2, 100, ids);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], id0);  // inside the inner radius: the full weight
  EXPECT_EQ(ids[1], id1);
  // The third scores 0.01 x weight: never returned.
  PointLights::CollectForSphere(Point(0, 0, 0), 3, 100, ids);
  EXPECT_EQ(ids.size(), 2u);
  // The box query: its centre and half its diagonal.
  PointLights::CollectForBox(QTK::Box(Point(300, -100, -100), Point(500, 100, 100)), 1, ids);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], id1);
  // Removing the middle light moves the last into its place.
  objects[1]->SetRenderObj(nullptr);
  EXPECT_FALSE(PointLights::Contains(id1));
  EXPECT_TRUE(PointLights::Contains(id0));
  EXPECT_TRUE(PointLights::Contains(id2));
  EXPECT_EQ(PointLights::GetCount(), 2u);
  PointLights::GetParams(id2, a, b);
  EXPECT_NEAR(a.x, 10.99f, 1e-4f);
  EXPECT_NEAR(b.x, 255.0f / 256.0f, 1e-5f);
  EXPECT_NEAR(b.w, 0.1f, 1e-6f);
  // Updates refresh the position from the object.
  objects[2]->SetPos(Point(2000, 0, 0), 0, 0);
  PointLights::Update(0, 0);
  EXPECT_FLOAT_EQ(PointLights::GetRecord(1)->positionF[0], 20.0f);
}

TEST_F(Lights, ObjectsTakeUpToThreeLightsIntoTheirParametersAndFlags) {
  const std::map<std::string, i32> white = {{"radiusInner", 0}, {"radiusOuter", 1000}, {"color0", 0xFFFFFF},
                                            {"intensity0", 100}, {"time0", -1}, {"time1", -1}};
  for (i32 x : {0, 100, 200, 300}) Lamp(Point(x, 0, 0), white);
  Props* props = nullptr;
  GameObject* o = MakeWith(props, Point(0, 0, 0));
  VNX::GameRenderObj* r = Render(o);
  EXPECT_EQ(r->GetLightCount(), 3);
  EXPECT_NEAR(r->GetParams().lightPos[0].x, 0.0f, 1e-5f);
  EXPECT_NEAR(r->GetParams().lightPos[2].x, 2.0f, 1e-5f);
  EXPECT_NEAR(r->GetParams().lightParams[1].w, 0.1f, 1e-6f);
  r->SetFlags(0x10);
  EXPECT_EQ(r->GetFlags(), 0x310u);
  // Far from every light: none, all six vectors zero.
  Props* far = nullptr;
  VNX::GameRenderObj* alone = Render(MakeWith(far, Point(100000, 0, 0)));
  EXPECT_EQ(alone->GetLightCount(), 0);
  EXPECT_FLOAT_EQ(alone->GetParams().lightParams[0].w, 0.0f);
}

}  // namespace
