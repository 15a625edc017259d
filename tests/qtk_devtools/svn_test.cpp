#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <string>

#include "devtools_support.h"
#include "qtk/fs/svn/fsSubversion.h"
#include "qtk/sys/reg/crReg.h"
#include "qtk/sys/system/crSystem.h"

using namespace QTK;

namespace {

DevToolsTest::RunResult Run(const std::vector<std::string>& argv) { return DevToolsTest::Run(argv); }

bool HaveSvn() {
  try {
    return ::Run({"svn", "--version", "--quiet"}).exitCode == 0;
  } catch (const ExRunProcessFailed&) {
    return false;
  }
}

// A repository and a fresh working copy "wc" in a temporary folder, which is also
// the current folder (the client finds the target lists there) and HOME (the
// client keeps its settings there).
class SvnWorkingCopy : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSvn()) GTEST_SKIP() << "no svn client";
    ASSERT_FALSE(dir.path.empty());
    oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    setenv("HOME", dir.path.c_str(), 1);
    ASSERT_EQ(::Run({"svnadmin", "create", dir / "repo"}).exitCode, 0u);
    wc = dir / "wc";
    const DevToolsTest::RunResult co = ::Run({"svn", "checkout", "-q", "file://" + (dir / "repo"), wc});
    ASSERT_EQ(co.exitCode, 0u) << co.err;
    fs = std::make_unique<DevToolsTest::GlobalOSFS>();
  }
  void TearDown() override {
    fs.reset();
    if (!oldCwd.empty()) std::filesystem::current_path(oldCwd);
  }
  std::string Status(const std::string& path) { return ::Run({"svn", "status", "--", path}).out; }
  void Commit() {
    const DevToolsTest::RunResult ci = ::Run({"svn", "commit", "-q", "-m", "test", wc});
    ASSERT_EQ(ci.exitCode, 0u) << ci.err;
  }

  DevToolsTest::TempDir dir;
  std::filesystem::path oldCwd;
  std::string wc;
  std::unique_ptr<DevToolsTest::GlobalOSFS> fs;
};

// Names that a shell would split, quote or run.
const std::list<std::string> kNames = {
    "a.xml", "two blanks  here.txt", "say \"hi\".txt", "it's & $(touch PWNED) `x`;|.txt", "-dash.txt", "at@home.txt",
};

}  // namespace

TEST(SvnTargets, ListsFolderAndNames) {
  struct Case {
    const char* folder;
    bool add;
    std::list<std::string> expected;
  } const cases[] = {
      {"data/", true, {"data", "data/a.xml", "data/b.xml"}},
      {"data/", false, {"data/a.xml", "data/b.xml"}},
      {"data\\", true, {"data", "data/a.xml", "data/b.xml"}},
      {"data", false, {"data/a.xml", "data/b.xml"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SvnTargets(c.folder, {"a.xml", "b.xml"}, c.add), c.expected) << c.folder;
  // An '@' would be read as a peg revision: a trailing '@' keeps the path literal.
  EXPECT_EQ(SvnTargets("d@1", {"x@y"}, true), (std::list<std::string>{"d@1@", "d@1/x@y@"}));
}

TEST_F(SvnWorkingCopy, AddDeleteAndStatus) {
  // In the versioned root: unversioned until added; the root itself is already
  // versioned, which the client reports and the hook leaves alone.
  for (const std::string& name : kNames) DevToolsTest::WriteFile(wc + "/" + name, "content");
  for (const std::string& name : kNames) EXPECT_FALSE(SvnIsVersioned((wc + "/" + name).c_str())) << name;
  SvnAdd(wc.c_str(), kNames);
  EXPECT_FALSE(std::filesystem::exists(dir / kSvnAddListFile));
  for (const std::string& name : kNames) {
    EXPECT_TRUE(SvnIsVersioned((wc + "/" + name).c_str())) << name;
    EXPECT_EQ(Status(wc + "/" + name + (name.find('@') != std::string::npos ? "@" : "")).rfind("A ", 0), 0u)
        << name;
  }

  // A new folder is added with the named entries only (not recursively).
  ASSERT_TRUE(std::filesystem::create_directory(wc + "/data"));
  for (const std::string& name : kNames) DevToolsTest::WriteFile(wc + "/data/" + name, "content");
  DevToolsTest::WriteFile(wc + "/data/other.txt", "content");
  EXPECT_FALSE(SvnIsVersioned((wc + "/data").c_str()));
  SvnAdd((wc + "/data/").c_str(), kNames);
  EXPECT_TRUE(SvnIsVersioned((wc + "/data").c_str()));
  for (const std::string& name : kNames) EXPECT_TRUE(SvnIsVersioned((wc + "/data/" + name).c_str())) << name;
  EXPECT_FALSE(SvnIsVersioned((wc + "/data/other.txt").c_str()));
  // No name ran as a command.
  EXPECT_FALSE(std::filesystem::exists(dir / "PWNED"));
  EXPECT_FALSE(std::filesystem::exists(wc + "/PWNED"));
  EXPECT_FALSE(std::filesystem::exists(wc + "/data/PWNED"));
  Commit();

  const std::list<std::string> gone = {"a.xml", "say \"hi\".txt", "two blanks  here.txt"};
  SvnDelete(wc.c_str(), {"data/a.xml", "data/say \"hi\".txt", "data/two blanks  here.txt"});
  EXPECT_FALSE(std::filesystem::exists(dir / kSvnRemoveListFile));
  for (const std::string& name : gone) {
    EXPECT_FALSE(std::filesystem::exists(wc + "/data/" + name)) << name;
    EXPECT_EQ(Status(wc + "/data/" + name).rfind("D ", 0), 0u) << name;
    // Scheduled for deletion, still versioned until the commit.
    EXPECT_TRUE(SvnIsVersioned((wc + "/data/" + name).c_str())) << name;
  }
  EXPECT_TRUE(SvnIsVersioned((wc + "/data/-dash.txt").c_str()));
}

TEST_F(SvnWorkingCopy, DeleteForcesModifiedAndUnversionedFiles) {
  DevToolsTest::WriteFile(wc + "/kept.txt", "one");
  SvnAdd(wc.c_str(), {"kept.txt"});
  Commit();
  DevToolsTest::WriteFile(wc + "/kept.txt", "two");  // modified
  DevToolsTest::WriteFile(wc + "/loose.txt", "x");   // never added
  SvnDelete(wc.c_str(), {"kept.txt", "loose.txt"});
  EXPECT_FALSE(std::filesystem::exists(wc + "/kept.txt"));
  EXPECT_FALSE(std::filesystem::exists(wc + "/loose.txt"));
}

TEST_F(SvnWorkingCopy, VersionedTestOutsideUnknownAndIgnored) {
  // Outside any working copy: the client says so.
  DevToolsTest::WriteFile(dir / "outside.txt", "x");
  EXPECT_FALSE(SvnIsVersioned((dir / "outside.txt").c_str()));
  // Ignored entries are not under version control either.
  ASSERT_EQ(::Run({"svn", "propset", "-q", "svn:ignore", "*.o", wc}).exitCode, 0u);
  DevToolsTest::WriteFile(wc + "/x.o", "x");
  EXPECT_FALSE(SvnIsVersioned((wc + "/x.o").c_str()));
  // The working copy's root is versioned.
  EXPECT_TRUE(SvnIsVersioned(wc.c_str()));
  // A path the client knows nothing about is an unexpected answer.
  EXPECT_THROW(SvnIsVersioned((wc + "/missing.txt").c_str()), ExSvnFailed);
  ASSERT_TRUE(std::filesystem::create_directory(wc + "/new"));
  DevToolsTest::WriteFile(wc + "/new/inside.txt", "x");
  EXPECT_THROW(SvnIsVersioned((wc + "/new/inside.txt").c_str()), ExSvnFailed);
}

// The commit dialog's program comes from the registry key "Software\TortoiseSVN"
// and gets the path as one argument, whatever it holds.
TEST(SvnHooks, CommitDialogStartsTheRegisteredProgram) {
  DevToolsTest::TempDir dir;
  setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
  // No key: the failure reaches the caller.
  EXPECT_THROW(SvnCommitDialog("."), RegKey::Exception);

  RegKey tortoise = RegKey::Open(RegKey::Open(RegKey(), "Software"), "TortoiseSVN");
  // A value that is not there gives an empty program, which cannot start.
  EXPECT_THROW(SvnCommitDialog("."), ExRunProcessFailed);
  ASSERT_TRUE(tortoise.WriteString("ProcPath", dir / "no such program"));
  EXPECT_THROW(SvnCommitDialog("."), ExRunProcessFailed);

  // A stand-in dialog that writes its arguments one a line.
  const std::string program = dir / "TortoiseProc";
  DevToolsTest::WriteFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  ASSERT_TRUE(tortoise.WriteString("ProcPath", program));
  SvnCommitDialog("my \"work\" & co; $(x)");
  EXPECT_EQ(DevToolsTest::ReadFile(program + ".args"), "/command:commit\n/path:my \"work\" & co; $(x)\n/notempfile\n");
  unsetenv("XDG_CONFIG_HOME");
}

TEST(SvnHooks, ClientThatCannotStartThrows) {
  DevToolsTest::TempDir dir;
  DevToolsTest::GlobalOSFS fs;
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  const std::filesystem::path oldCwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  setenv("PATH", (dir / "empty").c_str(), 1);
  EXPECT_THROW(SvnIsVersioned("x"), ExRunProcessFailed);
  EXPECT_THROW(SvnAdd("data", {"a.xml"}), ExRunProcessFailed);
  // The list file stays behind when the run fails.
  EXPECT_TRUE(std::filesystem::exists(dir / kSvnAddListFile));
  EXPECT_EQ(DevToolsTest::ReadFile(dir / kSvnAddListFile), "data\r\ndata/a.xml\r\n");
  EXPECT_THROW(SvnDelete("data/", {"a.xml", "b.xml"}), ExRunProcessFailed);
  EXPECT_EQ(DevToolsTest::ReadFile(dir / kSvnRemoveListFile), "data/a.xml\r\ndata/b.xml\r\n");
  setenv("PATH", oldPath.c_str(), 1);
  std::filesystem::current_path(oldCwd);
}
