// The background downloader: fetches the body of one HTTP(S) URL into a buffer of
// fixed capacity on a thread of its own. The caller polls IsRunning until it
// answers false, then HasFailed, and takes the bytes with GetResult.
#pragma once
#include <pthread.h>

#include <string>

#include "platform/http/HttpGet.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

class IDownloader : public virtual IRefCounted {
 public:
  // Starts the download from the beginning; a running one is cancelled first.
  // IsRunning answers true as soon as Start returns.
  virtual void Start() = 0;
  // Stops a running download and clears both flags. The bytes received before
  // the stop stay available through GetResult.
  virtual void Cancel() = 0;
  virtual bool IsRunning() = 0;
  virtual bool HasFailed() = 0;
  // Null and size 0 while running or after a failure; otherwise the buffer and
  // the bytes received. The bytes stay valid until the next Start.
  virtual const u8* GetResult(u32& size) = 0;
};

class CDownloader : public IDownloader, public virtual CRefCounted {
 public:
  CDownloader(const char* url, u32 capacity, const char* agentName);
  ~CDownloader() override;
  CDownloader(const CDownloader&) = delete;
  CDownloader& operator=(const CDownloader&) = delete;

  void Start() override;
  void Cancel() override;
  bool IsRunning() override;
  bool HasFailed() override;
  const u8* GetResult(u32& size) override;

  // Why the last download failed (empty when it did not), for logs.
  std::string GetLastError();

 private:
  static void* ThreadMain(void* self);
  static bool Store(void* self, const char* data, size_t size);
  void Download();

  std::string m_url;
  std::string m_agentName;
  u32 m_capacity;
  pthread_t m_thread{};
  bool m_threadStarted = false;
  CriticalSection m_lock;  // guards the received count, both flags and the error text
  u32 m_received = 0;
  u8* m_buffer = nullptr;
  bool m_running = false;
  bool m_failed = false;
  std::string m_lastError;
  Platform::HttpGet m_http;
};

// A downloader of the URL into at most capacity bytes; a null URL or agent name
// counts as empty. Nothing starts yet.
RCPtr<IDownloader> CreateDownloader(const char* url, u32 capacity, const char* agentName);

}  // namespace QTK
