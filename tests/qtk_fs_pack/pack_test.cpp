// The pack file system: a tree written and read back, the sharing rules, the
// error cases and damaged folders.
#include <gtest/gtest.h>

#include <functional>
#include <atomic>
#include <map>
#include <thread>

#include "packTestSupport.h"
#include "qtk/fs/pack/fsPack.h"

using namespace QTK;
using namespace PackTest;

namespace {

// The members are built in this order, as the pool sits on the memory block and the file system on
// the pool. Moving one above what it uses would pass on a pointer not built yet.
struct Pack {
  RCPtr<IBlock> memory = CreateMemBlock();
  RCPtr<IPool> pool = CreateBlockPool(memory);
  RCPtr<IFileSystem> fs = CreatePackFS(pool);
  CPackFS& Impl() { return *dynamic_cast<CPackFS*>(fs.Get()); }
};

// Every entry, depth first: "path" for files, "path/" for folders.
void List(IFileSystem& fs, const std::string& folder, std::vector<std::string>& out) {
  RCPtr<FS::IEnum> e;
  fs.Enum(e, folder.c_str());
  for (; e->IsValid(); e->Next()) {
    const std::string path = e->GetPath();
    const bool isFolder = e->GetAttributes() & FS::aFolder;
    out.push_back(isFolder ? path + "/" : path);
    // The path goes back without the '/' added for the listing, because Enum finds no folder under
    // a name with a trailing '/'.
    if (isFolder) List(fs, path, out);
  }
}

std::vector<std::string> List(IFileSystem& fs, const std::string& folder = "") {
  std::vector<std::string> out;
  List(fs, folder, out);
  return out;
}

std::vector<u8> ReadFile(IFileSystem& fs, const char* path) {
  RCPtr<IBlock> b;
  fs.Open(b, path, FS::fRead | FS::fShareRead);
  return Bytes(*b);
}

void WriteFile(IFileSystem& fs, const char* path, const std::string& text) {
  RCPtr<IBlock> b;
  // 0x0E writes, creates a missing file and truncates an existing one. It shares nothing, so it
  // fails while another handle on the file is held; its own handle goes on return.
  fs.Open(b, path, 0x0E);
  b->SetSize(static_cast<u32>(text.size()));
  if (!text.empty()) b->Write(0, text.data(), static_cast<u32>(text.size()));
}

std::string Text(const std::vector<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// Many files written by turns in small appends (so that blocks run out of extent
// slots and relocate), some rewritten, renamed or deleted; closed and reopened
// read-only, the tree reads back byte for byte with the same listing.
TEST(PackFS, RandomTreeReadsBackIdenticallyAfterReopening) {
  RCPtr<IBlock> memory = CreateMemBlock();
  std::map<std::string, std::vector<u8>> model;
  std::vector<std::string> listing;
  std::mt19937 rng(77);
  {
    RCPtr<IPool> pool = CreateBlockPool(memory);
    RCPtr<IFileSystem> fs = CreatePackFS(pool);
    u32 mostExtents = 0;
    // The fourth and last entries spell existing parents in another case, so their sub-folders
    // must land inside Data/Meshes and Sound and not beside them. The listing shows the spelling
    // of the first creation, which is why later lookups in the model ignore case.
    const char* folders[] = {"", "Data", "Data/Meshes", "data/meshes/Trees", "Sound", "sound/Music"};
    const u32 edges[] = {0, 1, 1023, 1024, 1025, 2047, 2048, 2049, 3071, 3072, 3073, 8192};
    for (const char* f : folders)
      if (*f) fs->CreatePath(f);
    std::vector<std::pair<std::string, RCPtr<IBlock>>> files;
    for (int i = 0; i < 48; ++i) {
      std::string path = folders[i % 6];
      if (!path.empty()) path += "/";
      path += "File" + std::to_string(i) + (i % 3 ? ".xml" : ".Dat");
      RCPtr<IBlock> b;
      fs->Open(b, path.c_str(), 0x3F);
      files.emplace_back(path, b);
      model[path];
    }
    // Appends by turns up to each file's target size.
    std::map<std::string, u32> target;
    for (auto& [path, b] : files) target[path] = edges[rng() % 12] + (rng() % 2 ? rng() % 9000 : 0);
    // Each pass gives every unfinished file one append of 1 to 1500 bytes, so neighbours box each
    // other in and new space lands in separate extents. The loop ends after a pass that finds
    // every file at its target.
    for (bool more = true; more;) {
      more = false;
      for (auto& [path, b] : files) {
        std::vector<u8>& bytes = model[path];
        if (bytes.size() >= target[path]) continue;
        more = true;
        const u32 n = std::min<u32>(target[path] - static_cast<u32>(bytes.size()), 1 + rng() % 1500);
        const std::vector<u8> chunk = Pattern(n, static_cast<u32>(rng()));
        const u32 at = static_cast<u32>(bytes.size());
        b->SetSize(at + n);
        b->Write(at, chunk.data(), n);
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
      }
      // The scan covers the blocks of folders as well as files. It has to run before the deletes
      // below, because opening a deleted id throws.
      const u32 ids = dynamic_cast<CBlockPool*>(pool.Get())->GetIdCount();
      for (u32 id = 1; id <= ids; ++id) {
        RCPtr<IBlock> b = pool->OpenBlock(id);
        mostExtents = std::max(mostExtents, dynamic_cast<CBlockPool::Block*>(b.Get())->GetExtentCount());
      }
    }
    EXPECT_EQ(mostExtents, 8u);  // files ran out of slots and had to compact or relocate
    // WriteFile shares nothing and Delete refuses an open file, so the handles held for the
    // appends must go first.
    files.clear();
    // Rewrites, a rename and deletes.
    WriteFile(*fs, "data/FILE1.xml", "rewritten");
    model["Data/File1.xml"] = std::vector<u8>{'r', 'e', 'w', 'r', 'i', 't', 't', 'e', 'n'};
    fs->Rename("Sound/File4.xml", "Data/Moved.xml");
    model["Data/Moved.xml"] = model["Sound/File4.xml"];
    model.erase("Sound/File4.xml");
    for (const char* gone : {"File0.Dat", "Data/Meshes/File8.xml", "sound/music/file11.xml"}) {
      fs->Delete(gone);
      // The map's keys are case-sensitive and some of these names are spelled differently, hence
      // the linear search. Erasing invalidates the iterator, so the loop stops there.
      for (auto it = model.begin(); it != model.end(); ++it) {
        if (strcasecmp(it->first.c_str(), gone) == 0) {
          model.erase(it);
          break;
        }
      }
    }
    // Nothing flushes here: leaving the scope releases the file system and then the pool, and that
    // release has to store everything the reopened tree is compared with.
    listing = List(*fs);
  }
  // Reopened over a byte block that refuses every change.
  RCPtr<WatchedBlock> readOnly = new WatchedBlock(memory, true);
  RCPtr<IFileSystem> fs = CreatePackFS(OpenBlockPool(RCPtr<IBlock>(readOnly.Get())));
  EXPECT_EQ(List(*fs), listing);
  size_t files = 0;
  for (const std::string& entry : listing) {
    if (entry.back() == '/') continue;
    ++files;
    auto it = std::find_if(model.begin(), model.end(),
                           [&](const auto& m) { return strcasecmp(m.first.c_str(), entry.c_str()) == 0; });
    ASSERT_NE(it, model.end()) << entry;
    EXPECT_EQ(ReadFile(*fs, entry.c_str()), it->second) << entry;
  }
  EXPECT_EQ(files, model.size());
  fs->Flush();
  fs = nullptr;
  EXPECT_EQ(readOnly->writes + readOnly->resizes, 0);
}

TEST(PackFS, NamesKeepTheirCaseAndMatchWithoutIt) {
  Pack p;
  p.fs->CreatePath("a");
  WriteFile(*p.fs, "a/Data", "x");
  EXPECT_EQ(Text(ReadFile(*p.fs, "A/DATA")), "x");
  EXPECT_TRUE(p.fs->Exists("A/data"));
  EXPECT_EQ(List(*p.fs), (std::vector<std::string>{"a/", "a/Data"}));
  // Exists and Open of the empty path fail; Enum of it lists the root; a trailing
  // '/' names no folder.
  EXPECT_FALSE(p.fs->Exists(""));
  EXPECT_THROW(ReadFile(*p.fs, ""), FS::ExFileNotFound);
  EXPECT_THROW(List(*p.fs, "a/"), FS::ExPathNotFound);
  EXPECT_EQ(List(*p.fs, "a").size(), 1u);
  EXPECT_FALSE(p.fs->Exists("a/Data/x"));  // a file in the way: no such path
  EXPECT_FALSE(p.fs->Exists("b/x"));
  // Asking for the size by path gives 0 although the file holds one byte. Named attributes are
  // likewise absent: the pointer stays null, and setting one returns false without throwing.
  EXPECT_EQ(p.fs->GetSize("a/Data"), 0u);
  RCPtr<IBlock> none;
  p.fs->GetAttribute(none, "a/Data", FS::OSPathId());
  EXPECT_FALSE(none);
  EXPECT_FALSE(p.fs->SetAttribute("a/Data", FS::OSPathId(), CreateMemBlock()));
}

TEST(PackFS, APoolWithoutRootListsAnEmptyRootWithoutWriting) {
  RCPtr<IBlock> memory = CreateMemBlock();
  CreateBlockPool(memory);
  RCPtr<WatchedBlock> readOnly = new WatchedBlock(memory, true);
  {
    RCPtr<IFileSystem> fs = CreatePackFS(OpenBlockPool(RCPtr<IBlock>(readOnly.Get())));
    EXPECT_TRUE(List(*fs).empty());
    EXPECT_FALSE(fs->Exists("x"));
    fs->Flush();
  }
  EXPECT_EQ(readOnly->writes + readOnly->resizes, 0);
  {
    RCPtr<IPool> pool = OpenBlockPool(memory);
    RCPtr<IFileSystem> fs = CreatePackFS(pool);
    // The first file forces a root folder into being, and after the flush the pool's root id must
    // point at it, or reopening would find an empty tree.
    WriteFile(*fs, "x", "1");
    fs->Flush();
    EXPECT_NE(pool->GetRootId(), 0u);
  }
  RCPtr<IFileSystem> fs = CreatePackFS(OpenBlockPool(memory));
  EXPECT_EQ(List(*fs), (std::vector<std::string>{"x"}));
}

TEST(PackFS, SharingFollowsTheOpenFlagsOfHeldHandles) {
  Pack p;
  WriteFile(*p.fs, "f", "hello");
  RCPtr<IBlock> full, again;
  p.fs->Open(full, "f", 0x3F);
  p.fs->Open(again, "f", 0x3F);
  EXPECT_EQ(full.Get(), again.Get());  // the same handle object
  EXPECT_EQ(full->GetSize(), 0u);       // 0x3F truncates
  full->SetSize(3);
  struct Case {
    u32 flags;
    bool allowed;
  };
  // The low digit asks for reading (1) and writing (2), the high digit lets others read (0x10) and
  // write (0x20). full reads and writes, so a second opener has to allow both: 0x11 and 0x21 each
  // allow only one and 0x01 neither, while 0x31 and 0x33 pass.
  const Case withFull[] = {{0x11, false}, {0x31, true}, {0x01, false}, {0x33, true}, {0x21, false}};
  for (const Case& c : withFull) {
    RCPtr<IBlock> b;
    if (c.allowed) {
      EXPECT_NO_THROW(p.fs->Open(b, "f", c.flags)) << std::hex << c.flags;
      EXPECT_NE(b.Get(), full.Get());
      EXPECT_EQ(b->GetSize(), 3u);  // every handle shares one block
    } else {
      EXPECT_THROW(p.fs->Open(b, "f", c.flags), FS::ExSharingViolation) << std::hex << c.flags;
    }
  }
  full = again = nullptr;
  RCPtr<IBlock> exclusive, second;
  p.fs->Open(exclusive, "f", 0x03);
  // Matching flags do not bypass the sharing check: 0x03 allows nobody else, so even an identical
  // open fails. The next open offers to share everything and still fails, since both sides must
  // agree.
  EXPECT_THROW(p.fs->Open(second, "f", 0x03), FS::ExSharingViolation);
  EXPECT_THROW(p.fs->Open(second, "f", 0x33), FS::ExSharingViolation);
  exclusive = nullptr;
  RCPtr<IBlock> reader, writer;
  p.fs->Open(reader, "f", 0x11);
  EXPECT_THROW(p.fs->Open(writer, "f", 0x33), FS::ExSharingViolation);  // the reader allows no writer
  p.fs->Open(writer, "f", 0x11);
  EXPECT_EQ(writer.Get(), reader.Get());
}

TEST(PackFS, OpenModes) {
  Pack p;
  WriteFile(*p.fs, "f", "hello");
  RCPtr<IBlock> b, other;
  EXPECT_THROW(p.fs->Open(b, "f", 8), FS::ExAccessDenied);  // truncate without write
  // The failures are told apart: a missing last name gives ExFileNotFound, a missing folder on the
  // way ExPathNotFound, and a file used as a folder or a folder opened as a file ExAccessDenied.
  EXPECT_THROW(p.fs->Open(b, "missing", 0x11), FS::ExFileNotFound);
  EXPECT_THROW(p.fs->Open(b, "no/such", 0x11), FS::ExPathNotFound);
  EXPECT_THROW(p.fs->Open(b, "f/x", 0x11), FS::ExAccessDenied);
  p.fs->CreatePath("dir");
  EXPECT_THROW(p.fs->Open(b, "dir", 0x11), FS::ExAccessDenied);
  p.fs->Open(b, "f", 0x36);  // create without truncate opens an existing file unchanged
  EXPECT_EQ(b->GetSize(), 5u);
  p.fs->Open(other, "f", 0x3A);
  EXPECT_EQ(other->GetSize(), 0u);
  EXPECT_EQ(b->GetSize(), 0u);  // every handle sees the truncation
  RCPtr<IBlock> fresh;
  p.fs->Open(fresh, "dir/new", 0x0E);
  EXPECT_EQ(fresh->GetSize(), 0u);
  EXPECT_TRUE(p.fs->Exists("DIR/NEW"));
}

TEST(PackFS, RenameMovesEntriesAndRefusesWhatWouldLoseThem) {
  Pack p;
  p.fs->CreatePath("a/x/deep");
  WriteFile(*p.fs, "a/x/file", "1");
  WriteFile(*p.fs, "top", "2");
  RCPtr<FS::IEnum> open;
  // The enumerator is held across the rename of its folder's parent. Its path must follow the
  // folder's present place, so it starts with b/x/ afterwards; the prefix alone is compared, as
  // either entry may come first.
  p.fs->Enum(open, "a/x");
  p.fs->Rename("a", "b");
  EXPECT_EQ(std::string(open->GetPath()).substr(0, 4), "b/x/");
  EXPECT_EQ(Text(ReadFile(*p.fs, "b/x/file")), "1");
  EXPECT_FALSE(p.fs->Exists("a"));
  const std::vector<std::string> before = List(*p.fs);
  struct Case {
    const char* from;
    const char* to;
    bool denied;  // ExAccessDenied, else another failure
  };
  // A refused rename must leave the listing equal to before. The fifth pair names its own sub-tree
  // in another case: B/x is the same folder as b/X, so the check for moving a folder into itself
  // has to ignore case.
  const Case refused[] = {
      {"b", "B", true},          // case only: the target name exists
      {"b", "top", true},        // onto an existing entry
      {"b", "b/x/b", true},      // into its own sub-tree
      {"b", "b/sub", true},      // into itself
      {"B/x", "b/X/deep/y", true},
      {"top", "b/x/", false},    // an empty target name
      {"top", "none/top", false},
      {"missing", "m", false},
  };
  for (const Case& c : refused) {
    if (c.denied)
      EXPECT_THROW(p.fs->Rename(c.from, c.to), FS::ExAccessDenied) << c.from << " -> " << c.to;
    else
      EXPECT_THROW(p.fs->Rename(c.from, c.to), FS::Exception) << c.from << " -> " << c.to;
    EXPECT_EQ(List(*p.fs), before) << c.from << " -> " << c.to;
  }
  p.fs->Rename("top", "b/x/deep/Top");
  EXPECT_EQ(Text(ReadFile(*p.fs, "b/x/deep/top")), "2");
  p.fs->Rename("b/x/deep/Top", "b/x/deep/TOP2");
  EXPECT_EQ(List(*p.fs, "b/x/deep"), (std::vector<std::string>{"b/x/deep/TOP2"}));
}

TEST(PackFS, AttributesDeleteAndCreatePath) {
  Pack p;
  p.fs->CreatePath("x/y/z");
  EXPECT_EQ(List(*p.fs), (std::vector<std::string>{"x/", "x/y/", "x/y/z/"}));
  WriteFile(*p.fs, "x/f", "1");
  WriteFile(*p.fs, "x/g", "2");
  EXPECT_THROW(p.fs->CreatePath("x/f"), FS::ExAccessDenied);
  EXPECT_THROW(p.fs->CreatePath("x/f/sub"), FS::ExAccessDenied);
  EXPECT_NO_THROW(p.fs->CreatePath("x/y"));
  EXPECT_THROW(p.fs->SetAttributes("x/f", FS::aFolder, 0), FS::ExAccessDenied);
  EXPECT_THROW(p.fs->SetAttributes("x/y", 0, FS::aFolder), FS::ExAccessDenied);
  p.fs->SetAttributes("x/f", 0x80 | FS::aHidden, 0);
  EXPECT_EQ(p.fs->GetAttributes("X/F"), 0x84u);
  EXPECT_EQ(List(*p.fs, "x").back(), "x/f");  // a changed entry moves to the end
  // 0x84 with 0x80 set stays 0x84, and clearing 0x80 then leaves 4; clearing first would have left
  // 0x84.
  p.fs->SetAttributes("x/f", 0x80, 0x80);     // a bit in both masks is cleared
  EXPECT_EQ(p.fs->GetAttributes("x/f"), 4u);
  EXPECT_THROW(p.fs->GetAttributes("x/none"), FS::ExFileNotFound);
  EXPECT_THROW(p.fs->GetAttributes("none/x"), FS::ExPathNotFound);
  EXPECT_THROW(p.fs->SetAttributes("x/none", 2, 0), FS::ExFileNotFound);
  EXPECT_THROW(p.fs->Delete("x/y"), FS::ExAccessDenied);  // not empty
  {
    RCPtr<IBlock> held;
    p.fs->Open(held, "x/g", 0x11);
    EXPECT_THROW(p.fs->Delete("x/g"), FS::ExAccessDenied);
  }
  p.fs->Delete("x/g");
  p.fs->Delete("x/y/z");
  p.fs->Delete("x/y");
  EXPECT_THROW(p.fs->Delete("x/y"), FS::ExFileNotFound);
  EXPECT_THROW(p.fs->Delete("q/y"), FS::ExPathNotFound);
  EXPECT_EQ(List(*p.fs), (std::vector<std::string>{"x/", "x/f"}));
  RCPtr<FS::IEnum> e;
  p.fs->Enum(e, "x");
  e->Next();
  EXPECT_FALSE(e->IsValid());
  EXPECT_THROW(e->Next(), FS::Exception);
  EXPECT_THROW(e->GetName(), FS::Exception);
  EXPECT_THROW(e->GetAttributes(), FS::Exception);
}

// Without a folder cache every operation reloads and saves its folders; with one
// the folders reach the pool on Flush. Both leave the same tree.
TEST(PackFS, CacheSizesGiveTheSameTree) {
  std::vector<std::string> listings[2];
  for (int cached = 0; cached < 2; ++cached) {
    RCPtr<IBlock> memory = CreateMemBlock();
    {
      RCPtr<IFileSystem> fs = CreatePackFS(CreateBlockPool(memory));
      dynamic_cast<CPackFS*>(fs.Get())->SetCacheSize(cached ? 2 : 0);
      for (int i = 0; i < 20; ++i) {
        // As 5 and 3 share no factor, the 20 files reach all 15 pairs of d and e folders. File 6,
        // for example, goes to d1/e0 with 600 times 'g', and the rename takes it to
        // d0/moved/e0/f6, the path read back below.
        const std::string folder = "d" + std::to_string(i % 5) + "/e" + std::to_string(i % 3);
        fs->CreatePath(folder.c_str());
        WriteFile(*fs, (folder + "/f" + std::to_string(i)).c_str(), std::string(i * 100, char('a' + i)));
      }
      fs->Rename("d1", "d0/moved");
      // No flush is called, so with a cache the folders still waiting must be stored when fs is
      // released.
      fs->Delete("d2/e0/f12");
      if (!cached) {
        EXPECT_EQ(dynamic_cast<CPackFS*>(fs.Get())->GetCachedCount(), 0u);
      }
    }
    RCPtr<IFileSystem> fs = CreatePackFS(OpenBlockPool(memory));
    listings[cached] = List(*fs);
    EXPECT_EQ(Text(ReadFile(*fs, "d0/moved/e0/f6")), std::string(600, 'g'));
  }
  EXPECT_EQ(listings[0], listings[1]);
  EXPECT_EQ(listings[0].size(), 20u + 15 + 5 - 1);
}

TEST(PackFS, NewEntryNamesMustFit) {
  Pack p;
  RCPtr<IBlock> b;
  EXPECT_THROW(p.fs->Open(b, "a//b", 0x0E), FS::ExPathNotFound);
  EXPECT_THROW(p.fs->CreatePath("a//b"), FS::Exception);
  // A name's length is stored in two bytes, so 65535 is the longest that fits and 70000 has to be
  // refused rather than cut.
  const std::string longName(70000, 'n');
  EXPECT_THROW(p.fs->Open(b, longName.c_str(), 0x0E), FS::Exception);
  const std::string longest(65535, 'n');
  EXPECT_NO_THROW(p.fs->Open(b, longest.c_str(), 0x0E));
}

// Folder blocks spoiled in a written pack are refused with CPackFS::ExDamaged.
TEST(PackFS, DamagedFoldersAreRefused) {
  Pack p;
  p.fs->CreatePath("sub");
  WriteFile(*p.fs, "sub/file", "abc");
  p.fs->Flush();
  RCPtr<FS::IEnum> root;
  p.fs->Enum(root, "");
  const u32 subId = dynamic_cast<CPackFS::CEnum*>(root.Get())->GetBlockId();
  struct Case {
    const char* name;
    std::vector<u8> bytes;
  };
  // A folder entry is a block id of four bytes, four more bytes, a name length of two bytes and
  // the name. Five bytes end inside that header; a length of 9 with a single character runs past
  // the block; a length of 0 and a block id of 0 are refused although the bytes are complete.
  const Case cases[] = {
      {"cut header", {1, 0, 0, 0, 0}},
      {"empty name", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"cut name", {3, 0, 0, 0, 0, 0, 0, 0, 9, 0, 'a'}},
      {"block 0", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 'a'}},
  };
  for (const Case& c : cases) {
    RCPtr<IBlock> copy = MemoryCopy(Bytes(*p.memory));
    RCPtr<IPool> pool = OpenBlockPool(copy);
    {
      RCPtr<IBlock> dir = pool->OpenBlock(subId);
      dir->SetSize(static_cast<u32>(c.bytes.size()));
      dir->Write(0, c.bytes.data(), static_cast<u32>(c.bytes.size()));
    }
    RCPtr<IFileSystem> fs = CreatePackFS(pool);
    // Folders are parsed when they are reached, so the damage in sub shows once the listing
    // descends into it or a path leads through it.
    EXPECT_THROW(List(*fs), CPackFS::ExDamaged) << c.name;
    EXPECT_THROW(ReadFile(*fs, "sub/file"), CPackFS::ExDamaged) << c.name;
    RCPtr<FS::IEnum> root;
    fs->Enum(root, "");  // the root is sound and still lists
    EXPECT_STREQ(root->GetName(), "sub");
  }
}

// Files of a pack that nobody changes are opened, read and dropped on several
// threads at once through the global file system.
TEST(PackFS, ReadersOnSeveralThreadsShareOpenBlocks) {
  Pack p;
  for (int i = 0; i < 8; ++i) WriteFile(*p.fs, ("f" + std::to_string(i)).c_str(), std::string(3000 + i, char('a' + i)));
  p.fs->Flush();
  FS::Init(p.fs);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      std::vector<u8> buffer(4000);
      for (int i = 0; i < 300; ++i) {
        // Starting one file apart, the threads can meet on the same files. Equal flags share one
        // handle, so its last reference may be dropped by one thread while another opens the same
        // name, which is the race exercised here.
        const int f = (i + t) % 8;
        RCPtr<IBlock> b = FS::Open(("F" + std::to_string(f)).c_str(), 0x11);
        const u32 size = b->GetSize();
        b->Read(0, buffer.data(), size);
        // Files hold 3000 to 3007 bytes, within the buffer's 4000, and each has its own letter, so
        // a mixed-up block shows. Mismatches are counted here and judged once, after the join.
        if (size != u32(3000 + f) || buffer[size - 1] != u8('a' + f)) ++bad;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  FS::Done();
}
