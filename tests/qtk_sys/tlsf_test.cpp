/*
 * Tests a two-level segregated fit allocator that keeps its control structure and all blocks
 * inside memory supplied by the caller. The tests fix the size arithmetic and limits, then follow
 * blocks through allocation, splitting, merging and reallocation. Tlsf::Check verifies the
 * structure after critical steps, and Blocks lists what the pool contains. A recurring final test
 * is that freeing everything leaves one single block, which shows that no fragment was lost.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "qtk/sys/mem/memTlsf.h"

using namespace QTK;

namespace {

// Owns the memory under a pool and must outlive it. The 16 spare bytes cover the up to 7 bytes
// skipped for alignment.
struct Heap {
  explicit Heap(size_t bytes) : memory(bytes + 16) {}
  // May be called again on the same memory; that starts a fresh pool and invalidates pointers from
  // the previous one.
  TlsfPool* Create(size_t bytes) { return tlsf_create(Data(), bytes); }
  char* Data() {
    // Eight-aligned start whatever the vector gives.
    auto p = reinterpret_cast<uintptr_t>(memory.data());
    // Rounds up to a multiple of 8: an address ending in 13 gives 13 + 7 = 20, and clearing the
    // low three bits gives 16.
    return reinterpret_cast<char*>((p + 7) & ~uintptr_t(7));
  }
  std::vector<char> memory;
};

// Lists used and free blocks in the order Walk visits them; the merge test relies on this being
// address order. The vector travels through the user pointer because the callback captures
// nothing.
std::vector<Tlsf::BlockInfo> Blocks(const TlsfPool* pool) {
  std::vector<Tlsf::BlockInfo> out;
  Tlsf::Walk(pool, [](const Tlsf::BlockInfo& b, void* u) {
    static_cast<std::vector<Tlsf::BlockInfo>*>(u)->push_back(b);
  }, &out);
  return out;
}

}  // namespace

TEST(Tlsf, SixtyFourBitFigures) {
  // Size word of a used block; two links plus the successor's back link.
  EXPECT_EQ(Tlsf::kBlockOverhead, 8u);
  EXPECT_EQ(Tlsf::kMinBlockSize, 24u);
  // Null block (32) + first-level bitmap (4) + 24 second-level bitmaps (96),
  // padded to 8, + 24 x 32 list heads of 8 bytes.
  EXPECT_EQ(Tlsf::kControlSize, 6280u);
  // The control structure plus two block overheads: 6280 + 2 x 8 = 6296. One minimum block of 24
  // makes 6320, and 2^30 usable bytes give the maximum of 1073748120.
  EXPECT_EQ(Tlsf::kPoolOverhead, 6296u);
  EXPECT_EQ(Tlsf::kMinPoolSize, 6320u);
  EXPECT_EQ(Tlsf::kMaxPoolSize, 1073748120u);
}

TEST(Tlsf, PoolBounds) {
  Heap heap(8000);
  // Refused pools print a message, which is captured so that its exact text and limits can be
  // compared.
  testing::internal::CaptureStdout();
  EXPECT_EQ(heap.Create(Tlsf::kMinPoolSize - 1), nullptr);
  EXPECT_EQ(heap.Create(0), nullptr);
  EXPECT_EQ(tlsf_create(nullptr, 100000), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tlsf_create: Pool size must be between 6320 and 1073748120 bytes.\n"
                "tlsf_create: Pool size must be between 6320 and 1073748120 bytes.\n"
                "tlsf_create: Pool size must be between 6320 and 1073748120 bytes.\n");

  TlsfPool* pool = heap.Create(Tlsf::kMinPoolSize);
  ASSERT_NE(pool, nullptr);
  auto blocks = Blocks(pool);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size, 24u);
  EXPECT_TRUE(blocks[0].free);
  EXPECT_TRUE(Tlsf::Check(pool));
  void* p = TlsfMalloc(pool, 24);
  ASSERT_NE(p, nullptr);
  // The only block is taken, so even one byte must fail.
  EXPECT_EQ(TlsfMalloc(pool, 1), nullptr);
  std::memset(p, 0xAB, 24);  // the whole block is data (the sentinel's back link overlaps)
  // The fill has overwritten the area where a free block keeps its links, so freeing must write
  // them anew.
  TlsfFree(pool, p);
  EXPECT_TRUE(Tlsf::Check(pool));

  // A size that is not a multiple of 8 is rounded down.
  pool = heap.Create(Tlsf::kMinPoolSize + 7);
  ASSERT_NE(pool, nullptr);
  // 6327 bytes are treated as 6320, and 6320 - 6296 = 24.
  EXPECT_EQ(Tlsf::UsableSize(pool), 24u);
}

TEST(Tlsf, LargestPool) {
  // Only the control structure and the two ends are touched.
  const size_t bytes = Tlsf::kMaxPoolSize + 64;
  // Reserves address space for more than 1 GiB; pages get memory only when touched, so the test
  // stays cheap.
  void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  testing::internal::CaptureStdout();
  EXPECT_EQ(tlsf_create(mem, Tlsf::kMaxPoolSize + 8), nullptr);
  EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
  // 8 bytes over the maximum is refused above, while 7 over is accepted because the size is
  // rounded down to a multiple of 8 first.
  TlsfPool* pool = tlsf_create(mem, Tlsf::kMaxPoolSize + 7);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(Tlsf::UsableSize(pool), size_t(1) << 30);
  EXPECT_TRUE(Tlsf::Check(pool));
  // The largest request below 2^30 is served; 2^30 itself never is.
  EXPECT_EQ(TlsfMalloc(pool, size_t(1) << 30), nullptr);
  void* big = TlsfMalloc(pool, (size_t(1) << 29) + 1);
  ASSERT_NE(big, nullptr);
  void* small = TlsfMalloc(pool, 100);
  ASSERT_NE(small, nullptr);
  // Freed while small is still in use, so big cannot merge with the rest yet. Releasing small then
  // joins both sides into one block.
  TlsfFree(pool, big);
  TlsfFree(pool, small);
  EXPECT_TRUE(Tlsf::Check(pool));
  EXPECT_EQ(Blocks(pool).size(), 1u);
  munmap(mem, bytes);
}

TEST(Tlsf, RequestSizes) {
  Heap heap(1 << 16);
  TlsfPool* pool = heap.Create(1 << 16);
  ASSERT_NE(pool, nullptr);
  // Block sizes are the request rounded up to a multiple of 8, but at least 24: 25 becomes 32,
  // 1001 becomes 1008, and 1 becomes 24.
  struct Case { size_t request, block; } cases[] = {
      {1, 24}, {8, 24}, {24, 24}, {25, 32}, {33, 40}, {255, 256}, {1000, 1000}, {1001, 1008}};
  for (const auto& c : cases) {
    void* p = TlsfMalloc(pool, c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(Tlsf::BlockSize(p), c.block) << c.request;
    TlsfFree(pool, p);
  }
  EXPECT_EQ(TlsfMalloc(pool, 0), nullptr);
  EXPECT_EQ(TlsfMalloc(pool, size_t(1) << 30), nullptr);
  // Rounding this value up to a multiple of 8 would wrap around to 0, so it has to be refused by
  // its size.
  EXPECT_EQ(TlsfMalloc(pool, size_t(-1)), nullptr);
  EXPECT_EQ(TlsfMalloc(pool, 1 << 17), nullptr);  // larger than the pool
  TlsfFree(pool, nullptr);
  EXPECT_TRUE(Tlsf::Check(pool));
}

TEST(Tlsf, FreeingNeighboursInAnyOrderMergesThem) {
  Heap heap(1 << 14);
  // Starts sorted, as next_permutation needs to run through all six orders.
  int order[3] = {0, 1, 2};
  do {
    TlsfPool* pool = heap.Create(1 << 14);
    ASSERT_NE(pool, nullptr);
    const size_t usable = Tlsf::UsableSize(pool);
    void* guard0 = TlsfMalloc(pool, 40);
    void* p[3] = {TlsfMalloc(pool, 40), TlsfMalloc(pool, 64), TlsfMalloc(pool, 24)};
    // Keeps the three blocks apart from the free rest; without it they would merge with that too
    // and the expected size would be wrong.
    void* guard1 = TlsfMalloc(pool, 40);
    for (int i : order) {
      TlsfFree(pool, p[i]);
      ASSERT_TRUE(Tlsf::Check(pool));
    }
    auto blocks = Blocks(pool);
    ASSERT_EQ(blocks.size(), 4u);  // guard, merged three, guard, rest
    EXPECT_TRUE(blocks[1].free);
    EXPECT_EQ(blocks[1].data, p[0]);
    // Two of the three size words become data when the blocks join: 40 + 64 + 24 + 2 x 8 = 144.
    EXPECT_EQ(blocks[1].size, 40u + 64 + 24 + 2 * Tlsf::kBlockOverhead);
    TlsfFree(pool, guard0);
    TlsfFree(pool, guard1);
    ASSERT_EQ(Blocks(pool).size(), 1u);
    EXPECT_EQ(Tlsf::UsableSize(pool), usable);
  } while (std::next_permutation(order, order + 3));
}

TEST(Tlsf, Realloc) {
  Heap heap(1 << 14);
  TlsfPool* pool = heap.Create(1 << 14);
  ASSERT_NE(pool, nullptr);

  // The last block before the free rest grows in place.
  void* a = TlsfMalloc(pool, 32);
  std::memset(a, 'a', 32);
  void* grown = TlsfRealloc(pool, a, 500);
  EXPECT_EQ(grown, a);
  // 500 rounded up to a multiple of 8.
  EXPECT_EQ(Tlsf::BlockSize(a), 504u);
  EXPECT_EQ(std::string(static_cast<char*>(a), 32), std::string(32, 'a'));
  EXPECT_TRUE(Tlsf::Check(pool));

  // With a used neighbour it moves and keeps its contents.
  void* b = TlsfMalloc(pool, 32);
  // Fills all 504 bytes, not just the 500 requested, because the move is expected to preserve the
  // whole old block.
  std::memset(a, 'x', 504);
  void* moved = TlsfRealloc(pool, a, 1000);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  EXPECT_EQ(std::string(static_cast<char*>(moved), 504), std::string(504, 'x'));
  EXPECT_TRUE(Tlsf::Check(pool));

  // Shrinking with a used successor gives a new block with the first bytes.
  std::memset(b, 'b', 32);
  void* c = TlsfMalloc(pool, 32);  // keeps b's successor used
  // Distinct letters show that the first bytes were kept, which a uniform fill could not.
  for (int i = 0; i < 32; ++i) static_cast<char*>(b)[i] = char('A' + i);
  void* shrunk = TlsfRealloc(pool, b, 8);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_NE(shrunk, b);
  EXPECT_EQ(std::string(static_cast<char*>(shrunk), 8), "ABCDEFGH");

  // Shrinking in front of a free neighbour stays in place, the rest joins it.
  void* d = TlsfMalloc(pool, 200);
  void* e = TlsfMalloc(pool, 200);
  TlsfFree(pool, e);
  EXPECT_EQ(TlsfRealloc(pool, d, 100), d);
  // 100 rounded up to 104. The 96 bytes cut off go to the free neighbour.
  EXPECT_EQ(Tlsf::BlockSize(d), 104u);
  EXPECT_TRUE(Tlsf::Check(pool));

  // A failed move leaves the block valid; huge requests fail without change.
  std::memset(moved, 'm', 1000);
  // 1 << 15 is twice the size of the pool, so no free block can hold it; the request below fails
  // at the general size limit.
  EXPECT_EQ(TlsfRealloc(pool, moved, 1 << 15), nullptr);
  EXPECT_EQ(TlsfRealloc(pool, moved, size_t(1) << 30), nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(moved), 1000), std::string(1000, 'm'));
  EXPECT_TRUE(Tlsf::Check(pool));

  // Null allocates, size 0 frees.
  void* f = TlsfRealloc(pool, nullptr, 10);
  ASSERT_NE(f, nullptr);
  // Null means success here, since the block was freed. The single block at the end confirms it.
  EXPECT_EQ(TlsfRealloc(pool, f, 0), nullptr);
  // a and b are missing because their moves already released them; e was freed directly.
  for (void* p : {moved, shrunk, c, d}) TlsfFree(pool, p);
  EXPECT_EQ(Blocks(pool).size(), 1u);
  EXPECT_TRUE(Tlsf::Check(pool));
}

TEST(Tlsf, Exhaustion) {
  Heap heap(1 << 13);
  TlsfPool* pool = heap.Create(1 << 13);
  ASSERT_NE(pool, nullptr);
  std::vector<void*> all;
  while (void* p = TlsfMalloc(pool, 16)) all.push_back(p);
  EXPECT_FALSE(all.empty());
  // A 16-byte request occupies 24 bytes plus an 8-byte size word, 32 in all. The usable size
  // leaves out the first block's size word, hence the extra 8: in the smallest pool one block
  // gives 32 = 24 + 8.
  EXPECT_LE(all.size() * 32, Tlsf::UsableSize(pool) + 8);
  EXPECT_TRUE(Tlsf::Check(pool));
  for (void* p : all) TlsfFree(pool, p);
  EXPECT_EQ(Blocks(pool).size(), 1u);
}

// Random allocations, releases and reallocations against a model of the live
// blocks: contents survive, blocks never overlap, invariants hold throughout.
TEST(Tlsf, RandomAgainstModel) {
  const size_t bytes = 1 << 20;
  Heap heap(bytes);
  TlsfPool* pool = heap.Create(bytes);
  ASSERT_NE(pool, nullptr);
  const size_t usable = Tlsf::UsableSize(pool);
  struct Live { size_t size; unsigned char fill; };
  std::map<char*, Live> live;
  // The fixed seed makes a failing step number repeatable.
  std::mt19937 rng(12345);
  auto fill = [](char* p, const Live& l) { std::memset(p, l.fill, l.size); };
  auto intact = [](char* p, const Live& l) {
    for (size_t i = 0; i < l.size; ++i)
      if (static_cast<unsigned char>(p[i]) != l.fill) return false;
    return true;
  };
  // Four ranges, chosen equally often, mix many small blocks with some up to 60000 bytes, which
  // are large enough to exhaust the 1 MiB pool.
  auto randomSize = [&]() -> size_t {
    switch (rng() % 4) {
      case 0: return 1 + rng() % 32;
      case 1: return 1 + rng() % 300;
      case 2: return 1 + rng() % 5000;
      default: return 1 + rng() % 60000;
    }
  };
  size_t failures = 0;
  for (int step = 0; step < 20000; ++step) {
    const unsigned op = rng() % 10;
    // Values 0 to 3 allocate, 4 to 6 free and 7 to 9 reallocate. With nothing live there is no
    // block to pick, so it allocates.
    if (op < 4 || live.empty()) {
      Live l{randomSize(), static_cast<unsigned char>(rng())};
      char* p = static_cast<char*>(TlsfMalloc(pool, l.size));
      if (!p) { ++failures; continue; }
      ASSERT_GE(Tlsf::BlockSize(p), l.size);
      // The map is ordered by address, and the live blocks are already disjoint, so comparing with
      // the next and the previous one is enough to rule out an overlap.
      auto after = live.lower_bound(p);
      if (after != live.end()) {
        ASSERT_LE(p + l.size, after->first);
      }
      if (after != live.begin()) {
        auto before = std::prev(after);
        ASSERT_LE(before->first + before->second.size, p);
      }
      fill(p, l);
      live[p] = l;
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      char* p = it->first;
      Live l = it->second;
      // Checked before the block is freed or resized, so damage done by any earlier operation on
      // another block shows up here.
      ASSERT_TRUE(intact(p, l)) << "step " << step;
      if (op < 7) {
        TlsfFree(pool, p);
        live.erase(it);
      } else {
        Live n{randomSize(), static_cast<unsigned char>(rng())};
        char* q = static_cast<char*>(TlsfRealloc(pool, p, n.size));
        if (!q) { ++failures; continue; }  // old block untouched, checked later
        // The old entry goes first: if the block stayed in place, q equals p and a later erase
        // would remove the new entry.
        live.erase(it);
        // Only the common part must survive: going from 300 to 100 bytes compares 100, from 100 to
        // 300 also 100.
        Live kept{std::min(l.size, n.size), l.fill};
        ASSERT_TRUE(intact(q, kept));
        fill(q, n);
        live[q] = n;
      }
    }
    // Runs at every 500th step, unless that step's allocation failed and continued past it.
    if (step % 500 == 0) {
      ASSERT_TRUE(Tlsf::Check(pool)) << "step " << step;
    }
  }
  EXPECT_GT(failures, 0u);  // the pool was driven to exhaustion now and then
  for (auto& [p, l] : live) {
    ASSERT_TRUE(intact(p, l));
    TlsfFree(pool, p);
  }
  EXPECT_TRUE(Tlsf::Check(pool));
  EXPECT_EQ(Blocks(pool).size(), 1u);
  EXPECT_EQ(Tlsf::UsableSize(pool), usable);
}
