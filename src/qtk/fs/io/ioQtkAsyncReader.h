// File readers: a byte range of a file is copied into a buffer the caller owns,
// at once or in the background, and the caller polls for the outcome by request
// id. The asynchronous reader reads with two worker threads; the synchronous one
// reads at once on the caller's thread; the operating-system reader reads plain
// files directly with a small cache of open descriptors.
#pragma once
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qtk/sys/math/crRandom.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

// Request states.
enum : int {
  rsNone = 0,      // no such request: never issued, already collected, or cancelled
  rsPending = 1,   // not read yet
  rsDone = 2,      // the buffer holds the bytes
  rsFailed = -1,   // the file is missing or unreadable, or the range passes its end
};

// The buffer of a request belongs to the caller and must stay valid until the
// request's done or failed state has been collected (see each reader for Cancel).
// One caller thread uses a reader.
class IAsyncReader {
 public:
  // The state of a request. Once done or failed has been answered, the request
  // is forgotten.
  virtual int GetResult(u32 id) = 0;
  // Forgets a request.
  virtual void Cancel(u32 id) = 0;
  // Asks for size bytes of the file at the path, from the offset, to be copied
  // into the buffer; answers the request id.
  virtual u32 Request(const char* path, u32 offset, u32 size, void* buffer) = 0;
  // Reads at once on the caller's thread: rsDone or rsFailed.
  virtual int ReadNow(const char* path, u32 offset, u32 size, void* buffer) = 0;
  virtual ~IAsyncReader() = default;
};

// Reads through the global file system with two worker threads that share one
// queue of requests and one queue of completions. Files are opened for reading,
// shared for reading. Ids run 1, 2, ... 0xFFFFFFFE, 0, 1, ... (0xFFFFFFFF is never
// issued). One asynchronous reader exists at a time (the read counters are
// process-wide).
//
// Cancel of a request still queued removes it unread. Cancel of a request a
// worker has already taken waits until that read has ended (its bytes do reach
// the buffer), then forgets it: when Cancel returns, no worker touches the buffer.
//
// Destruction (logged in the "Debug" category with the read counters) stops the
// workers: a worker busy with the queue reads on until the
// queue is empty, a worker that wakes after the stop ends at once; requests left
// in the queue are dropped unread. When the destructor returns no worker runs.
class CQtkAsyncReader : public IAsyncReader {
 public:
  // The process-wide read counters: requests issued; requests issued minus
  // completions collected by GetResult (a request cancelled before its read is
  // never subtracted); the largest value current has had.
  struct Counters {
    u32 total;
    u32 current;
    u32 peak;
  };
  static Counters GetCounters();

  // A new reader with its two workers running, owned by the caller.
  static IAsyncReader* Create();

  CQtkAsyncReader();
  ~CQtkAsyncReader() override;
  CQtkAsyncReader(const CQtkAsyncReader&) = delete;
  CQtkAsyncReader& operator=(const CQtkAsyncReader&) = delete;

  int GetResult(u32 id) override;
  void Cancel(u32 id) override;
  u32 Request(const char* path, u32 offset, u32 size, void* buffer) override;
  int ReadNow(const char* path, u32 offset, u32 size, void* buffer) override;

  // The id the next Request issues (to check the wrap-around of the ids).
  void SetNextId(u32 id) { m_nextId = id; }

 private:
  struct Pending {
    std::string path;
    u32 offset;
    u32 size;
    void* buffer;
    u32 id;
  };
  struct Completed {
    u32 id;
    int state;
  };
  // A manual-reset event: once set it lets waiters pass until it is reset; a Set
  // releases every thread waiting at that moment.
  class Event {
   public:
    void Set();
    // Sets the event for good: Reset no longer clears it.
    void SetForever();
    void Reset();
    void Wait();

   private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
    bool m_final = false;
    u64 m_generation = 0;  // counts the Set calls
  };

  void Worker();

  std::mutex m_pendingLock;
  std::mutex m_completedLock;
  u32 m_nextId = 1;
  std::unordered_map<u32, int> m_states;  // the caller's thread only
  std::list<Pending> m_pendingQueue;      // under m_pendingLock
  std::list<Completed> m_completedQueue;  // under m_completedLock
  // Ids taken off the queue whose completion is not queued yet (under
  // m_pendingLock); m_taken changes are announced through m_takenChanged.
  std::vector<u32> m_taken;
  std::condition_variable m_takenChanged;
  Event m_work;
  std::atomic<i32> m_stop{0};
  std::thread m_workers[2];
};

// Reads each request at once through the global file system; the id only carries
// the outcome to the next poll. A missing file, a file-system failure or a range
// past the file's end is a failed read; other exceptions (a damaged compressed
// file) pass to the caller.
class CQtkSyncReader : public IAsyncReader {
 public:
  // Answers rsDone while the id of a successful Request is not collected, else
  // rsFailed (for id 0 of a failed request too).
  int GetResult(u32 id) override;
  // Does nothing: the read has already happened.
  void Cancel(u32) override {}
  // Reads at once: the new id on success; 0 (and no id issued) on failure.
  u32 Request(const char* path, u32 offset, u32 size, void* buffer) override;
  int ReadNow(const char* path, u32 offset, u32 size, void* buffer) override;

 private:
  std::unordered_set<u32> m_done;
  u32 m_nextId = 1;
};

// A new synchronous reader, owned by the caller.
IAsyncReader* CreateSyncReader();

// Reads operating-system files directly (paths as the operating system takes
// them), with a cache of at most 16 open descriptors, the least recently used
// closed first. Each request's outcome is delayed by one to three polls: the
// read happens at the poll that answers it.
class CWinSyncReader : public IAsyncReader {
 public:
  // The seed of the generator that picks the delays (the old C runtime's rand()).
  explicit CWinSyncReader(u32 seed = 1);
  ~CWinSyncReader() override;
  CWinSyncReader(const CWinSyncReader&) = delete;
  CWinSyncReader& operator=(const CWinSyncReader&) = delete;

  // rsNone for an id it does not hold; rsPending while the delay lasts; then the
  // outcome of the read (rsDone when exactly size bytes were read), and the
  // request is forgotten.
  int GetResult(u32 id) override;
  void Cancel(u32 id) override;
  u32 Request(const char* path, u32 offset, u32 size, void* buffer) override;
  int ReadNow(const char* path, u32 offset, u32 size, void* buffer) override;

  // Number of descriptors in the cache.
  size_t GetCachedHandleCount() const { return m_handles.size(); }

 private:
  struct Pending {
    std::string path;
    u32 offset;
    u32 size;
    void* buffer;
    int countdown;
  };
  struct Handle {
    int fd;
    u64 lastUse;
  };
  // The cached descriptor of the path, opened (and the cache trimmed) when missing;
  // -1 when the file cannot be opened.
  int GetHandle(const std::string& path);
  int Read(const std::string& path, u32 offset, u32 size, void* buffer);
  int NextDelay();

  std::unordered_map<u32, Pending> m_requests;
  u32 m_nextId = 1;
  std::unordered_map<std::string, Handle> m_handles;
  u64 m_useCounter = 0;  // orders the cache's uses; strictly increasing
  CrtRandState m_rand;
};

}  // namespace QTK
