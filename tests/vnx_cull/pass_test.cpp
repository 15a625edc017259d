// The terrain's object pass: which objects of a view's patch records reach the
// culling, with which plane mask and distance, and which grass cells are
// prepared; objects still lacking a render object get one first.
#include <gtest/gtest.h>

#include <cmath>

#include "vnx/engine/vnxRealmTerrain.h"
#include "vnx/terrain/trObjectPass.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx_cull/CullFixture.h"

using namespace CullTest;

namespace {

// The map flag that lets an object through in a reflection view; with the same patch and eye, an
// object holding just efVisible is passed over there.
constexpr QTK::u32 kEfVisibleInRefl = 0x1000;

// Records what the pass hands over.
class CullerDouble : public VNX::IObjectCuller {
 public:
  // The mask is copied at the moment of the call, so each entry shows the planes in force for that
  // object even if the pass changes them later.
  struct Call {
    ZMB::GameObject* object;
    QTK::u32 mask;
    float distance;
  };
  // A new frustum puts the mask back to its full value. A recorded 0x5 therefore proves that the
  // pass set the record's own mask after handing over the frustum.
  void SetCullFrustum(const VNX::Frustum&) override {
    ++frusta;
    mask = 0x0FFFFFFF;
  }
  void SetCullPlaneMask(QTK::u32 m) override { mask = m; }
  bool CullObject(ZMB::GameObject* object, float scale, float minDist) override {
    EXPECT_EQ(scale, 1.0f);
    calls.push_back({object, mask, minDist});
    return true;
  }
  VNX::IRenderObj* CreateRenderObj(ZMB::GameObject*) override { return new RenderObjDouble(); }
  void SubmitRenderObj(VNX::IRenderObj*, QTK::u32, QTK::u32) override { ++submitted; }
  float GetCameraFactor() override { return 1.0f; }

  bool Culled(ZMB::GameObject* o) const {
    for (const Call& c : calls)
      if (c.object == o) return true;
    return false;
  }
  std::vector<Call> calls;
  QTK::u32 mask = 0;
  int frusta = 0, submitted = 0;
};

// Global because the preparer is a plain function without a context argument. Run does not reset
// it, so the count adds up over all the runs of one test.
int g_grassCells = 0;
void CountGrass(QTK::i32, QTK::i32, float, float) { ++g_grassCells; }

class ObjectPass : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    system = VNX::GetRealmTerrainSystem();
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->GetObjectMap(), realm->GetMainMap());
    // With all three distances at -1 the classes have no fade range of their own, which leaves the
    // pass's radii to decide.
    AddFadeClass("Big", -1, -1, -1);
    AddFadeClass("Small", -1, -1, -1, true);
    VNX::Var::MapObjects.Set(1);
    VNX::Var::ShowSmallObjects.Set(1);
    // The setting is in metres and the pass compares in world units, 100 to the metre: 10 becomes
    // 1000.
    VNX::Var::const_SmallObjFadeMax.Set(10);  // r1 = 1000 world units
    VNX::Var::const_FadeCullRadius.Set(20);   // r2 = 2000
    g_grassCells = 0;
    VNX::SetGrassCellPreparer(&CountGrass);
  }
  // The preparer and the radii are global and outlive the fixture, so they are put back here
  // before the engine goes away.
  void TearDown() override {
    VNX::SetGrassCellPreparer(nullptr);
    VNX::Var::const_SmallObjFadeMax.Set(90);
    VNX::Var::const_FadeCullRadius.Set(90);
    Fixture::TearDown();
  }
  // One visible record of patch (px, py) with the span and plane mask; the
  // eye at (x, y) world units.
  void Run(QTK::i32 px, QTK::i32 py, QTK::i32 span, QTK::i32 eyeX, QTK::i32 eyeY, bool reflection = false,
           QTK::u32 planeMask = 0x5, float distanceSq = 4.0f) {
    // The main view of slot 0 is borrowed and its patch list replaced by a single record, so the
    // result depends on the arguments alone and not on what the last frame collected.
    VNX::RenderView& rv = *engine->GetSlot(0)->main.rv;
    rv.terrain.clear();
    VNX::TerrainPatchRecord r;
    r.px = px;
    r.py = py;
    r.span = span;
    r.planeMask = planeMask;
    r.distanceSq = distanceSq;
    r.flags = VNX::TerrainPatchRecord::kVisible;
    rv.terrain.push_back(r);
    rv.isReflection = reflection;
    // World units become metres, so an eye at x 5200 stands at 52 m; the height stays at 15 m.
    rv.eye = {eyeX * 0.01f, eyeY * 0.01f, 15.0f};
    // A fresh double for each run keeps the calls and the frustum count from carrying over.
    culler = CullerDouble();
    // The engine's own culler is kept and put back right after the pass, since the double is a
    // member of the fixture and must not stay registered beyond it.
    VNX::IObjectCuller* engineCuller = VNX::GetObjectCuller();
    VNX::SetObjectCuller(&culler);
    system->UpdateVisiblePatches(rv);
    VNX::SetObjectCuller(engineCuller);
    rv.isReflection = false;
    rv.terrain.clear();
  }
  VNX::TerrainSystem* system = nullptr;
  CullerDouble culler;
};

}  // namespace

TEST_F(ObjectPass, TheRadiiAndTheViewChooseWhichObjectsOfARecordAreCulled) {
  const QTK::u32 fcr = ZMB::efVisibleAfterFCR;
  ZMB::GameObject* plain = Place("Big", 1600, 1600);
  ZMB::GameObject* farSeen = Place("Big", 1700, 1600, 1000, ZMB::efVisible | fcr);
  ZMB::GameObject* mirrored = Place("Big", 1800, 1600, 1000, ZMB::efVisible | kEfVisibleInRefl);
  ZMB::GameObject* small = Place("Small", 1600, 1700);
  ZMB::GameObject* unseen = Place("Big", 1600, 1800, 1000, fcr);  // no efVisible
  // The small object has to be in the second map, with efVisible set there, or its expected misses
  // below would prove nothing.
  ASSERT_TRUE(realm->GetSmallObjectsMap()->GetEnumFlags(small) & ZMB::efVisible);
  struct Case {
    const char* what;
    QTK::i32 eyeX;
    bool reflection;
    bool plain, farSeen, mirrored, small;
  };
  // The record is patch (0, 0): x 0 .. 3200. r1 = 1000, r2 = 2000.
  const Case cases[] = {
      {"eye inside the record", 1000, false, true, true, true, true},
      {"exactly r2 away", 3200 + 2000, false, true, true, true, false},
      {"one unit past r2", 3200 + 2001, false, false, true, false, false},
      {"exactly r1 away", 3200 + 1000, false, true, true, true, true},
      {"reflection view", 1000, true, false, false, true, false},
  };
  // The distance runs from the eye to the nearest edge of the record, not to the object. At eye x
  // 5200 the gap to the edge at 3200 is 2000, which still counts as within r2; at 5201 only the
  // object with efVisibleAfterFCR is left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run(0, 0, 1, c.eyeX, 1600, c.reflection);
    EXPECT_EQ(culler.Culled(plain), c.plain);
    EXPECT_EQ(culler.Culled(farSeen), c.farSeen);
    EXPECT_EQ(culler.Culled(mirrored), c.mirrored);
    EXPECT_EQ(culler.Culled(small), c.small);
    EXPECT_FALSE(culler.Culled(unseen));
    EXPECT_EQ(culler.frusta, 1);
    // The planes the record straddles and its distance.
    for (const CullerDouble::Call& call : culler.calls) {
      EXPECT_EQ(call.mask, 0x5u);
      // The record holds the squared distance and the culler gets its root: 4 becomes 2.
      EXPECT_FLOAT_EQ(call.distance, 2.0f);
    }
  }
  // No grass in the reflection view; one cell per patch of the main view's record.
  EXPECT_EQ(g_grassCells, 4);
}

TEST_F(ObjectPass, MapObjectsOffCullsNothingAndAttachedObjectsAreLeftToTheirParent) {
  EntloadTest::LoadEntities(*mem, {{"box", "<entity><state id=\"idle\"/></entity>"}});
  ZMB::GetClassInfo(QTK::StringId("Big"))->entity = ZMB::FindEntity(QTK::StringId("box"));
  ZMB::GameObject* parent = Place("Big", 1600, 1600);
  ZMB::GameObject* child = Place("Big", 1600, 1600);
  ZMB::GameObject* small = Place("Small", 1600, 1700);
  parent->Attach(child, 0);
  ASSERT_EQ(child->GetParent(), parent);
  Run(0, 0, 1, 1600, 1600);
  EXPECT_TRUE(culler.Culled(parent));
  EXPECT_FALSE(culler.Culled(child));
  EXPECT_TRUE(culler.Culled(small));
  // MapObjects wins over ShowSmallObjects: with it off, even the small object that was culled a
  // moment ago is left out, whichever value the other has.
  for (int showSmall : {0, 1}) {
    VNX::Var::MapObjects.Set(0);
    VNX::Var::ShowSmallObjects.Set(showSmall);
    Run(0, 0, 1, 1600, 1600);
    EXPECT_TRUE(culler.calls.empty());
  }
}

TEST_F(ObjectPass, AMergedRecordPreparesAllItsGrassCellsAndQueriesItsWholeBox) {
  ZMB::GameObject* a = Place("Big", 100, 100);
  ZMB::GameObject* b = Place("Big", 6300, 6300);
  // A span of 16 covers 16 x 16 patches, hence 256 cells, and a box of 16 * 3200 = 51200 units a
  // side, larger than the realm itself. Object b stands in patch (1, 1), so a query of the first
  // patch alone would miss it.
  Run(0, 0, 16, 100, 100);
  EXPECT_EQ(g_grassCells, 256);
  EXPECT_TRUE(culler.Culled(a));
  EXPECT_TRUE(culler.Culled(b));
  // Exactly two calls, so no object is handed over twice although the record spans many patches.
  EXPECT_EQ(culler.calls.size(), 2u);
  // The radius is inclusive: 52200 - 51200 = 1000 is within it, and one unit more is not.
  EXPECT_TRUE(VNX::BoxWithinRadius(QTK::Box(QTK::Point(0, 0), QTK::Point(51200, 51200)), QTK::Point(52200, 100), 1000));
  EXPECT_FALSE(VNX::BoxWithinRadius(QTK::Box(QTK::Point(0, 0), QTK::Point(51200, 51200)), QTK::Point(52201, 100), 1000));
}

TEST_F(ObjectPass, ObjectsListedAsLackingARenderObjectGetOneAndTheListEmpties) {
  ZMB::GameObject* always = Place("Big", 1600, 1600);
  always->SetHierarchyFlags(ZMB::gofAlwaysRenderable);
  ZMB::GameObject* gone = Place("Big", 1700, 1600);
  gone->SetHierarchyFlags(ZMB::gofAlwaysRenderable);
  ASSERT_EQ(realm->GetMainMap()->GetAlwaysRenderable().size(), 2u);
  // A destroyed object leaves the list.
  gone->Destroy(1);
  ASSERT_EQ(realm->GetMainMap()->GetAlwaysRenderable().size(), 1u);
  // The record is patch (1, 1), which starts at 3200, while the object stands at 1600. Its render
  // object thus comes from the list and not from being found in a visible patch.
  Run(1, 1, 1, 1600, 1600);
  EXPECT_NE(always->GetRenderObj(), nullptr);
  EXPECT_TRUE(realm->GetMainMap()->GetAlwaysRenderable().empty());
}
