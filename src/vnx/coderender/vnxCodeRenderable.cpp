/*
 * Draws simple markers from values cached out of script properties. CreateCodeRenderable picks a
 * type by the object's class and runs its first Update, which stores the owner and copies the
 * properties under the Lua lock. Later, DrawCodeRenderables calls Update with null, so the stored
 * owner is read again, and then Draw, which works from the cached values. Text is the costly kind:
 * it is rasterised into a texture only when its text or font changes.
 */
#include "vnx/coderender/vnxCodeRenderable.h"

#include <cstring>

#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/math/vnxView.h"
#include "vnx/object/vnxObjectMatrix.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/ui/uiFontFace.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obClassList.h"
#include "zmb/obj/obObject.h"

namespace VNX {

using QTK::i32;
using QTK::u32;
using QTK::Vector3F;

namespace {

using Lock = QTK::CriticalSection::Scoped;

// Borrowed pointers: clearing the list deletes nothing, so a renderable must stay alive from being
// added until the list is drawn or reset.
std::vector<ICodeRenderable*> g_frameList;

// The text labels' parameters of the billboard effect, shared by all of them.
FxHandle g_image = 0, g_position = 0, g_color = 0;

ZMB::IClassInstance* Instance(const ZMB::GameObject* owner) { return owner ? owner->GetClassInstance() : nullptr; }

i32 GetInt(ZMB::IClassInstance* c, const char* name) { return c->GetInt(QTK::StringId(name)); }

// "color" (bits unchanged) and "radius" (world units to renderer units).
void ReadColorAndRadius(ZMB::IClassInstance* c, u32& color, float& radius) {
  // A script's -1 becomes 0xFFFFFFFF, opaque white; a radius of 250 becomes 2.5.
  color = static_cast<u32>(GetInt(c, "color"));
  radius = static_cast<float>(GetInt(c, "radius")) * 0.01f;
}

Vector3F VisualCentre(const ZMB::GameObject* owner) {
  const QTK::Point p = owner->GetVisualPos(owner->GetClockTime());
  return {static_cast<float>(p.x) * 0.01f, static_cast<float>(p.y) * 0.01f, static_cast<float>(p.z) * 0.01f};
}

// ARGB as (red, green, blue, alpha) / 255.
void ColorVector(u32 argb, float* out) {
  out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

}  // namespace

// Null keeps the owner from an earlier call, which the per-frame Update(nullptr) relies on. When
// this returns false the caller leaves its cached values as they were.
bool ICodeRenderable::TakeOwner(ZMB::GameObject* owner) {
  if (owner) m_owner = owner;
  return m_owner && !(m_owner->GetFlags() & ZMB::gofDeleted) && Instance(m_owner);
}

// --- Sphere

void SphereCR::Update(ZMB::GameObject* owner) {
  if (!TakeOwner(owner)) return;
  Lock lock(ZMB::g_LuaLock);
  ReadColorAndRadius(Instance(m_owner), color, radius);
}

void SphereCR::Draw() {
  if (!m_owner) return;
  centre = VisualCentre(m_owner);
  Gr::DrawSphere(centre.x, centre.y, centre.z, radius, color);
}

// --- Area cylinder

void AreaCylinderCR::Update(ZMB::GameObject* owner) {
  if (!TakeOwner(owner)) return;
  Lock lock(ZMB::g_LuaLock);
  ReadColorAndRadius(Instance(m_owner), color, radius);
  const ZMB::Orientation& o = m_owner->GetOrientation();
  // The axis is fixed point with 4096 as 1.0. The angle is divided by 60 in integers before the
  // change to radians, so a remainder is dropped: 5430 and 5400 both give 90 degrees.
  const Vector3F axis{static_cast<float>(o.x) / 4096.0f, static_cast<float>(o.y) / 4096.0f,
                      static_cast<float>(o.z) / 4096.0f};
  rotation = QTK::MatrixRotationAxis(axis, static_cast<float>(o.angle / 60) * 3.14159265358979f / 180.0f);
}

void AreaCylinderCR::Draw() {
  if (!m_owner) return;
  centre = VisualCentre(m_owner);
  Gr::DrawCylinder(centre, radius, 20.0f, color, &rotation);
}

// --- Polyline and segments

void PolylineCR::Update(ZMB::GameObject* owner) {
  if (!TakeOwner(owner)) return;
  Lock lock(ZMB::g_LuaLock);
  ZMB::IClassInstance* c = Instance(m_owner);
  points = c->GetPointList(QTK::StringId("points"));
  color = static_cast<u32>(GetInt(c, "color"));
}

// Serves both line kinds: four points make three connected lines as a strip but two separate ones
// as a list. The owner's position is not added to the points.
void PolylineCR::DrawPoints(i32 primitive) {
  Gr::Reset();
  if (!m_owner) return;
  Gr::Begin(Gr::kColor, primitive, true);
  Gr::Color(color);
  for (const QTK::Point& p : points)
    Gr::Vertex(static_cast<float>(p.x) * 0.01f, static_cast<float>(p.y) * 0.01f, static_cast<float>(p.z) * 0.01f);
  Gr::End();
}

void PolylineCR::Draw() { DrawPoints(Gr::kLineStrip); }
void SegmentsCR::Draw() { DrawPoints(Gr::kLineList); }

// --- Orientation

void OrientationCR::Update(ZMB::GameObject* owner) {
  if (!TakeOwner(owner)) return;
  Lock lock(ZMB::g_LuaLock);
  ZMB::IClassInstance* c = Instance(m_owner);
  radius = static_cast<float>(GetInt(c, "radius")) * 0.01f;
  zTest = c->GetBool(QTK::StringId("ztest")) ? 1 : 0;
}

void OrientationCR::Draw() {
  if (!m_owner) return;
  QTK::Matrix4F m;
  GetObjectWorldMatrix(m_owner, m);
  Gr::Reset();
  Gr::SetZTest(zTest != 0);
  Gr::DrawAxes(m, radius);
}

// --- Text

TextCR::~TextCR() {
  if (texture) texture->Release();
}

bool TextCR::LoadFontFace() {
  face = GetFontFace(font);
  return face != nullptr;
}

void TextCR::Update(ZMB::GameObject* owner) {
  if (!TakeOwner(owner)) return;
  Lock lock(ZMB::g_LuaLock);
  ZMB::IClassInstance* c = Instance(m_owner);
  const char* t = c->GetString(QTK::StringId("text"));
  const char* f = c->GetString(QTK::StringId("font"));
  const std::string newText = t ? t : "";
  const std::string newFont = f ? f : kDefaultCodeRenderableFont;
  bool fontChanged = false;
  // The name is stored before the lookup, so a font that can't be found is looked up again only
  // when the property changes. fontChanged becomes true only with a usable face.
  if (newFont != font) {
    font = newFont;
    fontChanged = LoadFontFace();
  }
  if (newText != text || fontChanged) {
    text = newText;
    if (Layout() && fontChanged) {
      // Colours and the depth flag are taken along with a new font that was laid out; on other
      // updates the stored ones stay.
      color1 = static_cast<u32>(GetInt(c, "color1"));
      color2 = static_cast<u32>(GetInt(c, "color2"));
      zTest = c->GetBool(QTK::StringId("ztest")) ? 1 : 0;
    }
  }
}

// All lines are measured before the texture is created, because its size is the widest line by the
// sum of the heights. Lines of 40x12 and 30x12 give a 40x24 texture, with the second line starting
// at row 12 and pixel (40 - 30) / 2 = 5.
bool TextCR::Layout() {
  width = 0;
  height = 0;
  if (!face) return false;
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<i32> lineWidths, lineHeights;
  for (std::string& line : lines) {
    // A blank line is measured as a space so that it has a size and keeps its place among the
    // others.
    if (line.empty()) line.push_back(' ');
    QTK::Box box;
    face->Measure(box, line.c_str(), nullptr);
    const i32 w = box.max.x - box.min.x, h = box.max.y - box.min.y;
    if (w <= 0 || h <= 0) {
      width = 0;
      height = 0;
      return false;
    }
    if (static_cast<u32>(w) > width) width = static_cast<u32>(w);
    height += static_cast<u32>(h);
    lineWidths.push_back(w);
    lineHeights.push_back(h);
  }
  // The pointer is cleared at once, so that a failure below leaves nothing for the destructor to
  // release a second time.
  if (texture) {
    texture->Release();
    texture = nullptr;
  }
  Platform::Gfx::Device* d = RenderDevice::GetDevice();
  if (!d || Platform::Gfx::Failed(d->CreateTexture(width, height, 1, 0, Platform::Gfx::kFmtA8R8G8B8,
                                                   Platform::Gfx::kPoolManaged, &texture))) {
    texture = nullptr;
    return false;
  }
  Platform::Gfx::LockedRect locked;
  if (Platform::Gfx::Failed(texture->LockRect(0, &locked, nullptr, 0))) return false;
  auto* bits = static_cast<QTK::u8*>(locked.bits);
  // The rasteriser draws into cleared rows.
  for (u32 row = 0; row < height; ++row) std::memset(bits + static_cast<size_t>(row) * locked.pitch, 0, width * 4);
  u32 y = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto* row = reinterpret_cast<u32*>(bits + static_cast<size_t>(y) * locked.pitch);
    face->Rasterize(lines[i].c_str(), row + (width - static_cast<u32>(lineWidths[i])) / 2, locked.pitch, lineHeights[i]);
    y += static_cast<u32>(lineHeights[i]);
  }
  texture->UnlockRect(0);
  return true;
}

namespace {

// Six vertices of a quad of half-extent (a, b) around the anchor.
void DrawQuad(float a, float b) {
  Gr::Begin(Gr::kTexCoord, Gr::kTriangleList, false);
  const float corners[6][4] = {{-a, b, 0, 0}, {-a, -b, 0, 1}, {a, b, 1, 0}, {a, b, 1, 0}, {-a, -b, 0, 1}, {a, -b, 1, 1}};
  for (const auto& c : corners) {
    Gr::TexCoord(c[2], c[3]);
    Gr::Vertex(c[0], c[1], 0);
  }
  Gr::End();
}

// Effect parameters set between BeginPass and EndPass reach the device only after CommitChanges,
// so this has to run before each draw. A failure is logged and drawing goes on.
void Commit(Shader& shader) {
  Platform::Fx::Effect* fx = shader.GetEffect();
  const Platform::Gfx::Result r = fx ? fx->CommitChanges() : Platform::Gfx::kOk;
  if (r != Platform::Gfx::kOk) LogDXError(r, "Shader::CommitChanges() failed");
}

}  // namespace

void TextCR::Draw() {
  if (!m_owner) return;
  QTK::Matrix4F world;
  GetObjectWorldMatrix(m_owner, world);
  const Vector3F P = world.Row3(3);
  if (const View* view = Gr::GetCurrentView()) {
    const float limit = static_cast<float>(Var::CRTextDistance.Get() * Var::CRTextDistance.Get());
    if (QTK::LengthSq3(view->frame.position - P) > limit) return;
  }
  QTK::RCPtr<Shader> shader;
  if (g_ShaderCache) g_ShaderCache->GetShader(shader, "VNX/billboard.fx");
  Platform::Fx::Effect* fx = shader ? shader->GetEffect() : nullptr;
  RenderParams* params = Shader::GetRenderParams();
  Platform::Gfx::Device* d = RenderDevice::GetDevice();
  if (!fx || !params || !d) return;
  if (shader->HasStaleHandles()) {
    g_image = fx->GetParameterByName(0, "image");
    g_position = fx->GetParameterByName(0, "position");
    g_color = fx->GetParameterByName(0, "color");
  }
  shader->BeginShader();
  shader->BeginPass(0);
  Gr::BindDeclaration(Gr::kTexCoord);
  const QTK::Matrix4F& vp = params->GetMatrix(RenderParams::kViewProjection);
  const bool full = QTK::Terminal::IsFullscreen();
  const float W = static_cast<float>(full ? QTK::Terminal::GetScreenWidth() : QTK::Terminal::GetWidth());
  const float H = static_cast<float>(full ? QTK::Terminal::GetScreenHeight() : QTK::Terminal::GetHeight());
  // Clip space is two units wide, so width / W is half of the quad's extent: 200 pixels of 1000
  // give a = 0.2, and the quad runs from -0.2 to 0.2.
  const float a = static_cast<float>(width) / W, b = static_cast<float>(height) / H;
  u32 savedZ = 0;
  d->GetRenderState(Platform::Gfx::kRsZEnable, &savedZ);
  d->SetRenderState(Platform::Gfx::kRsZEnable, zTest ? 1 : 0);
  const Vector3F Q = QTK::TransformCoord(P, vp);

  float v[4];
  fx->SetTexture(g_image, texture);
  // 2 / W and 2 / H are one pixel in clip space, so the shadow lies one pixel right and down. It
  // is drawn first for the text to cover it.
  const float shadow[4] = {Q.x + 2.0f / W, Q.y - 2.0f / H, Q.z, 1.0f};
  fx->SetVector(g_position, shadow);
  ColorVector(color2, v);
  fx->SetVector(g_color, v);
  Commit(*shader);
  DrawQuad(a, b);
  const float anchor[4] = {Q.x, Q.y, Q.z, 1.0f};
  fx->SetVector(g_position, anchor);
  Commit(*shader);
  ColorVector(color1, v);
  fx->SetVector(g_color, v);
  Commit(*shader);
  DrawQuad(a, b);

  d->SetRenderState(Platform::Gfx::kRsZEnable, savedZ);
  shader->EndPass();
  shader->EndShader();
}

// --- creation and the frame list

ICodeRenderable* CreateCodeRenderable(ZMB::GameObject* object) {
  if (!object) return nullptr;
  Lock lock(ZMB::g_LuaLock);
  const QTK::StringId c = object->GetClassName();
  // The index is also the switch case below, so order, loop bound and cases must change together.
  // The loop doesn't stop at a match: a class that is both Sphere and Text becomes a Text.
  static const char* const kKinds[] = {"Sphere", "Text", "Polyline", "Segments", "Orientation", "AreaCylinder"};
  int kind = -1;
  for (int k = 0; k < 6; ++k)
    if (ZMB::ClassManagerIsKindOf(c, QTK::StringId(kKinds[k]))) kind = k;
  ICodeRenderable* r = nullptr;
  switch (kind) {
    case 0: r = new SphereCR(); break;
    case 1: r = new TextCR(); break;
    case 2: r = new PolylineCR(); break;
    case 3: r = new SegmentsCR(); break;
    case 4: r = new OrientationCR(); break;
    case 5: r = new AreaCylinderCR(); break;
    default: return nullptr;
  }
  // Update takes the Lua lock again while it is held here, so the lock must allow re-entry by the
  // same thread.
  r->Update(object);
  return r;
}

void ResetCodeRenderables() {
  g_frameList.clear();
  g_frameList.reserve(256);
}

// Must not be null, as drawing calls it unchecked; an entry added twice is drawn twice.
void AddCodeRenderable(ICodeRenderable* renderable) { g_frameList.push_back(renderable); }

const std::vector<ICodeRenderable*>& GetCodeRenderables() { return g_frameList; }

// Update and Draw must not add to the list, since growing it would invalidate the running loop.
void DrawCodeRenderables() {
  for (ICodeRenderable* r : g_frameList) {
    r->Update(nullptr);
    r->Draw();
  }
  g_frameList.clear();
}

}  // namespace VNX
