/*
 * Streams textures into a pool of square slots, each of one size and format. CreateSlots builds
 * the pool within a memory budget. Request collects the highest priority per texture until
 * ResetRequests, and Update polls reads, handles releases, ages priorities and lets Place fill
 * slots from the largest size down. A finished read moves its texture from the loading map to the
 * resident map, which GetTexture consults before turning to the fallback atlas. One recursive
 * mutex guards slots, maps and settings, while the process-wide values are atomics.
 */
#include "vnx/device/texmgr/reDynamicTextures.h"

#include <algorithm>
#include <cstdio>

#include "vnx/device/adapter/reAdapter.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "zmb/obj/obTickCount.h"

namespace VNX {

std::atomic<CDynamicTextureManager*> CDynamicTextureManager::s_instance{nullptr};
std::atomic<float> CDynamicTextureManager::s_priorityBoost{1.7f};
// Half the smallest slot size; CreateSlots replaces it with half of DTM_min_size.
std::atomic<int32_t> CDynamicTextureManager::s_halfMinSize{32};
std::atomic<bool> CDynamicTextureManager::s_accurate{true};
std::atomic<int32_t> CDynamicTextureManager::s_errorTextureId{-1};
std::atomic<uint64_t> CDynamicTextureManager::s_slotBytes{0};
std::atomic<CDynamicTextureManager::TickSource> CDynamicTextureManager::s_tickSource{nullptr};

namespace {

constexpr const char* kWhiteTextureName = "common/ui/system/white.dds";
constexpr uint32_t kLargestSize = 4096;
constexpr uint32_t kSmallestSize = 4;

std::atomic<IStreamingDebugDraw*> g_debugDraw{nullptr};

// The index of a size in the variable families (4096 is 0, 4 is 10).
int SizeIndex(uint32_t size) {
  // Counts halvings from 4096, so 1024 gives 2. A size between two powers takes the index of the
  // lower one, and the loop stops at 4, which keeps the index at 10 or less.
  int k = 0;
  for (uint32_t s = kLargestSize; s > size && s > kSmallestSize; s /= 2) ++k;
  return k;
}

// A count from a variable: negative counts make no slots.
int64_t NonNegative(int64_t v) { return v < 0 ? 0 : v; }

}  // namespace

// The release store pairs with the acquire load below, so a thread that sees the pointer also sees
// the object as it was when published.
void SetStreamingDebugDraw(IStreamingDebugDraw* draw) { g_debugDraw.store(draw, std::memory_order_release); }
IStreamingDebugDraw* GetStreamingDebugDraw() { return g_debugDraw.load(std::memory_order_acquire); }

// Adds up the whole mip chain down to 1x1, counting by texels: size 4 gives 8 + 2 + 0 = 10 bytes
// as DXT1, 21 as DXT5 and 84 as A8R8G8B8. A format not named here counts as 0.
uint64_t SlotTextureBytes(uint32_t size, uint32_t format) {
  uint64_t total = 0;
  for (uint64_t m = size; m >= 1; m /= 2) {
    const uint64_t texels = m * m;
    if (format == Gfx::kFmtDXT1) total += texels / 2;
    else if (format == Gfx::kFmtDXT3 || format == Gfx::kFmtDXT5) total += texels;
    else if (format == Gfx::kFmtA8R8G8B8) total += texels * 4;
  }
  return total;
}

// Makes no slots; the pool stays empty until CreateSlots runs.
CDynamicTextureManager::CDynamicTextureManager(CTextureLowLevel* table, TextureAtlasMgr* fallback)
    : DeviceLostRestorer(2), m_table(table), m_fallback(fallback) {
  s_instance.store(this, std::memory_order_release);
  if (m_table) s_errorTextureId.store(m_table->GetId(kErrorTextureName, TextureKind::Static));
}

CDynamicTextureManager::~CDynamicTextureManager() {
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Must run while m_slots is still filled, since it releases the slot textures and the reads in
    // flight. It takes the same mutex again, which the recursive type allows.
    OnDeviceLost();
    m_table = nullptr;
    m_fallback = nullptr;
    m_slots.clear();
  }
  CDynamicTextureManager* self = this;
  // Clears the pointer only if it still names this object, so a manager constructed later stays
  // published. The local copy is needed because a failed exchange writes to it.
  s_instance.compare_exchange_strong(self, nullptr);
}

uint32_t CDynamicTextureManager::Now() {
  // A null source means the system tick count; setting one replaces the clock for reload delays.
  const TickSource source = s_tickSource.load(std::memory_order_relaxed);
  return source ? source() : ZMB::GetTickCount();
}

void CDynamicTextureManager::SetTickSource(TickSource source) { s_tickSource.store(source); }

void CDynamicTextureManager::RequestRebuild() { g_DtmSlotsRequest.store(true); }
bool CDynamicTextureManager::IsRebuildRequested() { return g_DtmSlotsRequest.load(); }

// The maps are vectors indexed by texture id, with -1 for no slot. Storing -1 past the end does
// not grow them, and a negative id is ignored, so callers may pass the id of an empty slot.
void CDynamicTextureManager::Put(std::vector<int32_t>& v, int32_t id, int32_t value) {
  if (id < 0) return;
  if (size_t(id) >= v.size()) {
    if (value == -1) return;
    v.resize(size_t(id) + 1, -1);
  }
  v[size_t(id)] = value;
}

// Gives 0 for an unknown id or a width that is not positive, which GetNeededSize turns into a need
// of 0.
uint32_t CDynamicTextureManager::WidthOf(int32_t textureId) {
  if (!m_table || textureId < 0 || textureId >= m_table->GetCount()) return 0;
  const TextureEntry* e = m_table->GetEntry(textureId);
  return e->size.x > 0 ? uint32_t(e->size.x) : 0;
}

uint32_t CDynamicTextureManager::FormatOf(int32_t textureId) {
  if (!m_table || textureId < 0 || textureId >= m_table->GetCount()) return 0;
  return m_table->GetEntry(textureId)->format;
}

// --- Sizes -----------------------------------------------------------------------

int32_t CDynamicTextureManager::GetScaledMinSize() {
  // The priority, rounded down, at which the boosted value reaches half the smallest slot: 32 /
  // 1.7 gives 18. GetNeededSize returns at most twice the boosted priority, so anything lower
  // cannot fill a smallest slot.
  return int32_t(float(uint32_t(GetHalfMinSize())) / GetPriorityBoost());
}

uint32_t CDynamicTextureManager::GetNeededSize(uint32_t fullSize, float priority) {
  const float p = GetPriorityBoost() * priority;
  // Also a NaN priority needs nothing; the halving loop ends at 0 at the latest.
  if (!(p > 0.0f)) return 0;
  // Halves the full size until it is at most twice the boosted priority: 1024 at priority 100 and
  // boost 1.7 compares with 340 and gives 256. The result never exceeds the full size.
  uint32_t s = fullSize;
  while (s > 0 && float(s) > 2.0f * p) s /= 2;
  // With accuracy off the limit is the boosted priority itself, so 256 against 170 becomes 128.
  // One halving is enough, as the size is already at most twice that.
  if (!GetAccurate() && float(s) > p) s /= 2;
  return s;
}

// --- Slot pool ---------------------------------------------------------------------

void CDynamicTextureManager::MakeSlotTexture(uint32_t size, uint32_t format) {
  Gfx::Texture* texture = m_table ? m_table->CreateDynamicTexture(size, format) : nullptr;
  // A failed creation adds no slot and no bytes, so only real textures count against the budget.
  if (!texture) return;
  Slot slot;
  slot.size = size;
  slot.format = format;
  slot.texture = texture;
  m_slots.push_back(slot);
  // The size lists hold indices into m_slots, so slots must not be erased or reordered on their
  // own.
  m_slotsBySize[size].push_back(int32_t(m_slots.size() - 1));
  s_slotBytes.fetch_add(SlotTextureBytes(size, format), std::memory_order_relaxed);
}

void CDynamicTextureManager::CreateSlots() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Cleared before the work starts, so that a request made during the rebuild stays pending.
  g_DtmSlotsRequest.store(false);
  // Reads are released before OnDeviceLost lets go of the textures they were given. The state
  // stays kLoading on purpose: OnDeviceLost uses it to clear the loading map entry, and its own
  // release then finds no reader.
  for (Slot& slot : m_slots)
    if (slot.state == kLoading) ReleaseRequest(slot);
  const int64_t vidMem = GetIniVideoMemory();
  // Also empties the resident map and the size lists, whose indices would otherwise point into the
  // cleared m_slots.
  OnDeviceLost();
  m_slots.clear();
  const int32_t minSize = Var::DTM_min_size.Get();
  const int32_t maxSize = Var::DTM_max_size.Get();
  s_halfMinSize.store(minSize / 2, std::memory_order_relaxed);
  s_slotBytes.store(0, std::memory_order_relaxed);

  // The levels, largest first, with their slot counts.
  struct Level {
    uint32_t size;
    int64_t dxt1, dxt5;
  };
  std::vector<Level> levels;
  // The dxt3 variables govern the slots that are made as DXT5.
  const int64_t d1 = Var::DTM_dxt1.Get(), d5 = Var::DTM_dxt3.Get();
  for (uint32_t s = kLargestSize; s >= kSmallestSize; s /= 2) {
    if (int64_t(s) < minSize || int64_t(s) > maxSize) continue;
    const int k = SizeIndex(s);
    const int64_t f1 = Var::DTM_forced_dxt1[k].Get(), f5 = Var::DTM_forced_dxt3[k].Get();
    Level level{s, 0, 0};
    // A forced count for either format replaces the level's shared total, and the other format
    // then gets its own forced count, even if that is 0.
    if (f1 > 0 || f5 > 0) {
      level.dxt1 = NonNegative(f1);
      level.dxt5 = NonNegative(f5);
    } else {
      const int64_t n = NonNegative(Var::DTM_num[k].Get());
      // Shares that add up to nothing split the level as equal shares do.
      const int64_t w1 = d1 + d5 == 0 ? 1 : d1, w5 = d1 + d5 == 0 ? 1 : d5;
      level.dxt1 = NonNegative(n * w1 / (w1 + w5));
      level.dxt5 = NonNegative(n * w5 / (w1 + w5));
      // Rounding both shares down can lose one slot, which goes to the smaller count, or to DXT5
      // on a tie. With 10 slots and shares 1 and 2 the split is 3 and 6, then 4 and 6.
      if (level.dxt1 + level.dxt5 < n) {
        if (level.dxt1 < level.dxt5) ++level.dxt1;
        else ++level.dxt5;
      }
    }
    levels.push_back(level);
  }

  // A percentage of the video memory in megabytes, turned into bytes: 50 percent of 512 gives
  // 268435456. A negative product counts as 0 and makes no slots.
  const uint64_t budget =
      uint64_t(NonNegative(int64_t(Var::DTM_max_vidmem_usage.Get()) * vidMem / 100)) * 1048576u;
  if (s_slotBytes.load() >= budget) return;
  // Slots are made in rounds over all levels, so that a tight budget still leaves some of each
  // size. The budget is tested after a whole round, not after each texture.
  for (;;) {
    bool complete = true;
    uint64_t width = 1;
    for (Level& level : levels) {
      // Cross-multiplying compares what is left of each format relative to its share without
      // dividing. The format that is further behind gets the turn, and on a tie both do. Both
      // values are taken before either turn changes a count.
      const int64_t x1 = level.dxt1 * d5, x5 = level.dxt5 * d1;
      bool empty1 = level.dxt1 == 0, empty5 = level.dxt5 == 0;
      struct Turn {
        bool run;
        int64_t share;
        int64_t* count;
        bool* empty;
        uint32_t format;
      } turns[2] = {{x1 >= x5 && !empty1, d1, &level.dxt1, &empty1, Gfx::kFmtDXT1},
                    {x1 <= x5 && !empty5, d5, &level.dxt5, &empty5, Gfx::kFmtDXT5}};
      for (Turn& turn : turns) {
        if (!turn.run) continue;
        // Shares act as percentages of the round's width, with at least one slot per turn: share
        // 50 at the third level, where width is 16, gives 8.
        const int64_t n = std::max<int64_t>(1, turn.share * int64_t(width) / 100);
        for (int64_t i = 0; i < n; ++i) {
          if (*turn.count == 0) {
            *turn.empty = true;
            break;
          }
          MakeSlotTexture(level.size, turn.format);
          // Counted down even when no texture could be made, so that failures cannot keep the
          // rounds going.
          --*turn.count;
        }
      }
      // A count that just reached 0 is not yet marked empty, so it takes one further round, which
      // finds nothing to make, to report completion.
      if (!empty1 || !empty5) complete = false;
      // Half the size takes a quarter of the memory, so four times as many slots keep the levels
      // about even in bytes.
      width *= 4;
    }
    if (complete || s_slotBytes.load() >= budget) break;
  }
}

// --- Slot operations --------------------------------------------------------------

void CDynamicTextureManager::ReleaseRequest(Slot& slot) {
  // The slot remembers the reader that began the read, so the id goes back to that one even if
  // another is in use by now. State and maps are left to the caller.
  if (slot.requestId != -1 && slot.reader) slot.reader->Release(slot.requestId);
  slot.requestId = -1;
  slot.reader = nullptr;
}

// Empties a slot but keeps its texture object for the next load. It forgets the request id without
// releasing it and does not touch the loading map, so callers must have settled any read first.
void CDynamicTextureManager::FreeSlot(int32_t index) {
  Slot& slot = m_slots[size_t(index)];
  // A dropped slot can carry the same texture id as the slot that replaced it; the test keeps the
  // newer slot's map entry.
  if (At(m_slotOfTexture, slot.textureId) == index) Put(m_slotOfTexture, slot.textureId, -1);
  slot.state = kFree;
  slot.textureId = -1;
  slot.priority = 0.0f;
  slot.requestId = -1;
  slot.reader = nullptr;
}

// Takes a slot out of use but keeps its texture id, which marks it as stale: free, with contents
// that Place can bring back without a read. The frame number decides which stale slot is
// overwritten first.
void CDynamicTextureManager::DropSlot(int32_t index) {
  Slot& slot = m_slots[size_t(index)];
  if (At(m_slotOfTexture, slot.textureId) == index) Put(m_slotOfTexture, slot.textureId, -1);
  slot.state = kFree;
  slot.droppedFrame = m_frame;
}

void CDynamicTextureManager::StartLoad(int32_t index, int32_t textureId) {
  Slot& slot = m_slots[size_t(index)];
  slot.state = kFree;
  slot.textureId = -1;
  slot.priority = 0.0f;
  slot.requestId = -1;
  slot.reader = nullptr;
  if (m_table && slot.texture) {
    // Noted at the start of the read, because PollSlot and ReleaseRequest must ask the reader that
    // issued the id.
    slot.reader = &m_table->GetReaderInUse();
    slot.requestId = m_table->BeginDDSRead(textureId, slot.texture);
  }
  slot.textureId = textureId;
  slot.reloadUntil = m_now + uint32_t(m_reloadDelay);
  if (slot.requestId == -1) {
    // The read could not start, so the slot goes back to empty and no loading entry is written; a
    // later Update can plan the texture again.
    FreeSlot(index);
  } else {
    slot.state = kLoading;
    // The resident map is left alone, so an older slot of the same texture stays in use until
    // PollSlot swaps them.
    Put(m_loadingSlotOfTexture, textureId, index);
  }
}

void CDynamicTextureManager::PollSlot(int32_t index) {
  Slot& slot = m_slots[size_t(index)];
  // A result of 1 means the read is still running and 2 that it finished; anything else, including
  // a slot without a reader, counts as failure.
  const int32_t r = slot.reader ? slot.reader->Poll(slot.requestId) : 0;
  if (r == 1) return;
  const int32_t t = slot.textureId;
  slot.requestId = -1;
  slot.reader = nullptr;
  if (r == 2) {
    slot.state = kResident;
    const int32_t old = At(m_slotOfTexture, t);
    // The texture moves to its new slot, and the old one becomes stale rather than empty, so that
    // it can be revived.
    if (old != -1 && old != index) DropSlot(old);
    Put(m_slotOfTexture, t, index);
    Put(m_loadingSlotOfTexture, t, -1);
  } else {
    Put(m_loadingSlotOfTexture, t, -1);
    // Only the new slot is given up; a texture that was already resident elsewhere keeps that
    // slot.
    FreeSlot(index);
  }
}

// --- Requests ------------------------------------------------------------------------

void CDynamicTextureManager::ResetRequests() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // -1 means not requested, which differs from a request with priority 0.
  std::fill(m_requested.begin(), m_requested.end(), -1.0f);
}

void CDynamicTextureManager::Request(int32_t textureId, float priority) {
  if (textureId < 0) return;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (size_t(textureId) >= m_requested.size()) m_requested.resize(size_t(textureId) + 1, -1.0f);
  float& r = m_requested[size_t(textureId)];
  // Several requests for one texture keep the highest. A NaN is ignored, because std::max returns
  // its first argument when the comparison fails.
  r = std::max(r, priority);
}

void CDynamicTextureManager::Unload(int32_t textureId) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Only queued, since the texture may still be requested this frame. A duplicate is harmless: its
  // second entry finds nothing left to free.
  m_releaseQueue.push_back(textureId);
}

void CDynamicTextureManager::Flush() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Must come before the FreeSlot loop, which forgets request ids without releasing them. The
  // textures and size lists survive, so the next Update can fill the pool again.
  for (Slot& slot : m_slots)
    if (slot.state == kLoading) ReleaseRequest(slot);
  for (size_t i = 0; i < m_slots.size(); ++i) FreeSlot(int32_t(i));
  m_loadingSlotOfTexture.clear();
  m_slotOfTexture.clear();
}

// --- The frame step ----------------------------------------------------------------

void CDynamicTextureManager::Update() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  ++m_frame;
  if (m_forceFallbacks) return;
  // Polling first lets reads that have finished take part in this frame's planning.
  for (size_t i = 0; i < m_slots.size(); ++i)
    if (m_slots[i].state == kLoading) PollSlot(int32_t(i));
  // One clock reading serves the whole step, including the deadlines that StartLoad sets.
  m_now = Now();

  // Released textures lose their slots unless requested again this frame; one
  // still loading waits for its read to end.
  for (auto it = m_releaseQueue.begin(); it != m_releaseQueue.end();) {
    const int32_t id = *it;
    if (At(m_loadingSlotOfTexture, id) != -1) {
      ++it;
      continue;
    }
    // The entry is spent either way: a texture that is requested now keeps its slots, and the
    // release is not tried again. An id beyond m_requested was never requested and has no slot.
    it = m_releaseQueue.erase(it);
    if (id >= 0 && size_t(id) < m_requested.size() && m_requested[size_t(id)] < 0.0f)
      for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].textureId == id) FreeSlot(int32_t(i));
  }

  // Without new requests a priority fades step by step: 100 at decay 0.9 becomes 90, then 81.
  for (Slot& slot : m_slots) slot.priority *= m_decay;
  for (size_t t = 0; t < m_requested.size(); ++t) {
    const int32_t s = At(m_slotOfTexture, int32_t(t));
    // A request lifts the faded value again. This must precede the check below, because a newly
    // loaded slot starts at priority 0 and would be dropped at once.
    if (m_requested[t] >= 0.0f && s != -1) m_slots[size_t(s)].priority = std::max(m_slots[size_t(s)].priority, m_requested[t]);
  }

  // A slot loaded a moment ago that turns out larger or smaller than needed is
  // given up, so that its texture is planned anew.
  for (size_t i = 0; i < m_slots.size(); ++i) {
    Slot& slot = m_slots[i];
    if (slot.state != kResident || slot.reloadUntil < m_now || At(m_slotOfTexture, slot.textureId) != int32_t(i))
      continue;
    // The need is computed from the slot's own size and cannot exceed it, so this fires when the
    // priority calls for less than the slot offers.
    if (GetNeededSize(slot.size, slot.priority) != slot.size) DropSlot(int32_t(i));
  }

  m_workList.clear();
  const int32_t minSize = Var::DTM_min_size.Get();
  for (size_t t = 0; t < m_requested.size(); ++t) {
    const int32_t id = int32_t(t);
    if (m_requested[t] < 0.0f || At(m_loadingSlotOfTexture, id) != -1) continue;
    const uint32_t need = GetNeededSize(WidthOf(id), m_requested[t]);
    // Too small for any slot, so the texture is left to the fallback.
    if (int64_t(need) < minSize) continue;
    const int32_t s = At(m_slotOfTexture, id);
    if (s != -1) {
      const Slot& slot = m_slots[size_t(s)];
      // A resident texture is planned again only after its reload delay and only for a different
      // size, which keeps it from being reread every frame.
      if (m_now < slot.reloadUntil || need == slot.size) continue;
    }
    m_workList.push_back(WorkItem{id, m_requested[t]});
  }
  // Place walks this list in order, so the highest priorities get first choice of the slots.
  std::sort(m_workList.begin(), m_workList.end(),
            [](const WorkItem& a, const WorkItem& b) { return a.priority > b.priority; });
  if (m_workList.empty()) return;

  size_t remaining = m_workList.size();
  uint32_t s = uint32_t(std::max(0, Var::DTM_max_size.Get()));
  // Each pass halves the size, so a texture that found no room at the size it needs is tried at
  // smaller ones. The loop ends early once all items are placed.
  for (size_t level = 0; level < m_slotsBySize.size() && remaining > 0 && s > 0; ++level, s /= 2) {
    Place(s);
    remaining = 0;
    for (const WorkItem& item : m_workList)
      if (item.textureId != -1) ++remaining;
  }
}

// Gives slots of size s to the items that need at least that much, trying the cheapest way first:
// already resident, a stale copy, an empty slot, the oldest stale slot, then a resident slot
// larger than its texture needs. Placed items get texture id -1. Slots that are loading enter none
// of the three sets and so are never taken.
void CDynamicTextureManager::Place(uint32_t s) {
  m_resident.clear();
  m_stale.clear();
  m_empty.clear();
  auto found = m_slotsBySize.find(s);
  if (found != m_slotsBySize.end())
    for (int32_t index : found->second) {
      const Slot& slot = m_slots[size_t(index)];
      if (slot.state == kResident) m_resident.push_back(index);
      else if (slot.state == kFree) (slot.textureId != -1 ? m_stale : m_empty).push_back(index);
    }
  // Fills the gap with the last element, which changes the order, so each caller stops scanning
  // once it has taken an entry.
  auto take = [](std::vector<int32_t>& set, size_t at) {
    set[at] = set.back();
    set.pop_back();
  };
  for (WorkItem& item : m_workList) {
    const int32_t t = item.textureId;
    if (t == -1) continue;
    if (GetNeededSize(WidthOf(t), item.priority) < s) continue;
    const uint32_t format = FormatOf(t);
    bool placed = false;
    // A texture that already holds a slot of this size counts as placed, which keeps later passes
    // from moving it to a smaller one.
    for (int32_t index : m_resident)
      if (m_slots[size_t(index)].textureId == t) placed = true;
    if (!placed)
      for (size_t i = 0; i < m_stale.size() && !placed; ++i) {
        const int32_t index = m_stale[i];
        if (m_slots[size_t(index)].textureId != t) continue;
        const int32_t old = At(m_slotOfTexture, t);
        if (old != -1) DropSlot(old);
        // The contents are still in place, so changing the state and the map is enough and no read
        // is needed.
        m_slots[size_t(index)].state = kResident;
        Put(m_slotOfTexture, t, index);
        take(m_stale, i);
        m_resident.push_back(index);
        placed = true;
      }
    if (!placed)
      for (size_t i = 0; i < m_empty.size() && !placed; ++i) {
        const int32_t index = m_empty[i];
        // The read fills the slot's existing texture, so the formats must be equal.
        if (m_slots[size_t(index)].format != format) continue;
        take(m_empty, i);
        StartLoad(index, t);
        // Set even if the read could not start: the texture then waits for another Update instead
        // of trying a smaller size.
        placed = true;
      }
    if (!placed) {
      // The slot dropped longest ago is overwritten first, as newer ones are likelier to be wanted
      // again. An index equal to the set's size means none was found.
      size_t best = m_stale.size();
      for (size_t i = 0; i < m_stale.size(); ++i) {
        const Slot& slot = m_slots[size_t(m_stale[i])];
        if (slot.format == format &&
            (best == m_stale.size() || slot.droppedFrame < m_slots[size_t(m_stale[best])].droppedFrame))
          best = i;
      }
      if (best != m_stale.size()) {
        const int32_t index = m_stale[best];
        take(m_stale, best);
        FreeSlot(index);
        StartLoad(index, t);
        placed = true;
      }
    }
    if (!placed) {
      size_t best = m_resident.size();
      for (size_t i = 0; i < m_resident.size(); ++i) {
        const Slot& slot = m_slots[size_t(m_resident[i])];
        // Only a slot larger than its texture now needs may be taken: a 512 slot whose priority
        // has faded to 100 needs 256 at boost 1.7 and qualifies. The lowest priority goes first.
        if (slot.format != format || GetNeededSize(WidthOf(slot.textureId), slot.priority) >= slot.size) continue;
        if (best == m_resident.size() || slot.priority < m_slots[size_t(m_resident[best])].priority) best = i;
      }
      if (best != m_resident.size()) {
        const int32_t index = m_resident[best];
        take(m_resident, best);
        // Unmaps the displaced texture, so GetTexture serves it from the fallback from now on.
        FreeSlot(index);
        StartLoad(index, t);
        placed = true;
      }
    }
    if (placed) item.textureId = -1;
  }
}

// --- Lookups --------------------------------------------------------------------------

Gfx::BaseTexture* CDynamicTextureManager::GetTexture(int32_t textureId) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_table) return nullptr;
  if (m_forceErrorTexture) return m_table->GetTexture(GetErrorTextureId());
  const int32_t loading = At(m_loadingSlotOfTexture, textureId);
  // Polling here lets a read that has just finished be used at once, without waiting for the next
  // Update.
  if (loading != -1) PollSlot(loading);
  if (m_debugTextures) {
    // Looked up on first use and then kept.
    if (m_whiteId == -1) m_whiteId = m_table->GetId(kWhiteTextureName, TextureKind::Static);
    return m_table->GetTexture(m_whiteId);
  }
  const int32_t s = At(m_slotOfTexture, textureId);
  if (s == -1) return m_fallback ? m_fallback->GetTexture(textureId) : nullptr;
  // No reference is added for the caller; the slot keeps ownership, and the texture goes when the
  // device is lost or the pool rebuilt.
  return m_slots[size_t(s)].texture;
}

const float* CDynamicTextureManager::GetRemap(int32_t textureId) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // A texture with its own slot fills it, so its coordinates stay whole. Otherwise the remap must
  // come from the same atlas that GetTexture falls back to.
  if (At(m_slotOfTexture, textureId) != -1 || !m_fallback) return kFullRemap;
  return m_fallback->GetRemap(textureId);
}

// --- Device loss ------------------------------------------------------------------------

void CDynamicTextureManager::OnDeviceLost() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (Slot& slot : m_slots) {
    if (slot.texture) slot.texture->Release();
    slot.texture = nullptr;
    if (slot.state == kLoading) {
      ReleaseRequest(slot);
      Put(m_loadingSlotOfTexture, slot.textureId, -1);
      // Marks the slot for OnDeviceReset, which starts a new read for every resident slot it gives
      // a new texture.
      slot.state = kResident;
    } else if (slot.state == kFree) {
      // Stale contents are lost with the texture, so the id is cleared to keep Place from reviving
      // them.
      slot.textureId = -1;
    }
  }
  // The slots themselves stay, with size, format and wanted texture, so that OnDeviceReset can
  // rebuild the pool from them.
  m_slotOfTexture.clear();
  m_slotsBySize.clear();
}

bool CDynamicTextureManager::OnDeviceReset(int) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // StartLoad below derives its deadlines from m_now, which may be old after a long device loss.
  m_now = Now();
  for (size_t i = 0; i < m_slots.size(); ++i) {
    Slot& slot = m_slots[i];
    // A slot that kept its texture (made while streaming was off, never
    // lost) stays as it is: a new texture would leak it and list the slot
    // twice.
    if (slot.texture) continue;
    slot.texture = m_table ? m_table->CreateDynamicTexture(slot.size, slot.format) : nullptr;
    // The slot stays out of the size lists, so Place cannot pick it; the next reset tries again.
    if (!slot.texture) continue;
    m_slotsBySize[slot.size].push_back(int32_t(i));
    // The id is passed by value, because StartLoad clears the slot's own copy before using it.
    if (slot.state == kResident) StartLoad(int32_t(i), slot.textureId);
  }
  return true;
}

// --- Settings and views -------------------------------------------------------------------

void CDynamicTextureManager::SetDecay(float decay) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_decay = decay;
}
void CDynamicTextureManager::SetReloadDelay(int32_t ms) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Affects reads started from now on; deadlines already set in the slots stay.
  m_reloadDelay = ms;
}
void CDynamicTextureManager::SetDebugTextures(bool on, int32_t mode) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_debugTextures = on;
  // GetTexture looks only at the switch; the mode is kept for GetDebugMode.
  m_debugMode = mode;
}
void CDynamicTextureManager::SetStatsRecord(bool on) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_statsRecord = on;
}
void CDynamicTextureManager::SetForceFallbacks(bool on) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_forceFallbacks = on;
}
void CDynamicTextureManager::SetForceErrorTexture(bool on) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_forceErrorTexture = on;
}

std::vector<CDynamicTextureManager::Slot> CDynamicTextureManager::GetSlots() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // A copy, so the caller can walk it without the lock, but its texture pointers carry no
  // reference of their own.
  return m_slots;
}
std::map<uint32_t, std::vector<int32_t>> CDynamicTextureManager::GetSlotsBySize() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_slotsBySize;
}
int32_t CDynamicTextureManager::GetSlotOfTexture(int32_t textureId) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return At(m_slotOfTexture, textureId);
}
int32_t CDynamicTextureManager::GetLoadingSlotOfTexture(int32_t textureId) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return At(m_loadingSlotOfTexture, textureId);
}
bool CDynamicTextureManager::GetDebugTextures() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_debugTextures;
}
int32_t CDynamicTextureManager::GetDebugMode() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_debugMode;
}
bool CDynamicTextureManager::GetStatsRecord() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_statsRecord;
}
float CDynamicTextureManager::GetDecay() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_decay;
}
int32_t CDynamicTextureManager::GetReloadDelay() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_reloadDelay;
}
uint32_t CDynamicTextureManager::GetFrame() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_frame;
}
size_t CDynamicTextureManager::GetReleaseQueueLength() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_releaseQueue.size();
}

// --- The slot display -------------------------------------------------------------------------

void CDynamicTextureManager::DrawDebugInfo(const QTK::Box& box, uint32_t size) {
  IStreamingDebugDraw* draw = GetStreamingDebugDraw();
  if (!draw) return;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const int32_t x0 = box.min.x, y0 = box.min.y, x1 = box.max.x, y1 = box.max.y;
  draw->DrawSolidRect(box, 0xBF000000u);
  auto found = m_slotsBySize.find(size);
  // Leaving on an empty level also keeps the division by perRow below from meeting a zero.
  if (found == m_slotsBySize.end() || found->second.empty()) return;
  const std::vector<int32_t>& level = found->second;
  const int64_t n = int64_t(level.size());
  const int64_t w = std::max<int64_t>(0, int64_t(x1) - x0), h = std::max<int64_t>(0, int64_t(y1) - y0);
  // The side of the square each slot gets with this many rows, after 8 pixels of margin across and
  // 22 down for frame and text.
  auto cell = [&](int64_t rows) {
    const int64_t perRow = (n + rows - 1) / rows;
    return std::min(w / perRow - 8, h / rows - 22);
  };
  // Adds rows while the squares grow. Six slots in 400 by 300 give 58 with one row, 125 with two
  // and 78 with three, so two rows are used.
  int64_t rows = 1;
  while (cell(rows + 1) > cell(rows)) ++rows;
  const int32_t c = int32_t(cell(rows));

  int32_t x = x0 + 4, y = y0 + 4;
  char text[48];
  for (int32_t index : level) {
    const Slot& slot = m_slots[size_t(index)];
    uint32_t frame;
    // Comes before the format colours, so a slot that its texture is not mapped to, being stale or
    // still loading, stands out whatever its format.
    if (slot.textureId != -1 && At(m_slotOfTexture, slot.textureId) != index) frame = 0xFFFFFF00u;
    else if (slot.format == Gfx::kFmtDXT1) frame = 0xBF7F00FFu;
    else if (slot.format == Gfx::kFmtA8R8G8B8) frame = 0xBFFF00FFu;
    else if (slot.format == Gfx::kFmtDXT3 || slot.format == Gfx::kFmtDXT5) frame = 0xBF0000FFu;
    else frame = 0xBFFFFF00u;
    draw->DrawSolidRect(QTK::Box(QTK::Point(x - 4, y - 4), QTK::Point(x + c + 4, y + c + 18)), frame);
    const QTK::Box inner(QTK::Point(x, y), QTK::Point(x + c, y + c));
    draw->DrawSolidRect(inner, slot.state == kLoading ? 0xFFFF0000u : 0xFF000000u);
    if (slot.state == kResident) draw->DrawTextureRect(slot.texture, inner);
    uint32_t textColour = 0xFFFFFFFFu;
    if (slot.state != kFree) {
      // Uses the texture's full width, unlike the check in Update, so the colour can show a slot
      // as too small as well as too large.
      const uint32_t need = GetNeededSize(WidthOf(slot.textureId), slot.priority);
      textColour = need < slot.size ? 0xFF00FF00u : need > slot.size ? 0xFFFF3F3Fu : 0xFFFFFF3Fu;
    }
    std::snprintf(text, sizeof text, "%.01f", double(slot.priority));
    draw->DrawText(text, "tahoma, 12", textColour, QTK::Point(x, y + c + 2));
    std::snprintf(text, sizeof text, "%d", slot.textureId);
    draw->DrawText(text, "tahoma, 12", 0xFFFFFFFFu, QTK::Point(x, y));
    x += c + 8;
    // Wraps when the next square would cross the right edge; the steps of 8 and 22 match the
    // margins used in cell.
    if (x + c > x1) {
      x = x0 + 4;
      y += c + 22;
    }
  }
}

}  // namespace VNX
