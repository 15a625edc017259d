#include "vnx/ui/uiTextLayout.h"

#include "vnx/ui/uiFontFace.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/ui/uiState.h"

namespace VNX::UIL {

using Detail::GetState;
using QTK::Box;
using QTK::i32;
using QTK::i64;
using QTK::Point;
using QTK::u32;
using Scoped = QTK::CriticalSection::Scoped;

namespace {

// One call's layout: the resolved font, the line's measured width (grown by
// the effect's margin), the stretch and the running offset.
struct Line {
  std::string font;
  Box measured;
  i32 targetWidth = 0;
  i32 x = 0;

  // A piece's width: its layout width, scaled when the box has a width. A line
  // measured 0 wide keeps its natural widths.
  i32 Width(i32 index) const {
    const i32 natural = GetState().texts[size_t(index)].layoutWidth;
    const i32 measuredWidth = measured.max.x - measured.min.x;
    if (targetWidth > 0 && measuredWidth != 0) return i32(i64(targetWidth) * natural / measuredWidth);
    return natural;
  }
  // Queues a plain piece at the running offset and advances by its measured width.
  void Plain(const std::string& piece, const Box& box, u32 colour) {
    const i32 index = GetTextEntry(piece, font, kPlainText, 0, 0);
    if (index == -1) return;
    const i32 w = Width(index);
    QueueTextStrip(box, index, x, w, colour);
    x += w - 1;
  }
};

// The words of the text and whether a blank follows each; blanks in a row give
// empty words.
template <class Visit>
void Words(const std::string& text, Visit visit) {
  size_t start = 0;
  for (;;) {
    const size_t blank = text.find(' ', start);
    visit(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start),
          blank != std::string::npos);
    if (blank == std::string::npos) return;
    start = blank + 1;
  }
}

// Resolves the font and measures the whole text; false when nothing is to be queued.
bool Begin(Line& line, const std::string& text, const Box& box, const char* font) {
  if (text.empty()) return false;
  line.font = font && *font ? std::string(font) : GetState().font;
  // A font that yields no face queues nothing.
  IFontFace* face = GetFontFace(line.font);
  if (!face) return false;
  face->Measure(line.measured, text.c_str(), nullptr);
  line.targetWidth = box.max.x - box.min.x;
  return true;
}

}  // namespace

void StretchText(const std::string& text, const Box& box, const char* font, u32 colour) {
  Scoped lock(Detail::GetLock());
  Line line;
  if (!Begin(line, text, box, font)) return;
  Words(text, [&](const std::string& word, bool blank) {
    line.Plain(word, box, colour);
    if (blank) line.Plain(" ", box, colour);
  });
}

void StretchTextEffect(const Box& box, const std::string& text, const char* font, u32 colour, i32 mode,
                       u32 effectColour, i32 size, const Point& direction) {
  if (mode != kOutlineText && mode != kShadowText) return;
  Scoped lock(Detail::GetLock());
  Line line;
  if (!Begin(line, text, box, font)) return;
  Box& m = line.measured;
  i32 a = size, b = size;
  if (mode == kOutlineText) {
    m.min.x -= size, m.min.y -= size, m.max.x += size, m.max.y += size;
  } else {
    if (direction.x > 0) m.max.x += size;
    if (direction.x < 0) m.min.x -= size;
    if (direction.y > 0) m.max.y += size;
    if (direction.y < 0) m.min.y -= size;
    a = direction.x * size;
    b = direction.y * size;
  }
  const Box effectBox(box.min, Point(box.max.x + 1, box.max.y + 1, box.max.z));
  Box plainBox = box;
  if (mode == kOutlineText) {
    plainBox.min.x += size, plainBox.min.y += size, plainBox.max.x -= size, plainBox.max.y -= size;
  } else {
    if (a > 0) plainBox.max.x -= a; else plainBox.min.x -= a;
    if (b > 0) plainBox.max.y -= b; else plainBox.min.y -= b;
  }
  plainBox.max.x += 1;
  plainBox.max.y += 1;
  Words(text, [&](const std::string& word, bool blank) {
    // The effect goes first, so that the plain word is drawn over it.
    const i32 effect = GetTextEntry(word, line.font, mode, a, b);
    if (effect != -1) {
      QueueTextStrip(effectBox, effect, line.x, line.Width(effect), effectColour);
      TextEntry& e = GetState().texts[size_t(effect)];
      e.effectMode = mode;
      e.effectSize = size;
      e.effectDirection = direction;
    }
    const i32 plain = GetTextEntry(word, line.font, kPlainText, 0, 0);
    if (plain != -1) {
      const i32 w = line.Width(plain);
      QueueTextStrip(plainBox, plain, line.x, w, colour);
      line.x += w - 1;
      GetState().texts[size_t(plain)].effectMode = kPlainText;
    }
    if (blank) {
      const i32 space = GetTextEntry(" ", line.font, kPlainText, 0, 0);
      if (space == -1) return;
      const i32 xs = line.x - (mode == kOutlineText ? 2 * size : size);
      const i32 w = line.Width(space);
      QueueTextStrip(box, space, xs, w, colour);
      line.x = xs + w - 1;
    }
  });
}

void DrawText(const Point& point, const std::string& text, const char* font, u32 colour) {
  Scoped lock(Detail::GetLock());
  StretchText(text, Box(point, point), font, colour);
}

}  // namespace VNX::UIL
