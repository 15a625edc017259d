// Font faces over FreeType: one font file at one pixel size, chosen from a
// family and style through fontconfig, or from the fonts registered in memory
// (which come first when their family, ignoring case, and style match). A
// bold or italic the chosen file lacks is synthesised as fontconfig asks.
// Glyph bitmaps are 8-bit coverage (0 to 255) or monochrome (most significant
// bit first), rows top first.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Fonts {

struct Request {
  std::string family;
  int pixelSize = 0;  // the em size
  bool bold = false;
  bool italic = false;
};

// A glyph's placement in whole pixels: its bitmap's left and top (above the
// baseline) relative to the pen, its size, the hinted advance, and its rows.
struct Glyph {
  int left = 0, top = 0, width = 0, rows = 0, advance = 0;
  bool mono = false;
  int stride = 0;              // bytes per row in `bits`
  std::vector<uint8_t> bits;   // rows * stride; empty when only metrics were asked for
};

class Face {
 public:
  // The face for the request; null (with the reason) when none can be opened.
  static std::unique_ptr<Face> Open(const Request& request, std::string* error);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // The hinted advance in pixels; 0 when the character has no glyph to load.
  int Advance(uint32_t codePoint);
  // The size's ascender minus its descender, in pixels.
  int LineHeight() const;
  // Metrics only, or the rendered bitmap too; false with FreeType's error code.
  bool GetMetrics(uint32_t codePoint, Glyph& glyph, int* error);
  bool Render(uint32_t codePoint, bool antialias, Glyph& glyph, int* error);
  // The "kern" table's amount for the pair, in whole pixels (0 without one).
  int Kerning(uint32_t left, uint32_t right);

  // Where the face came from: "memory:<name>" or the file fontconfig chose.
  const std::string& GetSource() const;
  std::string GetFamily() const;
  std::string GetStyle() const;
  bool IsEmboldened() const;
  bool IsSlanted() const;

  struct Impl;

 private:
  explicit Face(std::unique_ptr<Impl> impl);
  bool Load(uint32_t codePoint, int flags, int* error);
  std::unique_ptr<Impl> m_impl;
};

// Registers a font file's bytes as a memory font under a name; returns its
// handle (above 0), or 0 when FreeType does not read it.
int AddMemoryFont(const std::string& name, std::vector<uint8_t> bytes);
// Forgets a memory font; faces opened from it stay usable.
void RemoveMemoryFont(int handle);

// Lets fontconfig free its configuration and caches (faces stay usable; the
// next Open loads them again).
void ReleaseCaches();

// FreeType's text for an error code ("unknown error" for one it does not list).
const char* ErrorText(int error);

}  // namespace Platform::Fonts
