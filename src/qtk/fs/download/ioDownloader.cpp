#include "qtk/fs/download/ioDownloader.h"

#include <limits.h>

#include <algorithm>
#include <cstring>

#include "qtk/sys/crException.h"
#include "qtk/sys/memAlloc.h"

namespace QTK {

namespace {

// The download thread runs libcurl and the TLS library, which need far more
// than the 4 KB a Windows thread of this kind was given.
constexpr size_t kThreadStack = 512 * 1024;

}  // namespace

CDownloader::CDownloader(const char* url, u32 capacity, const char* agentName)
    : m_url(url ? url : ""), m_agentName(agentName ? agentName : ""), m_capacity(capacity) {
  m_buffer = static_cast<u8*>(Alloc(capacity ? capacity : 1));
  if (!m_buffer) QTK_THROW(ExCritical("out of memory for the download buffer"));
}

CDownloader::~CDownloader() {
  Cancel();
  Free(m_buffer);
}

void CDownloader::Start() {
  Cancel();
  {
    CriticalSection::Scoped lock(m_lock);
    m_running = true;
    m_failed = false;
    m_received = 0;
    m_lastError.clear();
  }
  m_http.ClearCancel();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::max<size_t>(kThreadStack, PTHREAD_STACK_MIN));
  m_threadStarted = pthread_create(&m_thread, &attr, &CDownloader::ThreadMain, this) == 0;
  pthread_attr_destroy(&attr);
  if (!m_threadStarted) {
    CriticalSection::Scoped lock(m_lock);
    m_running = false;
    m_failed = true;
    m_lastError = "the download thread could not be started";
  }
}

// The transfer checks the cancel request between network events and in every
// piece of the body, so the thread ends promptly and is joined; it is never
// stopped where it stands.
void CDownloader::Cancel() {
  if (m_threadStarted) {
    m_http.Cancel();
    pthread_join(m_thread, nullptr);
    m_threadStarted = false;
  }
  CriticalSection::Scoped lock(m_lock);
  m_running = false;
  m_failed = false;
}

bool CDownloader::IsRunning() {
  CriticalSection::Scoped lock(m_lock);
  return m_running;
}

bool CDownloader::HasFailed() {
  CriticalSection::Scoped lock(m_lock);
  return m_failed;
}

const u8* CDownloader::GetResult(u32& size) {
  CriticalSection::Scoped lock(m_lock);
  if (m_running || m_failed) {
    size = 0;
    return nullptr;
  }
  size = m_received;
  return m_buffer;
}

std::string CDownloader::GetLastError() {
  CriticalSection::Scoped lock(m_lock);
  return m_lastError;
}

void* CDownloader::ThreadMain(void* self) {
  static_cast<CDownloader*>(self)->Download();
  return nullptr;
}

// Copies a piece of the body behind the bytes already stored; a body longer than
// the capacity is cut there. Only the download thread writes the buffer and the
// count grows under the lock.
bool CDownloader::Store(void* self, const char* data, size_t size) {
  auto* d = static_cast<CDownloader*>(self);
  u32 received;
  {
    CriticalSection::Scoped lock(d->m_lock);
    received = d->m_received;
  }
  const u32 room = d->m_capacity - received;
  const u32 take = static_cast<u32>(std::min<size_t>(room, size));
  std::memcpy(d->m_buffer + received, data, take);
  {
    CriticalSection::Scoped lock(d->m_lock);
    d->m_received = received + take;
  }
  return take == size && received + take < d->m_capacity;
}

void CDownloader::Download() {
  {
    CriticalSection::Scoped lock(m_lock);
    m_received = 0;
  }
  const Platform::HttpGet::Outcome outcome =
      m_http.Run(m_url, m_agentName, &CDownloader::Store, this);
  if (outcome == Platform::HttpGet::Outcome::Cancelled) return;  // Cancel sets the flags
  CriticalSection::Scoped lock(m_lock);
  if (outcome == Platform::HttpGet::Outcome::Complete) {
    m_failed = false;
  } else {
    m_received = 0;
    m_failed = true;
    m_lastError = m_http.GetLastError();
  }
  m_running = false;
}

RCPtr<IDownloader> CreateDownloader(const char* url, u32 capacity, const char* agentName) {
  return RCPtr<IDownloader>(new CDownloader(url, capacity, agentName));
}

}  // namespace QTK
