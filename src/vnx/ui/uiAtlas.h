// The interface atlas: the rectangle packer that hands out room in the UI
// texture, and the per-frame placement of the cached images and texts into it.
#pragma once
#include <algorithm>
#include <utility>
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

using QTK::i32;
using QTK::i64;

// A binary tree of slots over a texel region. Every allocation splits a free
// leaf into the placed rectangle and up to two free pieces; slots are freed
// only all at once by Reset.
class RectPacker {
 public:
  static constexpr i32 kReserved = 0x12345678;  // owner of the white block and of dry runs

  struct Slot {
    i32 x = 0, y = 0, w = 0, h = 0;
    i32 state = 0;   // 0 leaf, 1 occupied with one child, 2 with two
    i32 owner = -1;  // -1 free
    i32 first = 0, second = 0;
  };

  explicit RectPacker(const QTK::Box& region);
  void Reset();
  // A free leaf of at least w x h below start, the smaller pieces first; -1 when none.
  i32 Find(i32 w, i32 h, i32 start) const;
  void Split(i32 slot, i32 w, i32 h);
  i32 Alloc(i32 w, i32 h, i32 owner);
  // Whether every size would find room, in order; leaves the packer as it was.
  bool TryFitAll(const std::vector<std::pair<i32, i32>>& sizes);

  const Slot& GetSlot(i32 index) const { return m_slots[size_t(index)]; }
  Slot& GetSlot(i32 index) { return m_slots[size_t(index)]; }
  i32 GetSlotCount() const { return i32(m_slots.size()); }
  const QTK::Box& GetRegion() const { return m_region; }
  i32 GetTotalArea() const { return m_totalArea; }
  i32 GetUsedArea() const { return m_usedArea; }
  void AddUsedArea(i32 area) { m_usedArea += area; }
  // Used area in percent of the total.
  i32 GetUsage() const;

 private:
  QTK::Box m_region;
  std::vector<Slot> m_slots;
  i32 m_totalArea = 0;
  i32 m_usedArea = 0;
};

namespace UIL {

// Places the images added since the last frame (smallest first), or repacks
// them all; sets textureReset when the staging texture was cleared. The UIL
// lock is held.
void PlaceImages(bool& textureReset);
// One image entry into the atlas, or (wide, tall, or allowed) into a texture
// of its own; false when it got neither.
bool PlaceImage(i32 index, bool allowOwnTexture);
// Every image is placed again from its file by the next frame.
void ReloadImages();
// Places and rasterises the texts, then updates the UI texture from the
// staging texture. The UIL lock is held.
void PlaceTexts(bool textureReset);
// One text entry into one slot or strips of the text area; false when it got
// (or keeps) a texture of its own.
bool PlaceText(i32 index);
// Renders one entry with its effect into its strips or its own texture.
void RasterizeText(i32 index);

}  // namespace UIL
}  // namespace VNX
