// The layered file system over packs, memory file systems and a disk folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "packTestSupport.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsMem.h"
#include "qtk/fs/multi/fsMulti.h"
#include "qtk/fs/pack/fsPack.h"
#include "qtk/fs/wrap/fsWrap.h"

using namespace QTK;
using namespace PackTest;

namespace {

// Stores a whole text under a path in the given layer. Parent folders are made first, so "d/x"
// creates "d", while a name without a slash needs none. The block is sized before the write, and
// an empty text stops at size 0 without writing.
void Put(IFileSystem& fs, const std::string& path, const std::string& text) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) fs.CreatePath(path.substr(0, slash).c_str());
  RCPtr<IBlock> b;
  fs.Open(b, path.c_str(), 0x0F);
  b->SetSize(static_cast<u32>(text.size()));
  if (!text.empty()) b->Write(0, text.data(), static_cast<u32>(text.size()));
}

// Returns the complete contents as a string, so comparing it with a literal checks the length as
// well as the bytes.
std::string Get(IFileSystem& fs, const char* path) {
  RCPtr<IBlock> b;
  fs.Open(b, path, 0x11);
  const std::vector<u8> bytes = Bytes(*b);
  return std::string(bytes.begin(), bytes.end());
}

// Each call builds a pack on its own new memory block, so layers share no storage and leave
// nothing on disk.
RCPtr<IFileSystem> NewPack() { return CreatePackFS(CreateBlockPool(CreateMemBlock())); }

// Keeps the order of the enumerator; tests that do not depend on that order sort the result
// themselves.
std::vector<std::string> Names(IFileSystem& fs, const char* folder) {
  std::vector<std::string> out;
  RCPtr<FS::IEnum> e;
  fs.Enum(e, folder);
  for (; e->IsValid(); e->Next()) out.push_back(e->GetName());
  return out;
}

// Counts the flushes that reach it.
class CountingFS : public CMemFS {
 public:
  // Counts the call and does not pass it on to the base class.
  void Flush() override { ++flushes; }
  int flushes = 0;
};

}  // namespace

TEST(MultiFS, LaterLayersOverrideEarlierOnes) {
  RCPtr<IFileSystem> a = NewPack(), b = NewPack();
  Put(*a, "both.txt", "from A");
  Put(*a, "onlyA.txt", "A");
  Put(*b, "both.txt", "from B");
  RCPtr<IMultiFS> multi = CreateMultiFS();
  // The order of the AddLayer calls sets the priority: the layer added last is the first to supply
  // a file.
  multi->AddLayer(a);
  multi->AddLayer(b);
  EXPECT_EQ(Get(*multi, "both.txt"), "from B");
  // The later layer lacks this file, so the lookup falls through to the earlier one, again without
  // regard to letter case.
  EXPECT_EQ(Get(*multi, "ONLYA.TXT"), "A");
  EXPECT_TRUE(multi->Exists("both.txt"));
  EXPECT_TRUE(multi->Exists("onlyA.txt"));
  EXPECT_FALSE(multi->Exists("none"));
  EXPECT_EQ(multi->GetAttributes("onlyA.txt"), 0u);
  multi->SetAttributes("onlyA.txt", FS::aHidden, 0);  // goes to the layer that has it
  // Asks the layer directly, which shows that the change was stored there and not in the combined
  // view.
  EXPECT_EQ(a->GetAttributes("onlyA.txt"), FS::aHidden);
  EXPECT_THROW(multi->GetAttributes("none"), FS::ExPathNotFound);
  RCPtr<IFileSystem> inner;
  multi->GetInnerFS(inner);
  // With several layers there is no single inner file system to return, so the handle stays empty.
  EXPECT_FALSE(inner);
}

TEST(MultiFS, ChangesOfTheTreeAreRefused) {
  RCPtr<IFileSystem> a = NewPack();
  Put(*a, "f", "x");
  RCPtr<IMultiFS> multi = CreateMultiFS();
  multi->AddLayer(a);
  RCPtr<IBlock> b;
  // Both refused modes, 0x0E and 0x0F, contain the bits 0x0C, which the mode 0x03 accepted below
  // lacks.
  EXPECT_THROW(multi->Open(b, "f", 0x0E), FS::ExAccessDenied);  // even though it exists
  EXPECT_THROW(multi->Open(b, "new", 0x0F), FS::ExAccessDenied);
  EXPECT_THROW(multi->Delete("f"), FS::ExAccessDenied);
  EXPECT_THROW(multi->Rename("f", "g"), FS::ExAccessDenied);
  EXPECT_THROW(multi->CreatePath("d"), FS::ExAccessDenied);
  // The layer is checked directly to show that the refused calls did not change it before
  // throwing.
  EXPECT_TRUE(a->Exists("f"));
  EXPECT_FALSE(a->Exists("g"));
  multi->Open(b, "f", 0x03);  // an existing file opens for writing on its layer
  // The file holds one byte, so it is grown to two before the second byte is written at offset 1.
  b->SetSize(2);
  b->Write(1, "y", 1);
  // The block is released before the same file is opened again through its layer.
  b = nullptr;
  EXPECT_EQ(Get(*a, "f"), std::string("x") + "y");
}

TEST(MultiFS, NoLayersHoldNothing) {
  RCPtr<IMultiFS> multi = CreateMultiFS();
  EXPECT_FALSE(multi->Exists("x"));
  RCPtr<IBlock> b;
  EXPECT_THROW(multi->Open(b, "x", 0x11), FS::ExPathNotFound);
  RCPtr<FS::IEnum> e;
  // Listing with no layers gives an enumerator that is already at its end; opening a file in the
  // same state throws.
  multi->Enum(e, "");
  EXPECT_FALSE(e->IsValid());
  EXPECT_THROW(e->GetName(), FS::Exception);
  EXPECT_THROW(e->GetPath(), FS::Exception);
  EXPECT_EQ(e->GetAttributes(), 0u);
  // Removing a layer that was never added is an error and not a silent success.
  EXPECT_THROW(multi->RemoveLayer(NewPack()), FS::ExPathNotFound);
}

TEST(MultiFS, ListingsNameEachEntryOnceAsTheLatestLayerSpellsIt) {
  RCPtr<IFileSystem> a = NewPack(), b = NewPack();
  Put(*a, "d/x", "");
  Put(*a, "d/Y", "");
  Put(*a, "d/file-or-folder/inner", "");
  Put(*b, "d/y", "");
  Put(*b, "d/z", "");
  Put(*b, "d/FILE-OR-FOLDER", "");
  RCPtr<IMultiFS> multi = CreateMultiFS();
  multi->AddLayer(a);
  multi->AddLayer(b);
  // The later layer is walked first and gives y, z and FILE-OR-FOLDER. The earlier one then adds
  // just x, since Y and file-or-folder are already taken. Names clash without regard to case or
  // kind: a file in one layer hides a folder in the other.
  EXPECT_EQ(Names(*multi, "d"), (std::vector<std::string>{"y", "z", "FILE-OR-FOLDER", "x"}));
  EXPECT_EQ(Names(*multi, ""), (std::vector<std::string>{"d"}));
  // A folder found in no layer lists as empty, unlike the disk file system, which throws for a
  // missing folder.
  EXPECT_TRUE(Names(*multi, "missing").empty());
  // A folder that exists but is empty in the last layer lists the earlier entries.
  RCPtr<IFileSystem> c = NewPack();
  c->CreatePath("d");
  c->CreatePath("e");
  multi->AddLayer(c);
  EXPECT_EQ(Names(*multi, "d").size(), 4u);
  EXPECT_TRUE(Names(*multi, "e").empty());
  // The listing keeps its own layers.
  RCPtr<FS::IEnum> e;
  // The enumerator is taken before the layers are removed and must still deliver its four entries
  // once the combined file system has none.
  multi->Enum(e, "d");
  multi->RemoveLayer(c);
  multi->RemoveLayer(b);
  multi->RemoveLayer(a);
  // The layer count is read through the concrete class, hence the cast from the interface.
  EXPECT_EQ(dynamic_cast<CMultiFS*>(multi.Get())->GetLayerCount(), 0u);
  int n = 0;
  for (; e->IsValid(); e->Next()) ++n;
  EXPECT_EQ(n, 4);
}

TEST(MultiFS, FlushReachesEveryLayerOncePerAddition) {
  RCPtr<CountingFS> a = new CountingFS(), b = new CountingFS();
  RCPtr<IMultiFS> multi = CreateMultiFS();
  multi->AddLayer(RCPtr<IFileSystem>(a.Get()));
  multi->AddLayer(RCPtr<IFileSystem>(b.Get()));
  // The same file system is added a second time on purpose; it takes up two entries, in the order
  // a, b, a.
  multi->AddLayer(RCPtr<IFileSystem>(a.Get()));
  multi->Flush();
  EXPECT_EQ(a->flushes, 2);
  EXPECT_EQ(b->flushes, 1);
  multi->RemoveLayer(RCPtr<IFileSystem>(a.Get()));  // the first entry only
  multi->Flush();
  // Removing the first entry leaves b and a, so this flush reaches a once more: 2 + 1 = 3.
  EXPECT_EQ(a->flushes, 3);
  EXPECT_EQ(dynamic_cast<CMultiFS*>(multi.Get())->GetLayerCount(), 2u);
}

// Two packs and a folder on disk stacked as the game's data: each name once, spelt
// as the top layer spells it, and a loose file overrides the packed one.
TEST(MultiFS, TwoPacksAndADiskFolder) {
  TempDir disk;
  disk.Write("Textures/Grass.dds", {'l', 'o', 'o', 's', 'e'});
  disk.Write("loose-only.txt", {'L'});
  RCPtr<IFileSystem> first = NewPack(), second = NewPack();
  Put(*first, "textures/grass.dds", "pack 1");
  Put(*first, "textures/rock.dds", "rock 1");
  Put(*first, "scripts/main.lua", "main 1");
  Put(*second, "TEXTURES/ROCK.DDS", "rock 2");
  Put(*second, "Scripts/Extra.lua", "extra 2");
  RCPtr<IMultiFS> multi = CreateMultiFS();
  multi->AddLayer(first);
  multi->AddLayer(second);
  // The disk folder is added last, so its files win over both packs.
  multi->AddLayer(CreateTransFS(disk.Path() + "/", CreateOSFileSystem()));

  EXPECT_EQ(Get(*multi, "textures/grass.dds"), "loose");
  // Both packs hold this file and the disk does not, so the second pack, being the later layer,
  // supplies it.
  EXPECT_EQ(Get(*multi, "Textures/Rock.dds"), "rock 2");
  EXPECT_EQ(Get(*multi, "scripts/MAIN.lua"), "main 1");
  EXPECT_EQ(Get(*multi, "loose-only.txt"), "L");
  std::vector<std::string> root = Names(*multi, "");
  // Sorting compares bytes, which puts the capitalised names before "loose-only.txt".
  std::sort(root.begin(), root.end());
  EXPECT_EQ(root, (std::vector<std::string>{"Scripts", "Textures", "loose-only.txt"}));
  std::vector<std::string> textures = Names(*multi, "textures");
  // A size of two together with the two finds below rules out a second entry under another
  // spelling.
  EXPECT_EQ(textures.size(), 2u);
  EXPECT_NE(std::find(textures.begin(), textures.end(), "Grass.dds"), textures.end());  // disk's spelling
  EXPECT_NE(std::find(textures.begin(), textures.end(), "ROCK.DDS"), textures.end());   // second pack's
  std::vector<std::string> scripts = Names(*multi, "scripts");
  std::sort(scripts.begin(), scripts.end());
  // The packs spell this folder differently, yet its contents are merged: one file comes from
  // each.
  EXPECT_EQ(scripts, (std::vector<std::string>{"Extra.lua", "main.lua"}));
}

// A folder named with a doubled separator ("Textures//", as the renderer builds
// it for the empty texture set) reaches the same files in a pack, on disk and
// through the layers.
TEST(MultiFS, DoubledSeparatorsReachTheSameFiles) {
  TempDir disk;
  disk.Write("Textures/index.xml", {'d'});
  disk.Write("Textures/ui/a.dds", {'a'});
  RCPtr<IFileSystem> pack = NewPack();
  Put(*pack, "Textures/index.xml", "p");
  Put(*pack, "Textures/ui/b.dds", "b");
  RCPtr<IFileSystem> folder = CreateTransFS(disk.Path() + "/", CreateOSFileSystem());
  for (IFileSystem* fs : {pack.Get(), folder.Get()}) {
    EXPECT_TRUE(fs->Exists("Textures//index.xml"));
    // Either spelling is enough, so a layer need not accept separators at the very end of a
    // folder's name.
    EXPECT_TRUE(fs->Exists("textures//UI//") || fs->Exists("textures//UI"));
  }
  EXPECT_EQ(Get(*pack, "Textures//index.xml"), "p");
  EXPECT_EQ(Get(*pack, "textures//ui/B.dds"), "b");
  EXPECT_EQ(Get(*folder, "Textures//ui/a.dds"), "a");
  // The doubled separator adds no empty entry, and the names come back clean.
  EXPECT_EQ(Names(*pack, "Textures//ui"), (std::vector<std::string>{"b.dds"}));

  RCPtr<IMultiFS> multi = CreateMultiFS();
  multi->AddLayer(pack);
  multi->AddLayer(folder);
  EXPECT_EQ(Get(*multi, "Textures//index.xml"), "d");  // the disk layer overrides
  EXPECT_EQ(Get(*multi, "Textures//ui/a.dds"), "a");
  // This file is missing on disk, so the doubled path must also survive the fall through to the
  // pack.
  EXPECT_EQ(Get(*multi, "Textures//ui/b.dds"), "b");
  // A name that neither layer holds stays absent; the extra separator must not make the lookup
  // stop at the folder.
  EXPECT_FALSE(multi->Exists("Textures//ui/c.dds"));
}
