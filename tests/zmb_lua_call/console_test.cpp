/*
 * Checks how console lines reach the script's UI table and the debug log. A line waits in a queue
 * until the game context is set and UI.IsInited returns a true value; the next print or an
 * explicit flush then delivers the queue in order. The log is independent of that queue and
 * receives lines at once.
 */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qtk/sys/log/crDebug.h"
#include "zmb_lua_call/harness.h"

namespace ZMBTest {
namespace {

class ConsoleTest : public LuaFixture {
 protected:
  // The flag is cleared after the base SetUp, which needs a ready console to flush lines left over
  // from earlier tests.
  void SetUp() override {
    LuaFixture::SetUp();
    ASSERT_TRUE(ZMB::LuaRunString("ui_ready = false", nullptr, L));
  }
  void Ready(bool on) { ASSERT_TRUE(ZMB::LuaRunString(on ? "ui_ready = true" : "ui_ready = false", nullptr, L)); }
};

TEST_F(ConsoleTest, LinesQueuedBeforeTheConsoleAppearInOrder) {
  ZMB::ConsolePrint("one");
  ZMB::ConsolePrintError("two");
  ZMB::ConsoleEchoLog("three");
  ZMB::ConsoleEchoError("four");
  EXPECT_EQ(ZMB::GetPendingConsoleLineCount(), 4u);
  EXPECT_TRUE(Console().empty());
  Ready(true);
  // No explicit flush is needed: printing to a ready console first delivers the four waiting lines
  // and then the new one.
  ZMB::ConsolePrint("five");
  EXPECT_EQ(Console(), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
  EXPECT_EQ(ZMB::GetPendingConsoleLineCount(), 0u);
}

TEST_F(ConsoleTest, NotReadyWithoutGameContextOrWhenIsInitedFails) {
  Ready(true);
  ZMB::SetConsoleGameContext(false);
  ZMB::ConsolePrint("waits");
  EXPECT_TRUE(Console().empty());
  ZMB::SetConsoleGameContext(true);
  // An error inside IsInited counts as not ready, so the line is queued and the error does not
  // reach the caller.
  ASSERT_TRUE(ZMB::LuaRunString("UI.IsInited = function() error('broken') end", nullptr, L));
  ZMB::ConsolePrint("still waits");
  EXPECT_TRUE(Console().empty());
  EXPECT_EQ(ZMB::GetPendingConsoleLineCount(), 2u);
  // The number 1 is as good as true here, and the flush delivers the queue without a new line
  // being printed.
  ASSERT_TRUE(ZMB::LuaRunString("UI.IsInited = function() return 1 end", nullptr, L));
  ZMB::FlushConsoleLines();
  EXPECT_EQ(Console(), (std::vector<std::string>{"waits", "still waits"}));
  // A failing AddConsoleLog is ignored.
  ASSERT_TRUE(ZMB::LuaRunString("UI.AddConsoleLog = function() error('no') end", nullptr, L));
  ZMB::ConsolePrint("lost");
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(ZMB::GetPendingConsoleLineCount(), 0u);
}

// The debug log of one run in a temporary folder.
std::string LogOf(const std::function<void()>& work) {
  // The name must be a writable array, as mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/zmb_console_XXXXXX";
  if (!mkdtemp(folder)) return std::string();
  const std::string logs = std::string(folder) + "/logs/";
  QTK::Debug::Init(logs.c_str(), (std::string(folder) + "/crash/").c_str(), (std::string(folder) + "/d.dmp").c_str());
  // The path is fetched while the log is running; the file is read only after Done and before the
  // folder is removed.
  const std::string path = QTK::Debug::GetLogFilePath();
  work();
  QTK::Debug::Done();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove_all(folder);
  return text.str();
}

TEST_F(ConsoleTest, EchoIntoTheDebugLog) {
  Ready(true);
  // The first two lines differ only in how they write the location. The third names a .txt file,
  // so its location stays part of the text.
  const std::string log = LogOf([] {
    ZMB::ConsolePrint("scripts/Main.lua(12): parens form");
    ZMB::ConsolePrint("scripts/Main.lua:12: parens form");
    ZMB::ConsolePrint("scripts/Main.txt:12: not a script");
  });
  EXPECT_EQ(Console().size(), 3u);
  // Keeps only the log lines that mention the console, since the log may hold other entries.
  std::istringstream lines(log);
  std::vector<std::string> echoed;
  for (std::string line; std::getline(lines, line);)
    if (line.find("Console") != std::string::npos) echoed.push_back(line);
  ASSERT_EQ(echoed.size(), 3u) << log;
  EXPECT_EQ(echoed[0], echoed[1]) << "both location forms reach the log identically";
  EXPECT_NE(echoed[0].find("Main.lua(12): [Console] : parens form"), std::string::npos) << echoed[0];
  EXPECT_NE(echoed[2].find("[Console] scripts/Main.txt:12: not a script"), std::string::npos) << echoed[2];
}

TEST_F(ConsoleTest, QueuedLinesAreLoggedAtOnce) {
  // The fixture leaves the console not ready, so both lines are still queued for the UI when the
  // log is read. The next test's SetUp flushes them.
  const std::string log = LogOf([] {
    ZMB::ConsolePrint("plain waiting");
    ZMB::ConsolePrintError("error waiting");
  });
  EXPECT_NE(log.find("[Console Error] plain waiting"), std::string::npos) << log;
  EXPECT_NE(log.find("[Console] error waiting"), std::string::npos) << log;
}

}  // namespace
}  // namespace ZMBTest
