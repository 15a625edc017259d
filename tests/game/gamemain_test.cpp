#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "game/rules/GameMain.h"
#include "platform/instance/SingleInstance.h"
#include "qtk/sys/terminal/crTerminal.h"

namespace {
// Each test process gets its own lock folder, so that tests running in parallel
// do not see each other's instance locks.
// The game also runs in a folder of its own (no data tree there) with private
// user folders, so that nothing it writes lands outside the test's folder.
struct PrivateLockFolder : ::testing::Environment {
  void SetUp() override {
    char dir[] = "/tmp/vostrel-lock-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root = dir;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
      const std::string sub = root + "/" + name;
      ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
      setenv(name, sub.c_str(), 1);
    }
    const std::string work = root + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(chdir(work.c_str()), 0);
    // No display for the game's window: a run ends at once instead of waiting
    // for a window to be closed. Tests that want a window ask for a headless one.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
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
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("LP_NUM_THREADS", "2", 0);
  QTK::Terminal::Quit();  // already queued when the window opens
  EXPECT_EQ(GameMain(), 0);
  unsetenv("SDL_VIDEODRIVER");
  // Without a configuration the window is named after the game and its version.
  EXPECT_EQ(QTK::Terminal::GetWindowName().rfind(std::string(kGameWindowName) + " ", 0), 0u)
      << QTK::Terminal::GetWindowName();
  EXPECT_EQ(QTK::Terminal::GetWidth(), kGameWindowWidth);
  EXPECT_EQ(QTK::Terminal::GetHeight(), kGameWindowHeight);
  EXPECT_EQ(QTK::Terminal::GetWindowHandle(), nullptr);  // closed again
  // The instance lock was released on the way out.
  Platform::NamedMutex after;
  bool exists = true;
  EXPECT_TRUE(after.Create(kGameMutexName, exists));
}
