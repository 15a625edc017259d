#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "game/rules/GameMain.h"
#include "platform/instance/SingleInstance.h"
#include "qtk/sys/terminal/crTerminal.h"

namespace {
// Each test process gets its own lock folder, so that tests running in parallel
// do not see each other's instance locks.
struct PrivateLockFolder : ::testing::Environment {
  void SetUp() override {
    char dir[] = "/tmp/vostrel-lock-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    // No display for the game's window: a run ends at once instead of waiting
    // for a window to be closed. Tests that want a window ask for a headless one.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
  }
};
const auto* g_lockFolder = ::testing::AddGlobalTestEnvironment(new PrivateLockFolder);
}  // namespace

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstCloses) {
  Platform::NamedMutex first, second;
  bool exists = true;
  ASSERT_TRUE(first.Create("VostrelTestMutex", exists));
  EXPECT_FALSE(exists);
  EXPECT_FALSE(second.Create("VostrelTestMutex", exists));
  EXPECT_TRUE(exists);
  first.Close();
  EXPECT_TRUE(second.Create("VostrelTestMutex", exists));
  EXPECT_FALSE(exists);
}

TEST(SingleInstance, LockPathStaysInItsFolder) {
  const std::string dir = std::getenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(Platform::NamedMutex::LockPath("a/../b"), dir + "/a_.._b.lock");
}

TEST(GameMain, ReturnsZeroAtOnceWhileAnotherInstanceRuns) {
  Platform::NamedMutex running;
  bool exists = false;
  ASSERT_TRUE(running.Create(kGameMutexName, exists));
  EXPECT_EQ(GameMain(), 0);
  running.Close();
  EXPECT_EQ(GameMain(), 0);
}

TEST(GameMain, ExecutableExitsZeroAndASecondInstanceExitsAtOnce) {
  const std::string exe = std::string(VOSTREL_BINARY_DIR) + "/vostrel2";
  EXPECT_EQ(std::system((exe + " \"  -safe   -world x \"").c_str()), 0);
  Platform::NamedMutex running;
  bool exists = false;
  ASSERT_TRUE(running.Create(kGameMutexName, exists));
  int status = std::system((exe + " -world x").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(GameMain, OpensTheMainWindowAndReturnsWhenItIsClosed) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  QTK::Terminal::Quit();  // already queued when the window opens
  EXPECT_EQ(GameMain(), 0);
  unsetenv("SDL_VIDEODRIVER");
  EXPECT_EQ(QTK::Terminal::GetWindowName(), kGameWindowName);
  EXPECT_EQ(QTK::Terminal::GetWidth(), kGameWindowWidth);
  EXPECT_EQ(QTK::Terminal::GetHeight(), kGameWindowHeight);
  EXPECT_EQ(QTK::Terminal::GetWindowHandle(), nullptr);  // closed again
  // The instance lock was released on the way out.
  Platform::NamedMutex after;
  bool exists = true;
  EXPECT_TRUE(after.Create(kGameMutexName, exists));
}
