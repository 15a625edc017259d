// The font face of a description "Name, size[, options]" over the font layer:
// options "bold", "italic", "underline", "strikeout", "noaa" and "aa" are found
// as substrings; underline and strikeout are kept and draw nothing.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vnx/ui/uiFontFace.h"

namespace Platform::Fonts {
class Face;
}

namespace VNX {

class CWinFontFace : public IFontFace {
 public:
  CWinFontFace();
  ~CWinFontFace() override;
  // False for a description without a comma or when no font can be opened.
  bool Create(const char* description);
  void Measure(QTK::Box& box, const char* text, QTK::i32* overhang) override;
  void Rasterize(const char* text, QTK::u32* pixels, QTK::i32 pitch, QTK::i32 rows) override;

  // What the description asked for.
  const std::string& GetFaceName() const { return m_faceName; }
  QTK::i32 GetSize() const { return m_size; }
  QTK::i32 GetWeight() const { return m_weight; }
  bool IsItalic() const { return m_italic; }
  bool IsUnderline() const { return m_underline; }
  bool IsStrikeOut() const { return m_strikeOut; }
  // 0 by size (above 20 pixels), 1 always, 2 never.
  QTK::i32 GetAntialiasMode() const { return m_antialias; }
  bool IsAntialiased() const;
  // Where the font came from (the font layer's source text); empty before Create.
  std::string GetSource() const;
  Platform::Fonts::Face* GetLayerFace() const { return m_face.get(); }

 private:
  // The hinted advance of a character, loaded once.
  QTK::i32 Advance(QTK::u32 codePoint);

  std::unique_ptr<Platform::Fonts::Face> m_face;
  std::unordered_map<QTK::u32, QTK::i32> m_advances;
  std::string m_faceName;
  QTK::i32 m_size = 0;
  QTK::i32 m_weight = 400;
  bool m_italic = false, m_underline = false, m_strikeOut = false;
  QTK::i32 m_antialias = 0;
};

// A glyph's 8-bit coverage as the pixel an antialiased face writes: the level
// (c x 64 + 127) / 255 of 0 to 64, then level x 4 - 1 in all four bytes; level 0
// writes nothing (0).
QTK::u32 GreyToPixel(QTK::u8 coverage);
// UTF-8 text as code points (beyond 16 bits too); a sequence cut short ends it.
std::vector<QTK::u32> CodePoints(const char* text);

// Registers the "*.ttf" files of "Fonts/" and then "Common/Fonts/" as memory
// fonts; once at start-up, before the first face.
void RegisterFontFiles();
// Registers one font file read through the file system; 0 (logged) on failure.
int LoadPrivateFont(const char* path);

}  // namespace VNX
