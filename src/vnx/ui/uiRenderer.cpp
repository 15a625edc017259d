// The renderer's life cycle, its layers and its two per-frame steps.
#include "vnx/ui/uiRenderer.h"

#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/ui/uiAtlas.h"
#include "vnx/ui/uiBink.h"
#include "vnx/ui/uiMinimap.h"
#include "vnx/ui/uiState.h"
#include "zmb/lua/luaBase.h"

namespace VNX::UIL {

namespace Detail {

State& GetState() {
  static State state;
  return state;
}

QTK::CriticalSection& GetLock() {
  static QTK::CriticalSection lock;
  return lock;
}

}  // namespace Detail

using Detail::GetLock;
using Detail::GetState;
using Detail::ReleaseRef;

namespace {

const Gfx::VertexElement kVertexElements[] = {
    {0, 0, Gfx::kDeclFloat4, 0, Gfx::kUsagePosition, 0},
    {0, 16, Gfx::kDeclColor, 0, Gfx::kUsageColor, 0},
    Gfx::kDeclEnd,
};

}  // namespace

void Init() {
  Detail::State& s = GetState();
  // The text area keeps between an eighth and seven eighths of the atlas.
  const i32 w = Var::uiTextureWidth.Get();
  const i32 h = Var::uiTextureHeight.Get();
  const i32 lo = w / 8, hi = w * 7 / 8;
  i32 t = Var::uiTextCacheWidth.Get();
  const i32 clamped = t < lo ? lo : (t > hi ? hi : t);
  if (clamped != t) {
    Var::uiTextCacheWidth.Set(clamped);
    Var::uiTextCacheWidth.Touch();
    t = clamped;
  }
  s.textureWidth = w;
  s.textureHeight = h;
  s.textCacheWidth = t;
  s.halfW = (w - t) / 2;
  s.halfH = h / 2;

  Gfx::Device* device = RenderDevice::GetDevice();
  if (device) {
    // A staging texture that cannot be made leaves the atlas without pixels.
    ReleaseRef(s.fullStaging);
    ReleaseRef(s.imageStaging);
    device->CreateTexture(u32(w), u32(h), 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolSystemMem, &s.fullStaging);
    device->CreateTexture(u32(s.halfW), u32(s.halfH), 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolSystemMem,
                          &s.imageStaging);
  }
  delete s.imagePacker;
  delete s.textPacker;
  s.imagePacker = new RectPacker(QTK::Box(QTK::Point(t, 0), QTK::Point(w, h)));
  s.textPacker = new RectPacker(QTK::Box(QTK::Point(0, 0), QTK::Point(t, h)));

  s.font = "Arial, 16";
  s.colour = 0xFFFFFFFF;
  s.clip = QTK::Box(QTK::Point(0, 0), QTK::Point(QTK::Terminal::GetWidth(), QTK::Terminal::GetHeight()));

  if (device) {
    ReleaseRef(s.declaration);
    device->CreateVertexDeclaration(kVertexElements, &s.declaration);
  }
  QTK::RCPtr<Shader> shader;
  if (g_ShaderCache) g_ShaderCache->GetShader(shader, "VNX/UIL.fx");
  s.shader = shader;

  s.rebuild = true;
  RenderDevice::AddDeviceLostCallback(&OnDeviceLost);
  ConnectStreamingDebugDraw(true);
  // The sound of videos; without an output they play silent.
  BinkWrapper::OpenSoundOutput();
}

void Done() {
  Detail::State& s = GetState();
  ConnectStreamingDebugDraw(false);
  BinkWrapper::CloseAll();
  // No command can refer to a retired player any more.
  for (BinkWrapper* video : BinkWrapper::TakeRetired()) delete video;
  for (auto& slot : s.layers)
    for (IUILRenderer* layer : slot) delete layer;
  s.layers.clear();
  for (ImageEntry& e : s.images) ReleaseRef(e.ownTexture);
  for (TextEntry& e : s.texts) ReleaseRef(e.ownTexture);
  s.images.clear();
  s.imageMap.clear();
  s.texts.clear();
  s.textMap.clear();
  s.commands.clear();
  s.batches.clear();
  delete s.imagePacker;
  delete s.textPacker;
  s.imagePacker = s.textPacker = nullptr;
  ReleaseRef(s.uiTexture);
  ReleaseRef(s.fullStaging);
  ReleaseRef(s.imageStaging);
  ReleaseRef(s.vertexBuffer);
  ReleaseRef(s.declaration);
  BinkWrapper::CloseSoundOutput();
  s.vertexCapacity = 0;
  s.placedImages = s.placedTexts = 0;
  s.shader = nullptr;
  s.invalidate = false;
  s.videoShown = false;
  s.rebuild = true;
}

void Register(i32 layer, IUILRenderer* renderer) {
  Detail::State& s = GetState();
  const size_t slot = size_t(i64(layer) + 1);
  if (s.layers.size() <= slot) s.layers.resize(slot + 1);
  s.layers[slot].push_back(renderer);
}

void Invalidate() { GetState().invalidate.store(true, std::memory_order_relaxed); }

bool IsVideoShown() { return GetState().videoShown; }

void SetDeveloperFlag(const bool* flag) { GetState().developer = flag; }

void BuildFrame() {
  Detail::State& s = GetState();
  QTK::Box region;
  const bool mapChanged = Minimap::TakeDirtyRegion(region);
  // An unchanged interface waits for no lock.
  if (!s.invalidate.load(std::memory_order_relaxed) && !mapChanged) return;
  QTK::CriticalSection::Scoped lua(ZMB::g_LuaLock);
  QTK::CriticalSection::Scoped ui(GetLock());
  if (s.invalidate.load(std::memory_order_relaxed)) {
    // Players retired before this rebuild are destroyed with the commands that
    // could draw them; those retired while the layers run wait for the next.
    const std::vector<BinkWrapper*> retired = BinkWrapper::TakeRetired();
    s.commands.clear();
    s.commands.reserve(1024);
    s.batches.clear();
    for (BinkWrapper* video : retired) delete video;
    s.invalidate.store(false, std::memory_order_relaxed);
    s.videoShown = false;
    // A layer may register further layers: the list and each slot's length
    // are read again after every call.
    for (size_t slot = 0; slot < s.layers.size(); ++slot)
      for (size_t i = 0; i < s.layers[slot].size(); ++i) s.layers[slot][i]->Render();
  }
  if (mapChanged) Minimap::CollectObjects(region);
}

void Render() {
  QTK::CriticalSection::Scoped ui(GetLock());
  bool textureReset = false;
  PlaceImages(textureReset);
  PlaceTexts(textureReset);
  DrawQuads();
  Flush();
}

void OnDeviceLost() {
  Detail::State& s = GetState();
  ReleaseRef(s.vertexBuffer);
  ReleaseRef(s.uiTexture);
  s.vertexCapacity = 0;
  s.placedImages = 0;
  s.placedTexts = 0;
  s.rebuild = true;
}

}  // namespace VNX::UIL
