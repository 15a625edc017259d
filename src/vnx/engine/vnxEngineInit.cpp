// The engine object's life: its render settings, the two-step start-up, the
// video-mode change, the switch of the terrain set between realms, the camera
// hand-over and the shutdown.
#include <algorithm>
#include <cstring>

#include "qtk/sys/crException.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/system/crSystem.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/cfg/reSceneVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/coderender/vnxCodeRenderable.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/sky/skSkyCylinder.h"
#include "vnx/engine/vnxRealmTerrain.h"
#include "vnx/engine/vnxRenderObjGC.h"
#include "vnx/entity/vnxStateBuilder.h"
#include "vnx/gr/vnxDebugText3D.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/material/reMaterialCache.h"
#include "vnx/mesh/meGranny.h"
#include "vnx/mesh/meSkinMesh.h"
#include "vnx/mesh/meStaticMeshFactory.h"
#include "vnx/mesh/meVertexMesh.h"
#include "vnx/object/vnxPointLights.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/trail/vnxTrail.h"
#include "vnx/billboard/vnxBillboardObjects.h"
#include "vnx/pardraw/parDraw.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/shadow/reShadowBias.h"
#include "vnx/shadow/reShadowmap.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx/ui/uiFontFace.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/ui/uiTextDraw.h"
#include "vnx/view/reRenderView.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/options/appRenderConfig.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/loc/qtkTranslate.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpSceneParams.h"
#include "zmb/obj/obObject.h"
#include "zmb/obj/obSessionIface.h"
#include "zmb/obj/obTickCount.h"
#include "vnx/ui/uiWinFontFace.h"

namespace VNX {

Engine* g_Engine = nullptr;
i32 g_TexGreen = -1, g_TexRed = -1, g_TexBlack = -1, g_TexWhite = -1;

namespace {

// A cull another thread queued, measured at the next frame start under the
// global Lua lock (it reads the object).
void ReplayDeferredCull(const DeferredCull& c) {
  if (!g_Engine || !c.object) return;
  QTK::CriticalSection::Scoped hold(ZMB::g_LuaLock);
  g_Engine->CullObject(static_cast<ZMB::GameObject*>(c.object), c.a, c.b);
}

// The statistics order key of the engine.
constexpr int kEngineStatsKey = 201;

// A realm's terrain set goes through its terrain system (vnxRealmTerrain.cpp).
TerrainSetFactory g_terrainFactory = &CreateRealmTerrainSet;

// A new realm's scene parameters start from the renderer's variables.
void FillNewRealmSceneParams(ZMB::SceneParams& p) { FillSceneRenderParams(p); }

// The realm terrain's shadow casters, drawn into the shadow map for a view.
void DrawTerrainShadowCasters(RenderView& view, u32 cullMode) {
  TerrainSystem* system = GetRealmTerrainSystem();
  if (TerrainRenderer* renderer = system ? system->GetRenderer() : nullptr) renderer->DrawShadowCasters(&view, cullMode);
}

// The cull mode of the terrain's shadow-bias set (none without a table).
u32 TerrainShadowCullMode() {
  return g_ShadowBias ? static_cast<u32>(g_ShadowBias->Get(ShadowBias::kTerrainSet).faces) : 1u;
}

// A point light's two vectors as the terrain's patch lights take them.
void TerrainPointLight(i32 id, float* position, float* params) {
  QTK::Vector4F a, b;
  PointLights::GetParams(id, a, b);
  const float pa[4] = {a.x, a.y, a.z, a.w}, pb[4] = {b.x, b.y, b.z, b.w};
  for (int i = 0; i < 4; ++i) position[i] = pa[i], params[i] = pb[i];
}

}  // namespace

VideoModeRequest& GetVideoModeRequest() {
  static VideoModeRequest request;
  return request;
}

void SetTerrainSetFactory(TerrainSetFactory factory) {
  g_terrainFactory = factory ? factory : &CreateRealmTerrainSet;
}

void FrameView::ClearFlags() {
  isReflection = active = collected = collecting = built = drawing = drawn = hasReflection = false;
}

Engine::StatsSender::StatsSender() : QTK::StatsSender(kEngineStatsKey) {}

Engine::Engine() {
  clock.Start(ZMB::GetTickCount());
  statsSender = new StatsSender();
  mainThread = std::this_thread::get_id();
  g_Engine = this;
  // A dying game object hands its effect over and leaves the rebuild list.
  ZMB::ObjectHooks& hooks = ZMB::GetObjectHooks();
  hooks.renderObjectDestroyed = [](ZMB::GameObject* object, bool stopEmitting) {
    if (g_Engine) g_Engine->OnObjectDestroyed(object, stopEmitting);
  };
  hooks.renderForget = [](ZMB::GameObject* object) {
    if (g_Engine) g_Engine->ForgetObject(object);
  };
}

Engine::~Engine() {
  Destroy();
  if (g_Engine == this) {
    g_Engine = nullptr;
    ZMB::ObjectHooks& hooks = ZMB::GetObjectHooks();
    hooks.renderObjectDestroyed = nullptr;
    hooks.renderForget = nullptr;
  }
}

void Engine::ReadRenderSettings(RenderSettings& s, QTK::IIni* ini, const char* section) {
  s = RenderSettings();
  auto has = [&](const char* key) { return ini && ini->GetString(section, key) != nullptr; };
  auto get = [&](const char* key) { return ini ? ini->GetInt(section, key) : 0; };
  const std::string appName = QTK::GetAppName(true);
  if (!appName.empty()) {
    s.caption = appName;
  } else if (has("Caption")) {
    s.caption = ini->GetString(section, "Caption");
  }
  if (s.caption.size() > 255) s.caption.resize(255);
  if (has("Width")) s.width = get("Width");
  if (has("Height")) s.height = get("Height");
  if (get("IsFullscreen") != 0) {
    s.windowFlags |= 1;
    s.deviceFlags |= kDeviceFullscreen;
    if (get("ColorBits") == 16) {
      s.windowFlags |= 2;
      s.deviceFlags |= kDeviceColor16;
    } else {
      s.windowFlags |= 4;
      s.deviceFlags |= kDeviceColor32;
    }
  }
  if (get("VSync") != 0) s.deviceFlags |= kDeviceVSync;
  if (get("RefRast") != 0) s.deviceFlags |= kDeviceRefRast;
  s.deviceFlags |= get("DepthBits") == 16 ? kDeviceDepth16 : kDeviceDepth24;
  s.frequency = get("Frequency");
  if (const u32 kb = static_cast<u32>(get("MeshVertexBufferSizeKb"))) s.meshVertexBufferBytes = kb * 1024u;
  if (const u32 kb = static_cast<u32>(get("MeshIndexBufferSizeKb"))) s.meshIndexBufferBytes = kb * 1024u;
}

bool Engine::Init(const RenderSettings& s) {
  // 1. The scripts apply the saved render configuration.
  if (ZMB::g_LuaState) ZMB::CallApplyRenderConfig(ZMB::g_LuaState);
  // 2. The main window. Without a size in the settings it takes 1024 x 768.
  const i32 width = s.width > 0 ? s.width : 1024;
  const i32 height = s.height > 0 ? s.height : 768;
  bool open = false;
  try {
    open = QTK::RenderWindow::Init(s.caption.c_str(), static_cast<u32>(s.iconId), width, height,
                                   s.windowFlags & 1u);
  } catch (const QTK::ExCritical&) {
    open = false;
  }
  if (!open) {
    QTK_LOG_ERROR(g_dcVNX, "RenderWindow::Init failed");
    QTK_THROW(QTK::Exception());
  }
  m_open = true;
  // 3. The render device.
  device = new RenderDevice();
  bool deviceUp = false;
  try {
    deviceUp = device->Init(width, height, s.deviceFlags, s.frequency);
  } catch (const QTK::ExCritical&) {
    deviceUp = false;
  }
  if (!deviceUp) {
    delete device;
    device = nullptr;
    QTK::Debug::Fatal("%s",
                      QTK::Translate("[[ZMB_1651][You need a supported 3D hardware accelerator with a recent "
                                     "driver to play this game.\nSee README.TXT file for list of supported "
                                     "chipsets.][]]")
                          .c_str());
  }
  // 4. The terminal's mode.
  QTK::Terminal::SetMode(width, height, QTK::Terminal::IsFullscreen());
  // 5. Immediate-mode drawing takes the device.
  Gr::Init();
  // 6. Textures: the manager with its atlases on the device.
  TextureManager::Create(Var::UseDtm.Get() != 0);
  TextureManager::LoadAtlases();
  TextureManager::SetDevice(RenderDevice::GetDevice());
  // 7. The main parameter block and the shader cache over "shaders/".
  params = new RenderParams();
  Shader::InitStateCache(RenderDevice::GetDevice());
  shaders = new ShaderCache();
  shaders->SetFolder("shaders/");
  Shader::SetRenderParams(params);
  // 8. The four solid colours, bound in place of missing maps; the shader
  // cache is published.
  g_TexGreen = TextureManager::GetTextureId("Common/ui/system/green.dds");
  g_TexRed = TextureManager::GetTextureId("Common/ui/system/red.dds");
  g_TexBlack = TextureManager::GetTextureId("Common/ui/system/black.dds");
  g_TexWhite = TextureManager::GetTextureId("Common/ui/system/white.dds");
  Shader::SetOverrideTextures(g_TexWhite, g_TexBlack, g_TexRed, g_TexGreen);
  for (i32 id : {g_TexGreen, g_TexRed, g_TexBlack, g_TexWhite}) TextureManager::GetD3DTexture(id);
  g_ShaderCache = shaders;
  // 9. The material cache.
  materials = new MaterialCache();
  // 10. The mesh buffer lists: one static vertex buffer of stride 1 and one
  // buffer of 16-bit indices, each carved up by a range list.
  {
    const u32 vertexBytes = s.meshVertexBufferBytes ? s.meshVertexBufferBytes : kDefaultMeshVertexBufferBytes;
    const u32 indexBytes = s.meshIndexBufferBytes ? s.meshIndexBufferBytes : kDefaultMeshIndexBufferBytes;
    VertexBuffer vertices;
    if (vertices.Create(vertexBytes, 1, kVBStatic)) meshVertexBuffers = CreateVertexBufferList(vertices);
    IndexBuffer indices;
    if (indices.Create(indexBytes / 2)) meshIndexBuffers = CreateIndexBufferList(indices);
  }
  // 11. The mesh kinds over the device and the two lists: vertex-animated
  // meshes, static meshes, skinned meshes, then the glTF models. The material
  // cache is published.
  InitVertexMeshFactory(RenderDevice::GetDevice(), meshVertexBuffers, meshIndexBuffers);
  InitStaticMeshFactory(RenderDevice::GetDevice(), meshVertexBuffers, meshIndexBuffers);
  InitSkinMeshFactory(RenderDevice::GetDevice(), meshVertexBuffers, meshIndexBuffers);
  Granny::Init(meshVertexBuffers, meshIndexBuffers);
  m_meshKinds = true;
  g_MaterialCache = materials;
  // 12. The 2D interface, with the program's own fonts before the first face.
  RegisterFontFiles();
  UIL::Init();
  m_interface = true;
  // 13. The main block's defaults.
  params->SetVector(RenderParams::kSunDirWorld, {0.0f, 0.0f, -1.0f, 1.0f});
  params->SetFloat(RenderParams::kFogStart, 10.0f);
  params->SetFloat(RenderParams::kFogEnd, 430.0f);
  params->SetFloat(RenderParams::kHeightFogStart, 1.0f);
  params->SetFloat(RenderParams::kHeightFogEnd, 0.0f);
  params->SetFloat(RenderParams::kHeightFogDensity, 0.0f);
  params->SetFloat(RenderParams::kShadowmapRange, 120.0f);
  // 14. The shadow map, then the shadow bias table, read from the scripts.
  {
    ShadowmapHooks hooks;
    hooks.callRenderHooks = &CallRenderHooks;
    hooks.drawTerrainCasters = &DrawTerrainShadowCasters;
    hooks.terrainCullMode = &TerrainShadowCullMode;
    Shadowmap::SetHooks(hooks);
  }
  shadowmap = new Shadowmap(device);
  shadowmap->SetCameraParams(params);
  if (!g_ShadowBias) {
    g_ShadowBias = CreateShadowBias();
    QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
    g_ShadowBias->Init();
    g_ShadowBias->Reload();
  }
  // Every new realm's scene parameters start from the renderer's variables.
  ZMB::SceneParams::SetNewRealmFiller(&FillNewRealmSceneParams);
  // The point-light registry and its flicker curve; the terrain's patches
  // take their lights from it.
  PointLights::Init();
  TerrainRenderer::SetPointLightCollector(&PointLights::CollectForBox);
  SetPointLightQuery(&TerrainPointLight);
  return true;
}

bool Engine::InitScene() {
  if (m_sceneReady || !device) return true;
  // 1. The particle renderer, then the camera frustum.
  particles = new ParRenderer(RenderDevice::GetDevice());
  cameraFrustum = new Frustum();
  // 2. The text drawer and the 3D debug labels.
  textDrawer = CDrawText::Create();
  textDrawer->SetPosition(5.0f, 90.0f);
  DebugText3D::Init();
  // 3. The frame's code renderables and the sky's shared resources. (The
  // minimap target starts here.)
  ResetCodeRenderables();
  InitSkyResources();
  // 4. The two view pairs.
  for (ViewSlot** slot : {&slotA, &slotB}) {
    *slot = new ViewSlot();
    RenderView* pair[2] = {};
    RenderView::Create(this, pair);
    (*slot)->main.rv = pair[0];
    (*slot)->reflection.rv = pair[1];
  }
  presentSlot = buildSlot = slotA;
  // 5. The render-object collector and the sky object; culls queued on
  // another thread are replayed at a frame start.
  collector = new RenderObjGC();
  SetCullObjectHook(&ReplayDeferredCull);
  if (!sky) sky = new SkyCylinder();
  SetSkyClock(&Engine::GetSessionGameTime);
  // 6. Anisotropy; no water targets yet.
  device->SetAnisotropy(Var::Anisotropy.Get());
  reflectionTarget = refractionTarget = -1;
  // 7. The shadow bias table re-reads its values. The object classes exist
  // by now (not yet at Init): each gets its set.
  if (g_ShadowBias) {
    QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
    if (auto* table = dynamic_cast<ShadowBias*>(g_ShadowBias)) table->AssignClasses();
    g_ShadowBias->Reload();
  }
  // 8. The clock starts again and takes one step.
  clock.Start(ZMB::GetTickCount());
  clock.Update(ZMB::GetTickCount());
  m_sceneReady = true;
  return true;
}

void Engine::RequestVideoMode(i32 width, i32 height, i32 colorBits, i32 frequency, i32 antialiasing,
                              bool fullscreen) {
  VideoModeRequest& r = GetVideoModeRequest();
  std::lock_guard<std::mutex> hold(r.lock);
  r.width = width;
  r.height = height;
  r.colorBits = colorBits;
  r.frequency = frequency;
  r.antialiasing = antialiasing;
  r.fullscreen = fullscreen;
  r.state = 1;
}

i32 Engine::GetVideoModeRequestState() {
  VideoModeRequest& r = GetVideoModeRequest();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.state;
}

void Engine::ChangeVideoMode() {
  VideoModeRequest& r = GetVideoModeRequest();
  if (r.state != 1) return;
  std::lock_guard<std::mutex> hold(r.lock);
  if (r.state != 1) return;
  QTK_LOG(g_dcVNX, "ChangeVideoMode begin: %d x %d (%s)", r.width, r.height,
          r.fullscreen ? "fullscreen" : "windowed");
  bool ok = false;
  if (device) {
    device->m_modeChange = 1;
    ok = device->ChangeMode(r.width, r.height, r.colorBits, r.frequency, r.fullscreen, r.antialiasing);
    device->m_modeChange = 0;
  }
  r.state = ok ? 0 : 2;
  // The window follows the request whatever the device made of it.
  QTK::Terminal::SetMode(r.width, r.height, r.fullscreen);
  QTK::Terminal::ApplyMode();
  QTK_LOG(g_dcVNX, "ChangeVideoMode end.");
}

void Engine::SetCamera(View* view) {
  camera = view;
  RenderDevice::SetCamera(nullptr);
  ApplyCamera();
  if (camera) prevViewMatrix = viewMatrix = camera->view;
}

void Engine::ApplyCamera() {
  if (!camera) return;
  camera->UpdateProjection();
  camera->SetDistanceModifier(Var::FadeDistanceModifier.Get() * 0.01f);
  if (params) params->SetCamera(*camera);
}

void Engine::UpdateViewMatrices() {
  prevViewMatrix = viewMatrix;
  if (camera) viewMatrix = camera->view;
}

void Engine::SetCameraFrustum(const Frustum& f) {
  if (cameraFrustum) *cameraFrustum = f;
  objectPlaneMask = 0x0FFFFFFF;
}

void Engine::SetRealmTerrain(ZMB::Terrain* t, i32 a, i32 b) {
  // 1. Without a terrain the render-object collector lets go of everything.
  if (!t && a == 0 && collector) {
    QTK::CriticalSection::Scoped hold(ZMB::g_LuaLock);
    collector->ReleaseAll();
  }
  // 2. The old set goes.
  if (terrain) {
    terrain->Done();
    delete terrain;
    terrain = nullptr;
  }
  // 3. A new set for a terrain (or a non-zero first value).
  if (t || a != 0) {
    terrain = g_terrainFactory();
    terrain->Init(t, a, b);
  }
  // 4. The realm's billboard blocks (nothing without the atlas index).
  if (t) BillboardObjects::Init();
}

void Engine::RequestTerrainRefresh() {
  if (terrain) terrain->refreshRequested = true;
}

void Engine::AdvanceObjectStamp() {
  ++objectStamp;
  if (objectStamp == 1) objectStamp = 2;
}

u32 Engine::GetFrameCounter() const { return RenderDevice::GetFrameCount(); }

void Engine::SetWireframe(bool on) {
  if (device) device->SetWireframe(on);
}

void Engine::SetClearColor(u32 argb) {
  if (device) device->SetClearColor(argb);
}

bool Engine::CheckDevice() { return m_open && device && device->CheckDevice(); }

bool Engine::CheckDeviceIfActive() { return QTK::Terminal::IsActive() && CheckDevice(); }

void Engine::Quit() { QTK::Terminal::Quit(); }

void Engine::DestroyViews() {
  for (ViewSlot** slot : {&slotA, &slotB}) {
    if (!*slot) continue;
    RenderView* pair[2] = {(*slot)->main.rv, (*slot)->reflection.rv};
    RenderView::DestroyPair(pair);
    delete *slot;
    *slot = nullptr;
  }
  presentSlot = buildSlot = nullptr;
}

bool Engine::Done() {
  ZMB::SceneParams::SetNewRealmFiller(nullptr);
  // Uploads a loader thread queued point into their meshes' buffers: they land
  // now, while every mesh and the device still exist, so that no record
  // outlives the mesh it writes to.
  if (device) BufferUpload::FlushDeferred();
  // The water targets.
  if (device) {
    if (reflectionTarget > 0) RenderDevice::DestroyRenderTarget(reflectionTarget);
    if (refractionTarget > 0) RenderDevice::DestroyRenderTarget(refractionTarget);
  }
  reflectionTarget = refractionTarget = -1;
  // The shadow bias table.
  delete g_ShadowBias;
  g_ShadowBias = nullptr;
  // The render objects the collector holds, before the terrain set they are
  // filed in.
  if (collector) {
    QTK::CriticalSection::Scoped hold(ZMB::g_LuaLock);
    delete collector;
    collector = nullptr;
  }
  SetCullObjectHook(nullptr);
  // The terrain set.
  if (terrain) {
    terrain->Done();
    delete terrain;
    terrain = nullptr;
  }
  // The view pairs, then the shadow map.
  DestroyViews();
  delete shadowmap;
  shadowmap = nullptr;
  ReleaseShadowmapBlurShader();
  // The code renderables' frame list, the 3D debug labels and immediate-mode
  // drawing (its declarations go before the device).
  ResetCodeRenderables();
  DebugText3D::Done();
  Gr::SetCurrentView(nullptr);
  Gr::Done();
  // The sky lets go of its textures, then the shared sky resources go.
  delete sky;
  sky = nullptr;
  ReleaseSkyResources();
  // The particle renderer lets go of its buffers and shaders.
  delete particles;
  particles = nullptr;
  TerrainRenderer::SetPointLightCollector(nullptr);
  SetPointLightQuery(nullptr);
  PointLights::Done();
  // The billboard blocks and the trails' shared buffers.
  BillboardObjects::Done();
  Trails::Done();
  // The 2D interface lets go of its layers, textures and shader; the fonts go
  // with it.
  delete textDrawer;
  textDrawer = nullptr;
  if (m_interface) {
    UIL::Done();
    FontFaceCache::Clear();
  }
  m_interface = false;
  // The post-processing shader.
  ReleasePostProcessShader();
  delete cameraFrustum;
  cameraFrustum = nullptr;
  // The entity states' render data hold meshes and materials.
  FreeAllStateRenderData();
  // The mesh kinds empty their caches (the meshes give their ranges back to
  // the lists) and release their declarations.
  if (m_meshKinds) {
    Granny::Done();
    DoneSkinMeshFactory();
    DoneVertexMeshFactory();
    DoneStaticMeshFactory();
  }
  m_meshKinds = false;
  // The buffer lists report leaked ranges.
  delete meshIndexBuffers;
  delete meshVertexBuffers;
  meshIndexBuffers = nullptr;
  meshVertexBuffers = nullptr;
  g_TexGreen = g_TexRed = g_TexBlack = g_TexWhite = -1;
  // Materials hold shaders and textures: they go before the shader cache,
  // whose flush writes its pack and lets go of the device's programs.
  if (g_MaterialCache == materials) g_MaterialCache = nullptr;
  delete materials;
  materials = nullptr;
  if (g_ShaderCache == shaders) g_ShaderCache = nullptr;
  delete shaders;
  shaders = nullptr;
  Shader::InitStateCache(nullptr);
  Shader::SetOverrideTextures(-1, -1, -1, -1);
  Shader::SetRenderParams(nullptr);
  delete params;
  params = nullptr;
  TextureManager::Destroy();
  // The device goes before the window it presents to.
  delete device;
  device = nullptr;
  if (m_open) QTK::Terminal::Done();
  m_open = false;
  m_sceneReady = false;
  camera = nullptr;
  drawView = collectView = lastMainView = nullptr;
  return true;
}

void Engine::Destroy() {
  if (m_open || device || slotA) Done();
  delete statsSender;
  statsSender = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  rebuildList.clear();
  rebuildList.shrink_to_fit();
}

}  // namespace VNX
