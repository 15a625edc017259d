// One HTTP or HTTPS GET at a time over libcurl, run on the calling thread and
// cancellable from any other. Only the http and https schemes are accepted (also
// for redirects), certificates are checked, nothing is cached and no cookies are
// kept. The body of an answer with status 200 goes to a sink piece by piece; any
// other status is a failure.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>

namespace Platform {

class HttpGet {
 public:
  // Takes the next piece of the body. Returns false when it wants no more: the
  // transfer then ends early and still counts as complete.
  using Sink = bool (*)(void* context, const char* data, std::size_t size);

  enum class Outcome { Complete, Failed, Cancelled };

  HttpGet();
  ~HttpGet();
  HttpGet(const HttpGet&) = delete;
  HttpGet& operator=(const HttpGet&) = delete;

  // Fetches the URL, sending the agent name as the user agent (none when
  // empty). Returns Cancelled when Cancel was called since the last
  // ClearCancel. A connection that ends before the announced length is Failed.
  Outcome Run(const std::string& url, const std::string& agent, Sink sink, void* context);

  // Makes a running or the next Run end at once with Cancelled. Any thread.
  void Cancel();
  // Allows the next Run to go ahead. Call only while no Run is running.
  void ClearCancel() { m_cancel.store(false); }

  // The HTTP status of the last answer (0 when none came) and a short text of
  // the last failure, for diagnostics.
  long GetLastStatus() const { return m_status; }
  const std::string& GetLastError() const { return m_error; }

 private:
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);

  void* m_multi = nullptr;  // CURLM, made once so that Cancel can always wake it
  std::atomic<bool> m_cancel{false};
  // Set while a Run is in progress (touched by the running thread only).
  void* m_easy = nullptr;
  Sink m_sink = nullptr;
  void* m_context = nullptr;
  bool m_sinkFull = false;
  bool m_badStatus = false;
  long m_status = 0;
  std::string m_error;
};

}  // namespace Platform
