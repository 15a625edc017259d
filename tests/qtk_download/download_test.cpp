#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "TestHttpServer.h"
#include "qtk/fs/download/ioDownloader.h"

using namespace QTK;

namespace {

std::string Pattern(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 23);
  return body;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test server is local: no proxy from the environment may stand between.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY"}) {
      unsetenv(name);
    }
    ASSERT_NE(server.Port(), 0);
  }

  // Polls the downloader as its users do, within a bound.
  static bool WaitDone(IDownloader& d) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (d.IsRunning()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  static std::string Result(IDownloader& d) {
    u32 size = 12345;
    const u8* bytes = d.GetResult(size);
    if (!bytes) return size == 0 ? "<null>" : "<null with a size>";
    return std::string(reinterpret_cast<const char*>(bytes), size);
  }

  TestHttpServer server;
};

}  // namespace

TEST_F(DownloadTest, AnswersEndInTheRightState) {
  struct Case {
    const char* path;
    u32 capacity;
    bool failed;
    std::string result;
  };
  const Case cases[] = {
      {"/hello", 64, false, "hello world"},
      {"/hello", 11, false, "hello world"},       // exactly the capacity
      {"/hello", 5, false, "hello"},              // cut at the capacity
      {"/empty", 64, false, ""},                  // empty body, non-null pointer
      {"/body?n=4097", 4096, false, Pattern(4096)},  // capacity + 1
      {"/body?n=300000", 1000, false, Pattern(1000)},  // far more than the capacity
      {"/body?n=300000", 400000, false, Pattern(300000)},
      {"/nolength", 1000, false, Pattern(300)},   // ends with the connection
      {"/redirect", 64, false, "hello world"},
      {"/missing", 64, true, "<null>"},
      {"/error", 64, true, "<null>"},
      {"/nocontent", 64, true, "<null>"},         // only 200 counts
      {"/short", 1000, true, "<null>"},           // closed before the announced length
      {"/short", 20, false, Pattern(20)},         // the capacity was reached first
      {"/redirect-file", 64, true, "<null>"},     // only http and https, also for redirects
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " capacity " << c.capacity);
    RCPtr<IDownloader> d = CreateDownloader(server.Url(c.path).c_str(), c.capacity, "QTK_LUA_Download");
    d->Start();
    ASSERT_TRUE(WaitDone(*d));
    EXPECT_EQ(d->HasFailed(), c.failed);
    EXPECT_EQ(Result(*d), c.result);
  }
}

TEST_F(DownloadTest, RequestCarriesAgentAndNoCacheHeaders) {
  RCPtr<IDownloader> d = CreateDownloader(server.Url("/hello").c_str(), 64, "QTK_LUA_Download");
  d->Start();
  ASSERT_TRUE(WaitDone(*d));
  const std::string headers = server.LastHeaders();
  EXPECT_NE(headers.find("user-agent: qtk_lua_download\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("pragma: no-cache\r\n"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("cookie:"), std::string::npos) << headers;
}

TEST_F(DownloadTest, UnreachableOrRefusedUrlsFail) {
  // A port that was just free: nothing listens there.
  int closedPort;
  {
    TestHttpServer other;
    closedPort = other.Port();
  }
  const std::string cases[] = {
      "http://127.0.0.1:" + std::to_string(closedPort) + "/",
      "file:///etc/hostname",
      "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/",
      "https://127.0.0.1:" + std::to_string(server.Port()) + "/hello",  // no TLS there
      "http://[::1",  // malformed
      "",
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    RCPtr<IDownloader> d = CreateDownloader(url.c_str(), 64, "agent");
    d->Start();
    ASSERT_TRUE(WaitDone(*d));
    EXPECT_TRUE(d->HasFailed());
    EXPECT_EQ(Result(*d), "<null>");
    EXPECT_FALSE(static_cast<CDownloader&>(*d).GetLastError().empty());
    // Cancel moves a failed downloader to idle.
    d->Cancel();
    EXPECT_FALSE(d->HasFailed());
    EXPECT_FALSE(d->IsRunning());
    EXPECT_EQ(Result(*d), "");
  }
  RCPtr<IDownloader> nulls = CreateDownloader(nullptr, 8, nullptr);
  nulls->Start();
  ASSERT_TRUE(WaitDone(*nulls));
  EXPECT_TRUE(nulls->HasFailed());
}

TEST_F(DownloadTest, NeverStartedAnswersItsEmptyBuffer) {
  RCPtr<IDownloader> d = CreateDownloader(server.Url("/hello").c_str(), 16, "agent");
  EXPECT_FALSE(d->IsRunning());
  EXPECT_FALSE(d->HasFailed());
  u32 size = 99;
  EXPECT_NE(d->GetResult(size), nullptr);
  EXPECT_EQ(size, 0u);
  d->Cancel();  // idle: nothing changes
  EXPECT_NE(d->GetResult(size), nullptr);
  EXPECT_EQ(server.Requests("/hello"), 0);
}

TEST_F(DownloadTest, CancelWhileIdleKeepsTheResult) {
  RCPtr<IDownloader> d = CreateDownloader(server.Url("/hello").c_str(), 64, "agent");
  d->Start();
  ASSERT_TRUE(WaitDone(*d));
  d->Cancel();
  EXPECT_FALSE(d->IsRunning());
  EXPECT_FALSE(d->HasFailed());
  EXPECT_EQ(Result(*d), "hello world");
  // A second download with the same object starts again from the beginning.
  d->Start();
  ASSERT_TRUE(WaitDone(*d));
  EXPECT_EQ(Result(*d), "hello world");
  EXPECT_EQ(server.Requests("/hello"), 2);
}

TEST_F(DownloadTest, CancelStopsARunningDownload) {
  RCPtr<IDownloader> d = CreateDownloader(server.Url("/stall").c_str(), 2000, "agent");
  d->Start();
  ASSERT_TRUE(server.WaitForRequests("/stall", 1));
  EXPECT_TRUE(d->IsRunning());
  u32 size = 7;
  EXPECT_EQ(d->GetResult(size), nullptr);
  EXPECT_EQ(size, 0u);

  // Only Cancel can end this download, so it must still be running.
  const auto before = std::chrono::steady_clock::now();
  d->Cancel();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_FALSE(d->IsRunning());
  EXPECT_FALSE(d->HasFailed());
  // What arrived before the stop stays readable: a prefix of the 5 bytes sent.
  const std::string kept = Result(*d);
  EXPECT_LE(kept.size(), 5u);
  EXPECT_EQ(kept, Pattern(kept.size()));
  EXPECT_TRUE(server.WaitForStalledClose(1));
}

TEST_F(DownloadTest, StartWhileRunningRestartsFromTheBeginning) {
  RCPtr<IDownloader> d = CreateDownloader(server.Url("/stall-once").c_str(), 2000, "agent");
  d->Start();
  ASSERT_TRUE(server.WaitForRequests("/stall-once", 1));
  d->Start();
  // The second request is held by the server until released: still running.
  EXPECT_TRUE(d->IsRunning());
  ASSERT_TRUE(server.WaitForRequests("/stall-once", 2));
  EXPECT_TRUE(d->IsRunning());
  server.Release();
  ASSERT_TRUE(WaitDone(*d));
  EXPECT_FALSE(d->HasFailed());
  EXPECT_EQ(Result(*d), "fresh body");
  EXPECT_EQ(server.Requests("/stall-once"), 2);
  EXPECT_TRUE(server.WaitForStalledClose(1));
}

TEST_F(DownloadTest, ReleasingARunningDownloaderCancelsIt) {
  {
    RCPtr<IDownloader> d = CreateDownloader(server.Url("/stall").c_str(), 2000, "agent");
    d->Start();
    ASSERT_TRUE(server.WaitForRequests("/stall", 1));
  }
  EXPECT_TRUE(server.WaitForStalledClose(1));
}
