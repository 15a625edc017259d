/*
 * Chains entries through a link field inside each one, so the table itself allocates only its
 * bucket array. Searches track the address of the pointer leading to an entry, so removal
 * overwrites that one pointer, whether bucket head or predecessor's link. Link and key offsets
 * must be set before the first insertion, because every chain walk depends on them.
 */
#include "qtk/sys/ini/crHashTable.h"

#include <new>

#include "qtk/sys/memAlloc.h"

namespace QTK {

void* CHashTable::operator new(size_t size) {
  void* block = QTK::Alloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void CHashTable::operator delete(void* block) { QTK::Free(block); }

void CHashTable::DefaultFree(void* entry, void* context) {
  IAllocator* allocator = context ? static_cast<IAllocator*>(context) : GetAllocator();
  allocator->Free(entry);
}

CHashTable::CHashTable(u32 bucketCount, HashFn hash, CompareFn compare)
    : m_bucketCount(bucketCount ? bucketCount : 1), m_hash(hash), m_compare(compare) {
  m_buckets = static_cast<void**>(QTK::Alloc(sizeof(void*) * m_bucketCount));
  if (!m_buckets) throw std::bad_alloc();
  for (u32 i = 0; i < m_bucketCount; ++i) m_buckets[i] = nullptr;
}

CHashTable::~CHashTable() {
  Clear();
  QTK::Free(m_buckets);
}

void CHashTable::Insert(void* entry) {
  u32 bucket = m_hash(KeyOf(entry), m_bucketCount);
  *LinkOf(entry) = m_buckets[bucket];
  m_buckets[bucket] = entry;
  ++m_count;
}

void* CHashTable::Find(const void* key, void*** link) {
  return FindInBucket(key, m_hash(key, m_bucketCount), link);
}

void* CHashTable::FindInBucket(const void* key, u32 bucket, void*** link) {
  void** at = &m_buckets[bucket % m_bucketCount];
  while (*at) {
    void* entry = *at;
    if (m_compare(key, KeyOf(entry)) == 0) break;
    at = LinkOf(entry);
  }
  if (link) *link = at;
  return *at;
}

// The entries must already be at their new addresses, since links are read there. With delta 400,
// a head of 1000 becomes 1400, and the link read at 1400 changes from 1032 to 1432.
void CHashTable::Rebase(std::ptrdiff_t delta) {
  for (u32 i = 0; i < m_bucketCount; ++i) {
    if (!m_buckets[i]) continue;
    m_buckets[i] = static_cast<char*>(m_buckets[i]) + delta;
    for (void* entry = m_buckets[i]; entry;) {
      void** link = LinkOf(entry);
      if (*link) *link = static_cast<char*>(*link) + delta;
      entry = *link;
    }
  }
}

int CHashTable::Remove(const void* key) {
  void** link = nullptr;
  void* entry = Find(key, &link);
  if (!entry) return 1;
  *link = *LinkOf(entry);
  --m_count;
  if (m_free) m_free(entry, m_freeContext);
  return 0;
}

// The bucket comes from the entry's current key, so a key changed since insertion can make the
// search miss.
bool CHashTable::Unlink(void* entry) {
  void** at = &m_buckets[m_hash(KeyOf(entry), m_bucketCount)];
  while (*at && *at != entry) at = LinkOf(*at);
  if (!*at) return false;
  *at = *LinkOf(entry);
  --m_count;
  return true;
}

void CHashTable::Clear() {
  for (u32 i = 0; i < m_bucketCount; ++i) {
    if (m_free) {
      while (void* entry = m_buckets[i]) {
        // The head advances before the free because the link lies in the entry's own memory.
        m_buckets[i] = *LinkOf(entry);
        m_free(entry, m_freeContext);
      }
    }
    m_buckets[i] = nullptr;
  }
  m_count = 0;
}

}  // namespace QTK
