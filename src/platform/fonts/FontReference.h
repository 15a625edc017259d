// The peer the font tests and the text benchmark compare the layer with: bare
// FreeType on a font file, without fontconfig, synthesis or our level mapping
// (code outside the platform layer cannot include FreeType's headers).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Fonts {

class ReferenceFace {
 public:
  // Null when FreeType cannot open the file at the pixel size.
  static std::unique_ptr<ReferenceFace> Open(const std::string& file, int pixelSize);
  ~ReferenceFace();
  ReferenceFace(const ReferenceFace&) = delete;
  ReferenceFace& operator=(const ReferenceFace&) = delete;

  // The sum of FreeType's hinted advances and the size's ascender minus descender.
  void Measure(const std::vector<uint32_t>& text, int& width, int& height);
  // FT_Get_Kerning's amount for the pair in whole pixels.
  int Kerning(uint32_t left, uint32_t right);
  // Each glyph's bitmap at the pen plus its left, its top `pixelSize - 1 - top`
  // rows down, the pen moved by kerning and advances: coverage 0 to 255
  // (monochrome: 0 or 255) in columns x rows, clipped to them.
  void Render(const std::vector<uint32_t>& text, bool mono, int columns, int rows, std::vector<uint8_t>& out);
  // FreeType's bare load-and-render loop over the text; returns the bitmap bytes seen.
  uint64_t LoadAndRender(const std::vector<uint32_t>& text, bool mono);

 private:
  ReferenceFace() = default;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace Platform::Fonts
