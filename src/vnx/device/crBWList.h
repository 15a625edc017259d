// The range list ("Black-White list"): first-fit allocation of byte ranges
// from a growable span, merging free neighbours on release. Items lie in
// address order; an item's start is the sum of the sizes before it.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace VNX {

class BWList {
 public:
  // One free item of that size (none for 0).
  explicit BWList(QTK::u32 size = 0);
  // Frees every item; reports leaked ranges in "Core".
  ~BWList();
  BWList(const BWList&) = delete;
  BWList& operator=(const BWList&) = delete;

  // Grows the list at its end.
  void AddRange(QTK::u32 size);
  // First-fit; with fromTail a large enough free last item is taken first.
  // `start` is 0xFFFFFFFF on failure.
  bool Allocate(QTK::u32& start, QTK::u32 size, bool fromTail = false);
  // Frees the item that begins at start; misuse is logged in "Core".
  void Release(QTK::u32 start);
  // Frees every item; all fields 0.
  void Clear();
  // A free last item longer than keep is shortened to keep (total and free
  // shrink with it).
  void TrimFreeTail(QTK::u32 keep);

  QTK::u32 GetTotalSize() const { return m_total; }
  QTK::u32 GetFreeSize() const { return m_free; }
  QTK::u32 GetUsedCount() const { return m_used; }
  QTK::u32 GetItemCount() const;

 private:
  struct Item {
    QTK::u32 size;
    Item* next;
    QTK::u8 used;
  };
  Item* m_first = nullptr;
  Item* m_last = nullptr;
  QTK::u32 m_total = 0;
  QTK::u32 m_free = 0;
  QTK::u32 m_used = 0;
};

}  // namespace VNX
