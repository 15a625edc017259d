/*
 * Exercises the debug log from text formatting to the file on disk. The LogTest fixture silences
 * debugger output, collects console echo in two global vectors and supplies a temporary folder.
 * StartLog opens a log there, and FinishLog closes it and returns its bytes, because lines wait in
 * a memory buffer until then. Log state, categories and environment variables belong to the whole
 * process, so tests that change them put them back by hand. The final test needs a child process,
 * as it checks what happens at exit.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "log_support.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"

// Declared by hand so that a test can call the C++ runtime's handler directly instead of provoking
// a real pure virtual call.
extern "C" void __cxa_pure_virtual();

namespace {

namespace Debug = QTK::Debug;

// Collects what the console hooks receive.
std::vector<std::string> g_echoed;
std::vector<std::string> g_echoedErrors;
// The hooks are plain function pointers without a context argument, which is why the collected
// lines live in globals.
void EchoPrint(const char* text) { g_echoed.emplace_back(text); }
void EchoError(const char* text) { g_echoedErrors.emplace_back(text); }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug::SetDebuggerOutput(false);
    // The tests expect ordinary lines from the hook set with SetConsoleEchoError and error lines
    // from the one set with SetConsoleEchoLog. The vectors are named after what arrives in them.
    Debug::SetConsoleEchoError(&EchoPrint);
    Debug::SetConsoleEchoLog(&EchoError);
    g_echoed.clear();
    g_echoedErrors.clear();
  }
  void TearDown() override {
    // Runs after every test, also when FinishLog has already closed the log, so Done must tolerate
    // a second call.
    Debug::Done();
    Debug::SetConsoleEchoError(nullptr);
    Debug::SetConsoleEchoLog(nullptr);
    Debug::SetDebuggerOutput(true);
  }
  // Starts a log in a fresh folder and returns the folder.
  std::string StartLog() {
    // The trailing slash matters: tests join file names directly to this string and cut it off
    // again by its length.
    std::string folder = m_temp.Sub("logs/");
    EXPECT_TRUE(Debug::Init(folder.c_str(), m_temp.Sub("crashes/").c_str(), (folder + "default.dmp").c_str()));
    return folder;
  }
  std::string FinishLog() {
    std::string path = Debug::GetLogFilePath();
    // Done writes out the buffer, so reading the file before this call would miss the latest
    // lines.
    Debug::Done();
    return ReadWhole(path);
  }
  TempFolder m_temp;
};

// Both members are strings because the calls to FormatLogS run while the table is built, before
// the loop compares anything.
struct FormatCase {
  std::string expected;
  std::string actual;
};

TEST(LogFormat, DirectivesAndConversions) {
  // On a little-endian machine these words lie in memory as the bytes 00 to 0f in order, which is
  // the dump the %p case expects behind the address.
  int bytes[4] = {0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c};
  char pointerText[32];
  std::snprintf(pointerText, sizeof pointerText, "%p  ", static_cast<void*>(bytes));
  // Supplies the file and number that #f and #l print; the folders in front of the file name are
  // dropped.
  Debug::SetLogSite("/src/qtk/some/file.cpp", 77);
  // Directives with # take no argument, while known % conversions take one. The hex forms have
  // fixed widths of eight digits for %x, four for %w and two for %b. Unknown letters and a lone
  // mark at the end disappear from the output.
  const FormatCase cases[] = {
      {"a # b", Debug::FormatLogS("a ## b")},
      {"x\r\ny", Debug::FormatLogS("x#cy")},
      {"file.cpp:77", Debug::FormatLogS("#f:#l")},
      {"100% -5 4294967295", Debug::FormatLogS("100%% %d %u", -5, 0xffffffffu)},
      {"0000abcd 00ab 0c", Debug::FormatLogS("%x %w %b", 0xabcdu, 0xabu, 0x0cu)},
      {"[z] text", Debug::FormatLogS("[%c] %s", 'z', "text")},
      {"1.500000 -0.000100", Debug::FormatLogS("%f %f", 1.5, -0.0001)},
      {"dropped: ", Debug::FormatLogS("dropped: %y#y")},
      {"end", Debug::FormatLogS("end%")},
      {"end", Debug::FormatLogS("end#")},
      {"%5d", Debug::FormatLogS("%%5d")},
      {"d", Debug::FormatLogS("%5d")},  // no widths: "%5" is dropped and consumes nothing
      {std::string(pointerText) + "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f",
       Debug::FormatLogS("%p", static_cast<void*>(bytes))},
      {"engine/path.txt", Debug::FormatLogS("%q", "engine/path.txt")},
      {":special", Debug::FormatLogS("%q", ":special")},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.actual, c.expected);

  // Without a slash in the path the whole name is printed.
  Debug::SetLogSite("nofolder.cpp", 1);
  EXPECT_EQ(Debug::FormatLogS("#f"), "nofolder.cpp");
  // "#s": two-digit year then unpadded fields; "#t": milliseconds; "#d": hex stamp.
  EXPECT_TRUE(std::regex_match(Debug::FormatLogS("#s"), std::regex("[0-9]{2}[0-9]{2,4} [0-9]{3,6}")))
      << Debug::FormatLogS("#s");
  EXPECT_TRUE(std::regex_match(Debug::FormatLogS("#t"), std::regex("[0-9]+")));
  EXPECT_TRUE(std::regex_match(Debug::FormatLogS("#d"), std::regex("[0-9a-f]+")));
}

TEST(LogFormat, FixedBufferIsCutButNeverOverrun) {
  char small[8];
  // The fill character makes a write past the permitted six bytes visible in the two spare ones.
  std::memset(small, 'X', sizeof small);
  // FormatLog wants a va_list, so this variadic lambda packs the arguments for it.
  auto call = [&](const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = Debug::FormatLog(small, 6, format, args);
    va_end(args);
    return n;
  };
  // The result is the length the full text would have, 10, not the 5 characters that fit beside
  // the terminator.
  EXPECT_EQ(call("%s", "0123456789"), 10u);
  EXPECT_STREQ(small, "01234");
  EXPECT_EQ(small[6], 'X');
}

// The first argument governs console echo and is separate from the enabled field: lines of
// g_dcQuiet reach the log file but not the hooks. These objects are shared by the tests below, so
// a changed enabled field must be reset.
QTK::DebugCategory g_dcEcho(1, "EchoCat");
QTK::DebugCategory g_dcQuiet(0, "QuietCat");
QTK::DebugCategory g_dcRender(1, "render");

TEST_F(LogTest, LinePrefixesAndNewlines) {
  // A line end is added only where the text has none; an existing LF or CR LF is left alone.
  Debug::Print(&g_dcEcho, "plain");
  Debug::Print(&g_dcEcho, "has newline\n");
  Debug::Print(&g_dcEcho, "windows end\r\n");
  // A format that begins with %s(%d) has its location moved in front of the category, giving
  // "no/such/file.cpp(12): " at the start of the line. The rest of the format follows the category
  // unchanged, including its own colon.
  Debug::Print(&g_dcEcho, "%s(%d): something happened", "no/such/file.cpp", 12);
  Debug::PrintError(&g_dcEcho, "failed %d", 3);
  Debug::PrintError(&g_dcEcho, "%s(%d)x", "f.cpp", 9);
  Debug::LogError(g_dcEcho, "by value");
  Debug::Print(&g_dcQuiet, "not echoed");
  EXPECT_EQ(g_echoed, (std::vector<std::string>{"[EchoCat] plain\n", "[EchoCat] has newline\n",
                                                 "[EchoCat] windows end\r\n",
                                                 "no/such/file.cpp(12): [EchoCat] : something happened\n"}));
  EXPECT_EQ(g_echoedErrors, (std::vector<std::string>{"[EchoCat Error] failed 3\n", "f.cpp(9): [EchoCat Error] x\n",
                                                       "[EchoCat Error] by value\n"}));
}

TEST_F(LogTest, LogFileIsDatedAndEndsWithTheMarker) {
  std::string folder = StartLog();
  std::string path = Debug::GetLogFilePath();
  std::string name = path.substr(folder.size());
  EXPECT_EQ(path.substr(0, folder.size()), folder);
  // The name is made of date, time and the link time stamp in eight hex digits, so names from one
  // program sort by start time.
  EXPECT_TRUE(std::regex_match(name, std::regex("20[0-9]{6}-[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}-[0-9a-f]{8}\\.log"))) << name;
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "-%08x.log", Debug::GetLinkTimeStamp());
  EXPECT_NE(name.find(stamp), std::string::npos);
  QTK_LOG(g_dcQuiet, "first line %d", 1);
  QTK_LOG_ERROR(g_dcQuiet, "an error");
  std::string text = FinishLog();
  EXPECT_NE(text.find("[QuietCat] first line 1\n"), std::string::npos);
  EXPECT_NE(text.find("[QuietCat Error] an error\n"), std::string::npos);
  // The closing lines end in CR LF, whereas the lines logged by category above end in a bare LF.
  EXPECT_NE(text.find("[Debug] *** Debug::Done()\r\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex("\\[Debug\\] Time \\(ms\\)\t[0-9]+\r\n")));
  EXPECT_FALSE(Debug::IsLogFileOpen());
  // After Done lines reach standard error only; the file stays as it was.
  QTK_LOG(g_dcQuiet, "late");
  // Compares the whole file, so even one byte added by the late line would show.
  EXPECT_EQ(ReadWhole(path), text);
}

TEST_F(LogTest, DisabledCategoriesWriteAndEchoNothing) {
  StartLog();
  QTK::RCPtr<QTK::IIni> config = QTK::CreateIni();
  // NoSuchCategory has no matching object and must be skipped without an error.
  std::string text = "[Debug Categories]\nrender=0\nEchoCat=1\nNoSuchCategory=0\nRENDER=1\n";
  // Key lookups are case-insensitive, but "RENDER" names no category.
  config->LoadFromText(text.data(), text.size());
  ASSERT_EQ(config->GetInt("Debug Categories", "render"), 1);  // the later line wins the lookup
  // As long as the RENDER line exists, a lookup of render yields 1 and the category would stay on.
  // Removing it uncovers the earlier render=0.
  config->DeleteKey("Debug Categories", "RENDER");
  Debug::ReadConfig(*config);
  // An enabled value of 0 stops both the file and the echo, although g_dcRender was built with
  // echo on.
  EXPECT_EQ(g_dcRender.enabled, 0);
  EXPECT_EQ(g_dcEcho.enabled, 1);
  QTK_LOG(g_dcRender, "render line");
  QTK_LOG(g_dcEcho, "echo line");
  std::string log = FinishLog();
  EXPECT_EQ(log.find("render line"), std::string::npos);
  EXPECT_NE(log.find("[EchoCat] echo line"), std::string::npos);
  EXPECT_EQ(g_echoed, std::vector<std::string>{"[EchoCat] echo line\n"});
  // The category is global, so it is switched on again for the tests that follow.
  g_dcRender.enabled = 1;
}

TEST_F(LogTest, DebugSectionSetsFoldersAndDebuggerOutput) {
  StartLog();
  // Read before any configuration is applied, when the map file name still follows the executable.
  std::string exeMap = Debug::GetMapFile();
  EXPECT_FALSE(Debug::GetMapFolder().empty());
  EXPECT_EQ(Debug::GetMapFolder().back(), '/');
  EXPECT_NE(exeMap.find("test_qtk_log.map"), std::string::npos) << exeMap;

  auto config = QTK::CreateIni();
  std::string text =
      "[Debug]\nCrash folder=c:\\crash\\here\nMiniDump file=dump\\x.dmp\nMap folder=maps\nOutputDebugString=1\n";
  config->LoadFromText(text.data(), text.size());
  Debug::ReadConfig(*config);
  // Backslashes become slashes in configured paths. The crash folder gets no closing slash, while
  // the map folder does: maps turns into maps/.
  EXPECT_EQ(Debug::GetCrashFolder(), "c:/crash/here");
  EXPECT_EQ(Debug::GetMiniDumpPath(), "dump/x.dmp");
  EXPECT_EQ(Debug::GetMapFolder(), "maps/");
  char expected[32];
  // With a folder but no file configured, the map is named after the link time stamp in hex.
  std::snprintf(expected, sizeof expected, "maps/%08x.map", Debug::GetLinkTimeStamp());
  EXPECT_EQ(Debug::GetMapFile(), expected);
  EXPECT_TRUE(Debug::GetDebuggerOutput());

  text = "[Debug]\nMap file=only.map\nOutputDebugString=0\n";
  config->LoadFromText(text.data(), text.size());
  // A second configuration starts over: naming just a map file empties the folder, so the earlier
  // maps/ is not put in front of only.map.
  Debug::ReadConfig(*config);
  EXPECT_EQ(Debug::GetMapFolder(), "");
  EXPECT_EQ(Debug::GetMapFile(), "only.map");
  EXPECT_FALSE(Debug::GetDebuggerOutput());
}

TEST_F(LogTest, OldLogsArePurgedToTwenty) {
  std::string folder = m_temp.Sub("logs/");
  std::filesystem::create_directories(folder);
  // 22 logs created one after another (names in creation order settle ties of
  // coarse file-system clocks), and files of other kinds that stay.
  for (int i = 0; i < 22; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "old%02d.log", i);
    std::ofstream(folder + name) << i;
  }
  std::ofstream(folder + "keep.txt") << "x";
  // A folder with the log extension is neither counted nor removed, as the purge deals with files
  // alone.
  std::filesystem::create_directories(folder + "dir.log");
  ASSERT_TRUE(Debug::Init(folder.c_str(), "", ""));
  std::vector<std::string> logs = LogFiles(folder);
  // Of the 22 old logs the two oldest go, which leaves 20, and the log that Init itself opens
  // makes 21.
  EXPECT_EQ(logs.size(), 21u);
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "old00.log"), 0);
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "old01.log"), 0);
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "old02.log"), 1);
  EXPECT_TRUE(std::filesystem::exists(folder + "keep.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "dir.log"));
}

TEST_F(LogTest, UniqueNamesCountUpBeforeTheExtension) {
  std::string base = m_temp.Sub("20261221-10.11.12-0000abcd.log");
  // A path that is still free comes back unchanged; the counter starts at 1 once the file exists.
  EXPECT_EQ(Debug::MakeUniquePath(base), base);
  std::ofstream(base) << "";
  EXPECT_EQ(Debug::MakeUniquePath(base), m_temp.Sub("20261221-10.11.12-0000abcd-1.log"));
  std::ofstream(m_temp.Sub("20261221-10.11.12-0000abcd-1.log")) << "";
  EXPECT_EQ(Debug::MakeUniquePath(base), m_temp.Sub("20261221-10.11.12-0000abcd-2.log"));
  std::filesystem::create_directories(m_temp.Sub("a.b"));
  std::ofstream(m_temp.Sub("a.b/name")) << "";
  // The dot belongs to the folder a.b, so the name has no extension and the counter goes at the
  // very end.
  EXPECT_EQ(Debug::MakeUniquePath(m_temp.Sub("a.b/name")), m_temp.Sub("a.b/name-1"));

  // Two logs started within the same second.
  std::string folder = m_temp.Sub("same/");
  // The clock may pass to the next second between the two Init calls, which gives two different
  // names and proves nothing, so the pair is tried up to five times.
  for (int attempt = 0; attempt < 5; ++attempt) {
    ASSERT_TRUE(Debug::Init(folder.c_str(), "", ""));
    std::string first = Debug::GetLogFilePath();
    ASSERT_TRUE(Debug::Init(folder.c_str(), "", ""));
    std::string second = Debug::GetLogFilePath();
    Debug::Done();
    // The first 17 characters are the date and time, as in 20261221-10.11.12 (8 + 1 + 8).
    if (first.substr(folder.size(), 17) != second.substr(folder.size(), 17)) continue;  // the second ticked over
    // Dropping four characters removes ".log", so the counter can be set in front of it.
    EXPECT_EQ(second, first.substr(0, first.size() - 4) + "-1.log");
    return;
  }
  ADD_FAILURE() << "never two starts within one second";
}

TEST_F(LogTest, FolderThatCannotBeMadeFallsBackToTheTemporaryFolder) {
  // A regular file where a parent folder is needed makes creating the log folder fail whatever the
  // user's rights are.
  std::ofstream(m_temp.Sub("file")) << "in the way";
  std::string blocked = m_temp.Sub("file/logs/");
  std::string tmp = m_temp.Sub("tmp");
  std::filesystem::create_directories(tmp);
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may become invalid when the variable is set again.
  std::string saved = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  bool opened = Debug::Init(blocked.c_str(), "", "");
  if (oldTmp)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  // Checked after the environment is restored, since a failing ASSERT leaves the function at once.
  ASSERT_TRUE(opened);
  // The blocked path is rebuilt under the temporary folder; substr(1) drops its leading slash so
  // that the joined path has just one.
  std::string expectedFolder = tmp + "/" + blocked.substr(1);
  EXPECT_EQ(Debug::GetLogFolder(), expectedFolder);
  EXPECT_EQ(Debug::GetLogFilePath().substr(0, expectedFolder.size()), expectedFolder);
}

TEST_F(LogTest, BufferIsWrittenOnlyWhenTheTextDoesNotFit) {
  StartLog();
  std::string path = Debug::GetLogFilePath();
  // Opening the log may already have buffered some text, so the filler is measured from here:
  // start + (size - start - 10) leaves ten bytes free.
  QTK::u32 start = Debug::GetLogBufferFill();
  std::string fill(Debug::kLogBufferSize - start - 10, 'a');
  Debug::WriteLog(fill.c_str());
  EXPECT_EQ(Debug::GetLogBufferFill(), Debug::kLogBufferSize - 10);
  Debug::WriteLog("0123456789");  // exactly the free space
  EXPECT_EQ(Debug::GetLogBufferFill(), Debug::kLogBufferSize);
  // A buffer that is exactly full still waits in memory; it takes the next byte to push it out.
  EXPECT_EQ(ReadWhole(path).size(), 0u);
  Debug::WriteLog("!");  // one byte more: the buffer goes out first
  EXPECT_EQ(Debug::GetLogBufferFill(), 1u);
  EXPECT_EQ(ReadWhole(path).size(), Debug::kLogBufferSize);

  // A line longer than the whole buffer is written whole, after what was buffered.
  std::string huge(3 * Debug::kLogBufferSize, 'h');
  QTK_LOG(g_dcQuiet, "%s", huge.c_str());
  // Nothing of the long line stays behind: the waiting "!" is written first, then the line itself,
  // bypassing the buffer.
  EXPECT_EQ(Debug::GetLogBufferFill(), 0u);
  std::string text = FinishLog();
  // The digits fill the last ten bytes of the first buffer and the "!" opens the next, so these 11
  // bytes cross the border between two writes.
  EXPECT_EQ(text.substr(Debug::kLogBufferSize - 10, 11), "0123456789!");
  EXPECT_NE(text.find("![QuietCat] " + huge + "\n"), std::string::npos);
}

TEST_F(LogTest, ConcurrentLinesAreNeitherLostNorInterleaved) {
  StartLog();
  constexpr int kThreads = 8;
  constexpr int kLines = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Lengths vary so that lines straddle the buffer's flushes.
        std::string pad(static_cast<size_t>((i * 37 + t * 11) % 300), static_cast<char>('a' + t));
        // Each thread pads with its own letter, and the pad length can be computed from the
        // numbers in the line. Thread 2 at step 10 has (370 + 22) % 300 = 92 times the letter c.
        QTK_LOG(g_dcQuiet, "t%d i%d %s end", t, i, pad.c_str());
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::string text = FinishLog();
  std::map<std::string, int> seen;
  std::istringstream lines(text);
  std::string line;
  std::regex shape("\\[QuietCat\\] t([0-9]) i([0-9]+) ([a-h]*) end");
  int matched = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    // Skips lines the log writes about itself. A damaged line that lost its beginning is skipped
    // too, but then the count below comes up short.
    if (line.rfind("[QuietCat]", 0) != 0) continue;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 80);
    int t = std::stoi(m[1]);
    int i = std::stoi(m[2]);
    // A line that lost or gained pad characters still fits the pattern, so the length is computed
    // again from the two numbers.
    ASSERT_EQ(m[3].length(), static_cast<size_t>((i * 37 + t * 11) % 300));
    ++seen[m[1].str() + ":" + m[2].str()];
    ++matched;
  }
  EXPECT_EQ(matched, kThreads * kLines);
  // There must be 8 * 3000 = 24000 matches and as many distinct pairs; together this rules out
  // both lost and repeated lines.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(LogTest, FatalLogsAndThrowsACriticalException) {
  StartLog();
  Debug::SetLogSite("dir/site.cpp", 5);
  try {
    Debug::Fatal("cannot go on ## #f %d", 7);
    FAIL() << "Fatal returned";
  } catch (const QTK::ExCritical& e) {
    EXPECT_EQ(e.GetMessage(), "cannot go on # site.cpp 7");
    EXPECT_EQ(e.What(), "cannot go on # site.cpp 7");
    // The exception reports where Fatal throws in crDebug.cpp; the site given to SetLogSite shows
    // up in the message alone.
    EXPECT_EQ(e.GetLine(), 394);
    EXPECT_STREQ(std::filesystem::path(e.GetFile()).filename().c_str(), "crDebug.cpp");
  }
  try {
    Debug::Fatal("no arguments");
  } catch (const QTK::ExCritical& e) {
    EXPECT_EQ(e.GetMessage(), "no arguments");
  }
  std::string text = FinishLog();
  // Fatal writes the bare text: no category, no prefix, no added newline.
  EXPECT_NE(text.find("cannot go on # site.cpp 7no arguments"), std::string::npos);
}

TEST_F(LogTest, DebuggerOutputGoesToStandardError) {
  std::string capture = m_temp.Sub("stderr.txt");
  // Keeps a second descriptor for the real standard error, so that it can be put back after the
  // capture.
  int saved = ::dup(STDERR_FILENO);
  int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Stands before the redirection, so a failure here leaves standard error untouched.
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  Debug::SetDebuggerOutput(true);
  QTK_LOG(g_dcQuiet, "to stderr");
  Debug::SetDebuggerOutput(false);
  QTK_LOG(g_dcQuiet, "not to stderr");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // The file must hold exactly this one line, which proves both that output was on for the first
  // call and off for the second.
  EXPECT_EQ(ReadWhole(capture), "[QuietCat] to stderr\n");
}

TEST_F(LogTest, PureVirtualCallThrowsOnceTheLogIsSetUp) {
  StartLog();
  try {
    // Must leave by an exception; returning would reach FAIL.
    __cxa_pure_virtual();
    FAIL() << "returned";
  } catch (const QTK::Exception& e) {
    EXPECT_EQ(e.GetLine(), 737);
  }
}

TEST(LogCategories, RegistrationAndCopies) {
  size_t before = 0;
  for (QTK::DebugCategory* c = QTK::DebugCategory::First(); c; c = c->next) ++before;
  EXPECT_NE(QTK::DebugCategory::Find("Debug"), nullptr);
  // Unlike ini keys, category names are compared with their letter case.
  EXPECT_EQ(QTK::DebugCategory::Find("debug"), nullptr);
  {
    // The constructor links the object into the global list and the destructor takes it out again.
    QTK::DebugCategory runtime(1, "RuntimeCat");
    EXPECT_EQ(QTK::DebugCategory::First(), &runtime);  // linked at the head
    EXPECT_EQ(runtime.enabled, 1);
    QTK::DebugCategory copy(runtime);  // a copy is not linked
    EXPECT_EQ(QTK::DebugCategory::First(), &runtime);
  }
  size_t after = 0;
  for (QTK::DebugCategory* c = QTK::DebugCategory::First(); c; c = c->next) ++after;
  // An equal count shows that runtime unlinked itself and that destroying the unlinked copy did
  // not disturb the list.
  EXPECT_EQ(after, before);
  for (const char* name : {"Assert", "Debug", "System", "Version", "fsPool", "memDbgAlloc", "AllocStats", "Regex", "LocCat"})
    EXPECT_NE(QTK::DebugCategory::Find(name), nullptr) << name;
}

TEST(LogFolders, DefaultsFollowTheStateHome) {
  const char* old = std::getenv("XDG_STATE_HOME");
  std::string saved = old ? old : "";
  ::setenv("XDG_STATE_HOME", "/state/home", 1);
  EXPECT_EQ(Debug::GetDefaultLogFolder("Vostrel2"), "/state/home/Vostrel2/logs/");
  EXPECT_EQ(Debug::GetDefaultCrashFolder("Vostrel2"), "/state/home/Vostrel2/crashes/");
  ::setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored
  // Without a HOME variable the expected base is /tmp.
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/tmp";
  EXPECT_EQ(Debug::GetDefaultLogFolder("App"), home + "/.local/state/App/logs/");
  if (old)
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
}

}  // namespace

#include "qtk_ini/mem_fs.h"

namespace {

TEST_F(LogTest, EnginePathsShowAsOperatingSystemPaths) {
  MountedMemFS mounted;
  mounted.fs->Put("data/scripts/x.lua", "--");
  // The prefix comes from the object passed in, so a local category with echo on is enough to have
  // the lines arrive in g_echoed.
  QTK::DebugCategory echoDebug(1, "Debug");
  Debug::Print(&echoDebug, "%s(%d): text", "data/scripts/x.lua", 12);
  // The mounted file system has no such file and gives no OSPath, so the name is printed as
  // passed.
  Debug::Print(&echoDebug, "%s(%d): text", "data/missing.lua", 3);
  EXPECT_EQ(g_echoed, (std::vector<std::string>{"/os/data/scripts/x.lua(12): [Debug] : text\n",
                                                 "data/missing.lua(3): [Debug] : text\n"}));
  // A leading colon keeps %q from converting the path, even though the file exists.
  EXPECT_EQ(Debug::FormatLogS("%q %q", ":data/scripts/x.lua", "data/scripts/x.lua"),
            ":data/scripts/x.lua /os/data/scripts/x.lua");
}

TEST_F(LogTest, ReadConfigLoadsConfigIniThroughTheFileSystem) {
  MountedMemFS mounted;
  mounted.fs->Put("config.ini", "[Debug Categories]\nQuietCat=0\n[Debug]\nMiniDump file=from/config.dmp\n");
  // Without an argument ReadConfig looks up config.ini itself, so the file must be in the mount
  // before this call.
  Debug::ReadConfig();
  EXPECT_EQ(g_dcQuiet.enabled, 0);
  EXPECT_EQ(Debug::GetMiniDumpPath(), "from/config.dmp");
  // Switched on again because the exit test below logs through this category.
  g_dcQuiet.enabled = 1;
}

}  // namespace

namespace {

TEST(LogExit, BufferedLinesReachTheFileWhenTheProcessEndsWithoutDone) {
  TempFolder temp;
  std::string folder = temp.Sub("logs/");
  // The exit test's body runs in a child process whose memory the parent cannot see, so the log
  // path travels through this file.
  std::string marker = temp.Sub("path.txt");
  // The child leaves by std::exit without calling Done, so the line can reach the file only
  // through cleanup at process exit. Local objects are not destroyed by std::exit, so the child's
  // copy of temp does not delete the folder the parent still has to read.
  EXPECT_EXIT(
      {
        Debug::SetDebuggerOutput(false);
        Debug::Init(folder.c_str(), "", "");
        std::ofstream(marker) << Debug::GetLogFilePath();
        QTK_LOG(g_dcQuiet, "buffered at exit");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string path = ReadWhole(marker);
  ASSERT_FALSE(path.empty());
  EXPECT_NE(ReadWhole(path).find("[QuietCat] buffered at exit\n"), std::string::npos);
}

}  // namespace
