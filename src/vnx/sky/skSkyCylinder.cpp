/*
 * Draws the sky as a textured cylinder closed by two lids, with sprite bands on top.
 * InitSkyResources must have built the shared buffers and shader, or Draw returns without drawing.
 * SetTexture records the name, fade times and texture ids under the object's lock, and Draw takes
 * the same lock to read them. During a fade Draw lays the new sky down first and blends the
 * previous one over it, then lets go of the old textures once the time has passed.
 */
#include "vnx/sky/skSkyCylinder.h"

#include <strings.h>

#include <cmath>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/math/crMatrix.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/math/vnxView.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "zmb/obj/obGameSession.h"

namespace VNX {

namespace Gfx = Platform::Gfx;
using QTK::i32;
using QTK::u32;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kRadius = 20.0f;
// The walls reach from -10 to 30 degrees of elevation seen from the centre, so 20 x tan puts the
// rims at about -3.53 and 11.55. BuildBand maps sprite heights onto the same 40 degrees.
constexpr float kLowerAngle = -10.0f * kPi / 180.0f;
constexpr float kUpperAngle = 30.0f * kPi / 180.0f;
constexpr u32 kStride = 20;
// Eleven columns of an upper and a lower vertex make 22; the ten quads between them take 6 indices
// and 2 triangles each.
constexpr u32 kCylinderVertices = 22, kCylinderIndices = 60, kCylinderTriangles = 20;

// InitSkyResources declares this layout to the device, with the position at byte 0 and the texture
// coordinates at byte 12. A change here must be made there too.
struct SkyVertex {
  float x, y, z, u, v;
};
static_assert(sizeof(SkyVertex) == kStride, "sky vertices are 20 bytes");

// The names must stand in the order of the enum, since one index serves both kParamNames and the
// handles.
enum Param { kMatView, kMatProj, kDiffuseMap, kTexRemap, kDiffModulation, kParamCount };
const char* const kParamNames[kParamCount] = {"matView", "matProj", "DiffuseMap", "TexRemap", "diff_modulation"};

struct Resources {
  QTK::RCPtr<Shader> shader;
  Gfx::VertexDeclaration* declaration = nullptr;
  VertexBuffer* cylinder = nullptr;
  IndexBuffer* indices = nullptr;
  VertexBuffer* sprites = nullptr;
  u32 spriteCapacity = 0;
  FxHandle handles[kParamCount] = {};
};

Resources& R() {
  static Resources r;
  return r;
}

i32 SessionClock() { return ZMB::g_pGameSession ? static_cast<i32>(ZMB::g_pGameSession->GetGameTime()) : 0; }
// Never null: SetSkyClock puts SessionClock back when given null, so ApplyName and Draw call it
// unchecked.
SkyClock g_clock = &SessionClock;

// A default-pool buffer must not outlive a device reset: drop it when the device
// is lost; the next draw makes it again.
void DropSpriteBuffer() {
  Resources& r = R();
  if (r.sprites) {
    // A bound stream keeps the buffer alive on the device.
    if (Gfx::Device* d = RenderDevice::GetDevice()) d->SetStreamSource(0, nullptr, 0, 0);
    r.sprites->Release();
    delete r.sprites;
    r.sprites = nullptr;
  }
  r.spriteCapacity = 0;
}

// An id of -1 means no texture. Setting it after the unload keeps a second call from unloading the
// same id twice.
void Unload(i32& id) {
  if (id != -1) TextureManager::UnloadTexture(id);
  id = -1;
}

Gfx::Matrix ToGfx(const QTK::Matrix4F& a) {
  Gfx::Matrix m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = a.m[r][c];
  return m;
}

void BuildCylinder(Resources& r) {
  const float zLo = kRadius * std::tan(kLowerAngle), zHi = kRadius * std::tan(kUpperAngle);
  if (auto* v = static_cast<SkyVertex*>(r.cylinder->Lock(0, kCylinderVertices, 0))) {
    for (u32 i = 0; i <= 10; ++i) {
      // The arc runs from 45 to 135 degrees in steps of 9, a quarter turn that Draw repeats four
      // times. Column 0 has u = 0 and column 10 has u = 1.
      const float theta = (45.0f + 9.0f * static_cast<float>(i)) * kPi / 180.0f, u = static_cast<float>(i) * 0.1f;
      const float x = kRadius * std::cos(theta), y = kRadius * std::sin(theta);
      v[2 * i] = {x, y, zHi, u, 0.0f};
      v[2 * i + 1] = {x, y, zLo, u, 1.0f};
    }
    r.cylinder->Unlock();
  } else {
    LogDXError(Gfx::kErrInvalidCall, "VertexBuffer lock failed");
  }
  if (auto* idx = static_cast<QTK::u16*>(r.indices->Lock(0, kCylinderIndices, 0))) {
    for (u32 i = 0; i < 10; ++i) {
      const QTK::u16 b = static_cast<QTK::u16>(2 * i);
      // Even vertices lie on the upper rim and odd ones on the lower. Quad 1 has b = 2 and becomes
      // 2, 3, 4 and 4, 3, 5, two triangles sharing the diagonal from 3 to 4.
      const QTK::u16 quad[6] = {b, QTK::u16(b + 1), QTK::u16(b + 2), QTK::u16(b + 2), QTK::u16(b + 1), QTK::u16(b + 3)};
      for (u32 k = 0; k < 6; ++k) idx[6 * i + k] = quad[k];
    }
    r.indices->Unlock();
  } else {
    LogDXError(Gfx::kErrInvalidCall, "IndexBuffer lock failed");
  }
}

// The previous sky is mixed in as old x (1 - factor) + new x factor, so a factor of 0 shows just
// the old sky and 255 just the new. The new layer itself is opaque.
void SetBlend(Gfx::Device* d, bool previousLayer, u32 factor) {
  d->SetRenderState(Gfx::kRsAlphaBlendEnable, previousLayer ? 1 : 0);
  if (!previousLayer) return;
  d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendInvBlendFactor);
  d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendBlendFactor);
  d->SetRenderState(Gfx::kRsBlendFactor, factor);
}

// Effect parameters changed while a pass is open take effect at CommitChanges, so this belongs
// between the setters and the draw.
void Commit(Shader* shader) { shader->CommitChanges(); }

// The six vertices of every segment of a sprite band; false for extent 0.
bool BuildBand(const QTK::Point& a, const QTK::Point& b, std::vector<SkyVertex>& out) {
  const i32 n = SkySpriteSegments(a.x, b.x);
  out.clear();
  if (n <= 0) return false;
  const double d = static_cast<double>(static_cast<QTK::i64>(b.x) - a.x);
  // x counts 4096 units to a full turn, and y 512 units over the 40 degrees from -10 upwards. From
  // x = 0 to 1024 the band spans 90 degrees in 10 segments of 9; y = 128 lies at -10 + 128 x 40 /
  // 512 = 0 degrees, the horizon.
  const double start = a.x * 360.0 / 4096.0, step = d * 360.0 / 4096.0 / n;
  const double lower = -10.0 + a.y * 40.0 / 512.0, upper = -10.0 + b.y * 40.0 / 512.0;
  const float hLo = static_cast<float>(kRadius * std::tan(lower * kPi / 180.0));
  const float hHi = static_cast<float>(kRadius * std::tan(upper * kPi / 180.0));
  auto at = [](double deg, float h, float u, float v) {
    const double rad = deg * kPi / 180.0;
    return SkyVertex{static_cast<float>(kRadius * std::cos(rad)), static_cast<float>(kRadius * std::sin(rad)), h, u, v};
  };
  out.reserve(static_cast<size_t>(6 * n));
  for (i32 k = 0; k < n; ++k) {
    const double az = start + k * step, az1 = az + step;
    const float u = static_cast<float>(k) / n, u1 = static_cast<float>(k + 1) / n;
    out.push_back(at(az, hLo, u, 1));
    out.push_back(at(az, hHi, u, 0));
    out.push_back(at(az1, hLo, u1, 1));
    out.push_back(at(az1, hLo, u1, 1));
    out.push_back(at(az, hHi, u, 0));
    out.push_back(at(az1, hHi, u1, 0));
  }
  return true;
}

// Per channel from + (to - from) x f, as (red, green, blue, alpha) / 255.
void BlendColour(u32 from, u32 to, float f, float out[4]) {
  // The packed colour holds alpha, red, green, blue from the top byte down, while out takes red
  // first and alpha last. A channel going from 0 to 0xFF at f = 0.5 gives 127.5 / 255 = 0.5.
  const int shifts[4] = {16, 8, 0, 24};
  for (int i = 0; i < 4; ++i) {
    const float a = static_cast<float>((from >> shifts[i]) & 0xFF), b = static_cast<float>((to >> shifts[i]) & 0xFF);
    out[i] = (a + (b - a) * f) / 255.0f;
  }
}

// Expects Draw's pass to be open: it ends that one and begins pass 2, which stays open on both
// ways out for Draw to end.
void DrawSprites(Gfx::Device* d, Shader* shader, Platform::Fx::Effect* fx, const Gfx::Matrix& view,
                 const Gfx::Matrix& proj, i32 now) {
  Resources& r = R();
  std::vector<SkySprite> sprites;
  SkySpriteList::Get().CopyTo(sprites);
  shader->EndPass();
  shader->BeginPass(2);
  d->SetVertexDeclaration(r.declaration);
  if (r.handles[kMatView]) fx->SetMatrix(r.handles[kMatView], view);
  if (r.handles[kMatProj]) fx->SetMatrix(r.handles[kMatProj], proj);
  d->SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
  std::vector<SkyVertex> band;
  for (const SkySprite& s : sprites) {
    const i32 t = now < s.startTime ? s.startTime : (now > s.endTime ? s.endTime : now);
    const i32 span = QTK::Detail::WrapSub(s.endTime, s.startTime);
    const i32 elapsed = QTK::Detail::WrapSub(t, s.startTime);
    // Since t is clamped, a sprite outside its time span keeps its start or end state. From 1000
    // to 3000 with now at 1500, f is 500 / 2000 = 0.25; a span of 0 gives the start colour instead
    // of a division by 0.
    const float f = span != 0 ? static_cast<float>(elapsed) / static_cast<float>(span) : 0.0f;
    const QTK::Point a = InterpolatePoint(s.startMin, s.endMin, elapsed, span);
    const QTK::Point b = InterpolatePoint(s.startMax, s.endMax, elapsed, span);
    if (!BuildBand(a, b, band)) continue;
    const u32 count = static_cast<u32>(band.size());
    // One buffer is refilled for each sprite. It is replaced when a band needs more vertices than
    // it holds, and kept for smaller bands.
    if (!r.sprites || count > r.spriteCapacity) {
      DropSpriteBuffer();
      if (Var::EvictManagedAtCreate.Get() != 0) d->EvictManagedResources();
      r.sprites = new VertexBuffer();
      if (!r.sprites->Create(count, kStride, 0)) {
        DropSpriteBuffer();
        return;
      }
      r.spriteCapacity = count;
    }
    auto* dst = static_cast<SkyVertex*>(r.sprites->Lock(0, count, 1));
    if (!dst) {
      LogDXError(Gfx::kErrInvalidCall, "VertexBuffer lock failed");
      continue;
    }
    std::copy(band.begin(), band.end(), dst);
    r.sprites->Unlock();
    r.sprites->SetStreamSource(0, 0, false);
    const float remap[4] = {0, 0, 1, 1};
    float colour[4];
    BlendColour(s.startColour, s.endColour, f, colour);
    if (r.handles[kTexRemap]) fx->SetVector(r.handles[kTexRemap], remap);
    if (r.handles[kDiffModulation]) fx->SetVector(r.handles[kDiffModulation], colour);
    if (r.handles[kDiffuseMap]) fx->SetTexture(r.handles[kDiffuseMap], TextureManager::GetD3DTexture(s.texture));
    Commit(shader);
    d->SetRenderState(Gfx::kRsZWriteEnable, 0);
    // Mode 0 is ordinary alpha blending, 1 adds light to the sky behind, and 2 suits colour
    // already multiplied by alpha. Other values keep the factors last set.
    switch (s.blendMode) {
      case 0:
        d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
        d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
        break;
      case 1:
        d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
        d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendOne);
        break;
      case 2:
        d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendOne);
        d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
        break;
      default:
        break;
    }
    d->DrawPrimitive(Gfx::kTriangleList, 0, count / 3);
  }
  d->SetStreamSource(0, nullptr, 0, 0);
}

}  // namespace

void SetSkyClock(SkyClock clock) { g_clock = clock ? clock : &SessionClock; }

// Rounds d x 10 / 1024 up, so no segment is wider than 9 degrees: 102 units give 1, 103 give 2 and
// 1024 give 10. The 64-bit difference holds for any pair of i32 values, and an x2 not above x1
// gives 0.
i32 SkySpriteSegments(i32 x1, i32 x2) {
  const QTK::i64 d = static_cast<QTK::i64>(x2) - x1;
  if (d <= 0) return 0;
  return static_cast<i32>((d * 10 + 1023) / 1024);
}

i32 AddSkySprite(const char* texture, SkySprite sprite) {
  sprite.texture = TextureManager::GetTextureId(texture, TextureKind::Static);
  return SkySpriteList::Get().Add(sprite);
}

// --- ISky ------------------------------------------------------------------------------

bool ISky::SetTexture(const char* name, i32 blendTime) {
  std::lock_guard<std::mutex> guard(m_lock);
  return ApplyName(name, blendTime);
}

// The caller must hold m_lock. SkyCylinder::SetTexture calls this directly, because
// ISky::SetTexture would lock the same std::mutex a second time. False means nothing changed: no
// fade asked for, the same name apart from case, and no fade recorded.
bool ISky::ApplyName(const char* name, i32 blendTime) {
  const char* n = name ? name : "";
  if (blendTime == 0 && strcasecmp(n, m_name.c_str()) == 0 && m_blendStart == m_blendEnd) return false;
  if (blendTime == 0) {
    m_blendStart = m_blendEnd = 0;
  } else {
    m_blendStart = g_clock();
    m_blendEnd = QTK::Detail::WrapAdd(m_blendStart, blendTime);
  }
  m_name = n;
  return true;
}

std::string ISky::GetName() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_name;
}

void ISky::GetBlend(i32& start, i32& end) const {
  std::lock_guard<std::mutex> guard(m_lock);
  start = m_blendStart;
  end = m_blendEnd;
}

// --- SkyCylinder -------------------------------------------------------------------------

SkyCylinder::~SkyCylinder() {
  Unload(m_tex.side);
  Unload(m_tex.previousSide);
  Unload(m_tex.top);
  Unload(m_tex.previousTop);
}

// Hands out copies of the ids, not ownership: a later SetTexture, or Draw after a fade, may unload
// them.
SkyCylinder::Textures SkyCylinder::GetTextures() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_tex;
}

bool SkyCylinder::SetTexture(const char* name, i32 blendTime) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!ApplyName(name, blendTime)) return false;
  Unload(m_tex.previousSide);
  Unload(m_tex.previousTop);
  if (blendTime == 0) {
    Unload(m_tex.side);
    Unload(m_tex.top);
  } else {
    // The ids move to the previous slots and the current ones become -1, so that each id has one
    // owner and is unloaded once.
    m_tex.previousSide = m_tex.side;
    m_tex.previousTop = m_tex.top;
    m_tex.side = m_tex.top = -1;
  }
  // With an empty name the new ids stay -1 and Draw returns early, so the sky vanishes at once
  // even when a fade was asked for.
  if (m_name.empty()) return true;
  const std::string side = m_name + ".tga", top = m_name + ".top.tga";
  m_tex.side = TextureManager::GetTextureId(side.c_str(), TextureKind::Async);
  if (m_tex.side == -1) m_tex.side = TextureManager::GetTextureId(side.c_str(), TextureKind::Static);
  m_tex.top = TextureManager::GetTextureIdIfExists(top.c_str(), TextureKind::Async);
  // If the top still has no texture after this second request, Draw covers the upper lid with the
  // side texture.
  if (m_tex.top == -1) m_tex.top = TextureManager::GetTextureId(top.c_str(), TextureKind::Static);
  return true;
}

void SkyCylinder::Draw(const View* view, const Frustum*) {
  std::lock_guard<std::mutex> guard(m_lock);
  Resources& r = R();
  Gfx::Device* d = RenderDevice::GetDevice();
  if (m_name.empty() || !view || !d || !r.shader || !r.shader->GetEffect() || !r.cylinder || !r.indices) return;
  Shader* shader = r.shader.Get();
  Platform::Fx::Effect* fx = shader->GetEffect();
  // 1. A late sky lies at the far depth.
  const bool late = Var::SkyboxZRange.Get() != 0;
  Gfx::Viewport saved;
  if (late) {
    d->GetViewport(&saved);
    Gfx::Viewport far = saved;
    // The walls stand just 20 units away. With the whole depth range pressed to 1, they still lie
    // behind nearer geometry already drawn.
    far.minZ = far.maxZ = 1.0f;
    d->SetViewport(&far);
  }
  const u32 pass = late ? 0 : 1;
  // 2.
  const QTK::Matrix4F viewMatrix = view->view;
  const Gfx::Matrix gView = ToGfx(viewMatrix), gProj = ToGfx(view->projection);
  // 3. A finished cross-fade lets go of the old sky.
  const i32 now = g_clock();
  if (m_blendStart < m_blendEnd && m_blendEnd < now) {
    m_blendStart = m_blendEnd;
    Unload(m_tex.previousSide);
    Unload(m_tex.previousTop);
  }
  // 4.
  const int layers = m_blendStart < m_blendEnd ? 2 : 1;
  u32 factor = 0;
  if (layers == 2) {
    const QTK::i64 span = static_cast<QTK::i64>(m_blendEnd) - m_blendStart;
    // From 1000 to 3000 with now at 2000 this is 1000 x 255 / 2000 = 127, or 0x7F in red, green
    // and blue. In 32 bits the product would overflow after some 8.4 million clock units.
    const u32 f = static_cast<u32>((static_cast<QTK::i64>(now) - m_blendStart) * 255 / span) & 0xFF;
    factor = f << 16 | f << 8 | f;
  }
  // 5.
  d->SetRenderState(Gfx::kRsDepthBias, 0);
  d->SetRenderState(Gfx::kRsSlopeScaleDepthBias, 0);
  // 6.
  if (shader->HasStaleHandles() || !r.handles[kMatView])
    for (int i = 0; i < kParamCount; ++i) r.handles[i] = fx->GetParameterByName(0, kParamNames[i]);
  shader->BeginShader();
  shader->BeginPass(pass);
  float remap[4] = {0, 1, 0, 0};
  const float white[4] = {1, 1, 1, 1};
  if (r.handles[kTexRemap]) fx->SetVector(r.handles[kTexRemap], remap);
  if (r.handles[kDiffModulation]) fx->SetVector(r.handles[kDiffModulation], white);
  auto setTexture = [&](i32 id) {
    if (r.handles[kDiffuseMap]) fx->SetTexture(r.handles[kDiffuseMap], id != -1 ? TextureManager::GetD3DTexture(id) : nullptr);
  };
  auto setMatrices = [&](const Gfx::Matrix& v) {
    if (r.handles[kMatView]) fx->SetMatrix(r.handles[kMatView], v);
    if (r.handles[kMatProj]) fx->SetMatrix(r.handles[kMatProj], gProj);
  };
  // 7. The lids, new sky first.
  for (int k = 0; k < layers; ++k) {
    const i32 side = k == 0 ? m_tex.side : m_tex.previousSide, top = k == 0 ? m_tex.top : m_tex.previousTop;
    setTexture(top != -1 ? top : side);
    SetBlend(d, k == 1, factor);
    d->SetVertexDeclaration(r.declaration);
    setMatrices(gView);
    Commit(shader);
    // At 0.99 of the angle the lid sits at about 11.41, a little below the rim at 11.55, so lid
    // and wall overlap without a gap.
    const float hTop = kRadius * std::tan(0.99f * kUpperAngle);
    Gr::Begin(Gr::kTexCoord, Gr::kTriangleList, false);
    const float lid[6][4] = {{20, 20, 0, 0}, {-20, 20, 1, 0}, {20, -20, 0, 1},
                             {20, -20, 0, 1}, {-20, -20, 1, 1}, {-20, 20, 1, 0}};
    for (const auto& p : lid) {
      Gr::TexCoord(p[2], p[3]);
      Gr::Vertex(p[0], p[1], hTop);
    }
    Gr::End();
    setTexture(side);
    Commit(shader);
    const float hBottom = kRadius * std::tan(0.99f * kLowerAngle);
    Gr::Begin(Gr::kTexCoord, Gr::kTriangleList, false);
    for (const auto& p : lid) {
      // All corners share one texture coordinate, so the floor takes a single colour from the side
      // texture.
      Gr::TexCoord(0, 1);
      Gr::Vertex(p[0], p[1], hBottom);
    }
    Gr::End();
  }
  // 8. The walls: one 90-degree arc turned four times.
  const QTK::Matrix4F plus = QTK::MatrixRotationZ(kPi / 2), minus = QTK::MatrixRotationZ(-kPi / 2);
  for (int k = 0; k < layers; ++k) {
    const i32 side = k == 0 ? m_tex.side : m_tex.previousSide;
    setTexture(side);
    SetBlend(d, k == 1, factor);
    d->SetRenderState(Gfx::kRsZWriteEnable, 0);
    d->SetVertexDeclaration(r.declaration);
    r.cylinder->SetStreamSource(0, 0, false);
    r.indices->Bind();
    const QTK::Point size = side != -1 ? TextureManager::GetTextureSize(side) : QTK::Point(1, 1);
    remap[0] = 0;
    // A 2048 x 512 texture gives 2 x 512 / 2048 = 0.5; remap[0] then runs 0, 0.5, 1, 1.5 over the
    // quarters, so each starts one step after the last. A width of 0 gives 0 instead of a division
    // by 0.
    remap[1] = size.x > 0 ? 2.0f * static_cast<float>(size.y) / static_cast<float>(size.x) : 0.0f;
    // Starts a quarter turn back, so the arc built from 45 to 135 degrees covers -45 to 45 first.
    QTK::Matrix4F m = minus * viewMatrix;
    for (int quarter = 0; quarter < 4; ++quarter) {
      if (quarter > 0) {
        remap[0] += remap[1];
        m = plus * m;
      }
      if (r.handles[kTexRemap]) fx->SetVector(r.handles[kTexRemap], remap);
      setMatrices(ToGfx(m));
      Commit(shader);
      d->DrawIndexedPrimitive(Gfx::kTriangleList, 0, 0, kCylinderVertices, 0, kCylinderTriangles);
    }
  }
  d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
  // 9.
  if (Var::DisableSkySprites.Get() == 0) DrawSprites(d, shader, fx, gView, gProj, now);
  // 10.
  shader->EndPass();
  shader->EndShader();
  // DrawSprites leaves blending on and depth writes off, and later drawing must not inherit that.
  d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
  d->SetRenderState(Gfx::kRsZWriteEnable, 1);
  if (late) d->SetViewport(&saved);
}

// --- shared resources --------------------------------------------------------------------

void InitSkyResources() {
  Resources& r = R();
  Gfx::Device* d = RenderDevice::GetDevice();
  // The device forgets its callbacks when it is made again: register with the
  // device of this scene (a second registration only drops an empty buffer).
  RenderDevice::AddDeviceLostCallback(&DropSpriteBuffer);
  // This may run again for a new scene: the buffers and the declaration are made when absent,
  // while the shader is fetched and the cylinder filled anew each time.
  if (!r.cylinder) {
    r.cylinder = new VertexBuffer();
    if (!r.cylinder->Create(kCylinderVertices, kStride, kVBStatic)) DXFatalError("Failed to create the sky cylinder's vertex buffer");
  }
  if (!r.indices) {
    r.indices = new IndexBuffer();
    if (!r.indices->Create(kCylinderIndices)) DXFatalError("Failed to create the sky cylinder's index buffer");
  }
  r.shader.Release();
  if (g_ShaderCache) g_ShaderCache->GetShader(r.shader, "VNX/Skybox.fx");
  // Handles belong to the effect they came from. At 0 they make Draw look them up again in the new
  // shader.
  for (FxHandle& h : r.handles) h = 0;
  if (!r.declaration && d) {
    const Gfx::VertexElement elements[] = {{0, 0, Gfx::kDeclFloat3, 0, Gfx::kUsagePosition, 0},
                                           {0, 12, Gfx::kDeclFloat2, 0, Gfx::kUsageTexCoord, 0},
                                           Gfx::kDeclEnd};
    if (Gfx::Failed(d->CreateVertexDeclaration(elements, &r.declaration)))
      DXFatalError("Failed to create the sky vertex declaration");
  }
  BuildCylinder(r);
}

// Each pointer is cleared after its release, so a second call finds nothing to free and
// InitSkyResources can build everything again.
void ReleaseSkyResources() {
  Resources& r = R();
  r.shader.Release();
  for (FxHandle& h : r.handles) h = 0;
  if (r.cylinder) {
    r.cylinder->Release();
    delete r.cylinder;
    r.cylinder = nullptr;
  }
  if (r.indices) {
    r.indices->Release();
    delete r.indices;
    r.indices = nullptr;
  }
  if (r.declaration) {
    r.declaration->Release();
    r.declaration = nullptr;
  }
  DropSpriteBuffer();
}

}  // namespace VNX
