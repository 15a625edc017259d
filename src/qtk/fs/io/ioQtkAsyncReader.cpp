#include "qtk/fs/io/ioQtkAsyncReader.h"

#include <algorithm>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"

namespace QTK {

namespace {

// Written by the caller's thread only.
CQtkAsyncReader::Counters g_counters = {0, 0, 0};

// Opens the file for reading, shared for reading, and copies the range.
void ReadRange(const char* path, u32 offset, u32 size, void* buffer) {
  RCPtr<IBlock> block;
  FS::Open(block, path, FS::fRead | FS::fShareRead);
  block->Read(offset, buffer, size);
}

}  // namespace

CQtkAsyncReader::Counters CQtkAsyncReader::GetCounters() { return g_counters; }

IAsyncReader* CQtkAsyncReader::Create() { return new CQtkAsyncReader(); }

// ---------------------------------------------------------------------------

void CQtkAsyncReader::Event::Set() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_set = true;
  ++m_generation;
  m_cv.notify_all();
}

void CQtkAsyncReader::Event::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_final) m_set = false;
}

void CQtkAsyncReader::Event::SetForever() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_final = true;
  m_set = true;
  ++m_generation;
  m_cv.notify_all();
}

void CQtkAsyncReader::Event::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Every thread waiting when the event is set is released, even when another
  // thread resets it before this one runs again (as a manual-reset event does).
  const u64 generation = m_generation;
  m_cv.wait(lock, [&] { return m_set || m_generation != generation; });
}

// ---------------------------------------------------------------------------

CQtkAsyncReader::CQtkAsyncReader() {
  m_workers[0] = std::thread([this] { Worker(); });
  try {
    m_workers[1] = std::thread([this] { Worker(); });
  } catch (...) {
    m_stop = 1;
    m_work.SetForever();
    m_workers[0].join();
    throw;
  }
}

CQtkAsyncReader::~CQtkAsyncReader() {
  QTK_LOG(g_dcDebug, "[AsyncReader destructor]");
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_stop.fetch_add(1);
  }
  QTK_LOG(g_dcDebug, "[AsyncReader destructor] - waiting for the reader thread to finish");
  // The event stays set from now on: a worker that saw the stop flag clear just
  // before it was set, and then found the event reset by the other worker, would
  // otherwise wait for it forever.
  m_work.SetForever();
  m_workers[0].join();
  m_workers[1].join();
  QTK_LOG(g_dcDebug, "[AsyncReader destructor] - reader thread finished");
  QTK_LOG(g_dcDebug, "Total/current/peak reads: %d / %d / %d", static_cast<int>(g_counters.total),
          static_cast<int>(g_counters.current), static_cast<int>(g_counters.peak));
  // The queues go with the members: queued requests are dropped unread and
  // uncollected completions are dropped.
}

void CQtkAsyncReader::Worker() {
  for (;;) {
    m_work.Wait();
    if (m_stop.load()) return;
    // Drain the queue before waiting again.
    for (;;) {
      Pending request;
      {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        if (m_pendingQueue.empty()) {
          // Reset only while holding the lock and seeing the queue empty: a
          // request appended after this check signals the event again.
          m_work.Reset();
          break;
        }
        request = std::move(m_pendingQueue.front());
        m_pendingQueue.pop_front();
        m_taken.push_back(request.id);
      }
      int outcome = rsDone;
      try {
        ReadRange(request.path.c_str(), request.offset, request.size, request.buffer);
      } catch (...) {
        outcome = rsFailed;
      }
      {
        std::lock_guard<std::mutex> lock(m_completedLock);
        m_completedQueue.push_back(Completed{request.id, outcome});
      }
      {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_taken.erase(std::find(m_taken.begin(), m_taken.end(), request.id));
      }
      m_takenChanged.notify_all();
    }
    if (m_stop.load()) return;
  }
}

u32 CQtkAsyncReader::Request(const char* path, u32 offset, u32 size, void* buffer) {
  const u32 id = m_nextId;
  m_nextId = id + 1 == 0xFFFFFFFFu ? 0 : id + 1;
  {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pendingQueue.push_back(Pending{path ? path : "", offset, size, buffer, id});
    ++g_counters.total;
    ++g_counters.current;
    if (g_counters.peak < g_counters.current) g_counters.peak = g_counters.current;
  }
  m_states[id] = rsPending;
  m_work.Set();
  return id;
}

int CQtkAsyncReader::GetResult(u32 id) {
  {
    std::lock_guard<std::mutex> lock(m_completedLock);
    for (const Completed& c : m_completedQueue) {
      m_states[c.id] = c.state;
      --g_counters.current;
    }
    m_completedQueue.clear();
  }
  auto it = m_states.find(id);
  if (it == m_states.end()) return rsNone;
  const int state = it->second;
  if (state != rsPending) m_states.erase(it);
  return state;
}

void CQtkAsyncReader::Cancel(u32 id) {
  bool found = false;
  {
    std::unique_lock<std::mutex> lock(m_pendingLock);
    for (auto it = m_pendingQueue.begin(); it != m_pendingQueue.end(); ++it) {
      if (it->id == id) {
        m_pendingQueue.erase(it);
        found = true;
        break;
      }
    }
    if (!found) {
      // Taken by a worker: its read runs into the caller's buffer; wait for its
      // end so that the caller may free the buffer once Cancel returns.
      m_takenChanged.wait(lock, [&] { return std::find(m_taken.begin(), m_taken.end(), id) == m_taken.end(); });
    }
  }
  if (!found) {
    std::lock_guard<std::mutex> lock(m_completedLock);
    for (auto it = m_completedQueue.begin(); it != m_completedQueue.end(); ++it) {
      if (it->id == id) {
        m_completedQueue.erase(it);
        break;
      }
    }
  }
  m_states.erase(id);
}

int CQtkAsyncReader::ReadNow(const char* path, u32 offset, u32 size, void* buffer) {
  try {
    ReadRange(path, offset, size, buffer);
    return rsDone;
  } catch (...) {
    return rsFailed;
  }
}

// ---------------------------------------------------------------------------

int CQtkSyncReader::ReadNow(const char* path, u32 offset, u32 size, void* buffer) {
  if (!FS::Exists(path)) return rsFailed;
  try {
    RCPtr<IBlock> block;
    FS::Open(block, path, FS::fRead | FS::fShareRead);
    // A range past the end fails whatever the kind of block: blocks never read short.
    if (static_cast<u64>(offset) + size > block->GetSize()) return rsFailed;
    block->Read(offset, buffer, size);
    return rsDone;
  } catch (const FS::Exception&) {
    return rsFailed;
  }
}

u32 CQtkSyncReader::Request(const char* path, u32 offset, u32 size, void* buffer) {
  if (ReadNow(path, offset, size, buffer) != rsDone) return 0;
  const u32 id = m_nextId++;
  m_done.insert(id);
  return id;
}

int CQtkSyncReader::GetResult(u32 id) { return m_done.erase(id) ? rsDone : rsFailed; }

IAsyncReader* CreateSyncReader() { return new CQtkSyncReader(); }

}  // namespace QTK
