/*
 * Tallies allocation requests by number, bytes and size class, and turns the tally into text or a
 * file. CStatsAllocator counts before it forwards a request, so failed ones are included.
 * AllocStatsBucket sets the classes that FormatAllocStats labels, so the two must change together.
 */
#include "qtk/sys/mem/memStatsAlloc.h"

#include <cstdio>

#include "qtk/fs/fsInterfaces.h"

namespace QTK {

AllocStats* g_pAllocStats = nullptr;

u32 AllocStatsBucket(size_t size) {
  if (size < 8) return 0;
  // Size 100 passes the limits 16, 32 and 64 and stops at 128, giving bucket 4. The last bucket
  // takes all larger sizes, which keeps the index inside the histogram.
  u32 bucket = 1;
  // Bucket k holds sizes from 8 x 2^(k-1) to below 8 x 2^k.
  for (size_t limit = 16; bucket < kAllocStatsBuckets - 1 && size >= limit; limit <<= 1) ++bucket;
  return bucket;
}

void* CStatsAllocator::Alloc(size_t size) {
  if (m_stats) {
    ++m_stats->allocations;
    m_stats->bytes += static_cast<u32>(size);
    ++m_stats->histogram[AllocStatsBucket(size)];
  }
  return m_inner->Alloc(size);
}

std::string FormatAllocStats(const AllocStats& stats) {
  std::string text;
  char line[96];
  std::snprintf(line, sizeof line, "Total number of allocations: %d\n", static_cast<i32>(stats.allocations));
  text += line;
  std::snprintf(line, sizeof line, "Total size of memory allocated: %dKB\n", static_cast<i32>(stats.bytes / 1024));
  text += line;
  text += "Distribution:\n";
  // Leaves out the last bucket, which has no upper limit. The label is exclusive: bucket 4 prints
  // as under 128.
  for (u32 i = 0; i + 1 < kAllocStatsBuckets; ++i) {
    std::snprintf(line, sizeof line, "size under %d bytes : %d allocations\n", static_cast<i32>(8u << i),
                  static_cast<i32>(stats.histogram[i]));
    text += line;
  }
  std::snprintf(line, sizeof line, "larger sizes : %d allocations\n",
                static_cast<i32>(stats.histogram[kAllocStatsBuckets - 1]));
  text += line;
  return text;
}

void SaveAllocStats(const char* path) {
  if (!g_pAllocStats) return;
  // A snapshot first: building the text allocates and would count into the record.
  const AllocStats snapshot = *g_pAllocStats;
  const std::string text = FormatAllocStats(snapshot);
  RCPtr<IBlock> file = FS::Open(path, FS::fWrite | FS::fCreate | FS::fTruncate);
  file->SetSize(static_cast<u32>(text.size()));
  file->Write(0, text.data(), static_cast<u32>(text.size()));
}

}  // namespace QTK
