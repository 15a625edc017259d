// The handle table: maps object handles to game objects. A handle is the slot
// index times 256 plus the slot's generation byte at the time it was issued;
// freeing a slot moves its generation on, so an old handle stops resolving and
// is cleared where it is looked up. Negative indices are the asynchronous side
// (every game object takes its handle there), positive ones the synchronous
// side; index 0 is reserved. Each side keeps its free slots in a first-in,
// first-out queue, so a freed slot is reused only after every slot freed
// before it.
//
// The table has no lock: it is used under the global Lua lock, or on the main
// thread while the game-logic thread is stopped.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/crException.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/stats/crStats.h"
#include "zmb/lua/class/luaObjectIface.h"

namespace ZMB {

using QTK::i32;
using QTK::u32;
using QTK::u8;

// The slot index of a handle (arithmetic shift) and its generation byte.
constexpr i32 HandleIndex(Handle handle) { return handle >> 8; }
constexpr u8 HandleGeneration(Handle handle) { return static_cast<u8>(handle & 0xFF); }

// Table sizes that cannot make a usable table; the text names the two keys.
class ExHandleTableSize : public QTK::Exception {
 public:
  ExHandleTableSize(i32 poolSize, i32 asyncHandles);
  std::string What() const override { return m_text; }

 private:
  std::string m_text;
};

class HandleManager : public QTK::StatsSender {
 public:
  // The largest slot index a handle can carry (24 signed bits).
  static constexpr i32 kMaxIndex = (1 << 23) - 1;

  // Whether the sizes make a usable table: AsyncHandles at least 1, PoolSize at
  // least AsyncHandles + 1, and every index within a handle's 24 bits.
  static bool IsUsableSize(i32 poolSize, i32 asyncHandles);

  // Creates the table, publishes it as the process-wide one (replacing and
  // destroying a previous one) and resets it. Throws ExHandleTableSize for
  // sizes that are not usable.
  static HandleManager* Create(i32 poolSize, i32 asyncHandles);
  // The same with [HandleManager] PoolSize and AsyncHandles of the configuration
  // (a missing key reads as 0).
  static HandleManager* Create(QTK::IIni& config);
  // Clears and destroys the process-wide table.
  static void Destroy();

  ~HandleManager() override;

  // Every slot free, both queues in index order (-1, -2, ... and 1, 2, ...),
  // every generation byte 0, both in-use counts 0.
  void Reset();

  // Takes the head of the asynchronous queue for the object and returns its
  // index. With the queue empty the exhaustion is logged with the statistics
  // line and the answer is 0: no slot, and no object may be made.
  i32 AllocAsync(GameObject* object);
  // Give a slot back: it is appended to its queue and its generation moves on.
  // Callers free only slots whose handle is still current.
  void FreeAsync(i32 index);
  void FreeSync(i32 index);

  // The object of the handle. 0 answers null and stays 0; an index outside the
  // table or another generation answers null and clears the handle.
  GameObject* Resolve(Handle& handle) const;
  // The checks of Resolve without the lookup: false when the handle was cleared.
  bool Validate(Handle& handle) const;
  // Stores the object in the slot of a handle that checks out (an object read
  // from a save claims its slot); false, and nothing stored, otherwise.
  bool Claim(Handle handle, GameObject* object);

  // The generation byte of an index inside the table (0 outside).
  u8 GetGeneration(i32 index) const;
  // index * 256 + the slot's generation: the handle a new object keeps.
  Handle MakeHandle(i32 index) const { return index * 256 + GetGeneration(index); }

  // One handle in either direction: writing first validates it (a stale one is
  // cleared and written as 0); reading sets the generation byte of its index to
  // its low byte so that the slot accepts it again. A handle read with an index
  // outside the table reads as 0 and changes no generation byte.
  void PersistHandle(QTK::IPersistStream* stream, Handle& handle);
  // The table's part of a save: the two in-use counts, then every free slot of
  // each queue from its head (asynchronous first), as index and generation
  // byte. Reading checks the whole section before it changes anything and
  // throws QTK::Exception for counts above a side's capacity, an index outside
  // the table, index 0, an index of the other side or an index met twice.
  void Persist(QTK::IPersistStream* stream);

  // "Allocated sync: %u (out of %u), Allocated async %u (out of %u)\n".
  std::string FormatStats() const;
  // Prints the statistics line in the category "Handle" when it is enabled.
  void LogStats() const;
  // The indices on the two free queues, in queue order (asynchronous first).
  std::vector<i32> GetFreeIndices() const;
  // Frees both arrays and zeroes the queues and the counts.
  void Clear();

  i32 GetPoolSize() const { return m_poolSize; }
  i32 GetAsyncHandles() const { return m_asyncHandles; }
  i32 GetLowestIndex() const { return m_lowest; }
  i32 GetHighestIndex() const { return m_highest; }
  u32 GetAsyncInUse() const { return m_asyncInUse; }
  u32 GetSyncInUse() const { return m_syncInUse; }
  u32 GetSyncCapacity() const { return static_cast<u32>(m_highest); }

  // Statistics provider: the table adds nothing to the report.
  void Update() override {}
  std::string GetStats(float, int) override { return std::string(); }

 private:
  // A slot: the object while in use; while free, the next index of its queue.
  struct Slot {
    GameObject* object;
    i32 next;  // 0: the end of the queue
  };
  struct Queue {
    i32 head = 0;  // 0: empty (index 0 is never on a queue)
    i32 tail = 0;
  };

  HandleManager(i32 poolSize, i32 asyncHandles);
  bool InTable(i32 index) const { return index >= m_lowest && index <= m_highest && m_slots; }
  Slot& SlotOf(i32 index) const { return m_slots[index - m_lowest]; }
  u8& GenerationOf(i32 index) const { return m_generations[index - m_lowest]; }
  void Append(Queue& queue, i32 index);
  void Free(Queue& queue, u32& inUse, i32 index);
  void PersistQueue(QTK::IPersistStream* stream, const Queue& queue, u32 count);

  Slot* m_slots = nullptr;
  u8* m_generations = nullptr;
  Queue m_async;
  Queue m_sync;
  i32 m_poolSize = 0;
  i32 m_asyncHandles = 0;
  i32 m_lowest = 0;
  i32 m_highest = 0;
  u32 m_asyncInUse = 0;
  u32 m_syncInUse = 0;
};

// The process-wide table (null before Create and after Destroy).
extern HandleManager* g_pHandleManager;

// The crash guard's extra step: logs the process-wide table's statistics line.
void LogHandleStatsOnCrash();

}  // namespace ZMB
