#include "qtk/sys/mem/memTlsf.h"

#include <cstdio>
#include <cstring>

namespace QTK {

namespace Tlsf {
namespace {

// Size-word flags: this block is free; the physically previous block is free.
constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kSizeMask = ~(kFreeBit | kPrevFreeBit);

struct Block {
  // The physically previous block; valid only while that block is free. It
  // overlaps the last word of the previous block's data.
  Block* prevPhys;
  size_t size;  // data size with the two flag bits
  // Free-list links, valid only while free (they occupy the data).
  Block* nextFree;
  Block* prevFree;
};

// Data starts right after the size word.
constexpr size_t kDataOffset = offsetof(Block, size) + sizeof(size_t);
static_assert(kDataOffset == 16);
static_assert(kBlockOverhead == kDataOffset - sizeof(Block*));
static_assert(kMinBlockSize == sizeof(Block) - sizeof(size_t));

}  // namespace
}  // namespace Tlsf

struct TlsfPool {
  // Every empty list points here; its links point to itself.
  Tlsf::Block nullBlock;
  uint32_t flBitmap;
  uint32_t slBitmap[Tlsf::kFlCount];
  Tlsf::Block* blocks[Tlsf::kFlCount][Tlsf::kSlCount];
};

namespace Tlsf {

const size_t kControlSize = sizeof(TlsfPool);
const size_t kPoolOverhead = sizeof(TlsfPool) + 2 * kBlockOverhead;
const size_t kMinPoolSize = kPoolOverhead + kMinBlockSize;
const size_t kMaxPoolSize = kPoolOverhead + kMaxRequest;

namespace {

static_assert(sizeof(TlsfPool) % kAlign == 0);
static_assert(kFlShift + kFlCount - 1 == 31, "the last first level covers sizes below 2^31");

inline int Fls(size_t v) { return 63 - __builtin_clzll(static_cast<unsigned long long>(v)); }
inline int Ffs(uint32_t v) { return __builtin_ctz(v); }

inline size_t SizeOf(const Block* b) { return b->size & kSizeMask; }
inline void SetSize(Block* b, size_t s) { b->size = s | (b->size & ~kSizeMask); }
inline bool IsFree(const Block* b) { return (b->size & kFreeBit) != 0; }
inline bool IsPrevFree(const Block* b) { return (b->size & kPrevFreeBit) != 0; }
inline bool IsLast(const Block* b) { return SizeOf(b) == 0; }

inline void* DataOf(const Block* b) {
  return const_cast<char*>(reinterpret_cast<const char*>(b) + kDataOffset);
}
inline Block* FromData(const void* p) {
  return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(p)) - kDataOffset);
}
// The physical successor begins where this block's data ends, less the
// successor's previous-block word.
inline Block* NextPhys(const Block* b) {
  return reinterpret_cast<Block*>(static_cast<char*>(DataOf(b)) + SizeOf(b) - kBlockOverhead);
}
// Makes b the recorded predecessor of its successor and gives the successor.
inline Block* LinkNext(Block* b) {
  Block* next = NextPhys(b);
  next->prevPhys = b;
  return next;
}
inline void MarkFree(Block* b) {
  Block* next = LinkNext(b);
  next->size |= kPrevFreeBit;
  b->size |= kFreeBit;
}
inline void MarkUsed(Block* b) {
  NextPhys(b)->size &= ~kPrevFreeBit;
  b->size &= ~kFreeBit;
}

inline void MapInsert(size_t size, int& fl, int& sl) {
  if (size < kSmallBlockSize) {
    fl = 0;
    sl = static_cast<int>(size >> kAlignShift);
  } else {
    const int f = Fls(size);
    sl = static_cast<int>((size >> (f - static_cast<int>(kSlLog))) ^ kSlCount);
    fl = f - static_cast<int>(kFlShift) + 1;
  }
}

// Rounds the request up to the next class boundary so that every block of the
// class found can hold it.
inline void MapSearch(size_t size, int& fl, int& sl) {
  if (size >= kSmallBlockSize) size += (size_t(1) << (Fls(size) - static_cast<int>(kSlLog))) - 1;
  MapInsert(size, fl, sl);
}

void RemoveFree(TlsfPool* pool, Block* b, int fl, int sl) {
  Block* prev = b->prevFree;
  Block* next = b->nextFree;
  next->prevFree = prev;
  prev->nextFree = next;
  if (pool->blocks[fl][sl] == b) {
    pool->blocks[fl][sl] = next;
    if (next == &pool->nullBlock) {
      pool->slBitmap[fl] &= ~(1u << sl);
      if (!pool->slBitmap[fl]) pool->flBitmap &= ~(1u << fl);
    }
  }
}

void InsertFree(TlsfPool* pool, Block* b) {
  int fl, sl;
  MapInsert(SizeOf(b), fl, sl);
  Block* head = pool->blocks[fl][sl];
  b->nextFree = head;
  b->prevFree = &pool->nullBlock;
  head->prevFree = b;
  pool->blocks[fl][sl] = b;
  pool->flBitmap |= 1u << fl;
  pool->slBitmap[fl] |= 1u << sl;
}

void Remove(TlsfPool* pool, Block* b) {
  int fl, sl;
  MapInsert(SizeOf(b), fl, sl);
  RemoveFree(pool, b, fl, sl);
}

// b (free, in a list) absorbs its free successor.
Block* AbsorbNext(Block* b, Block* next) {
  b->size += SizeOf(next) + kBlockOverhead;
  LinkNext(b);
  return b;
}

}  // namespace

// Finds and unlinks a free block that can hold `size` bytes, or null.
Block* LocateFreeBlock(TlsfPool* pool, size_t size) {
  int fl, sl;
  MapSearch(size, fl, sl);
  if (fl >= static_cast<int>(kFlCount)) return nullptr;
  uint32_t slMap = pool->slBitmap[fl] & (~0u << sl);
  if (!slMap) {
    const uint32_t flMap = fl + 1 < 32 ? pool->flBitmap & (~0u << (fl + 1)) : 0;
    if (!flMap) return nullptr;
    fl = Ffs(flMap);
    slMap = pool->slBitmap[fl];
  }
  sl = Ffs(slMap);
  Block* b = pool->blocks[fl][sl];
  RemoveFree(pool, b, fl, sl);
  return b;
}

// Splits a block (used or about to be used) whose data size exceeds `size` by
// enough to hold another block; the remainder becomes free, merged with a free
// successor, and goes into its list.
void TrimFreeBlock(TlsfPool* pool, Block* b, size_t size) {
  const size_t have = SizeOf(b);
  if (have < size + kMinBlockSize + kBlockOverhead) return;
  Block* rest = reinterpret_cast<Block*>(static_cast<char*>(DataOf(b)) + size - kBlockOverhead);
  rest->size = 0;
  SetSize(rest, have - size - kBlockOverhead);
  SetSize(b, size);
  // The remainder's predecessor (b) counts as used here: b is handed out.
  Block* next = NextPhys(rest);
  if (IsFree(next)) {
    Remove(pool, next);
    AbsorbNext(rest, next);
  }
  // rest->prevPhys overlaps b's last data word and stays unwritten: b is used.
  MarkFree(rest);
  InsertFree(pool, rest);
}

size_t BlockSize(const void* block) { return SizeOf(FromData(block)); }

size_t UsableSize(const TlsfPool* pool) {
  const Block* first = reinterpret_cast<const Block*>(reinterpret_cast<const char*>(pool) +
                                                      sizeof(TlsfPool) - sizeof(Block*));
  size_t total = 0;
  for (const Block* b = first; !IsLast(b); b = NextPhys(b)) total += SizeOf(b) + kBlockOverhead;
  return total - kBlockOverhead;
}

void Walk(const TlsfPool* pool, WalkFn fn, void* user) {
  const Block* b = reinterpret_cast<const Block*>(reinterpret_cast<const char*>(pool) +
                                                  sizeof(TlsfPool) - sizeof(Block*));
  for (; !IsLast(b); b = NextPhys(b)) fn(BlockInfo{DataOf(b), SizeOf(b), IsFree(b)}, user);
}

bool Check(const TlsfPool* pool) {
  // Lists and bitmaps.
  size_t listed = 0;
  for (size_t fl = 0; fl < kFlCount; ++fl) {
    const bool flSet = (pool->flBitmap >> fl) & 1;
    if (flSet != (pool->slBitmap[fl] != 0)) return false;
    for (size_t sl = 0; sl < kSlCount; ++sl) {
      const Block* head = pool->blocks[fl][sl];
      const bool slSet = (pool->slBitmap[fl] >> sl) & 1;
      if (slSet != (head != &pool->nullBlock)) return false;
      const Block* prev = &pool->nullBlock;
      for (const Block* b = head; b != &pool->nullBlock; b = b->nextFree) {
        if (!IsFree(b) || b->prevFree != prev) return false;
        int f, s;
        MapInsert(SizeOf(b), f, s);
        if (f != static_cast<int>(fl) || s != static_cast<int>(sl)) return false;
        if (++listed > (size_t(1) << 27)) return false;  // a cycle
        prev = b;
      }
    }
  }
  if (pool->flBitmap >> kFlCount) return false;
  // Physical chain.
  const Block* b = reinterpret_cast<const Block*>(reinterpret_cast<const char*>(pool) +
                                                  sizeof(TlsfPool) - sizeof(Block*));
  if (IsPrevFree(b)) return false;
  size_t freeCount = 0;
  bool prevFree = false;
  const Block* prev = nullptr;
  for (;;) {
    if (IsPrevFree(b) != prevFree) return false;
    if (prevFree && b->prevPhys != prev) return false;
    if (IsLast(b)) break;
    if (SizeOf(b) < kMinBlockSize || SizeOf(b) % kAlign) return false;
    if (IsFree(b)) {
      if (prevFree) return false;  // two free neighbours
      ++freeCount;
    }
    prevFree = IsFree(b);
    prev = b;
    b = NextPhys(b);
  }
  return !IsFree(b) && freeCount == listed;
}

}  // namespace Tlsf

using namespace Tlsf;

void* TlsfMalloc(TlsfPool* pool, size_t size) {
  if (size == 0 || size >= kMaxRequest) return nullptr;
  size = (size + kAlign - 1) & ~(kAlign - 1);
  if (size < kMinBlockSize) size = kMinBlockSize;
  Block* b = LocateFreeBlock(pool, size);
  if (!b) return nullptr;
  MarkUsed(b);
  TrimFreeBlock(pool, b, size);
  return DataOf(b);
}

void TlsfFree(TlsfPool* pool, void* block) {
  if (!block) return;
  Block* b = FromData(block);
  if (IsPrevFree(b)) {
    Block* prev = b->prevPhys;
    Remove(pool, prev);
    prev->size += SizeOf(b) + kBlockOverhead;
    b = prev;
  }
  Block* next = NextPhys(b);
  if (IsFree(next)) {
    Remove(pool, next);
    b->size += SizeOf(next) + kBlockOverhead;
  }
  MarkFree(b);
  InsertFree(pool, b);
}

void* TlsfRealloc(TlsfPool* pool, void* block, size_t size) {
  if (!block) return TlsfMalloc(pool, size);
  if (size == 0) {
    TlsfFree(pool, block);
    return nullptr;
  }
  if (size >= kMaxRequest) return nullptr;
  size_t adjust = (size + kAlign - 1) & ~(kAlign - 1);
  if (adjust < kMinBlockSize) adjust = kMinBlockSize;

  Block* b = FromData(block);
  Block* next = NextPhys(b);
  const size_t have = SizeOf(b);
  if (IsFree(next) && adjust <= have + SizeOf(next) + kBlockOverhead) {
    if (adjust > have) {
      Remove(pool, next);
      b->size += SizeOf(next) + kBlockOverhead;
      MarkUsed(b);
    }
    TrimFreeBlock(pool, b, adjust);
    return block;
  }
  void* moved = TlsfMalloc(pool, size);
  if (!moved) return nullptr;
  std::memcpy(moved, block, have < adjust ? have : adjust);
  TlsfFree(pool, block);
  return moved;
}

}  // namespace QTK

QTK::TlsfPool* tlsf_create(void* memory, size_t size) {
  using namespace QTK::Tlsf;
  // Align the start; the process allocator gives aligned blocks, so normally a no-op.
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t aligned = (start + kAlign - 1) & ~uintptr_t(kAlign - 1);
  const size_t skip = aligned - start;
  size = size > skip ? (size - skip) & ~(kAlign - 1) : 0;
  if (!memory || size < kMinPoolSize || size > kMaxPoolSize) {
    std::printf("tlsf_create: Pool size must be between %d and %d bytes.\n",
                static_cast<int>(kMinPoolSize), static_cast<int>(kMaxPoolSize));
    return nullptr;
  }
  auto* pool = reinterpret_cast<QTK::TlsfPool*>(aligned);
  pool->nullBlock.prevPhys = nullptr;
  pool->nullBlock.size = 0;
  pool->nullBlock.nextFree = &pool->nullBlock;
  pool->nullBlock.prevFree = &pool->nullBlock;
  pool->flBitmap = 0;
  for (size_t fl = 0; fl < kFlCount; ++fl) {
    pool->slBitmap[fl] = 0;
    for (size_t sl = 0; sl < kSlCount; ++sl) pool->blocks[fl][sl] = &pool->nullBlock;
  }
  // The first block's previous-block word overlaps the control structure's last word.
  Block* first = reinterpret_cast<Block*>(reinterpret_cast<char*>(pool) + sizeof(QTK::TlsfPool) -
                                          sizeof(Block*));
  first->size = (size - kPoolOverhead) | kFreeBit;
  Block* sentinel = LinkNext(first);
  sentinel->size = kPrevFreeBit;  // size 0, used
  InsertFree(pool, first);
  return pool;
}
