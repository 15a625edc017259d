// The debug allocator: wraps another allocator, keeps every live block in a list
// with guard words in front of and behind the data, a serial number and usage
// statistics, reports the blocks still live at exit as leaks and checks blocks
// for overwrites. Development builds install it as the process allocator.
#pragma once
#include <cstddef>

#include "qtk/sys/memAlloc.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

// The header in front of every block's data. The nine 32-bit words of a 32-bit
// build take 36 bytes; with 64-bit pointers the three list and name pointers take
// eight bytes each, and the data must keep the 16-byte alignment that the heap
// gives (operator new promises it), so the header takes 64 bytes, padded so that
// the front guard lies directly in front of the data.
struct DbgBlockHeader {
  DbgBlockHeader* next;  // next live block (older)
  DbgBlockHeader* prev;  // previous live block (newer)
  u32 size;              // data size in bytes
  const char* file;      // source file, or null
  i32 line;              // source line
  const char* function;  // function name, or null
  u64 serial;            // 1 for the process's first block
  u32 reserved;
  u32 frontGuard;        // kDbgGuard
};

class CDbgAllocator : public virtual IAllocator {
 public:
  static constexpr u32 kGuard = 0xCDCDCDCDu;
  static constexpr u8 kFillNew = 0xCE;
  static constexpr u8 kFillFreed = 0xDD;
  static constexpr size_t kHeaderSize = sizeof(DbgBlockHeader);
  // Header plus the 4-byte back guard: what a block takes beyond its data.
  static constexpr size_t kOverhead = kHeaderSize + 4;

  explicit CDbgAllocator(IAllocator* inner);
  // Frees every live block as Free does, without a report.
  ~CDbgAllocator() override;
  CDbgAllocator(const CDbgAllocator&) = delete;
  CDbgAllocator& operator=(const CDbgAllocator&) = delete;

  void* Alloc(size_t size) override;
  void Free(void* block) override;
  void ReportLeaks() override;
  void PrintStats() override;
  u32 GetUsedMemory() override { return m_currentBytes; }
  void SuppressReports() override { m_reportsSuppressed = 1; }
  bool IsValidBlock(const void* block) override;
  bool CheckAll() override;

  // The serial the next block gets.
  u64 GetSerialCounter() const { return m_serialCounter; }
  // Only blocks with window start <= serial < window end count as leaks.
  void OpenLeakWindow() {
    m_windowStart = m_serialCounter;
    m_windowEnd = ~u64(0);
  }
  void CloseLeakWindow() { m_windowEnd = m_serialCounter; }
  u64 GetWindowStart() const { return m_windowStart; }
  u64 GetWindowEnd() const { return m_windowEnd; }
  bool AreReportsSuppressed() const { return m_reportsSuppressed != 0; }

  u32 GetBlockCount() const { return m_currentBlocks; }
  u32 GetPeakBlocks() const { return m_peakBlocks; }
  u32 GetPeakBytes() const { return m_peakBytes; }
  u32 GetLargestBlock() const { return m_largestBlock; }
  // Leaks listed by the last report.
  u32 GetLastLeakCount() const { return m_lastLeakCount; }
  // The header of a block handed out by Alloc.
  static DbgBlockHeader* HeaderOf(const void* block);

  // Clears the counters and the histogram of the statistics record, when one exists
  // (behind the script functions "ResetAllocStats" and "ResetMemStats").
  static void ResetStats();

 private:
  static bool GuardsIntact(const DbgBlockHeader* header);

  IAllocator* m_inner;
  DbgBlockHeader* m_head = nullptr;
  u32 m_currentBytes = 0;
  u32 m_peakBytes = 0;
  u32 m_currentBlocks = 0;
  u32 m_peakBlocks = 0;
  u32 m_largestBlock = 0;
  u64 m_serialCounter = 1;
  u64 m_windowStart = 0;
  u64 m_windowEnd = ~u64(0);
  u8 m_reportsSuppressed = 0;
  u32 m_lastLeakCount = 0;
};

static_assert(offsetof(DbgBlockHeader, frontGuard) + 4 == sizeof(DbgBlockHeader),
              "the front guard lies directly in front of the data");
static_assert(sizeof(DbgBlockHeader) == 64, "64-bit debug block header");
static_assert(CDbgAllocator::kOverhead == 68, "64-bit debug block overhead");

// The debug allocator inside the process allocator (itself, or the inner allocator
// of a statistics allocator), or null.
CDbgAllocator* FindDbgAllocator(IAllocator* allocator);

}  // namespace QTK
