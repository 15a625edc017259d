#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <string>

#include "devtools_support.h"
#include "qtk/fs/svn/fsSubversion.h"
#include "qtk/fs/svn/svnRun.h"

using namespace QTK;

namespace {

bool HaveSvn() {
  try {
    return SvnRun::Run({"svn", "--version", "--quiet"}, nullptr).exitCode == 0;
  } catch (const SvnRun::ExStartFailed&) {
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
    ASSERT_EQ(SvnRun::Run({"svnadmin", "create", dir / "repo"}, nullptr).exitCode, 0);
    wc = dir / "wc";
    const SvnRun::Result co = SvnRun::Run({"svn", "checkout", "-q", "file://" + (dir / "repo"), wc}, nullptr);
    ASSERT_EQ(co.exitCode, 0) << co.err;
    fs = std::make_unique<DevToolsTest::GlobalOSFS>();
  }
  void TearDown() override {
    fs.reset();
    if (!oldCwd.empty()) std::filesystem::current_path(oldCwd);
  }
  std::string Status(const std::string& path) { return SvnRun::Run({"svn", "status", "--", path}, nullptr).out; }
  void Commit() {
    const SvnRun::Result ci = SvnRun::Run({"svn", "commit", "-q", "-m", "test", wc}, nullptr);
    ASSERT_EQ(ci.exitCode, 0) << ci.err;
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
  ASSERT_EQ(SvnRun::Run({"svn", "propset", "-q", "svn:ignore", "*.o", wc}, nullptr).exitCode, 0);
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

TEST(SvnHooks, ToolsThatCannotStartThrow) {
  unsetenv("TORTOISESVN_PROCPATH");
  EXPECT_THROW(SvnCommitDialog("."), SvnRun::ExStartFailed);
  setenv("TORTOISESVN_PROCPATH", "/nonexistent/TortoiseProc.exe", 1);
  EXPECT_THROW(SvnCommitDialog("."), SvnRun::ExStartFailed);
  unsetenv("TORTOISESVN_PROCPATH");
  EXPECT_THROW(SvnRun::Run({"/nonexistent/svn"}, nullptr), SvnRun::ExStartFailed);
  EXPECT_THROW(SvnRun::Run({"true"}, "/nonexistent-folder"), SvnRun::ExStartFailed);
}

TEST(SvnHooks, RunnerCollectsBothStreams) {
  // Large enough on both streams to fill the pipes while the other is read.
  const SvnRun::Result run =
      SvnRun::Run({"sh", "-c", "head -c 200000 /dev/zero; head -c 150000 /dev/zero >&2; exit 3"}, nullptr);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out.size(), 200000u);
  EXPECT_EQ(run.err.size(), 150000u);
}
