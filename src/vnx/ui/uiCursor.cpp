/*
 * Shows the mouse pointer either as an SDL colour cursor or as a textured quad drawn through the
 * UIL renderer. InitCursor picks one of two single objects, and its caller then works through the
 * Cursor interface. In both, SetImage only stores a name; the next Apply that gets to it turns it
 * into a cursor or texture id and clears it, so a name is resolved once per request. Both paths
 * take the pointer's offset from ReadCursorHotspot.
 */
#include "vnx/ui/uiCursor.h"

#include <cstring>
#include <vector>

#include "platform/image/ImageFile.h"
#include "platform/sdl/SdlVideo.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/system/crSystem.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/shader/reShader.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/ui/uiState.h"

namespace VNX {

namespace {

constexpr const char* kDefaultCursor = "Common/ui/cursor.tga";

DXCursor::HiddenSource g_hidden = nullptr;
DXCursor::PositionSource g_position = nullptr;

// The image's pixels as top-down 0xAARRGGBB; false when it cannot be read.
bool ReadPixels(const char* name, std::vector<QTK::u32>& argb, i32& width, i32& height) {
  // Whatever is thrown while loading, decoding or allocating ends as a plain false, so callers
  // need only test the result.
  try {
    std::vector<QTK::u8> bytes;
    UIL::LoadFileBytes(name, bytes);
    Platform::Image::Image image;
    std::vector<QTK::u8> rgba;
    if (!Platform::Image::DecodeImageFile(bytes.data(), bytes.size(), image) ||
        !Platform::Image::LevelToRgba(image, 0, 0, rgba))
      return false;
    width = i32(image.width);
    height = i32(image.height);
    argb.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < argb.size(); ++i) {
      const QTK::u8* p = &rgba[i * 4];
      // The decoder delivers bytes in the order R, G, B, A: 11 22 33 FF (hex) becomes 0xFF112233.
      argb[i] = (QTK::u32(p[3]) << 24) | (QTK::u32(p[0]) << 16) | (QTK::u32(p[1]) << 8) | p[2];
    }
    return width > 0 && height > 0;
  } catch (...) {
    return false;
  }
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

void ReadCursorHotspot(const char* name, i32& x, i32& y) {
  x = 0;
  y = 0;
  if (!name) return;
  std::string file = name;
  // "a/b.tga" is looked up as "a/b.hotspot"; both endings are four characters long, hence the
  // fixed cut. The match is case-sensitive, and a name with another ending is read as it stands.
  if (EndsWith(file, ".tga") || EndsWith(file, ".dds")) file = file.substr(0, file.size() - 4) + ".hotspot";
  std::vector<QTK::u32> pixels;
  i32 w = 0, h = 0;
  if (!ReadPixels(file.c_str(), pixels, w, h)) return;
  // Alpha plays no part in what counts as a mark, and the mean is cut to whole pixels: marks at x
  // = 3 and x = 4 give 7 / 2 = 3.
  QTK::i64 sx = 0, sy = 0, count = 0;
  for (i32 py = 0; py < h; ++py)
    for (i32 px = 0; px < w; ++px)
      if (pixels[size_t(py) * size_t(w) + size_t(px)] & 0x00FFFFFF) {
        sx += px;
        sy += py;
        ++count;
      }
  // An image without a mark leaves the hotspot at the corner.
  if (count == 0) return;
  x = i32(sx / count);
  y = i32(sy / count);
}

void* CreateAlphaCursor(const char* name) {
  if (!name || !*name) return nullptr;
  std::vector<QTK::u32> pixels;
  i32 w = 0, h = 0;
  if (!ReadPixels(name, pixels, w, h)) return nullptr;
  i32 hx = 0, hy = 0;
  ReadCursorHotspot(name, hx, hy);
  return Platform::Sdl::CreateColorCursor(pixels.data(), w, h, hx, hy);
}

void* CreateMaskedCursor(const char* name) {
  if (!name || !*name) return nullptr;
  std::vector<QTK::u32> pixels;
  i32 w = 0, h = 0;
  if (!ReadPixels(name, pixels, w, h)) return nullptr;
  // The mask of a cursor of this kind holds at most 1024 bytes.
  if (QTK::i64(w) * h / 8 > 1024) return nullptr;
  // 0x7F102030 becomes 0, colour included, while 0x80102030 becomes 0xFF102030.
  for (QTK::u32& p : pixels) p = (p >> 24) < 128 ? 0u : (p | 0xFF000000u);
  i32 hx = 0, hy = 0;
  ReadCursorHotspot(name, hx, hy);
  return Platform::Sdl::CreateColorCursor(pixels.data(), w, h, hx, hy);
}

void* CreateSystemCursor(const char* name) {
  const i32 version = QTK::GetOSVersion();
  return version == 8 || version == 9 || version == 10 ? CreateAlphaCursor(name) : CreateMaskedCursor(name);
}

// --- The system cursor --------------------------------------------------------------------

WINCursor& WINCursor::Get() {
  static WINCursor cursor;
  return cursor;
}

// Null is stored as the empty string, which Apply takes as "no request": the current cursor stays,
// it is not removed. Of several names set before one Apply, the last wins.
void WINCursor::SetImage(const char* name) { m_requested = name ? name : ""; }

void WINCursor::Apply() {
  if (!m_requested.empty()) {
    auto it = m_built.find(m_requested);
    if (it != m_built.end()) {
      m_current = it->second;
    } else {
      // A failed build is tried again when the name is requested again.
      m_current = CreateSystemCursor(m_requested.c_str());
      if (m_current) m_built[m_requested] = m_current;
    }
    m_requested.clear();
  }
  // Runs on each call, also without a new request, and passes null on after a failed build.
  Platform::Sdl::SetCursor(m_current);
}

// --- The drawn cursor ---------------------------------------------------------------------

DXCursor& DXCursor::Get() {
  static DXCursor cursor;
  return cursor;
}

void DXCursor::SetMouseSource(HiddenSource hidden, PositionSource position) {
  g_hidden = hidden;
  g_position = position;
}

void DXCursor::SetImage(const char* name) { m_requested = name ? name : ""; }

void DXCursor::Apply() {
  // Returning before the request is read keeps it pending: a name set while the mouse is hidden is
  // resolved at the first visible Apply.
  if (g_hidden ? g_hidden() : QTK::Terminal::IsCursorHidden()) return;
  i32 mx = 0, my = 0;
  if (g_position)
    g_position(mx, my);
  else
    QTK::Terminal::GetCursorPos(mx, my);
  if (!m_requested.empty()) {
    m_textureId = TextureManager::GetTextureId(m_requested.c_str());
    if (m_textureId != m_hotspotTextureId) {
      m_hotspotTextureId = m_textureId;
      ReadCursorHotspot(m_requested.c_str(), m_hotspotX, m_hotspotY);
    }
    m_requested.clear();
  }
  // The id is -1 until a first image has been requested and resolved.
  if (m_textureId < 0) return;
  Gfx::BaseTexture* texture = TextureManager::GetD3DTexture(m_textureId);
  const QTK::Point size = TextureManager::GetTextureSize(m_textureId);
  Shader* shader = UIL::Detail::GetState().shader.Get();
  if (!texture || !shader || !shader->GetEffect()) return;
  // Shifts the quad so that the hotspot pixel lies under the mouse: mouse x 100 with hotspot x 5
  // puts the left edge at 95.
  const float x0 = float(mx - m_hotspotX), y0 = float(my - m_hotspotY);
  UIL::Vertex quad[6];
  UIL::QuadVertices(x0, y0, x0 + float(size.x), y0 + float(size.y), 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFF, quad);
  const FxHandle tex = shader->GetEffect()->GetParameterByName(0, "tex");
  UIL::DrawQuad(*shader, 0, quad, [&] {
    if (tex) shader->GetEffect()->SetTexture(tex, texture);
  });
  // The effect must not go on naming the texture once the quad is drawn.
  if (tex) shader->GetEffect()->SetTexture(tex, nullptr);
}

// --- The choice ---------------------------------------------------------------------------

Cursor* InitCursor(QTK::IIni* config) {
  // A null config counts as "not drawn". If the system cursor then cannot be built, control falls
  // through to the drawn one, so the result is never null.
  const bool drawn = config && config->GetInt("System", "UseDXCursor") != 0;
  if (!drawn) {
    // A trial build; the system cursor builds its own on demand.
    if (void* trial = CreateSystemCursor(kDefaultCursor)) {
      // The trial handle is not in WINCursor's map, so it has to be freed here. No image is
      // requested on this path, whereas the drawn cursor below starts with the default one.
      Platform::Sdl::FreeCursor(trial);
      return &WINCursor::Get();
    }
  }
  // The system cursor stays hidden under the drawn one, also when the scripts
  // show and hide the mouse cursor.
  Platform::Sdl::ShowSystemCursor(false);
  Platform::Sdl::SetCursor(nullptr);
  DXCursor::Get().SetImage(kDefaultCursor);
  return &DXCursor::Get();
}

}  // namespace VNX
