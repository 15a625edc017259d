// The engine on the recording back-end over a running flat realm: a memory
// tree with the engine's few effects, a game session whose current realm is a
// flat 64 x 64 m terrain (ground at 10 m, 2 x 2 patches) with its two object
// maps, and the engine's terrain set over it. Render objects are doubles that
// record which of the view's queues they were submitted to.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/engine/vnxRenderObjGC.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/view/reRenderView.h"
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/map/mpMap.h"
#include "zmb/obj/obEntityRegistry.h"
#include "vnx_engine/engine_support.h"
#include "zmb_map_realm/RealmHarness.h"

namespace CullTest {

namespace Gfx = Platform::Gfx;
using EngineTest::ReadSource;

// A render object that draws nothing and counts its submissions per queue
// index of the view it was submitted to (0 main, 2 depth pre-pass, 3 shadow).
class RenderObjDouble : public VNX::IRenderObj {
 public:
  static inline int s_alive = 0;
  RenderObjDouble() {
    ++s_alive;
    m_transform.position = {0, 0, 0};
  }
  ~RenderObjDouble() override { --s_alive; }
  void SetMesh(QTK::RCPtr<VNX::IMesh>&) override {}
  void SetMaterial(QTK::RCPtr<VNX::Material>&) override {}
  void Submit(VNX::IRenderQueue* queue) override {
    for (int i = 0; i < 4; ++i)
      if (VNX::g_Engine && VNX::g_Engine->GetCullView() && VNX::g_Engine->GetCullView()->rv->queues[i] == queue)
        ++submits[i];
  }
  void UpdateBounds() override { m_worldSphere = {m_transform.position, 1.0f}; }
  void UpdateAnimation(QTK::u32 time) override { lastTime = time; }
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override { return sphere; }
  const float* GetLocalBox() override { return box; }
  QTK::u32 GetOpCount() override { return 0; }
  VNX::IRenderOp* GetOp(QTK::u32) override { return nullptr; }
  float GetOpacity() override { return m_fFade; }
  bool IsTransparent() override { return transparent; }
  QTK::u32 GetTypeId() override { return 7; }

  int submits[4] = {};
  QTK::u32 lastTime = 0;
  bool transparent = false;
  float sphere[4] = {0, 0, 0, 1};
  float box[6] = {-1, -1, -1, 1, 1, 1};
};

// Every game render object the engine makes is a double placed at the object.
inline VNX::IRenderObj* MakeDouble(ZMB::GameObject* object, QTK::i32) {
  auto* r = new RenderObjDouble();
  const QTK::Point p = object->GetVisualPos(object->GetClockTime());
  r->m_transform.position = {p.x * 0.01f, p.y * 0.01f, p.z * 0.01f};
  r->UpdateBounds();
  // As the game render object does: watched unless always renderable.
  if (VNX::g_Engine && VNX::g_Engine->collector && !(object->GetFlags() & ZMB::gofAlwaysRenderable))
    VNX::g_Engine->collector->AddObject(object, r);
  return r;
}

class Fixture : public RealmTest::RealmFixture {
 protected:
  void SetUp() override {
    RealmTest::RealmFixture::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ZMB::HandleManager::Destroy();
    ZMB::HandleManager::Create(4096, 2048);
    for (const char* f : {"shaders/VNX/UIL.fx", "shaders/VNX/ErrorShader.fx", "shaders/VNX/common.fh",
                          "shaders/VNX/PostFrame.fx", "Common/ui/system/ppframe.dds"}) {
      const std::string path = f;
      mem->CreatePath(path.substr(0, path.rfind('/')).c_str());
      mem->WriteFile(f, ReadSource(std::string("data/") + f));
    }
    EngineTest::g_profile = Gfx::Profile{};
    Gfx::SetSystemFactory(&EngineTest::RecordingFactory);
    VNX::Var::EnablePostprocess.Set(0);
    VNX::SetTerrainSetFactory(nullptr);
    hooks.create = &MakeDouble;
    VNX::SetGameRenderObjHooks(hooks);
    engine = new VNX::Engine();
    VNX::RenderSettings s;
    s.width = 640;
    s.height = 480;
    s.deviceFlags = VNX::kDeviceDepth24 | VNX::kDeviceColor32;
    ASSERT_TRUE(engine->Init(s));
    engine->InitScene();
    view.InitDefaults();
    engine->SetCamera(&view);
    // The flat realm.
    mem->CreatePath("Flat");
    auto t = TerrainTest::MakeTerrain(33, 33, 1000);
    RealmTest::WriteRealmFiles(*t, "Flat/", "Flat");
    ASSERT_TRUE(session->Start(new ZMB::Realm("Flat/")));
    realm = session->GetCurrentRealm();
    engine->SetRealmTerrain(realm->GetTerrain(), 0, 0);
    // A level view along +x from (1, 32, 12), the first frame presented.
    Look({1, 32, 12}, {40, 32, 12});
    engine->Render(0);
  }
  void TearDown() override {
    engine->SetRealmTerrain(nullptr, 0, 0);
    session->Stop();
    delete engine;
    engine = nullptr;
    VNX::SetGameRenderObjHooks({});
    VNX::SetTerrainSetFactory(nullptr);
    Gfx::SetSystemFactory(nullptr);
    VNX::ResetRenderSettings();
    RealmTest::RealmFixture::TearDown();
  }
  void Look(const QTK::Vector3F& eye, const QTK::Vector3F& target) {
    view.frame.LookAt(target, eye, {0, 0, 1});
    view.UpdateProjection();
  }
  // A class with the three fade distances (renderer units).
  static void AddFadeClass(const char* name, QTK::i32 min, QTK::i32 max, QTK::i32 range, bool small = false) {
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    info->small_obj = small;
    info->fade_distance_min = min;
    info->fade_distance_max = max;
    info->fade_distance_range = range;
    auto& slot = ZMB::GetClassInfoMap()[QTK::StringId(name)];
    delete slot;
    slot = info;
  }
  // An object of the class at a world position (z 1000 unless given) with the
  // map flags (efVisible unless given).
  ZMB::GameObject* Place(const char* cls, QTK::i32 x, QTK::i32 y, QTK::i32 z = 1000, QTK::u32 enumFlags = ZMB::efVisible) {
    ZMB::GameObject* o = ZMB::GameObject::Create(QTK::StringId(cls));
    EXPECT_NE(o, nullptr);
    if (!o) return nullptr;
    o->SetPosInstant(QTK::Point(x, y, z));
    // Exactly these flags (construction sets some of its own).
    if (ZMB::IMap* map = o->GetMap()) map->ReplaceEnumFlags(o, enumFlags);
    return o;
  }
  RenderObjDouble* Double(ZMB::GameObject* o) { return dynamic_cast<RenderObjDouble*>(o->GetRenderObj()); }
  // One cull of the object against the last built main view, in a new
  // collection.
  bool CullOnce(ZMB::GameObject* o, float minDist = 0.0f) {
    engine->AdvanceObjectStamp();
    return engine->CullObject(o, 1.0f, minDist);
  }

  VNX::Engine* engine = nullptr;
  VNX::View view;
  VNX::GameRenderObjHooks hooks;
  ZMB::Realm* realm = nullptr;
};

}  // namespace CullTest
