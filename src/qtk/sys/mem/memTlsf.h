// The script heap: a two-level segregated-fit pool over one fixed block of memory.
// Free blocks sit in lists by size class; a two-level bitmap finds a fitting free
// block in constant time, and a freed block is merged at once with its free
// physical neighbours. Allocation, release and reallocation take constant time.
//
// Layout on 64-bit: every size and block address is a multiple of 8. A used block
// carries 8 bytes of overhead (its size word); the smallest block holds 24 bytes of
// data (two free-list links plus the successor's previous-block word, which overlaps
// the last 8 data bytes). The control structure sits at the start of the memory
// block, followed by one free block with all usable bytes and a used sentinel block
// of size 0.
//
// The pool has no lock: its one user, the script runtime, runs under the global
// Lua lock.
#pragma once
#include <cstddef>
#include <cstdint>

namespace QTK {

struct TlsfPool;  // the control structure at the start of the pool's memory

namespace Tlsf {

constexpr size_t kAlignShift = 3;
constexpr size_t kAlign = size_t(1) << kAlignShift;  // 8
constexpr size_t kSlLog = 5;
constexpr size_t kSlCount = size_t(1) << kSlLog;  // 32 second-level classes
constexpr size_t kFlShift = kSlLog + kAlignShift;
constexpr size_t kSmallBlockSize = size_t(1) << kFlShift;  // 256: below it, classes of 8 bytes
// First level 0 holds the small sizes; levels 1..23 hold the powers of two from
// 2^8 to 2^30, so a pool of exactly 2^30 usable bytes has a class of its own.
constexpr size_t kFlCount = 24;
// Requests of this size or more always fail.
constexpr size_t kMaxRequest = size_t(1) << 30;

// Bytes of a used block beyond its data: the size word.
constexpr size_t kBlockOverhead = sizeof(size_t);
// The smallest data size of a block.
constexpr size_t kMinBlockSize = 3 * sizeof(void*);
// The control structure (null block, bitmaps, list heads).
extern const size_t kControlSize;
// The control structure plus the size words of the first block and the sentinel.
extern const size_t kPoolOverhead;
// Bounds of the memory size tlsf_create accepts.
extern const size_t kMinPoolSize;
extern const size_t kMaxPoolSize;

// The data size of a used block (a multiple of 8, at least 24).
size_t BlockSize(const void* block);

// One physical block, as the walk reports it.
struct BlockInfo {
  const void* data;
  size_t size;
  bool free;
};
using WalkFn = void (*)(const BlockInfo& info, void* user);
// Visits every block from the first to the last (the sentinel is not reported).
void Walk(const TlsfPool* pool, WalkFn fn, void* user);

// Checks the pool's invariants: bitmaps match the lists, every listed block is
// free and in its own class, no two free blocks are neighbours, the previous-free
// bits and links are right, and the sizes add up. Returns false on the first fault.
bool Check(const TlsfPool* pool);

// Bytes available for data in the pool right after creation.
size_t UsableSize(const TlsfPool* pool);

}  // namespace Tlsf

// Null for size 0 and for sizes of 2^30 or more; else the size is rounded up to a
// multiple of 8 (at least 24) and a fitting free block is taken, split when the rest
// can hold a block. Null when no free block is large enough.
void* TlsfMalloc(TlsfPool* pool, size_t size);
// Null is ignored; otherwise the block is freed and merged with free neighbours.
void TlsfFree(TlsfPool* pool, void* block);
// A null block allocates; size 0 frees and gives null. The block grows (or is
// trimmed) in place when its physical successor is free and both together can
// hold the new size; otherwise a new block is allocated, the smaller of the two
// data sizes copied and the old block freed. On failure null is returned and the
// old block stays valid; requests of 2^30 bytes or more fail that way too.
void* TlsfRealloc(TlsfPool* pool, void* block, size_t size);

}  // namespace QTK

// Formats `size` bytes at `memory` as a pool and gives its handle (the control
// structure at the start of the memory). The size is rounded down to a multiple of
// 8 (after aligning the start to 8 when needed) and reduced by the pool overhead;
// when the usable bytes are below the smallest block or above 2^30 the message
// "tlsf_create: Pool size must be between %d and %d bytes.\n" goes to the standard
// output with the two bounds and the result is null.
QTK::TlsfPool* tlsf_create(void* memory, size_t size);
