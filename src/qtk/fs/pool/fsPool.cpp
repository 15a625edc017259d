// Block pools: the header, the allocation table, the free-space list and the
// blocks with their growth policy.
#include "qtk/fs/pool/fsPool.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace QTK {

namespace {

// Keeps numbered, resizable blocks as lists of extents inside one byte block. Open checks the
// header and the table and sets up the pool; from then on the table lives in memory as the FAT's
// content, while an open block works on its own copy of its slots until its Flush copies them
// back. Blocks take bytes from, and return them to, the one shared FreeSpace, which loads its
// stored list on first need. Saving has a fixed order: blocks flush into the table, then the
// pool's Flush writes the table, the free-space list and last the header, because each step can
// still change what the next one stores.
inline u32 Get32(const u8* p) {
  return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

inline void Put32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

constexpr u64 kMaxBytes = 0xFFFFFFFFull;

// A byte count that must stay within 32 bits.
u32 Checked(u64 value) {
  if (value > kMaxBytes) QTK_THROW(Exception());
  return static_cast<u32>(value);
}

[[noreturn]] void Damaged(const char* reason) { QTK_THROW(CBlockPool::ExDamaged(reason)); }

// The used extents of one entry of n slots: those before the first slot of size 0.
void AppendUsed(const u8* entry, u32 n, std::vector<CBlockPool::Extent>& out) {
  for (u32 i = 0; i < n; ++i) {
    const u32 size = Get32(entry + 8 * i + 4);
    if (size == 0) break;
    out.push_back({Get32(entry + 8 * i), size});
  }
}

// True when no two ranges overlap (the vector is sorted in place).
bool Disjoint(std::vector<CBlockPool::Extent>& ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const CBlockPool::Extent& a, const CBlockPool::Extent& b) { return a.offset < b.offset; });
  // After sorting by offset it is enough to compare neighbours. Ranges that merely touch pass: {0,
  // 92} and {92, 10} are disjoint, {0, 92} and {91, 10} are not.
  for (size_t i = 1; i < ranges.size(); ++i)
    if (u64(ranges[i - 1].offset) + ranges[i - 1].size > ranges[i].offset) return false;
  return true;
}

// Source for the zero fill in SetSize, which writes at most 64 KiB per step.
const u8 kZeros[65536] = {};

}  // namespace

// ---------------------------------------------------------------------------
// Free-space list.

CBlockPool::FreeSpace::FreeSpace(CBlockPool* pool, IBlock* file, u32 storedOffset, u32 storedCount)
    : m_pool(pool), m_file(file), m_storedCount(storedCount), m_storedOffset(storedOffset) {}

// Damage found here appears after the pool was opened, so it is remembered in the pool: Flush then
// refuses to write and the destructor writes nothing.
void CBlockPool::FreeSpace::Load() {
  try {
    LoadChecked();
  } catch (const ExDamaged&) {
    m_pool->m_damaged = true;
    throw;
  }
}

// Relies on running before the first change of space or file size. The methods that allocate,
// claim or free therefore load first, so the file size read here still matches the stored list.
void CBlockPool::FreeSpace::LoadChecked() {
  const u32 size = m_file->GetSize();
  u32 dataEnd = size;
  std::vector<Extent> runs;
  if (m_storedCount) {
    const u64 bytes = u64(m_storedCount) * 8;
    if (u64(m_storedOffset) + bytes > size) Damaged("the free-space list lies outside the file");
    // A list that ends exactly with the file sits behind the data, so the data ends where the list
    // begins. A list stored inside a free run leaves the data end at the file size.
    if (m_storedOffset + bytes == size) dataEnd = m_storedOffset;
    std::vector<u8> raw(static_cast<size_t>(bytes));
    m_file->Read(m_storedOffset, raw.data(), static_cast<u32>(bytes));
    runs.resize(m_storedCount);
    for (u32 i = 0; i < m_storedCount; ++i) runs[i] = {Get32(&raw[8 * i]), Get32(&raw[8 * i + 4])};
    // Sorted, never touching, below the data end without reaching it.
    for (u32 i = 0; i < m_storedCount; ++i) {
      const u64 end = u64(runs[i].offset) + runs[i].size;
      // A run may not even reach the data end, because Free gives such a run back by shrinking the
      // file. This also keeps the end of every run within 32 bits.
      if (runs[i].size == 0 || end >= dataEnd) Damaged("a free run lies outside the data");
      if (i && u64(runs[i - 1].offset) + runs[i - 1].size >= runs[i].offset)
        Damaged("the free runs are not sorted and apart");
    }
    // No free run may hold bytes that a block, the table or the header uses.
    std::vector<Extent> all;
    m_pool->CollectUsed(all);
    all.insert(all.end(), runs.begin(), runs.end());
    if (!Disjoint(all)) Damaged("a free run overlaps data in use");
  }
  // Members are set only after all checks passed, so a failed load leaves the object unloaded and
  // the next use checks again.
  m_runs = std::move(runs);
  m_dataEnd = dataEnd;
  m_size = size;
  m_loaded = true;
}

const std::vector<CBlockPool::Extent>& CBlockPool::FreeSpace::GetRuns() {
  if (!m_loaded) Load();
  return m_runs;
}

u32 CBlockPool::FreeSpace::GetDataEnd() {
  if (!m_loaded) Load();
  return m_dataEnd;
}

// Notes that new data covers the stored list, which must then be written again elsewhere. A list
// of 3 runs at 5000 occupies 5000 to 5024, so an append of 100 bytes at 5000 marks it as changed.
void CBlockPool::FreeSpace::Touch(u32 offset, u32 n) {
  if (!m_storedCount) return;
  const u64 listEnd = u64(m_storedOffset) + u64(m_storedCount) * 8;
  if (offset < listEnd && m_storedOffset < u64(offset) + n) m_changed = true;
}

// Moves the data end up by n. The file may already be long enough, since a list stored behind the
// data counts towards m_size; then the new data simply takes over the list's bytes.
void CBlockPool::FreeSpace::Append(u32 n) {
  const u32 start = m_dataEnd;
  const u32 end = Checked(u64(start) + n);
  if (m_size < end) {
    m_file->SetSize(end);
    m_size = end;
  }
  m_dataEnd = end;
  Touch(start, n);
}

u32 CBlockPool::FreeSpace::Allocate(u32 n) {
  if (!m_loaded) Load();
  if (n == 0) QTK_THROW(Exception());
  for (size_t i = 0; i < m_runs.size(); ++i) {
    Extent& run = m_runs[i];
    if (run.size < n) continue;
    const u32 offset = run.offset;
    if (run.size == n) {
      m_runs.erase(m_runs.begin() + static_cast<long>(i));
    } else {
      run.offset += n;
      run.size -= n;
    }
    // Set even though the runs are still in order: the stored list may lie inside the run just
    // taken, and its contents no longer match in any case.
    m_changed = true;
    return offset;
  }
  const u32 offset = m_dataEnd;
  Append(n);
  return offset;
}

bool CBlockPool::FreeSpace::Claim(u32 pos, u32 n) {
  if (!m_loaded) Load();
  if (n == 0 || pos > m_dataEnd) QTK_THROW(Exception());
  if (pos == m_dataEnd) {
    Append(n);
    return true;
  }
  // Finds the first run starting at or after pos. A run that starts earlier and merely contains
  // pos does not count, which is the same rule AvailableAt uses, so the two agree.
  auto it = std::lower_bound(m_runs.begin(), m_runs.end(), pos,
                             [](const Extent& run, u32 p) { return run.offset < p; });
  if (it == m_runs.end() || it->offset != pos || it->size < n) return false;
  if (it->size == n) {
    m_runs.erase(it);
  } else {
    it->offset += n;
    it->size -= n;
  }
  m_changed = true;
  return true;
}

// Lets a block ask how far it could grow before it claims anything. It changes no runs, and 0
// means that the byte at pos is not the start of a free run.
u32 CBlockPool::FreeSpace::AvailableAt(u32 pos) {
  if (!m_loaded) Load();
  if (pos > m_dataEnd) QTK_THROW(Exception());
  if (pos == m_dataEnd) return kUnbounded;
  auto it = std::lower_bound(m_runs.begin(), m_runs.end(), pos,
                             [](const Extent& run, u32 p) { return run.offset < p; });
  return (it != m_runs.end() && it->offset == pos) ? it->size : 0;
}

void CBlockPool::FreeSpace::Free(u32 offset, u32 n) {
  if (!m_loaded) Load();
  if (n == 0) return;
  const u64 end = u64(offset) + n;
  // The header and the bytes past the data end can never become free runs.
  if (end > m_dataEnd || offset < m_pool->HeaderEnd()) QTK_THROW(Exception());
  // The first run that ends after the freed range starts must begin at or after its end.
  auto it = std::lower_bound(m_runs.begin(), m_runs.end(), offset,
                             [](const Extent& run, u32 p) { return u64(run.offset) + run.size <= p; });
  // The run found ends after offset, so if it also starts before the end of the range, some of
  // these bytes are already free.
  if (it != m_runs.end() && it->offset < end) QTK_THROW(Exception());
  // Neighbours are merged at once to keep the rule that runs never touch. With runs 200 to 300 and
  // 400 to 500, freeing 100 bytes at 300 joins both sides into one run of 300 bytes at 200.
  const bool joinsPrevious = it != m_runs.begin() && u64((it - 1)->offset) + (it - 1)->size == offset;
  const bool joinsNext = it != m_runs.end() && it->offset == end;
  if (joinsPrevious && joinsNext) {
    (it - 1)->size += n + it->size;
    m_runs.erase(it);
  } else if (joinsPrevious) {
    (it - 1)->size += n;
  } else if (joinsNext) {
    it->offset = offset;
    it->size += n;
  } else {
    m_runs.insert(it, Extent{offset, n});
  }
  // Free space at the end goes back by shrinking the byte block.
  const Extent last = m_runs.back();
  // Only the last run can reach the data end, and the one before it is separated by used bytes, so
  // one removal is enough. Shrinking the file also cuts off a list stored behind the data.
  if (u64(last.offset) + last.size == m_dataEnd) {
    m_runs.pop_back();
    m_file->SetSize(last.offset);
    m_dataEnd = m_size = last.offset;
  }
  m_changed = true;
}

// The list is written into bytes that it describes as free itself, so storing it takes no space
// from the runs and does not alter them.
void CBlockPool::FreeSpace::Store(u32& count, u32& offset) {
  if (!m_changed) {
    count = m_storedCount;
    offset = m_storedOffset;
    return;
  }
  const u32 n = Checked(m_runs.size());
  u32 at = 0;
  if (n) {
    const u32 bytes = Checked(u64(n) * 8);
    std::vector<u8> raw(bytes);
    for (u32 i = 0; i < n; ++i) {
      Put32(&raw[8 * i], m_runs[i].offset);
      Put32(&raw[8 * i + 4], m_runs[i].size);
    }
    // The first run large enough takes the list; 3 runs need 24 bytes.
    auto fit = std::find_if(m_runs.begin(), m_runs.end(), [&](const Extent& run) { return run.size >= bytes; });
    if (fit != m_runs.end()) {
      at = fit->offset;
      // An earlier list behind the data is cut off. The file then ends at the data end, which is
      // how LoadChecked works out the data end for a list stored inside a run.
      if (m_size > m_dataEnd) {
        m_file->SetSize(m_dataEnd);
        m_size = m_dataEnd;
      }
    } else {
      at = m_dataEnd;
      // The file must end exactly with the list, because that is how the next load recognises that
      // the data ends at the list's offset. m_dataEnd itself stays, so the next append overwrites
      // the list.
      const u32 size = Checked(u64(m_dataEnd) + bytes);
      m_file->SetSize(size);
      m_size = size;
    }
    m_file->Write(at, raw.data(), bytes);
  } else if (m_size > m_dataEnd) {
    // A list stored at the end before: nothing is listed any more.
    m_file->SetSize(m_dataEnd);
    m_size = m_dataEnd;
  }
  m_changed = false;
  m_storedCount = count = n;
  m_storedOffset = offset = at;
}

// ---------------------------------------------------------------------------
// Blocks.

CBlockPool::Block::Block(CBlockPool* pool, u32 id, const u8* slots)
    : m_pool(pool), m_id(id), m_slots(pool->m_n, Extent{0, 0}) {
  const u32 first = Get32(slots), firstSize = Get32(slots + 4);
  // Rejects an entry on the free chain, which holds a next id with size 0. An issued but empty
  // block has {0, 0} and passes.
  if ((first == 0) != (firstSize == 0)) QTK_THROW(Exception());
  u64 total = 0;
  for (u32 i = 0; i < pool->m_n; ++i) {
    const u32 size = Get32(slots + 8 * i + 4);
    if (size == 0) break;
    m_slots[i] = {Get32(slots + 8 * i), size};
    total += size;
    ++m_count;
  }
  // Slack is not recorded in the table, so a freshly opened block starts with all its allocated
  // bytes in use.
  m_size = m_allocated = Checked(total);
  // An open block keeps its pool alive. The FAT, id 0, is owned by the pool and takes no
  // reference, as the two would otherwise hold each other for ever.
  if (m_id != 0) m_pool->AddRef();
}

CBlockPool::Block::~Block() {
  try {
    Flush();
  } catch (...) {
    // Destruction cannot report; the slots stay as the table last stored them.
  }
  if (m_id != 0) m_pool->Release();
}

// The last reference takes the block off the open list before it is destroyed, so that OpenBlock
// cannot hand out a dying object. The pool lock is left before the final release, since that
// release can destroy the pool and the lock with it.
u32 CBlockPool::Block::Release() {
  FS::ScopedLock lock;
  if (m_id != 0) {
    CriticalSection::Scoped guard(m_pool->m_lock);
    if (GetRefCount() == 1) m_pool->Unlink(this);
  }
  return CFSRefCounted::Release();
}

void CBlockPool::Block::Transfer(u32 offset, u8* read, const u8* write, u32 n) {
  // Written as a subtraction so that offset + n cannot wrap around 32 bits. Slack beyond m_size is
  // out of reach here.
  if (offset > m_size || n > m_size - offset) QTK_THROW(FS::Exception());
  // Skips the extents that lie wholly before offset, then copies piece by piece. With extents of
  // 100 and 50 bytes, 20 bytes at offset 90 become 10 from the end of the first and 10 from the
  // start of the second.
  u32 start = 0, i = 0;
  while (i < m_count && start + m_slots[i].size <= offset) start += m_slots[i++].size;
  IBlock* file = m_pool->m_file.Get();
  while (n > 0 && i < m_count) {
    const u32 inside = offset - start;
    const u32 chunk = std::min(m_slots[i].size - inside, n);
    if (read) {
      file->Read(m_slots[i].offset + inside, read, chunk);
      read += chunk;
    } else {
      file->Write(m_slots[i].offset + inside, write, chunk);
      write += chunk;
    }
    offset += chunk;
    n -= chunk;
    start += m_slots[i++].size;
  }
}

void CBlockPool::Block::Read(u32 offset, void* buffer, u32 size) {
  Transfer(offset, static_cast<u8*>(buffer), nullptr, size);
}

void CBlockPool::Block::Write(u32 offset, const void* data, u32 size) {
  Transfer(offset, nullptr, static_cast<const u8*>(data), size);
}

// Resize itself leaves old bytes in the gained range, so the range is overwritten here. The FAT
// calls Resize directly because it writes its whole content right afterwards.
void CBlockPool::Block::SetSize(u32 size) {
  const u32 old = m_size;
  Resize(size);
  for (u32 at = old; at < size;) {
    const u32 chunk = std::min<u32>(size - at, sizeof kZeros);
    Write(at, kZeros, chunk);
    at += chunk;
  }
}

void CBlockPool::Block::RemoveSlot(u32 i) {
  for (u32 k = i; k + 1 < m_count; ++k) m_slots[k] = m_slots[k + 1];
  m_slots[m_count - 1] = {0, 0};
  --m_count;
  Touch();
}

// Returns the unused tail of the last extent. Afterwards m_allocated equals m_size, which is
// needed before another extent is added, since slack may exist only at the end of the block.
void CBlockPool::Block::TrimSlack() {
  if (m_allocated <= m_size) return;
  const u32 slack = m_allocated - m_size;
  Extent& last = m_slots[m_count - 1];
  m_pool->m_space->Free(last.offset + last.size - slack, slack);
  last.size -= slack;
  m_allocated = m_size;
  if (last.size == 0) RemoveSlot(m_count - 1);
}

void CBlockPool::Block::Resize(u32 size) {
  if (size == m_size) return;
  Touch();
  FreeSpace& space = *m_pool->m_space;
  // Covers shrinking as well as growing into the slack; neither moves any data.
  if (size <= m_allocated) {
    // Drops whole extents from the end while the surplus covers them. The slot, m_allocated and
    // m_size are updated for each one, so the block stays consistent if a later Free throws.
    while (m_count > 0 && m_slots[m_count - 1].size <= m_allocated - size) {
      const Extent last = m_slots[m_count - 1];
      space.Free(last.offset, last.size);
      m_slots[--m_count] = {0, 0};
      m_allocated -= last.size;
      m_size = m_allocated;
    }
    // Up to two granules of slack are tolerated so that small size changes do not touch the free
    // list each time; beyond that one granule is kept. With 10240 bytes allocated and a new size
    // of 5000, 4216 are freed and 6024 remain.
    if (m_allocated - size > 2 * kGranule) {
      const u32 trim = m_allocated - kGranule - size;
      Extent& last = m_slots[m_count - 1];
      space.Free(last.offset + last.size - trim, trim);
      last.size -= trim;
      m_allocated -= trim;
    }
    m_size = size;
    return;
  }
  // Checked once up front, because AddExtent and Relocate compute size + kGranule in 32 bits.
  Checked(u64(size) + kGranule);
  if (GrowInPlace(size) || AddExtent(size)) return;
  // Reached only when all slots are used. Relocating would copy the used part of the last extent,
  // so that amount is the limit for what compaction may copy. Success frees one slot, which lets
  // AddExtent work if growing in place still fails.
  if (Compact(LastUsed())) {
    if (!GrowInPlace(size)) AddExtent(size);
    return;
  }
  Relocate(size);
}

bool CBlockPool::Block::GrowInPlace(u32 size) {
  if (m_count == 0) return false;
  Extent& last = m_slots[m_count - 1];
  const u32 end = last.offset + last.size;
  FreeSpace& space = *m_pool->m_space;
  const u32 avail = space.AvailableAt(end);
  if (avail != FreeSpace::kUnbounded && u64(m_allocated) + avail < size) return false;
  // Takes the wanted growth plus a granule, or whatever the free run offers if that is less. With
  // 3000 bytes allocated, a new size of 5000 and a run of 2500, it takes all 2500 instead of 3024,
  // leaving 500 bytes of slack.
  const u32 grow = static_cast<u32>(std::min<u64>(u64(size) + kGranule - m_allocated, avail));
  if (!space.Claim(end, grow)) return false;
  last.size += grow;
  m_allocated += grow;
  m_size = size;
  Touch();
  return true;
}

bool CBlockPool::Block::AddExtent(u32 size) {
  if (m_count == m_pool->m_n) return false;
  // Only the last extent may hold slack, so it must go before another extent follows; otherwise
  // the unused bytes would appear in the middle of the content.
  TrimSlack();
  if (m_count == m_pool->m_n) return false;
  const u32 want = size + kGranule - m_size;
  const u32 offset = m_pool->m_space->Allocate(want);
  m_slots[m_count++] = {offset, want};
  m_allocated = size + kGranule;
  m_size = size;
  Touch();
  return true;
}

// Moves just the last extent to a place with room for the growth; the earlier extents stay. The
// caller guarantees at least one extent. The old bytes are freed after the copy succeeded, so a
// failing Move leaves the block as it was.
void CBlockPool::Block::Relocate(u32 size) {
  FreeSpace& space = *m_pool->m_space;
  Extent& last = m_slots[m_count - 1];
  const u32 want = Checked(u64(size) + kGranule - (m_allocated - last.size));
  const u32 used = LastUsed();
  const u32 dst = space.Allocate(want);
  try {
    m_pool->m_file->Move(dst, last.offset, used);
  } catch (...) {
    space.Free(dst, want);
    throw;
  }
  const Extent old = last;
  last = {dst, want};
  m_allocated = size + kGranule;
  m_size = size;
  Touch();
  space.Free(old.offset, old.size);
}

// Frees one slot by joining two extents while copying no more than limit bytes. Moving a single
// extent next to its neighbour is tried first, cheapest first, and merging a pair into new space
// is the fallback.
bool CBlockPool::Block::Compact(u32 limit) {
  if (m_count < 2) return false;
  // The cheapest adjacent pair to merge (the last extent takes no part).
  i32 bestPair = -1;
  u64 best = limit;
  for (u32 i = 0; i + 1 <= m_count - 2; ++i) {
    const u64 sum = u64(m_slots[i].size) + m_slots[i + 1].size;
    if (sum < best) {
      best = sum;
      bestPair = static_cast<i32>(i);
    }
  }
  struct Candidate {
    u32 index;
    u32 size;
  };
  std::vector<Candidate> candidates;
  // Single moves qualify only if they cost no more than the best pair. With sizes 100, 200, 50 and
  // a last extent using 300, the limit is 300, the best pair is 200 + 50 = 250, and the moves are
  // tried in the order 50, 100, 200.
  for (u32 i = 0; i + 1 < m_count; ++i)
    if (m_slots[i].size <= best) candidates.push_back({i, m_slots[i].size});
  if (LastUsed() <= best) candidates.push_back({m_count - 1, LastUsed()});
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.size < b.size; });
  for (const Candidate& c : candidates)
    if (MoveToPrevious(c.index) || MoveToNext(c.index)) return true;
  if (bestPair >= 0) {
    MergePair(static_cast<u32>(bestPair));
    return true;
  }
  return false;
}

// Appends extent i to the end of extent i - 1, if the bytes there are free. For the last extent
// only the used part is copied, and its slack is freed with the rest.
bool CBlockPool::Block::MoveToPrevious(u32 i) {
  if (i == 0) return false;
  const bool isLast = i == m_count - 1;
  const Extent cur = m_slots[i];
  const u32 sz = isLast ? LastUsed() : cur.size;
  const u32 dst = m_slots[i - 1].offset + m_slots[i - 1].size;
  // When the target overlaps the extent's own bytes only the gap must be free.
  u32 claim = sz;
  // With the previous extent ending at 1000 and this one at 1100 to 1500, only the gap of 100
  // bytes is claimed. The data moves to 1000 to 1400. Source and target overlap, so Move has to
  // cope with that.
  if (cur.offset > dst && cur.offset - dst < sz) claim = cur.offset - dst;
  FreeSpace& space = *m_pool->m_space;
  if (!space.Claim(dst, claim)) return false;
  try {
    m_pool->m_file->Move(dst, cur.offset, sz);
  } catch (...) {
    space.Free(dst, claim);
    throw;
  }
  if (isLast) m_allocated = m_size;
  m_slots[i - 1].size += sz;
  RemoveSlot(i);
  // Frees what the moved bytes no longer cover. In the overlapping case this is the tail, 1400 to
  // 1500 in the example above; otherwise the claim equals sz and the whole old extent is freed.
  space.Free(cur.offset + sz - claim, cur.size - sz + claim);
  return true;
}

// The mirror case: places extent i directly before extent i + 1. The last extent has no successor
// and is refused; if the successor is the last one, its slack stays at the end of the joined
// extent.
bool CBlockPool::Block::MoveToNext(u32 i) {
  if (i + 1 >= m_count) return false;
  const Extent cur = m_slots[i];
  const Extent next = m_slots[i + 1];
  // Without this test the subtraction below would wrap when the successor lies too close to the
  // start of the file.
  if (cur.size > next.offset) return false;
  const u32 dst = next.offset - cur.size;
  const u32 curEnd = cur.offset + cur.size;
  // When the target overlaps the extent's own bytes only the gap between the two
  // extents must be free: it begins where the extent ends.
  u32 claimAt = dst, claim = cur.size;
  if (curEnd < next.offset && curEnd > dst) {
    claimAt = curEnd;
    claim = next.offset - curEnd;
  }
  FreeSpace& space = *m_pool->m_space;
  if (!space.Claim(claimAt, claim)) return false;
  try {
    m_pool->m_file->Move(dst, cur.offset, cur.size);
  } catch (...) {
    space.Free(claimAt, claim);
    throw;
  }
  m_slots[i] = {dst, cur.size + next.size};
  RemoveSlot(i + 1);
  // After an overlapping move the freed part is the front of the old extent, as long as the gap.
  // An extent at 1000 to 1400 moved up against 1500 lands on 1100, so 1000 to 1100 is freed.
  space.Free(cur.offset, claimAt == dst ? cur.size : claim);
  return true;
}

// Copies both extents into one new run in content order. Compact leaves the last extent out of its
// pairs, so no slack is involved and m_allocated stays the same.
void CBlockPool::Block::MergePair(u32 i) {
  const Extent a = m_slots[i], b = m_slots[i + 1];
  const u32 total = Checked(u64(a.size) + b.size);
  FreeSpace& space = *m_pool->m_space;
  const u32 dst = space.Allocate(total);
  try {
    m_pool->m_file->Move(dst, a.offset, a.size);
    m_pool->m_file->Move(dst + a.size, b.offset, b.size);
  } catch (...) {
    space.Free(dst, total);
    throw;
  }
  m_slots[i] = {dst, total};
  RemoveSlot(i + 1);
  space.Free(a.offset, a.size);
  space.Free(b.offset, b.size);
}

// Changes only the table in memory; the pool's own Flush brings it to the file. Unused slots are
// zeroed, because a size of 0 marks the end of an entry's extents. For the FAT only the slack is
// trimmed, since FlushFAT stores its slots.
void CBlockPool::Block::Flush() {
  if (!m_changed) return;
  TrimSlack();
  if (m_id != 0) {
    FAT& fat = *m_pool->m_fat;
    u8* entry = fat.m_content.data() + size_t(m_id - 1) * m_pool->EntryBytes();
    for (u32 i = 0; i < m_pool->m_n; ++i) {
      Put32(entry + 8 * i, i < m_count ? m_slots[i].offset : 0);
      Put32(entry + 8 * i + 4, i < m_count ? m_slots[i].size : 0);
    }
    fat.m_contentChanged = true;
  }
  m_changed = false;
}

CBlockPool::FAT::FAT(CBlockPool* pool, const u8* slots, std::vector<u8> content, u32 freeHead)
    : Block(pool, 0, slots), m_content(std::move(content)),
      m_freeHead(freeHead == 0 || freeHead == kNoFreeId ? -1 : static_cast<i32>(freeHead)) {}

// ---------------------------------------------------------------------------
// The pool.

CBlockPool::CBlockPool() = default;

CBlockPool::~CBlockPool() {
  try {
    // A pool whose Open failed midway has m_open unset, so nothing is written into a file that was
    // rejected.
    if (m_open && !m_damaged) {
      FlushFAT();
      m_fat = nullptr;
      Flush();
    }
  } catch (...) {
    // Destruction cannot report; an explicit Flush reports the same failure.
  }
  // The FAT's destructor may flush and return slack to m_space, so it must go before the
  // free-space object is deleted.
  m_fat = nullptr;
  delete m_space;
}

u32 CBlockPool::GetIdCount() const {
  return m_fat ? static_cast<u32>(m_fat->m_content.size() / EntryBytes()) : 0;
}

void CBlockPool::Format(RCPtr<IBlock> file, u32 n) {
  if (!file || n == 0 || n > kMaxExtents) QTK_THROW(Exception());
  // The FAT's slots start as zeros, which means a table without extents and therefore no ids yet.
  std::vector<u8> header(kHeaderBytes + 8 * n, 0);
  Put32(&header[0], kMagic);
  Put32(&header[4], static_cast<u32>(header.size()));
  Put32(&header[8], n);
  file->SetSize(static_cast<u32>(header.size()));
  file->Write(0, header.data(), static_cast<u32>(header.size()));
  Open(file);
}

void CBlockPool::Open(RCPtr<IBlock> file) {
  if (!file || m_open) QTK_THROW(Exception());
  const u32 size = file->GetSize();
  if (size < kHeaderBytes) Damaged("shorter than a pool header");
  u8 raw[kHeaderBytes];
  file->Read(0, raw, kHeaderBytes);
  u32 header[7];
  for (int i = 0; i < 7; ++i) header[i] = Get32(raw + 4 * i);
  if (header[0] != kMagic) Damaged("no \"BPUL\" magic");
  const u32 n = header[2];
  if (n == 0 || n > kMaxExtents || kHeaderBytes + u64(8) * n > size)
    Damaged("the number of extents per block does not fit the file");
  const u32 headerEnd = kHeaderBytes + 8 * n;
  const u32 entryBytes = 8 * n;

  // The data end as the free-space list will see it.
  u32 dataEnd = size;
  // The list's contents are not read here, only its position is checked. FreeSpace::Load examines
  // the runs when space is first needed.
  if (header[5]) {
    const u64 listEnd = u64(header[4]) + u64(header[5]) * 8;
    if (header[4] < headerEnd || listEnd > size) Damaged("the free-space list lies outside the file");
    if (listEnd == size) dataEnd = header[4];
  }

  // The table's own extents, then its content.
  std::vector<u8> slots(entryBytes);
  file->Read(kHeaderBytes, slots.data(), entryBytes);
  if ((Get32(&slots[0]) == 0) != (Get32(&slots[4]) == 0)) Damaged("the table's first extent is inconsistent");
  // Collects every range in use, starting with the header, for the overlap check after the table
  // has been read.
  std::vector<Extent> used{{0, headerEnd}};
  AppendUsed(slots.data(), n, used);
  u64 fatSize = 0;
  for (size_t i = 1; i < used.size(); ++i) {
    if (used[i].offset < headerEnd || u64(used[i].offset) + used[i].size > dataEnd)
      Damaged("an extent of the table lies outside the data");
    fatSize += used[i].size;
  }
  if (fatSize % entryBytes) Damaged("the table is not a whole number of entries");
  const u64 ids = fatSize / entryBytes;
  if (ids >= kNoFreeId) Damaged("too many block ids");

  m_file = file;
  m_n = n;
  for (int i = 0; i < 7; ++i) m_header[i] = header[i];
  m_space = new FreeSpace(this, m_file.Get(), header[4], header[5]);
  // The FAT reads its content through its own extents.
  m_fat = new FAT(this, slots.data(), {}, header[3]);
  std::vector<u8> content(static_cast<size_t>(fatSize));
  if (fatSize) m_fat->Read(0, content.data(), static_cast<u32>(fatSize));
  m_fat->m_content = std::move(content);

  // Every entry: a free one is {next id, 0}; one in use must be consistent and lie
  // within the data; no two extents may overlap.
  const u8* table = m_fat->m_content.data();
  for (u64 id = 1; id <= ids; ++id) {
    const u8* entry = table + (id - 1) * entryBytes;
    const u32 first = Get32(entry), firstSize = Get32(entry + 4);
    // Size 0 has two meanings: {0, 0} is an issued block that is still empty, and a nonzero first
    // word makes the entry a link of the free chain.
    if (firstSize == 0) {
      if (first != 0 && first != kNoFreeId && first > ids) Damaged("the free chain leaves the table");
      continue;
    }
    if (first == 0) Damaged("a block's first extent is inconsistent");
    const size_t before = used.size();
    AppendUsed(entry, n, used);
    u64 total = 0;
    for (size_t i = before; i < used.size(); ++i) {
      if (used[i].offset < headerEnd || u64(used[i].offset) + used[i].size > dataEnd)
        Damaged("a block's extent lies outside the data");
      total += used[i].size;
    }
    if (total > kMaxBytes) Damaged("a block is larger than 4 GiB");
  }
  if (!Disjoint(used)) Damaged("extents overlap");

  // The chain of reusable ids ends, has no cycle and names only free entries.
  u32 next = header[3];
  // A chain without a cycle visits each id at most once, so needing more than ids steps proves a
  // cycle and the loop is sure to end.
  for (u64 steps = 0; next != 0 && next != kNoFreeId; ++steps) {
    if (next > ids || steps >= ids) Damaged("the free chain is broken or circular");
    const u8* entry = table + (next - 1) * entryBytes;
    if (Get32(entry + 4) != 0 || Get32(entry) == 0) Damaged("the free chain names a block in use");
    next = Get32(entry);
  }
  if (header[6] > ids) Damaged("the root id lies beyond the table");
  // Set last, so that the destructor of a pool that failed a check writes nothing back.
  m_open = true;
}

void CBlockPool::SetRootId(u32 id) {
  if (m_header[6] == id) return;
  m_header[6] = id;
  m_headerChanged = true;
}

// Takes the head of the free chain, or else adds an entry to the table. The entry is zeroed to {0,
// 0}, which marks the id as issued, and no extent is allocated until the block grows.
u32 CBlockPool::CreateBlock() {
  FAT& fat = *m_fat;
  const u32 count = GetIdCount();
  if (fat.m_freeHead != -1) {
    const u32 id = static_cast<u32>(fat.m_freeHead);
    if (id > count) Damaged("the free chain leaves the table");
    u8* entry = fat.m_content.data() + size_t(id - 1) * EntryBytes();
    const u32 next = Get32(entry), size = Get32(entry + 4);
    // A reused id must be a free entry, else one id would be issued twice.
    if (next == 0 || size != 0) Damaged("the free chain names a block in use");
    fat.m_freeHead = (next == kNoFreeId || next > count || next > 0x7FFFFFFFu) ? -1 : static_cast<i32>(next);
    Put32(entry, 0);
    Put32(entry + 4, 0);
    fat.m_contentChanged = true;
    return id;
  }
  const u64 id = u64(count) + 1;
  // Ids must fit the signed m_freeHead and the table must stay within 32 bits. With n = 8 an entry
  // has 64 bytes, so id 67108864 would need 4294967296 bytes and is refused.
  if (id >= 0x7FFFFFFFu || id * EntryBytes() > kMaxBytes) QTK_THROW(Exception());
  fat.m_content.resize(static_cast<size_t>(id * EntryBytes()), 0);
  fat.m_contentChanged = true;
  return static_cast<u32>(id);
}

void CBlockPool::DeleteBlock(u32 id) {
  FS::ScopedLock fsLock;
  CriticalSection::Scoped guard(m_lock);
  // An open block holds its own copy of the slots and would go on using, and later flush, extents
  // that were freed here.
  for (Block* b = m_openBlocks; b; b = b->m_next)
    if (b->m_id == id) QTK_THROW(Exception());
  if (id == 0 || id > GetIdCount()) QTK_THROW(Exception());
  FAT& fat = *m_fat;
  u8* entry = fat.m_content.data() + size_t(id - 1) * EntryBytes();
  // Deleting a free id again would put it on the chain twice.
  if (Get32(entry + 4) == 0 && Get32(entry) != 0) QTK_THROW(Exception());
  for (u32 i = 0; i < m_n; ++i) {
    const u32 offset = Get32(entry + 8 * i), size = Get32(entry + 8 * i + 4);
    if (offset == 0 || size == 0) break;
    m_space->Free(offset, size);
  }
  std::memset(entry, 0, EntryBytes());
  // The end of the chain is stored as kNoFreeId and not as 0, because {0, 0} would read as an
  // issued empty block.
  Put32(entry, fat.m_freeHead == -1 ? kNoFreeId : static_cast<u32>(fat.m_freeHead));
  fat.m_freeHead = static_cast<i32>(id);
  fat.m_contentChanged = true;
}

void CBlockPool::OpenBlock(RCPtr<IBlock>& block, u32 id) {
  FS::ScopedLock fsLock;
  CriticalSection::Scoped guard(m_lock);
  if (id == 0 || id > GetIdCount()) QTK_THROW(Exception());
  // Two objects for one id would each keep their own slots and overwrite each other's entry, so an
  // open block is shared.
  for (Block* b = m_openBlocks; b; b = b->m_next) {
    if (b->m_id == id) {
      block = b;
      return;
    }
  }
  Block* b = new Block(this, id, m_fat->m_content.data() + size_t(id - 1) * EntryBytes());
  b->m_next = m_openBlocks;
  m_openBlocks = b;
  block = b;
}

u32 CBlockPool::GetBlockId(RCPtr<IBlock> block) {
  Block* b = dynamic_cast<Block*>(block.Get());
  if (!b || b->m_pool != this || b->m_id == 0) QTK_THROW(Exception());
  return b->m_id;
}

// Callers hold m_lock, as the list is also walked by OpenBlock and DeleteBlock. Going through the
// address of each link removes the head like any other element.
void CBlockPool::Unlink(Block* block) {
  for (Block** p = &m_openBlocks; *p; p = &(*p)->m_next) {
    if (*p == block) {
      *p = block->m_next;
      block->m_next = nullptr;
      return;
    }
  }
}

void CBlockPool::CollectUsed(std::vector<Extent>& used) {
  used.push_back({0, HeaderEnd()});
  if (!m_fat) return;
  for (u32 i = 0; i < m_fat->m_count; ++i) used.push_back(m_fat->m_slots[i]);
  // An open block may have grown or moved since its last Flush, which leaves its table entry
  // stale, so its own slots count instead.
  std::unordered_map<u32, Block*> open;
  for (Block* b = m_openBlocks; b; b = b->m_next) open[b->m_id] = b;
  const u32 ids = GetIdCount();
  for (u32 id = 1; id <= ids; ++id) {
    auto it = open.find(id);
    if (it != open.end()) {
      for (u32 i = 0; i < it->second->m_count; ++i) used.push_back(it->second->m_slots[i]);
    } else {
      AppendUsed(m_fat->m_content.data() + size_t(id - 1) * EntryBytes(), m_n, used);
    }
  }
}

void CBlockPool::Verify() {
  std::vector<Extent> all;
  CollectUsed(all);
  // Loads the free-space list if that has not happened yet, so Verify can also report damage found
  // by Load.
  const u32 dataEnd = m_space->GetDataEnd();
  for (const Extent& e : all)
    if (u64(e.offset) + e.size > dataEnd) Damaged("an extent lies outside the data");
  const std::vector<Extent>& runs = m_space->GetRuns();
  for (const Extent& r : runs)
    if (r.size == 0 || u64(r.offset) + r.size >= dataEnd) Damaged("a free run lies outside the data");
  for (size_t i = 1; i < runs.size(); ++i)
    if (u64(runs[i - 1].offset) + runs[i - 1].size >= runs[i].offset) Damaged("the free runs are not sorted and apart");
  all.insert(all.end(), runs.begin(), runs.end());
  if (!Disjoint(all)) Damaged("extents overlap");
}

// Writes the table through the FAT's own extents, then the FAT's slots behind the fixed header. It
// must run before the free-space list is stored, since resizing and trimming can allocate and free
// runs.
void CBlockPool::FlushFAT() {
  FAT& fat = *m_fat;
  if (!fat.m_contentChanged) return;
  const u32 size = static_cast<u32>(fat.m_content.size());
  fat.Resize(size);
  if (size) fat.Write(0, fat.m_content.data(), size);
  fat.m_contentChanged = false;
  // Trims the slack before the slots are stored. Open takes the sum of the extents as the table
  // size and demands a whole number of entries, which slack would spoil.
  fat.Flush();
  std::vector<u8> slots(EntryBytes(), 0);
  for (u32 i = 0; i < fat.m_count; ++i) {
    Put32(&slots[8 * i], fat.m_slots[i].offset);
    Put32(&slots[8 * i + 4], fat.m_slots[i].size);
  }
  m_file->Write(kHeaderBytes, slots.data(), EntryBytes());
  // An empty chain, -1, becomes 0xFFFFFFFF, which is kNoFreeId.
  const u32 head = static_cast<u32>(fat.m_freeHead);
  if (m_header[3] != head) {
    m_header[3] = head;
    m_headerChanged = true;
  }
}

void CBlockPool::FlushHeader() {
  if (!m_headerChanged) return;
  u8 raw[kHeaderBytes];
  for (int i = 0; i < 7; ++i) Put32(raw + 4 * i, m_header[i]);
  m_file->Write(0, raw, kHeaderBytes);
  m_headerChanged = false;
}

// Open blocks are not flushed from here; their entries reach the table through their own Flush or
// destructor, so flush them first if their sizes changed. The header goes last because it records
// where the list was put.
void CBlockPool::Flush() {
  if (!m_open) return;
  if (m_damaged) Damaged("the free-space list is damaged");
  if (m_fat) FlushFAT();
  u32 count = 0, offset = 0;
  m_space->Store(count, offset);
  if (count != m_header[5] || offset != m_header[4]) {
    m_header[4] = offset;
    m_header[5] = count;
    m_headerChanged = true;
  }
  FlushHeader();
}

// ---------------------------------------------------------------------------
// Factories.

void CreateBlockPool(RCPtr<IPool>& pool, RCPtr<IBlock> file, u32 n) {
  RCPtr<CBlockPool> p = new CBlockPool();
  // The caller's pointer is assigned only after formatting succeeded, so an exception leaves it
  // unchanged.
  p->Format(file, n);
  pool = p;
}

RCPtr<IPool> CreateBlockPool(RCPtr<IBlock> file, u32 n) {
  RCPtr<IPool> pool;
  CreateBlockPool(pool, file, n);
  return pool;
}

void OpenBlockPool(RCPtr<IPool>& pool, RCPtr<IBlock> file) {
  RCPtr<CBlockPool> p = new CBlockPool();
  p->Open(file);
  pool = p;
}

RCPtr<IPool> OpenBlockPool(RCPtr<IBlock> file) {
  RCPtr<IPool> pool;
  OpenBlockPool(pool, file);
  return pool;
}

}  // namespace QTK
