/*
 * Checks how version text becomes numbers and strings, first by calling the parser directly and
 * then through LoadVersion with a file system in memory. Parsing writes into an existing Version,
 * so the outcome depends on what the object held before: a text that ends early replaces only the
 * leading numbers. The file tests rely on this, since LoadVersion starts from the built-in version
 * and lays the file's text over it. Their fixture also captures log lines, to tell a missing file
 * from one that fails to open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mem_fs.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/version/crVersion.h"

using namespace QTK;

namespace {

// The order of the fields matters, as the tables below fill them by position. The number is major
// * 100 + minor, so 2.05 gives 205.
struct Expected {
  i32 major, minor, build, revision, number;
  const char* shortString;
  const char* string;
  const char* buildString;
};

// The text in what is added to each failure, because one table drives many calls.
void ExpectVersion(Version& v, const Expected& e, const std::string& what) {
  EXPECT_EQ(v.GetMajor(), e.major) << what;
  EXPECT_EQ(v.GetMinor(), e.minor) << what;
  EXPECT_EQ(v.GetBuild(), e.build) << what;
  EXPECT_EQ(v.GetRevision(), e.revision) << what;
  EXPECT_EQ(v.GetNumber(), e.number) << what;
  EXPECT_STREQ(v.GetShortString(), e.shortString) << what;
  EXPECT_STREQ(v.GetString(), e.string) << what;
  EXPECT_STREQ(v.GetBuildString(), e.buildString) << what;
}

const Expected kBuiltIn = {1, 1, 118, 35630, 101, "1.01", "1.01.118", "Build 118 (1.01)"};

}  // namespace

TEST(Version, EmptyAfterConstruction) {
  RCPtr<Version> v(new Version());
  ExpectVersion(*v, {0, 0, 0, 0, 0, "", "", ""}, "new");
}

TEST(Version, ParsesTextOverTheBuiltInVersion) {
  struct Case {
    const char* text;
    Expected expected;
  };
  // Reaching a number is enough to set it, with or without digits: "2.05" stops before the build
  // and keeps 118, while "2.05." passes the separator and sets it to 0. In the saturating case the
  // expected number is computed unsigned, because 2147483647 * 100 + 1 overflows 32 bits; it wraps
  // to -99.
  const Case cases[] = {
      {"1.01.118.35630", kBuiltIn},
      {"2.05.007.123\r\n", {2, 5, 7, 123, 205, "2.05", "2.05.007", "Build 7 (2.05)"}},
      {"2.05.007.123\n", {2, 5, 7, 123, 205, "2.05", "2.05.007", "Build 7 (2.05)"}},
      // An early end keeps the remaining numbers and all strings of before.
      {"2.05", {2, 5, 118, 35630, 101, "1.01", "1.01.118", "Build 118 (1.01)"}},
      {"3", {3, 1, 118, 35630, 101, "1.01", "1.01.118", "Build 118 (1.01)"}},
      {"", {0, 1, 118, 35630, 101, "1.01", "1.01.118", "Build 118 (1.01)"}},
      {"2.05.", {2, 5, 0, 35630, 101, "1.01", "1.01.118", "Build 118 (1.01)"}},
      // Any one character separates.
      {"4,2 9x77", {4, 2, 9, 77, 402, "4.02", "4.02.009", "Build 9 (4.02)"}},
      // Missing digits give 0; a second separator is taken as the next number.
      {"1..3.4", {1, 0, 3, 4, 100, "1.00", "1.00.003", "Build 3 (1.00)"}},
      {"a.b.c.d", {0, 0, 0, 0, 0, "0.00", "0.00.000", "Build 0 (0.00)"}},
      // Digits too long for 32 bits saturate.
      {"99999999999.1.2.3", {2147483647, 1, 2, 3, static_cast<i32>(2147483647u * 100u + 1u), "2147483647.01",
                             "2147483647.01.002", "Build 2 (2147483647.01)"}},
  };
  for (const Case& c : cases) {
    RCPtr<Version> v(new Version());
    // Parsing the default text first gives every field a known value, so a short case shows which
    // ones it leaves alone.
    Version::ParseText(Version::kDefaultText, std::strlen(Version::kDefaultText), v.Get());
    Version::ParseText(c.text, std::strlen(c.text), v.Get());
    ExpectVersion(*v, c.expected, std::string("text '") + c.text + "'");
  }
}

TEST(Version, TextEndsAtItsLengthOrAZeroByte) {
  RCPtr<Version> v(new Version());
  const char text[] = "5.06.007.8";
  // The text ends before the revision, so the strings are not rebuilt and stay empty as
  // constructed.
  Version::ParseText(text, 3, v.Get());  // "5.0"
  EXPECT_EQ(v->GetMajor(), 5);
  EXPECT_EQ(v->GetMinor(), 0);
  EXPECT_STREQ(v->GetString(), "");
  const char withZero[] = "6.07\0.008.9";
  // The size without the literal's own terminator still spans the bytes after the embedded zero,
  // so it is the zero, not the length, that ends this text.
  Version::ParseText(withZero, sizeof withZero - 1, v.Get());
  EXPECT_EQ(v->GetMajor(), 6);
  EXPECT_EQ(v->GetMinor(), 7);
  EXPECT_EQ(v->GetBuild(), 0);
}

namespace {

// It is global because the echo hook is a lambda without captures, which has no access to the
// fixture.
std::vector<std::string> g_echoed;

// Installs a memory file system as the global one for the test's duration, and
// collects the lines of the "Version" log category through the console echo.
class VersionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The raw pointer stays usable only while the global file system holds its reference, that is
    // until FS::Done in TearDown.
    m_fs = new PersistTest::MemFS();
    FS::Init(RCPtr<IFileSystem>(m_fs));
    g_echoed.clear();
    // The log category is global state shared with other tests, so its settings are saved here and
    // put back in TearDown.
    m_flags = g_dcVersion.flags;
    m_enabled = g_dcVersion.enabled;
    g_dcVersion.flags |= 1;
    g_dcVersion.enabled = 1;
    Debug::SetConsoleEchoError([](const char* text) { g_echoed.push_back(text); });
  }
  void TearDown() override {
    Debug::SetConsoleEchoError(nullptr);
    g_dcVersion.flags = m_flags;
    g_dcVersion.enabled = m_enabled;
    FS::Done();
  }
  PersistTest::MemFS* m_fs = nullptr;
  u32 m_flags = 0;
  u8 m_enabled = 0;
};

}  // namespace

TEST_F(VersionFile, WithoutTheFileTheBuiltInVersionHolds) {
  RCPtr<Version> v = LoadVersion();
  ExpectVersion(*v, kBuiltIn, "built-in");
  EXPECT_TRUE(g_echoed.empty());
}

TEST_F(VersionFile, TheFileReplacesTheBuiltInVersion) {
  m_fs->files["Version.txt"] = "2.05.007.123\r\n";
  RCPtr<Version> v = LoadVersion();
  ExpectVersion(*v, {2, 5, 7, 123, 205, "2.05", "2.05.007", "Build 7 (2.05)"}, "full file");
  // A successful load from a file logs one line, whereas the built-in version logs none.
  ASSERT_EQ(g_echoed.size(), 1u);
  EXPECT_NE(g_echoed[0].find("[Version] 2.05.007"), std::string::npos) << g_echoed[0];
  m_fs->files["Version.txt"] = "2.05";
  // The strings come out as 1.01 and not 2.05.007, which shows that each load starts again from
  // the built-in version and not from the previous result.
  v = LoadVersion();
  ExpectVersion(*v, {2, 5, 118, 35630, 101, "1.01", "1.01.118", "Build 118 (1.01)"}, "short file");
  m_fs->files["Version.txt"] = "";
  v = LoadVersion();
  ExpectVersion(*v, {0, 1, 118, 35630, 101, "1.01", "1.01.118", "Build 118 (1.01)"}, "empty file");
}

TEST_F(VersionFile, AnUnreadableFileLeavesTheBuiltInVersion) {
  m_fs->files["Version.txt"] = "9.09.009.9";
  // The file exists but cannot be opened. Unlike a missing file this is logged, though the
  // resulting version is the same.
  m_fs->failOpen = true;
  RCPtr<Version> v = LoadVersion();
  ExpectVersion(*v, kBuiltIn, "unreadable");
  ASSERT_EQ(g_echoed.size(), 1u);
  EXPECT_NE(g_echoed[0].find("[Version] Failed loading of version file Version.txt"), std::string::npos)
      << g_echoed[0];
}

// This is a plain TEST without the fixture, so it installs no file system before loading.
TEST(Version, LoadsWithoutAnyFileSystem) {
  RCPtr<Version> v = LoadVersion();
  ExpectVersion(*v, kBuiltIn, "no file system");
}
