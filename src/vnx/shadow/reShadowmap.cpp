// The shadow map object: storage mode choice and rebuild, the render targets,
// the drawing of the casters with the blur, and the statistics line.
#include "vnx/shadow/reShadowmap.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/view/reRenderView.h"

namespace VNX {

namespace {

ShadowmapHooks g_hooks;
// Shared by all maps and kept across rebuilds. A map holds its own reference in m_blur, so
// releasing this one does not free the effect while a map still uses it.
QTK::RCPtr<Shader> g_blurShader;

constexpr const char* kBlurEffect = "VNX/Shadowmap-blur.fx";

// The vendor depth-texture formats (FourCC codes).
constexpr u32 FourCC(char a, char b, char c, char d) {
  // The first character ends up in the lowest byte: 'D', 'F', '1', '6' gives 0x36314644. Going
  // through unsigned char keeps a negative char from spreading its sign into the higher bytes.
  return static_cast<u32>(static_cast<unsigned char>(a)) | static_cast<u32>(static_cast<unsigned char>(b)) << 8 |
         static_cast<u32>(static_cast<unsigned char>(c)) << 16 | static_cast<u32>(static_cast<unsigned char>(d)) << 24;
}
constexpr u32 kFmtDF16 = FourCC('D', 'F', '1', '6');
constexpr u32 kFmtDF24 = FourCC('D', 'F', '2', '4');

// Asks about textures on adapter 0 with an X8R8G8B8 display mode. Without a Direct3D object the
// answer is false, which leads Init to the plain mode.
bool FormatPasses(u32 usage, u32 format) {
  Gfx::System* d3d = RenderDevice::GetD3D();
  return d3d && !Gfx::Failed(d3d->CheckDeviceFormat(0, Gfx::kDevTypeHal, Gfx::kFmtX8R8G8B8, usage,
                                                       Gfx::kRtypeTexture, format));
}

// Sets the variable to 0 the way the scripts would: changed, with its callback.
void TurnOff(ZMB::LuaInt& var) {
  if (var.Get() == 0) return;
  var.Set(0);
  var.Touch();
}

// The blur effect is there when it is the effect asked for, not the cache's
// stand-in: it has both passes and the map parameter.
bool IsBlurEffect(Shader* shader) {
  // Two passes are the minimum because Blur runs passes 0 and 1.
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  return fx && shader->GetPassCount() >= 2 && fx->GetParameterByName(0, "Map") != 0;
}

void CallHooks(i32 pass) {
  if (g_hooks.callRenderHooks) g_hooks.callRenderHooks(pass);
}

}  // namespace

Shader* GetShadowmapBlurShader() { return g_blurShader.Get(); }
void ReleaseShadowmapBlurShader() { g_blurShader = nullptr; }

void Shadowmap::SetHooks(const ShadowmapHooks& hooks) { g_hooks = hooks; }

// The device has to be stored before Init runs, since Init reads the adapter description from it.
Shadowmap::Shadowmap(RenderDevice* device) : QTK::StatsSender(kStatsOrder), m_device(device) {
  m_desc.Init();
  m_desc.colorFormat = Gfx::kFmtA8R8G8B8;
  m_desc.depthFormat = Gfx::kFmtD16;
  m_desc.multisampled = 0;
  m_desc.id = -1;
  m_desc.name = "shadowmap";
  SetDefaultQuad(m_quad);
  Init(true);
}

Shadowmap::~Shadowmap() {
  ReleaseTargets();
  m_blur = nullptr;
  // The published technique is withdrawn only while it still equals this map's mode, so a
  // different value published since then survives.
  if (g_ShadowTechnique == m_mode) g_ShadowTechnique = -1;
}

// The ids go back to -1, the mark for "no target", so a second call, as from the destructor after
// Init, destroys nothing twice.
void Shadowmap::ReleaseTargets() {
  if (m_blurredTarget != -1) RenderDevice::DestroyRenderTarget(m_blurredTarget);
  if (m_shadowTarget != -1) RenderDevice::DestroyRenderTarget(m_shadowTarget);
  m_blurredTarget = m_shadowTarget = -1;
}

bool Shadowmap::IsDepthTextureFormatSupported(u32 format) {
  return FormatPasses(Gfx::kUsageDepthStencil, format);
}

void Shadowmap::Init(bool first) {
  // 1.
  const i32 size = Var::ShadowmapSize.Get();
  const bool depthWanted = Var::ShadowmapDepth.Get() != 0;
  const u32 resets = RenderDevice::GetResetCount();
  // The size is compared with depthWidth because width is 1 in the ATI mode, which would look like
  // a change every time. The blur variable is not compared, so a change to it alone takes effect
  // at the next rebuild.
  if (!first && static_cast<u32>(size) == m_desc.depthWidth && depthWanted == m_depthOn && resets == m_resetCount)
    return;
  // 2.
  ReleaseTargets();
  const u32 side = size > 0 ? static_cast<u32>(size) : 0u;
  m_desc.width = m_desc.height = m_desc.depthWidth = m_desc.depthHeight = side;
  m_desc.multisampled = 0;
  // 3.
  QTK_LOG(g_dcVNX, "[*] Shadowmap initialization...\n");
  QTK_LOG(g_dcVNX, "\t%d x %d\n", static_cast<i32>(m_desc.depthWidth), static_cast<i32>(m_desc.depthHeight));
  // 4.
  const bool floatOk = FormatPasses(Gfx::kUsageRenderTarget, Gfx::kFmtR32F);
  // Forcing counts only if R32F can be rendered to, so the forced branch below never ends in the
  // plain mode.
  const bool forced = Var::ForceFPSMap.Get() != 0 && floatOk;
  const bool nvidia = m_device && std::strstr(m_device->m_adapterDescription, "NVIDIA") != nullptr;
  // 5. Every mode draws into a colour texture.
  auto use = [&](ShadowmapMode mode, u32 colorFormat, u32 depthKind, u32 depthFormat, const char* line) {
    m_mode = mode;
    m_desc.colorKind = 0;
    m_desc.colorFormat = colorFormat;
    m_desc.depthKind = depthKind;
    m_desc.depthFormat = depthFormat;
    QTK_LOG(g_dcVNX, "%s", line);
    // Only the plain mode blurs.
    if (mode != kShadowProjected) TurnOff(Var::ShadowmapBlur);
  };
  auto plain = [&] { use(kShadowProjected, Gfx::kFmtR5G6B5, 1, Gfx::kFmtD16, "\tProjected id buffer\n"); };
  auto floatOrPlain = [&] {
    if (!floatOk) {
      // The request is withdrawn in the variable too, so that the setting agrees with the plain
      // mode that is really used.
      TurnOff(Var::ShadowmapDepth);
      plain();
      return;
    }
    use(kShadowFloat, Gfx::kFmtR32F, 1, Gfx::kFmtD16, "\t16-bit floating point color buffer, 16-bit depth buffer\n");
    if (forced) QTK_LOG(g_dcVNX, "\tFORCED!\n");
  };
  // The order is the preference: no depth wanted, the forced float map, a vendor's depth texture,
  // then the float map as the general case with the plain mode behind it.
  if (!depthWanted) {
    plain();
  } else if (forced) {
    floatOrPlain();
  } else if (nvidia && FormatPasses(Gfx::kUsageDepthStencil, Gfx::kFmtD24S8)) {
    // A D16 depth texture: D24S8 is only what the capability test asks for.
    use(kShadowDepthNV, Gfx::kFmtR5G6B5, 2, Gfx::kFmtD16, "\tNV 24-bit depth texture\n");
  } else if (Var::Shadow_AllowATI.Get() != 0 &&
             (IsDepthTextureFormatSupported(kFmtDF16) || IsDepthTextureFormatSupported(kFmtDF24))) {
    const bool deep = IsDepthTextureFormatSupported(kFmtDF24);
    use(kShadowDepthATI, Gfx::kFmtR5G6B5, 3, deep ? kFmtDF24 : kFmtDF16,
        deep ? "\tATI 24-bit depth texture\n" : "\tATI 16-bit depth texture\n");
    // Only the colour part shrinks; the depth size stays at the full side and is what
    // CreateTargets tests for zero.
    m_desc.width = m_desc.height = 1;
    QTK_LOG(g_dcVNX, "\t1x1 color buffer\n");
  } else {
    floatOrPlain();
  }
  // 6. The effects are compiled with the mode's define.
  const bool depthOn = Var::ShadowmapDepth.Get() != 0;
  // The variable is read again because the choice above may have set it to 0. Keeping the old
  // value would make the next Init see a change that is none. On the first call m_depthOn is just
  // its initial false, so there is nothing to compare.
  if (!first && m_depthOn != depthOn) RaiseShaderReloadCounter();
  // Written only when it changes: effects may be compiled on other threads.
  if (g_ShadowTechnique != m_mode) g_ShadowTechnique = m_mode;
  // 7.
  m_blurOn = Var::ShadowmapBlur.Get() != 0;
  m_resetCount = resets;
  m_depthOn = depthOn;
  CreateTargets();
}

void Shadowmap::CreateTargets() {
  // Targets of no size cannot exist: nothing is built until a size is set.
  if (m_desc.depthWidth == 0 || !RenderDevice::GetDevice()) return;
  // 1.
  m_shadowTarget = RenderDevice::CreateRenderTarget(m_desc);
  // 2.
  if (m_mode != kShadowProjected || !m_blurOn) return;
  // Size and colour format are the same as the shadow target's, so Blur can use one half-texel
  // offset for both passes.
  RenderTargetDesc blurred = m_desc;
  blurred.depthKind = 0;
  blurred.name = "shadowmap blurred";
  m_blurredTarget = RenderDevice::CreateRenderTarget(blurred);
  if (!IsBlurEffect(g_blurShader.Get()) && g_ShaderCache) {
    QTK::RCPtr<Shader> loaded;
    g_ShaderCache->GetShader(loaded, kBlurEffect);
    g_blurShader = IsBlurEffect(loaded.Get()) ? loaded : QTK::RCPtr<Shader>();
  }
  m_blur = g_blurShader;
  if (!m_blur) {
    // Without the effect the map carries on unblurred: flag, variable and second target are all
    // taken back, and Render skips Blur.
    QTK_LOG(g_dcVNX, "Unable to load Shadowmap blurring shader!");
    m_blurOn = false;
    TurnOff(Var::ShadowmapBlur);
    RenderDevice::DestroyRenderTarget(m_blurredTarget);
    m_blurredTarget = -1;
  }
}

void Shadowmap::PublishTexture(RenderParams& block) {
  Gfx::BaseTexture* texture = nullptr;
  if (m_shadowTarget != -1)
    texture = m_mode == kShadowDepthNV ? RenderDevice::GetRenderTargetDepthTexture(m_shadowTarget)
                                       : RenderDevice::GetRenderTargetTexture(m_shadowTarget);
  block.SetShadowMapTexture(texture);
}

void Shadowmap::Render(RenderView& view) {
  if (!GetActiveRenderSettings().shadowmap) return;
  // 1. (The block has no entry for the map's size; the receiving effects read
  // it from the texture.) Without a target (size 0) the block gets none.
  PublishTexture(*view.params);
  Gfx::Device* d = RenderDevice::GetDevice();
  if (m_shadowTarget == -1 || !d) return;
  // 2.
  const int previous = GetCurrentRenderTargetId();
  RenderDevice::SetRenderTarget(m_shadowTarget);
  // In the NV mode the map is the depth texture itself, so the colour is left alone. Elsewhere
  // white and depth 1.0 stand for the farthest value, so an R32F texel no caster covers reads 1.0.
  const u32 clear = m_mode == kShadowDepthNV ? Gfx::kClearZBuffer : (Gfx::kClearTarget | Gfx::kClearZBuffer);
  d->Clear(0, nullptr, clear, 0xFFFFFFFFu, 1.0f, 0);
  // 3.
  CallHooks(3);
  // 4.
  if (Var::Shadow_NoTerrain.Get() == 0) {
    const u32 cull = g_hooks.terrainCullMode ? g_hooks.terrainCullMode() : view.params->GetLightCullMode();
    // The plain mode draws the terrain casters regardless of ShadowFromTerrain; the other modes
    // need that variable set.
    if ((m_mode == kShadowProjected || Var::ShadowFromTerrain.Get() != 0) && g_hooks.drawTerrainCasters)
      g_hooks.drawTerrainCasters(view, cull);
  }
  // 5.
  if (IRenderQueue* queue = view.queues[3]) {
    queue->DrawOpaque(false);
    if (Var::ShadowFromTransparent.Get() != 0) queue->DrawSorted();
  }
  // 6.
  if (m_blurOn) Blur();
  // 7.
  if (Var::ShowFrustum.Get() != 0) Gr::DrawFrustum(view.view);
  // 8.
  CallHooks(4);
  // Put back last, since the frustum and the closing hooks still draw into the shadow map. A
  // negative id becomes target 0.
  RenderDevice::SetRenderTarget(previous < 0 ? 0 : previous);
}

void Shadowmap::Blur() {
  Shader* shader = m_blur.Get();
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  if (m_shadowTarget == -1 || m_blurredTarget == -1 || !fx) return;
  Gfx::Device* d = RenderDevice::GetDevice();
  u32 w = 0, h = 0;
  RenderDevice::GetRenderTargetSize(m_blurredTarget, w, h);
  // Half a texel in texture coordinates, as 0.5 / 1024 = 0.00049 for a side of 1024; a size of
  // zero gives 0 and avoids the division.
  const float halfTexel[4] = {w ? 0.5f / static_cast<float>(w) : 0.0f, h ? 0.5f / static_cast<float>(h) : 0.0f,
                              0.0f, 0.0f};
  // Corners in clip space, ordered as a strip of two triangles that covers the whole target. There
  // are no texture coordinates, so the effect has to derive them from the position.
  static const float kQuad[4][3] = {{-1.0f, -1.0f, 0.5f}, {1.0f, -1.0f, 0.5f}, {-1.0f, 1.0f, 0.5f},
                                    {1.0f, 1.0f, 0.5f}};
  const Platform::Fx::Handle texel = fx->GetParameterByName(0, "HalfTexel");
  const Platform::Fx::Handle map = fx->GetParameterByName(0, "Map");
  d->SetFVF(Gfx::kFvfXyz);
  // The effect takes changes only inside a pass: each pass begins first.
  auto pass = [&](i32 target, u32 index, i32 source) {
    RenderDevice::SetRenderTarget(target);
    shader->BeginShader();
    shader->BeginPass(index);
    if (texel) fx->SetVector(texel, halfTexel);
    if (map) fx->SetTexture(map, RenderDevice::GetRenderTargetTexture(source));
    // Has to follow both settings and precede the draw, or the quad would be drawn without the new
    // values.
    shader->CommitChanges();
    d->DrawPrimitiveUP(Gfx::kTriangleStrip, 2, kQuad, sizeof(kQuad[0]));
    shader->EndPass();
    shader->EndShader();
  };
  // 1. Into the blurred target, 2. back into the shadow target.
  pass(m_blurredTarget, 0, m_shadowTarget);
  // Two targets are needed because a pass cannot sample the texture it draws into. Ending here
  // also leaves the shadow target bound, as the remaining steps of Render expect.
  pass(m_shadowTarget, 1, m_blurredTarget);
}

std::string Shadowmap::GetStats(float, int frames) {
  // A NaN position means no camera is placed yet. Both early returns come before the counter is
  // reset, so ray tests keep adding up until a line is written.
  if (!m_cameraParams || std::isnan(m_cameraParams->GetCameraData().position.x)) return std::string();
  if (!GetActiveRenderSettings().shadowmap) return std::string();
  // Reading and clearing in one atomic step loses no test that the scene-building thread adds in
  // between. With 1200 tests over 60 frames the line shows 20.00.
  const i32 tests = m_rayTests.exchange(0, std::memory_order_relaxed);
  const float perFrame = frames != 0 ? static_cast<float>(tests) / static_cast<float>(frames) : 0.0f;
  const i32 cull = GetShadowCullMode();
  const char* cullName = cull == 3 ? "CCW" : cull == 2 ? "CW" : "NONE";
  char line[128];
  std::snprintf(line, sizeof line, "SwMap: %0.2f int, cull: %s, VisPts: %d\n", perFrame, cullName,
                m_visibleCount.load(std::memory_order_relaxed));
  return line;
}

}  // namespace VNX
