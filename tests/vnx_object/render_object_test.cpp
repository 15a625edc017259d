// The game render object over recording inner objects: construction from the
// state render data, level-of-detail switching, state changes, placement of
// free and attached objects, spots, forwarding and the placement helpers.
#include <cmath>
#include <memory>
#include <limits>

#include "object_support.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/decal/dcTerrainDecal.h"
#include "vnx/device/crLog.h"
#include "zmb/map/mpTerrain.h"

using namespace ObjectTest;

namespace {

// The lowest and highest stored height of a decal's vertices.
struct DecalHeight {
  i32 low = 65535, high = 0;
};
DecalHeight Heights(const VNX::TerrainDecalRenderObj& d) {
  DecalHeight h;
  for (const VNX::DecalVertex& v : d.GetVertices()) {
    const i32 z = v.heightLow | (v.heightHigh << 8);
    h.low = std::min(h.low, z);
    h.high = std::max(h.high, z);
  }
  return h;
}

}  // namespace

namespace {

constexpr float kPi = 3.14159265358979f;

class RenderObject : public Fixture {
 protected:
  void TearDown() override {
    VNX::Var::UseObjectLOD.Set(0);
    VNX::Var::LODToleranceObjects.Set(0);
    VNX::Var::ObjectLODCapMin.Set(0);
    VNX::Var::ObjectLODCapMax.Set(0);
    Fixture::TearDown();
  }
  // The object's expected world matrix: rotation about z by the degrees,
  // uniform scale, translation to the point (world units).
  static QTK::Matrix4F Expected(float degrees, float scale, Point at) {
    QTK::Matrix4F m = QTK::MatrixScaling(scale, scale, scale) * QTK::MatrixRotationZ(degrees * kPi / 180.0f);
    m.SetRow3(3, {at.x * 0.01f, at.y * 0.01f, at.z * 0.01f});
    return m;
  }
};

TEST_F(RenderObject, LevelOfDetailSwitchesOneRecordAtATimeWithTheTolerance) {
  VNX::StateRenderData data(3);
  const i32 t[3] = {0, 100, 400};
  for (int i = 0; i < 3; ++i) data.meshRecords[i].lodDistance = t[i];
  VNX::Var::UseObjectLOD.Set(1);
  VNX::Var::LODToleranceObjects.Set(20);
  struct Case {
    i32 current;
    float distance;
    i32 expected;
  } cases[] = {
      {1, 419.0f, 1}, {1, 421.0f, 2}, {2, 401.0f, 2}, {2, 399.0f, 1}, {0, 1000.0f, 1},
      {2, 0.0f, 1},   {1, 99.0f, 0},  {0, 119.0f, 0}, {0, 121.0f, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VNX::GameRenderObj::ChooseLOD(data, c.current, c.distance), c.expected)
        << "from " << c.current << " at " << c.distance;
  // A record over the upper cap is never switched to, and an object on it
  // steps down whatever its distance.
  data.meshRecords[2].lodLevel = 5;
  VNX::Var::ObjectLODCapMax.Set(4);
  EXPECT_EQ(VNX::GameRenderObj::ChooseLOD(data, 1, 10000.0f), 1);
  EXPECT_EQ(VNX::GameRenderObj::ChooseLOD(data, 2, 10000.0f), 1);
  // Switched off, every object goes back to record 0.
  VNX::Var::UseObjectLOD.Set(0);
  EXPECT_EQ(VNX::GameRenderObj::ChooseLOD(data, 2, 10000.0f), 0);
}

TEST_F(RenderObject, CameraDistanceDrivesTheLevelAndKeepsTheInnerObjectOfTheSameKind) {
  auto* near = new Mesh(VNX::kMeshStatic, 30);
  auto* middle = new Mesh(VNX::kMeshStatic, 20);
  auto* far = new Mesh(VNX::kMeshSkinned, 10);
  SetData("tower", idle, {{near, 0, 0}, {middle, 100, 0}, {far, 400, 0}});
  VNX::Var::UseObjectLOD.Set(1);
  VNX::Var::LODToleranceObjects.Set(20);
  // 450 renderer units away at scale 100: the initial level counts the
  // thresholds passed (all three).
  engine->eyePosition = {10.0f + 450.0f, 20.0f, 3.0f};
  GameObject* o = Make("Tower");
  VNX::GameRenderObj* r = Render(o);
  EXPECT_EQ(r->GetStateIndex(), 2);
  EXPECT_EQ(r->GetVertexCount(), 10u);
  // Closer: one record per update, the same kind keeps its inner object.
  engine->eyePosition = {10.0f + 50.0f, 20.0f, 3.0f};
  r->UpdateBounds();
  EXPECT_EQ(r->GetStateIndex(), 1);
  Inner* inner = InnerOf(r);
  EXPECT_EQ(inner->mesh, middle);
  r->UpdateBounds();
  EXPECT_EQ(r->GetStateIndex(), 0);
  EXPECT_EQ(InnerOf(r), inner);
  EXPECT_EQ(inner->mesh, near);
  EXPECT_EQ(inner->meshes.size(), 2u);
  // At half scale 220 units count as 440.
  engine->eyePosition = {10.0f + 220.0f, 20.0f, 3.0f};
  o->SetScale(50);
  r->UpdateBounds();
  EXPECT_EQ(r->GetStateIndex(), 1);
  r->UpdateBounds();
  EXPECT_EQ(r->GetStateIndex(), 2);
  EXPECT_NE(InnerOf(r)->mesh, nullptr);
  EXPECT_EQ(InnerOf(r)->mesh, far);
  // Switched off: back to record 0 on the next update.
  VNX::Var::UseObjectLOD.Set(0);
  r->UpdateBounds();
  EXPECT_EQ(r->GetStateIndex(), 0);
  EXPECT_EQ(InnerOf(r)->mesh, near);
}

TEST_F(RenderObject, StatesWithoutRecordsDrawNothingAndSameMeshStatesKeepTheInnerObject) {
  auto* body = new Mesh(VNX::kMeshSkinned);
  auto* walk = new Anim();
  SetData("tower", idle, {{body, 0, 0}}, new Anim());
  SetData("tower", work, {{body, 0, 0}}, walk);
  GameObject* o = Make("Tower");
  o->SetStateTime(100);
  VNX::GameRenderObj* r = Render(o, 150);
  Inner* inner = InnerOf(r);
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->anims.size(), 1u);
  EXPECT_EQ(inner->anims[0].start, 100u);
  EXPECT_EQ(inner->anims[0].now, 150u);
  EXPECT_TRUE(r->HasAnimation());
  // Another state with the same mesh: the inner object stays, the animation
  // restarts because it differs.
  o->SetState(work);
  o->SetStateTime(400);
  r->UpdateAnimation(500);
  r->UpdateBounds();
  EXPECT_EQ(InnerOf(r), inner);
  ASSERT_GE(inner->anims.size(), 2u);
  EXPECT_EQ(inner->anims.back().anim, walk);
  EXPECT_EQ(inner->anims.back().start, 400u);
  EXPECT_EQ(inner->updates.back(), 500u);
  // The speed follows the state's speed, the object's modifier and the
  // reverse flag.
  o->SetAnimSpeedModifier(50);
  o->AddFlags(ZMB::gofReverseAnim);
  r->UpdateAnimation(600);
  EXPECT_EQ(inner->speed, -50);
  // A state whose render data has no records: nothing to draw, -1 as level.
  SetData("tower", idle, {});
  o->SetState(idle);
  r->UpdateBounds();
  EXPECT_EQ(r->GetInner(), nullptr);
  EXPECT_EQ(r->GetStateIndex(), -1);
  EXPECT_EQ(r->GetOpCount(), 0u);
  EXPECT_EQ(r->FindBone("pole"), -1);
  EXPECT_FALSE(r->IsTransparent());
  r->UpdateBounds();
  r->SetFade(0.5f);
}

TEST_F(RenderObject, FreeObjectsArePlacedMovedTurnedMirroredAndScaled) {
  SetData("tower", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
  GameObject* o = Make("Tower", Point(1000, 2000, 300));
  o->SetAngleDeg(90, 0, 0);
  VNX::GameRenderObj* r = Render(o);
  EXPECT_TRUE(Near(r->m_world, Expected(90, 1, Point(1000, 2000, 300))));
  EXPECT_TRUE(Near(InnerOf(r)->m_world, r->m_world));
  // Moved and turned.
  o->SetPos(Point(1500, 2000, 300), 0, 0);
  o->SetAngleDeg(180, 0, 0);
  r->UpdateBounds();
  EXPECT_TRUE(Near(r->m_world, Expected(180, 1, Point(1500, 2000, 300))));
  // Scaled to half.
  o->SetScale(50);
  r->UpdateBounds();
  EXPECT_FLOAT_EQ(r->m_transform.scale, 0.5f);
  EXPECT_TRUE(Near(r->m_world, Expected(180, 0.5f, Point(1500, 2000, 300))));
  // Mirrored: the first row negated; turning keeps the mirror; unmirrored
  // it comes back.
  o->SetMirrored(true);
  r->UpdateBounds();
  QTK::Matrix4F m = Expected(180, 0.5f, Point(1500, 2000, 300));
  m.SetRow3(0, -m.Row3(0));
  EXPECT_TRUE(Near(r->m_world, m));
  o->SetAngleDeg(90, 0, 0);
  r->UpdateBounds();
  m = Expected(90, 0.5f, Point(1500, 2000, 300));
  m.SetRow3(0, -m.Row3(0));
  EXPECT_TRUE(Near(r->m_world, m));
  o->SetMirrored(false);
  r->UpdateBounds();
  EXPECT_TRUE(Near(r->m_world, Expected(90, 0.5f, Point(1500, 2000, 300))));
  // The change bits are taken.
  EXPECT_EQ(o->GetFlags() & (VNX::kObjPositionChanged | VNX::kObjOrientationChanged | VNX::kObjHierarchyChanged), 0u);
}

TEST_F(RenderObject, AttachedObjectsFollowTheSpotOrTheBoneAndFallBackOnce) {
  auto* towerMesh = new Mesh(VNX::kMeshSkinned);
  SetData("tower", idle, {{towerMesh, 0, 0}});
  SetData("flag", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
  GameObject* tower = Make("Tower", Point(1000, 2000, 300));
  tower->SetAngleDeg(90, 0, 0);
  VNX::GameRenderObj* tr = Render(tower);
  Inner* ti = InnerOf(tr);
  ti->bones["pole"] = 2;
  ti->boneMatrix = QTK::MatrixTranslation(1, 0, 0);

  // On a plain spot: the parent's rotation, at the child's own visual place.
  GameObject* flag = Make("Flag");
  tower->Attach(flag, Spot(tower, "Flag"));
  VNX::GameRenderObj* fr = Render(flag);
  QTK::Matrix4F m = Expected(90, 1, Point(0, 0, 0));
  const QTK::Point at = flag->GetVisualPos(0);
  m.SetRow3(3, {at.x * 0.01f, at.y * 0.01f, at.z * 0.01f});
  EXPECT_TRUE(Near(fr->m_world, m));

  // On a bone: spot matrix (up 1) x bone matrix (x + 1) x the parent's world
  // matrix; the parent turned by 90 degrees puts the bone's x along y.
  GameObject* banner = Make("Flag");
  tower->Attach(banner, Spot(tower, "Banner"));
  ASSERT_TRUE(banner->GetFlags() & ZMB::gofBoneAttach);
  VNX::GameRenderObj* br = Render(banner);
  EXPECT_EQ(br->GetAttachBone(), 2);
  QTK::Matrix4F b = Expected(90, 1, Point(1000, 2100, 400));
  EXPECT_TRUE(Near(br->m_world, b));
  QTK::Matrix4F debug;
  VNX::GetObjectWorldMatrix(banner, debug);
  EXPECT_TRUE(Near(debug, b));

  // A bone the mesh lacks: logged once, then placed on the spot.
  ti->bones.clear();
  GameObject* lost = Make("Flag");
  tower->Attach(lost, Spot(tower, "Banner"));
  LogLines log;
  VNX::GameRenderObj* lr = Render(lost);
  lr->UpdateBounds();
  lr->UpdateBounds();
  EXPECT_EQ(log.Count("can't find bone 'pole'"), 1);
  EXPECT_FALSE(lost->GetFlags() & ZMB::gofBoneAttach);
  EXPECT_NEAR(lr->m_world.m[3][2], lost->GetVisualPos(0).z * 0.01f, 1e-4f);

  // Scale 50 on the attached object: placement scale 0.5.
  flag->SetScale(50);
  fr->UpdateBounds();
  EXPECT_NEAR(fr->m_transform.scale, 0.5f, 1e-5f);
}

// The bone matrix comes from the inner object as a 3x4 block; what is attached
// to the bone and the bone's spot land where the bone's pose puts them. The
// tower stands unturned at (10, 20, 3); the banner spot is 1 up from the bone.
TEST_F(RenderObject, BonePosesPlaceAttachmentsAndSpots) {
  SetData("tower", idle, {{new Mesh(VNX::kMeshSkinned), 0, 0}});
  SetData("flag", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
  const float quarter = kPi / 2;
  struct Case {
    const char* name;
    QTK::Matrix4F bone;
    Point at;          // world place of the spot, in game units
    QTK::Vector3F up;  // where the attached object's up axis points
  } cases[] = {
      {"rigid", QTK::Matrix4F::Identity(), Point(1000, 2000, 400), {0, 0, 1}},
      {"translated", QTK::MatrixTranslation(2, 0, 0.5f), Point(1200, 2000, 450), {0, 0, 1}},
      // A quarter turn about x takes the spot's up offset to -y.
      {"rotated", QTK::MatrixRotationX(quarter), Point(1000, 1900, 300), {0, -1, 0}},
      {"rotated and moved", QTK::MatrixRotationX(quarter) * QTK::MatrixTranslation(1, 0, 2), Point(1100, 1900, 500),
       {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* tower = Make("Tower", Point(1000, 2000, 300));
    VNX::GameRenderObj* tr = Render(tower);
    Inner* ti = InnerOf(tr);
    ti->bones["pole"] = 1;
    ti->boneMatrix = c.bone;

    i32 p[3] = {0, 0, 0};
    tr->GetSpotPos(Spot(tower, "Banner"), p, 0xffffffffu);
    EXPECT_EQ(Point(p[0], p[1], p[2]), c.at);

    GameObject* banner = Make("Flag");
    tower->Attach(banner, Spot(tower, "Banner"));
    VNX::GameRenderObj* br = Render(banner);
    const QTK::Matrix4F& w = br->m_world;
    EXPECT_NEAR(w.m[3][0], c.at.x * 0.01f, 1e-4f);
    EXPECT_NEAR(w.m[3][1], c.at.y * 0.01f, 1e-4f);
    EXPECT_NEAR(w.m[3][2], c.at.z * 0.01f, 1e-4f);
    EXPECT_NEAR(w.m[2][0], c.up.x, 1e-4f);
    EXPECT_NEAR(w.m[2][1], c.up.y, 1e-4f);
    EXPECT_NEAR(w.m[2][2], c.up.z, 1e-4f);
    QTK::Matrix4F debug;
    VNX::GetObjectWorldMatrix(banner, debug);
    EXPECT_TRUE(Near(debug, w));
  }
}

TEST_F(RenderObject, SpotPositionsAndTheUpdateTheyAskFor) {
  SetData("tower", idle, {{new Mesh(VNX::kMeshSkinned), 0, 0}});
  GameObject* tower = Make("Tower", Point(1000, 2000, 300));
  VNX::GameRenderObj* r = Render(tower);
  Inner* inner = InnerOf(r);
  inner->bones["pole"] = 0;
  inner->boneMatrix = QTK::MatrixTranslation(1, 0, 0);
  i32 p[3] = {0, 0, 0};
  // A spot on a bone: spot x bone x placement, in world units.
  r->GetSpotPos(Spot(tower, "Banner"), p, 0xffffffffu);
  EXPECT_EQ(p[0], 1100);
  EXPECT_EQ(p[1], 2000);
  EXPECT_EQ(p[2], 400);
  // A plain spot: the game object's spot position.
  const QTK::Point spot = tower->GetSpotVisualPos(Spot(tower, "Flag"));
  r->GetSpotPos(Spot(tower, "Flag"), p, 0xffffffffu);
  EXPECT_EQ(p[0], spot.x);
  EXPECT_EQ(p[2], spot.z);
  // Time -1 does not update; another time advances the animation first.
  const size_t updates = inner->updates.size();
  r->GetSpotPos(Spot(tower, "Flag"), p, 0xffffffffu);
  EXPECT_EQ(inner->updates.size(), updates);
  EXPECT_EQ(r->GetClockTime(), 0u);
  r->GetSpotPos(Spot(tower, "Flag"), p, 700);
  EXPECT_EQ(r->GetClockTime(), 700u);
}

TEST_F(RenderObject, ForwardingFlagsFadeAndTheEngineView) {
  SetData("tower", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
  SetData("flag", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
  GameObject* tower = Make("Tower");
  VNX::GameRenderObj* r = Render(tower);
  GameObject* flag = Make("Flag");
  tower->Attach(flag, Spot(tower, "Flag"));
  VNX::GameRenderObj* fr = Render(flag);
  EXPECT_EQ(r->GetTypeId(), 27214u);
  EXPECT_EQ(r->GetSortLayer(), 0);
  // The light count goes into bits 8 and 9, whatever the caller gave there.
  r->SetFlags(0x310);
  EXPECT_EQ(r->GetFlags(), 0x10u);
  EXPECT_EQ(InnerOf(r)->op.GetFlags(), 0x10u);
  // Fading reaches the attached objects.
  r->SetFade(0.25f);
  EXPECT_FLOAT_EQ(InnerOf(r)->GetFade(), 0.25f);
  EXPECT_FLOAT_EQ(InnerOf(fr)->GetFade(), 0.25f);
  // Opacity after submission; the cell handle goes to the inner object.
  InnerOf(r)->opacity = 0.5f;
  r->OnVisible();
  EXPECT_FLOAT_EQ(r->GetParams().opacity, 0.5f);
  r->SetCellHandle(7);
  EXPECT_EQ(InnerOf(r)->GetCellHandle(), 7);
  // Every operation calls back into the object.
  EXPECT_EQ(InnerOf(r)->op.GetRenderCallback(), r);
  // The local sphere from the entity, renderer units.
  const float* s = r->GetLocalSphere();
  EXPECT_FLOAT_EQ(s[2], 2.0f);
  EXPECT_FLOAT_EQ(s[3], 3.0f);
  // Collector stagger: 0 to 19 frames.
  EXPECT_LT(r->m_nLastDrawnFrame, 20u);
  // The inner object handed over: the wrapper draws nothing any more.
  Inner* inner = InnerOf(fr);
  inner->op.AddParam(StringId("Own"), VNX::kOpParamFloat, &inner->opacity, 1);
  std::unique_ptr<VNX::IRenderObj> taken(fr->DetachInner());
  EXPECT_EQ(taken.get(), inner);
  EXPECT_EQ(inner->op.GetRenderCallback(), nullptr);
  ASSERT_EQ(inner->op.GetParamCount(), 1u);
  EXPECT_EQ(inner->op.GetParam(0).data, &inner->opacity);
  EXPECT_EQ(fr->GetInner(), nullptr);
  EXPECT_EQ(fr->GetOpCount(), 0u);
  fr->UpdateBounds();
  // A class without entity draws nothing and casts no shadow.
  VNX::GameRenderObj* plain = Render(Make("Plain"));
  EXPECT_EQ(plain->GetInner(), nullptr);
  EXPECT_TRUE(plain->CastsNoShadow());
  EXPECT_EQ(plain->GetVertexCount(), 0u);
}

TEST_F(RenderObject, TheDemoWatchtowerSwitchesItsTwoLevelsAndFliesItsBanner) {
  AddClass("Watchtower", "watchtower");
  AddClass("Banner", "banner");
  ZMB::Entity* entity = ZMB::FindEntity(StringId("watchtower"));
  ASSERT_NE(entity, nullptr);
  ASSERT_EQ(entity->GetState(idle)->GetMeshCount(), 2);
  // Its render data as the builder makes it: the far record from 60 m on.
  auto* near = new Mesh(VNX::kMeshStatic, 40);
  auto* far = new Mesh(VNX::kMeshStatic, 8);
  SetData("watchtower", idle, {{near, 0, 0}, {far, entity->GetState(idle)->m_meshes[1].distance, 1}});
  SetData("banner", idle, {{new Mesh(VNX::kMeshVertexAnimated), 0, 0}}, new Anim());
  VNX::Var::UseObjectLOD.Set(1);
  VNX::Var::ObjectLODCapMax.Set(1);
  engine->eyePosition = {64.0f, 52.0f + 30.0f, 0.0f};
  GameObject* tower = Make("Watchtower", Point(6400, 5200, 0));
  tower->SetAngleDeg(30, 0, 0);
  VNX::GameRenderObj* tr = Render(tower);
  EXPECT_EQ(tr->GetStateIndex(), 0);
  EXPECT_TRUE(Near(tr->m_world, Expected(30, 1, Point(6400, 5200, 0))));
  // The banner on the roof spot 7.8 m up, turned with the tower.
  GameObject* banner = Make("Banner");
  tower->Attach(banner, Spot(tower, "Flag"));
  VNX::GameRenderObj* br = Render(banner);
  EXPECT_TRUE(br->HasAnimation());
  EXPECT_TRUE(Near(br->m_world, Expected(30, 1, Point(6400, 5200, 780)), 0.03f));
  // Seen from 70 m the tower takes its far mesh; the banner stays put.
  engine->eyePosition = {64.0f, 52.0f + 70.0f, 0.0f};
  tr->UpdateBounds();
  br->UpdateBounds();
  EXPECT_EQ(tr->GetStateIndex(), 1);
  EXPECT_EQ(InnerOf(tr)->mesh, far);
  EXPECT_EQ(tr->GetVertexCount(), 8u);
  EXPECT_TRUE(Near(br->m_world, Expected(30, 1, Point(6400, 5200, 780)), 0.03f));
  // Turning the tower turns the banner with it; it stays where the object
  // code puts it on the spot.
  tower->SetAngleDeg(120, 0, 0);
  tr->UpdateBounds();
  br->UpdateBounds();
  QTK::Matrix4F turned = Expected(120, 1, Point(0, 0, 0));
  const Point at = banner->GetVisualPos(0);
  turned.SetRow3(3, {at.x * 0.01f, at.y * 0.01f, at.z * 0.01f});
  EXPECT_TRUE(Near(br->m_world, turned));
  EXPECT_NEAR(br->m_world.m[3][0], 64.0f, 1e-4f);
  EXPECT_NEAR(br->m_world.m[3][1], 52.0f, 1e-4f);
}

TEST_F(RenderObject, ParticleObjectsWithoutALoadedEffectDrawNothing) {
  GameObject* smoke = Make("Plain");
  smoke->SetParticlesName(StringId("particles/nothing"));
  ASSERT_EQ(smoke->GetVisualClass(), 1);
  VNX::GameRenderObj* r = Render(smoke);
  EXPECT_EQ(r->GetInner(), nullptr);
  EXPECT_EQ(r->GetStateIndex(), -1);
}

TEST_F(RenderObject, ShadowCastingFollowsTheObjectAndTheFirstMaterial) {
  SetData("tower", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
  GameObject* o = Make("Tower");
  VNX::GameRenderObj* r = Render(o);
  // No material on the first operation: it casts.
  EXPECT_FALSE(r->CastsNoShadow());
  RCPtr<VNX::Material> caster(new VNX::Material()), plain(new VNX::Material());
  caster->flags = VNX::kMtlCastShadow;
  plain->flags = VNX::kMtlDepthWrite;
  r->SetMaterial(caster);
  EXPECT_FALSE(r->CastsNoShadow());
  r->SetMaterial(plain);
  EXPECT_TRUE(r->CastsNoShadow());
  r->SetMaterial(caster);
  o->AddFlags(VNX::kObjNoShadowCast);
  EXPECT_TRUE(r->CastsNoShadow());
  o->RemoveFlags(VNX::kObjNoShadowCast);
  // The state's own no-shadow flag.
  ZMB::FindEntity(StringId("tower"))->GetState(idle)->m_nFlags |= 1;
  EXPECT_TRUE(r->CastsNoShadow());
  ZMB::FindEntity(StringId("tower"))->GetState(idle)->m_nFlags &= ~1;
  EXPECT_FALSE(r->CastsNoShadow());
}

TEST(Placement, TransformsCompareExactlyAndNaNNeverEquals) {
  VNX::Frame a, b;
  a.position = b.position = {1, 2, 3};
  EXPECT_TRUE(VNX::Transform3x4Equals(a, b));
  b.right.y = -0.0f;
  EXPECT_TRUE(VNX::Transform3x4Equals(a, b));
  b.scale = 1.0000001f;
  EXPECT_FALSE(VNX::Transform3x4Equals(a, b));
  VNX::Frame n;  // an unplaced frame holds a NaN
  EXPECT_FALSE(VNX::Transform3x4Equals(n, n));
}

TEST_F(RenderObject, CameraDistanceIsInRendererUnitsAtTheObjectsClock) {
  GameObject* o = Make("Plain", Point(0, 0, 0));
  o->SetPos(Point(1000, 0, 0), 0, 1000);  // halfway at t = 500
  SetTime(500);
  EXPECT_NEAR(VNX::GetCameraDistance({0, 0, 0}, o), 5.0f, 1e-4f);
  SetTime(1000);
  EXPECT_NEAR(VNX::GetCameraDistance({10, 3, 4}, o), 5.0f, 1e-4f);
}

}  // namespace

namespace {

TEST_F(RenderObject, TheDemoFieldIsATerrainDecalRebuiltWhenMovedAndWhenTheGroundChanges) {
  ZMB::ClassInfo* info = AddClass("Field", "field");
  info->enumFlags = ZMB::efVisible;
  info->sort_key = 3;
  ZMB::Terrain& ground = StartRealm(100);
  GameObject* field = Make("Field", Point(1600, 1600, 0));
  VNX::GameRenderObj* r = Render(field);
  ASSERT_NE(r->GetInner(), nullptr);
  ASSERT_EQ(r->GetInner()->GetTypeId(), VNX::TerrainDecalRenderObj::kTypeId);
  auto* decal = static_cast<VNX::TerrainDecalRenderObj*>(r->GetInner());
  EXPECT_EQ(decal->GetDecalSortKey() >> 16, 3u) << "the class's sort key in the high half";
  // Made and placed at once (the construction runs the update): 12 by 8 m on
  // the flat ground, 3 units above it.
  ASSERT_TRUE(decal->HasMesh());
  const DecalHeight flat = Heights(*decal);
  EXPECT_EQ(flat.low, 103);
  EXPECT_EQ(flat.high, 103);
  EXPECT_FLOAT_EQ(decal->GetLocalBox()[3], 6.0f);
  EXPECT_FLOAT_EQ(decal->GetLocalBox()[4], 4.0f);
  // A move rebuilds it around the new place.
  const i32 column = decal->GetOriginColumn();
  field->SetPosInstant(Point(2000, 1600, 0));
  r->UpdateBounds();
  EXPECT_EQ(decal->GetOriginColumn(), column + 2);
  // A heights edit beside it drops the render object in that frame ...
  for (size_t i = 0; i < size_t(ground.width) * ground.height; ++i) ground.visible[i] = 400;
  ground.MarkHeightsChanged(QTK::Box(Point(2600, 2600), Point(3000, 3000)));
  VNX::InvalidateDecalsOnTerrainChange();
  EXPECT_EQ(field->GetRenderObj(), nullptr);
  // ... and the next one that draws it builds it on the new heights.
  VNX::GameRenderObj* again = Render(field);
  again->UpdateBounds();
  auto* rebuilt = static_cast<VNX::TerrainDecalRenderObj*>(again->GetInner());
  ASSERT_TRUE(rebuilt && rebuilt->HasMesh());
  EXPECT_EQ(Heights(*rebuilt).low, 403);
}

}  // namespace
