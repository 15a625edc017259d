/*
 * Runs one HTTP GET by driving a libcurl multi handle in a loop on the calling thread. Run builds
 * an easy handle, attaches it to the long-lived multi handle and pumps it; libcurl calls OnBody
 * from inside that pump, and OnBody passes the bytes to the sink. OnBody can only abort a
 * transfer, so it leaves flags behind that tell Run why. The atomic cancel flag and the multi
 * handle's wakeup are the only parts Cancel touches from another thread.
 */
#include "platform/http/HttpGet.h"

#include <curl/curl.h>

#include <mutex>

namespace Platform {

namespace {

std::once_flag g_curlInit;
bool g_curlReady = false;

// A transfer that stalls gives up after this long without a byte, and a
// connection attempt after this long.
constexpr long kConnectTimeoutS = 30;
constexpr long kStallTimeoutS = 60;
// curl_multi_poll's longest wait; Cancel wakes it at once.
constexpr int kPollMs = 1000;

}  // namespace

HttpGet::HttpGet() {
  // The global set-up runs once per process, however many objects are made. call_once also makes
  // its result visible to each thread that gets past this line, so g_curlReady needs no lock.
  std::call_once(g_curlInit, [] { g_curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (g_curlReady) m_multi = curl_multi_init();
}

HttpGet::~HttpGet() {
  if (m_multi) curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

// The flag is stored before the wakeup, so a loop that wakes finds it set. A wakeup sent between
// the loop's check and its poll is not lost: the next poll returns at once.
void HttpGet::Cancel() {
  m_cancel.store(true);
  if (m_multi) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

std::size_t HttpGet::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* get = static_cast<HttpGet*>(self);
  const std::size_t bytes = size * count;
  if (get->m_cancel.load()) return CURL_WRITEFUNC_ERROR;
  long status = 0;
  curl_easy_getinfo(static_cast<CURL*>(get->m_easy), CURLINFO_RESPONSE_CODE, &status);
  // Keeps the body of an error page away from the sink.
  if (status != 200) {
    get->m_badStatus = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // libcurl may deliver an empty piece for an empty body. Returning 0 equals the size offered, so
  // it counts as success.
  if (bytes == 0) return 0;
  if (!get->m_sink(get->m_context, data, bytes)) {
    get->m_sinkFull = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

HttpGet::Outcome HttpGet::Run(const std::string& url, const std::string& agent, Sink sink,
                              void* context) {
  // The cancel flag is not reset here: a Cancel made before Run must still stop it.
  m_status = 0;
  m_error.clear();
  m_sinkFull = false;
  m_badStatus = false;
  if (m_cancel.load()) return Outcome::Cancelled;
  auto* multi = static_cast<CURLM*>(m_multi);
  CURL* easy = multi ? curl_easy_init() : nullptr;
  if (!easy) {
    m_error = "libcurl could not be initialised";
    return Outcome::Failed;
  }
  m_easy = easy;
  m_sink = sink;
  m_context = context;

  char errorText[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  bool ok = headers != nullptr;
  // Keeps the first failure, so one test after all the options is enough.
  auto set = [&](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText));
  set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallTimeoutS));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpGet::OnBody));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, this));
  if (!agent.empty()) set(curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str()));

  Outcome outcome = Outcome::Failed;
  if (!ok || curl_multi_add_handle(multi, easy) != CURLM_OK) {
    m_error = "libcurl refused the request";
  } else {
    int running = 1;
    bool cancelled = false;
    for (;;) {
      if (m_cancel.load()) {
        cancelled = true;
        break;
      }
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      if (!running) break;
      if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) break;
    }
    // Stays a failure when the loop broke off before libcurl reported the transfer as done.
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
    }
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &m_status);
    // Tested first, because a cancel noticed in OnBody also shows up as a write error.
    if (cancelled || m_cancel.load()) {
      outcome = Outcome::Cancelled;
    } else if (result == CURLE_OK && m_status == 200) {
      outcome = Outcome::Complete;
    } else if (result == CURLE_WRITE_ERROR && m_sinkFull) {
      // A 404 with a body arrives here through m_badStatus, a 204 without one through CURLE_OK.
      outcome = Outcome::Complete;
    } else if (result == CURLE_OK || m_badStatus) {
      m_error = "HTTP status " + std::to_string(m_status);
    } else {
      m_error = errorText[0] ? errorText : curl_easy_strerror(result);
    }
    // The easy handle must leave the multi handle before its cleanup, and the header list must
    // outlive the easy handle that points to it.
    curl_multi_remove_handle(multi, easy);
  }
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  m_easy = nullptr;
  m_sink = nullptr;
  m_context = nullptr;
  return outcome;
}

}  // namespace Platform
