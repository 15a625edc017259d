// One frame: the build side (view pair, scene environment, camera, visible
// terrain and objects) and the present side (clock, views, post-processing,
// 2D interface, screenshots, present), on the main thread or split with the
// game-logic thread ("vnx.RenderMT"). Also the render hooks, the rebuild list
// and the interface-only frame.
#include <cmath>
#include <map>
#include <mutex>

#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/system/crSystem.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/billboard/vnxBillboardObjects.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/pardraw/parDraw.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reDynamicTextures.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/coderender/vnxCodeRenderable.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/engine/vnxRenderObjGC.h"
#include "vnx/sky/skSkyCylinder.h"
#include "vnx/gr/vnxDebugRender.h"
#include "vnx/gr/vnxDebugText3D.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/shader/reShader.h"
#include "vnx/shadow/reShadowBias.h"
#include "vnx/shadow/reShadowmap.h"
#include "vnx/ui/uiCursor.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/view/reRenderView.h"
#include "zmb/app/game/appGame.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpRealm.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obObject.h"
#include "zmb/obj/obTickCount.h"
#include "zmb/lua/luaBase.h"

namespace VNX {

namespace {

// The hooks in the order of their addresses.
std::set<IRenderHook*>& Hooks() {
  static std::set<IRenderHook*> hooks;
  return hooks;
}

void Sleep0() { std::this_thread::yield(); }

}  // namespace

// --- Clock ------------------------------------------------------------------------

void FrameTimer::Start(u32 now) {
  startTick = lastTick = now;
  gameTime = gameDelta = clock = clockDelta = lastReal = 0.0f;
  timeScale = 1.0f;
  timeOffset = 0.0f;
}

void FrameTimer::Update(u32 now) {
  const float real = static_cast<float>(now - startTick) * 0.001f;
  const u32 gap = now - lastTick;
  const float oldClock = clock;
  const float oldGame = gameTime;
  // A gap over 2 s (a pause, a hitch) adds nothing.
  if (gap <= 2000) clock += static_cast<float>(gap) * 0.001f;
  gameTime = clock * timeScale + timeOffset;
  gameDelta = gameTime - oldGame;
  clockDelta = clock - oldClock;
  lastReal = real;
  lastTick = now;
}

// --- Render hooks ------------------------------------------------------------------

IRenderHook::~IRenderHook() { UnregisterRenderHook(this); }

void RegisterRenderHook(IRenderHook* hook) {
  if (hook) Hooks().insert(hook);
}

void UnregisterRenderHook(IRenderHook* hook) { Hooks().erase(hook); }

void CallRenderHooks(i32 pass) {
  // A hook may unregister itself while it draws: walk a copy.
  const std::vector<IRenderHook*> hooks(Hooks().begin(), Hooks().end());
  for (IRenderHook* h : hooks)
    if (Hooks().count(h)) h->Render(pass);
}

namespace {
SceneOverlayHooks g_overlay;
}  // namespace

void SetSceneOverlayHooks(const SceneOverlayHooks& hooks) { g_overlay = hooks; }

bool IsTerrainHiddenByOverlay() { return g_overlay.terrainHidden && g_overlay.terrainHidden(); }

// --- Frame ---------------------------------------------------------------------------

void Engine::Render(i32 t) {
  if (!m_sceneReady) return;
  const bool mainThread = IsMainThread();
  const bool mt = Var::RenderMT.Get() != 0;
  const bool pause = Var::PauseRQ.Get() != 0;
  if (mainThread) {
    if (!building && split != mt) {
      split = mt;
      if (mt) buildWanted = true;
    }
    if (paused != pause) {
      paused = pause;
      frozen = false;
    }
  }
  bool build, present;
  if (split) {
    build = !mainThread;
    present = mainThread;
  } else {
    if (!mainThread) return;
    build = present = true;
    buildWanted = true;
  }
  const bool wasBuild = build;
  if (frozen)
    build = false;
  else if (build)
    BuildScene();
  if (present) {
    // The split present side waits for the other thread's build; while the
    // builds are frozen it draws the last pair again instead of waiting for a
    // build that does not come.
    if (split) {
      while (!frozen && !(buildSlot && buildSlot->main.built)) {
        if (QTK::g_dcDebug.enabled) QTK_LOG(QTK::g_dcDebug, "  ...waiting for scene to be built\n");
        Sleep0();
        if (!split) break;
      }
    }
    BeginFrame(t);
    if (split) buildWanted = true;
  }
  if (build) BuildReflectionView();
  if (present) DrawReflectionView();
  if (build) FinishMainView();
  if (present) DrawShadowPass();
  if (wasBuild) UIL::BuildFrame();
  if (present) DrawFrame();
  if (paused && build) frozen = true;
}

void Engine::BuildScene() {
  building = true;
  buildWanted = false;
  // 2. The pair not being presented; single-threaded frames use slotA.
  ViewSlot* chosen = slotA == presentSlot ? slotB : slotA;
  chosen->main.built = false;
  buildSlot = split ? chosen : slotA;
  // 3. The realm's scene environment.
  ApplySceneParams();
  // 4. The shadow bias sets take their faces for this frame's block (and,
  // while the tweak switch is on, their values from the scripts).
  if (g_ShadowBias) {
    if (Var::EnableShadowTweak.Get() != 0) {
      QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
      g_ShadowBias->Reload();
    }
    g_ShadowBias->UpdateFaceModes(*params);
  }
  // 5. The camera and its frustum.
  if (camera) {
    ApplyCamera();
    if (cameraFrustum) cameraFrustum->Build(*camera);
  }
  // 6.
  const float range = params->GetFloat(RenderParams::kShadowmapRange);
  shadowRangeSq = shadowRangeSqOuter = range * range;
  // 7.
  UpdateWind();
  // 8. The main view.
  FrameView& v = buildSlot->main;
  v.rv->ClearFrame();
  v.ClearFlags();
  v.active = true;
  params->Copy(*v.rv->params);
  v.passId = 0;
  v.passFlags = GetActiveRenderSettings().shadowmap ? 3u : 1u;
  if (camera) v.rv->view = *camera;
  v.frustum.Build(v.rv->view);
  v.eye = v.rv->view.frame.position;
  eyePosition = v.eye;
  lastMainView = &v;
  if (terrain) terrain->CollectVisible(v);
  v.collected = true;
  // 9. The reflection view.
  FrameView& r = buildSlot->reflection;
  r.rv->ClearFrame();
  r.ClearFlags();
  r.active = true;
  r.isReflection = true;
  params->Copy(*r.rv->params);
  r.passId = 1;
  r.passFlags = 1;
  // 10. The grass renderer releases the cells whose grass changed.
  if (terrain) terrain->RebuildGrassCells();
}

void Engine::FinishMainView() {
  FrameView& v = buildSlot->main;
  v.active = true;
  v.collecting = true;
  if (IsMainThread()) CollectView(v);
  v.collecting = false;
  v.built = true;
  building = false;
}

void Engine::CollectView(FrameView& v) {
  collectView = &v;
  // 2. For the main view: the shadow map's points, the frame hooks' begin,
  // (then the texture-streaming priorities).
  const bool shadowed = shadowmap && !v.isReflection && (v.passFlags & 2u) != 0;
  if (!v.isReflection) {
    shadowMapsOn = shadowed;
    shadowIdBuffer = shadowed && shadowmap->GetMode() == kShadowProjected;
  }
  if (shadowed) {
    v.rv->frustum = v.frustum;
    shadowmap->PreparePoints(terrain ? terrain->terrain : nullptr, *v.rv);
  }
  if (!v.isReflection) FrameHooks::CallFrameBegin();
  // Culling asks for the textures of what it sees while streaming is on; the
  // requested priorities were reset by the texture manager's step at frame
  // start.
  if (!v.isReflection) streaming = TextureManager::IsDTMEnabled();
  // 3.
  v.rv->queues[0]->SetPass(v.passId);
  v.rv->queues[1]->SetPass(v.passId);
  // 4. The objects of the visible patches.
  if (terrain) terrain->UpdateVisiblePatches(v);
  // 5.
  AdvanceObjectStamp();
  // 6. For the main view: the shadow projection (the terrain layer textures and
  // one streaming step come here), the particle pass under the particle lock,
  // then the frame hooks' end.
  if (shadowed) shadowmap->UpdateProjection();
  if (streaming && !v.isReflection) TextureManager::UpdateDTM();
  if (particles && !v.isReflection) {
    ZMB::Realm* realm = GetCurrentRealm();
    std::lock_guard<std::recursive_mutex> hold(GetParticlesLock());
    particles->CollectFrame(v.frustum.planes[0], v.rv->view.view, realm ? realm->GetSceneParams() : nullptr,
                            renderTime);
  }
  if (!v.isReflection) FrameHooks::CallFrameEnd();
  collectView = nullptr;
}

void Engine::BeginFrame(i32 t) {
  framing = true;
  // 2.
  if (HasDeferredWork()) BufferUpload::FlushDeferred();
  // 3.
  if (buildSlot) presentSlot = buildSlot;
  if (split) buildSlot = nullptr;
  // 4.
  ResetDeviceState();
  // 5.
  if (shadowmap) shadowmap->Init(false);
  // 6.
  UpdateReflectionTarget();
  UpdateRefractionTarget();
  // 7.
  BillboardObjects::Update();
  // 8. The terrain set's upkeep.
  if (terrain) {
    terrain->typeRemap = false;
    terrain->UpdateDirtyRegions();
  }
  // 9.
  renderTime = t;
  objectPlaneMask = 0x0FFFFFFF;
  // 10. A new texture set (or a reload request) takes effect here.
  UpdateTextures();
  // 11.
  clock.Update(ZMB::GetTickCount());
  clockMs = static_cast<i32>(clock.clock * 1000.0f);
  // 12.
  animTime = GetSessionAnimTime();
  // 13.
  device->BeginScene();
  CallRenderHooks(0);
  // 14. The texture-priority inputs: the streaming minimum (none while
  // streaming is off) and the output height.
  textureStreamingMin = TextureManager::IsDTMEnabled()
                            ? static_cast<float>(CDynamicTextureManager::GetScaledMinSize())
                            : 4294967295.0f;
  {
    i32 w = 0, h = 0;
    GetOutputSize(w, h);
    texturePriorityHeight = static_cast<float>(h);
  }
  // 15.
  CheckPostProcess();
  // 16. The render-object collector (under the global Lua lock: it drops
  // render objects of game objects) and the grass renderer advance.
  if (!paused && collector) {
    QTK::CriticalSection::Scoped hold(ZMB::g_LuaLock);
    collector->Update(GetFrameCounter());
  }
  if (!paused && terrain) terrain->UpdateGrass();
}

void Engine::UpdateTextures() {
  if (Var::TextureSet.changed.load()) {
    TextureManager::LoadAtlases();
    TextureManager::ReleaseAllTextures();
    QTK_LOG(QTK::g_dcDebug, "Engine: All textures reloaded!");
  }
  // Resets the requested streaming priorities; the streaming step that acts
  // on this frame's requests runs after culling (CollectView).
  TextureManager::Update();
}

void Engine::DrawShadowPass() {
  if (!shadowmap || !GetActiveRenderSettings().shadowmap || !presentSlot) return;
  FrameView& v = presentSlot->main;
  ResetDeviceState();
  SetDrawView(&v);
  // The debug view looks from the light.
  if (Var::ShowShadowmap.Get() != 0)
    v.rv->params->SetMatrix(RenderParams::kView, v.rv->params->GetMatrix(RenderParams::kLightView));
  shadowmap->Render(*v.rv);
  SetDrawView(nullptr);
}

void Engine::DrawFrame() {
  FrameView& v = presentSlot->main;
  SetDrawView(&v);
  v.drawing = true;
  ResetDeviceState();
  // The 3D debug labels take this view's depth plane and projection; the
  // immediate-mode screen mapping its fields of view.
  DebugText3D::BeginFrame(*v.rv);
  Gr::SetCurrentView(&v.rv->view);
  RenderDevice::SetRenderTarget(0);
  DrawScenePass();
  if (Var::PostprocessBeforeTransparents.Get() == 0) RunPostProcess();
  CallRenderHooks(8);
  // The code renderables, the 3D debug labels, the deferred debug commands and
  // then every debug shape queued this frame (the commands queue their own).
  DrawCodeRenderables();
  DebugText3D::Draw();
  ExecuteDeferredDebugCommands();
  DelayedRenderer::Instance().Render();
  CaptureScreenshot(false);
  UIL::Render();
  if (cursor) cursor->Apply();
  CallRenderHooks(9);
  CaptureScreenshot(true);
  device->EndScene();
  ProcessRebuildList();
  SetDrawView(nullptr);
  device->Present();
  v.drawing = false;
  v.drawn = true;
  framing = false;
}

void Engine::DrawScenePass() {
  FrameView& v = *drawView;
  Gfx::Device* d = RenderDevice::GetDevice();
  // 1.
  device->Clear(2);
  CallRenderHooks(5);
  // 2. The sky, unless "vnx.SkyboxZRange" puts it last.
  if (sky && Var::SkyboxZRange.Get() == 0) sky->Draw(&v.rv->view, &v.frustum);
  // 3. The depth pre-pass.
  if (!v.isReflection && Var::ZPass.Get() != 0) v.rv->queues[2]->DrawZPass();
  // 4. Terrain and opaque objects.
  if (terrain) {
    // The terrain, unless the navigation-mesh overlay hides it.
    if (!IsTerrainHiddenByOverlay()) terrain->DrawTerrain(v);
    v.rv->queues[0]->DrawOpaque(false);
    if (Var::RenderPath.Get() == "GPU_DX81")
      for (u32 stage = 0; stage < 4; ++stage) d->SetTextureStageState(stage, Gfx::kTssTextureTransformFlags, 0);
    BillboardObjects::Draw(v);
  }
  // 5. A late sky, at the far depth behind what was drawn.
  if (sky && Var::SkyboxZRange.Get() != 0) sky->Draw(&v.rv->view, &v.frustum);
  // 6.
  CallRenderHooks(6);
  // 7. The refraction copy right before the water.
  if (terrain && !v.isReflection) {
    const ActiveRenderSettings& active = GetActiveRenderSettings();
    if (Var::RenderWater.Get() != 0 && active.waterReflection && active.waterRefraction && v.hasReflection &&
        refractionTarget > 0)
      RenderDevice::ResolveRenderTarget(refractionTarget);
  }
  // The water (not in the reflection view) and the end of the terrain pass.
  if (terrain) terrain->DrawWater(v);
  // 8.
  if (Var::PostprocessBeforeTransparents.Get() != 0 && !v.isReflection) RunPostProcess();
  // 9. Object-blended operations.
  if (terrain && Var::ObjectBlending.Get() != 0 && v.rv->queues[1]->GetOpCount() > 0) {
    d->SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
    v.rv->queues[1]->DrawOpaque(true);
    d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
  }
  // 10. Blended operations, back to front.
  v.rv->queues[0]->DrawSorted();
  // 11.
  CallRenderHooks(7);
  // 12.
  if (Var::ShowDepthBuffer.Get() != 0 && !v.isReflection) DrawDepthBuffer();
  // 13. While paused the queues stay and are drawn again.
  if (!paused) v.rv->ClearFrame();
  // 14. The navigation-mesh debug overlay.
  if (g_overlay.draw) g_overlay.draw();
}

void Engine::DrawDepthBuffer() {
  // Identity view and projection in the main block and in the block drawn with.
  for (RenderParams* block : {params, Shader::GetRenderParams()}) {
    if (!block) continue;
    block->SetMatrix(RenderParams::kView, QTK::Matrix4F::Identity());
    block->SetMatrix(RenderParams::kProjection, QTK::Matrix4F::Identity());
  }
  Gr::Reset();
  if (Gfx::Device* d = RenderDevice::GetDevice()) d->Clear(0, nullptr, Gfx::kClearTarget, 0, 1.0f, 0);
  // 256 full-screen quads, grey level i at depth 1 - 1 / (1.5^i + 1): what the
  // depth test lets through shows the depth buffer's value in grey.
  Gr::SetZTest(true);
  for (int i = 0; i < 256; ++i) {
    const float z = 1.0f - 1.0f / (std::pow(1.5f, static_cast<float>(i)) + 1.0f);
    Gr::Begin(Gr::kColor, Gr::kTriangleStrip, true);
    Gr::ColorRGBA(static_cast<QTK::u8>(i), static_cast<QTK::u8>(i), static_cast<QTK::u8>(i), 255);
    Gr::Vertex(-1, 1, z);
    Gr::Vertex(1, 1, z);
    Gr::Vertex(-1, -1, z);
    Gr::Vertex(1, -1, z);
    Gr::End();
  }
}

void Engine::SetDrawView(FrameView* v) {
  drawView = v;
  Shader::SetRenderParams(v ? v->rv->params : params);
}

void Engine::ResetDeviceState() {
  device->RestoreStates();
  device->SetMipLodBias(static_cast<float>(Var::MipmapLodBias.Get()) * 0.001f);
}

void Engine::QueueRenderObjRebuild(ZMB::GameObject* object) {
  std::lock_guard<std::mutex> hold(lock);
  rebuildList.push_back(object);
}

void Engine::ForgetObject(ZMB::GameObject* object) {
  // A cull another thread queued for the object is not replayed.
  ForgetDeferredCulls(object);
  std::lock_guard<std::mutex> hold(lock);
  for (ZMB::GameObject*& o : rebuildList)
    if (o == object) o = nullptr;
}

void Engine::ProcessRebuildList() {
  std::lock_guard<std::mutex> hold(lock);
  for (ZMB::GameObject* o : rebuildList)
    if (o) o->SetRenderObj(nullptr);
  rebuildList.clear();
}

bool Engine::HasDeferredWork() { return HasDeferredCulls() || BufferUpload::GetQueueLength() > 0; }

void Engine::BeginSceneAndClear() {
  device->BeginScene();
  device->Clear(7);
}

void Engine::DrawInterfaceOnly() {
  UIL::BuildFrame();
  UIL::Render();
  if (cursor) cursor->Apply();
  device->EndScene();
}

void Engine::Present() { device->Present(); }

void Engine::GetOutputSize(i32& width, i32& height) {
  width = QTK::Terminal::GetWidth();
  height = QTK::Terminal::GetHeight();
}

i32 Engine::GetSessionGameTime() {
  return ZMB::g_GameSession ? static_cast<i32>(ZMB::g_GameSession->GetGameTime()) : 0;
}

i32 Engine::GetSessionAnimTime() {
  if (auto* session = dynamic_cast<ZMB::GameSession*>(ZMB::g_GameSession)) return session->GetAnimTime();
  return GetSessionGameTime();
}

ZMB::Realm* Engine::GetCurrentRealm() { return ZMB::g_GameSession ? ZMB::g_GameSession->GetCurrentRealm() : nullptr; }

}  // namespace VNX
