/*
 * Sits between a caller and an inner file system and measures the traffic passing through. Open
 * logs the call and wraps the inner block in one that keeps the path and a pointer to its owner;
 * that wrapper times its reads and hands the figures to CountRead. The counters are atomics
 * changed without a lock, while the access log is a list guarded by g_statLock. The report methods
 * turn this state into text, and Reset starts a new measuring period.
 */
#include <atomic>
#include <chrono>
#include <set>

#include "qtk/fs/wrap/fsForward.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "qtk/sys/crUtil.h"

namespace QTK {

namespace {

// The performance counter in nanoseconds, and the millisecond tick count.
constexpr u64 kCounterFrequency = 1000000000ull;
// Uses the steady clock, so a change of the system time cannot distort a measured duration.
u64 Counter() {
  return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
}
// The cast keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned differences
// between two ticks stay right across one wrap.
u32 TickCount() { return static_cast<u32>(Counter() / 1000000ull); }

// One lock for the access logs of every statistics file system.
std::mutex g_statLock;

// One log entry. An open fills in just the path and the time, so its offset and sizes stay 0.
struct Access {
  u32 kind;  // 1 read, 2 open
  std::string path;
  u32 offset = 0, size = 0, fileSize = 0;
  // Tick count taken before the operation starts, not when the entry is added.
  u32 time = 0;
  u64 duration = 0;
};

// Takes kilobytes, not bytes: 512 gives "512 KB" and 1536 gives "1.50 MB".
std::string SizeText(u32 kilobytes) {
  if (kilobytes < 1024) return FormatString("%d KB", static_cast<int>(kilobytes));
  return FormatString("%.02f MB", kilobytes / 1024.0);
}

class CStatFS;

class CStatBlock : public IBlock, public CFSRefCounted {
 public:
  CStatBlock(RCPtr<IBlock> inner, std::string path, CStatFS* owner)
      : m_inner(inner), m_path(std::move(path)), m_owner(owner) {}
  void Read(u32 offset, void* buffer, u32 size) override;
  void Write(u32 offset, const void* data, u32 size) override { m_inner->Write(offset, data, size); }
  u32 GetSize() override { return m_inner->GetSize(); }
  void SetSize(u32 size) override { m_inner->SetSize(size); }
  void Flush() override { m_inner->Flush(); }
  void Move(u32 d, u32 s, u32 n) override { m_inner->Move(d, s, n); }

 private:
  RCPtr<IBlock> m_inner;
  std::string m_path;
  CStatFS* m_owner;
};

class CStatFS : public TForwardingFS<IStatFS>, public CRefCounted {
 public:
  explicit CStatFS(RCPtr<IFileSystem> inner) : TForwardingFS(inner) { Reset(); }

  void Open(RCPtr<IBlock>& block, const char* path, u32 flags) override {
    {
      // The lock covers just the log entry and is gone before the inner open, so a slow open does
      // not hold up other threads' logging.
      std::lock_guard<std::mutex> guard(g_statLock);
      Access a;
      a.kind = 2;
      a.path = path ? path : "";
      a.time = TickCount();
      m_log.push_back(std::move(a));
    }
    ++m_opens;  // counted before the open, so a failed open counts too
    RCPtr<IBlock> inner;
    m_inner->Open(inner, path, flags);
    block = new CStatBlock(inner, path ? path : "", this);
  }
  void Enum(RCPtr<FS::IEnum>& listing, const char* folder) override {
    ++m_enums;
    m_inner->Enum(listing, folder);
  }
  bool Exists(const char* path) override {
    ++m_exists;
    return m_inner->Exists(path);
  }

  void GetReport(std::string& out) override {
    // g_statLock is not recursive, so code holding it must not call another method that takes it.
    std::lock_guard<std::mutex> guard(g_statLock);
    u32 wholeFiles = 0;
    for (const Access& a : m_log) {
      if (a.kind == 1 && a.size == a.fileSize) ++wholeFiles;
    }
    const u32 kb = m_readKB.load();
    const u32 reads = m_reads.load();
    // Nanoseconds to milliseconds: 2,500,000,000 * 1000 / 1,000,000,000 = 2500, printed below as
    // 2.50 sec.
    const u32 ms = static_cast<u32>(m_readTime.load() * 1000ull / kCounterFrequency);
    out = FormatString("Calls (Open/Exists/FindFirst: %d / %d / %d\n", static_cast<int>(m_opens.load()),
                       static_cast<int>(m_exists.load()), static_cast<int>(m_enums.load()));
    out += FormatString("Total reads: %d\n", static_cast<int>(reads));
    out += FormatString("Whole file reads: %d\n", static_cast<int>(wholeFiles));
    out += FormatString("Total size/time of reads: %s, %.02f sec\n", SizeText(kb).c_str(), ms * 0.001);
    // The test for 0 avoids a division by zero. The temporary string lives until the whole
    // statement ends, so its c_str() is still valid inside FormatString.
    out += FormatString("Average read rate: %s/s\n", ms ? SizeText(kb * 1000u / ms).c_str() : "0 bytes");
    out += FormatString("Average read size: %s\n", reads ? SizeText(kb / reads).c_str() : "0 bytes");
  }

  void GetAccessLog(std::string& out) override {
    std::lock_guard<std::mutex> guard(g_statLock);
    out.clear();
    for (const Access& a : m_log) {
      // Milliseconds since the last Reset. A line reads like "120, open, a/b.txt"; a read adds its
      // offset, its size and the file's size.
      out += FormatString("%d, ", static_cast<int>(a.time - m_resetTime));
      if (a.kind == 1) {
        out += FormatString("read, %s, %d, %d, %d", a.path.c_str(), static_cast<int>(a.offset),
                            static_cast<int>(a.size), static_cast<int>(a.fileSize));
      } else {
        out += FormatString("open, %s", a.path.c_str());
      }
      out += "\n";
    }
  }

  void ListReadFiles(std::string& out) override {
    std::lock_guard<std::mutex> guard(g_statLock);
    out.clear();
    std::set<std::string> seen;
    for (const Access& a : m_log) {
      // insert reports whether the path is new, so a file is listed once, at the place of its
      // first read.
      if (a.kind != 1 || !seen.insert(a.path).second) continue;
      const size_t dot = a.path.find_last_of('.');
      if (dot != std::string::npos && ToLower(a.path.substr(dot + 1)) == "tpk") continue;
      out += a.path + "\n";
    }
  }

  // Also run by the constructor. Blocks opened earlier keep their owner pointer, so their later
  // reads count towards the new period.
  void Reset() override {
    std::lock_guard<std::mutex> guard(g_statLock);
    m_log.clear();
    m_readKB = 0;
    m_readTime = 0;
    m_reads = 0;
    m_opens = 0;
    m_enums = 0;
    m_exists = 0;
    m_resetTime = TickCount();
  }

  void CountRead(const std::string& path, u32 offset, u32 size, u32 fileSize, u32 time, u64 elapsed) {
    // Whole kilobytes are added per read: 5000 bytes add 4.
    m_readKB += size / 1024;
    ++m_reads;
    m_readTime += elapsed;
    std::lock_guard<std::mutex> guard(g_statLock);
    Access a;
    a.kind = 1;
    a.path = path;
    a.offset = offset;
    a.size = size;
    a.fileSize = fileSize;
    a.time = time;
    a.duration = elapsed;
    m_log.push_back(std::move(a));
  }

 private:
  std::list<Access> m_log;
  std::atomic<u32> m_readKB{0};
  std::atomic<u64> m_readTime{0};
  std::atomic<u32> m_reads{0};
  std::atomic<u32> m_opens{0};
  std::atomic<u32> m_enums{0};
  std::atomic<u32> m_exists{0};
  u32 m_resetTime = 0;
};

// An entry is added after the inner read returns, so overlapping reads are logged in order of
// completion while their times show the start. A read that throws is not counted.
void CStatBlock::Read(u32 offset, void* buffer, u32 size) {
  const u64 start = Counter();
  const u32 time = TickCount();
  m_inner->Read(offset, buffer, size);
  // Taken before GetSize is called, so that the size query is not part of the measured time.
  const u64 elapsed = Counter() - start;
  m_owner->CountRead(m_path, offset, size, m_inner->GetSize(), time, elapsed);
}

}  // namespace

RCPtr<IStatFS> CreateStatFS(RCPtr<IFileSystem> inner) { return RCPtr<IStatFS>(new CStatFS(inner)); }

}  // namespace QTK
