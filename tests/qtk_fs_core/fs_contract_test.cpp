// The file-system contract as the in-memory file system keeps it: open flags and
// their errors, sharing, block bounds, attribute bits, listings and the exception
// family.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

#include "fsTestUtil.h"

namespace QTK {
namespace {

using Test::Paths;
using Test::ReadAll;
using Test::ThrownKind;

// Each test drives the in-memory file system directly and compares results, block sizes and the
// names of thrown exceptions. The fixture gives it a small tree: a three-byte file, an empty
// folder and a read-only file of two bytes. ThrownKind turns a throw into its What() text, so
// tables can hold "" for success beside an exception name for failure. Where a test shares one
// tree between its steps, blocks have to be closed before a conflicting open, delete or rename.
// The thread test also installs the file system globally and must take it down again with Done.
struct FsFixture : ::testing::Test {
  RCPtr<CMemFS> fs = CreateMemFS();
  // The framework calls this before each test, and the open-flag test calls it again by hand after
  // replacing fs, so it may rely only on an empty file system. "Data" needs no step of its own
  // because writing the first file brings it into being.
  void SetUp() override {
    fs->WriteFile("Data/File.txt", "abc");
    fs->CreatePath("Data/Empty");
    fs->WriteFile("Data/ro.txt", "ro");
    fs->SetAttributes("Data/ro.txt", FS::aReadOnly, 0);
  }
};

TEST(FsExceptions, FamilyAndNames) {
  // These checks fail at compile time. They fix which handlers catch what: one for FS::ExNotFound
  // takes a missing file, folder or volume alike.
  static_assert(std::is_base_of_v<::QTK::Exception, FS::Exception>);
  static_assert(std::is_base_of_v<FS::ExNotFound, FS::ExFileNotFound>);
  static_assert(std::is_base_of_v<FS::ExNotFound, FS::ExPathNotFound>);
  static_assert(std::is_base_of_v<FS::ExPathNotFound, FS::ExVolumeNotFound>);
  static_assert(std::is_base_of_v<FS::Exception, IDispatchFS::Exception>);
  static_assert(std::is_base_of_v<IDispatchFS::Exception, IDispatchFS::ExRenameCrossFSs>);
  static_assert(std::is_base_of_v<::QTK::Exception, ExMemBlockNotSizable>);
  // The block error stands outside the file-system family, so a handler for FS::Exception does not
  // catch it.
  static_assert(!std::is_base_of_v<FS::Exception, ExMemBlockNotSizable>);
  // rfind with start position 0 can match only at the very front, so a result of 0 means the name
  // begins with "Ex".
  for (auto kind : {FS::ExAccessDenied().What(), FS::ExSharingViolation().What(),
                    FS::ExWriteProtect().What(), FS::ExDiskFull().What(),
                    FS::ExTooManyOpenFiles().What(), FS::ExNotReady().What(),
                    FS::ExNoMoreFiles().What(), FS::ExNoUnicodeTranslation().What()})
    EXPECT_EQ(kind.rfind("Ex", 0), 0u) << kind;
  EXPECT_EQ(FS::ExFileNotFound().What(), "ExFileNotFound");
  // The unspecialised class answers just "Exception". A row below that expects this text therefore
  // proves a throw but does not tell its cause.
  EXPECT_EQ(FS::Exception().What(), "Exception");
  EXPECT_EQ(IDispatchFS::ExRenameCrossFSs().What(), "ExRenameCrossFSs");
}

TEST(FsExceptions, ThrowSiteIsCarriedAndCopied) {
  int line = 0;
  try {
    // The throw must stay on the line directly after this one, or the expected number no longer
    // matches the recorded one.
    line = __LINE__ + 1;
    QTK_THROW(FS::ExFileNotFound());
  } catch (const FS::ExNotFound& e) {
    // Copying into the base type slices the object down to ExNotFound; the file and line have to
    // survive that.
    FS::ExNotFound copy = e;
    EXPECT_EQ(copy.GetLine(), line);
    // Only a part of the name is compared, because the recorded file name may carry a directory in
    // front.
    EXPECT_NE(std::string(copy.GetFile()).find("fs_contract_test.cpp"), std::string::npos);
  }
}

// One row of the open table. sizeAfter is looked at only when kind is empty, while existsAfter is
// checked after failures too.
struct OpenCase {
  const char* path;
  u32 flags;
  const char* kind;   // "" when the open succeeds
  int sizeAfter;      // the block's size after a successful open
  bool existsAfter;
};

TEST_F(FsFixture, OpenFlagsAndTheirErrors) {
  const OpenCase cases[] = {
      {"Data/File.txt", 0x11, "", 3, true},               // read an existing file unchanged
      {"data/FILE.TXT", 0x01, "", 3, true},               // case does not matter
      {"Data/missing.txt", 0x11, "ExFileNotFound", 0, false},
      {"NoDir/x.txt", 0x11, "ExPathNotFound", 0, false},
      {"NoDir/x.txt", 0x0E, "ExPathNotFound", 0, false},  // a refused create creates nothing
      {"Data/new.txt", 0x0E, "", 0, true},                 // create or replace: new
      {"Data/File.txt", 0x0E, "", 0, true},                // create or replace: emptied
      {"Data/File.txt", 0x06, "Exception", 0, true},       // create alone: must be new
      {"Data/new2.txt", 0x06, "", 0, true},
      {"Data/File.txt", 0x0A, "", 0, true},                // truncate alone: emptied
      {"Data/missing.txt", 0x0A, "ExFileNotFound", 0, false},
      {"Data/Empty", 0x11, "ExAccessDenied", 0, true},     // a folder is no file
      {"Data/ro.txt", 0x33, "ExAccessDenied", 0, true},    // read-only: no write access
      {"Data/ro.txt", 0x09, "ExAccessDenied", 0, true},    // nor truncation
      {"Data/ro.txt", 0x11, "", 2, true},
      {"Data//File.txt", 0x11, "ExPathNotFound", 0, false},
  };
  for (const OpenCase& c : cases) {
    // Rows create, empty and refuse files, so without a new tree the outcome of one would leak
    // into the next. "Data/File.txt" is emptied by an 0x0E row, for instance, and a later row
    // would no longer start from three bytes.
    fs = CreateMemFS();  // fresh content for each row
    SetUp();
    RCPtr<IBlock> block;
    EXPECT_EQ(ThrownKind([&] { fs->Open(block, c.path, c.flags); }), c.kind)
        << c.path << " " << c.flags;
    // The first character of kind is the terminating zero exactly when the row expects success.
    if (!*c.kind) {
      ASSERT_TRUE(block);
      EXPECT_EQ(block->GetSize(), u32(c.sizeAfter)) << c.path << " " << c.flags;
    } else {
      // A refused open must hand out no block, even though the call takes it by reference.
      EXPECT_FALSE(block);
    }
    // Folders count as existing here: "Data/Empty" stays true after its open is refused. The 0x0E
    // row for "NoDir/x.txt" stays false, so neither the file nor its folder was made.
    EXPECT_EQ(fs->Exists(c.path), c.existsAfter) << c.path;
  }
}

TEST_F(FsFixture, MissingEntriesAreCaughtAsNotFound) {
  // The first path lacks only the file, the second already lacks the folder. They throw different
  // types, and one handler for the common base has to take both.
  for (const char* path : {"Data/missing.txt", "NoDir/x.txt"}) {
    bool caught = false;
    try {
      RCPtr<IBlock> block;
      fs->Open(block, path, 0x11);
    } catch (const FS::ExNotFound&) {
      caught = true;
    }
    EXPECT_TRUE(caught) << path;
  }
}

// The low hex digit of the flags is the access and the high digit what the opener shares, with 1
// for reading and 2 for writing in both. Two opens agree when each one's low digit is contained in
// the other's high digit. For 0x23 then 0x13, the first has access 3 but the second shares only 1,
// so the second open is refused.
TEST_F(FsFixture, SharingFollowsBothSidesOfEachOpen) {
  struct Case {
    u32 first, second;
    bool allowed;
  } cases[] = {
      {0x11, 0x11, true},   // both read, both share reading
      {0x01, 0x11, false},  // the first shares nothing
      {0x11, 0x01, false},  // the second shares nothing, the first reads
      {0x11, 0x03, false},  // the second writes, the first shares only reading
      {0x33, 0x33, true},   // fully shared
      {0x31, 0x33, true},
      {0x23, 0x13, false},  // the second does not share writing with the first writer
  };
  for (const Case& c : cases) {
    RCPtr<IBlock> first, second;
    fs->Open(first, "Data/File.txt", c.first);
    EXPECT_EQ(ThrownKind([&] { fs->Open(second, "Data/File.txt", c.second); }),
              c.allowed ? "" : "ExSharingViolation")
        << std::hex << c.first << " " << c.second;
    // Once the first is closed the second open goes through.
    first.Release();
    // After a refused open this pointer is already empty, and releasing it changes nothing.
    second.Release();
    // Zero here also shows that a refused open was not left in the count.
    EXPECT_EQ(fs->GetOpenCount(), 0u);
    EXPECT_EQ(ThrownKind([&] { fs->Open(second, "Data/File.txt", c.second); }), "");
  }
}

TEST_F(FsFixture, BlocksNeverGrowByWritingAndHonourTheirAccess) {
  RCPtr<IBlock> reader, writer;
  // 0x31 reads but shares writing as well; with 0x11 the writer opened below would meet a sharing
  // violation.
  fs->Open(reader, "Data/File.txt", 0x31);
  // Offset 0 lies inside the three bytes, so it is the missing write access that refuses this
  // call, not the bounds.
  EXPECT_EQ(ThrownKind([&] { reader->Write(0, "x", 1); }), "ExWriteProtect");
  EXPECT_EQ(ThrownKind([&] { reader->SetSize(1); }), "ExWriteProtect");

  fs->Open(writer, "Data/File.txt", 0x33);
  // Byte 3 is one past the end of "abc". A write has to fit the present size, so the file is
  // enlarged with SetSize first and written after.
  EXPECT_EQ(ThrownKind([&] { writer->Write(3, "d", 1); }), "Exception");
  writer->SetSize(4);
  writer->Write(3, "d", 1);
  EXPECT_EQ(ReadAll(*reader), "abcd");  // both blocks see one file
  char buffer[8];
  EXPECT_EQ(ThrownKind([&] { reader->Read(2, buffer, 3); }), "Exception");
  // In 32 bits 0xFFFFFFFF + 2 wraps round to 1, which would seem to lie within the four bytes. The
  // bounds check has to refuse it all the same.
  EXPECT_EQ(ThrownKind([&] { reader->Read(0xFFFFFFFFu, buffer, 2); }), "Exception");
  // Reading nothing at an offset equal to the size is allowed and must not throw.
  reader->Read(4, buffer, 0);
}

TEST_F(FsFixture, AttributeBits) {
  EXPECT_EQ(fs->GetAttributes("Data"), FS::aFolder);
  EXPECT_EQ(fs->GetAttributes("Data/File.txt"), 0u);
  EXPECT_EQ(fs->GetAttributes("Data/ro.txt"), FS::aReadOnly);
  // The steps build on each other: each starts from the attributes the one before left, and a
  // refused step must leave them as they were.
  struct Step {
    u32 set, clear;
    const char* kind;
    u32 after;
  } steps[] = {
      {FS::aHidden, 0, "", FS::aHidden},
      {FS::aReadOnly, 0, "", FS::aHidden | FS::aReadOnly},
      {FS::aReadOnly, FS::aReadOnly, "", FS::aHidden},  // clearing wins
      {FS::aFolder, 0, "Exception", FS::aHidden},       // only 2 and 4 may change
      {0, 8, "Exception", FS::aHidden},
      {0, FS::aHidden, "", 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(ThrownKind([&] { fs->SetAttributes("Data/File.txt", s.set, s.clear); }), s.kind);
    EXPECT_EQ(fs->GetAttributes("Data/File.txt"), s.after);
  }
  fs->SetAttributes("Data/Empty", FS::aReadOnly, 0);
  // The folder bit is reported together with the others and is not lost when a settable bit is
  // added.
  EXPECT_EQ(fs->GetAttributes("Data/Empty"), FS::aFolder | FS::aReadOnly);
  // When the parent folder exists the file is what is missing; when the parent is absent too, the
  // path is.
  EXPECT_EQ(ThrownKind([&] { fs->GetAttributes("Data/none"); }), "ExFileNotFound");
  EXPECT_EQ(ThrownKind([&] { fs->GetAttributes("None/none"); }), "ExPathNotFound");
}

TEST_F(FsFixture, ListingsStandOnTheirFirstEntry) {
  // The lower-case name tests the sort order: by byte value "b.bin" would come after "Empty" and
  // "File.txt", but without regard to case it comes first.
  fs->WriteFile("Data/b.bin", "");
  RCPtr<FS::IEnum> listing;
  fs->Enum(listing, "Data");
  ASSERT_TRUE(listing->IsValid());
  EXPECT_STREQ(listing->GetName(), "b.bin");
  // Paths receives a copy of the pointer, not of the listing, so its loop moves this same listing
  // to its end. The checks that follow depend on that.
  EXPECT_EQ(Paths(listing), (std::vector<std::string>{"Data/b.bin", "Data/Empty",
                                                      "Data/File.txt", "Data/ro.txt"}));
  // After the end every query but IsValid throws.
  EXPECT_FALSE(listing->IsValid());
  EXPECT_EQ(ThrownKind([&] { listing->Next(); }), "Exception");
  EXPECT_EQ(ThrownKind([&] { listing->GetName(); }), "Exception");
  EXPECT_EQ(ThrownKind([&] { listing->GetPath(); }), "Exception");

  // An empty folder gives a listing that is at its end from the start; only a missing folder or a
  // file is an error.
  fs->Enum(listing, "data/EMPTY");
  EXPECT_FALSE(listing->IsValid());

  fs->Enum(listing, "");
  ASSERT_TRUE(listing->IsValid());
  EXPECT_STREQ(listing->GetPath(), "Data");
  EXPECT_EQ(listing->GetAttributes(), FS::aFolder);

  EXPECT_EQ(ThrownKind([&] { fs->Enum(listing, "Nowhere"); }), "ExPathNotFound");
  EXPECT_EQ(ThrownKind([&] { fs->Enum(listing, "Data/File.txt"); }), "ExPathNotFound");

  // A listing stays usable after the caller dropped the file system.
  fs->Enum(listing, "Data");
  fs = nullptr;
  EXPECT_EQ(Paths(listing).size(), 4u);
}

TEST_F(FsFixture, FoldersDeleteRenameAndCreatePath) {
  fs->CreatePath("A/B/C");
  fs->CreatePath("a/b");  // existing: no error
  EXPECT_EQ(fs->GetAttributes("A/B/C"), FS::aFolder);
  // A file in the middle of the path cannot serve as a folder.
  EXPECT_EQ(ThrownKind([&] { fs->CreatePath("Data/File.txt/x"); }), "ExAccessDenied");
  EXPECT_FALSE(fs->Exists("Data/File.txt/x"));

  EXPECT_EQ(ThrownKind([&] { fs->Delete("A/B"); }), "Exception");  // not empty
  // Folders are removed from the innermost outwards, since one that still has entries is refused.
  fs->Delete("A/B/C");
  fs->Delete("A/B");
  EXPECT_FALSE(fs->Exists("A/B"));
  // "A" is still there, so the error is about the entry and not about the path to it.
  EXPECT_EQ(ThrownKind([&] { fs->Delete("A/B"); }), "ExFileNotFound");
  {
    // The inner scope closes the block again, so that the file is no longer in use when its folder
    // is renamed.
    RCPtr<IBlock> open;
    fs->Open(open, "Data/File.txt", 0x11);
    EXPECT_EQ(ThrownKind([&] { fs->Delete("Data/File.txt"); }), "ExSharingViolation");
  }
  fs->Rename("Data", "Moved");
  EXPECT_EQ(fs->ReadFile("moved/file.txt"), "abc");
  EXPECT_FALSE(fs->Exists("Data/File.txt"));
  // Renaming onto an existing entry is refused rather than replacing it.
  EXPECT_EQ(ThrownKind([&] { fs->Rename("Moved/File.txt", "Moved/ro.txt"); }), "Exception");
  EXPECT_EQ(ThrownKind([&] { fs->Rename("Moved/none", "Moved/x"); }), "ExFileNotFound");
}

TEST_F(FsFixture, NamedAttributesAndReservedOperations) {
  // The pointer starts out filled so that the check below shows the call clearing it, not just
  // leaving it alone.
  RCPtr<IBlock> value = CreateMemBlock();
  fs->GetAttribute(value, "Data/File.txt", FS::OSPathId());
  EXPECT_FALSE(value);
  fs->GetAttribute(value, "Data/File.txt", StringId("NoSuchId"));
  EXPECT_FALSE(value);
  EXPECT_FALSE(fs->SetAttribute("Data/File.txt", FS::OSPathId(), CreateMemBlock()));
  EXPECT_FALSE(fs->ReservedA("Data/File.txt", 1, 2));
  EXPECT_FALSE(fs->ReservedB("Data/File.txt", 1, 2));
  EXPECT_FALSE(fs->GetAttributeValue("Data/File.txt", 1, 2));
  RCPtr<IFileSystem> inner = fs;
  fs->GetInnerFS(inner);
  EXPECT_FALSE(inner);
}

// Blocks and listings count under the global file-system lock, so one object can
// be taken and dropped by several threads at once.
TEST_F(FsFixture, FileBlockCountsHoldAcrossThreads) {
  // Init sets up the global lock that guards the counts. It has to come before the threads start.
  FS::Init(RCPtr<IFileSystem>(fs));
  RCPtr<IBlock> block;
  fs->Open(block, "Data/File.txt", 0x11);
  RCPtr<FS::IEnum> listing;
  fs->Enum(listing, "Data");
  // Taken once every lasting reference exists, so that only the threads' own balanced pairs can
  // change the numbers afterwards.
  const u32 blockCount = block->GetRefCount(), listingCount = listing->GetRefCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each thread takes and drops both objects 20000 times. If two updates overlapped and one
      // was lost, the final count would differ from the starting one, or the object would go too
      // early.
      for (int i = 0; i < 20000; ++i) {
        block->AddRef();
        listing->AddRef();
        block->Release();
        listing->Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(block->GetRefCount(), blockCount);
  EXPECT_EQ(listing->GetRefCount(), listingCount);
  // Takes the file system out of global use so that later tests do not find it there.
  FS::Done();
}

}  // namespace
}  // namespace QTK
