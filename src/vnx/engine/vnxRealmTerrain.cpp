// The terrain set of a realm: the engine's frame reaches the realm's terrain
// system (patch tree, upkeep, water level) through it. The frame's views keep
// their culling state (frustum, eye, reflection flag) themselves; it is handed
// to the render view that the terrain system fills, and the visible records
// become the frame's patch list.
#include "vnx/engine/vnxRealmTerrain.h"

#include <memory>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/object/vnxPointLights.h"
#include "vnx/terrain/trObjectPass.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx/view/reRenderView.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"

namespace VNX {

namespace {

// The engine's culling as the terrain's object pass sees it.
class EngineObjectCuller final : public IObjectCuller {
 public:
  void SetCullFrustum(const Frustum& frustum) override {
    if (g_Engine) g_Engine->SetCameraFrustum(frustum);
  }
  void SetCullPlaneMask(u32 mask) override {
    if (g_Engine) g_Engine->SetObjectPlaneMask(mask);
  }
  bool CullObject(ZMB::GameObject* object, float scale, float minDist) override {
    return g_Engine && g_Engine->CullObject(object, scale, minDist);
  }
  IRenderObj* CreateRenderObj(ZMB::GameObject* object) override {
    return g_Engine ? g_Engine->CreateRenderObj(object) : nullptr;
  }
  void SubmitRenderObj(IRenderObj* renderObj, u32 objectFlags, u32 submitFlags) override {
    if (g_Engine) g_Engine->SubmitObject(renderObj, objectFlags, submitFlags);
  }
  void UpdatePointLights() override { PointLights::Update(Engine::GetSessionGameTime(), Engine::GetSessionAnimTime()); }
  // The view's distance scale (1.1 k for a level view).
  float GetCameraFactor() override {
    const FrameView* v = g_Engine ? g_Engine->GetCullView() : nullptr;
    return v && v->rv ? v->rv->view.distanceModifier : 1.0f;
  }
};

EngineObjectCuller g_culler;

Gfx::BaseTexture* ReflectionTexture() { return g_Engine ? g_Engine->GetReflectionTexture() : nullptr; }
Gfx::BaseTexture* RefractionTexture() { return g_Engine ? g_Engine->GetRefractionTexture() : nullptr; }

class RealmTerrainSet : public TerrainSet {
 public:
  void Init(ZMB::Terrain* t, i32 a, i32 b) override {
    TerrainSet::Init(t, a, b);
    if (!t || !t->IsAllocated()) return;
    // The realm's two object maps, when the terrain is the current realm's.
    ZMB::IMap* objects = nullptr;
    ZMB::IMap* small = nullptr;
    if (ZMB::g_pGameSession) {
      ZMB::Realm* realm = ZMB::g_pGameSession->GetCurrentRealm();
      if (realm && realm->GetTerrain() == t) {
        objects = realm->GetMainMap();
        small = realm->GetSmallObjectsMap();
      }
    }
    // The object pass hands its objects to the engine's culling.
    SetObjectCuller(&g_culler);
    m_system = std::make_unique<TerrainSystem>();
    m_system->Init(t, objects, small, g_Engine ? g_Engine->device : nullptr, nullptr);
    // The water runs on the session's clocks and samples the engine's targets.
    SetWaterClock(&Engine::GetSessionGameTime, &Engine::GetSessionAnimTime);
    SetWaterTargets(&ReflectionTexture, &RefractionTexture);
  }
  void Done() override {
    m_system.reset();
    TerrainSet::Done();
  }
  void CollectVisible(FrameView& view) override {
    if (!m_system || !view.rv) return TerrainSet::CollectVisible(view);
    RenderView& rv = *view.rv;
    rv.frustum = view.frustum;
    rv.isReflection = view.isReflection;
    // The reflection test wants the eye above the water: the main view's.
    if (!view.isReflection) m_mainEye = view.eye;
    rv.eye = view.isReflection ? m_mainEye : view.eye;
    m_system->CollectVisible(rv);
    if (!view.isReflection) {
      m_system->CollectPatchLights(rv);
      m_system->RequestLayerTextures(rv);
    }
    view.patches.clear();
    for (const TerrainPatchRecord& r : rv.terrain) {
      if (!r.IsVisible()) continue;
      VisiblePatch p;
      p.x = r.px;
      p.y = r.py;
      p.side = r.span;
      p.planeMask = static_cast<i32>(r.planeMask);
      view.patches.push_back(p);
    }
  }
  // The scene pass's terrain: one pass of the renderer over the view's records.
  // The pass ends after the water (DrawWater).
  void DrawTerrain(FrameView& view) override {
    TerrainRenderer* renderer = m_system ? m_system->GetRenderer() : nullptr;
    if (!renderer || !view.rv) return;
    renderer->BeginPass(view.rv);
    renderer->Draw(false, false);
  }
  // The water of a view other than the reflection view while
  // "vnx.RenderTerrain" is on, then the pass's patch counts.
  void DrawWater(FrameView& view) override {
    TerrainRenderer* renderer = m_system ? m_system->GetRenderer() : nullptr;
    if (!renderer || !view.rv) return;
    if (renderer->m_currentView != view.rv) renderer->BeginPass(view.rv);
    if (!view.isReflection && Var::RenderTerrain.Get() != 0) renderer->DrawWater(false);
    renderer->AddPassStats();
  }
  void SetWaterTexture(const char* name, i32 blendTime) override {
    if (TerrainRenderer* renderer = m_system ? m_system->GetRenderer() : nullptr)
      renderer->SetWaterTexture(name, blendTime);
  }
  // The objects of the view's patch records go to the engine's culling.
  void UpdateVisiblePatches(FrameView& view) override {
    for (VisiblePatch& p : view.patches) p.flags |= 1u;
    if (!m_system || !view.rv) return;
    m_system->UpdateVisiblePatches(*view.rv);
  }
  float GetNearestWaterLevel(const FrameView& view) override {
    if (!m_system || !view.rv) return 0.0f;
    m_system->UpdateWaterLevel(*view.rv);
    return m_system->GetWaterLevel();
  }
  void UpdateDirtyRegions() override {
    if (!m_system) return;
    if (refreshRequested) {
      m_system->RequestTypeTextureRefresh();
      refreshRequested = false;
    }
    m_system->RefreshTypeTexturesIfRequested();
    m_system->UpdateDirtyRegions();
  }
  void UpdateGrass() override {
    if (m_system) m_system->UpdateGrass();
  }
  void RebuildGrassCells() override {
    if (m_system) m_system->RebuildGrassCells();
  }
  TerrainSystem* GetSystem() const { return m_system.get(); }

 private:
  std::unique_ptr<TerrainSystem> m_system;
  Vector3F m_mainEye{0, 0, 0};
};

}  // namespace

TerrainSet* CreateRealmTerrainSet() { return new RealmTerrainSet(); }

TerrainSystem* GetRealmTerrainSystem() {
  const auto* set = g_Engine ? dynamic_cast<const RealmTerrainSet*>(g_Engine->terrain) : nullptr;
  return set ? set->GetSystem() : nullptr;
}

}  // namespace VNX
