// Culling by distance and fade, the once-per-collection submission, the depth
// pre-pass of opaque objects, attached objects, the collector's slices and
// ages, and the frame hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "vnx_cull/CullFixture.h"

using namespace CullTest;

namespace {

class Cull : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    EntloadTest::LoadEntities(*mem, {{"box", "<entity><state id=\"idle\"><attach name=\"Top\" "
                                             "spot_pos=\"0,0,300\"/></state></entity>"}});
    entity = ZMB::FindEntity(QTK::StringId("box"));
    ASSERT_NE(entity, nullptr);
  }
  void AddClass(const char* name, QTK::i32 min, QTK::i32 max, QTK::i32 range) {
    AddFadeClass(name, min, max, range);
    ZMB::GetClassInfo(QTK::StringId(name))->entity = entity;
  }
  ZMB::Entity* entity = nullptr;
};

}  // namespace

TEST_F(Cull, AClassSpreadsItsFadeDistancesOverItsRange) {
  struct Case {
    const char* name;
    QTK::i32 min, max, range;
    QTK::i16 nearD, farD;  // -2: spread, checked below
  };
  const Case cases[] = {
      {"Solid", 50, 50, -1, 50, 50},   // no fade band
      {"Never", -1, -1, -1, -1, -1},   // never distance-culled
      {"HalfSet", -1, 80, 10, -1, -1},
      {"Band", 40, 40, 20, 30, 50},
      {"OddBand", 40, 40, 21, 30, 50},  // the half range truncates
      {"Spread", 10, 30, -1, -2, -2},   // range max - min = 20
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddClass(c.name, c.min, c.max, c.range);
    if (c.nearD != -2) {
      ZMB::GameObject* o = Place(c.name, 2000, 3200);
      const VNX::ViewDistances d = VNX::Engine::ComputeViewDistances(o);
      EXPECT_EQ(d.nearD, c.nearD);
      EXPECT_EQ(d.farD, c.farD);
      continue;
    }
    std::set<QTK::i32> seen;
    for (int i = 0; i < 64; ++i) {
      ZMB::GameObject* o = Place(c.name, 2000 + i, 3200);
      const VNX::ViewDistances d = VNX::Engine::ComputeViewDistances(o);
      const QTK::i32 v = d.nearD + 10;
      EXPECT_EQ(d.farD, v + 10);
      EXPECT_GE(v, 10);
      EXPECT_LT(v, 30);
      seen.insert(v);
    }
    EXPECT_GT(seen.size(), 4u);
  }
}

TEST_F(Cull, DistanceDecidesVisibilityAndTheBandFades) {
  AddClass("Solid", 50, 50, -1);
  AddClass("Band", 40, 40, 20);
  AddClass("Never", -1, -1, -1);
  const VNX::FrameView* v = engine->GetCullView();
  ASSERT_NE(v, nullptr);
  // A level view: one distance unit is one metre, the eye at x = 1 m.
  ASSERT_FLOAT_EQ(v->rv->view.distanceModifier, 1.0f);
  ASSERT_FLOAT_EQ(v->eye.x, 1.0f);
  struct Case {
    const char* cls;
    QTK::i32 ahead;  // world units ahead of the eye
    float minDist;
    bool visible;
    float fade;
  };
  const Case cases[] = {
      {"Solid", 4900, 0, true, 1.0f},   // opaque up to the far distance
      {"Solid", 5000, 0, false, 0},     // d2 = farD^2 is out
      {"Solid", 1000, 51, false, 0},    // the patch lies beyond the far distance
      {"Band", 2000, 0, true, 1.0f},    // before the band
      {"Band", 4000, 0, true, 0.5f},    // half way through the band
      {"Band", 3000, 0, true, 1.0f},    // the band starts at near
      {"Never", 6000, 0, true, 1.0f},   // no distance test
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " at " + std::to_string(c.ahead));
    ZMB::GameObject* o = Place(c.cls, 100 + c.ahead, 3200);
    EXPECT_EQ(CullOnce(o, c.minDist), c.visible);
    RenderObjDouble* r = Double(o);
    if (!c.visible) {
      if (r) EXPECT_EQ(r->submits[0], 0);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->submits[0], 1);
    EXPECT_NEAR(r->GetFade(), c.fade, 1e-4f);
    EXPECT_EQ(r->m_nLastDrawnFrame, engine->GetFrameCounter());
  }
}

TEST_F(Cull, ARenderObjectIsSubmittedOncePerCollectionAndOnlyOpaqueOnesEnterTheDepthPrePass) {
  AddClass("Band", 40, 40, 20);
  ZMB::GameObject* opaque = Place("Band", 2100, 3200);
  ZMB::GameObject* faded = Place("Band", 4100, 3200);
  ZMB::GameObject* blended = Place("Band", 2100, 3300);
  ASSERT_TRUE(CullOnce(opaque));
  ASSERT_TRUE(CullOnce(faded));
  ASSERT_TRUE(CullOnce(blended));
  Double(blended)->transparent = true;
  // A second patch reaching the same objects in the same collection.
  engine->AdvanceObjectStamp();
  for (int twice = 0; twice < 2; ++twice)
    for (ZMB::GameObject* o : {opaque, faded, blended}) engine->CullObject(o, 1.0f, 0.0f);
  EXPECT_EQ(Double(opaque)->submits[0], 2);
  EXPECT_EQ(Double(opaque)->submits[2], 2);
  EXPECT_EQ(Double(faded)->submits[0], 2);
  EXPECT_EQ(Double(faded)->submits[2], 0);  // opacity below 1
  EXPECT_EQ(Double(blended)->submits[0], 2);
  EXPECT_EQ(Double(blended)->submits[2], 1);  // only before it blended
}

TEST_F(Cull, AnAttachedObjectTakesItsRootsDistancesAndIsCulledOnlyWithEfVisible) {
  AddClass("Solid", 50, 50, -1);
  AddClass("Never", -1, -1, -1);
  ZMB::GameObject* root = Place("Solid", 2100, 3200);
  ZMB::GameObject* shown = Place("Never", 2100, 3200);
  ZMB::GameObject* hidden = Place("Never", 2100, 3200, 1000, 0);
  root->Attach(shown, 0);
  root->Attach(hidden, 0);
  ASSERT_EQ(shown->GetParent(), root);
  const VNX::ViewDistances d = engine->GetViewDistances(shown);
  EXPECT_EQ(d.nearD, 50);
  EXPECT_EQ(d.farD, 50);
  EXPECT_TRUE(CullOnce(root));
  ASSERT_NE(Double(shown), nullptr);
  EXPECT_EQ(Double(shown)->submits[0], 1);
  EXPECT_EQ(Double(shown)->m_nViewFar, 50);
  EXPECT_EQ(hidden->GetRenderObj(), nullptr);
  // Beyond the root's far distance the attached object goes with it.
  ZMB::GameObject* far = Place("Solid", 5500, 3200);
  ZMB::GameObject* child = Place("Never", 5500, 3200);
  far->Attach(child, 0);
  EXPECT_FALSE(CullOnce(far));
  EXPECT_EQ(child->GetRenderObj(), nullptr);
}

TEST_F(Cull, AFrameThroughTheObjectPassSubmitsTheObjectsOfVisiblePatches) {
  AddClass("Solid", 50, 50, -1);
  ZMB::GameObject* ahead = Place("Solid", 3000, 3100);
  ZMB::GameObject* hidden = Place("Solid", 3000, 3100, 1000, 0);  // no efVisible
  engine->Render(0);
  ASSERT_NE(Double(ahead), nullptr);
  EXPECT_EQ(Double(ahead)->submits[0], 1);
  EXPECT_EQ(hidden->GetRenderObj(), nullptr);
  engine->Render(0);
  EXPECT_EQ(Double(ahead)->submits[0], 2);
}

TEST_F(Cull, TheCollectorVisitsSlicesAndDropsRenderObjectsAfterTwoHundredIdleFrames) {
  VNX::RenderObjGC gc;
  AddClass("Solid", 50, 50, -1);
  auto fill = [&](int n, QTK::u32 lastDrawn) {
    std::vector<ZMB::GameObject*> out;
    for (int i = 0; i < n; ++i) {
      ZMB::GameObject* o = Place("Solid", 100 + i, 100);
      auto* r = new RenderObjDouble();
      r->m_nLastDrawnFrame = lastDrawn;
      o->SetRenderObj(r);
      gc.AddObject(o);
      gc.AddObject(o);  // a second add changes nothing
      out.push_back(o);
    }
    return out;
  };
  struct Case {
    int size;
    size_t leftAfterOneFrame;
  };
  for (const Case& c : {Case{63, 0}, Case{64, 63}, Case{640, 630}}) {
    SCOPED_TRACE(c.size);
    fill(c.size, 1);
    ASSERT_EQ(gc.GetObjects().size(), static_cast<size_t>(c.size));
    gc.Update(1000);
    EXPECT_EQ(gc.GetObjects().size(), c.leftAfterOneFrame);
    for (size_t i = 0; i < gc.GetObjects().size(); ++i)
      EXPECT_EQ(dynamic_cast<VNX::IRenderObj*>(gc.GetObjects()[i]->GetRenderObj())->m_nCollectorIndex,
                static_cast<QTK::i32>(i));
    gc.ReleaseAll();
  }
  // Drawn in frame 100: kept through frame 300, dropped from 301.
  ZMB::GameObject* o = fill(1, 100)[0];
  gc.Update(300);
  EXPECT_NE(o->GetRenderObj(), nullptr);
  gc.Update(301);
  EXPECT_EQ(o->GetRenderObj(), nullptr);
  EXPECT_TRUE(gc.GetObjects().empty());
  // Frame counts wrap: drawn just before the wrap, still young just after it.
  ZMB::GameObject* wrapped = fill(1, 0xFFFFFFF0u)[0];
  gc.Update(5);
  EXPECT_NE(wrapped->GetRenderObj(), nullptr);  // 0xFFFFFFF0 + 200 wraps to 184
  gc.Update(185);
  EXPECT_EQ(wrapped->GetRenderObj(), nullptr);
  gc.ReleaseAll();
}

TEST_F(Cull, ADetachedRenderObjectNeverDrawnGoesOnlyOnReleaseAll) {
  const int before = RenderObjDouble::s_alive;
  {
    VNX::RenderObjGC gc;
    auto* never = new RenderObjDouble();
    auto* old = new RenderObjDouble();
    old->m_nLastDrawnFrame = 50;
    gc.AddRenderObj(never);
    gc.AddRenderObj(old);
    gc.AddRenderObj(never);
    ASSERT_EQ(gc.GetDetached().size(), 2u);
    gc.Update(100000);
    ASSERT_EQ(gc.GetDetached().size(), 1u);
    EXPECT_EQ(gc.GetDetached()[0], never);
    EXPECT_EQ(never->m_nCollectorIndex, 0);
    for (QTK::u32 f = 100001; f < 100100; ++f) gc.Update(f);
    EXPECT_EQ(gc.GetDetached().size(), 1u);
    gc.ReleaseAll();
    EXPECT_TRUE(gc.GetDetached().empty());
    EXPECT_EQ(RenderObjDouble::s_alive, before);
  }
}

namespace {

std::vector<std::string> g_calls;

class Hook : public VNX::IFrameHooks {
 public:
  explicit Hook(std::string name) : m_name(std::move(name)) {}
  void OnFrameBegin() override { g_calls.push_back(m_name + " begin"); }
  void OnFrameEnd() override { g_calls.push_back(m_name + " end"); }

 private:
  std::string m_name;
};

}  // namespace

TEST_F(Cull, FrameHooksRunInListOrderAroundMainViewsOnly) {
  g_calls.clear();
  const size_t base = VNX::FrameHooks::GetCount();
  {
    Hook twice("b");
    VNX::FrameHooks::Register(&twice);
    VNX::FrameHooks::Register(&twice);
    {
      Hook once("a");
      VNX::FrameHooks::Register(&once);
      VNX::FrameHooks::Unregister(&twice);  // the first entry goes
      ASSERT_EQ(VNX::FrameHooks::GetCount(), base + 2);
      VNX::ViewSlot* slot = engine->GetSlot(0);
      engine->CollectView(slot->reflection);
      EXPECT_TRUE(g_calls.empty());
      engine->CollectView(slot->main);
      EXPECT_EQ(g_calls, (std::vector<std::string>{"b begin", "a begin", "b end", "a end"}));
    }
    EXPECT_EQ(VNX::FrameHooks::GetCount(), base + 1);
  }
  EXPECT_EQ(VNX::FrameHooks::GetCount(), base);
  // Registered twice and destroyed once: one entry stays.
  auto* hook = new Hook("c");
  VNX::FrameHooks::Register(hook);
  VNX::FrameHooks::Register(hook);
  delete hook;
  EXPECT_EQ(VNX::FrameHooks::GetCount(), base + 1);
  VNX::FrameHooks::Unregister(hook);
  EXPECT_EQ(VNX::FrameHooks::GetCount(), base);
}

TEST_F(Cull, AnObjectMovedOutOfRangeFadesOutAndItsRenderObjectGoesTwoHundredFramesLater) {
  AddClass("Band", 40, 40, 20);  // fades from 30 m to 50 m
  ZMB::GameObject* o = Place("Band", 2100, 3100);
  engine->Render(0);
  RenderObjDouble* r = Double(o);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->m_nCollectorIndex, 0);
  EXPECT_FLOAT_EQ(r->GetFade(), 1.0f);
  // Through the band the fade falls with the distance.
  o->SetPosInstant(QTK::Point(100 + 4500, 3100, 1000));
  engine->Render(0);
  EXPECT_NEAR(r->GetFade(), 0.25f, 1e-3f);
  const QTK::u32 lastDrawn = r->m_nLastDrawnFrame;
  // Out of range it is no longer drawn; the collector lets it go once more
  // than 200 frames have passed.
  o->SetPosInstant(QTK::Point(100 + 5500, 3100, 1000));
  engine->Render(0);
  EXPECT_EQ(r->m_nLastDrawnFrame, lastDrawn);
  while (engine->GetFrameCounter() <= lastDrawn + 200) {
    ASSERT_EQ(Double(o), r);
    engine->Render(0);
  }
  // The frame start after frame lastDrawn + 200 drops it.
  engine->Render(0);
  EXPECT_EQ(o->GetRenderObj(), nullptr);
  EXPECT_TRUE(engine->collector->GetObjects().empty());
  // Back in range it gets a new one.
  o->SetPosInstant(QTK::Point(2100, 3100, 1000));
  engine->Render(0);
  EXPECT_NE(Double(o), nullptr);
}
