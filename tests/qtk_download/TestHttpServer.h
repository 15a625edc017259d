// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, one thread per
// connection, for the downloader tests. Every wait is bounded.
#pragma once
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestHttpServer {
 public:
  TestHttpServer();
  ~TestHttpServer();

  std::string Url(const std::string& path) const;
  int Port() const { return m_port; }

  // How often a path was asked for.
  int Requests(const std::string& path);
  // The header lines of the last request (lower-cased names), for checks.
  std::string LastHeaders();
  // Waits (bounded) until a path was asked for the given number of times.
  bool WaitForRequests(const std::string& path, int count);
  // Lets held answers go (see "/stall-once").
  void Release();
  // Waits (bounded) until the client closed a stalled connection.
  bool WaitForStalledClose(int count);

 private:
  void AcceptLoop();
  void Serve(int fd);
  void Stall(int fd);

  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_acceptor;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::thread> m_connections;
  std::map<std::string, int> m_requests;
  std::string m_lastHeaders;
  int m_stalledClosed = 0;
  bool m_released = false;
};
