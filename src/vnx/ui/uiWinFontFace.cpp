/*
 * Turns font descriptions into open faces, and UTF-8 text into measured boxes and 32-bit pixels.
 * Create parses the description and opens the face; until it succeeds, Measure and Rasterize
 * return without writing. Both split their text with CodePoints, but widths come from cached
 * advances and pixels from rendered glyphs, whose antialiased coverage passes through GreyToPixel.
 * Separately, RegisterFontFiles turns font files into memory fonts and keeps their handles in one
 * process-wide list, which RemovePrivateFonts empties.
 */
#include "vnx/ui/uiWinFontFace.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/fonts/FontFace.h"
#include "qtk/fs/fsBase.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/log/crDebug.h"

namespace VNX {

using QTK::i32;
using QTK::u32;

std::vector<u32> CodePoints(const char* text) {
  std::vector<u32> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    u32 c = *p++;
    int more = 0;
    if (c >= 0xF0) {
      c &= 0x07;
      more = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F;
      more = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      more = 1;
    } else if (c >= 0x80) {
      continue;  // a stray continuation byte is not a character
    }
    // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    // Testing *p before each step keeps the loop from running past the terminating zero.
    for (; more > 0 && *p; --more) c = (c << 6) | (*p++ & 0x3F);
    if (more > 0) break;
    out.push_back(c);
  }
  return out;
}

// Coverage 1 gives level 0 and so no pixel, 2 gives level 1 and 0x03030303, 255 gives level 64 and
// 0xFFFFFFFF. The minus 1 keeps level 64 within a byte, since 64 x 4 is 256.
u32 GreyToPixel(QTK::u8 coverage) {
  const u32 level = (u32(coverage) * 64 + 127) / 255;
  return level == 0 ? 0 : (level * 4 - 1) * 0x01010101u;
}

namespace {

// The memory fonts registered at start-up.
std::vector<int>& PrivateFonts() {
  static std::vector<int> handles;
  return handles;
}

}  // namespace

// Defined here, where Face is a complete type: the header only declares it, and unique_ptr needs
// the full type to delete it.
CWinFontFace::CWinFontFace() = default;
CWinFontFace::~CWinFontFace() = default;

bool CWinFontFace::Create(const char* description) {
  m_face.reset();
  // The cached advances belong to the face just released and would give wrong widths for the next
  // one.
  m_advances.clear();
  const std::string text = description ? description : "";
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  m_faceName = text.substr(0, std::min<size_t>(comma, 31));
  const size_t second = text.find(',', comma + 1);
  const std::string sizeText = text.substr(comma + 1, second == std::string::npos ? std::string::npos : second - comma - 1);
  const std::string options = second == std::string::npos ? std::string() : text.substr(second + 1);
  // atoi skips the blank after the comma, so "Name, 16, bold" gives 16; text without a number
  // gives 0.
  m_size = std::atoi(sizeText.c_str());
  auto has = [&](const char* word) { return options.find(word) != std::string::npos; };
  m_weight = has("bold") ? 700 : 400;
  m_italic = has("italic");
  m_underline = has("underline");
  m_strikeOut = has("strikeout");
  // "noaa" contains "aa": it is looked for first.
  m_antialias = has("noaa") ? 2 : (has("aa") ? 1 : 0);
  Platform::Fonts::Request request;
  request.family = m_faceName;
  request.pixelSize = m_size;
  request.bold = m_weight == 700;
  request.italic = m_italic;
  std::string error;
  m_face = Platform::Fonts::Face::Open(request, &error);
  return m_face != nullptr;
}

bool CWinFontFace::IsAntialiased() const { return m_antialias == 1 || (m_antialias == 0 && m_size > 20); }

std::string CWinFontFace::GetSource() const { return m_face ? m_face->GetSource() : std::string(); }

i32 CWinFontFace::Advance(u32 codePoint) {
  auto it = m_advances.find(codePoint);
  if (it != m_advances.end()) return it->second;
  const i32 advance = m_face->Advance(codePoint);
  m_advances.emplace(codePoint, advance);
  return advance;
}

void CWinFontFace::Measure(QTK::Box& box, const char* text, i32* overhang) {
  if (!m_face) return;
  const std::vector<u32> chars = CodePoints(text);
  const i32 height = m_face->LineHeight();
  if (chars.empty()) {
    box = QTK::Box(QTK::Point(0, 0), QTK::Point(0, height));
    return;
  }
  // The hinted advances without kerning.
  i32 width = 0;
  for (u32 c : chars) width += Advance(c);
  box = QTK::Box(QTK::Point(0, 0), QTK::Point(width, height));
  if (!overhang) return;
  *overhang = 0;
  Platform::Fonts::Glyph glyph;
  int error = 0;
  if (!m_face->GetMetrics(chars.back(), glyph, &error)) {
    QTK::Debug::Print(&QTK::g_dcDebug, "Font error: %s", Platform::Fonts::ErrorText(error));
    return;
  }
  // Only a glyph wider than its advance overhangs: left 1, width 10 and advance 8 give 1 - 8 + 10
  // = 3 pixels past the final pen position.
  if (glyph.width > glyph.advance) *overhang = glyph.left - glyph.advance + glyph.width;
}

// Writes only the pixels that have ink, so whatever the buffer held elsewhere stays. The pitch is
// in bytes, four to a pixel; glyph parts outside the buffer are clipped.
void CWinFontFace::Rasterize(const char* text, u32* pixels, i32 pitch, i32 rows) {
  if (!m_face || !pixels) return;
  const std::vector<u32> chars = CodePoints(text);
  const bool antialias = IsAntialiased();
  const i32 columns = pitch / 4;
  i32 pen = 0;
  Platform::Fonts::Glyph glyph;
  for (size_t i = 0; i < chars.size(); ++i) {
    // A glyph that cannot be had ends the text there.
    if (!m_face->Render(chars[i], antialias, glyph, nullptr)) return;
    // The size places the baseline: at size 16, a glyph with top 12 starts in row 16 - 12 - 1 = 3.
    const i32 top = m_size - glyph.top - 1;
    if (i > 0) pen += m_face->Kerning(chars[i - 1], chars[i]);
    for (i32 r = 0; r < glyph.rows && !glyph.bits.empty(); ++r) {
      const QTK::u8* row = &glyph.bits[size_t(r) * size_t(glyph.stride)];
      const i32 y = top + r;
      if (y < 0 || y >= rows) continue;
      for (i32 c = 0; c < glyph.width; ++c) {
        u32 v;
        if (glyph.mono) {
          // One bit per pixel, highest bit first: column 10 is byte 1, mask 0x20.
          if (!(row[c >> 3] & (0x80 >> (c & 7)))) continue;
          v = 0xFFFFFFFF;
        } else {
          // FreeType's 0..255 as GDI's 65 levels.
          v = GreyToPixel(row[c]);
          if (v == 0) continue;
        }
        const i32 x = c + glyph.left + pen;
        if (x < 0 || x >= columns) continue;
        pixels[size_t(y) * size_t(columns) + size_t(x)] = v;
      }
    }
    pen += glyph.advance;
  }
}

int LoadPrivateFont(const char* path) {
  try {
    QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(path, QTK::FS::fRead);
    std::vector<QTK::u8> bytes(block->GetSize());
    if (!bytes.empty()) block->Read(0, bytes.data(), u32(bytes.size()));
    const int handle = Platform::Fonts::AddMemoryFont(path, std::move(bytes));
    // Thrown so that rejected font data takes the same logged path as a file that cannot be read.
    if (handle == 0) throw QTK::ExCritical("not a font");
    return handle;
  } catch (...) {
    QTK::Debug::Print(&QTK::g_dcDebug, "Failed to load font from file %s", path);
    return 0;
  }
}

void RegisterFontFiles() {
  std::vector<std::string> paths;
  for (const char* folder : {"Fonts", "Common/Fonts"}) {
    try {
      for (QTK::RCPtr<QTK::FS::IEnum> e = QTK::FS::Enum(folder); e && e->IsValid(); e->Next()) {
        const std::string name = QTK::ToLower(e->GetName());
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ttf") == 0) paths.emplace_back(e->GetPath());
      }
    } catch (const QTK::Exception&) {
      // A missing folder has no fonts.
    }
  }
  for (const std::string& path : paths)
    if (const int handle = LoadPrivateFont(path.c_str())) PrivateFonts().push_back(handle);
}

namespace Detail {
void RemovePrivateFonts() {
  for (int handle : PrivateFonts()) Platform::Fonts::RemoveMemoryFont(handle);
  // Forgetting the handles keeps a second call from removing the same fonts again.
  PrivateFonts().clear();
}
}  // namespace Detail

}  // namespace VNX
