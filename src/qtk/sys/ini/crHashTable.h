// A chained hash table over entries the caller allocates: the chain link lives
// inside each entry, so inserting and finding never allocate. The caller supplies
// the hash, compare and free functions and the offsets of link and key inside an
// entry. The bucket count is fixed at construction; the table never grows.
#pragma once
#include <cstddef>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

class CHashTable {
 public:
  // Returns the bucket of a key, already reduced modulo the bucket count.
  using HashFn = u32 (*)(const void* key, u32 bucketCount);
  // Returns 0 when the two keys are equal.
  using CompareFn = int (*)(const void* a, const void* b);
  // Frees an entry; the context is the table's free context.
  using FreeFn = void (*)(void* entry, void* context);

  // Allocates the bucket array, every head null. The free function is the default
  // one (the entry goes back to the allocator named by the free context, the
  // process allocator when the context is null); both offsets are 0.
  CHashTable(u32 bucketCount, HashFn hash, CompareFn compare);
  virtual ~CHashTable();
  CHashTable(const CHashTable&) = delete;
  CHashTable& operator=(const CHashTable&) = delete;

  // Links the entry at the head of its bucket's chain. Equal keys coexist, the
  // newest first.
  virtual void Insert(void* entry);
  // The first (most recently inserted) entry whose key compares equal, or null.
  // `link`, when given, receives the address of the link that points to the
  // result: the bucket head, the previous entry's link field, or the terminating
  // null link when nothing matched.
  virtual void* Find(const void* key, void*** link = nullptr);
  virtual void* FindInBucket(const void* key, u32 bucket, void*** link = nullptr);
  // Adds `delta` bytes to every bucket head and chain link, for entries that were
  // moved in memory together.
  virtual void Rebase(std::ptrdiff_t delta);

  // Removes and frees the first entry equal to the key: 0 when one was removed,
  // 1 when none matched.
  int Remove(const void* key);
  // Unlinks exactly this entry (not an equal one) without freeing it; false when
  // it is not in the table.
  bool Unlink(void* entry);
  // Frees every entry (without a free function only forgets them).
  void Clear();

  void SetFreeFunction(FreeFn free) { m_free = free; }
  void SetFreeContext(void* context) { m_freeContext = context; }
  void SetOffsets(u32 linkOffset, u32 keyOffset) {
    m_linkOffset = linkOffset;
    m_keyOffset = keyOffset;
  }
  u32 GetCount() const { return m_count; }
  u32 GetBucketCount() const { return m_bucketCount; }
  u32 Bucket(const void* key) const { return m_hash(key, m_bucketCount); }

  // The table object itself comes from the process allocator.
  static void* operator new(size_t size);
  static void operator delete(void* block);

  // The default free function: frees the entry through the IAllocator given as
  // context (the process allocator when null).
  static void DefaultFree(void* entry, void* context);

 private:
  void** LinkOf(void* entry) const {
    return reinterpret_cast<void**>(static_cast<char*>(entry) + m_linkOffset);
  }
  const void* KeyOf(void* entry) const { return static_cast<const char*>(entry) + m_keyOffset; }

  void** m_buckets;
  u32 m_bucketCount;
  u32 m_count = 0;
  HashFn m_hash;
  CompareFn m_compare;
  FreeFn m_free = &DefaultFree;
  u32 m_linkOffset = 0;
  u32 m_keyOffset = 0;
  void* m_freeContext = nullptr;
};

}  // namespace QTK
