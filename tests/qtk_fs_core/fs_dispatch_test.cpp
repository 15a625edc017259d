// The dispatch file system: mount lookup, what each operation does at a mount
// point, listings through mounts, rename and flush across mounts, and the free
// functions of the global file system with their lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fsTestUtil.h"
#include "qtk/fs/fsDispatch.h"

namespace QTK {
namespace {

using Test::Paths;
using Test::ReadAll;
using Test::RecordingFS;
using Test::ThrownKind;

// Recording file systems are mounted under path prefixes, and the tests check which one a call
// reaches, which remainder of the path it receives and what comes back to the caller. The fixture
// keeps its own references to the dispatcher and to three named file systems, so a test can look
// behind the dispatcher at content, counts and the last path seen. Some file systems call back
// into the dispatcher or the global functions from inside a call, to check re-entry. Tests of the
// free functions install the dispatcher with Init, and Done has to follow each time.
RCPtr<RecordingFS> Named(const char* name) {
  RCPtr<RecordingFS> fs(new RecordingFS());
  fs->name = name;
  return fs;
}

// The dispatcher starts without mounts, and each test mounts what it needs. The file systems are
// held by their recording type because `last` and `name` are not reachable through the IFileSystem
// pointers that Mount takes.
struct DispatchFixture : ::testing::Test {
  RCPtr<CDispatchFS> dispatch{new CDispatchFS()};
  RCPtr<RecordingFS> root = Named("root"), data = Named("data"), sub = Named("sub");

  // The name of the file system that serves the path and the remainder it gets
  // ("<mount>" for the mount point itself, "<none>" without a mount).
  std::string Route(const char* path) {
    // A null rest means the path names the mount point itself, which differs from an empty one:
    // "data" gives "data:<mount>", but "data/" gives "data:".
    CDispatchFS::Lookup at = dispatch->Find(path);
    if (!at.fs) return "<none>";
    // The cast recovers the name, so Route may be used only while every mounted file system is a
    // RecordingFS.
    auto* fs = dynamic_cast<RecordingFS*>(at.fs);
    return fs->name + ":" + (at.rest ? at.rest : "<mount>");
  }
};

TEST_F(DispatchFixture, LongestWholeComponentPrefixWinsWithoutRegardToCase) {
  // The longest prefix goes in first and the empty one second. A search that took the first or the
  // last match would then pick the wrong mount for some rows.
  dispatch->Mount(RCPtr<IFileSystem>(sub), "data/sub");  // order of mounting does not matter
  dispatch->Mount(RCPtr<IFileSystem>(root), "");
  dispatch->Mount(RCPtr<IFileSystem>(data), "data");
  // In "data/subway" the text "data/sub" matches letter by letter, but the next character is "w"
  // and not a slash. That mount is passed over and "data" serves the path with "subway" left.
  const std::pair<const char*, const char*> cases[] = {
      {"data/a.txt", "data:a.txt"},
      {"database/x", "root:database/x"},  // only whole components match
      {"DATA/A.TXT", "data:A.TXT"},       // the remainder keeps the caller's spelling
      {"data/sub/x", "sub:x"},
      {"Data/Sub/x/y", "sub:x/y"},
      {"data/subway", "data:subway"},
      {"data", "data:<mount>"},
      {"data/sub", "sub:<mount>"},
      {"data/", "data:"},
      {"", "root:<mount>"},
      {"x", "root:x"},
  };
  for (auto [path, route] : cases) EXPECT_EQ(Route(path), route) << path;

  // The operations hand the remainder on.
  data->WriteFile("A.txt", "a");
  RCPtr<IBlock> block;
  dispatch->Open(block, "DATA/A.TXT", 0x11);
  EXPECT_EQ(data->last, "A.TXT");
  EXPECT_EQ(ReadAll(*block), "a");
  EXPECT_TRUE(dispatch->Exists("data/a.txt"));
  EXPECT_FALSE(dispatch->Exists("database/a.txt"));
  // The root mount has the empty prefix, so nothing is cut off and it receives the path whole.
  EXPECT_EQ(root->last, "database/a.txt");
}

TEST_F(DispatchFixture, WithoutRootMountUncoveredPathsAreNotFound) {
  dispatch->Mount(RCPtr<IFileSystem>(data), "data");
  RCPtr<IBlock> block;
  RCPtr<FS::IEnum> listing;
  EXPECT_EQ(ThrownKind([&] { dispatch->Open(block, "nowhere/x", 0x11); }), "ExPathNotFound");
  // Exists answers false for a path no mount covers, where the other calls here throw.
  EXPECT_FALSE(dispatch->Exists("nowhere/x"));
  EXPECT_EQ(ThrownKind([&] { dispatch->Enum(listing, "nowhere"); }), "ExPathNotFound");
  EXPECT_EQ(ThrownKind([&] { dispatch->GetSize("nowhere/x"); }), "ExPathNotFound");
  EXPECT_EQ(ThrownKind([&] { dispatch->GetAttributes("nowhere"); }), "ExPathNotFound");
  EXPECT_EQ(ThrownKind([&] { dispatch->CreatePath("nowhere"); }), "ExPathNotFound");
  EXPECT_EQ(ThrownKind([&] { dispatch->Delete("nowhere/x"); }), "ExPathNotFound");
  EXPECT_EQ(ThrownKind([&] { dispatch->SetAttributes("nowhere/x", 2, 0); }), "ExPathNotFound");
  EXPECT_EQ(ThrownKind([&] { dispatch->ReservedA("nowhere/x", 0, 0); }), "ExPathNotFound");
  EXPECT_EQ(ThrownKind([&] { dispatch->GetAttribute(block, "nowhere/x", FS::OSPathId()); }),
            "ExPathNotFound");
  EXPECT_EQ(data->last, "");  // nothing reached the mounted file system
}

TEST_F(DispatchFixture, AMountPointIsAFolderThatCannotBeChanged) {
  // Only the prefix itself is used below. The dispatcher has to answer for it alone, without
  // asking the file system mounted there.
  dispatch->Mount(RCPtr<IFileSystem>(data), "data");
  RCPtr<IBlock> block;
  EXPECT_EQ(ThrownKind([&] { dispatch->Open(block, "data", 0x11); }), "ExFileNotFound");
  // Exists is false although GetAttributes reports a folder. A caller looking for a mount point
  // has to ask for the attributes.
  EXPECT_FALSE(dispatch->Exists("data"));
  EXPECT_EQ(dispatch->GetAttributes("DATA"), FS::aFolder);
  EXPECT_EQ(ThrownKind([&] { dispatch->GetSize("data"); }), "ExFileNotFound");
  EXPECT_EQ(ThrownKind([&] { dispatch->Delete("data"); }), "ExFileNotFound");
  EXPECT_EQ(ThrownKind([&] { dispatch->CreatePath("data"); }), "ExAccessDenied");
  EXPECT_EQ(ThrownKind([&] { dispatch->GetAttribute(block, "data", FS::OSPathId()); }),
            "ExFileNotFound");
  EXPECT_EQ(ThrownKind([&] { dispatch->SetAttribute("data", FS::OSPathId(), nullptr); }),
            "ExFileNotFound");
  // What counts is the result, not the request: (aFolder | set) with the clear bits removed must
  // still be exactly aFolder. Setting and clearing aReadOnly together leaves aFolder and passes;
  // setting aHidden alone would add a bit and is refused.
  struct Change {
    u32 set, clear;
    const char* kind;
  } changes[] = {
      {0, 0, ""}, {FS::aFolder, 0, ""}, {FS::aReadOnly, FS::aReadOnly, ""},
      {FS::aReadOnly, 0, "ExAccessDenied"}, {FS::aHidden, 0, "ExAccessDenied"},
      {0, FS::aFolder, "ExAccessDenied"},
  };
  for (const Change& c : changes)
    EXPECT_EQ(ThrownKind([&] { dispatch->SetAttributes("data", c.set, c.clear); }), c.kind)
        << c.set << " " << c.clear;
  // Still empty, so none of the calls above was handed on to the mounted file system.
  EXPECT_EQ(data->last, "");
}

TEST_F(DispatchFixture, ListingsPutTheMountPartBack) {
  dispatch->Mount(RCPtr<IFileSystem>(root), "");
  dispatch->Mount(RCPtr<IFileSystem>(data), "data");
  dispatch->Mount(RCPtr<IFileSystem>(sub), "data/nested");
  data->WriteFile("one.txt", "1");
  data->WriteFile("Dir/two.txt", "2");
  root->WriteFile("top.txt", "t");
  RCPtr<FS::IEnum> listing;
  dispatch->Enum(listing, "data");  // the mount point lists the mounted root
  // The mounted file system was asked for the empty path, its own root. A null remainder would
  // have been recorded as "<null>".
  EXPECT_EQ(data->last, "");
  // Mounts nested below the folder are not listed.
  EXPECT_EQ(Paths(listing), (std::vector<std::string>{"data/Dir", "data/one.txt"}));
  // The front part of each result is spelled as the caller wrote it, while the entry's name comes
  // from the file system. The folder was created as "Dir", yet the path reads "DATA/dir/two.txt".
  dispatch->Enum(listing, "DATA/dir");
  ASSERT_TRUE(listing->IsValid());
  EXPECT_STREQ(listing->GetName(), "two.txt");
  EXPECT_EQ(listing->GetAttributes(), 0u);
  EXPECT_EQ(Paths(listing), (std::vector<std::string>{"DATA/dir/two.txt"}));
  dispatch->Enum(listing, "");
  // With the empty prefix no slash is put in front, and the "data" mount does not show up as an
  // entry of the root.
  EXPECT_EQ(Paths(listing), (std::vector<std::string>{"top.txt"}));

  // The listing holds its inner listing: it outlives the whole tree.
  dispatch->Enum(listing, "data");
  // The dispatcher holds a reference to the mounted file system and the fixture another. Both have
  // to go before the listing is the only thing left to keep the entries reachable.
  dispatch = nullptr;
  data = nullptr;
  EXPECT_EQ(Paths(listing).size(), 2u);
}

TEST_F(DispatchFixture, TheSamePrefixTwiceServesTheFirstUntilItIsUnmounted) {
  RCPtr<RecordingFS> second = Named("second");
  dispatch->Mount(RCPtr<IFileSystem>(data), "x");
  dispatch->Mount(RCPtr<IFileSystem>(second), "x");
  EXPECT_EQ(Route("x/f"), "data:f");
  dispatch->Unmount("X");  // removes the first, compared without regard to case
  EXPECT_EQ(Route("x/f"), "second:f");
  // Unmount compares the whole prefix and does not ignore a trailing slash, so "x/" finds nothing
  // although "x" is mounted.
  EXPECT_EQ(ThrownKind([&] { dispatch->Unmount("x/"); }), "ExPathNotFound");  // exact length
  dispatch->Unmount("x");
  EXPECT_EQ(Route("x/f"), "<none>");
  EXPECT_EQ(ThrownKind([&] { dispatch->Unmount("x"); }), "ExPathNotFound");
  EXPECT_EQ(dispatch->GetMountCount(), 0u);
  // Unmounting drops the dispatcher's reference.
  EXPECT_EQ(data->GetRefCount(), 1u);
  EXPECT_EQ(ThrownKind([&] { dispatch->Mount(nullptr, "y"); }), "Exception");
}

TEST_F(DispatchFixture, RenameStaysWithinOneFileSystem) {
  dispatch->Mount(RCPtr<IFileSystem>(root), "");
  dispatch->Mount(RCPtr<IFileSystem>(data), "a");
  // Rename compares the file systems behind the two paths, not the mounts. Going from "a" to "b"
  // therefore stays inside one object, which receives both remainders.
  dispatch->Mount(RCPtr<IFileSystem>(data), "b");  // one object, two mounts
  data->WriteFile("f.txt", "f");
  dispatch->Rename("a/f.txt", "B/g.txt");
  EXPECT_EQ(data->last, "f.txt>g.txt");
  EXPECT_TRUE(data->Exists("g.txt"));
  // The target falls to the root mount. Both paths are covered, but by different objects, so the
  // dispatcher refuses.
  EXPECT_EQ(ThrownKind([&] { dispatch->Rename("a/g.txt", "elsewhere.txt"); }),
            "ExRenameCrossFSs");
  bool caughtAsFamily = false;
  try {
    dispatch->Rename("a/g.txt", "elsewhere.txt");
  } catch (const IDispatchFS::Exception&) {
    caughtAsFamily = true;
  }
  EXPECT_TRUE(caughtAsFamily);
  // A mount point has no remainder that could be renamed, so it is refused as a path, even with
  // both sides in the same object.
  EXPECT_EQ(ThrownKind([&] { dispatch->Rename("a", "b/x"); }), "ExPathNotFound");
  // Without a root mount "z/g.txt" belongs to no file system at all, and the error is the one for
  // a missing path instead of the one for crossing.
  RCPtr<CDispatchFS> bare(new CDispatchFS());
  bare->Mount(RCPtr<IFileSystem>(data), "a");
  EXPECT_EQ(ThrownKind([&] { bare->Rename("a/g.txt", "z/g.txt"); }), "ExPathNotFound");
}

// A file system that flushes the global file system from its own Flush.
class FlushBackFS : public CMemFS {
 public:
  // With the dispatcher installed globally, the second call leads back into the flush that is
  // still running. Unless the dispatcher ignores that inner call, the two would call each other
  // without end.
  void Flush() override {
    CMemFS::Flush();
    FS::Flush();
  }
};

TEST_F(DispatchFixture, FlushReachesEveryMountOnceAndDoesNotRecurse) {
  RCPtr<CMemFS> back(new FlushBackFS());
  dispatch->Mount(RCPtr<IFileSystem>(root), "");
  dispatch->Mount(RCPtr<IFileSystem>(back), "back");
  dispatch->Mount(RCPtr<IFileSystem>(data), "d1");
  dispatch->Mount(RCPtr<IFileSystem>(data), "d2");  // mounted twice: flushed twice
  // The file system above flushes through the global functions, so the dispatcher has to be the
  // global one for the call to come back to it.
  FS::Init(RCPtr<IFileSystem>(dispatch));
  FS::Flush();
  EXPECT_EQ(root->GetFlushCount(), 1u);
  EXPECT_EQ(back->GetFlushCount(), 1u);
  EXPECT_EQ(data->GetFlushCount(), 2u);
  // A second round checks that the guard against re-entry is lifted once a flush is over.
  FS::Flush();
  EXPECT_EQ(back->GetFlushCount(), 2u);
  FS::Done();
  // Filled beforehand to show that the call empties it: the dispatcher does not present any mount
  // as its inner file system.
  RCPtr<IFileSystem> inner = root;
  dispatch->GetInnerFS(inner);
  EXPECT_FALSE(inner);
}

TEST_F(DispatchFixture, ErrorsOfTheMountedFileSystemPassThrough) {
  dispatch->Mount(RCPtr<IFileSystem>(data), "d");
  data->WriteFile("f.txt", "f");
  RCPtr<IBlock> first, second;
  // 0x01 shares nothing, so while this block is open any second open of the file must fail.
  dispatch->Open(first, "d/f.txt", 0x01);
  EXPECT_EQ(ThrownKind([&] { dispatch->Open(second, "d/f.txt", 0x11); }), "ExSharingViolation");
  EXPECT_EQ(ThrownKind([&] { dispatch->Open(second, "d/none.txt", 0x11); }), "ExFileNotFound");
  EXPECT_EQ(ThrownKind([&] { dispatch->SetAttributes("d/f.txt", 1, 0); }), "Exception");
  EXPECT_EQ(dispatch->GetSize("d/f.txt"), 1u);
  dispatch->CreatePath("d/x/y");
  EXPECT_EQ(dispatch->GetAttributes("d/x/y"), FS::aFolder);
  // Deleting an open file is a sharing violation, so the block has to be closed first.
  first.Release();
  dispatch->Delete("d/f.txt");
  EXPECT_FALSE(data->Exists("f.txt"));
}

// A file system that unmounts itself from inside one of its own calls.
class SelfUnmountFS : public CMemFS {
 public:
  // A plain pointer, since the dispatcher already holds this object; a counted one would make the
  // two keep each other alive.
  CDispatchFS* dispatch = nullptr;
  bool* destroyed = nullptr;
  ~SelfUnmountFS() override { *destroyed = true; }
  bool Exists(const char* path) override {
    // The mount list holds the only reference at this moment. If it were dropped at once, the
    // object would be destroyed in the middle of its own method, and the call to the base class
    // below would use freed memory.
    dispatch->Unmount("self");
    // Still alive here: the dispatcher only retired it.
    EXPECT_FALSE(*destroyed);
    return CMemFS::Exists(path);
  }
};

TEST_F(DispatchFixture, UnmountDuringItsOwnCallReleasesAfterTheCall) {
  // Declared outside the block because the destructor writes to it after the inner pointers are
  // gone.
  bool destroyed = false;
  {
    RCPtr<IFileSystem> fs;
    {
      RCPtr<SelfUnmountFS> self(new SelfUnmountFS());
      self->dispatch = dispatch.Get();
      self->destroyed = &destroyed;
      // The typed pointer is needed to fill in the fields and ends with the inner scope. The
      // remaining reference is then moved into Mount, which leaves the dispatcher as sole owner;
      // any other reference would keep the object alive and the final check would fail.
      fs = self;
    }
    dispatch->Mount(std::move(fs), "self");
  }
  EXPECT_FALSE(dispatch->Exists("self/x"));
  // The retired file system is let go by the time the outer call returns.
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(dispatch->GetMountCount(), 0u);
}

// ---------------------------------------------------------------------------
// The free functions.

// Answers "OSPath" for every path: "/os/" followed by the path.
class OSPathFS : public CMemFS {
 public:
  void GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id) override {
    // Released first, so that for any other id the caller is left with an empty pointer instead of
    // an old value.
    value.Release();
    if (id != FS::OSPathId()) return;
    value = CreateMemBlock();
    const std::string text = std::string("/os/") + path;
    // Writing does not enlarge a block, so the size is set first. For "a/b.txt" the text is
    // "/os/a/b.txt", 4 + 7 = 11 bytes.
    value->SetSize(static_cast<u32>(text.size()));
    value->Write(0, text.data(), static_cast<u32>(text.size()));
  }
};

// TearDown also runs when a check has ended the test early, so nothing stays installed. Done must
// therefore cope with a test that never called Init and with one that has already called Done.
struct GlobalFixture : DispatchFixture {
  void TearDown() override { FS::Done(); }
};

TEST_F(GlobalFixture, BeforeInitNothingIsInstalledOrLocked) {
  // Starts filled, so that an empty pointer afterwards shows the call cleared it.
  RCPtr<IFileSystem> fs = root;
  FS::GetFileSystem(fs);
  EXPECT_FALSE(fs);
  EXPECT_EQ(FS::g_FSLock.load(), nullptr);
  EXPECT_FALSE(FS::Exists("a"));
  EXPECT_EQ(ThrownKind([] { FS::Open("a", 0x11); }), "ExPathNotFound");
  EXPECT_EQ(ThrownKind([] { FS::Enum("a"); }), "ExPathNotFound");
  EXPECT_EQ(ThrownKind([] { FS::GetAttributes("a"); }), "ExPathNotFound");
  FS::Flush();
  std::string out;
  // With no file system to ask, the path is taken to be an operating-system path already and is
  // handed back as it is.
  EXPECT_TRUE(FS::GetOSPath(out, "some/path"));
  EXPECT_EQ(out, "some/path");
  RCPtr<IBlock> value = CreateMemBlock();
  FS::GetAttribute(value, "a", FS::OSPathId());
  EXPECT_FALSE(value);
}

TEST_F(GlobalFixture, FreeFunctionsGoThroughTheGlobalFileSystem) {
  dispatch->Mount(RCPtr<IFileSystem>(root), "");
  dispatch->Mount(RCPtr<IFileSystem>(data), "Data");
  FS::Init(RCPtr<IFileSystem>(dispatch));
  EXPECT_NE(FS::g_FSLock.load(), nullptr);
  RCPtr<IFileSystem> installed;
  FS::GetFileSystem(installed);
  // Both sides are compared as IFileSystem pointers, because a pointer to another base of the same
  // object may hold a different address.
  EXPECT_EQ(installed.Get(), static_cast<IFileSystem*>(dispatch.Get()));
  // The installed file system itself offers this interface and is returned. Asking for one that
  // nothing offers gives an empty pointer, not an error.
  EXPECT_EQ(FS::FindInnerFS<IDispatchFS>(installed).Get(),
            static_cast<IDispatchFS*>(dispatch.Get()));
  EXPECT_FALSE(FS::FindInnerFS<IStatFS>(installed));

  FS::CreatePath("data/Dir");
  {
    // The scope closes the block before the file is renamed and deleted below.
    RCPtr<IBlock> block = FS::Open("data/Dir/f.txt", FS::fWrite | FS::fCreate | FS::fTruncate);
    block->SetSize(2);
    block->Write(0, "hi", 2);
  }
  EXPECT_TRUE(FS::Exists("DATA/dir/F.TXT"));
  // Empty and null paths are answered before any mount is looked up, so the last recorded path is
  // still the one from the call before.
  EXPECT_FALSE(FS::Exists(""));
  EXPECT_FALSE(FS::Exists(nullptr));
  EXPECT_EQ(data->last, "dir/F.TXT");  // the empty path touched nothing
  EXPECT_EQ(FS::GetAttributes("data/Dir"), FS::aFolder);
  EXPECT_EQ(Paths(FS::Enum("data/dir")), (std::vector<std::string>{"data/dir/f.txt"}));
  FS::Rename("data/Dir/f.txt", "data/Dir/g.txt");
  FS::Delete("data/Dir/g.txt");
  EXPECT_FALSE(FS::Exists("data/Dir/g.txt"));
  EXPECT_EQ(ThrownKind([] { FS::Open("data/Dir/g.txt", 0x11); }), "ExFileNotFound");

  // A path without an "OSPath" value: false and the output unchanged.
  std::string out = "unchanged";
  // Here the global file system exists but has no value for the path. Unlike the case before Init,
  // the path itself is not used as a substitute.
  EXPECT_FALSE(FS::GetOSPath(out, "data/Dir"));
  EXPECT_EQ(out, "unchanged");
  RCPtr<CMemFS> os(new OSPathFS());
  dispatch->Mount(RCPtr<IFileSystem>(os), "disk");
  EXPECT_TRUE(FS::GetOSPath(out, "disk/a/b.txt"));
  EXPECT_EQ(out, "/os/a/b.txt");

  // Done removes both the file system and the lock; the fixture's TearDown then calls it once
  // more.
  FS::Done();
  EXPECT_EQ(FS::g_FSLock.load(), nullptr);
  EXPECT_FALSE(FS::g_FileSystem);
}

TEST_F(GlobalFixture, TheLockIsLeftWhenAnOperationThrows) {
  dispatch->Mount(RCPtr<IFileSystem>(root), "");
  FS::Init(RCPtr<IFileSystem>(dispatch));
  EXPECT_EQ(ThrownKind([] { FS::Open("missing.txt", 0x11); }), "ExFileNotFound");
  EXPECT_EQ(ThrownKind([] { FS::Delete("missing.txt"); }), "ExFileNotFound");
  bool free = false;
  // The check needs a second thread: the thread that holds a critical section can enter it again,
  // so trying from here would succeed even if the lock had been left held.
  std::thread other([&] {
    CriticalSection* cs = FS::g_FSLock.load();
    free = cs->TryEnter();
    if (free) cs->Leave();
  });
  // The flag is a plain bool, so it may be read only after the join.
  other.join();
  EXPECT_TRUE(free);
}

// Mounting and unmounting on one thread while another resolves paths through the
// same mount list: mount changes and lookups are serialised under the lock.
TEST_F(GlobalFixture, MountsRacingPathResolutionStaySound) {
  dispatch->Mount(RCPtr<IFileSystem>(root), "");
  // "tmp/x" is present in the root as well as in each file system mounted on "tmp", so the path
  // can be resolved at whatever moment the reader asks.
  root->WriteFile("tmp/x", "x");
  FS::Init(RCPtr<IFileSystem>(dispatch));
  std::atomic<bool> stop{false};
  std::atomic<int> lookups{0};
  std::thread reader([&] {
    while (!stop.load()) {
      FS::Exists("tmp/x");                 // through the free function
      dispatch->Exists("tmp/deeper/x");    // straight to the dispatcher
      lookups.fetch_add(1);
    }
  });
  for (int i = 0; i < 3000; ++i) {
    RCPtr<IFileSystem> mounted;
    {
      // The inner scope drops the typed pointer, so that exactly one reference is left to move.
      RCPtr<CMemFS> fs = CreateMemFS();
      fs->WriteFile("x", "m");
      mounted = fs;
    }
    // File systems keep plain counts: hand the only reference over to the
    // dispatcher, which changes it under the lock alone.
    dispatch->Mount(std::move(mounted), "tmp");
    // Drops the file system just mounted while the reader may be about to resolve a path to it. A
    // lookup outside the lock could be left with a dangling pointer.
    dispatch->Unmount("tmp");
  }
  while (lookups.load() == 0) std::this_thread::yield();
  stop = true;
  // The reader uses the dispatcher, so it must have ended before the test returns and the fixture
  // is destroyed.
  reader.join();
  EXPECT_EQ(dispatch->GetMountCount(), 1u);
  EXPECT_TRUE(FS::Exists("tmp/x"));
}

}  // namespace
}  // namespace QTK
