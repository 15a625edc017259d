/*
 * Checks the disk file system against real files, along with the conversion of paths to and from
 * their operating-system form and the helpers built on both. Tests on the fixture run in a fresh
 * temporary folder with the disk mounted at the global root, so a relative path names the same
 * file for FS and for the standard library. They act through FS or the disk object and often
 * confirm the result with the standard library, which needs a case-sensitive host to show the
 * exact spelling stored. The current folder and the global file system are process-wide, so two
 * such tests cannot overlap in one process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/util/fsFolderEnum.h"
#include "qtk/fs/util/fsPathUtil.h"

using namespace QTK;
namespace stdfs = std::filesystem;

namespace {

// A temporary folder as the current folder, with the disk mounted as the global
// file system's root.
class DiskFS : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char dir[] = "/tmp/vostrel-disk-XXXXXX";
    m_root = mkdtemp(dir);
    m_cwd = stdfs::current_path();
    stdfs::current_path(m_root);
    m_disk = CreateOSFileSystem();
    RCPtr<IDispatchFS> dispatch = CreateDispatchFS();
    dispatch->Mount(m_disk, "");
    FS::Init(dispatch.Get());
  }
  // The global file system is shut down first, and the process leaves the temporary folder before
  // that folder is removed.
  void TearDown() override {
    FS::Done();
    stdfs::current_path(m_cwd);
    // Owner rights are restored on the root so that a test which took them away cannot block the
    // removal.
    stdfs::permissions(m_root, stdfs::perms::owner_all);
    stdfs::remove_all(m_root);
  }
  // A bare name such as "f" has an empty parent path, which cannot be created as a folder, so "."
  // stands in for it. The temporary stream closes at the end of its statement, so the text is on
  // disk when the call returns.
  void Put(const std::string& rel, const std::string& text = "x") {
    stdfs::create_directories(stdfs::path(rel).parent_path().empty() ? "." : stdfs::path(rel).parent_path());
    std::ofstream(rel, std::ios::binary) << text;
  }
  // Reads past the tested file system. A file that cannot be opened gives an empty string, so a
  // match with non-empty text also proves that the file exists.
  static std::string Slurp(const std::string& rel) {
    std::ifstream in(rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string m_root, m_cwd;
  RCPtr<IFileSystem> m_disk;
};

}  // namespace

// Several accepted rows are near misses of the refusals in the next test: "a/b./" passes but
// "a/b." does not, and "a/con" passes but "a/con.txt" does not.
TEST(ToOSPath, AcceptsAndConvertsPaths) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"data/maps/a.txt", "data/maps/a.txt"},
      {"data\\maps\\a.txt", "data/maps/a.txt"},
      {"C:/x", "C:/x"},
      {"c:x", "c:x"},
      {"Game:/x", "Game:/x"},
      {"./a", "./a"},
      {"../a", "../a"},
      {"a//b", "a//b"},
      {"a/", "a/"},
      {"a./b", "a./b"},
      {"a/b./", "a/b./"},
      {"a/con", "a/con"},
      {"a/console.txt", "a/console.txt"},
      {"a/com1.txt", "a/com1.txt"},
      {"\\\\server/share", "//server/share"},
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(CWinFS::ToOSPath(c.in), c.out) << c.in;
}

TEST(ToOSPath, RefusesNamesTheOriginalPlatformCannotStore) {
  // Turns the exception into the offending character, or -1 if nothing was thrown. Going through
  // unsigned char keeps bytes from 0x80 upwards positive, so none of them can be mistaken for -1.
  auto charOf = [](const char* path) -> int {
    try {
      CWinFS::ToOSPath(path);
    } catch (const CWinFS::InvalidChar& e) {
      EXPECT_EQ(e.GetPath(), path);
      return static_cast<unsigned char>(e.GetChar());
    }
    return -1;
  };
  // The reported character is a backslash although the input holds only forward slashes.
  EXPECT_EQ(charOf("//a"), '\\');
  // A colon is refused here in the second part of the path, while "C:/x" and "Game:/x" are
  // accepted above.
  EXPECT_EQ(charOf("a/b:c"), ':');
  EXPECT_EQ(charOf("a|b"), '|');
  EXPECT_EQ(charOf("a\tb"), '\t');
  EXPECT_EQ(charOf("a*"), '*');
  EXPECT_THROW(CWinFS::ToOSPath("a/b."), CWinFS::EndsWithDot);
  EXPECT_THROW(CWinFS::ToOSPath("a/.."), CWinFS::EndsWithDot);
  EXPECT_THROW(CWinFS::ToOSPath("."), CWinFS::EndsWithDot);
  EXPECT_THROW(CWinFS::ToOSPath("a/ b"), CWinFS::BeginsWithSpace);
  // A space at the end of a folder name raises the same exception type as one at the start.
  EXPECT_THROW(CWinFS::ToOSPath("a/b /c"), CWinFS::BeginsWithSpace);
  EXPECT_THROW(CWinFS::ToOSPath("a/con.txt"), CWinFS::ReservedWinName);
  // The reserved names are matched without regard to letter case.
  EXPECT_THROW(CWinFS::ToOSPath("a/Nul.x"), CWinFS::ReservedWinName);
  EXPECT_THROW(CWinFS::ToOSPath("clock$.x"), CWinFS::ReservedWinName);
  // Each kind is a file-system exception with the throw site.
  try {
    CWinFS::ToOSPath("a/con.txt");
  } catch (const FS::Exception& e) {
    EXPECT_GT(e.GetLine(), 0);
  }
}

// Just the leading pair survives; the separator after "srv" becomes a forward slash, as do those
// in the drive path.
TEST(FromOSPath, KeepsTwoLeadingBackslashes) {
  EXPECT_EQ(CWinFS::FromOSPath("\\\\srv\\x"), "\\\\srv/x");
  EXPECT_EQ(CWinFS::FromOSPath("C:\\dir\\f"), "C:/dir/f");
  EXPECT_EQ(CWinFS::FromOSPath(""), "");
}

TEST_F(DiskFS, CreateWriteReadAnyCase) {
  FS::CreatePath("Data/Sub");
  {
    // The inner scope releases this block before the file is read directly and reopened with
    // different access and sharing.
    RCPtr<IBlock> b = FS::Open("Data/Config.ini", FS::fRead | FS::fWrite | FS::fCreate | FS::fTruncate);
    EXPECT_EQ(b->GetSize(), 0u);
    EXPECT_THROW(b->Write(0, "abc", 3), FS::Exception);  // never grows by writing
    b->SetSize(3);
    b->Write(0, "abc", 3);
    char buf[3];
    b->Read(0, buf, 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    b->SetSize(6);  // grown bytes read as zero
    // Filled with ones beforehand, so the zeros found afterwards must have come from the read.
    char grown[3] = {1, 1, 1};
    b->Read(3, grown, 3);
    EXPECT_EQ(std::memcmp(grown, "\0\0\0", 3), 0);
  }
  EXPECT_EQ(Slurp("Data/Config.ini").size(), 6u);
  RCPtr<IBlock> r = FS::Open("data/CONFIG.INI", FS::fRead | FS::fShareRead);
  EXPECT_EQ(r->GetSize(), 6u);
  char c;
  EXPECT_THROW(r->Read(6, &c, 1), FS::Exception);  // one byte past the end
  // The block was opened without fWrite, so both writing and resizing report write protection,
  // even where the range is valid.
  EXPECT_THROW(r->Write(0, "z", 1), FS::ExWriteProtect);
  EXPECT_THROW(r->SetSize(1), FS::ExWriteProtect);
  EXPECT_TRUE(FS::Exists("DATA/sub"));
  EXPECT_EQ(FS::GetAttributes("DATA/sub"), FS::aFolder);
  EXPECT_EQ(m_disk->GetSize("data/config.INI"), 6u);
  // A folder has size 0 while a missing name throws, so a zero never means "not found" here.
  EXPECT_EQ(m_disk->GetSize("data"), 0u);
  EXPECT_THROW(m_disk->GetSize("missing"), FS::Exception);
}

TEST_F(DiskFS, OpenFlagsAndErrors) {
  Put("f.txt", "hello");
  // fCreate without fTruncate insists on a new file. The check that follows shows that the refused
  // open left the old text alone.
  EXPECT_THROW(FS::Open("f.txt", FS::fWrite | FS::fCreate), FS::Exception);  // create-new on an existing file
  EXPECT_EQ(Slurp("f.txt"), "hello");
  EXPECT_THROW(FS::Open("missing.txt", FS::fRead), FS::ExFileNotFound);
  // A missing folder on the way is told apart from a missing file in a folder that exists.
  EXPECT_THROW(FS::Open("nofolder/missing.txt", FS::fRead), FS::ExPathNotFound);
  EXPECT_THROW(FS::Open("g.txt", FS::fWrite | FS::fTruncate), FS::ExFileNotFound);  // must exist
  RCPtr<IBlock> t = FS::Open("F.TXT", FS::fWrite | FS::fTruncate);
  EXPECT_EQ(t->GetSize(), 0u);
  t = nullptr;
  // The same invalid name throws from Open but is simply absent for Exists.
  EXPECT_THROW(FS::Open("a|b", FS::fRead), CWinFS::InvalidChar);
  EXPECT_FALSE(FS::Exists("a|b"));  // Exists never throws
  // Sharing: a file held for reading without shared writing refuses a writer.
  Put("s.txt", "data");
  RCPtr<IBlock> reader = FS::Open("s.txt", FS::fRead | FS::fShareRead);
  // The refused open asked for truncation, so the text is checked next to show that the sharing
  // test comes before any change to the file.
  EXPECT_THROW(FS::Open("S.txt", FS::fWrite | FS::fCreate | FS::fTruncate), FS::ExSharingViolation);
  EXPECT_EQ(Slurp("s.txt"), "data");
  EXPECT_THROW(FS::Delete("s.txt"), FS::ExSharingViolation);
  RCPtr<IBlock> second = FS::Open("s.txt", FS::fRead | FS::fShareRead);
  // Both readers must let go before the delete can succeed; a single open block is enough to
  // refuse it.
  reader = nullptr;
  second = nullptr;
  FS::Delete("S.TXT");
  EXPECT_FALSE(FS::Exists("s.txt"));
}

TEST_F(DiskFS, RenameKeepsBothWhenTheTargetExists) {
  Put("a.txt", "A");
  Put("b.txt", "B");
  // The target differs from the existing "b.txt" in letter case alone and still counts as taken.
  EXPECT_THROW(FS::Rename("a.txt", "B.TXT"), FS::Exception);
  EXPECT_EQ(Slurp("a.txt"), "A");
  EXPECT_EQ(Slurp("b.txt"), "B");
  FS::Rename("A.txt", "c.txt");
  EXPECT_FALSE(stdfs::exists("a.txt"));
  EXPECT_EQ(Slurp("c.txt"), "A");
  // Source and target resolve to the same file here, so the rule against existing targets must not
  // apply to it.
  FS::Rename("c.txt", "C.txt");  // a change of case only
  EXPECT_TRUE(stdfs::exists("C.txt"));
  EXPECT_FALSE(stdfs::exists("c.txt"));
  FS::CreatePath("dir/inner");
  EXPECT_THROW(FS::Rename("dir", "dir/inner/dir2"), FS::Exception);  // into its own subtree
  EXPECT_TRUE(stdfs::is_directory("dir/inner"));
}

TEST_F(DiskFS, DeleteAttributesAndCreatePath) {
  FS::CreatePath("a/b/c");
  // Without case matching this would build a second tree named "A" beside the first, which the
  // check on "A" would catch.
  FS::CreatePath("A/B/c");  // exists already, in another case
  EXPECT_TRUE(stdfs::is_directory("a/b/c"));
  EXPECT_FALSE(stdfs::exists("A"));
  Put("a/b/file", "1");
  // Delete refuses a folder with contents; DeleteTree below is the call that removes them too.
  EXPECT_THROW(FS::Delete("a/b"), FS::Exception);  // not empty
  EXPECT_THROW(m_disk->SetAttributes("a/b/file", FS::aFolder, 0), FS::Exception);
  // The second argument holds the bits to set and the third the bits to clear. The bit is set
  // first so that the later call, which names it in both, has something to undo.
  m_disk->SetAttributes("a/b/file", FS::aReadOnly, 0);
  EXPECT_EQ(FS::GetAttributes("a/b/file") & FS::aReadOnly, FS::aReadOnly);
  m_disk->SetAttributes("a/b/file", FS::aReadOnly, FS::aReadOnly);  // clear wins
  EXPECT_EQ(FS::GetAttributes("a/b/file") & FS::aReadOnly, 0u);
  EXPECT_THROW(FS::GetAttributes("a/nothing"), FS::ExFileNotFound);
  FS::DeleteTree("A");
  EXPECT_FALSE(stdfs::exists("a"));
}

TEST_F(DiskFS, ListingsSkipDotNamesAndGiveEachEntryOnce) {
  Put("d/b.txt");
  Put("d/A.txt");
  Put("d/.hidden");
  stdfs::create_directories("d/sub");
  // The folder is asked for as "D" but stored as "d". Paths keep the caller's spelling of the
  // folder, while entry names come as they are on disk.
  RCPtr<FS::IEnum> e = FS::Enum("D");
  std::vector<std::string> names, paths;
  for (; e->IsValid(); e->Next()) {
    names.push_back(e->GetName());
    paths.push_back(e->GetPath());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "sub"}));
  EXPECT_EQ(paths, (std::vector<std::string>{"D/A.txt", "D/b.txt", "D/sub"}));
  // Past the end the name throws, whereas the attributes quietly read as 0.
  EXPECT_THROW(e->GetName(), FS::Exception);
  EXPECT_EQ(e->GetAttributes(), 0u);
  // A missing folder throws; an empty one gives an enumerator that is invalid from the start.
  EXPECT_THROW(FS::Enum("nothere"), FS::ExPathNotFound);
  stdfs::create_directories("empty");
  EXPECT_FALSE(FS::Enum("empty")->IsValid());
  EXPECT_TRUE(m_disk->Exists("d"));
  RCPtr<FS::IEnum> dot;
  // Enum takes "." even though ToOSPath refuses that path on its own.
  m_disk->Enum(dot, ".");
  EXPECT_TRUE(dot->IsValid());
}

TEST_F(DiskFS, NamedAttributes) {
  Put("f", "x");
  RCPtr<IBlock> v;
  FS::GetAttribute(v, "F", FS::OSPathId());
  ASSERT_TRUE(v);
  std::string os(v->GetSize(), 0);
  v->Read(0, os.data(), v->GetSize());
  // The value is the full path in its stored spelling, "f" and not "F", with no terminating NUL
  // counted in its size. The expected root is made canonical because the temporary folder may be
  // reached through a link.
  EXPECT_EQ(os, stdfs::canonical(m_root).string() + "/f");
  std::string viaFree;
  EXPECT_TRUE(FS::GetOSPath(viaFree, "f"));
  EXPECT_EQ(viaFree, os);
  FS::GetAttribute(v, "f", FS::ModificationTimeId());
  ASSERT_TRUE(v);
  ASSERT_EQ(v->GetSize(), 16u);
  u8 t[16];
  FS::ReadTimeAttribute("f", t);
  // Both fields are 16 bits wide with the low byte first: bytes 12 and 0 at offsets 2 and 3 give
  // month 12.
  const u16 month = static_cast<u16>(t[2] | t[3] << 8), weekday = static_cast<u16>(t[4] | t[5] << 8);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_LE(weekday, 6);
  stdfs::create_directories("folder");
  FS::GetAttribute(v, "folder", FS::CreationTimeId());
  EXPECT_TRUE(v);
  FS::GetAttribute(v, "f", StringId("Colour"));
  // The handle still held the creation time, so an unknown attribute has to clear it and not just
  // leave it untouched.
  EXPECT_FALSE(v);
}

TEST_F(DiskFS, RecursiveListingsWithMasks) {
  Put("t/a/x");
  Put("t/a/y");
  Put("t/b");
  // A folder's contents come before the folder itself, so "t/a/x" and "t/a/y" precede "t/a".
  EXPECT_EQ(FS::ListFilesRecursive("t", "*"), (std::vector<std::string>{"t/a/x", "t/a/y", "t/a", "t/b"}));
  EXPECT_EQ(FS::ListFilesRecursive("t/", "*"), FS::ListFilesRecursive("t", "*"));
  Put("s/save0001.sav");
  Put("s/notes.txt");
  stdfs::create_directories("s/folder.txt/inner");
  EXPECT_EQ(FS::ListFiles("s", "*.SAV"), (std::vector<std::string>{"s/save0001.sav"}));
  // Masks apply to folders as well as files: "folder.txt" is listed, and its child "inner" is left
  // out because it does not match.
  EXPECT_EQ(FS::ListFilesRecursive("s", "*.txt"), (std::vector<std::string>{"s/folder.txt", "s/notes.txt"}));
  Put("m/a+b.txt");
  // A mask spelt exactly like this file finds nothing, so a name containing a plus sign cannot
  // serve as its own mask.
  EXPECT_TRUE(FS::ListFiles("m", "a+b.txt").empty());
  stdfs::create_directories("e/one");
  stdfs::create_directories("e/two");
  EXPECT_EQ(FS::ListFilesRecursive("e", "*"), (std::vector<std::string>{"e/one", "e/two"}));
  stdfs::create_directories("nothing");
  EXPECT_FALSE(CFolderEnum::Create("nothing")->IsValid());
  EXPECT_THROW(FS::ListFiles("absent", "*"), FS::ExPathNotFound);
}

TEST_F(DiskFS, WholeFiles) {
  // The explicit length of 5 keeps the NUL and the two characters after it, and all five bytes
  // reach the disk.
  EXPECT_TRUE(FS::WriteStringToFile("w.txt", std::string("ab\0cd", 5)));
  EXPECT_EQ(Slurp("w.txt"), std::string("ab\0cd", 5));
  std::string text = "unchanged";
  EXPECT_TRUE(FS::ReadWholeFile("W.TXT", text));
  EXPECT_EQ(text, "ab");  // the text stops at the first NUL
  text = "unchanged";
  EXPECT_FALSE(FS::ReadWholeFile("none.txt", text));
  // A failed read leaves the caller's text as it was, while an empty file succeeds and clears it;
  // the return value tells the two apart.
  EXPECT_EQ(text, "unchanged");
  Put("zero", "");
  EXPECT_TRUE(FS::ReadWholeFile("zero", text));
  EXPECT_EQ(text, "");
  FS::WriteLinesToFile("lines", {"a", "b"});
  // The last line gets its CR LF as well.
  EXPECT_EQ(Slurp("lines"), "a\r\nb\r\n");
  EXPECT_FALSE(FS::WriteStringToFile("bad|name", "x"));
}

TEST_F(DiskFS, DeleteTreeStaysInsideTheTree) {
  Put("outside/keep", "k");
  Put("tree/sub/f");
  // The link target is made absolute because a relative one would be resolved from "tree".
  // Deleting the tree must remove the link itself and not follow it.
  stdfs::create_directory_symlink(stdfs::absolute("outside"), "tree/link");
  FS::DeleteTree("tree");
  EXPECT_FALSE(stdfs::exists("tree"));
  EXPECT_EQ(Slurp("outside/keep"), "k");
}

TEST_F(DiskFS, UnpackedAndSynchedFolders) {
  stdfs::create_directories("plain");
  stdfs::create_directories("worked/.svn");
  Put("file");
  EXPECT_TRUE(IsFolderUnpacked("plain"));
  EXPECT_FALSE(IsFolderUnpacked("file"));
  EXPECT_FALSE(IsFolderUnpacked("missing"));
  EXPECT_FALSE(IsFolderSynched("plain"));
  EXPECT_TRUE(IsFolderSynched("worked"));
}

// A ".." is folded into the part before it when a separator follows: "a/b/../c" gives "a/c", but
// the final ".." of "a/b/.." stays. Folding away the first part leaves its slash, so "a/../b"
// becomes "/b".
TEST(PathStrings, NormalizeStripAndSplit) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a//b", "a/b"},         {"a/./b", "a/b"},   {"a/b/../c", "a/c"}, {"../a", "../a"},
      {"a/b/..", "a/b/.."},    {"a/../b", "/b"},   {"a/../../b", "/b"}, {"a/b/c/../../d", "a/d"},
      {"", ""},                {"a/", "a/"},
  };
  for (const Case& c : cases) {
    char buffer[64];
    // NormalizePath edits its argument in place, so each literal is copied into a writable buffer
    // first.
    std::strcpy(buffer, c.in);
    NormalizePath(buffer);
    EXPECT_STREQ(buffer, c.out) << c.in;
  }
  std::string p = "a/b/c";
  // A trailing slash is dropped before the last part is cut, which is why the second call takes
  // "a/b/" to "a/". The result is false when no slash remains, as with "abc/", which still loses
  // its slash.
  EXPECT_TRUE(FS::StripLastPathPart(p));
  EXPECT_EQ(p, "a/b/");
  EXPECT_TRUE(FS::StripLastPathPart(p));
  EXPECT_EQ(p, "a/");
  p = "abc";
  EXPECT_FALSE(FS::StripLastPathPart(p));
  EXPECT_EQ(p, "abc");
  p = "abc/";
  EXPECT_FALSE(FS::StripLastPathPart(p));
  EXPECT_EQ(p, "abc");
  std::string first = "x", rest = "y";
  FS::SplitFirstPathPart("a/b/c", first, rest);
  EXPECT_EQ(first, "a");
  EXPECT_EQ(rest, "b/c");
  // With no slash the whole path goes to the rest and the first part is emptied, so a single name
  // is handled as the remainder.
  FS::SplitFirstPathPart("abc", first, rest);
  EXPECT_EQ(first, "");
  EXPECT_EQ(rest, "abc");
  FS::SplitFirstPathPart("/x", first, rest);
  EXPECT_EQ(first, "");
  EXPECT_EQ(rest, "x");
  FS::SplitFirstPathPart("", first, rest);
  EXPECT_EQ(first + rest, "");
}

// Here Exists lets the invalid-name exception through, and a missing file has size 0 where the
// disk file system above throws.
TEST(Win9xFS, InvalidNamesReachTheCallerAndSizesAreZero) {
  RCPtr<IFileSystem> fs(new CWin9xFS());
  EXPECT_THROW(fs->Exists("a|b"), CWinFS::InvalidChar);
  EXPECT_EQ(fs->GetSize("/etc/hostname"), 0u);
  EXPECT_EQ(fs->GetSize("missing"), 0u);
}
