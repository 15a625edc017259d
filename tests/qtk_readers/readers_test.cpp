/*
 * Tests three readers behind one request interface: an asynchronous one with two worker threads, a
 * synchronous one, and one that works on real operating-system files. Request returns an id,
 * GetResult polls it and forgets it once a final state was reported, and Cancel drops it. The
 * first two read through a global file system kept in memory, where a gate holds chosen reads so
 * that a test can fix the moment at which workers are busy. The last works on files in a temporary
 * folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/io/ioQtkAsyncReader.h"
#include "qtk/sys/log/crDebug.h"

using namespace QTK;

namespace {

// Holds the opens of paths under "slow/" until the test opens the gate.
class Gate {
 public:
  // Counts the caller as waiting before it blocks and wakes WaitForWaiters, which shares the
  // condition variable. The wait releases the mutex, so several workers can be held here at once.
  void Pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiting;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return m_open; });
    --m_waiting;
  }
  // Returns once at least n threads are held in Pass. It must come before Open, because threads
  // that have left are no longer counted and the wait might never end.
  void WaitForWaiters(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_waiting >= n; });
  }
  // The gate is never closed again, so later calls of Pass go straight through. Both kinds of
  // waiter share the variable, hence notify_all.
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_waiting = 0;
  bool m_open = false;
};

// A memory block whose reads wait at the gate (opens run under the global
// file-system lock; reads run outside it, in parallel).
class GatedBlock : public CMemBlock {
 public:
  explicit GatedBlock(Gate& gate) : m_gate(gate) {}
  void Read(u32 offset, void* buffer, u32 size) override {
    // The wait comes before the copy, so the caller's buffer is still untouched while the read is
    // held.
    m_gate.Pass();
    CMemBlock::Read(offset, buffer, size);
  }

 private:
  Gate& m_gate;
};

// A file system of memory files; every open hands out a fresh memory block.
class MemFS : public IFileSystem, public virtual CRefCounted {
 public:
  // The map has no lock although workers look paths up in it. Tests must add their files before
  // the first request and only read the map afterwards.
  std::map<std::string, std::string> files;
  Gate gate;
  // Opens happen on worker threads while the test thread looks at these values, so they are
  // atomic.
  std::atomic<int> opens{0};
  std::atomic<u32> lastFlags{0};

  void Open(RCPtr<IBlock>& block, const char* path, u32 flags) override {
    ++opens;
    lastFlags = flags;
    const std::string p(path);
    // Stands for a failure of a foreign type. Exists reports this path as present, so a check
    // beforehand does not hide the exception.
    if (p == "bad/other") throw std::runtime_error("not a file-system failure");
    auto it = files.find(p);
    if (it == files.end()) QTK_THROW(FS::ExFileNotFound());
    // Searching backwards from position 0 can only match at the start, so this tests for the
    // prefix "slow/".
    RCPtr<IBlock> b = p.rfind("slow/", 0) == 0 ? new GatedBlock(gate) : CreateMemBlock();
    b->SetSize(static_cast<u32>(it->second.size()));
    // Only Read is gated, so filling a slow block here does not wait while the file-system lock is
    // held.
    if (!it->second.empty()) b->Write(0, it->second.data(), static_cast<u32>(it->second.size()));
    // The caller's pointer is assigned last and stays as it was when an earlier line throws.
    block = b;
  }
  void Enum(RCPtr<FS::IEnum>&, const char*) override { QTK_THROW(FS::Exception()); }
  bool Exists(const char* path) override { return files.count(path) != 0 || std::string(path) == "bad/other"; }
  u32 GetSize(const char* path) override { return static_cast<u32>(files.at(path).size()); }
  void Delete(const char*) override { QTK_THROW(FS::ExAccessDenied()); }
  void Rename(const char*, const char*) override { QTK_THROW(FS::ExAccessDenied()); }
  u32 GetAttributes(const char*) override { return 0; }
  void SetAttributes(const char*, u32, u32) override { QTK_THROW(FS::ExAccessDenied()); }
  void CreatePath(const char*) override { QTK_THROW(FS::ExAccessDenied()); }
  bool ReservedA(const char*, u32, u32) override { return false; }
  void GetAttribute(RCPtr<IBlock>& value, const char*, StringId) override { value = nullptr; }
  bool ReservedB(const char*, u32, u32) override { return false; }
  bool SetAttribute(const char*, StringId, RCPtr<IBlock>) override { return false; }
  void Flush() override {}
  void GetInnerFS(RCPtr<IFileSystem>& inner) override { inner = nullptr; }
};

// The same seed gives the same bytes on each run, so failures can be repeated; different seeds
// keep the files distinguishable.
std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

class Readers : public ::testing::Test {
 protected:
  void SetUp() override {
    fs = new MemFS();
    fs->files["a.bin"] = Bytes(5000, 1);
    fs->files["empty"] = "";
    fs->files["slow/x"] = Bytes(100, 2);
    fs->files["slow/y"] = Bytes(100, 3);
    FS::Init(RCPtr<IFileSystem>(fs));
  }
  void TearDown() override { FS::Done(); }

  // Polls until the request leaves the pending state.
  static int Wait(IAsyncReader& r, u32 id) {
    // There is no time limit: a request held at the gate keeps this spinning until the gate opens.
    // The final state is consumed here, so a later GetResult for the same id no longer returns it.
    for (;;) {
      const int s = r.GetResult(id);
      if (s != rsPending) return s;
      std::this_thread::yield();
    }
  }

  MemFS* fs = nullptr;  // held by the global file system
};

// The echo hook is a plain function pointer, so the lines have to go to a global.
std::vector<std::string> g_log;
void Collect(const char* line) { g_log.push_back(line); }

}  // namespace

TEST_F(Readers, AsyncRequestCompletesOnceThenIsForgotten) {
  std::unique_ptr<IAsyncReader> r(CQtkAsyncReader::Create());
  char buffer[100];
  const u32 id = r->Request("slow/x", 0, 100, buffer);
  EXPECT_EQ(id, 1u);
  // Without this wait the polls below might run before a worker has taken the request, and would
  // not show that a read in progress counts as pending.
  fs->gate.WaitForWaiters(1);
  EXPECT_EQ(r->GetResult(id), rsPending);
  EXPECT_EQ(r->GetResult(id), rsPending);
  fs->gate.Open();
  EXPECT_EQ(Wait(*r, id), rsDone);
  // The final state is handed out once; after that the id is as unknown as 12345 below.
  EXPECT_EQ(r->GetResult(id), rsNone);
  EXPECT_EQ(std::string(buffer, 100), fs->files["slow/x"]);
  EXPECT_EQ(fs->lastFlags.load(), 0x11u);
  EXPECT_EQ(r->GetResult(12345), rsNone);
}

TEST_F(Readers, AsyncFailuresAndRanges) {
  std::unique_ptr<IAsyncReader> r(CQtkAsyncReader::Create());
  std::vector<char> buffer(6000, 'q');
  struct Case {
    const char* path;
    u32 offset, size;
    int state;
  };
  // The file has 5000 bytes: 4990 + 10 ends exactly at its end, while 4990 + 11 = 5001 fails as a
  // whole. An empty range at offset 5000 is valid. 0xFFFFFFF0 + 32 wraps to 16 in 32 bits, so a
  // range check that adds without care would accept it.
  const Case cases[] = {
      {"missing", 0, 10, rsFailed},    {"a.bin", 4990, 11, rsFailed},  // past the end: no short read
      {"a.bin", 4990, 10, rsDone},     {"a.bin", 5000, 0, rsDone},      {"a.bin", 0xFFFFFFF0u, 32, rsFailed},
      {"empty", 0, 0, rsDone},         {"empty", 0, 1, rsFailed},       {"bad/other", 0, 1, rsFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.offset) + "+" + std::to_string(c.size));
    // Both ways of reading must agree, also for the foreign exception, which this reader turns
    // into a failed state instead of letting it escape.
    EXPECT_EQ(Wait(*r, r->Request(c.path, c.offset, c.size, buffer.data())), c.state);
    EXPECT_EQ(r->ReadNow(c.path, c.offset, c.size, buffer.data()), c.state);
  }
}

TEST_F(Readers, RandomRangesMatchSynchronousReads) {
  for (int i = 0; i < 8; ++i) fs->files["f" + std::to_string(i)] = Bytes(1000 + 3000 * i, 10 + i);
  // The counters are process-wide: compare with their values before.
  const CQtkAsyncReader::Counters before = CQtkAsyncReader::GetCounters();
  std::unique_ptr<IAsyncReader> async(CQtkAsyncReader::Create());
  std::unique_ptr<IAsyncReader> sync(CreateSyncReader());
  struct Req {
    std::string path;
    u32 offset, size;
    u32 id;
    std::vector<char> buffer;
  };
  std::mt19937 rng(99);
  // The vector gets its full size at once and each buffer is filled before its request, so no
  // memory moves while workers write into it.
  std::vector<Req> reqs(1000);
  for (Req& q : reqs) {
    const int f = static_cast<int>(rng() % 9);  // 8 = a missing file
    q.path = f == 8 ? "nothing" : "f" + std::to_string(f);
    const u32 length = f == 8 ? 100 : static_cast<u32>(fs->files[q.path].size());
    // Offsets reach up to 9 bytes past the end and sizes up to 599, so some ranges fail even for
    // files that exist.
    q.offset = static_cast<u32>(rng() % (length + 10));
    q.size = static_cast<u32>(rng() % 600);
    // The extra byte lies behind the requested range. As whole buffers are compared later, a read
    // that runs over by one is noticed.
    q.buffer.assign(q.size + 1, '\x5a');
    q.id = async->Request(q.path.c_str(), q.offset, q.size, q.buffer.data());
  }
  std::vector<char> expected;
  size_t done = 0, failed = 0;
  for (Req& q : reqs) {
    const int state = Wait(*async, q.id);
    expected.assign(q.size + 1, '\x5a');
    // The synchronous reader serves as the reference: it has read by the time Request returns, and
    // gives id 0 on failure, for which GetResult reports rsFailed.
    const u32 syncId = sync->Request(q.path.c_str(), q.offset, q.size, expected.data());
    const int syncState = sync->GetResult(syncId);
    ASSERT_EQ(state, syncState) << q.path << " " << q.offset << "+" << q.size;
    if (state == rsDone) {
      ++done;
      EXPECT_EQ(q.buffer, expected);
    } else {
      ++failed;
      EXPECT_EQ(syncId, 0u);
    }
    EXPECT_EQ(async->GetResult(q.id), rsNone);
  }
  EXPECT_GT(done, 500u);
  EXPECT_GT(failed, 20u);
  // Every completion was collected.
  const CQtkAsyncReader::Counters after = CQtkAsyncReader::GetCounters();
  // Failed requests count in the total too, and collecting a result of either kind lowers the
  // current count again.
  EXPECT_EQ(after.current, before.current);
  EXPECT_EQ(after.total, before.total + 1000);
  // The peak belongs to the whole process and may come from an earlier test, so only a lower bound
  // can be checked.
  EXPECT_GE(after.peak, before.current + 1);
}

TEST_F(Readers, CancelQueuedAndTakenRequests) {
  std::unique_ptr<IAsyncReader> r(CQtkAsyncReader::Create());
  std::vector<char> x(100), y(100);
  char queued[10] = {0};
  const u32 idX = r->Request("slow/x", 0, 100, x.data());
  const u32 idY = r->Request("slow/y", 0, 100, y.data());
  // With both workers held, the third request must stay in the queue, which makes the cancel below
  // predictable.
  fs->gate.WaitForWaiters(2);  // both workers hold a request
  const u32 idQ = r->Request("a.bin", 0, 10, queued);
  r->Cancel(idQ);  // still queued: never read
  EXPECT_EQ(r->GetResult(idQ), rsNone);

  // Cancel of a taken request returns once its read has ended.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fs->gate.Open();
  });
  r->Cancel(idX);
  EXPECT_EQ(std::string(x.data(), 100), fs->files["slow/x"]);
  x.clear();
  x.shrink_to_fit();  // the caller may free the buffer now
  EXPECT_EQ(r->GetResult(idX), rsNone);
  // Cancelling x must not affect the request for y, which the other worker held at the same time.
  EXPECT_EQ(Wait(*r, idY), rsDone);
  EXPECT_EQ(r->GetResult(idX), rsNone);
  opener.join();
  for (char c : queued) EXPECT_EQ(c, 0);
  // Only x and y were opened, so the cancelled queued request never reached the file system.
  EXPECT_EQ(fs->opens.load(), 2);
  r->Cancel(777);  // unknown ids are no error
}

TEST_F(Readers, IdsWrapAroundSkippingTheLastValue) {
  CQtkAsyncReader r;
  char b[4][4];
  // From 0xFFFFFFFD the ids run on to 0xFFFFFFFE, then skip 0xFFFFFFFF and continue with 0 and 1.
  // Here 0 is an ordinary id, unlike in the synchronous reader.
  r.SetNextId(0xFFFFFFFDu);
  EXPECT_EQ(r.Request("a.bin", 0, 4, b[0]), 0xFFFFFFFDu);
  EXPECT_EQ(r.Request("a.bin", 0, 4, b[1]), 0xFFFFFFFEu);
  EXPECT_EQ(r.Request("a.bin", 0, 4, b[2]), 0u);
  EXPECT_EQ(r.Request("a.bin", 0, 4, b[3]), 1u);
  for (u32 id : {0xFFFFFFFDu, 0xFFFFFFFEu, 0u, 1u}) EXPECT_EQ(Wait(r, id), rsDone);
}

TEST_F(Readers, DestructionWithRequestsPending) {
  g_log.clear();
  // The "Debug" category's lines reach the console hook while echoing is on.
  const u32 flags = g_dcDebug.flags;
  g_dcDebug.flags |= 1u;
  Debug::SetConsoleEchoError(&Collect);
  // Earlier tests in the process have moved these counters, so the expected log line is built
  // relative to this snapshot.
  const CQtkAsyncReader::Counters before = CQtkAsyncReader::GetCounters();
  // Declared outside the reader's scope, because workers still write into the buffers while the
  // destructor runs.
  std::vector<std::vector<char>> buffers(6, std::vector<char>(100, 0));
  {
    std::unique_ptr<IAsyncReader> r(CQtkAsyncReader::Create());
    r->Request("slow/x", 0, 100, buffers[0].data());
    r->Request("slow/y", 0, 100, buffers[1].data());
    fs->gate.WaitForWaiters(2);
    // Both workers are held at the gate, so these four stay queued until it opens. Each asks for
    // its own 100 bytes, so a mixed-up buffer or offset would show.
    for (int i = 2; i < 6; ++i) r->Request("a.bin", static_cast<u32>(i * 100), 100, buffers[i].data());
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      fs->gate.Open();
    });
    // The destructor waits for the held workers, so the thread that opens the gate must already be
    // running.
    r.reset();  // returns once both workers have ended
    opener.join();
  }
  Debug::SetConsoleEchoError(nullptr);
  g_dcDebug.flags = flags;
  // The two taken requests were read to their end; the workers were busy with the
  // queue when the stop came, so they drained it before ending.
  EXPECT_EQ(std::string(buffers[0].data(), 100), fs->files["slow/x"]);
  EXPECT_EQ(std::string(buffers[1].data(), 100), fs->files["slow/y"]);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(std::string(buffers[i].data(), 100), fs->files["a.bin"].substr(i * 100, 100));
  const std::vector<std::string> expected = {
      "[Debug] [AsyncReader destructor]\n",
      "[Debug] [AsyncReader destructor] - waiting for the reader thread to finish\n",
      "[Debug] [AsyncReader destructor] - reader thread finished\n",
      // Nothing was collected: all six stay counted as current.
      "[Debug] Total/current/peak reads: " + std::to_string(before.total + 6) + " / " +
          std::to_string(before.current + 6) + " / " +
          std::to_string(std::max(before.peak, before.current + 6)) + "\n",
  };
  EXPECT_EQ(g_log, expected);
}

TEST_F(Readers, DestructionRightAfterRequestsEndsCleanly) {
  // Whether queued requests are read or dropped depends on when the workers
  // wake; either way every buffer holds the whole range or is untouched.
  // Many rounds: the stop must reach both workers however their steps interleave.
  for (int round = 0; round < 300; ++round) {
    // The buffers outlive the reader, whose workers may write to them until its destructor
    // returns.
    std::vector<std::vector<char>> buffers(8, std::vector<char>(50, 0));
    {
      std::unique_ptr<IAsyncReader> r(CQtkAsyncReader::Create());
      for (int i = 0; i < 8; ++i) r->Request("a.bin", static_cast<u32>(i * 50), 50, buffers[i].data());
    }
    for (int i = 0; i < 8; ++i) {
      const std::string got(buffers[i].data(), 50);
      EXPECT_TRUE(got == std::string(50, '\0') || got == fs->files["a.bin"].substr(i * 50, 50));
    }
  }
}

TEST_F(Readers, SyncReader) {
  std::unique_ptr<IAsyncReader> r(CreateSyncReader());
  char b[10];
  // Here 0 stands for a failed request, so real ids start at 1.
  EXPECT_EQ(r->Request("missing", 0, 4, b), 0u);
  EXPECT_EQ(r->GetResult(0), rsFailed);
  const u32 id1 = r->Request("a.bin", 0, 10, b);
  const u32 id2 = r->Request("a.bin", 10, 10, b);
  EXPECT_EQ(id1, 1u);
  EXPECT_EQ(id2, 2u);
  // The second read has overwritten the first in the same buffer, because each read is complete
  // when Request returns.
  EXPECT_EQ(std::string(b, 10), fs->files["a.bin"].substr(10, 10));
  EXPECT_EQ(r->Request("a.bin", 4995, 10, b), 0u);  // past the end
  r->Cancel(id1);                                   // does nothing
  EXPECT_EQ(r->GetResult(id1), rsDone);
  // A used-up id reports rsFailed here, where the asynchronous reader reports rsNone.
  EXPECT_EQ(r->GetResult(id1), rsFailed);
  EXPECT_EQ(r->GetResult(id2), rsDone);
  EXPECT_EQ(r->ReadNow("a.bin", 0, 10, b), rsDone);
  EXPECT_EQ(r->ReadNow("nothing", 0, 10, b), rsFailed);
  // An exception that is not a file-system failure passes to the caller.
  EXPECT_THROW(r->ReadNow("bad/other", 0, 1, b), std::runtime_error);
}

// ---------------------------------------------------------------------------
// The operating-system reader works on real files in a temporary folder.

class OsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qtk_readers_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Make(const std::string& name, const std::string& content) {
    const std::string path = dir + "/" + name;
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir;
};

TEST_F(OsFiles, DelayedOutcomesAndReads) {
  const std::string content = Bytes(3000, 5);
  const std::string path = Make("data.bin", content);
  CWinSyncReader r(1);
  int pendingPolls[3] = {0, 0, 0};
  for (int i = 0; i < 60; ++i) {
    char b[100];
    const u32 id = r.Request(path.c_str(), static_cast<u32>(i * 10), 100, b);
    int polls = 0, s;
    while ((s = r.GetResult(id)) == rsPending) ++polls;
    // Also keeps the index into the three counters in range, so it must stop the test before the
    // next line.
    ASSERT_LE(polls, 2);
    ++pendingPolls[polls];
    EXPECT_EQ(s, rsDone);
    EXPECT_EQ(std::string(b, 100), content.substr(static_cast<size_t>(i) * 10, 100));
    EXPECT_EQ(r.GetResult(id), rsNone);
  }
  for (int n : pendingPolls) EXPECT_GT(n, 0);  // delays of one, two and three polls occur

  char b[10];
  struct Case {
    std::string path;
    u32 offset, size;
    int state;
  };
  // The file has 3000 bytes: 2990 + 10 just fits and 2991 + 10 = 3001 does not. 0xFFFFFFFF + 1
  // wraps to 0 in 32 bits and must still fail.
  const Case cases[] = {{path, 2990, 10, rsDone},
                        {path, 2991, 10, rsFailed},
                        {dir + "/none", 0, 1, rsFailed},
                        {path, 0xFFFFFFFFu, 1, rsFailed}};
  for (const Case& c : cases) EXPECT_EQ(r.ReadNow(c.path.c_str(), c.offset, c.size, b), c.state) << c.offset;

  const u32 id = r.Request(path.c_str(), 0, 10, b);
  r.Cancel(id);
  EXPECT_EQ(r.GetResult(id), rsNone);
}

TEST_F(OsFiles, HandleCacheHoldsAtMostSixteen) {
  std::vector<std::string> paths;
  // Seventeen files are one more than the cache holds, so going round them repeatedly forces
  // handles to be dropped and files to be reopened. Each file starts with its own number, which
  // the first byte read is checked against.
  for (int i = 0; i < 17; ++i) paths.push_back(Make("f" + std::to_string(i), std::to_string(i) + "xxxx"));
  CWinSyncReader r;
  char b[1];
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 17; ++i) {
      ASSERT_EQ(r.ReadNow(paths[i].c_str(), 0, 1, b), rsDone);
      EXPECT_EQ(b[0], std::to_string(i)[0]);
      EXPECT_LE(r.GetCachedHandleCount(), 16u);
    }
  }
  // The cache stays full after the rounds: handles are kept between reads, not closed after each
  // one.
  EXPECT_EQ(r.GetCachedHandleCount(), 16u);
}
