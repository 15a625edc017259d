// The water surface: the surface texture with its timed cross-fade, and the
// water pass over the current view's patches. The water effect's pass says how
// the surface is shaded: 0 the minimap's plain water, 1 one surface texture,
// 2 two surface textures cross-faded, 3 the engine's reflection, 4 and up the
// reflection with the refraction copy (by quality). Shader-model-1 hardware
// ("GPU_DX81") binds the surface textures to the reflection slots, since its
// effect variant samples them there.
#include <algorithm>
#include <atomic>

#include "qtk/sys/crStringId.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/shader/reShader.h"
#include "vnx/terrain/trShaderData.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx/view/reRenderView.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"

namespace VNX {

namespace {

// SetWaterTexture appends this to the name it is given, so callers pass the name without an
// extension.
constexpr char kWaterSuffix[] = ".water.tga";
constexpr char kReflectionSurface[] = "Textures/Water/watersurface.dds";

enum WaterPass : u32 { kPassOffscreen = 0, kPassOne = 1, kPassFaded = 2, kPassReflection = 3, kPassRefraction = 4 };

// Without a session both clocks read 0, so the fade arithmetic and the bump animation still get a
// defined time.
i32 SessionGameTime() { return ZMB::g_pGameSession ? static_cast<i32>(ZMB::g_pGameSession->GetGameTime()) : 0; }
i32 SessionAnimTime() { return ZMB::g_pGameSession ? ZMB::g_pGameSession->GetAnimTime() : 0; }

// GameTime and DrawWater call through these pointers without a null test, so they must hold a
// function at all times.
std::atomic<WaterClock> g_gameClock{&SessionGameTime};
std::atomic<WaterClock> g_animClock{&SessionAnimTime};
std::atomic<WaterTargetQuery> g_reflection{nullptr};
std::atomic<WaterTargetQuery> g_refraction{nullptr};
std::atomic<bool> g_surfaceRegistered{false};

// SetWaterTexture stamps the fade with this clock and DrawWater measures it with the same one;
// mixing in the animation clock would give a meaningless fraction.
i32 GameTime() { return g_gameClock.load()(); }

// The water binder's handle; none when the shader binds another kind (an
// error shader that stands in for a terrain effect too).
FxHandle Handle(Shader* s, int index) {
  // A failed cast gives handle 0, and the three setters below skip their call on 0, so DrawWater
  // can set parameters without checking which binder the shader carries.
  const auto* b = dynamic_cast<WaShaderData*>(s->GetShaderData());
  return b ? b->handles[index] : 0;
}
void SetTexture(Shader* s, int index, Gfx::BaseTexture* t) {
  if (const FxHandle h = Handle(s, index)) s->GetEffect()->SetTexture(h, t);
}
void SetFloat(Shader* s, int index, float v) {
  if (const FxHandle h = Handle(s, index)) s->GetEffect()->SetFloat(h, v);
}
void SetVector(Shader* s, int index, const QTK::Vector4F& v) {
  if (const FxHandle h = Handle(s, index)) s->GetEffect()->SetVector(h, &v.x);
}
// A negative id means no texture and becomes null, which SetTexture still passes to the effect as
// long as the parameter has a handle.
Gfx::BaseTexture* Texture(i32 id) { return id >= 0 ? TextureManager::GetD3DTexture(id) : nullptr; }
Gfx::BaseTexture* Target(const std::atomic<WaterTargetQuery>& query) {
  // Loaded once into a local, so the pointer tested is also the one called, even if
  // SetWaterTargets swaps it in between.
  const WaterTargetQuery q = query.load();
  return q ? q() : nullptr;
}

}  // namespace

void SetWaterClock(WaterClock gameTime, WaterClock animTime) {
  // Null restores the session clock instead of being stored, which keeps the unchecked calls
  // through these pointers valid.
  g_gameClock = gameTime ? gameTime : &SessionGameTime;
  g_animClock = animTime ? animTime : &SessionAnimTime;
}

void SetWaterTargets(WaterTargetQuery reflection, WaterTargetQuery refraction) {
  // Null is allowed here, unlike for the clocks: Target then yields a null texture.
  g_reflection = reflection;
  g_refraction = refraction;
}

void TerrainRenderer::SetWaterTexture(const char* name, i32 blendTime) {
  // 1.
  m_previousWaterTexture = -1;
  m_waterBlendStart = m_waterBlendEnd = 0;
  // 2.
  if (blendTime != 0) {
    // The outgoing texture has to be saved before step 3 overwrites m_waterTexture. A blend time
    // of 0 leaves the previous id at -1 and the end at 0, which TakeWaterFade reads as no fade.
    m_waterBlendStart = GameTime();
    m_waterBlendEnd = m_waterBlendStart + blendTime;
    m_previousWaterTexture = m_waterTexture;
  }
  // 3.
  const std::string file = std::string(name ? name : "") + kWaterSuffix;
  m_waterTexture = TextureManager::GetTextureId(file.c_str(), TextureKind::Async);
  // A negative id from the asynchronous request leads to a second request for the same file as a
  // static texture.
  if (m_waterTexture < 0) m_waterTexture = TextureManager::GetTextureId(file.c_str(), TextureKind::Static);
}

// Returns the share of the fade still to come, which is the weight handed over with the previous
// texture. With start 1000 and end 3000, a time of 1500 gives 1500 / 2000 = 0.75. The first call
// at or after the end also clears the fade state, so later calls leave at the first test.
float TerrainRenderer::TakeWaterFade(i32 now) {
  if (m_waterBlendEnd == 0) return 0.0f;
  if (now < m_waterBlendEnd) {
    // Products and differences in 64 bits: game times near the end of the
    // 32-bit range do not wrap.
    const QTK::i64 left = static_cast<QTK::i64>(m_waterBlendEnd) - now;
    const QTK::i64 whole = static_cast<QTK::i64>(m_waterBlendEnd) - m_waterBlendStart;
    // An interval that is zero or negative yields 0 instead of a division by zero or a negative
    // weight.
    return whole > 0 ? static_cast<float>(static_cast<double>(left) / static_cast<double>(whole)) : 0.0f;
  }
  m_previousWaterTexture = -1;
  m_waterBlendStart = m_waterBlendEnd = 0;
  return 0.0f;
}

bool TerrainRenderer::HasWaterTriangles() const {
  // Lets DrawWater leave before it touches any device state when no patch has water.
  for (const WaterRange& w : m_waterRecords)
    if (w.count != 0) return true;
  return false;
}

void TerrainRenderer::DrawWater(bool offscreen) {
  RenderView* view = m_currentView;
  // 1.
  if (Var::RenderWater.Get() == 0 || !view || !HasWaterTriangles()) return;
  Shader* shader = GetWaterShader();
  if (!shader || !shader->GetEffect()) return;
  // 2.
  SharedPatchResources& shared = GetShared();
  // Two vertex streams feed the draw: the grid shared by the patches on stream 0, bound once here,
  // and each patch's own water vertices on stream 1, rebound in the loop of step 8.
  if (Gfx::Device* d = RenderDevice::GetDevice()) d->SetVertexDeclaration(shared.gridDeclaration);
  shared.grid.SetStreamSource(0, 0, false);
  m_waterIndices.Bind();
  shader->BeginShader();
  // 3.
  const i32 t = Var::WindGameTime.Get() != 0 ? GameTime() : g_animClock.load()();
  // 4.
  if (!shader->GetShaderData()) shader->SetShaderData(new WaShaderData());
  // 5.
  if (!offscreen && m_system)
    SetTexture(shader, WaShaderData::kWaterBump, Texture(GetAnimatedTextureFrame(static_cast<u32>(t), *m_system)));
  // 6.
  u32 pass = kPassOffscreen;
  const ActiveRenderSettings& active = GetActiveRenderSettings();
  ZMB::Terrain* terrain = const_cast<ZMB::Terrain*>(m_terrain);  // the body height is cached on first use
  // The offscreen pass binds no textures and leaves the fade state alone; only the branches that
  // call TakeWaterFade can end a fade.
  if (offscreen) {
    pass = kPassOffscreen;
  } else if (GetCurrentGpuClass() == QTK::StringId("GPU_DX81")) {
    SetTexture(shader, WaShaderData::kWaterRefl, Texture(m_waterTexture));
    // Called once and kept, because the call can clear m_previousWaterTexture; the id is read only
    // when the result is non-zero, and then it has not been cleared.
    const float f = TakeWaterFade(GameTime());
    if (f != 0.0f) {
      SetTexture(shader, WaShaderData::kWaterRefl2, Texture(m_previousWaterTexture));
      SetFloat(shader, WaShaderData::kWaterBlendFactor, f);
      pass = kPassFaded;
    } else {
      pass = kPassOne;
    }
  } else if (active.waterReflection != 0 && terrain && terrain->GetWaterBodyHeight() > 0) {
    // The exchange returns the old value, so the texture is requested on the first arrival only,
    // whichever renderer gets here first.
    if (!g_surfaceRegistered.exchange(true)) TextureManager::GetTextureId(kReflectionSurface, TextureKind::Static);
    SetTexture(shader, WaShaderData::kWaterRefl, Target(g_reflection));
    SetTexture(shader, WaShaderData::kWaterSpec, Texture(m_waterTexture));
    const QTK::Vector2F& offset = view->view.projectionOffset;
    SetVector(shader, WaShaderData::kBullOffset, {offset.x, offset.y, 0.0f, 0.0f});
    if (active.waterRefraction != 0) {
      SetTexture(shader, WaShaderData::kWaterRefr, Target(g_refraction));
      // Quality 0 selects pass 4 and each step up the next one, limited to the last pass the
      // effect has. With 6 passes, quality 2 gives q = 6 and last = 5, so pass 5 is used. A
      // negative quality gives pass 4.
      const i32 q = Var::WaterQuality.Get() + 4;
      const i32 last = static_cast<i32>(shader->GetPassCount()) - 1;
      pass = static_cast<u32>(q < 4 ? 4 : std::max(std::min(q, last), 0));
    } else {
      pass = kPassReflection;
    }
  } else {
    const float f = TakeWaterFade(GameTime());
    if (f != 0.0f) SetTexture(shader, WaShaderData::kWaterEnv2, Texture(m_previousWaterTexture));
    // The factor is written even when it is 0, whereas the previous texture is bound only while a
    // fade runs.
    SetFloat(shader, WaShaderData::kWaterBlendFactor, f);
    SetTexture(shader, WaShaderData::kWaterEnv, Texture(m_waterTexture));
    pass = f != 0.0f ? kPassFaded : kPassOne;
  }
  // 7.
  shader->BeginPass(pass);
  shader->SetGlobalParams();
  // 8.
  for (const TerrainPatchRecord& r : view->terrain) {
    if (!r.IsVisible()) continue;
    // One record can cover span x span patches, while water ranges are kept per patch, so the
    // record is split up here.
    for (i32 x = r.px; x < r.px + r.span; ++x)
      for (i32 y = r.py; y < r.py + r.span; ++y) {
        // Skips patches outside the grid, for which no range or vertex block exists.
        if (x < 0 || y < 0 || x >= m_nx || y >= m_ny) continue;
        const WaterRange& w = GetWaterRange(x, y);
        if (w.count == 0) continue;
        // Vertex blocks lie row by row, kGridVertices to a patch. In a grid 16 wide, patch (3, 2)
        // starts at block 2 * 16 + 3 = 35.
        m_waterData.SetStreamSource(1, static_cast<u32>(y * m_nx + x) * kGridVertices, true);
        // A temporary record for this single patch, since SetPatchWorld takes a record and r may
        // stand for a larger square.
        TerrainPatchRecord patch;
        patch.px = x, patch.py = y;
        SetPatchWorld(patch, shader);
        // Parameters changed between BeginPass and EndPass reach the device only once they are
        // committed, so this has to stay between SetPatchWorld and the draw.
        shader->CommitChanges();
        // The range counts indices and the draw wants triangles: 96 indices make 32.
        if (RenderDevice* d = g_Device.deviceObject) d->DrawIndexedPrimitive(Gfx::kTriangleList, w.start, kGridVertices, w.count / 3);
      }
  }
  // 9.
  shader->EndPass();
  shader->EndShader();
}

}  // namespace VNX
