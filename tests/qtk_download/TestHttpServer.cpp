/*
 * A small HTTP server on the loopback address that gives download tests fixed, faulty or stalled
 * answers chosen by request path. One thread accepts connections and starts a further thread for
 * each, which reads one request head, counts it, answers and closes. The counters and the release
 * flag are shared with the test under one mutex, and a condition variable wakes the waiting side
 * when they change. The destructor stops the acceptor first and then waits for the connections.
 */
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace {

// Upper limit for the waits of the test and of the connection threads, so that a client that
// misbehaves makes a test fail and not hang.
constexpr auto kBound = std::chrono::seconds(10);

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed
// by the client into a false result; otherwise SIGPIPE could end the test process.
bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The letters 'a' to 'w' repeat every 23 bytes. As 23 divides no power of two, a block of such a
// size that is lost or doubled shifts the pattern and shows in a comparison.
std::string Body(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 23);
  return body;
}

// Without a length the client can tell the end of the body only by the closing of the connection.
std::string Answer(const std::string& status, const std::string& body, bool withLength = true) {
  std::string head = "HTTP/1.1 " + status + "\r\nConnection: close\r\n";
  if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return head + "\r\n" + body;
}

}  // namespace

TestHttpServer::TestHttpServer() {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, so servers can run side by side; the number is read
  // back after the bind.
  address.sin_port = 0;
  if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listen, 16) != 0) {
    return;
  }
  socklen_t length = sizeof address;
  ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  // Started last, when the socket is listening and the port is known. If binding fails there is no
  // thread, which is why the destructor tests for one.
  m_acceptor = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex so that a thread between testing its condition and going to sleep cannot
    // miss the wake-up.
    m_stop = true;
  }
  m_changed.notify_all();
  // The acceptor must be gone before the list is taken, since it could still add a connection.
  if (m_acceptor.joinable()) m_acceptor.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The threads are joined from a local list without the lock, because they take the same mutex
    // to finish; joining under it could deadlock.
    connections.swap(m_connections);
  }
  for (std::thread& t : connections) t.join();
  if (m_listen >= 0) ::close(m_listen);
}

std::string TestHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

int TestHttpServer::Requests(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A path never asked for gets a zero entry here, so the lookup changes the map and needs the
  // lock even for reading.
  return m_requests[path];
}

std::string TestHttpServer::LastHeaders() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastHeaders;
}

// Counts run from the start of the server, so the number is a total, not a number of further
// requests. Returns at once if it is already reached, false when the time limit passes.
bool TestHttpServer::WaitForRequests(const std::string& path, int count) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, kBound, [&] { return m_requests[path] >= count; });
}

// Counts only stalled connections that the client ended, not those given up at the time limit or
// at shutdown.
bool TestHttpServer::WaitForStalledClose(int count) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, kBound, [&] { return m_stalledClosed >= count; });
}

void TestHttpServer::Release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_released = true;
  m_changed.notify_all();
}

void TestHttpServer::AcceptLoop() {
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    // The short timeout lets the loop notice the stop flag when nobody connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The descriptor is captured by value and closed after Serve, whichever way that returns.
    // Finished threads stay in the list until the destructor joins them.
    m_connections.emplace_back([this, fd] {
      Serve(fd);
      ::close(fd);
    });
  }
}

// Keeps a connection open without sending more until the client closes it.
void TestHttpServer::Stall(int fd) {
  const auto end = std::chrono::steady_clock::now() + kBound;
  char scratch[256];
  while (!m_stop && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    // Zero is an orderly close and a negative value an error such as a reset; both count as the
    // client leaving. Data that still arrives is thrown away.
    if (::recv(fd, scratch, sizeof scratch, 0) <= 0) {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_stalledClosed;
      m_changed.notify_all();
      return;
    }
  }
}

void TestHttpServer::Serve(int fd) {
  std::string request;
  const auto end = std::chrono::steady_clock::now() + kBound;
  // The head may arrive in pieces, so reading goes on until the blank line that ends it.
  while (request.find("\r\n\r\n") == std::string::npos) {
    if (m_stop || std::chrono::steady_clock::now() > end) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char chunk[1024];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    request.append(chunk, static_cast<size_t>(n));
    // Not HTTP (a TLS handshake, say): close at once.
    if (!std::isupper(static_cast<unsigned char>(request[0]))) return;
  }
  // "GET /path HTTP/1.1"
  const size_t first = request.find(' ');
  // If no first space was found, first + 1 wraps to 0 and this search fails as well; the test
  // below covers both.
  const size_t second = request.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return;
  std::string path = request.substr(first + 1, second - first - 1);
  const size_t query = path.find('?');
  const std::string query_text = query == std::string::npos ? "" : path.substr(query + 1);
  // The query is cut off before counting, so "/body?size=5" and "/body?size=9" share one count.
  if (query != std::string::npos) path.resize(query);
  std::string headers = request.substr(request.find("\r\n") + 2);
  // Lowers names and values alike, so tests must search the stored headers in lower case.
  std::transform(headers.begin(), headers.end(), headers.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  int count;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The request is counted before it is answered, so a waiting test may go on before the client
    // has its response. The copy stays valid for this request when others follow.
    count = ++m_requests[path];
    m_lastHeaders = headers;
    m_changed.notify_all();
  }

  if (path == "/hello") {
    SendAll(fd, Answer("200 OK", "hello world"));
  } else if (path == "/empty") {
    SendAll(fd, Answer("200 OK", ""));
  } else if (path == "/missing") {
    SendAll(fd, Answer("404 Not Found", "not here"));
  } else if (path == "/error") {
    SendAll(fd, Answer("500 Internal Server Error", ""));
  } else if (path == "/nocontent") {
    SendAll(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  } else if (path == "/body") {
    // Takes the number after the '=': "size=300" gives a body of 300 bytes. The query must hold a
    // decimal number.
    SendAll(fd, Answer("200 OK", Body(std::stoul(query_text.substr(query_text.find('=') + 1)))));
  } else if (path == "/nolength") {
    SendAll(fd, Answer("200 OK", Body(300), false));
  } else if (path == "/short") {
    // Announces 100 bytes, sends 50 and closes.
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + Body(50));
  } else if (path == "/redirect") {
    SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: /hello\r\nContent-Length: 5\r\n\r\nmoved");
  } else if (path == "/redirect-file") {
    SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n\r\n");
  } else if (path == "/stall") {
    // Five of the 1000 announced bytes arrive, so the client is left in the middle of a body.
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + Body(5));
    Stall(fd);
  } else if (path == "/stall-once") {
    // The first request stalls; later ones get the whole body once released.
    if (count == 1) {
      SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + Body(5));
      Stall(fd);
    } else {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Gives up after the time limit and answers anyway, so a test that never calls Release
        // gets a late response, not a hang.
        m_changed.wait_for(lock, kBound, [&] { return m_released || m_stop.load(); });
      }
      SendAll(fd, Answer("200 OK", "fresh body"));
    }
  } else {
    SendAll(fd, Answer("404 Not Found", ""));
  }
}
