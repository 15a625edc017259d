#include "zmb/app/run/appRunLinks.h"

#include <cstdio>
#include <cstring>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/system/crSystem.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/billboard/vnxGenerateBillboards.h"
#include "vnx/camera/vnxCamera.h"
#include "vnx/camera/vnxCameraInput.h"
#include "zmb/app/config/appConfig.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/run/appRun.h"
#include "zmb/map/mpRealm.h"
#include "zmb/pf/nav/pfGeometricPath.h"
#include "zmb/pf/pfDebug.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/loc/qtkTranslate.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reBuffers.h"
#include "vnx/engine/vnxRenderObjGC.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "zmb/app/options/appOptionsLinks.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/entity/vnxStateBuilder.h"
#include "vnx/material/reMaterialCache.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/ui/uiAtlas.h"
#include "vnx/ui/uiFontFace.h"
#include "vnx/picking/vnxPicking.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/ui/uiTextDraw.h"
#include "vnx/ui/uiWinFontFace.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obEntityReload.h"

extern "C" {
#include "lua.h"
}

namespace ZMB {

IRenderEngine* g_RenderEngine = nullptr;

namespace {

// The reload functions' host with the renderer's texture table behind it.
class RendererReloadHost final : public EntityReloadHost {
 public:
  void UnloadTexture(const std::string& name) override { VNX::TextureManager::UnloadTextureByName(name.c_str()); }
  bool DropInterfaceImage(const std::string& file) override { return VNX::UIL::IsImageCached(file.c_str()); }
  void RequestImagePlacement() override { VNX::UIL::ReloadImages(); }
  // Render objects are made again from the reloaded data: the collector lets
  // go of every one it holds.
  void ReleaseDeferredRenderObjects() override {
    if (!VNX::g_Engine || !VNX::g_Engine->collector) return;
    QTK::CriticalSection::Scoped hold(g_LuaLock);
    VNX::g_Engine->collector->ReleaseAll();
  }
  // `state` counts the entity's own records; the flags are meshes and materials.
  void ReloadStateRenderData(size_t entity, size_t state, bool meshes, bool materials) override {
    Entity* e = FindEntity(GetEntityNameByIndex(static_cast<i32>(entity)));
    if (!e || state >= e->m_states.size()) return;
    VNX::ReloadEntityRenderData(e, GetStateIndex(e->m_states[state].m_idName.c_str()), meshes, materials);
  }
};

// The frame loop's face of the renderer's engine object: the engine, the main
// view it draws from (the game context's), and the video-mode requests of the
// options scripts.
class CEngineRenderLink final : public IRenderEngine, public IVideoModeRequests {
 public:
  ~CEngineRenderLink() override;
  bool Init(const RenderSettings& settings) override;
  std::string GetInitError() override { return m_error; }
  void InitScene() override {
    if (m_engine) m_engine->InitScene();
  }
  void BuildOnLogicThread() override {
    if (m_engine && m_engine->buildWanted) m_engine->Render(0);
  }
  bool CheckDevice() override { return m_engine && m_engine->CheckDevice(); }
  void RenderFrame(u32 gameTime) override;
  void RenderInterfaceFrame() override;
  float GetFrameDelta() override { return m_delta; }
  bool IsRenderQueuePaused() override { return m_engine && m_engine->paused; }
  u32 GetFrameCount() override { return m_frames; }
  void RequestScreenshot(const std::string& fileName, bool withInterface) override {
    VNX::Engine::RequestScreenshot(fileName, withInterface);
  }
  bool IsScreenshotWritten() override { return VNX::Engine::IsScreenshotWritten(); }

  void RequestVideoMode(i32 width, i32 height, i32 bits, i32 frequency, i32 antialiasing, bool fullscreen) override {
    VNX::Engine::RequestVideoMode(width, height, bits, frequency, antialiasing, fullscreen);
  }
  i32 GetStatus() override { return VNX::Engine::GetVideoModeRequestState(); }

 private:
  void CountFrame();

  VNX::Engine* m_engine = nullptr;
  // The main view when the game context had none (owned).
  VNX::View* m_view = nullptr;
  std::string m_error;
  u32 m_frames = 0;
  u32 m_lastTick = 0;
  float m_delta = 0;
};

CEngineRenderLink::~CEngineRenderLink() {
  if (GetVideoModeRequests() == this) SetVideoModeRequests(nullptr);
  if (m_engine) {
    VNX::SetSceneOverlayHooks({});
    m_engine->Destroy();
    delete m_engine;
    m_engine = nullptr;
  }
  if (m_view) {
    if (g_GameContext && g_GameContext->view == m_view) g_GameContext->view = nullptr;
    delete m_view;
    m_view = nullptr;
  }
}

bool CEngineRenderLink::Init(const RenderSettings& settings) {
  VNX::RegisterRenderer();
  // The strategy camera keeps inside, and follows, the current realm's terrain.
  VNX::SetTerrainSource([]() -> Terrain* {
    Realm* realm = g_GameSession ? g_GameSession->GetCurrentRealm() : nullptr;
    return realm && g_EngineLink ? g_EngineLink->GetRealmTerrain(realm) : nullptr;
  });
  // It also takes the game controllers.
  VNX::SetGamepadSource([]() -> QTK::IXInput* { return g_XInput.Get(); });
  VNX::UIL::SetDeveloperFlag(&g_Developer);
  m_engine = new VNX::Engine();
  try {
    if (!m_engine->Init(settings)) {
      m_error = "the renderer could not start";
      return false;
    }
  } catch (const QTK::ExCritical& e) {
    m_error = e.What();
    const std::string why = Platform::Gfx::GetCreateSystemError();
    if (!why.empty()) m_error += " (" + why + ")";
    return false;
  } catch (const QTK::Exception&) {
    m_error = QTK::RenderWindow::GetInitError();
    return false;
  }
  // The mouse cursor, chosen from the configuration; the application's image
  // requests reach it through the engine.
  m_engine->InitCursor(g_Config.Get());
  if (g_App) m_engine->SetCursor(g_App->GetEffectiveCursor().c_str());
  // The main view: the game context's, with its defaults, is the engine's camera.
  VNX::View* view = g_GameContext ? g_GameContext->view : nullptr;
  if (!view) {
    m_view = new VNX::View();
    view = m_view;
    if (g_GameContext) g_GameContext->view = view;
  }
  view->InitDefaults();
  m_engine->SetCamera(view);
  SetVideoModeRequests(this);
  // "ReloadTexture" reaches the texture table from now on.
  static RendererReloadHost s_reloadHost;
  SetReloadHost(&s_reloadHost);
  // The shaders the data tree asks to have ready before the game runs.
  if (m_engine->shaders) VNX::PrecacheShaders(*m_engine->shaders, "data/precache.ini");
  // The navigation-mesh overlay draws at the end of each scene pass and, with
  // "Passable" on, hides the terrain.
  VNX::SetSceneOverlayHooks({&GeometricPathfinder::DrawDebugNavMesh,
                             [] { return g_NavDebugPassable.load(std::memory_order_relaxed); }});
  m_lastTick = GetTickCount();
  return true;
}

void CEngineRenderLink::CountFrame() {
  const u32 now = GetTickCount();
  m_delta = static_cast<float>(now - m_lastTick) * 0.001f;
  m_lastTick = now;
  ++m_frames;
}

void CEngineRenderLink::RenderFrame(u32 gameTime) {
  if (!m_engine) return;
  if (!m_engine->IsSceneReady()) {
    RenderInterfaceFrame();
    return;
  }
  m_engine->ChangeVideoMode();
  // A requested billboard atlas is rendered before the frame.
  VNX::GenerateBillboards();
  m_engine->Render(static_cast<i32>(gameTime));
  CountFrame();
}

void CEngineRenderLink::RenderInterfaceFrame() {
  if (!m_engine || !m_engine->device) return;
  // Buffer contents queued by loaders and a new texture set land before the
  // interface draws.
  VNX::BufferUpload::FlushDeferred();
  m_engine->UpdateTextures();
  m_engine->BeginSceneAndClear();
  m_engine->DrawInterfaceOnly();
  m_engine->Present();
  CountFrame();
}

IRenderEngine* CreateDefaultRenderEngine() { return CreateEngineRenderLink(); }
RenderEngineFactory g_renderFactory = &CreateDefaultRenderEngine;

}  // namespace

IRenderEngine* CreateEngineRenderLink() { return new CEngineRenderLink(); }

void SetRenderEngineFactory(RenderEngineFactory factory) {
  g_renderFactory = factory ? factory : &CreateDefaultRenderEngine;
}

IRenderEngine* CreateRenderEngine() { return g_renderFactory(); }

RenderSettings ReadRenderSettings() {
  RenderSettings s;
  VNX::Engine::ReadRenderSettings(s, g_Config.Get(), "Engine");
  if (s.meshVertexBufferBytes == 0) s.meshVertexBufferBytes = kDefaultMeshVertexBufferBytes;
  if (s.meshIndexBufferBytes == 0) s.meshIndexBufferBytes = kDefaultMeshIndexBufferBytes;
  s.caption += " ";
  s.caption += GetVersionLongString();
  return s;
}

// --- The realm's engine link ----------------------------------------------------

Terrain* CRealmEngineLink::GetRealmTerrain(Realm* realm) { return realm ? realm->GetTerrain() : nullptr; }

void CRealmEngineLink::UpdateTerrainCursor() { VNX::Picking::UpdateContextTerrainCursor(); }
bool CRealmEngineLink::IsTerrainCursorShown() { return VNX::Picking::IsTerrainCursorShown(); }
void CRealmEngineLink::DrawTerrainCursor() { VNX::Picking::DrawContextTerrainCursor(); }

void CRealmEngineLink::AttachRealm(Realm* realm) {
  if (VNX::g_Engine) VNX::g_Engine->SetRealmTerrain(GetRealmTerrain(realm), 0, 0);
}

void CRealmEngineLink::DetachRealm() {
  if (VNX::g_Engine) VNX::g_Engine->SetRealmTerrain(nullptr, 0, 0);
}

void CRealmEngineLink::SetCursorImage(const char* name) {
  if (VNX::g_Engine) VNX::g_Engine->SetCursor(name);
}

}  // namespace ZMB
