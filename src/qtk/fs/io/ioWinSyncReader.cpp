/*
 * Serves byte-range reads on the caller's own thread, with no worker behind them. A request is
 * only stored with a small countdown; the polls count it down, and the poll that reaches zero does
 * the read and answers its outcome. Immediate reads skip the countdown but go through the same
 * descriptor cache.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "qtk/fs/io/ioQtkAsyncReader.h"

namespace QTK {

namespace {
constexpr size_t kMaxHandles = 16;
}

CWinSyncReader::CWinSyncReader(u32 seed) { m_rand.state = seed; }

CWinSyncReader::~CWinSyncReader() {
  for (auto& [path, handle] : m_handles) close(handle.fd);
}

// One to three polls, drawn from the old C runtime's sequence.
int CWinSyncReader::NextDelay() { return m_rand.Next() % 3 + 1; }

u32 CWinSyncReader::Request(const char* path, u32 offset, u32 size, void* buffer) {
  // The id after 0xFFFFFFFE is 0, which keeps 0xFFFFFFFF from being issued.
  if (m_nextId == 0xFFFFFFFFu) m_nextId = 0;
  const u32 id = m_nextId++;
  m_requests[id] = Pending{path ? path : "", offset, size, buffer, NextDelay()};
  return id;
}

int CWinSyncReader::GetResult(u32 id) {
  auto it = m_requests.find(id);
  if (it == m_requests.end()) return rsNone;
  // With a delay of 3, two polls answer pending and the third reads.
  if (--it->second.countdown > 0) return rsPending;
  // Copied because erasing the entry destroys the original.
  const Pending request = it->second;
  m_requests.erase(it);
  return Read(request.path, request.offset, request.size, request.buffer);
}

void CWinSyncReader::Cancel(u32 id) { m_requests.erase(id); }

int CWinSyncReader::ReadNow(const char* path, u32 offset, u32 size, void* buffer) {
  return Read(path ? path : "", offset, size, buffer);
}

int CWinSyncReader::GetHandle(const std::string& path) {
  auto it = m_handles.find(path);
  if (it != m_handles.end()) {
    it->second.lastUse = ++m_useCounter;
    return it->second.fd;
  }
  // Makes room before opening, so a failed open may still have cost the oldest entry.
  if (m_handles.size() >= kMaxHandles) {
    auto oldest = m_handles.begin();
    for (auto h = m_handles.begin(); h != m_handles.end(); ++h) {
      if (h->second.lastUse < oldest->second.lastUse) oldest = h;
    }
    close(oldest->second.fd);
    m_handles.erase(oldest);
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  m_handles[path] = Handle{fd, ++m_useCounter};
  return fd;
}

int CWinSyncReader::Read(const std::string& path, u32 offset, u32 size, void* buffer) {
  const int fd = GetHandle(path);
  if (fd < 0) return rsFailed;
  u8* out = static_cast<u8*>(buffer);
  u64 done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before size bytes arrived, so a short range fails.
    if (n <= 0) return rsFailed;
    done += static_cast<u64>(n);
  }
  return rsDone;
}

}  // namespace QTK
