/*
 * Draws small batches of vertices handed over one at a time between Begin and End. Begin fixes the
 * vertex layout from a set of flags, Color and TexCoord set current values, and Vertex packs them
 * with a position into a growing buffer of 32-bit words. End draws the buffer and restores the
 * device state that Begin captured. Everything sits in one shared state, so batches cannot nest.
 * The world matrix, texture, blend and depth switches are read in End, so their last setting
 * applies to the whole batch. Graph plots time samples through the same calls.
 */
#include "vnx/gr/vnxGr.h"

#include <cmath>
#include <cstring>

#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/math/vnxView.h"
#include "vnx/shader/reShaderCache.h"
#include "zmb/app/game/appGame.h"

namespace VNX {

// Without a shader or effect the handles become 0, which End takes as "no such parameter" and
// skips.
void GrShaderData::Bind(Shader* shader) {
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  diffuseMap = fx ? fx->GetParameterByName(0, "DiffuseMap") : 0;
  zFunc = fx ? fx->GetParameterByName(0, "ZFunc") : 0;
  zWriteEnable = fx ? fx->GetParameterByName(0, "ZWriteEnable") : 0;
  alphaBlendEnable = fx ? fx->GetParameterByName(0, "AlphaBlendEnable") : 0;
}

namespace Gr {

using QTK::i32;
using QTK::u32;

namespace Detail {
State& GetState() {
  static State s_state;
  return s_state;
}
namespace {
DrawObserver g_observer = nullptr;
}
void SetDrawObserver(DrawObserver observer) { g_observer = observer; }
// Position is always present: colour with texture coordinates gives 12 + 4 + 8 = 24. The sizes
// must agree with BuildLayout and with what Vertex writes.
i32 StrideBytes(i32 flags) {
  i32 bytes = 12;
  if (flags & kNormal) bytes += 12;
  if (flags & kPointSize) bytes += 4;
  if (flags & kColor) bytes += 4;
  if (flags & kTexCoord) bytes += 8;
  return bytes;
}
}  // namespace Detail

namespace {

Detail::State& S() { return Detail::GetState(); }

// Device primitive type and primitive count of a Gr primitive; false for an
// unknown kind.
bool DevicePrimitive(i32 kind, i32 n, u32& type, i32& count) {
  // Leftover vertices are dropped by the division: 7 vertices in a triangle list make 2 triangles.
  // Strips and fans that are too short give zero or a negative count, which End refuses to draw.
  switch (kind) {
    case kLineList: type = Gfx::kLineList; count = n / 2; return true;
    case kLineStrip: type = Gfx::kLineStrip; count = n - 1; return true;
    case kTriangleList: type = Gfx::kTriangleList; count = n / 3; return true;
    case kTriangleStrip: type = Gfx::kTriangleStrip; count = n - 2; return true;
    case kTriangleFan: type = Gfx::kTriangleFan; count = n - 2; return true;
    case kPointList: type = Gfx::kPointList; count = n; return true;
    default: return false;
  }
}

void AddElement(std::vector<Gfx::VertexElement>& elements, u32& offset, uint8_t type, uint8_t usage, u32 size) {
  elements.push_back({0, static_cast<uint16_t>(offset), type, 0, usage, 0});
  offset += size;
}

// The declaration of the flags' vertex layout and the defines of its key, in
// the order the components are stored.
void BuildLayout(i32 flags, std::vector<Gfx::VertexElement>& elements, std::string* key) {
  // The order of the components must equal the order in which Vertex stores them, or the device
  // would read one component as another. The key is optional, for callers that need the layout
  // alone.
  elements.clear();
  u32 offset = 0;
  AddElement(elements, offset, Gfx::kDeclFloat3, Gfx::kUsagePosition, 12);
  if (flags & kNormal) {
    if (key) *key += "|NORMAL";
    AddElement(elements, offset, Gfx::kDeclFloat3, Gfx::kUsageNormal, 12);
  }
  if (flags & kPointSize) {
    if (key) *key += "|PSIZE";
    AddElement(elements, offset, Gfx::kDeclFloat1, Gfx::kUsagePSize, 4);
  }
  if (flags & kColor) {
    if (key) *key += "|DIFFUSE";
    AddElement(elements, offset, Gfx::kDeclColor, Gfx::kUsageColor, 4);
  }
  if (flags & kTexCoord) {
    if (key) *key += "|TEX0";
    AddElement(elements, offset, Gfx::kDeclFloat2, Gfx::kUsageTexCoord, 8);
  }
  elements.push_back(Gfx::kDeclEnd);
}

// Colour and texture flags with both sources at their Reset values give
// "VNX/gr.fx|DIFFUSE|TEX0|CLR_DIFF|ALPHA_DIFF". The sources are read here, during Begin, so
// changing them later does not affect the open batch.
void BuildShaderKey() {
  Detail::State& s = S();
  s.key = "VNX/gr.fx";
  BuildLayout(s.flags, s.elements, &s.key);
  if (s.colorSource == kSourceTexture) s.key += "|CLR_TEX";
  else if (s.colorSource == kSourceVertex) s.key += "|CLR_DIFF";
  if (s.alphaSource == kSourceTexture) s.key += "|ALPHA_TEX";
  else if (s.alphaSource == kSourceVertex) s.key += "|ALPHA_DIFF";
}

// The cached declaration of the flags, made on first use; null when the
// device cannot make it (the next use tries again).
Gfx::VertexDeclaration* CachedDeclaration(Gfx::Device* d, i32 flags, const std::vector<Gfx::VertexElement>& elements) {
  // A reference to the slot, so that creation writes straight into the cache. The flags must
  // already be limited to 0..31, and the cache keeps ownership until Done.
  Gfx::VertexDeclaration*& declaration = S().declarations[flags];
  if (!declaration) d->CreateVertexDeclaration(elements.data(), &declaration);
  return declaration;
}

const View* CurrentView() {
  // A view set explicitly wins over the one of the game context.
  if (S().view) return S().view;
  if (ZMB::g_GameContext && ZMB::g_GameContext->view) return ZMB::g_GameContext->view;
  return nullptr;
}

void RecordScreenMapping() {
  Detail::State& s = S();
  const View* view = CurrentView();
  // Supplies default field-of-view values when there is no view; only numbers derived from it are
  // kept.
  const View fallback;
  if (!view) view = &fallback;
  s.tanHalfFovX = std::tan(0.5f * view->fovX);
  s.tanHalfFovY = std::tan(0.5f * view->fovY);
  u32 width = 0, height = 0;
  RenderDevice::GetRenderTargetSize(GetCurrentRenderTargetId(), width, height);
  if (width == 0 || height == 0) {
    // No current target: the back buffer's size.
    width = g_Device.params.backBufferWidth;
    height = g_Device.params.backBufferHeight;
  }
  s.width = static_cast<float>(width);
  s.height = static_cast<float>(height);
}

// The buffer is empty before the first Begin and after Done, so current values cannot be set then.
bool HasComponent(i32 flag) { return !S().words.empty() && (S().flags & flag) != 0; }

}  // namespace

void Init() {
  S().world = QTK::Matrix4F::Identity();
  S().device = RenderDevice::GetDevice();
}

void Done() {
  Detail::State& s = S();
  // Assigning a new vector gives the memory back, which clear() would not. The empty buffer also
  // turns Vertex into a no-op until the next Begin.
  s.words = std::vector<u32>();
  s.capacity = 0;
  s.count = 0;
  for (Gfx::VertexDeclaration*& d : s.declarations) {
    if (!d) continue;
    d->Release();
    d = nullptr;
  }
  if (s.captured) {
    s.captured->Release();
    s.captured = nullptr;
  }
  s.device = nullptr;
}

// Leaves the texture and the current view as they are.
void Reset() {
  Detail::State& s = S();
  s.colorSource = kSourceVertex;
  s.alphaSource = kSourceVertex;
  s.world = QTK::Matrix4F::Identity();
  s.alphaBlend = false;
  s.zWrite = false;
  s.zTest = false;
}

void ResetWithZWrite() {
  Reset();
  S().zWrite = true;
}

void Begin(i32 flags, i32 primitive, bool useOwnShader) {
  Detail::State& s = S();
  s.ownShader = useOwnShader;
  s.primitive = primitive;
  // Five component bits make 32 layouts, and the value indexes the declaration cache. A negative
  // one falls back to position only and one above 31 to all components.
  s.flags = flags < 0 ? 0 : (flags > 31 ? 31 : flags);
  // Current values start afresh in each batch, so Color and TexCoord have to be called after
  // Begin.
  s.pointSize = 1.0f;
  s.normal[0] = 1.0f;
  s.normal[1] = 0.0f;
  s.normal[2] = 0.0f;
  s.color = 0xFFFFFFFF;
  s.u = 0.0f;
  s.v = 0.0f;
  // Counted in 32-bit words, as is the capacity.
  s.stride = Detail::StrideBytes(s.flags) / 4;
  if (useOwnShader) BuildShaderKey();
  if (s.words.empty()) {
    // Room for 32 vertices of the first layout used; later batches reuse the buffer whatever their
    // stride. If the first had stride 3, the 96 words hold only 9 vertices of the widest layout,
    // 10 words each, before Vertex has to grow it.
    s.capacity = 32 * s.stride;
    s.words.resize(static_cast<size_t>(s.capacity));
  }
  s.count = 0;
  RecordScreenMapping();
  if (s.captured) {
    // A Begin without End: the newer capture replaces the older one.
    s.captured->Release();
    s.captured = nullptr;
  }
  // If there is no device or no block could be made, `captured` stays null and End has nothing to
  // restore.
  if (Gfx::Device* d = s.device ? s.device : RenderDevice::GetDevice()) d->CreateStateBlock(Gfx::kSbtAll, &s.captured);
}

void Vertex(float x, float y, float z) {
  Detail::State& s = S();
  if (s.words.empty()) return;
  if ((s.count + 1) * s.stride > s.capacity) {
    // Grow by doubling (as often as a stride wider than the first one needs).
    i32 capacity = s.capacity;
    while ((s.count + 1) * s.stride > capacity) capacity *= 2;
    std::vector<u32> grown(static_cast<size_t>(capacity));
    // Only the vertices written so far are copied, at four bytes per word.
    std::memcpy(grown.data(), s.words.data(), static_cast<size_t>(s.count) * static_cast<size_t>(s.stride) * 4);
    s.words.swap(grown);
    s.capacity = capacity;
  }
  u32* w = s.words.data() + static_cast<size_t>(s.count) * static_cast<size_t>(s.stride);
  // Stores the bits of a float in a buffer of integers and moves on by one word.
  auto put = [&w](float f) { std::memcpy(w++, &f, 4); };
  put(x);
  put(y);
  put(z);
  if (s.flags & kNormal) {
    put(s.normal[0]);
    put(s.normal[1]);
    put(s.normal[2]);
  }
  if (s.flags & kPointSize) put(s.pointSize);
  if (s.flags & kColor) *w++ = s.color;
  if (s.flags & kTexCoord) {
    put(s.u);
    put(s.v);
  }
  ++s.count;
}

// Undoes the projection: finds the view-space point at depth 10 that lands on the pixel. With
// width 800 and a half-angle tangent of 1, pixel 600 gives (1200 - 800) / 800 = 0.5 and x = 5. The
// y term is reversed because pixels count downwards. It holds only while world and view are
// identity, as SetViewSpace makes them, and uses the size and angles recorded by Begin.
void ScreenVertex(float px, float py) {
  const Detail::State& s = S();
  const float x = (2.0f * px - s.width) / s.width * s.tanHalfFovX * 10.0f;
  const float y = (s.height - 2.0f * py) / s.height * s.tanHalfFovY * 10.0f;
  Vertex(x, y, 10.0f);
}

void End() {
  Detail::State& s = S();
  Gfx::Device* d = s.device ? s.device : RenderDevice::GetDevice();
  u32 type = 0;
  i32 primitives = 0;
  if (s.count > 0 && d && DevicePrimitive(s.primitive, s.count, type, primitives)) {
    bool ready = true;
    QTK::RCPtr<Shader> shader;
    // Without its own shader the batch relies on the shader and the declaration the caller has
    // bound, for instance through BindDeclaration.
    if (s.ownShader) {
      if (Gfx::VertexDeclaration* declaration = CachedDeclaration(d, s.flags, s.elements)) {
        d->SetVertexDeclaration(declaration);
        if (g_ShaderCache) g_ShaderCache->GetShader(shader, s.key.c_str());
        if (shader) {
          // The parameter handles are made once and stay with the shader for later batches. The
          // cast below depends on nothing else storing another type of data on this shader.
          if (!shader->GetShaderData()) shader->SetShaderData(new GrShaderData());
          auto* binder = static_cast<GrShaderData*>(shader->GetShaderData());
          // The effect layer commits only inside a pass: the values are set
          // and committed once the pass has begun.
          shader->BeginShader();
          shader->BeginPass(0);
          shader->SetWorld(s.world, nullptr, nullptr, 0, 0, 0);
          if (Platform::Fx::Effect* fx = shader->GetEffect()) {
            if (binder->diffuseMap) fx->SetTexture(binder->diffuseMap, s.texture);
            if (binder->zFunc) fx->SetInt(binder->zFunc, s.zTest ? 4 : 8);
            if (binder->zWriteEnable) fx->SetInt(binder->zWriteEnable, s.zWrite ? 1 : 0);
            if (binder->alphaBlendEnable) fx->SetInt(binder->alphaBlendEnable, s.alphaBlend ? 1 : 0);
          }
          shader->CommitChanges();
        }
      } else {
        ready = false;
      }
    }
    if (ready && primitives > 0) {
      // Draws straight from the word buffer; the device wants the stride in bytes.
      d->DrawPrimitiveUP(type, static_cast<u32>(primitives), s.words.data(), static_cast<u32>(s.stride) * 4);
      if (Detail::g_observer) Detail::g_observer(s.primitive, s.count, s.words.data(), s.stride);
    }
    // The pass was begun even if no primitive came out of the vertices, so it is ended regardless
    // of the draw.
    if (shader) {
      shader->EndPass();
      shader->EndShader();
      shader.Release();
    }
  }
  // Outside the drawing branch, so an empty batch or an unknown primitive still gets the state of
  // Begin back.
  if (s.captured) {
    s.captured->Apply();
    s.captured->Release();
    s.captured = nullptr;
  }
}

void Color(u32 argb) {
  if (HasComponent(kColor)) S().color = argb;
}

void ColorRGBA(QTK::u8 red, QTK::u8 green, QTK::u8 blue, QTK::u8 alpha) {
  // Packs to 0xAARRGGBB: red 255, green 128, blue 0, alpha 255 give 0xFFFF8000.
  Color(static_cast<u32>(alpha) << 24 | static_cast<u32>(red) << 16 | static_cast<u32>(green) << 8 | blue);
}

void TexCoord(float u, float v) {
  if (!HasComponent(kTexCoord)) return;
  S().u = u;
  S().v = v;
}

void SetTexture(Gfx::BaseTexture* texture) { S().texture = texture; }
void SetWorld(const float* matrix16) { std::memcpy(S().world.Data(), matrix16, 16 * sizeof(float)); }
void SetWorld(const QTK::Matrix4F& world) { S().world = world; }
void SetAlphaSource(i32 source) { S().alphaSource = source; }
void UseVertexColor() { S().colorSource = kSourceVertex; }
void SetAlphaBlend(bool on) { S().alphaBlend = on; }
void SetZWrite(bool on) { S().zWrite = on; }
void SetZTest(bool on) { S().zTest = on; }
bool GetZWrite() { return S().zWrite; }
bool GetZTest() { return S().zTest; }

// Makes vertices count as view-space positions, which ScreenVertex needs. The shared world and
// view parameters are overwritten and not put back here, so later drawing in world space has to
// set them again.
void SetViewSpace() {
  if (RenderParams* block = Shader::GetRenderParams()) {
    block->SetMatrix(RenderParams::kWorld, QTK::Matrix4F::Identity());
    block->SetMatrix(RenderParams::kView, QTK::Matrix4F::Identity());
  }
  S().world = QTK::Matrix4F::Identity();
  S().colorSource = kSourceVertex;
  S().alphaSource = kSourceVertex;
}

// Keeps only the pointer, so the view must outlive its use; null returns to the view of the game
// context.
void SetCurrentView(const View* view) { S().view = view; }
const View* GetCurrentView() { return CurrentView(); }

bool BindDeclaration(i32 flags) {
  Gfx::Device* d = S().device ? S().device : RenderDevice::GetDevice();
  if (!d) return false;
  // The same limits as in Begin, because the flags index the same cache.
  flags = flags < 0 ? 0 : (flags > 31 ? 31 : flags);
  std::vector<Gfx::VertexElement> elements;
  BuildLayout(flags, elements, nullptr);
  Gfx::VertexDeclaration* declaration = CachedDeclaration(d, flags, elements);
  if (!declaration) return false;
  d->SetVertexDeclaration(declaration);
  return true;
}

// --- Graph

void Graph::SetRect(i32 x, i32 y, i32 width, i32 height) {
  m_x = static_cast<float>(x);
  m_y = static_cast<float>(y);
  m_width = static_cast<float>(width);
  m_height = static_cast<float>(height);
}

void Graph::AddSample(i32 time, float value) {
  // Clamped on entry, so the curve cannot leave the frame vertically.
  if (value < m_min) value = m_min;
  if (value > m_max) value = m_max;
  // Trim looks only at the front, so samples are expected in rising order of time.
  m_samples.push_back({time, value});
  Trim(time);
}

// Widened to 64 bits, so that the difference of two distant times cannot overflow. With a window
// of 1000 and now = 5000, a sample from 4000 stays and one from 3999 goes.
void Graph::Trim(i32 now) {
  while (!m_samples.empty() && static_cast<QTK::i64>(now) - m_samples.front().time > m_window) m_samples.pop_front();
}

void Graph::Draw(i32 now) {
  Trim(now);
  SetViewSpace();
  // A line strip needs two points; with fewer, only the frame is drawn.
  if (m_samples.size() > 1) {
    Begin(kColor, kLineStrip, true);
    Color(0xFF000000u | m_lineColor);
    for (const Sample& sample : m_samples) {
      // Age runs to the right, with the newest sample at the left edge: with a window of 1000 and
      // a width of 200, a sample aged 250 lies 50 pixels in.
      const float x = m_x + static_cast<float>(now - sample.time) * m_width / static_cast<float>(m_window);
      // The maximum is at the top: for a range of 0 to 10 and a height of 100, the value 7.5 lies
      // 25 pixels down. The range must not be empty, since it is the divisor.
      const float y = m_y + (m_max - sample.value) * m_height / (m_max - m_min);
      ScreenVertex(x, y);
    }
    End();
  }
  Begin(kColor, kLineStrip, true);
  Color(0xFF000000u | m_frameColor);
  ScreenVertex(m_x, m_y);
  ScreenVertex(m_x + m_width, m_y);
  ScreenVertex(m_x + m_width, m_y + m_height);
  ScreenVertex(m_x, m_y + m_height);
  // Repeats the first corner, because a strip of four points would leave the left edge open.
  ScreenVertex(m_x, m_y);
  End();
}

}  // namespace Gr
}  // namespace VNX
