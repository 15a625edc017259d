// The clipboard and the cursor on a real X server: a private Xvfb per test, on a
// display number the server picks itself, so that test programs may run in
// parallel. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qtk/sys/terminal/crClipboard.h"
#include "qtk/sys/terminal/crTerminal.h"

extern char** environ;

using namespace QTK;
namespace T = QTK::Terminal;

namespace {

class XServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* xvfb = "/usr/bin/Xvfb";
    if (access(xvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    char dir[] = "/tmp/vostrel-x-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The server writes its display number to the pipe once it accepts clients.
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {xvfb, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&m_server, xvfb, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      m_server = 0;
      GTEST_SKIP() << "Xvfb could not be started";
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) GTEST_SKIP() << "Xvfb gave no display";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    T::Detail::ResetKeyNameTable();
    ASSERT_TRUE(RenderWindow::Init("TerminalX", 0, 640, 480, 0)) << RenderWindow::GetInitError();
    T::SetCursorClipping(false);
    T::ProcessMessages();
  }

  void TearDown() override {
    T::Done();
    if (m_server > 0) {
      kill(m_server, SIGTERM);
      int status = 0;
      waitpid(m_server, &status, 0);
    }
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    unsetenv("DISPLAY");
  }

  pid_t m_server = 0;
  std::string m_dir;
};

}  // namespace

TEST_F(XServer, ClipboardRoundTripsNonAsciiText) {
  const char* text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80";
  SetClipboardText(text);
  EXPECT_TRUE(IsClipboardTextAvailable());
  const char* got = GetClipboardText();
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got, text);

  SetClipboardText("");
  EXPECT_FALSE(IsClipboardTextAvailable());
  EXPECT_EQ(GetClipboardText(), nullptr);
}

TEST_F(XServer, CursorPositionsInClientScreenAndNormalisedTerms) {
  i32 x = -1, y = -1;
  T::SetCursorPos(10, 20);
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  i32 sx = 0, sy = 0;
  T::GetCursorScreenPos(sx, sy);
  EXPECT_EQ(sx, T::GetWindowX() + 10);
  EXPECT_EQ(sy, T::GetWindowY() + 20);

  T::SetCursorPosNormalized(0, 0);
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  float fx = 9, fy = 9;
  T::GetCursorPosNormalized(fx, fy);
  EXPECT_FLOAT_EQ(fx, 0.0f);
  EXPECT_FLOAT_EQ(fy, 0.0f);

  T::SetCursorPosNormalized(1, 1);  // the bottom-right corner of the client area
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 480);

  T::CenterCursor();
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
}
