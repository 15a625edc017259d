/*
 * Tests two parts of the file layer on real files in temporary folders: finding a path whatever
 * the case of its letters, and refusing opens that conflict with one already held. The case tests
 * compare ResolveCase's returned spelling with what is on disk, also after the folder has changed.
 * The sharing tests hold one open, try a second and then close both, since an open left behind
 * would affect later attempts on the same file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/CaseFold.h"
#include "platform/files/ShareTable.h"

namespace fs = std::filesystem;

namespace {
struct TempFolder {
  TempFolder() {
    char dir[] = "/tmp/vostrel-files-XXXXXX";
    // mkdtemp writes the final name into the array, which is why it is a local array and not a
    // pointer to a literal.
    path = mkdtemp(dir);
  }
  ~TempFolder() { fs::remove_all(path); }
  void Write(const std::string& rel, const std::string& text = "x") {
    // An output stream does not create missing folders, so the parents are made first. The stream
    // below is a temporary and closes at the end of its statement, so the text is written before
    // Write returns.
    fs::create_directories(fs::path(path + "/" + rel).parent_path());
    std::ofstream(path + "/" + rel) << text;
  }
  std::string path;
};
}  // namespace

TEST(CaseFold, ResolvesEveryComponentInAnyCase) {
  TempFolder t;
  t.Write("data/Maps/Alpha.txt");
  EXPECT_EQ(Platform::ResolveCase(t.path + "/DATA/maps/ALPHA.TXT"), t.path + "/data/Maps/Alpha.txt");
  EXPECT_EQ(Platform::ResolveCase(t.path + "/data/Maps/Alpha.txt"), t.path + "/data/Maps/Alpha.txt");
  // A missing name keeps the caller's spelling below the part that exists.
  EXPECT_EQ(Platform::ResolveCase(t.path + "/DATA/New/File.TXT"), t.path + "/data/New/File.TXT");
  // Dot components stay in the result, and the names around them are still corrected one by one.
  EXPECT_EQ(Platform::ResolveCase(t.path + "/Data/./maps/../MAPS/alpha.txt"),
            t.path + "/data/./Maps/../Maps/Alpha.txt");
  EXPECT_EQ(Platform::ResolveCase(""), "");
}

TEST(CaseFold, RelativePathsAndExactSpellingWins) {
  TempFolder t;
  t.Write("dir/readme");
  t.Write("dir/README");
  // Remembered because the test moves into its temporary folder, which is deleted at the end;
  // later tests need a working folder that exists.
  const std::string cwd = fs::current_path();
  ASSERT_EQ(chdir(t.path.c_str()), 0);
  EXPECT_EQ(Platform::ResolveCase("DIR/readme"), "dir/readme");
  EXPECT_EQ(Platform::ResolveCase("DIR/README"), "dir/README");
  EXPECT_EQ(Platform::ResolveCase("dir/ReadMe"), "dir/README");  // the first in byte order
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST(CaseFold, CacheNoticesChangedFolders) {
  TempFolder t;
  t.Write("a/one");
  // This first lookup lets the cache learn folder "a" before it changes.
  EXPECT_EQ(Platform::ResolveCase(t.path + "/A/ONE"), t.path + "/a/one");
  // A file added behind the cache's back is found: the folder's stamp changed.
  t.Write("a/Two");
  EXPECT_EQ(Platform::ResolveCase(t.path + "/A/TWO"), t.path + "/a/Two");
  fs::remove(t.path + "/a/Two");
  // With the file gone, the caller's "TWO" comes back instead of the remembered "Two".
  EXPECT_EQ(Platform::ResolveCase(t.path + "/A/TWO"), t.path + "/a/TWO");
  EXPECT_GT(Platform::CachedFolderCount(), 0u);
  Platform::ForgetAllFolders();
  EXPECT_EQ(Platform::CachedFolderCount(), 0u);
}

TEST(ShareTable, OpensConflictAsWindowsSharingRules) {
  TempFolder t;
  t.Write("f", "hello");
  const std::string f = t.path + "/f";
  using namespace Platform;
  // Two opens fit together only if each one's share covers the other's access. In the second row
  // the holder shares reading, so a writer is refused; in the third it shares writing too, and the
  // writer shares the holder's reading, so both may stay open.
  struct Case {
    unsigned heldAccess, heldShare, access, share;
    bool allowed;
  } cases[] = {
      {kAccessRead, kAccessRead, kAccessRead, kAccessRead, true},
      {kAccessRead, kAccessRead, kAccessWrite, kAccessRead, false},
      {kAccessRead, kAccessRead | kAccessWrite, kAccessWrite, kAccessRead, true},
      {kAccessWrite, 0, kAccessRead, kAccessRead | kAccessWrite, false},
      {kAccessRead, kAccessRead | kAccessWrite, kAccessRead, 0, false},  // the new open refuses sharing
      {kAccessRead | kAccessWrite, kAccessRead | kAccessWrite, kAccessRead | kAccessWrite,
       kAccessRead | kAccessWrite, true},
  };
  for (const Case& c : cases) {
    OpenRequest held;
    held.access = c.heldAccess;
    held.share = c.heldShare;
    const int a = OpenShared(f, held);
    ASSERT_GE(a, 0);
    OpenRequest second;
    second.access = c.access;
    second.share = c.share;
    const int b = OpenShared(f, second);
    EXPECT_EQ(b >= 0, c.allowed);
    if (b < 0) {
      EXPECT_EQ(errno, EBUSY);
    }
    // The first open still holds the file, whether or not the second was allowed.
    EXPECT_TRUE(IsOpenShared(f));
    CloseShared(b);
    CloseShared(a);
    EXPECT_FALSE(IsOpenShared(f));
  }
}

TEST(ShareTable, RefusedTruncationKeepsTheContent) {
  TempFolder t;
  t.Write("f", "hello");
  const std::string f = t.path + "/f";
  Platform::OpenRequest reader;
  reader.access = Platform::kAccessRead;
  reader.share = Platform::kAccessRead;
  const int a = Platform::OpenShared(f, reader);
  Platform::OpenRequest writer;
  writer.access = Platform::kAccessWrite;
  writer.create = writer.truncate = true;
  // The reader shares reading only, so the writer must be refused before its truncation takes
  // effect. The size of 5 below shows that "hello" survived.
  EXPECT_LT(Platform::OpenShared(f, writer), 0);
  EXPECT_EQ(fs::file_size(f), 5u);
  Platform::CloseShared(a);
  // The same request succeeds once the reader is closed, and now it does empty the file.
  const int b = Platform::OpenShared(f, writer);
  EXPECT_GE(b, 0);
  EXPECT_EQ(fs::file_size(f), 0u);
  Platform::CloseShared(b);
}
