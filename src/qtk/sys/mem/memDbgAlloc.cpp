/*
 * Surrounds each block from the inner allocator with a 64-byte header and a 4-byte back guard, and
 * links it into a list of live blocks, newest first. Callers hold the data pointer, and HeaderOf
 * steps back from it to the header without any check, so it must be a pointer that Alloc returned.
 * Free unlinks and overwrites the block, while CheckAll and ReportLeaks walk the list. The list
 * and counters have no lock of their own.
 */
#include "qtk/sys/mem/memDbgAlloc.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/mem/memStatsAlloc.h"

namespace QTK {

namespace {

u8* DataOf(DbgBlockHeader* header) { return reinterpret_cast<u8*>(header) + CDbgAllocator::kHeaderSize; }

// The back guard follows the data directly and is unaligned when the size is not
// a multiple of 4: read and written bytewise.
u32 ReadBackGuard(const DbgBlockHeader* header) {
  u32 guard;
  std::memcpy(&guard, reinterpret_cast<const u8*>(header) + CDbgAllocator::kHeaderSize + header->size, 4);
  return guard;
}

void WriteBackGuard(DbgBlockHeader* header) {
  const u32 guard = CDbgAllocator::kGuard;
  std::memcpy(DataOf(header) + header->size, &guard, 4);
}

}  // namespace

CDbgAllocator::CDbgAllocator(IAllocator* inner) : m_inner(inner) {}

// Free moves m_head on, which ends the loop. The blocks go back to m_inner, so it must outlive
// this object; it is not deleted here.
CDbgAllocator::~CDbgAllocator() {
  while (m_head) Free(DataOf(m_head));
}

DbgBlockHeader* CDbgAllocator::HeaderOf(const void* block) {
  return reinterpret_cast<DbgBlockHeader*>(const_cast<u8*>(static_cast<const u8*>(block)) - kHeaderSize);
}

bool CDbgAllocator::GuardsIntact(const DbgBlockHeader* header) {
  // The front guard comes first: when it is damaged, size may be too, and ReadBackGuard would use
  // that size to find the back guard.
  return header->frontGuard == kGuard && ReadBackGuard(header) == kGuard;
}

void* CDbgAllocator::Alloc(size_t size) {
  // The header keeps the size in 32 bits.
  if (size > std::numeric_limits<u32>::max() - kOverhead) return nullptr;
  // 100 bytes take 168 from the inner allocator. Size 0 still takes 68, so it gets a real block
  // with a non-null pointer.
  auto* header = static_cast<DbgBlockHeader*>(m_inner->Alloc(size + kOverhead));
  if (!header) return nullptr;
  header->next = m_head;
  header->prev = nullptr;
  if (m_head) m_head->prev = header;
  m_head = header;
  header->size = static_cast<u32>(size);
  header->file = nullptr;
  header->line = 0;
  header->function = nullptr;
  // Taken only once the inner allocation has succeeded, so failed requests leave no gaps in the
  // serials.
  header->serial = m_serialCounter++;
  header->reserved = 0;
  header->frontGuard = kGuard;
  std::memset(DataOf(header), kFillNew, size);
  WriteBackGuard(header);

  const u32 size32 = static_cast<u32>(size);
  ++m_currentBlocks;
  if (m_currentBlocks > m_peakBlocks) m_peakBlocks = m_currentBlocks;
  // Usage figures count data bytes only, without the 68 bytes of overhead.
  m_currentBytes += size32;
  if (m_currentBytes > m_peakBytes) m_peakBytes = m_currentBytes;
  if (size32 > m_largestBlock) m_largestBlock = size32;
  return DataOf(header);
}

void CDbgAllocator::Free(void* block) {
  if (!block) return;
  DbgBlockHeader* header = HeaderOf(block);
  // Only the newest block has no prev, so in that case the list head has to move.
  if (header->prev) {
    header->prev->next = header->next;
  } else {
    m_head = header->next;
  }
  if (header->next) header->next->prev = header->prev;
  // Copied out first because the fill below overwrites the header, and the byte count still needs
  // the size afterwards. The unlinking above must precede the fill for the same reason.
  const u32 size = header->size;
  std::memset(header, kFillFreed, size + kOverhead);
  m_inner->Free(header);
  --m_currentBlocks;
  m_currentBytes -= size;
}

// Looks at the guards, not at the list. The bytes in front of block are read as a header, so an
// arbitrary address may not be passed.
bool CDbgAllocator::IsValidBlock(const void* block) { return block && GuardsIntact(HeaderOf(block)); }

bool CDbgAllocator::CheckAll() {
  for (const DbgBlockHeader* header = m_head; header; header = header->next) {
    if (!GuardsIntact(header)) return false;
  }
  return true;
}

void CDbgAllocator::PrintStats() {
  if (m_reportsSuppressed || !g_dcMemDbgAlloc.enabled) return;
  Debug::Print(&g_dcMemDbgAlloc, "\r\n\tCurrent memory: %u", m_currentBytes);
  Debug::Print(&g_dcMemDbgAlloc,
               "\r\n\tMaxNumBlocks allocated : %u, MaxMem used : %u, MaxMemBlock allocated : %u\r\n",
               m_peakBlocks, m_peakBytes, m_largestBlock);
}

void CDbgAllocator::ReportLeaks() {
  if (m_reportsSuppressed || !g_dcMemDbgAlloc.enabled) return;
  u32 leaks = 0;
  // Logging allocates and frees while the list is walked: those blocks are linked
  // in front of the walk and have serials outside the closed window.
  for (DbgBlockHeader* header = m_head; header; header = header->next) {
    // The window excludes its end: opened when the next serial is 10 and closed when it is 25, it
    // covers 10 to 24. With the initial bounds every block on the list counts.
    if (header->serial < m_windowStart || header->serial >= m_windowEnd) continue;
    ++leaks;
    char serial[24];
    std::snprintf(serial, sizeof serial, "%" PRIu64, header->serial);
    if (header->file) {
      Debug::PrintError(&g_dcMemDbgAlloc, "%s(%d): %s allocation leak, size %d bytes, serial allocation %s",
                        header->file, header->line, header->function ? header->function : "Unknown function",
                        static_cast<i32>(header->size), serial);
    } else {
      Debug::PrintError(&g_dcMemDbgAlloc, "<unknown>: allocation leak, size %d bytes, serial allocation %s",
                        static_cast<i32>(header->size), serial);
    }
    if (!GuardsIntact(header)) Debug::PrintError(&g_dcMemDbgAlloc, "      (block damaged)\n");
    const u8* data = DataOf(header);
    const u32 shown = header->size < 32 ? header->size : 32;
    for (u32 lineStart = 0; lineStart < shown; lineStart += 16) {
      // Sixteen characters, the gap after the eighth and the terminator.
      char text[18];
      u32 n = 0;
      // Always fills 16 places. A 20-byte block gets a second line of 4 bytes and 12 dots; past
      // the end index 0 is read instead, which exists because a block of size 0 never enters the
      // outer loop.
      for (u32 i = 0; i < 16; ++i) {
        const u32 at = lineStart + i;
        // Bytes as signed characters: control and non-ASCII bytes show as '.'.
        const signed char c = static_cast<signed char>(data[at < header->size ? at : 0]);
        text[n++] = (at < header->size && c >= 32) ? static_cast<char>(c) : '.';
        if (i == 7) text[n++] = ' ';
      }
      text[n] = '\0';
      // The address is formatted here: the log's own pointer directive also dumps
      // the bytes there, which would read past the end of a small block.
      char address[32];
      std::snprintf(address, sizeof address, "%p", static_cast<const void*>(data + lineStart));
      Debug::Print(&g_dcMemDbgAlloc, "%s: %s\n", address, text);
    }
  }
  m_lastLeakCount = leaks;
  char made[24];
  // The counter holds the next serial, so one less is the number of blocks made so far, freed ones
  // included.
  std::snprintf(made, sizeof made, "%" PRIu64, m_serialCounter - 1);
  Debug::Print(&g_dcMemDbgAlloc,
               "\r\n\tMaxNumBlocks allocated : %u, MaxMem used : %u, MaxMemBlock allocated : %u\r\n"
               "\tAll allocations : %s, Allocation leaks : %u\r\n",
               m_peakBlocks, m_peakBytes, m_largestBlock, made, leaks);
}

void CDbgAllocator::ResetStats() {
  // Resets the shared record only; the counts and peaks kept in each CDbgAllocator stay.
  if (g_pAllocStats) *g_pAllocStats = AllocStats();
}

// Goes inward through any number of statistics allocators; another type ends the search with null.
// The casts are dynamic because CDbgAllocator inherits IAllocator virtually, which rules out a
// static downcast.
CDbgAllocator* FindDbgAllocator(IAllocator* allocator) {
  while (allocator) {
    if (auto* debug = dynamic_cast<CDbgAllocator*>(allocator)) return debug;
    auto* stats = dynamic_cast<CStatsAllocator*>(allocator);
    allocator = stats ? stats->GetInner() : nullptr;
  }
  return nullptr;
}

}  // namespace QTK
