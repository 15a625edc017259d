/*
 * Hands out, checks, recycles and saves the slots behind object handles. Two parallel arrays hold
 * a slot and a generation byte per index, shifted so that negative indices fit, and the free slots
 * of each side are chained through the slots themselves. An object takes the head of the
 * asynchronous queue; freeing appends to the tail and changes the generation, which makes Validate
 * refuse the old handle. A save lists just the free slots, so slots in use get their generation
 * from PersistHandle and their object from Claim.
 */
#include "zmb/obj/obHandle.h"

#include <vector>

#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/memAlloc.h"
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

HandleManager* g_pHandleManager = nullptr;

namespace {
constexpr i32 kStatsOrderKey = 1000;
}

ExHandleTableSize::ExHandleTableSize(i32 poolSize, i32 asyncHandles)
    : m_text(QTK::Debug::FormatLogS(
          "[HandleManager] PoolSize=%d and AsyncHandles=%d make no handle table: AsyncHandles must be at least 1 "
          "and at most 8388608, and PoolSize at least AsyncHandles + 1 and at most AsyncHandles + 8388608",
          poolSize, asyncHandles)) {}

bool HandleManager::IsUsableSize(i32 poolSize, i32 asyncHandles) {
  if (asyncHandles < 1 || asyncHandles > kMaxIndex + 1) return false;
  // 64 bits: PoolSize - AsyncHandles - 1 is the highest index.
  const QTK::i64 highest = static_cast<QTK::i64>(poolSize) - asyncHandles - 1;
  // In 32 bits a very negative PoolSize could wrap to a positive result here and be accepted.
  return highest >= 0 && highest <= kMaxIndex;
}

// Sizes 10 and 4 give the indices -4 to 5: four asynchronous slots, the reserved 0 and five
// synchronous ones. The arrays stay null until Create allocates them.
HandleManager::HandleManager(i32 poolSize, i32 asyncHandles)
    : QTK::StatsSender(kStatsOrderKey),
      m_poolSize(poolSize),
      m_asyncHandles(asyncHandles),
      m_lowest(-asyncHandles),
      m_highest(poolSize - asyncHandles - 1) {}

HandleManager::~HandleManager() { Clear(); }

HandleManager* HandleManager::Create(i32 poolSize, i32 asyncHandles) {
  if (!IsUsableSize(poolSize, asyncHandles)) QTK_THROW(ExHandleTableSize(poolSize, asyncHandles));
  HandleManager* table = new HandleManager(poolSize, asyncHandles);
  const size_t count = static_cast<size_t>(poolSize);
  table->m_slots = static_cast<Slot*>(QTK::Alloc(count * sizeof(Slot)));
  table->m_generations = static_cast<u8*>(QTK::Alloc(count));
  // The destructor frees whichever array was obtained. The old table has not been replaced yet, so
  // it stays published when this fails.
  if (!table->m_slots || !table->m_generations) {
    delete table;
    QTK_THROW(QTK::ExCritical("the handle table could not be allocated"));
  }
  table->Reset();
  delete g_pHandleManager;
  g_pHandleManager = table;
  return table;
}

HandleManager* HandleManager::Create(QTK::IIni& config) {
  return Create(config.GetInt("HandleManager", "PoolSize"), config.GetInt("HandleManager", "AsyncHandles"));
}

void HandleManager::Destroy() {
  if (!g_pHandleManager) return;
  g_pHandleManager->Clear();
  delete g_pHandleManager;
  g_pHandleManager = nullptr;
}

void HandleManager::Reset() {
  if (!m_slots) return;
  for (i32 index = m_lowest; index <= m_highest; ++index) {
    SlotOf(index) = Slot{nullptr, 0};
    GenerationOf(index) = 0;
  }
  m_async = Queue{};
  m_sync = Queue{};
  for (i32 index = -1; index >= m_lowest; --index) Append(m_async, index);
  for (i32 index = 1; index <= m_highest; ++index) Append(m_sync, index);
  m_asyncInUse = 0;
  m_syncInUse = 0;
}

void HandleManager::Append(Queue& queue, i32 index) {
  // The old next index must go, or the chain would run on past the new tail.
  SlotOf(index).next = 0;
  if (queue.tail == 0)
    queue.head = index;
  else
    SlotOf(queue.tail).next = index;
  queue.tail = index;
}

i32 HandleManager::AllocAsync(GameObject* object) {
  if (!m_slots || m_async.head == 0) {
    if (QTK::g_dcDebug.enabled)
      QTK::Debug::Print(&QTK::g_dcDebug, "No object handle is left: %s", FormatStats().c_str());
    return 0;
  }
  const i32 index = m_async.head;
  Slot& slot = SlotOf(index);
  m_async.head = slot.next;
  // Taking the last free slot must clear the tail too. Otherwise Append would chain the next freed
  // slot behind one in use and leave the head at 0, so AllocAsync would not find it.
  if (m_async.head == 0) m_async.tail = 0;
  slot = Slot{object, 0};
  ++m_asyncInUse;
  return index;
}

void HandleManager::Free(Queue& queue, u32& inUse, i32 index) {
  SlotOf(index).object = nullptr;
  Append(queue, index);
  // Slot -3 with generation 7 was issued as -3 * 256 + 7 = -761. The byte is now 8, so Validate no
  // longer accepts -761.
  ++GenerationOf(index);  // wraps from 255 to 0
  --inUse;
}

void HandleManager::FreeAsync(i32 index) {
  if (index < 0 && InTable(index)) Free(m_async, m_asyncInUse, index);
}

void HandleManager::FreeSync(i32 index) {
  if (index > 0 && InTable(index)) Free(m_sync, m_syncInUse, index);
}

bool HandleManager::Validate(Handle& handle) const {
  const i32 index = HandleIndex(handle);
  if (index == 0) return false;
  if (!InTable(index) || GenerationOf(index) != HandleGeneration(handle)) {
    handle = 0;
    return false;
  }
  return true;
}

GameObject* HandleManager::Resolve(Handle& handle) const {
  return Validate(handle) ? SlotOf(HandleIndex(handle)).object : nullptr;
}

// The handle is a copy, so a clearing by Validate does not reach the caller. Queues and counts
// stay as they are: the slot must already be off its free queue.
bool HandleManager::Claim(Handle handle, GameObject* object) {
  if (!Validate(handle)) return false;
  SlotOf(HandleIndex(handle)).object = object;
  return true;
}

u8 HandleManager::GetGeneration(i32 index) const { return InTable(index) ? GenerationOf(index) : 0; }

void HandleManager::PersistHandle(QTK::IPersistStream* stream, Handle& handle) {
  if (stream->IsWriting()) {
    Validate(handle);
    stream->Int32(&handle);
    return;
  }
  stream->Int32(&handle);
  const i32 index = HandleIndex(handle);
  if (InTable(index))
    GenerationOf(index) = HandleGeneration(handle);
  else
    handle = 0;
}

void HandleManager::PersistQueue(QTK::IPersistStream* stream, const Queue& queue, u32 count) {
  i32 index = queue.head;
  // No length is written: the reader works out the same count from the capacity and the in-use
  // count.
  for (u32 i = 0; i < count && index != 0; ++i) {
    i32 written = index;
    u8 generation = GenerationOf(index);
    stream->Int32(&written);
    stream->UInt8(&generation);
    index = SlotOf(index).next;
  }
}

void HandleManager::Persist(QTK::IPersistStream* stream) {
  stream->Section("HandleManager");
  const u32 asyncCapacity = static_cast<u32>(m_asyncHandles);
  const u32 syncCapacity = GetSyncCapacity();
  if (stream->IsWriting()) {
    u32 asyncInUse = m_asyncInUse;
    u32 syncInUse = m_syncInUse;
    stream->UInt32(&asyncInUse);
    stream->UInt32(&syncInUse);
    PersistQueue(stream, m_async, asyncCapacity - m_asyncInUse);
    PersistQueue(stream, m_sync, syncCapacity - m_syncInUse);
    return;
  }

  // Read and check the whole section first: a damaged save changes nothing.
  u32 asyncInUse = 0;
  u32 syncInUse = 0;
  stream->UInt32(&asyncInUse);
  stream->UInt32(&syncInUse);
  // This check must precede the unsigned subtractions below, where a count above the capacity
  // would wrap to a huge number of entries. With capacities 4 and 5 and in-use counts 1 and 2, 3 +
  // 3 = 6 entries follow.
  if (!m_slots || asyncInUse > asyncCapacity || syncInUse > syncCapacity) QTK_THROW(QTK::Exception());
  struct Entry {
    i32 index;
    u8 generation;
  };
  const u32 asyncCount = asyncCapacity - asyncInUse;
  const u32 syncCount = syncCapacity - syncInUse;
  std::vector<Entry> entries;
  std::vector<bool> seen(static_cast<size_t>(m_poolSize), false);
  for (u32 i = 0; i < asyncCount + syncCount; ++i) {
    Entry entry{0, 0};
    stream->Int32(&entry.index);
    stream->UInt8(&entry.generation);
    const bool asyncSide = i < asyncCount;
    // An entry's side follows from its position: the first asyncCount entries must be negative,
    // the rest positive.
    if (!InTable(entry.index) || entry.index == 0 || (entry.index < 0) != asyncSide) QTK_THROW(QTK::Exception());
    const size_t at = static_cast<size_t>(entry.index - m_lowest);
    if (seen[at]) QTK_THROW(QTK::Exception());
    seen[at] = true;
    entries.push_back(entry);
  }

  m_async = Queue{};
  m_sync = Queue{};
  // Appending in the saved order keeps the order in which slots are reused. Slots not listed are
  // the ones in use, and this loop leaves them untouched.
  for (u32 i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    GenerationOf(entry.index) = entry.generation;
    SlotOf(entry.index).object = nullptr;
    Append(i < asyncCount ? m_async : m_sync, entry.index);
  }
  m_asyncInUse = asyncInUse;
  m_syncInUse = syncInUse;
}

std::string HandleManager::FormatStats() const {
  return QTK::Debug::FormatLogS("Allocated sync: %u (out of %u), Allocated async %u (out of %u)\n", m_syncInUse,
                                GetSyncCapacity(), m_asyncInUse, static_cast<u32>(m_asyncHandles));
}

std::vector<i32> HandleManager::GetFreeIndices() const {
  std::vector<i32> free;
  if (!m_slots) return free;
  // A queue is at most the table long; a longer walk would be a loop.
  const size_t limit = static_cast<size_t>(m_poolSize);
  for (const Queue* queue : {&m_async, &m_sync})
    for (i32 index = queue->head; index != 0 && InTable(index) && free.size() <= limit; index = SlotOf(index).next)
      free.push_back(index);
  return free;
}

void HandleManager::LogStats() const {
  if (g_dcHandle.enabled) QTK::Debug::Print(&g_dcHandle, "%s", FormatStats().c_str());
}

// The index range stays, but with m_slots null InTable refuses every index and AllocAsync answers
// 0. Nulling the pointers also lets the destructor call this again after Destroy without freeing
// the arrays twice.
void HandleManager::Clear() {
  if (m_slots) QTK::Free(m_slots);
  if (m_generations) QTK::Free(m_generations);
  m_slots = nullptr;
  m_generations = nullptr;
  m_async = Queue{};
  m_sync = Queue{};
  m_asyncInUse = 0;
  m_syncInUse = 0;
}

void LogHandleStatsOnCrash() {
  if (g_pHandleManager) g_pHandleManager->LogStats();
}

}  // namespace ZMB
