// The block pool: file layout, ids, free space, the growth policy of its blocks
// and the refusal of damaged pools.
#include <gtest/gtest.h>

#include <map>

#include "packTestSupport.h"
#include "qtk/fs/pool/fsPool.h"

using namespace QTK;
using namespace PackTest;

namespace {

CBlockPool& Pool(const RCPtr<IPool>& pool) { return *dynamic_cast<CBlockPool*>(pool.Get()); }
CBlockPool::Block& Blk(const RCPtr<IBlock>& block) { return *dynamic_cast<CBlockPool::Block*>(block.Get()); }

constexpr u32 G = CBlockPool::kGranule;

}  // namespace

TEST(BlockPool, NewPoolIsExactlyItsHeader) {
  RCPtr<IBlock> file = CreateMemBlock();
  RCPtr<IPool> pool = CreateBlockPool(file);
  std::vector<u8> bytes = Bytes(*file);
  ASSERT_EQ(bytes.size(), 92u);
  const u32 words[7] = {0x4C555042, 92, 8, 0, 0, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Le32(bytes, 4 * i), words[i]) << i;
  for (size_t i = 28; i < 92; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "BPUL");
  pool = nullptr;
  EXPECT_EQ(file->GetSize(), 92u);  // releasing an unchanged pool adds nothing
}

TEST(BlockPool, FlushingAnUnchangedPoolWritesNothing) {
  RCPtr<IBlock> memory = CreateMemBlock();
  {
    RCPtr<IPool> pool = CreateBlockPool(memory);
    for (int i = 0; i < 3; ++i) {
      RCPtr<IBlock> b = pool->OpenBlock(pool->CreateBlock());
      b->SetSize(3000 + i);
      const std::vector<u8> data = Pattern(3000 + i, i);
      b->Write(0, data.data(), 3000 + i);
    }
    pool->DeleteBlock(2);  // a free run and a free id to store
    pool->SetRootId(1);
  }
  const std::vector<u8> before = Bytes(*memory);
  RCPtr<WatchedBlock> watched = new WatchedBlock(memory, true);
  {
    RCPtr<IPool> pool = OpenBlockPool(RCPtr<IBlock>(watched.Get()));
    pool->SetRootId(1);  // the same value: no change
    RCPtr<IBlock> b = pool->OpenBlock(3);
    std::vector<u8> read(b->GetSize());
    b->Read(0, read.data(), static_cast<u32>(read.size()));
    EXPECT_EQ(read, Pattern(3002, 2));
    b->Flush();
    pool->Flush();
  }
  EXPECT_EQ(watched->writes, 0);
  EXPECT_EQ(watched->resizes, 0);
  EXPECT_EQ(Bytes(*memory), before);
}

TEST(BlockPool, IdsAreReusedLastDeletedFirst) {
  RCPtr<IPool> pool = CreateBlockPool(CreateMemBlock());
  EXPECT_EQ(pool->CreateBlock(), 1u);
  EXPECT_EQ(pool->CreateBlock(), 2u);
  EXPECT_EQ(pool->CreateBlock(), 3u);
  pool->DeleteBlock(2);
  pool->DeleteBlock(3);
  EXPECT_EQ(pool->CreateBlock(), 3u);
  EXPECT_EQ(pool->CreateBlock(), 2u);
  EXPECT_EQ(pool->CreateBlock(), 4u);
}

TEST(BlockPool, OpenBlocksAreSharedAndCannotBeDeleted) {
  RCPtr<IPool> pool = CreateBlockPool(CreateMemBlock());
  const u32 id = pool->CreateBlock();
  RCPtr<IBlock> a = pool->OpenBlock(id);
  RCPtr<IBlock> b = pool->OpenBlock(id);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(pool->GetBlockId(a), id);
  a->SetSize(10);
  EXPECT_EQ(b->GetSize(), 10u);
  a = nullptr;  // still open through b
  EXPECT_THROW(pool->DeleteBlock(id), Exception);
  EXPECT_EQ(b->GetSize(), 10u);
  b = nullptr;
  pool->DeleteBlock(id);

  RCPtr<IPool> other = CreateBlockPool(CreateMemBlock());
  RCPtr<IBlock> foreign = other->OpenBlock(other->CreateBlock());
  EXPECT_THROW(pool->GetBlockId(foreign), Exception);
  EXPECT_THROW(pool->GetBlockId(CreateMemBlock()), Exception);
  EXPECT_THROW(pool->OpenBlock(0), Exception);
  EXPECT_THROW(pool->OpenBlock(99), Exception);
  EXPECT_THROW(pool->DeleteBlock(0), Exception);
  EXPECT_THROW(pool->DeleteBlock(99), Exception);
}

TEST(BlockPool, DeletedIdsOpenOnlyOnceReissued) {
  RCPtr<IPool> pool = CreateBlockPool(CreateMemBlock());
  const u32 id = pool->CreateBlock();
  pool->OpenBlock(id)->SetSize(500);
  pool->DeleteBlock(id);
  EXPECT_THROW(pool->OpenBlock(id), Exception);
  EXPECT_THROW(pool->DeleteBlock(id), Exception);  // deleting twice would chain the id twice
  EXPECT_EQ(pool->CreateBlock(), id);
  EXPECT_EQ(pool->OpenBlock(id)->GetSize(), 0u);
  EXPECT_EQ(pool->CreateBlock(), id + 1);
}

TEST(PoolBlock, GrowthReservesOneGranuleThatFlushGivesBack) {
  RCPtr<IBlock> file = CreateMemBlock();
  RCPtr<IPool> pool = CreateBlockPool(file);
  RCPtr<IBlock> b = pool->OpenBlock(pool->CreateBlock());
  b->SetSize(100);
  CBlockPool::Block& block = Blk(b);
  ASSERT_EQ(block.GetExtentCount(), 1u);
  EXPECT_EQ(block.GetExtent(0).size, 100 + G);
  EXPECT_EQ(block.GetExtent(0).offset, 92u);
  EXPECT_EQ(file->GetSize(), 92 + 100 + G);
  b->Flush();
  EXPECT_EQ(block.GetExtent(0).size, 100u);
  EXPECT_EQ(file->GetSize(), 192u);  // the slack lay at the end: cut off
  Pool(pool).Verify();
}

TEST(PoolBlock, LastExtentAtTheDataEndGrowsInPlace) {
  RCPtr<IPool> pool = CreateBlockPool(CreateMemBlock());
  RCPtr<IBlock> a = pool->OpenBlock(pool->CreateBlock());
  RCPtr<IBlock> b = pool->OpenBlock(pool->CreateBlock());
  a->SetSize(10);
  b->SetSize(10);
  for (u32 size : {5000u, 70000u, 1000000u}) {
    b->SetSize(size);
    EXPECT_EQ(Blk(b).GetExtentCount(), 1u);
    EXPECT_EQ(Blk(b).GetAllocated(), size + G);
  }
  a->SetSize(5000);  // a is boxed in by b: it needs a second extent
  EXPECT_EQ(Blk(a).GetExtentCount(), 2u);
  Pool(pool).Verify();
}

TEST(PoolBlock, ShrinkingKeepsAtMostTwoGranulesOfSlack) {
  RCPtr<IPool> pool = CreateBlockPool(CreateMemBlock());
  RCPtr<IBlock> b = pool->OpenBlock(pool->CreateBlock());
  b->SetSize(10000);
  b->Flush();
  ASSERT_EQ(Blk(b).GetAllocated(), 10000u);
  b->SetSize(10000 - 2 * G);  // exactly 2 G of slack: kept
  EXPECT_EQ(Blk(b).GetAllocated(), 10000u);
  b->SetSize(10000 - 2 * G - 1);  // more: cut back to one granule
  EXPECT_EQ(Blk(b).GetAllocated(), 10000 - G - 1);
  EXPECT_EQ(b->GetSize(), 10000 - 2 * G - 1);
  Pool(pool).Verify();
}

TEST(PoolBlock, SetSizeZeroFreesEveryExtent) {
  RCPtr<IBlock> file = CreateMemBlock();
  RCPtr<IPool> pool = CreateBlockPool(file);
  RCPtr<IBlock> a = pool->OpenBlock(pool->CreateBlock());
  RCPtr<IBlock> b = pool->OpenBlock(pool->CreateBlock());
  for (int i = 0; i < 5; ++i) {  // interleaved: a gets several extents
    a->SetSize(a->GetSize() + 3000);
    b->SetSize(b->GetSize() + 3000);
  }
  ASSERT_GT(Blk(a).GetExtentCount(), 1u);
  a->SetSize(0);
  EXPECT_EQ(Blk(a).GetExtentCount(), 0u);
  a = nullptr;
  b->SetSize(0);
  b = nullptr;
  pool->Flush();
  // Both entries hold N empty slots and the file is back to the header plus the table.
  RCPtr<IPool> again = OpenBlockPool(file);
  EXPECT_EQ(again->OpenBlock(1)->GetSize(), 0u);
  EXPECT_EQ(again->OpenBlock(2)->GetSize(), 0u);
  EXPECT_EQ(file->GetSize(), 92u + 2 * 64);
}

TEST(PoolBlock, ReadsAndWritesStayInsideTheBlock) {
  RCPtr<IPool> pool = CreateBlockPool(CreateMemBlock());
  RCPtr<IBlock> b = pool->OpenBlock(pool->CreateBlock());
  b->SetSize(8);
  const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  b->Write(0, data, 8);
  u8 byte = 0;
  EXPECT_NO_THROW(b->Read(8, &byte, 0));
  EXPECT_THROW(b->Read(8, &byte, 1), FS::Exception);
  EXPECT_THROW(b->Read(0xFFFFFFFF, &byte, 2), FS::Exception);
  const u8 two[2] = {9, 9};
  EXPECT_THROW(b->Write(7, two, 2), FS::Exception);
  u8 back[8];
  b->Read(0, back, 8);
  EXPECT_EQ(0, std::memcmp(back, data, 8));  // nothing of the refused write landed
}

TEST(PoolBlock, GrownBytesAreZeroSoDeletedDataNeverReappears) {
  RCPtr<IPool> pool = CreateBlockPool(CreateMemBlock());
  const std::vector<u8> secret(5000, 0xAB);
  RCPtr<IBlock> a = pool->OpenBlock(pool->CreateBlock());
  a->SetSize(5000);
  a->Write(0, secret.data(), 5000);
  a->SetSize(100);  // within the slack the old bytes are still there
  a->SetSize(3000);
  std::vector<u8> back = Bytes(*a);
  for (size_t i = 100; i < back.size(); ++i) ASSERT_EQ(back[i], 0) << i;
  a = nullptr;
  RCPtr<IBlock> keep = pool->OpenBlock(pool->CreateBlock());
  keep->SetSize(10);  // keeps the freed run below the data end
  pool->DeleteBlock(1);
  RCPtr<IBlock> b = pool->OpenBlock(pool->CreateBlock());
  b->SetSize(4000);
  for (u8 v : Bytes(*b)) ASSERT_EQ(v, 0);
}

// Blocks growing by turns exhaust their slots and must compact or relocate; a
// reference copy of every block checks the content throughout, across flushes and
// reopening.
TEST(PoolBlock, RandomGrowthAcrossExhaustedSlotsKeepsEveryByte) {
  RCPtr<IBlock> file = CreateMemBlock();
  RCPtr<IPool> pool = CreateBlockPool(file);
  std::mt19937 rng(1234);
  std::map<u32, std::vector<u8>> model;
  std::map<u32, RCPtr<IBlock>> open;
  for (int i = 0; i < 6; ++i) model[pool->CreateBlock()];
  auto block = [&](u32 id) -> IBlock& {
    if (!open[id]) open[id] = pool->OpenBlock(id);
    return *open[id];
  };
  auto check = [&](u32 id) {
    ASSERT_EQ(Bytes(block(id)), model[id]) << "block " << id;
  };
  const u32 edges[] = {0, 1, G - 1, G, G + 1, 2 * G - 1, 2 * G, 2 * G + 1, 3 * G};
  u32 mostExtents = 0;
  // First by turns in steps above the slack, so that every slot fills.
  for (int round = 0; round < 12; ++round) {
    for (auto& [id, bytes] : model) {
      const size_t old = bytes.size();
      const std::vector<u8> more = Pattern(G + 300 + round, id * 100 + round);
      block(id).SetSize(static_cast<u32>(old + more.size()));
      block(id).Write(static_cast<u32>(old), more.data(), static_cast<u32>(more.size()));
      bytes.insert(bytes.end(), more.begin(), more.end());
      mostExtents = std::max(mostExtents, Blk(open[id]).GetExtentCount());
      ASSERT_LE(Blk(open[id]).GetExtentCount(), 8u);
      check(id);
    }
  }
  EXPECT_EQ(mostExtents, 8u);
  Pool(pool).Verify();
  // Then random sizes around the granule edges, writes, flushes, deletes and reopening.
  for (int step = 0; step < 6000; ++step) {
    auto it = model.begin();
    std::advance(it, rng() % model.size());
    const u32 id = it->first;
    std::vector<u8>& bytes = it->second;
    switch (rng() % 10) {
      case 0:
      case 1:
      case 2: {
        const u32 size = edges[rng() % 9] + G * (rng() % 12) + (rng() % 3 == 0 ? rng() % 5000 : 0);
        block(id).SetSize(size);
        bytes.resize(size, 0);
        break;
      }
      case 3:
      case 4:
      case 5: {
        const u32 add = 1 + rng() % 3000;
        const u32 old = static_cast<u32>(bytes.size());
        const std::vector<u8> more = Pattern(add, step);
        block(id).SetSize(old + add);
        block(id).Write(old, more.data(), add);
        bytes.insert(bytes.end(), more.begin(), more.end());
        break;
      }
      case 6:
        if (!bytes.empty()) {
          const u32 at = rng() % bytes.size();
          const u32 n = 1 + rng() % (bytes.size() - at);
          const std::vector<u8> data = Pattern(n, step + 7);
          block(id).Write(at, data.data(), n);
          std::copy(data.begin(), data.end(), bytes.begin() + at);
        }
        break;
      case 7:
        block(id).Flush();
        break;
      case 8:
        if (rng() % 4 == 0) {
          open.erase(id);
          pool->DeleteBlock(id);
          model.erase(id);
          model[pool->CreateBlock()];
        } else {
          pool->Flush();
        }
        break;
      case 9:
        if (rng() % 8 == 0) {  // close everything and reopen
          open.clear();
          pool = nullptr;
          pool = OpenBlockPool(file);
        }
        break;
    }
    if (model.count(id)) check(id);
    if (step % 100 == 0) {
      Pool(pool).Verify();
      for (auto& [k, v] : model) check(k);
    }
  }
  open.clear();
  pool = nullptr;
  pool = OpenBlockPool(file);
  Pool(pool).Verify();
  for (auto& [k, v] : model) check(k);
}

TEST(FreeSpace, MergesNeighboursGivesBackTheEndAndRefusesDoubleFrees) {
  RCPtr<IBlock> file = CreateMemBlock();
  RCPtr<IPool> pool = CreateBlockPool(file);
  CBlockPool::FreeSpace& space = Pool(pool).GetFreeSpace();
  const u32 a = space.Allocate(100), b = space.Allocate(100), c = space.Allocate(100), d = space.Allocate(100);
  EXPECT_EQ(a, 92u);
  EXPECT_EQ(file->GetSize(), 492u);
  space.Free(a, 100);
  space.Free(c, 100);
  ASSERT_EQ(space.GetRuns().size(), 2u);
  space.Free(b, 100);  // touches both: one run
  ASSERT_EQ(space.GetRuns().size(), 1u);
  EXPECT_EQ(space.GetRuns()[0].offset, a);
  EXPECT_EQ(space.GetRuns()[0].size, 300u);
  EXPECT_THROW(space.Free(b, 10), Exception);
  EXPECT_THROW(space.Free(d + 50, 100), Exception);  // past the data end
  EXPECT_EQ(space.AvailableAt(a), 300u);
  EXPECT_EQ(space.AvailableAt(b), 0u);
  EXPECT_EQ(space.AvailableAt(492), CBlockPool::FreeSpace::kUnbounded);
  EXPECT_FALSE(space.Claim(b, 10));
  EXPECT_TRUE(space.Claim(a, 50));
  EXPECT_EQ(space.AvailableAt(a + 50), 250u);
  EXPECT_THROW(space.Claim(a, 0), Exception);
  EXPECT_THROW(space.Allocate(0), Exception);
  space.Free(d, 100);  // the last data: the file shrinks to the free run before it
  EXPECT_TRUE(space.GetRuns().empty());
  EXPECT_EQ(file->GetSize(), a + 50);
  EXPECT_EQ(space.GetDataEnd(), a + 50);
  space.Free(a, 50);
  EXPECT_EQ(file->GetSize(), 92u);
}

TEST(FreeSpace, TheListIsStoredInAFreeRunOrAtTheEnd) {
  RCPtr<IBlock> file = CreateMemBlock();
  {
    RCPtr<IPool> pool = CreateBlockPool(file);
    CBlockPool::FreeSpace& space = Pool(pool).GetFreeSpace();
    const u32 a = space.Allocate(4), b = space.Allocate(100), c = space.Allocate(4), d = space.Allocate(100);
    (void)b;
    (void)d;
    space.Free(a, 4);
    space.Free(c, 4);
    const u32 end = file->GetSize();
    pool->Flush();
    // Two runs of 4 bytes cannot hold 16 bytes: the list goes after the data.
    EXPECT_EQ(file->GetSize(), end + 16);
    const std::vector<u8> bytes = Bytes(*file);
    EXPECT_EQ(Le32(bytes, 16), end);
    EXPECT_EQ(Le32(bytes, 20), 2u);
  }
  {
    RCPtr<IPool> pool = OpenBlockPool(file);
    CBlockPool::FreeSpace& space = Pool(pool).GetFreeSpace();
    EXPECT_EQ(space.GetDataEnd(), file->GetSize() - 16);  // the list is not data
    ASSERT_EQ(space.GetRuns().size(), 2u);
    space.Free(96, 100);  // joins the first two runs into 108 bytes
    const u32 end = space.GetDataEnd();
    pool->Flush();
    EXPECT_EQ(file->GetSize(), end);  // stored inside the run now
    EXPECT_EQ(Le32(Bytes(*file), 16), 92u);
  }
  RCPtr<IPool> pool = OpenBlockPool(file);
  EXPECT_EQ(Pool(pool).GetFreeSpace().GetRuns().size(), 1u);
}

// Each case spoils one part of a sound pool; opening (or, for the lazily read
// free-space list, the first change) must throw ExDamaged and touch nothing.
TEST(BlockPool, DamagedPoolsAreRefused) {
  RCPtr<IBlock> memory = CreateMemBlock();
  {
    RCPtr<IPool> pool = CreateBlockPool(memory);
    for (int i = 0; i < 4; ++i) {
      RCPtr<IBlock> b = pool->OpenBlock(pool->CreateBlock());
      b->SetSize(2000 + 10 * i);
    }
    pool->DeleteBlock(2);
    pool->DeleteBlock(3);
    pool->SetRootId(1);
  }
  const std::vector<u8> good = Bytes(*memory);
  const u32 fatOffset = Le32(good, 28);
  auto entry = [&](u32 id) { return fatOffset + (id - 1) * 64; };
  ASSERT_NE(Le32(good, 20), 0u);  // a stored free-space list
  ASSERT_EQ(Le32(good, 12), 3u);  // free chain 3 -> 2 -> end
  struct Case {
    const char* name;
    std::function<void(std::vector<u8>&)> spoil;
    bool onChange;  // found only when the free-space list is read
  };
  const Case cases[] = {
      {"short", [](std::vector<u8>& b) { b.resize(20); }, false},
      {"magic", [](std::vector<u8>& b) { b[0] = 'X'; }, false},
      {"no extents", [](std::vector<u8>& b) { SetLe32(b, 8, 0); }, false},
      {"huge N", [](std::vector<u8>& b) { SetLe32(b, 8, 0x20000000); }, false},
      {"N past the file", [&](std::vector<u8>& b) { SetLe32(b, 8, static_cast<u32>(b.size() / 8)); }, false},
      {"table outside", [](std::vector<u8>& b) { SetLe32(b, 28, 0xFFFFFF00); }, false},
      {"table size", [](std::vector<u8>& b) { SetLe32(b, 32, Le32(b, 32) - 1); }, false},
      {"block outside", [&](std::vector<u8>& b) { SetLe32(b, entry(1) + 4, 0x7FFFFFFF); }, false},
      {"block inconsistent", [&](std::vector<u8>& b) { SetLe32(b, entry(1), 0); }, false},
      {"overlap", [&](std::vector<u8>& b) { SetLe32(b, entry(4), Le32(b, entry(1))); }, false},
      {"overlap header", [&](std::vector<u8>& b) { SetLe32(b, entry(1), 10); }, false},
      {"chain cycle", [&](std::vector<u8>& b) { SetLe32(b, entry(2), 3); }, false},
      {"chain to used", [&](std::vector<u8>& b) { SetLe32(b, entry(2), 4); }, false},
      {"chain head used", [](std::vector<u8>& b) { SetLe32(b, 12, 1); }, false},
      {"chain outside", [](std::vector<u8>& b) { SetLe32(b, 12, 99); }, false},
      {"root outside", [](std::vector<u8>& b) { SetLe32(b, 24, 99); }, false},
      {"list outside", [](std::vector<u8>& b) { SetLe32(b, 20, 0x10000000); }, false},
      {"list in header", [](std::vector<u8>& b) { SetLe32(b, 16, 4); }, false},
      {"run over data", [&](std::vector<u8>& b) { SetLe32(b, Le32(b, 16), Le32(b, entry(1))); }, true},
      {"run empty", [&](std::vector<u8>& b) { SetLe32(b, Le32(b, 16) + 4, 0); }, true},
      {"run past end", [&](std::vector<u8>& b) { SetLe32(b, Le32(b, 16) + 4, 0x100000); }, true},
  };
  for (const Case& c : cases) {
    std::vector<u8> bad = good;
    c.spoil(bad);
    RCPtr<WatchedBlock> file = new WatchedBlock(MemoryCopy(bad));
    try {
      RCPtr<IPool> pool = OpenBlockPool(RCPtr<IBlock>(file.Get()));
      ASSERT_TRUE(c.onChange) << c.name << ": opened";
      EXPECT_THROW(pool->OpenBlock(4)->SetSize(0), CBlockPool::ExDamaged) << c.name;
    } catch (const CBlockPool::ExDamaged& e) {
      EXPECT_FALSE(c.onChange) << c.name;
      EXPECT_NE(e.What().find("damaged block pool: "), std::string::npos);
    }
    EXPECT_EQ(file->writes, 0) << c.name;
  }
}

// A block of a pool with two slots per block, both used, with a free gap between
// its extents: growing past what follows its last extent joins the extents by
// moving one into the gap (the smaller first), then grows.
TEST(PoolBlock, CompactionMovesAnExtentAcrossTheGapBetweenItsExtents) {
  struct Case {
    const char* name;
    u32 first;             // size of the first extent
    u32 joinedAt;          // offset of the joined extent
  };
  const Case cases[] = {
      // The header is 44 bytes. A first extent larger than the gap moves up into it
      // (its target overlaps its own bytes); one of 100 cannot reach the second
      // extent, so the second moves down behind it.
      {"first moves up to the second", 2000, 44 + 1124},
      {"second moves down to the first", 100, 44},
  };
  for (const Case& c : cases) {
    RCPtr<IBlock> file = CreateMemBlock();
    RCPtr<IPool> pool = CreateBlockPool(file, 2);
    RCPtr<IBlock> a = pool->OpenBlock(pool->CreateBlock());
    RCPtr<IBlock> b = pool->OpenBlock(pool->CreateBlock());
    std::vector<u8> model = Pattern(c.first, 1);
    a->SetSize(c.first);
    a->Write(0, model.data(), c.first);
    b->SetSize(100);
    a->Flush();
    b->Flush();
    const std::vector<u8> more = Pattern(3000, 2);
    a->SetSize(c.first + 3000);  // a second extent after b
    a->Write(c.first, more.data(), 3000);
    model.insert(model.end(), more.begin(), more.end());
    RCPtr<IBlock> after = pool->OpenBlock(pool->CreateBlock());
    after->SetSize(10);  // keeps a's last extent off the data end
    b = nullptr;
    pool->DeleteBlock(2);  // the gap between a's extents: b and a's old slack
    a->Flush();
    ASSERT_EQ(Blk(a).GetExtentCount(), 2u) << c.name;
    const u32 secondAt = Blk(a).GetExtent(1).offset;
    a->SetSize(c.first + 8000);
    model.resize(c.first + 8000, 0);
    EXPECT_EQ(Bytes(*a), model) << c.name;
    EXPECT_EQ(Blk(a).GetExtent(0).offset, c.joinedAt) << c.name;
    EXPECT_EQ(Blk(a).GetExtentCount(), 2u) << c.name;
    EXPECT_NE(Blk(a).GetExtent(0).offset, secondAt) << c.name;
    Pool(pool).Verify();
    a = after = nullptr;
    pool = nullptr;
    RCPtr<IPool> again = OpenBlockPool(file);
    EXPECT_EQ(Bytes(*again->OpenBlock(1)), model) << c.name;
  }
}
