/*
 * Keeps the books for ranges inside one span and stores sizes only, so starts are worked out from
 * the sizes. Allocate splits a free item, Release joins a freed one with its free neighbours, and
 * AddRange grows a free last item instead of appending, so two free items never stand side by
 * side. Whatever changes the list must keep m_total, m_free, m_used and m_last in step with it.
 */
#include "vnx/device/crBWList.h"

#include "vnx/device/crLog.h"

namespace VNX {

using QTK::u32;

BWList::BWList(u32 size) {
  if (size == 0) return;
  m_first = m_last = new Item{size, nullptr, 0};
  m_total = m_free = size;
}

BWList::~BWList() {
  u32 used = 0, free = 0;
  for (Item* i = m_first; i;) {
    Item* next = i->next;
    if (i->used) ++used;
    else ++free;
    delete i;
    i = next;
  }
  if (m_free < m_total || used > 0) {
    // Widened to 64 bits because m_free * 100 can exceed 32 bits. The division rounds down, so 2
    // free of 3 reports 34% used.
    const int percent = m_total ? 100 - int(u32(uint64_t(m_free) * 100 / m_total)) : 0;
    QTK_LOG_ERROR(g_dcCore,
                  "BWList: there are items leaked in the Black-White list - (%d used, %d free, %d total, %d%% used space)!\r\n",
                  int(used), int(free), int(used + free), percent);
  }
}

u32 BWList::GetItemCount() const {
  u32 n = 0;
  for (Item* i = m_first; i; i = i->next) ++n;
  return n;
}

void BWList::AddRange(u32 size) {
  m_total += size;
  m_free += size;
  if (!m_first) {
    m_first = m_last = new Item{size, nullptr, 0};
  } else if (!m_last->used) {
    m_last->size += size;
  } else {
    m_last->next = new Item{size, nullptr, 0};
    m_last = m_last->next;
  }
}

bool BWList::Allocate(u32& start, u32 size, bool fromTail) {
  start = 0xFFFFFFFFu;
  // Enough free space in total does not mean that one item is large enough, so the walk below can
  // still fail.
  if (size == 0 || m_free < size) return false;
  start = 0;
  Item* i = m_first;
  if (fromTail && m_last && !m_last->used && m_last->size >= size) {
    i = m_last;
    // With a total of 100 and a free last item of 40 the range starts at 60, the front of that
    // item, and the loop below stops at once.
    start = m_total - m_last->size;
  }
  for (; i; i = i->next) {
    if (!i->used && i->size >= size) break;
    start += i->size;
  }
  if (!i) {
    start = 0xFFFFFFFFu;
    return false;
  }
  if (i->size > size) {
    Item* rest = new Item{i->size - size, i->next, 0};
    i->next = rest;
    i->size = size;
    if (m_last == i) m_last = rest;
  }
  i->used = 1;
  m_free -= size;
  ++m_used;
  return true;
}

void BWList::Release(u32 start) {
  Item* prev = nullptr;
  u32 at = 0;
  Item* i = m_first;
  while (i && at < start) {
    at += i->size;
    prev = i;
    i = i->next;
  }
  // A start inside an item is refused too: with sizes 10 and 20, start 15 walks on to 30.
  if (!i || at != start) {
    QTK_LOG_ERROR(g_dcCore, "BWList: can not find the item with start=%u to release!", start);
    return;
  }
  if (!i->used) {
    QTK_LOG_ERROR(g_dcCore, "BWList: trying to release item that is not allocated (start=%u)!", start);
    return;
  }
  m_free += i->size;
  i->used = 0;
  if (prev && !prev->used) {
    prev->size += i->size;
    prev->next = i->next;
    delete i;
    i = prev;
  }
  if (i->next && !i->next->used) {
    Item* next = i->next;
    i->size += next->size;
    i->next = next->next;
    delete next;
  }
  // Either merge may have deleted the old last item.
  if (!i->next) m_last = i;
  --m_used;
}

void BWList::Clear() {
  for (Item* i = m_first; i;) {
    Item* next = i->next;
    delete i;
    i = next;
  }
  m_first = m_last = nullptr;
  m_total = m_free = m_used = 0;
}

void BWList::TrimFreeTail(u32 keep) {
  if (!m_last || m_last->used || m_last->size <= keep) return;
  const u32 cut = m_last->size - keep;
  m_last->size = keep;
  m_total -= cut;
  m_free -= cut;
}

}  // namespace VNX
