/*
 * Checks what the system layer reports about the machine, the user and the process. Pure
 * functions, such as version classes, slash conversion and processor descriptions, are driven by
 * tables; queries that depend on the machine are tested only for plausible form. Folder lookups
 * are steered through environment variables. The last test sees these queries come together in the
 * report at the head of a new log.
 */
#include <gtest/gtest.h>

#include <string>

#include "qtk/sys/crash/crStartup.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/system/crSystem.h"
#include "system_support.h"

using namespace QTK;

namespace {

TEST(SystemQueries, OSVersionClasses) {
  // Combinations outside the known ones give 0. The build number matters only in some rows:
  // platform 1, version 4.10 gives 2 for build 1998 but 3 for build 2222.
  struct Case {
    u32 platform, major, minor, build;
    i32 expected;
  } cases[] = {
      {2, 6, 1, 7601, 10}, {2, 5, 1, 2600, 8}, {2, 5, 0, 2195, 7}, {2, 5, 2, 3790, 9}, {2, 5, 3, 0, 0},
      {2, 4, 0, 1381, 6},  {2, 4, 1, 0, 0},    {2, 3, 51, 0, 5},   {2, 10, 0, 0, 0},   {1, 4, 0, 950, 1},
      {1, 4, 10, 1998, 2}, {1, 4, 10, 2222, 3}, {1, 4, 90, 3000, 4}, {1, 3, 0, 0, 0},  {0, 3, 10, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyOSVersion(c.platform, c.major, c.minor, c.build), c.expected)
        << c.platform << " " << c.major << "." << c.minor << "." << c.build;
  // The running system is always expected to report class 10, the same as the 6.1 row above.
  EXPECT_EQ(GetOSVersion(), 10);
  EXPECT_FALSE(IsWin9x());
}

// Single backslashes become slashes, but a doubled one is kept wherever it stands: x\\y\z turns
// into x\\y/z.
TEST(SystemQueries, ForwardSlashes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a\\b\\c", "a/b/c"}, {"\\\\server\\share", "\\\\server/share"}, {"x\\\\y\\z", "x\\\\y/z"},
               {"", ""},             {"\\", "/"},                              {"a/b", "a/b"}};
  for (const Case& c : cases) {
    std::string text = c.in;
    ToForwardSlashes(text);
    EXPECT_EQ(text, c.out) << c.in;
    std::string buffer = c.in;
    // The overload for plain buffers works in place; the length never changes, so the string's own
    // storage can be passed.
    ToForwardSlashes(buffer.data());
    EXPECT_EQ(buffer, c.out) << c.in;
  }
}

TEST(SystemQueries, AnsiToUtf8) {
  EXPECT_EQ(AnsiToUtf8("plain"), "plain");
  EXPECT_EQ(AnsiToUtf8("\xc4\x8d\xc3\xa9"), "\xc4\x8d\xc3\xa9");          // valid UTF-8 stays
  EXPECT_EQ(AnsiToUtf8("caf\xe9"), "caf\xc3\xa9");                        // a lone Latin-1 byte
  EXPECT_EQ(AnsiToUtf8(std::string("ab\0cd", 5)), "ab");                  // ends at a zero byte
  // Since the sequence is refused as UTF-8, each byte is converted as Latin-1 and grows to two: ed
  // becomes c3 ad, a0 becomes c2 a0 and 80 becomes c2 80.
  EXPECT_EQ(AnsiToUtf8("\xed\xa0\x80"), "\xc3\xad\xc2\xa0\xc2\x80");      // a surrogate is not valid
}

TEST(SystemQueries, ExecutableUserAndFolders) {
  // Tied to the name of the test binary, so renaming that target breaks this line.
  EXPECT_STREQ(GetExecFilename(), "test_qtk_system");
  std::string folder = GetExecDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  // Callers can append a file name directly, as the report test below does.
  EXPECT_EQ(folder.back(), '/');
  std::string user = GetUserName();
  EXPECT_FALSE(user.empty());
  EXPECT_EQ(user.find('/'), std::string::npos);

  TempFolder temp;
  ScopedEnv env;
  env.Set("XDG_DATA_HOME", temp.Sub("data"));
  // The trailing slash must be gone from the result.
  env.Set("XDG_DOCUMENTS_DIR", temp.Sub("docs/"));
  // Without this variable the lookup has to fall back to user-dirs.dirs, which is written to the
  // configuration folder set next.
  env.Unset("XDG_PICTURES_DIR");
  env.Set("XDG_CONFIG_HOME", temp.Path());
  { std::ofstream(temp.Sub("user-dirs.dirs")) << "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"; }
  // Set after the file is written, which shows that $HOME in it is expanded at lookup time.
  env.Set("HOME", temp.Sub("home"));
  EXPECT_EQ(GetAppDataFolder(), temp.Sub("data"));
  EXPECT_EQ(GetMyDocumentsFolder(), temp.Sub("docs"));
  EXPECT_EQ(GetMyPicturesFolder(), temp.Sub("home/Bilder"));
  // An unknown folder number gives an empty string, not an error.
  EXPECT_EQ(GetSpecialFolder(0x1234), "");
  // A relative path is not accepted here, so the default below HOME is used instead.
  env.Set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(GetAppDataFolder(), temp.Sub("home/.local/share"));
  EXPECT_FALSE(std::filesystem::exists(temp.Sub("home")));  // nothing is created
}

TEST(SystemQueries, ErrorBoxFormatsAndCuts) {
  // Silenced while the boxes are raised and switched on again at the end, since the setting is
  // global.
  Debug::SetDebuggerOutput(false);
  ErrorBox("Wrong Folder", "config.ini not found in %s (%d)", "/x", 3);
  EXPECT_STREQ(GetErrorBoxText(), "config.ini not found in /x (3)");
  std::string huge(10000, 'z');
  ErrorBox("Big", "%s", huge.c_str());
  // Of the 10000 characters, the first 8191 are kept.
  EXPECT_EQ(std::string(GetErrorBoxText()), huge.substr(0, 8191));
  Debug::SetDebuggerOutput(true);
}

// Packs the family from bit 8 and the model from bit 4, so family 6, model 8 gives 0x680. Nothing
// is masked: a model above 15 would spill into the family bits.
CPUInfo MakeCpu(const char* vendor, u32 family, u32 model, u32 features = 0) {
  CPUInfo info;
  std::snprintf(info.vendor, sizeof info.vendor, "%s", vendor);
  info.signature = (family << 8) | (model << 4);
  info.features = features;
  return info;
}

TEST(Processor, DescriptionsFromVendorFamilyAndModel) {
  // The feature bits can decide between names: family 6, model 8 is listed with SSE, model 5
  // without. An unknown vendor gets a fixed text that ends in a blank.
  struct Case {
    const char* vendor;
    u32 family, model, features;
    const char* text;
  } cases[] = {
      {"GenuineIntel", 6, 1, kFeatureSSE, "Intel Pentium Pro"},
      {"GenuineIntel", 6, 8, kFeatureSSE, "Intel Pentium III (Model 8)"},
      {"GenuineIntel", 5, 2, 0, "Intel Pentium (Model 2)"},
      {"GenuineIntel", 6, 5, 0, "Intel Pentium II (Model 5)"},
      {"GenuineIntel", 15, 2, 0, "Intel unknown family and model"},
      {"CyrixInstead", 5, 2, 0, "Cyrix 6x86 (L) (Model 5)"},
      {"CyrixInstead", 5, 4, 0, "Cyrix MediaGX MMX Enhaced (Model 4)"},
      {"AuthenticAMD", 5, 3, 0, "AMD K5 (Model 3)"},
      {"AuthenticAMD", 5, 7, 0, "AMD K6 (Model 7)"},
      {"AuthenticAMD", 5, 9, 0, "AMD K6-3 (Model 9)"},
      {"AuthenticAMD", 6, 0, 0, "AMD K7 (Model 0) Engineering sample"},
      {"AuthenticAMD", 15, 0, 0, "AMD unknown family and model"},
      {"HygonGenuine", 6, 1, 0, "Unknown processor "},
  };
  for (const Case& c : cases) {
    CPUInfo info = MakeCpu(c.vendor, c.family, c.model, c.features);
    EXPECT_EQ(GetProcessorDescription(info), c.text);
  }
  // Same vendor, family and model as the first row, but a name string supplied by the processor
  // takes precedence over the table.
  CPUInfo named = MakeCpu("GenuineIntel", 6, 1);
  std::snprintf(named.nameString, sizeof named.nameString, "%s", "Intel(R) Core(TM) i7");
  EXPECT_EQ(GetProcessorDescription(named), "Intel(R) Core(TM) i7");

  CPUInfo real;
  GetCPUInfo(real);
  // The text depends on the machine, so it only has to be non-empty.
  EXPECT_FALSE(GetProcessorDescription(real).empty());
#if defined(__x86_64__)
  EXPECT_NE(real.features & kFeatureMMX, 0u);  // every x86-64 processor has MMX
  EXPECT_NE(real.vendor[0], '\0');
#endif
}

TEST(StartupReport, HeadsEveryNewLog) {
  TempFolder temp;
  ScopedEnv env;
  env.Set("XDG_DATA_HOME", temp.Sub("appdata"));
  env.Set("XDG_DOCUMENTS_DIR", temp.Sub("docs"));
  // Has to come before Debug::Init, because the report is written when the log is opened.
  SetAppName("ReportTest");  // installs the report
  Debug::SetDebuggerOutput(false);
  ASSERT_TRUE(Debug::Init(temp.Sub("logs").c_str(), "", ""));
  // The path is fetched while the log is open; the file is read only after Done has closed it.
  std::string path = Debug::GetLogFilePath();
  Debug::Done();
  Debug::SetDebuggerOutput(true);
  SetAppName("");
  std::string log = ReadWhole(path);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(log.rfind("[Debug] *** executable info\r\n", 0), 0u) << log;
  // Entries whose values vary by machine are given only up to the value.
  const std::string lines[] = {
      "[Debug] Name: " + std::string(GetExecDirectory()) + GetExecFilename() + "\r\n",
      "[Debug] Timestamp: ",
      "[Debug] Date: ",
      "[Debug] *** hardware info\r\n",
      "[Debug] Processor:   \t8664, count: ",
      "[Debug] CPU IdStr:   \t",
      "[Debug] CPU Info:    \tVendor: ",
      "[Debug] MMX Present: \t",
      "[Debug] MyDocs folder: \t" + temp.Sub("docs") + "\r\n",
      "[Debug] AppData folder: \t" + temp.Sub("appdata") + "\r\n",
      "[Debug] Phys. Memory  \t",
      "[Debug] Memory In Use \t",
      "[Debug] Max Swap File \t",
      "[Debug] Free Swap File\t",
      "[Debug] Disk Free     \t",
      "[Debug] *** OS info\r\n",
      "[Debug] OS\tLinux\r\n",
      "[Debug] Version\t",
      "[Debug] *** Debug::Init()\r\n",
      "[Debug] Time (ms)\t ",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    // Each search starts at the previous match, so the order is tested as well. A missing line
    // leaves the position alone, and the remaining lines are still checked.
    size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << log;
    if (found != std::string::npos) at = found;
  }
  // Zero would mean that the memory query delivered nothing.
  EXPECT_EQ(log.find("Phys. Memory  \t0 MBytes"), std::string::npos);
}

}  // namespace
