/*
 * Exercises the two allocator layers that can be stacked on a plain one: the debug allocator,
 * which wraps blocks in a header and guards to find damage and leaks, and the statistics
 * allocator, which counts requests by size. Most tests build a stack of local objects, with the
 * inner allocator declared first so that it outlives the outer ones. Tests of the process-wide
 * choice look at the global pointers or start a child program, because that choice is made before
 * the first allocation. Reports go to the error stream and are captured from there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devtools_support.h"
#include "qtk/sys/mem/memDbgAlloc.h"
#include "qtk/sys/mem/memStatsAlloc.h"

using namespace QTK;

// The build's own choice of process allocator (null in the standard configuration).
extern "C" const char* g_qtkAllocatorSelection;

namespace {

// Hands out heap blocks, records the requests and keeps freed blocks until it is
// destroyed, so that what the debug allocator left in them can be read.
class RecordingAllocator : public CStdAllocator {
 public:
  // Sizes as they reach this allocator, so the overhead added by an outer layer is visible.
  std::vector<size_t> requests;
  // Start addresses of the raw blocks, in the order they were freed. They are still allocated,
  // which makes reading them legal.
  std::vector<void*> freed;
  ~RecordingAllocator() override {
    for (void* p : freed) std::free(p);
  }
  void* Alloc(size_t size) override {
    requests.push_back(size);
    return std::malloc(size);
  }
  void Free(void* block) override {
    // Null is not recorded, so the list's length equals the number of real blocks released.
    if (block) freed.push_back(block);
  }
};

// Returns what ReportLeaks writes to the error stream. Captures can't be nested, so callers must
// not have one open.
std::string LeakReport(CDbgAllocator& debug) {
  testing::internal::CaptureStderr();
  debug.ReportLeaks();
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(DbgAllocator, BlockLayoutFollowsSixtyFourBitPointers) {
  EXPECT_EQ(CDbgAllocator::kHeaderSize, 64u);
  EXPECT_EQ(CDbgAllocator::kOverhead, 68u);
  RecordingAllocator inner;
  CDbgAllocator debug(&inner);
  void* block = debug.Alloc(10);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(inner.requests.size(), 1u);
  // The overhead of 68 bytes is the 64-byte header plus a 4-byte back guard, so 10 bytes of data
  // become a request for 78.
  EXPECT_EQ(inner.requests[0], 10u + 68u);
  // The data keeps the heap's 16-byte alignment.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  // The header sits directly in front of the data, so the data pointer is enough to reach it.
  DbgBlockHeader* header = CDbgAllocator::HeaderOf(block);
  EXPECT_EQ(header->size, 10u);
  EXPECT_EQ(header->serial, 1u);
  EXPECT_EQ(header->frontGuard, CDbgAllocator::kGuard);
  EXPECT_EQ(header->file, nullptr);
  EXPECT_EQ(header->function, nullptr);
  const u8* data = static_cast<const u8*>(block);
  // Fresh data is filled with 0xCE and guards with 0xCD, so unset memory and a guard can be told
  // apart. The back guard starts right after the last data byte, at index 10, with no padding.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(data[i], 0xCE);
  for (int i = 10; i < 14; ++i) EXPECT_EQ(data[i], 0xCD) << "back guard byte " << i;
  EXPECT_EQ(CDbgAllocator::HeaderOf(debug.Alloc(1))->serial, 2u);
}

TEST(DbgAllocator, GuardsCatchOverrunAndUnderrun) {
  CStdAllocator inner;
  CDbgAllocator debug(&inner);
  // A second block that stays whole, to show that damage is attributed to the right block while
  // CheckAll fails for the entire set.
  char* other = static_cast<char*>(debug.Alloc(16));
  char* block = static_cast<char*>(debug.Alloc(10));
  EXPECT_TRUE(debug.IsValidBlock(block));
  EXPECT_TRUE(debug.CheckAll());
  block[10] = 0;  // one byte past the end (inside the guard the allocator owns)
  EXPECT_FALSE(debug.IsValidBlock(block));
  EXPECT_FALSE(debug.CheckAll());
  EXPECT_TRUE(debug.IsValidBlock(other));
  // Restoring the byte makes the block valid again: each check compares the guard bytes as they
  // are now and remembers no earlier damage.
  block[10] = static_cast<char>(0xCD);
  EXPECT_TRUE(debug.CheckAll());
  block[-1] = 0;  // one byte in front: the front guard
  EXPECT_FALSE(debug.IsValidBlock(block));
  EXPECT_FALSE(debug.CheckAll());
  block[-1] = static_cast<char>(0xCD);
  EXPECT_TRUE(debug.CheckAll());
  debug.Free(block);
  debug.Free(other);
}

TEST(DbgAllocator, CountsPeaksAndFillsFreedBlocks) {
  RecordingAllocator inner;
  {
    // The inner scope destroys the debug allocator while the recording one still lives, so the
    // blocks it releases on destruction can be counted afterwards.
    CDbgAllocator debug(&inner);
    void* a = debug.Alloc(100);
    void* b = debug.Alloc(300);
    EXPECT_EQ(debug.GetUsedMemory(), 400u);
    EXPECT_EQ(debug.GetBlockCount(), 2u);
    debug.Free(a);
    // Freeing null changes neither the counters nor the inner allocator's list, which still holds
    // one block below.
    debug.Free(nullptr);
    void* c = debug.Alloc(50);
    // 100 + 300 = 400 is the peak; freeing 100 and adding 50 leaves 350. The block count goes 2,
    // 1, 2, so its peak stays at 2.
    EXPECT_EQ(debug.GetUsedMemory(), 350u);
    EXPECT_EQ(debug.GetBlockCount(), 2u);
    EXPECT_EQ(debug.GetPeakBytes(), 400u);
    EXPECT_EQ(debug.GetPeakBlocks(), 2u);
    EXPECT_EQ(debug.GetLargestBlock(), 300u);
    ASSERT_EQ(inner.freed.size(), 1u);
    const u8* freed = static_cast<const u8*>(inner.freed[0]);
    // The whole raw block of 168 bytes is overwritten with 0xDD, header and guards included, not
    // just the 100 bytes of data.
    for (size_t i = 0; i < 100 + CDbgAllocator::kOverhead; ++i) ASSERT_EQ(freed[i], 0xDD) << i;
    (void)b;
    (void)c;
  }
  // Destroying the allocator frees the live blocks.
  EXPECT_EQ(inner.freed.size(), 3u);
}

// Only blocks allocated between OpenLeakWindow and CloseLeakWindow and still live count as leaks.
// The sizes 3 and 8 occur only outside the window, so the report can be searched for them.
TEST(DbgAllocator, LeakReportListsBlocksInsideTheWindow) {
  CStdAllocator inner;
  CDbgAllocator debug(&inner);
  void* before = debug.Alloc(3);  // allocated before the window opens
  debug.OpenLeakWindow();
  // A balanced sequence leaves nothing to report.
  for (int i = 0; i < 5; ++i) debug.Free(debug.Alloc(static_cast<size_t>(i) + 1));
  debug.CloseLeakWindow();
  std::string report = LeakReport(debug);
  EXPECT_EQ(debug.GetLastLeakCount(), 0u);
  EXPECT_EQ(report.find("allocation leak"), std::string::npos) << report;
  EXPECT_NE(report.find("Allocation leaks : 0"), std::string::npos) << report;
  // The total covers every allocation, not just the window: one before it and five in the loop.
  // The next two blocks therefore get serials 7 and 8.
  EXPECT_NE(report.find("All allocations : 6,"), std::string::npos) << report;

  debug.OpenLeakWindow();
  char* leak = static_cast<char*>(debug.Alloc(20));
  // Twenty bytes are 19 characters and the terminating zero, so the dump needs a second line
  // holding 4 bytes of data and 12 positions past the end.
  std::memcpy(leak, "Hello, leaky\tworld!", 20);
  char* named = static_cast<char*>(debug.Alloc(4));
  DbgBlockHeader* header = CDbgAllocator::HeaderOf(named);
  // Alloc leaves the source position null, so it is entered by hand. The function stays null,
  // which the report prints as "Unknown function".
  header->file = "geObject.cpp";
  header->line = 77;
  // Index 4 is the first guard byte of a 4-byte block. Damage adds a remark to the leak's entry
  // and doesn't hide it.
  named[4] = 1;  // damaged
  debug.CloseLeakWindow();
  void* after = debug.Alloc(8);  // allocated after the window closed
  report = LeakReport(debug);
  EXPECT_EQ(debug.GetLastLeakCount(), 2u);
  EXPECT_NE(report.find("<unknown>: allocation leak, size 20 bytes, serial allocation 7"), std::string::npos)
      << report;
  EXPECT_NE(report.find("geObject.cpp(77): [memDbgAlloc Error] : Unknown function allocation leak, size 4 bytes, "
                        "serial allocation 8"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("(block damaged)"), std::string::npos) << report;
  // Two dump lines of 16 bytes with a blank after the eighth; control bytes and
  // bytes past the block show as '.'.
  EXPECT_NE(report.find(": Hello, l eaky.wor\n"), std::string::npos) << report;
  // The second line holds "ld!", then a dot for the terminating zero, then dots for the positions
  // outside the block.
  EXPECT_NE(report.find(": ld!..... ........\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("size 3 bytes"), std::string::npos) << report;
  EXPECT_EQ(report.find("size 8 bytes"), std::string::npos) << report;
  EXPECT_NE(report.find("Allocation leaks : 2"), std::string::npos) << report;
  named[4] = static_cast<char>(0xCD);

  // The two leaks are still there, so the empty outputs below come from the suppression and not
  // from a lack of findings. It silences the statistics as well.
  debug.SuppressReports();
  EXPECT_EQ(LeakReport(debug), "");
  testing::internal::CaptureStderr();
  debug.PrintStats();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  (void)before;
  (void)after;
}

TEST(DbgAllocator, PrintStatsWritesUsage) {
  CStdAllocator inner;
  CDbgAllocator debug(&inner);
  void* a = debug.Alloc(1000);
  testing::internal::CaptureStderr();
  debug.PrintStats();
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("Current memory: 1000"), std::string::npos) << text;
  EXPECT_NE(text.find("MaxNumBlocks allocated : 1, MaxMem used : 1000, MaxMemBlock allocated : 1000"),
            std::string::npos)
      << text;
  debug.Free(a);
}

TEST(ProcessAllocator, StandardConfigurationHasNoDebugOrStatistics) {
  // The checks below hold only for the standard configuration; a build that selects another
  // allocator skips them instead of failing.
  if (g_qtkAllocatorSelection) GTEST_SKIP() << "development build: " << g_qtkAllocatorSelection;
  ASSERT_NE(g_pAllocator, nullptr);
  EXPECT_NE(dynamic_cast<CStdAllocator*>(g_pAllocator), nullptr);
  EXPECT_EQ(FindDbgAllocator(g_pAllocator), nullptr);
  EXPECT_EQ(g_pAllocStats, nullptr);
  // The statistics functions find no record and do nothing.
  CDbgAllocator::ResetStats();
  DevToolsTest::TempDir dir;
  DevToolsTest::GlobalOSFS fs;
  // With no record to write, even the file must not be created.
  SaveAllocStats((dir / "stats.txt").c_str());
  EXPECT_FALSE(std::filesystem::exists(dir / "stats.txt"));
}

// The search must see through the statistics layer to the allocator below it. It gives null when
// the chain holds no debug allocator, and also for a null start.
TEST(ProcessAllocator, FindDbgAllocatorLooksInsideTheStatisticsAllocator) {
  CStdAllocator std;
  CDbgAllocator debug(&std);
  CStatsAllocator stats(&debug, nullptr);
  CStatsAllocator overStd(&std, nullptr);
  EXPECT_EQ(FindDbgAllocator(&debug), &debug);
  EXPECT_EQ(FindDbgAllocator(&stats), &debug);
  EXPECT_EQ(FindDbgAllocator(&overStd), nullptr);
  EXPECT_EQ(FindDbgAllocator(nullptr), nullptr);
}

// A program built with the debug allocator selected: it is in place before the
// first allocation, catches a one-byte overrun, and reports a leak at exit.
TEST(ProcessAllocator, DebugAllocatorSelectedAtStart) {
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the child leaks on purpose
  // A separate program is needed because the selection takes effect at program start and can't be
  // changed for the running test binary.
  const DevToolsTest::RunResult run = DevToolsTest::Run({DBG_CHILD_PATH, "overrun"});
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_NE(run.out.find("early block valid: 1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("overrun caught: 1"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("allocation leak, size 12 bytes"), std::string::npos) << run.err;
  // The blank inside the marker is the dump's gap after the eighth byte.
  EXPECT_NE(run.err.find(": LEAK-MAR KER"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("(block damaged)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Allocation leaks : "), std::string::npos) << run.err;
}

TEST(ProcessAllocator, DebugAllocatorServesSeveralThreads) {
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  const DevToolsTest::RunResult run = DevToolsTest::Run({DBG_CHILD_PATH, "threads"});
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  // The child does the counting and guard checks itself and prints the two results, so the exit
  // code alone wouldn't show them.
  EXPECT_NE(run.out.find("threads balanced: 1 intact: 1"), std::string::npos) << run.out;
}

TEST(ProcessAllocator, NoLeakReportAfterCrash) {
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  const DevToolsTest::RunResult run = DevToolsTest::Run({DBG_CHILD_PATH, "crash"});
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  // This line proves that the debug allocator was active. Without it, the absence of a leak report
  // below would mean nothing.
  EXPECT_NE(run.out.find("early block valid: 1"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("allocation leak"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Allocation leaks"), std::string::npos) << run.err;
}

// Bucket 0 holds sizes under 8, and bucket n after it holds sizes from 8 << (n - 1) up to (8 << n)
// - 1: 1023 falls in 7 and 1024 in 8. Bucket 23 has no upper limit and takes everything from 8 <<
// 22.
TEST(StatsAllocator, BucketsBySize) {
  struct Case {
    size_t size;
    u32 bucket;
  } const cases[] = {
      {0, 0},  {7, 0},  {8, 1},         {15, 1},        {16, 2},  {31, 2},
      {32, 3}, {1023, 7}, {1024, 8},    {(8u << 22) - 1, 22}, {8u << 22, 23}, {size_t(1) << 40, 23},
  };
  for (const Case& c : cases) EXPECT_EQ(AllocStatsBucket(c.size), c.bucket) << c.size;
}

TEST(StatsAllocator, CountsIntoItsRecordAndPassesTheRestOn) {
  RecordingAllocator inner;
  AllocStats record;
  CStatsAllocator stats(&inner, &record);
  void* a = stats.Alloc(8);
  void* b = stats.Alloc(3);
  void* c = stats.Alloc(2048);
  EXPECT_EQ(record.allocations, 3u);
  // 8 + 3 + 2048 = 2059. The 2048-byte request is the lowest size of bucket 9.
  EXPECT_EQ(record.bytes, 2059u);
  EXPECT_EQ(record.histogram[0], 1u);
  EXPECT_EQ(record.histogram[1], 1u);  // 8 bytes: the line for sizes under 16
  EXPECT_EQ(record.histogram[9], 1u);
  // The sizes arrive unchanged, since this layer adds no header of its own.
  EXPECT_EQ(inner.requests, (std::vector<size_t>{8, 3, 2048}));
  stats.Free(a);
  stats.Free(b);
  stats.Free(c);
  EXPECT_EQ(inner.freed.size(), 3u);
  // The record counts requests over time, so freeing doesn't lower it.
  EXPECT_EQ(record.allocations, 3u);

  // Without a record nothing is counted, but requests must still be passed on.
  CStatsAllocator detached(&inner, nullptr);
  void* d = detached.Alloc(10);
  EXPECT_NE(d, nullptr);
  detached.Free(d);

  // Reports and checks come from the inner allocator.
  CDbgAllocator debug(&inner);
  // Three layers deep: statistics over debug over recording. Usage and guard checks have to come
  // through from the middle one.
  CStatsAllocator overDebug(&debug, &record);
  char* e = static_cast<char*>(overDebug.Alloc(5));
  EXPECT_EQ(overDebug.GetUsedMemory(), 5u);
  // The first back guard byte of the 5-byte block; it is put back before the block is freed.
  e[5] = 0;
  EXPECT_FALSE(overDebug.IsValidBlock(e));
  EXPECT_FALSE(overDebug.CheckAll());
  e[5] = static_cast<char>(0xCD);
  overDebug.Free(e);
}

TEST(StatsAllocator, ReportResetAndSave) {
  AllocStats record;
  record.allocations = 5;
  record.bytes = 4096;
  record.histogram[0] = 2;
  record.histogram[1] = 1;
  // The last bucket is printed as "larger sizes", and the bytes are shown in units of 1024, so
  // 4096 reads as 4KB.
  record.histogram[23] = 2;
  const std::string text = FormatAllocStats(record);
  EXPECT_EQ(text.rfind("Total number of allocations: 5\nTotal size of memory allocated: 4KB\nDistribution:\n"
                       "size under 8 bytes : 2 allocations\nsize under 16 bytes : 1 allocations\n"
                       "size under 32 bytes : 0 allocations\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\nsize under 33554432 bytes : 0 allocations\nlarger sizes : 2 allocations\n"),
            std::string::npos)
      << text;

  DevToolsTest::TempDir dir;
  DevToolsTest::GlobalOSFS fs;
  // The save and reset functions work through this global. It points to a local record, so it has
  // to be null again before the test ends.
  g_pAllocStats = &record;
  const std::string path = dir / "alloc.txt";
  // The old content is longer than the report, so any leftover would show in the comparison.
  DevToolsTest::WriteFile(path, std::string(5000, 'x'));  // truncated by the save
  SaveAllocStats(path.c_str());
  EXPECT_EQ(DevToolsTest::ReadFile(path), text);
  // The reset must come before the pointer is cleared, because without a record it does nothing.
  CDbgAllocator::ResetStats();
  g_pAllocStats = nullptr;
  EXPECT_EQ(record.allocations, 0u);
  EXPECT_EQ(record.bytes, 0u);
  for (u32 count : record.histogram) EXPECT_EQ(count, 0u);
}
