#include "zmb/app/run/appRunLinks.h"

#include <cstdio>
#include <cstring>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/system/crSystem.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/camera/vnxCamera.h"
#include "vnx/camera/vnxCameraInput.h"
#include "zmb/app/config/appConfig.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/run/appRun.h"
#include "zmb/map/mpRealm.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/loc/qtkTranslate.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/entity/vnxStateBuilder.h"
#include "vnx/material/reMaterialCache.h"
#include "vnx/render/reMaterialQuad.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/ui/uiAtlas.h"
#include "vnx/ui/uiFontFace.h"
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

IRenderEngine* CreateWindowRenderEngine() { return new CWindowRenderEngine(); }

// The material the stand-in's frame shows.
constexpr const char* kDemoMaterial = "Models/Demo/demo.mtl.xml";
RenderEngineFactory g_renderFactory = &CreateWindowRenderEngine;

i32 ConfigInt(const char* key) { return g_Config ? g_Config->GetInt("Engine", key) : 0; }

// The reload functions' host with the renderer's texture table behind it.
class RendererReloadHost final : public EntityReloadHost {
 public:
  void UnloadTexture(const std::string& name) override { VNX::TextureManager::UnloadTextureByName(name.c_str()); }
  bool DropInterfaceImage(const std::string& file) override { return VNX::UIL::IsImageCached(file.c_str()); }
  void RequestImagePlacement() override { VNX::UIL::ReloadImages(); }
  // `state` counts the entity's own records; the flags are meshes and materials.
  void ReloadStateRenderData(size_t entity, size_t state, bool meshes, bool materials) override {
    Entity* e = FindEntity(GetEntityNameByIndex(static_cast<i32>(entity)));
    if (!e || state >= e->m_states.size()) return;
    VNX::ReloadEntityRenderData(e, GetStateIndex(e->m_states[state].m_idName.c_str()), meshes, materials);
  }
};


}  // namespace

void SetRenderEngineFactory(RenderEngineFactory factory) {
  g_renderFactory = factory ? factory : &CreateWindowRenderEngine;
}

IRenderEngine* CreateRenderEngine() { return g_renderFactory(); }

RenderSettings ReadRenderSettings() {
  RenderSettings s;
  const char* caption = g_Config ? g_Config->GetString("Engine", "Caption") : nullptr;
  // Without a caption the window is named after the application.
  s.caption = caption ? caption : QTK::GetAppNameRaw();
  s.fullscreen = ConfigInt("IsFullscreen") != 0;
  s.colorBits = ConfigInt("ColorBits");
  s.vsync = ConfigInt("VSync") != 0;
  s.refRast = ConfigInt("RefRast") != 0;
  s.depthBits = ConfigInt("DepthBits");
  s.width = ConfigInt("Width");
  s.height = ConfigInt("Height");
  s.frequency = ConfigInt("Frequency");
  s.meshVertexBufferBytes = static_cast<u32>(ConfigInt("MeshVertexBufferSizeKb")) * 1024u;
  s.meshIndexBufferBytes = static_cast<u32>(ConfigInt("MeshIndexBufferSizeKb")) * 1024u;
  if (s.meshVertexBufferBytes == 0) s.meshVertexBufferBytes = kDefaultMeshVertexBufferBytes;
  if (s.meshIndexBufferBytes == 0) s.meshIndexBufferBytes = kDefaultMeshIndexBufferBytes;
  s.caption += " ";
  s.caption += GetVersionLongString();
  return s;
}

u32 RenderDeviceFlags(const RenderSettings& s) {
  u32 flags = 0;
  if (s.fullscreen) flags |= VNX::kDeviceFullscreen | (s.colorBits == 16 ? VNX::kDeviceColor16 : VNX::kDeviceColor32);
  if (s.vsync) flags |= VNX::kDeviceVSync;
  if (s.refRast) flags |= VNX::kDeviceRefRast;
  flags |= s.depthBits == 16 ? VNX::kDeviceDepth16 : VNX::kDeviceDepth24;
  return flags;
}

// --- The window stand-in -------------------------------------------------------

CWindowRenderEngine::~CWindowRenderEngine() {
  // The interface lets go of its layers, textures and shader first.
  delete m_textDraw;
  m_textDraw = nullptr;
  if (m_interface) {
    VNX::UIL::Done();
    VNX::FontFaceCache::Clear();
  }
  m_interface = false;
  delete m_quad;
  m_quad = nullptr;
  m_demoMaterial = nullptr;
  // The entity states' render data hold meshes and materials.
  VNX::FreeAllStateRenderData();
  // Materials hold shaders and textures: they go next; the flush warns about
  // materials somebody still holds.
  if (VNX::g_MaterialCache == m_materialCache) VNX::g_MaterialCache = nullptr;
  delete m_materialCache;
  m_materialCache = nullptr;
  // The shader cache writes its pack and lets go of the device's programs.
  if (VNX::g_ShaderCache == m_shaderCache) VNX::g_ShaderCache = nullptr;
  delete m_shaderCache;
  m_shaderCache = nullptr;
  VNX::Shader::InitStateCache(nullptr);
  VNX::Shader::SetOverrideTextures(-1, -1, -1, -1);
  VNX::Shader::SetRenderParams(nullptr);
  delete m_renderParams;
  m_renderParams = nullptr;
  VNX::TextureManager::Destroy();
  // The lists report leaked ranges; the device goes before the window it presents to.
  delete m_meshIndexBuffers;
  delete m_meshVertexBuffers;
  m_meshIndexBuffers = nullptr;
  m_meshVertexBuffers = nullptr;
  delete m_device;
  m_device = nullptr;
  if (m_open) QTK::Terminal::Done();
}

bool CWindowRenderEngine::Init(const RenderSettings& settings) {
  VNX::RegisterRenderer();
  // The strategy camera keeps inside, and follows, the current realm's terrain.
  VNX::SetTerrainSource([]() -> Terrain* {
    Realm* realm = g_GameSession ? g_GameSession->GetCurrentRealm() : nullptr;
    return realm && g_EngineLink ? g_EngineLink->GetRealmTerrain(realm) : nullptr;
  });
  // It also takes the game controllers.
  VNX::SetGamepadSource([]() -> QTK::IXInput* { return g_XInput.Get(); });
  // The window keeps the old default size until the renderer reads its own.
  const i32 width = settings.width > 0 ? settings.width : 1024;
  const i32 height = settings.height > 0 ? settings.height : 768;
  const u32 windowFlags = settings.fullscreen ? 1u : 0u;
  try {
    m_open = QTK::RenderWindow::Init(settings.caption.c_str(), 0, width, height, windowFlags);
  } catch (const QTK::ExCritical&) {
    m_open = false;
  }
  if (!m_open) {
    m_error = QTK::RenderWindow::GetInitError();
    return false;
  }
  m_device = new VNX::RenderDevice();
  bool deviceUp = false;
  try {
    deviceUp = m_device->Init(width, height, RenderDeviceFlags(settings), settings.frequency);
  } catch (const QTK::ExCritical&) {
    deviceUp = false;
  }
  if (!deviceUp) {
    m_error = QTK::Translate(
        "[[ZMB_1651][You need a supported 3D hardware accelerator with a recent driver to play this game.\nSee "
        "README.TXT file for list of supported chipsets.][]]");
    const std::string why = Platform::Gfx::GetCreateSystemError();
    if (!why.empty()) m_error += " (" + why + ")";
    delete m_device;
    m_device = nullptr;
    return false;
  }
  QTK::Terminal::SetMode(width, height, QTK::Terminal::IsFullscreen());
  // The mesh lists: one static vertex buffer of stride 1 and one index buffer of
  // 16-bit indices, each carved up by a range list.
  {
    VNX::VertexBuffer vertices;
    if (vertices.Create(settings.meshVertexBufferBytes, 1, VNX::kVBStatic))
      m_meshVertexBuffers = VNX::CreateVertexBufferList(vertices);
    VNX::IndexBuffer indices;
    if (indices.Create(settings.meshIndexBufferBytes / 2)) m_meshIndexBuffers = VNX::CreateIndexBufferList(indices);
  }
  // Textures: the manager with its atlases on the device, then the four solid
  // colours the renderer binds in place of missing maps.
  VNX::TextureManager::Create(VNX::Var::UseDtm.Get() != 0);
  VNX::TextureManager::LoadAtlases();
  VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
  // The material cache, published for the loaders.
  m_materialCache = new VNX::MaterialCache();
  VNX::g_MaterialCache = m_materialCache;
  // The shader cache over the shaders folder, published once it is set up.
  VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
  m_shaderCache = new VNX::ShaderCache();
  m_shaderCache->SetFolder("shaders/");
  VNX::g_ShaderCache = m_shaderCache;
  // The main render parameter block, current for the shaders' uploads.
  m_renderParams = new VNX::RenderParams();
  VNX::Shader::SetRenderParams(m_renderParams);
  const i32 green = VNX::TextureManager::GetTextureId("Common/ui/system/green.dds");
  const i32 red = VNX::TextureManager::GetTextureId("Common/ui/system/red.dds");
  const i32 black = VNX::TextureManager::GetTextureId("Common/ui/system/black.dds");
  const i32 white = VNX::TextureManager::GetTextureId("Common/ui/system/white.dds");
  VNX::Shader::SetOverrideTextures(white, black, red, green);
  for (i32 id : {green, red, black, white}) VNX::TextureManager::GetD3DTexture(id);
  // "ReloadTexture" reaches the texture table from now on.
  static RendererReloadHost s_reloadHost;
  SetReloadHost(&s_reloadHost);
  // The shaders the data tree asks to have ready before the game runs.
  VNX::PrecacheShaders(*m_shaderCache, "data/precache.ini");
  // Until scenes are drawn each frame shows the demo material on a quad over
  // the whole window, under a plain light that leaves its texture as it is.
  m_demoMaterial = m_materialCache->GetMaterial(kDemoMaterial);
  if (m_demoMaterial) VNX::MaterialQuad::PrepareMaterial(*m_demoMaterial);
  m_quad = new VNX::MaterialQuad();
  if (!m_quad->Create()) {
    delete m_quad;
    m_quad = nullptr;
  }
  VNX::MaterialQuad::SetPlainScene(*m_renderParams);
  // The 2D interface, once the device, the shader cache and the textures exist.
  // The program's own fonts before the first face.
  VNX::RegisterFontFiles();
  VNX::UIL::SetDeveloperFlag(&g_Developer);
  VNX::UIL::Init();
  m_interface = true;
  // The scene's text drawer for engine messages.
  m_textDraw = VNX::CDrawText::Create();
  m_textDraw->SetPosition(5.0f, 90.0f);
  m_lastTick = GetTickCount();
  return true;
}

bool CWindowRenderEngine::CheckDevice() { return m_open && m_device && m_device->CheckDevice(); }

void CWindowRenderEngine::BeginFrameTextures() {
  // A new texture set (or a reload request) takes effect at the next frame.
  if (VNX::Var::TextureSet.changed.load()) {
    VNX::TextureManager::LoadAtlases();
    VNX::TextureManager::ReleaseAllTextures();
    QTK_LOG(VNX::g_dcVNX, "Engine: All textures reloaded!");
  }
  VNX::TextureManager::Update();
}

void CWindowRenderEngine::DrawFrame(bool interfaceOnly) {
  if (!m_device || !VNX::RenderDevice::IsInitialised()) return;
  // Buffer contents queued by loaders land before anything is drawn.
  VNX::BufferUpload::FlushDeferred();
  BeginFrameTextures();
  // A game frame builds its interface before it draws; the interface-only
  // frame between its scene begin and end.
  if (!interfaceOnly && m_interface) VNX::UIL::BuildFrame();
  m_device->BeginScene();
  m_device->Clear(3);
  if (m_quad && !interfaceOnly) m_quad->Draw(*m_device, m_demoMaterial.Get());
  // A pending screenshot is taken before or after the interface, as it asks.
  CaptureScreenshot(false);
  if (m_interface) {
    if (interfaceOnly) VNX::UIL::BuildFrame();
    VNX::UIL::Render();
  }
  CaptureScreenshot(true);
  m_device->EndScene();
  m_device->Present();
}

void CWindowRenderEngine::CaptureScreenshot(bool withInterface) {
  VNX::ScreenshotRequest& request = VNX::GetScreenshotRequest();
  if (!request.pending || (request.withInterface != 0) != withInterface) return;
  if (request.kind == 0)
    m_device->SaveScreenshot(request.fileName.c_str());
  else if (request.kind == 2)
    m_device->AddScreenshotSample(request.x, request.y);
  std::lock_guard<std::recursive_mutex> hold(VNX::GetDeviceLock());
  request.pending = 0;
}

void CWindowRenderEngine::RequestScreenshot(const std::string& fileName, bool withInterface) {
  VNX::ScreenshotRequest& request = VNX::GetScreenshotRequest();
  request.kind = 0;
  request.fileName = fileName;
  request.withInterface = withInterface ? 1 : 0;
  request.pending = 1;
}

bool CWindowRenderEngine::IsScreenshotWritten() {
  std::lock_guard<std::recursive_mutex> hold(VNX::GetDeviceLock());
  return VNX::GetScreenshotRequest().pending == 0;
}

void CWindowRenderEngine::CountFrame() {
  const u32 now = GetTickCount();
  m_delta = static_cast<float>(now - m_lastTick) * 0.001f;
  m_lastTick = now;
  ++m_frames;
}

void CWindowRenderEngine::RenderFrame(u32) {
  DrawFrame(false);
  CountFrame();
}

void CWindowRenderEngine::RenderInterfaceFrame() {
  DrawFrame(true);
  CountFrame();
}

// --- The realm's engine link ----------------------------------------------------

Terrain* CRealmEngineLink::GetRealmTerrain(Realm* realm) { return realm ? realm->GetTerrain() : nullptr; }

}  // namespace ZMB
