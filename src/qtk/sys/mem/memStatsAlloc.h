// The statistics allocator: wraps another allocator and counts its allocations in
// a size histogram, which SaveAllocStats writes to a file.
#pragma once
#include <cstddef>
#include <string>

#include "qtk/sys/memAlloc.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

constexpr u32 kAllocStatsBuckets = 24;

// Counters since the last reset. Bucket 0 counts sizes below 8 bytes, bucket k
// (1 to 22) sizes from 8 x 2^(k-1) to below 8 x 2^k, bucket 23 sizes of 32 MiB
// and more.
struct AllocStats {
  u32 allocations = 0;
  u32 bytes = 0;
  u32 histogram[kAllocStatsBuckets] = {};
};

// The bucket a request of that size counts in.
u32 AllocStatsBucket(size_t size);

// The one statistics record, attached by the statistics allocator; null in the
// standard configuration.
extern AllocStats* g_pAllocStats;

class CStatsAllocator : public virtual IAllocator {
 public:
  // Counts into `record` (may be null: nothing is counted).
  CStatsAllocator(IAllocator* inner, AllocStats* record) : m_inner(inner), m_stats(record) {}
  CStatsAllocator(const CStatsAllocator&) = delete;
  CStatsAllocator& operator=(const CStatsAllocator&) = delete;

  void* Alloc(size_t size) override;
  void Free(void* block) override { m_inner->Free(block); }
  void ReportLeaks() override { m_inner->ReportLeaks(); }
  void PrintStats() override { m_inner->PrintStats(); }
  u32 GetUsedMemory() override { return m_inner->GetUsedMemory(); }
  void SuppressReports() override { m_inner->SuppressReports(); }
  bool IsValidBlock(const void* block) override { return m_inner->IsValidBlock(block); }
  bool CheckAll() override { return m_inner->CheckAll(); }

  IAllocator* GetInner() const { return m_inner; }
  AllocStats* GetRecord() const { return m_stats; }

 private:
  IAllocator* m_inner;
  AllocStats* m_stats;
};

// The statistics report of a record.
std::string FormatAllocStats(const AllocStats& stats);
// Writes the report of the process's statistics record to the file (through the
// virtual file system: written, created, truncated); nothing without a record
// (behind the script function "SaveAllocStats").
void SaveAllocStats(const char* path);

}  // namespace QTK
