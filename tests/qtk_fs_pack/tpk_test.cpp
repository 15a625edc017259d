// The pack tool's functions and the mounting of pack files of the global file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "packTestSupport.h"
#include "qtk/fs/fsMem.h"
#include "tpkLib.h"

using namespace QTK;
using namespace PackTest;
namespace fsys = std::filesystem;

namespace {

// Maps paths relative to the root, with forward slashes, to file contents. A folder gets a
// trailing slash and an empty vector, so an empty folder counts in a comparison and can't be
// mistaken for an empty file.
std::map<std::string, std::vector<u8>> ReadTree(const std::string& root) {
  std::map<std::string, std::vector<u8>> out;
  for (const auto& e : fsys::recursive_directory_iterator(root)) {
    const std::string rel = fsys::relative(e.path(), root).generic_string();
    if (e.is_directory()) {
      // The subscript alone inserts the key with an empty vector.
      out[rel + "/"];
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      out[rel] = std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return out;
}

// A pack in memory, saved as a file in the folder.
std::string SavePack(const TempDir& dir, const char* name, const std::function<void(IFileSystem&)>& fill) {
  RCPtr<IBlock> memory = CreateMemBlock();
  {
    // The pack and its pool are released at the end of this scope, before the block is saved, so
    // the file is written from a pack that is no longer open.
    RCPtr<IFileSystem> pack = CreatePackFS(CreateBlockPool(memory));
    fill(*pack);
  }
  const std::string path = dir.Path() + "/" + name;
  Tpk::SaveFile(path, memory);
  return path;
}

void Put(IFileSystem& fs, const char* path, const std::string& text) {
  RCPtr<IBlock> b;
  fs.Open(b, path, 0x0E);
  b->SetSize(static_cast<u32>(text.size()));
  // Empty text leaves a block of size 0 and writes nothing.
  if (!text.empty()) b->Write(0, text.data(), static_cast<u32>(text.size()));
}

}  // namespace

TEST(Tpk, CreateListAndExtractRoundTrip) {
  TempDir source, work;
  source.Write("config.ini", Pattern(100, 1));
  source.Write("Data/Meshes/house.msh", Pattern(5000, 2));
  source.Write("Data/Meshes/empty.bin", {});
  source.Write("Data/Textures/Grass.dds", Pattern(70000, 3));
  source.Write(".hidden/secret", Pattern(10, 4));  // names beginning with '.' stay out
  fsys::create_directories(source.Path() + "/Empty");
  const std::string pack = work.Path() + "/data.tpk";
  Tpk::CreatePackFile(pack, source.Path());
  // Once the pack is complete, no file with the ".part" suffix may remain beside it.
  EXPECT_FALSE(fsys::exists(pack + ".part"));
  const std::vector<std::string> lines = Tpk::ListPackFile(pack);
  // A line is the size, or "-" for a folder, then a tab and the path. Parents come before their
  // contents, and capitals sort before small letters, so "Empty/" precedes "config.ini".
  EXPECT_EQ(lines, (std::vector<std::string>{"-\tData/", "-\tData/Meshes/", "0\tData/Meshes/empty.bin",
                                             "5000\tData/Meshes/house.msh", "-\tData/Textures/",
                                             "70000\tData/Textures/Grass.dds", "-\tEmpty/", "100\tconfig.ini"}));
  const std::string out = work.Path() + "/out";
  Tpk::ExtractPackFile(pack, out);
  std::map<std::string, std::vector<u8>> expected = ReadTree(source.Path());
  // ReadTree records the hidden folder and its file under separate keys, so both must go.
  expected.erase(".hidden/");
  expected.erase(".hidden/secret");
  EXPECT_EQ(ReadTree(out), expected);
  // The same folder gives the same bytes.
  Tpk::CreatePackFile(work.Path() + "/again.tpk", source.Path());
  EXPECT_EQ(Bytes(*Tpk::LoadFile(pack)), Bytes(*Tpk::LoadFile(work.Path() + "/again.tpk")));
}

TEST(Tpk, RefusesNamesThatDifferOnlyInCase) {
  TempDir source, work;
  source.Write("a.txt", {'1'});
  source.Write("A.TXT", {'2'});
  EXPECT_THROW(Tpk::CreatePackFile(work.Path() + "/x.tpk", source.Path()), Tpk::ExTool);
  // A refused folder must leave no pack behind, not even a partial one.
  EXPECT_FALSE(fsys::exists(work.Path() + "/x.tpk"));
  EXPECT_THROW(Tpk::CreatePackFile(work.Path() + "/y.tpk", source.Path() + "/none"), Tpk::ExTool);
}

TEST(Tpk, ExtractionRefusesNamesThatLeaveTheFolder) {
  TempDir work;
  // These names are put straight into a pack, since a real folder can't supply a file called "."
  // or "..".
  for (const char* name : {"..", ".", "a\\b"}) {
    const std::string pack = SavePack(work, "bad.tpk", [&](IFileSystem& fs) {
      fs.CreatePath("sub");
      Put(fs, (std::string("sub/") + name).c_str(), "escape");
    });
    const std::string out = work.Path() + "/out";
    EXPECT_THROW(Tpk::ExtractPackFile(pack, out), Tpk::ExTool) << name;
    EXPECT_FALSE(fsys::exists(work.Path() + "/escape")) << name;
    // Only the backslash name is tested here: for "." and ".." the path names a folder that may
    // well exist once "sub" has been extracted.
    EXPECT_FALSE(fsys::exists(out + "/sub/" + name) && std::string(name) == "a\\b");
    // The next name must start without leftovers from this one.
    fsys::remove_all(out);
  }
}

TEST(Tpk, FolderCyclesAreReportedNotFollowed) {
  TempDir work;
  RCPtr<IBlock> memory = CreateMemBlock();
  {
    RCPtr<IPool> pool = CreateBlockPool(memory);
    {
      // The file system is released before the root block is edited directly through the pool.
      RCPtr<IFileSystem> fs = CreatePackFS(pool);
      fs->CreatePath("loop/inner");
    }
    // Point "loop" of the root folder back at the root.
    RCPtr<IBlock> root = pool->OpenBlock(pool->GetRootId());
    std::vector<u8> bytes = Bytes(*root);
    // "loop" is the only entry of the root folder, and the test relies on its block id being the
    // first four bytes there. With the root's own id in that place, walking into "loop" leads back
    // to the root.
    SetLe32(bytes, 0, pool->GetRootId());
    root->Write(0, bytes.data(), static_cast<u32>(bytes.size()));
  }
  const std::string pack = work.Path() + "/loop.tpk";
  Tpk::SaveFile(pack, memory);
  EXPECT_THROW(Tpk::ListPackFile(pack), CPackFS::ExDamaged);
  EXPECT_THROW(Tpk::ExtractPackFile(pack, work.Path() + "/out"), CPackFS::ExDamaged);
  // Nesting is bounded too.
  for (int depth : {128, 129}) {
    const std::string deep = SavePack(work, "deep.tpk", [&](IFileSystem& fs) {
      std::string path = "d";
      // The path starts with one "d" and the loop adds depth - 1 more, so 128 gives 128 nested
      // folders and as many listed lines, while 129 is one level too many.
      for (int i = 1; i < depth; ++i) path += "/d";
      fs.CreatePath(path.c_str());
    });
    if (depth == 128)
      EXPECT_EQ(Tpk::ListPackFile(deep).size(), 128u);
    else
      EXPECT_THROW(Tpk::ListPackFile(deep), CPackFS::ExDamaged);
  }
}

TEST(PackFile, MountsThroughTheGlobalFileSystemAndRefusesDamagedOnes) {
  RCPtr<CMemFS> disk = CreateMemFS();
  FS::Init(RCPtr<IFileSystem>(disk.Get()));
  RCPtr<IBlock> memory = CreateMemBlock();
  {
    RCPtr<IFileSystem> pack = CreatePackFS(CreateBlockPool(memory));
    Put(*pack, "hello.txt", "hello");
  }
  const std::vector<u8> good = Bytes(*memory);
  // The bad pack is the good one cut off after 40 bytes.
  for (const auto& [name, bytes] :
       std::map<std::string, std::vector<u8>>{{"good.tpk", good}, {"bad.tpk", std::vector<u8>(good.begin(), good.begin() + 40)}}) {
    RCPtr<IBlock> file;
    disk->Open(file, name.c_str(), 0x0E);
    CopyBlock(MemoryCopy(bytes), file);
  }
  for (bool preload : {false, true}) {
    RCPtr<IFileSystem> pack;
    OpenPackFile(pack, "good.tpk", preload);
    RCPtr<IBlock> b;
    // The file was stored as "hello.txt", so this also shows that lookup in a pack ignores case.
    pack->Open(b, "HELLO.txt", 0x11);
    EXPECT_EQ(b->GetSize(), 5u);
    RCPtr<IFileSystem> none;
    EXPECT_THROW(OpenPackFile(none, "bad.tpk", preload), CBlockPool::ExDamaged);
    EXPECT_THROW(OpenPackFile(none, "missing.tpk", preload), FS::ExNotFound);
    // A failed open must leave the caller's pointer empty.
    EXPECT_FALSE(none);
  }
  FS::Done();
}

// Writes the fuzz corpus of pack files into the folder named by PACK_CORPUS:
//   PACK_CORPUS=fuzz/pack/corpus test_qtk_fs_pack --gtest_also_run_disabled_tests
//     --gtest_filter='*WritesTheFuzzCorpus'   (one command line)
TEST(Tpk, DISABLED_WritesTheFuzzCorpus) {
  // The DISABLED_ prefix keeps this test out of ordinary runs; when it is run without the
  // variable, the assertion below ends it before anything is written.
  const char* folder = std::getenv("PACK_CORPUS");
  ASSERT_NE(folder, nullptr);
  auto save = [&](const char* name, u32 n, const std::function<void(IPool&, IFileSystem&)>& fill) {
    RCPtr<IBlock> memory = CreateMemBlock();
    {
      RCPtr<IPool> pool = CreateBlockPool(memory, n);
      RCPtr<IFileSystem> fs = CreatePackFS(pool);
      fill(*pool, *fs);
    }
    Tpk::SaveFile(std::string(folder) + "/" + name, memory);
  };
  save("tree.tpk", 8, [](IPool&, IFileSystem& fs) {
    fs.CreatePath("Data/Meshes");
    Put(fs, "Data/Meshes/a.msh", std::string(300, 'a'));
    Put(fs, "Data/b.txt", "bee");
    Put(fs, "config.ini", "[Engine]\n");
    fs.CreatePath("Empty");
  });
  save("deleted.tpk", 8, [](IPool&, IFileSystem& fs) {
    // Writes f0 to f5 with 200, 250, 300, 350, 400 and 450 bytes. Deleting f1, f3 and f4 then
    // removes one file on its own and two that were created one after the other.
    for (int i = 0; i < 6; ++i) Put(fs, ("f" + std::to_string(i)).c_str(), std::string(200 + 50 * i, char('0' + i)));
    fs.Delete("f1");
    fs.Delete("f3");
    fs.Delete("f4");
  });
  save("extents.tpk", 2, [](IPool&, IFileSystem& fs) {
    // "a" fills both of its slots, then compacts.
    RCPtr<IBlock> a, b, c;
    fs.Open(a, "a", 0x0F);
    fs.Open(b, "b", 0x0F);
    fs.Open(c, "c", 0x0F);
    // The growth of "a" to 1100, 2200 and 3300 bytes alternates with "b" and "c" taking 10 bytes
    // each, so other blocks claim space between its steps.
    a->SetSize(1100);
    b->SetSize(10);
    a->SetSize(2200);
    c->SetSize(10);
    a->SetSize(3300);
  });
}
