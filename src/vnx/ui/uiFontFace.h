// Font faces: one font at one size and style that measures and renders UTF-8
// text into 32-bit coverage pixels, made from a description such as
// "Arial, 16" and cached by that exact string for the whole run.
#pragma once
#include <cstddef>
#include <string>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

class IFontFace {
 public:
  // box = {0, 0, none, width, height, none} in pixels; overhang (when asked
  // for) receives the pixels by which the last glyph's ink reaches beyond its
  // advance.
  virtual void Measure(QTK::Box& box, const char* text, QTK::i32* overhang) = 0;
  // Draws the text with the pen starting at x = 0 into a cleared buffer of
  // `rows` rows of `pitch` bytes; every pixel is its coverage in all four bytes.
  virtual void Rasterize(const char* text, QTK::u32* pixels, QTK::i32 pitch, QTK::i32 rows) = 0;
  virtual ~IFontFace() = default;
};

namespace FontFaceCache {
// The slot the process-wide face map holds for the exact description,
// inserted empty when the description is new; the caller stores a new face in it.
IFontFace*& Get(const std::string& description);
// Deletes every cached face, empties the map, forgets the program's own
// fonts and lets the font library free its caches.
void Clear();
}  // namespace FontFaceCache

// The face of a description, made and cached on first use; null when none can
// be had (nothing is cached then).
IFontFace* GetFontFace(const std::string& description);

namespace Detail {
// Faces in the cache (tests).
size_t CachedFaceCount();
// Forgets the fonts RegisterFontFiles registered.
void RemovePrivateFonts();
}  // namespace Detail

}  // namespace VNX
