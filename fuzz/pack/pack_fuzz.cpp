// A pack file of arbitrary bytes: opening it, reading every folder and file, and
// changing it either work or fail with an exception of the family. A pool that
// opened and then changed must stay consistent and open again afterwards; anything
// else is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/pack/fsPack.h"
#include "tpkLib.h"

namespace {

using namespace QTK;

[[noreturn]] void Finding(const char* what, const Exception& e) {
  std::fprintf(stderr, "finding: %s: %s (%s:%d)\n", what, e.What().c_str(), e.GetFile() ? e.GetFile() : "?",
               e.GetLine());
  std::abort();
}

RCPtr<IBlock> Copy(RCPtr<IBlock> source) {
  RCPtr<IBlock> copy = CreateMemBlock();
  CopyBlock(source, copy);
  return copy;
}

void ReadAll(IBlock& block) {
  std::vector<u8> buffer(4096);
  const u32 n = block.GetSize();
  for (u32 at = 0; at < n && at < (1u << 22); at += 4096) block.Read(at, buffer.data(), std::min<u32>(n - at, 4096));
}

// Reads the pack as a mount would, then writes into it.
void UsePack(RCPtr<IPool> pool) {
  RCPtr<CPackFS> pack = new CPackFS(pool);
  try {
    std::string firstFile;
    Tpk::WalkPack(*pack, [&](const Tpk::PackEntry& entry) {
      if (entry.folder) return;
      if (firstFile.empty()) firstFile = entry.path;
      RCPtr<IBlock> b;
      pack->Open(b, entry.path.c_str(), FS::fRead | FS::fShareRead);
      ReadAll(*b);
    });
    pack->CreatePath("fuzz/new");
    RCPtr<IBlock> b;
    pack->Open(b, "fuzz/new/file", 0x0F);
    b->SetSize(3000);
    b = nullptr;
    if (!firstFile.empty()) {
      pack->Rename(firstFile.c_str(), "fuzz/moved");
      pack->Delete("fuzz/moved");
    }
    pack->Flush();
  } catch (const Exception&) {
  }
}

// Grows, shrinks, creates and deletes blocks of a pool that opened sound: none of
// it may fail.
void ChangePool(CBlockPool& pool) {
  const u32 ids = std::min<u32>(pool.GetIdCount(), 12);
  for (u32 id = 1; id <= ids; ++id) {
    RCPtr<IBlock> b;
    try {
      pool.OpenBlock(b, id);
    } catch (const Exception&) {
      continue;  // a free id
    }
    const u32 size = b->GetSize();
    ReadAll(*b);
    b->SetSize(size / 2);
    b->SetSize(size / 2 + 1500 + id * 700);
    if (id % 3 == 0) {
      b = nullptr;
      pool.DeleteBlock(id);
    }
  }
  for (int i = 0; i < 3; ++i) {
    RCPtr<IBlock> b = pool.OpenBlock(pool.CreateBlock());
    b->SetSize(100 + 2000 * i);
  }
  pool.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RCPtr<IBlock> file = CreateMemBlock();
  file->SetSize(static_cast<u32>(size));
  if (size) file->Write(0, data, static_cast<u32>(size));

  // Read-only use: a damaged pack fails with an exception.
  try {
    RCPtr<IPool> pool = OpenBlockPool(Copy(file));
    UsePack(pool);
  } catch (const Exception&) {
  }

  // Changes to a pool that opened and whose free space reads back sound.
  RCPtr<IPool> pool;
  try {
    pool = OpenBlockPool(file);
    dynamic_cast<CBlockPool&>(*pool).Verify();
  } catch (const Exception&) {
    return 0;
  }
  try {
    ChangePool(dynamic_cast<CBlockPool&>(*pool));
    dynamic_cast<CBlockPool&>(*pool).Verify();
  } catch (const Exception& e) {
    Finding("changed pool", e);
  }
  pool = nullptr;
  try {
    RCPtr<IPool> again = OpenBlockPool(file);
    dynamic_cast<CBlockPool&>(*again).Verify();
  } catch (const Exception& e) {
    Finding("reopened pool", e);
  }
  return 0;
}
