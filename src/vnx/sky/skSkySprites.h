// Sky sprites: textured rectangles that scripts place on the sky and that move
// and change colour from a start box to an end box over a time span. Scripts
// change the list on the game-logic thread while the main thread draws it, so
// the list has a lock of its own; the drawing copies the records under it.
#pragma once
#include <mutex>
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

struct SkySprite {
  QTK::i32 texture = -1;
  QTK::Point startMin, startMax;
  QTK::Point endMin, endMax;
  QTK::u32 startColour = 0xFFFFFFFFu;  // 0xAARRGGBB
  QTK::u32 endColour = 0xFFFFFFFFu;
  QTK::i32 startTime = 0;  // the box and the colour move over this span
  QTK::i32 endTime = 0;
  QTK::i32 blendMode = 0;  // stored as the script gave it
  QTK::i32 id = 0;
};

// The sprites in the order they were added.
class SkySpriteList {
 public:
  // The one list of the process.
  static SkySpriteList& Get();

  QTK::i32 Count() const;
  // Adds a copy at the end as it stands.
  void Append(const SkySprite& sprite);
  // Gives the sprite the next id (0, 1, 2, ... over the list's life), appends
  // it and returns the id.
  QTK::i32 Add(SkySprite sprite);
  // Keeps the first n sprites.
  void Shrink(QTK::i32 n);
  // Moves every sprite after the one with the id down by one place and drops
  // the last; false, with nothing changed, when no sprite has the id.
  bool Remove(QTK::i32 id);
  // Drops every sprite (the ids go on counting).
  void Clear();
  // A copy of the records, for drawing outside the lock.
  void CopyTo(std::vector<SkySprite>& out) const;

 private:
  mutable std::mutex m_lock;
  std::vector<SkySprite> m_sprites;
  QTK::i32 m_nextId = 0;
};

// a + ((b - a) x num) / den per component, truncating toward zero. The
// difference and the sum wrap in 32 bits; the product is taken in 64 bits so
// that long time spans over wide moves stay exact. z is absent in the result
// when either point has none, and den 0 gives (a.x, a.y, no z).
QTK::Point InterpolatePoint(const QTK::Point& a, const QTK::Point& b, QTK::i32 num, QTK::i32 den);

}  // namespace VNX
