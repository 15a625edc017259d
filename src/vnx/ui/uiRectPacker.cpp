/*
 * Packs rectangles into a region by cutting the free leaves of a binary tree held in one flat
 * vector, where a slot's index is its handle. Alloc has Find pick a leaf and Split shrink it to
 * the requested size with the leftover space as children, then records the owner. Reset drops the
 * whole tree, so earlier indices lose their meaning.
 */
#include "vnx/ui/uiAtlas.h"

namespace VNX {

RectPacker::RectPacker(const QTK::Box& region) : m_region(region) { Reset(); }

void RectPacker::Reset() {
  m_slots.clear();
  m_slots.reserve(128);
  // The root is one texel narrower and lower than the region.
  const i32 w = std::max(m_region.max.x - m_region.min.x, 0) - 1;
  const i32 h = std::max(m_region.max.y - m_region.min.y, 0) - 1;
  Slot root;
  root.x = m_region.min.x;
  root.y = m_region.min.y;
  root.w = w;
  root.h = h;
  m_slots.push_back(root);
  m_totalArea = w * h;
  m_usedArea = 0;
}

// State 0 is a leaf, 1 has one child, 2 has two. The second child is searched by recursion before
// the loop moves on to the first; a split slot's own rectangle is not offered again.
i32 RectPacker::Find(i32 w, i32 h, i32 start) const {
  i32 s = start;
  while (m_slots[size_t(s)].state != 0) {
    const Slot& slot = m_slots[size_t(s)];
    if (slot.state == 2) {
      const i32 found = Find(w, h, slot.second);
      if (found != -1) return found;
    }
    s = slot.first;
  }
  const Slot& leaf = m_slots[size_t(s)];
  return leaf.owner == -1 && w <= leaf.w && h <= leaf.h ? s : -1;
}

void RectPacker::Split(i32 index, i32 w, i32 h) {
  // A copy, since push_back may move the vector's storage.
  const Slot s = m_slots[size_t(index)];
  const i32 dw = s.w - w, dh = s.h - h;
  if (dw == 0 && dh == 0) return;
  Slot first;
  // The larger leftover keeps the full side: 30x20 cut from 100x50 leaves 70x50 on the right as
  // first and 30x30 below as second.
  if (dw > dh) {
    first.x = s.x + w, first.y = s.y, first.w = dw, first.h = s.h;
  } else {
    first.x = s.x, first.y = s.y + h, first.w = s.w, first.h = dh;
  }
  m_slots.push_back(first);
  m_slots[size_t(index)].first = i32(m_slots.size()) - 1;
  if (dw != 0 && dh != 0) {
    Slot second;
    if (dw > dh) {
      second.x = s.x, second.y = s.y + h, second.w = w, second.h = s.h - h;
    } else {
      second.x = s.x + w, second.y = s.y, second.w = s.w - w, second.h = h;
    }
    m_slots.push_back(second);
    m_slots[size_t(index)].second = i32(m_slots.size()) - 1;
    m_slots[size_t(index)].state = 2;
  } else {
    m_slots[size_t(index)].state = 1;
  }
  m_slots[size_t(index)].w = w;
  m_slots[size_t(index)].h = h;
}

i32 RectPacker::Alloc(i32 w, i32 h, i32 owner) {
  const i32 s = Find(w, h, 0);
  if (s != -1) {
    Split(s, w, h);
    m_slots[size_t(s)].owner = owner;
    m_usedArea += w * h;
  }
  return s;
}

bool RectPacker::TryFitAll(const std::vector<std::pair<i32, i32>>& sizes) {
  // The trial splits the live tree, then this copy restores it; m_usedArea needs no undoing.
  const std::vector<Slot> saved = m_slots;
  bool all = true;
  for (const auto& [w, h] : sizes) {
    const i32 s = Find(w, h, 0);
    if (s == -1) {
      all = false;
      break;
    }
    Split(s, w, h);
    m_slots[size_t(s)].owner = kReserved;
  }
  m_slots = saved;
  return all;
}

i32 RectPacker::GetUsage() const {
  // Widened because an area above 21,474,836 times 100 overflows i32.
  return m_totalArea > 0 ? i32(i64(m_usedArea) * 100 / m_totalArea) : 0;
}

}  // namespace VNX
