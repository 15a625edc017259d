/*
 * Keeps a map's game objects in a grid of square cells, finds them by area and flag word, and
 * saves and restores the whole set. An owned object is either in a cell, where m_placed names the
 * cell and the object's own map index names its entry, or in m_detached with the flag word it left
 * with. Each cell's summary covers the flags of its entries, so a walk can pass over a cell
 * without looking inside. Deletion takes two steps: DeleteObject marks an object and notes its
 * position, and FlushDeleted destroys it later. Changes also grow two dirty boxes, of which only
 * the minimap's is guarded by a lock.
 */
#include "zmb/map/mpMap.h"

#include <algorithm>

#include "zmb/obj/obGameSession.h"

namespace ZMB {

using QTK::Box;
using QTK::i32;
using QTK::Point;
using QTK::u32;

namespace {

const bool g_mapRegistered = CMap::RegisterClass();

// Every bit of `all` must be set, but one shared bit of `any` is enough. With all = 1 and any = 6,
// word 3 passes while 1 and 6 fail. A zero `any` or a zero word matches nothing.
bool Passes(u32 word, u32 all, u32 any) { return (word & all) == all && (word & any) != 0; }

Box EmptyBox() { return Box(Point(0, 0), Point(0, 0)); }

void PersistBox(QTK::IPersistStream* stream, Box& box) {
  for (i32* v : {&box.min.x, &box.min.y, &box.min.z, &box.max.x, &box.max.y, &box.max.z}) stream->Int32(v);
}

void PersistPoint(QTK::IPersistStream* stream, Point& p) {
  stream->Int32(&p.x);
  stream->Int32(&p.y);
  stream->Int32(&p.z);
}

// An object reference of a map record: it must name a game object.
GameObject* ReadObject(QTK::IPersistStream* stream) {
  // Null is refused here because the callers store the pointer and later call SetMapIndex on it
  // unchecked.
  GameObject* object = nullptr;
  QTK::PersistObjectRef<GameObject>(stream, object);
  if (!object) QTK_THROW(QTK::Persist::ExInvalidValue("map entry without object"));
  return object;
}

}  // namespace

bool CMap::RegisterClass() {
  QTK::GetPersistFactory()->Register(kClassId, []() -> QTK::IPersistent* { return new CMap(); });
  return true;
}

IMap* CreateMap(const Point& size, i32 reservePerCell) {
  auto* map = new CMap();
  map->Init(size, reservePerCell);
  return map;
}

// Clear runs while the other lists still exist, since the destructors of the objects may call back
// into the map.
CMap::~CMap() {
  Clear();
  m_alwaysRenderable.clear();
  m_detached.clear();
  m_deleted.clear();
}

// Bit 1 also frees the memory; without it only the destructor runs and the storage stays with the
// caller.
void CMap::Destroy(int flags) {
  if (flags & 1)
    delete this;
  else
    this->~CMap();
}

void CMap::Clear() {
  // Each object leaves the map's records before it is destroyed, so that its
  // destructor finds nothing of it here to remove.
  while (!m_detached.empty()) {
    GameObject* object = m_detached.begin()->first;
    // The loop starts again from begin() on each pass, so entries erased during Destroy cannot
    // leave it with a dead iterator.
    m_detached.erase(m_detached.begin());
    m_deleted.erase(object);
    object->Destroy(1);
  }
  for (CMapSlot& slot : m_cells) {
    while (!slot.entries.empty()) {
      GameObject* object = slot.entries.back().object;
      slot.entries.pop_back();
      m_placed.erase(object);
      if (object) object->Destroy(1);
    }
  }
  m_cells.clear();
  m_placed.clear();
}

void CMap::MarkWholeMapDirty() {
  const Box whole(Point(0, 0), Point(m_size.x, m_size.y));
  {
    std::lock_guard<std::mutex> hold(m_minimapLock);
    m_minimapDirty = whole;
  }
  m_billboardDirty = whole;
}

bool CMap::TakeMinimapDirtyBox(Box& box) {
  // The lock spans both the copy and the reset; a point added between the two would otherwise be
  // lost.
  std::lock_guard<std::mutex> hold(m_minimapLock);
  return TakeBox(m_minimapDirty, box);
}

void CMap::Init(const Point& size, i32 reservePerCell) {
  Clear();
  m_size = size;
  MarkWholeMapDirty();
  m_cellSize = Point(kCellSize, kCellSize, 0);
  // Rounds up, so a partly covered last column still gets a cell: a width of kCellSize + 1 gives
  // two columns, a width of 0 none.
  m_cellsX = static_cast<u32>(std::max(0, (size.x + kCellSize - 1) / kCellSize));
  m_cellsY = static_cast<u32>(std::max(0, (size.y + kCellSize - 1) / kCellSize));
  m_cells = std::vector<CMapSlot>(static_cast<size_t>(m_cellsX) * m_cellsY);
  for (u32 cy = 0; cy < m_cellsY; ++cy)
    for (u32 cx = 0; cx < m_cellsX; ++cx) {
      // Rows follow one another, cell = y * m_cellsX + x; Walk computes the same index.
      CMapSlot& slot = m_cells[cy * m_cellsX + cx];
      const i32 x = static_cast<i32>(cx) * kCellSize, y = static_cast<i32>(cy) * kCellSize;
      slot.box = Box(Point(x, y), Point(x + kCellSize, y + kCellSize));
      slot.entries.reserve(static_cast<size_t>(std::max(0, reservePerCell)));
    }
}

// ---------------------------------------------------------------------------
// Entries and flags.

QTK::i64 CMap::FindCellOf(const GameObject* object) const {
  // -1 stands for an object in no cell, whether detached or unknown to this map.
  auto it = m_placed.find(object);
  return it == m_placed.end() ? -1 : static_cast<QTK::i64>(it->second);
}

void CMap::GrowDirty(const Point& p, u32 word) {
  if (word & efVisibleOnMinimap) {
    std::lock_guard<std::mutex> hold(m_minimapLock);
    m_minimapDirty.Include(p);
  }
  if (word & efHasBillboard) ExtendBillboardDirtyBox(p);
}

void CMap::ExtendBillboardDirtyBox(const Point& point) {
  if (InMap(point)) m_billboardDirty.Include(point);
}

// Hands the gathered box over and starts a new one; `out` stays untouched when there is nothing to
// take. For the minimap box the caller must already hold the lock.
bool CMap::TakeBox(Box& from, Box& out) {
  if (from.IsEmpty()) return false;
  out = from;
  from = EmptyBox();
  return true;
}

void CMap::AddEntry(u32 cell, u32 word, GameObject* object) {
  CMapSlot& slot = m_cells[cell];
  slot.entries.push_back(CMapSlot::MapEntry{word, object});
  // The stored index is a shortcut and not relied on: RemoveEntry and GetEnumFlags compare the
  // entry's object with the one asked for and search the cell when they differ. That also covers
  // an index too large for 16 bits.
  object->SetMapIndex(static_cast<QTK::i16>(slot.entries.size() - 1));
  slot.summary |= word;
  m_placed[object] = cell;
}

void CMap::RebuildSummary(CMapSlot& slot) {
  // A bit cannot simply be cleared when one entry leaves, as another may still carry it, so the
  // union is built anew.
  slot.summary = 0;
  for (const CMapSlot::MapEntry& e : slot.entries) slot.summary |= e.flags;
}

void CMap::RemoveEntry(u32 cell, GameObject* object) {
  CMapSlot& slot = m_cells[cell];
  size_t i = static_cast<size_t>(std::max<i32>(0, object->GetMapIndex()));
  if (i >= slot.entries.size() || slot.entries[i].object != object) {
    // The index no longer names the object: find its entry.
    auto it = std::find_if(slot.entries.begin(), slot.entries.end(),
                           [&](const CMapSlot::MapEntry& e) { return e.object == object; });
    if (it == slot.entries.end()) return;
    i = static_cast<size_t>(it - slot.entries.begin());
  }
  // The last entry fills the gap, so the order in a cell is not kept. Removing index 1 of 4 moves
  // entry 3 to index 1, and its object must be told the new index.
  slot.entries[i] = slot.entries.back();
  slot.entries.pop_back();
  if (i < slot.entries.size()) slot.entries[i].object->SetMapIndex(static_cast<QTK::i16>(i));
  RebuildSummary(slot);
  m_placed.erase(object);
}

void CMap::InsertObject(GameObject* object, const Point& p) {
  // A position off the map changes nothing: the object stays in the cell or detached set where it
  // was.
  if (!object || !InMap(p)) return;
  const u32 word = object->GetEnumFlags();
  const u32 newCell = CellIndex(p);
  auto placed = m_placed.find(object);
  if (placed != m_placed.end()) {
    // Both the old and the new place need redrawing. The old one is covered only if the object
    // still reports it, so the call must come before the object takes position p.
    GrowDirty(object->GetPos(), word);
    GrowDirty(p, word);
    const u32 oldCell = placed->second;
    if (oldCell == newCell) return;
    // Read before RemoveEntry drops the entry: the word set through SetEnumFlags moves along, not
    // the object's own fresh one.
    const u32 stored = GetEnumFlags(object);
    RemoveEntry(oldCell, object);
    AddEntry(newCell, stored, object);
    return;
  }
  // From the detached set, with the word it kept there.
  auto detached = m_detached.find(object);
  const u32 stored = detached != m_detached.end() ? detached->second : word;
  if (detached != m_detached.end()) m_detached.erase(detached);
  GrowDirty(p, word);
  AddEntry(newCell, stored, object);
}

void CMap::RemoveObject(GameObject* object) {
  if (!object) return;
  u32 word = 0;
  auto placed = m_placed.find(object);
  if (placed != m_placed.end()) {
    // The word and position must be read while the entry exists. An object that was in no cell and
    // not yet detached joins the set with word 0, which no mask matches until SetEnumFlags gives
    // it another.
    word = GetEnumFlags(object);
    GrowDirty(object->GetPos(), word);
    RemoveEntry(placed->second, object);
  }
  m_detached.emplace(object, word);  // an object already there keeps its word
}

void CMap::ForgetObject(GameObject* object) {
  // Drops the object without destroying it. A cell entry is not touched, so a placed object has to
  // pass through RemoveObject first.
  m_detached.erase(object);
  // A destroyed object must not wait in the list for a render object.
  m_alwaysRenderable.erase(std::remove(m_alwaysRenderable.begin(), m_alwaysRenderable.end(), object),
                           m_alwaysRenderable.end());
}

u32 CMap::GetEnumFlags(const GameObject* object) const {
  auto placed = m_placed.find(object);
  if (placed != m_placed.end()) {
    const CMapSlot& slot = m_cells[placed->second];
    const size_t i = static_cast<size_t>(std::max<i32>(0, object->GetMapIndex()));
    if (i < slot.entries.size() && slot.entries[i].object == object) return slot.entries[i].flags;
    for (const CMapSlot::MapEntry& e : slot.entries)
      if (e.object == object) return e.flags;
    return 0;
  }
  auto detached = m_detached.find(const_cast<GameObject*>(object));
  // An object the map does not know also gives 0.
  return detached != m_detached.end() ? detached->second : 0;
}

void CMap::SetEnumFlags(GameObject* object, u32 word) {
  auto placed = m_placed.find(object);
  if (placed != m_placed.end()) {
    CMapSlot& slot = m_cells[placed->second];
    for (size_t i = 0; i < slot.entries.size(); ++i)
      if (slot.entries[i].object == object) {
        slot.entries[i].flags = word;
        // Bits are only added here. A summary with a stale bit costs a needless look into the
        // cell, while a missing bit would hide objects from Walk.
        slot.summary |= word;
        return;
      }
    return;
  }
  auto detached = m_detached.find(object);
  if (detached != m_detached.end()) detached->second = word;
}

void CMap::ReplaceEnumFlags(GameObject* object, u32 word) {
  // Unlike SetEnumFlags alone, this also clears summary bits that no entry carries any longer.
  SetEnumFlags(object, word);
  auto placed = m_placed.find(object);
  if (placed != m_placed.end()) RebuildSummary(m_cells[placed->second]);
}

// ---------------------------------------------------------------------------
// Deferred deletion.

void CMap::DeleteObject(GameObject* object) {
  // Owned objects are left alone. For the rest the visual position is taken before the object is
  // marked and detached, so GetDeletedPos can still answer for it until FlushDeleted.
  if (!object || (object->GetFlags() & gofOwned)) return;
  m_deleted[object] = object->GetVisualPos(object->GetClockTime());
  object->MarkDeleted();
  object->DetachFromMap();
}

Point CMap::GetDeletedPos(const GameObject* object) const {
  auto it = m_deleted.find(const_cast<GameObject*>(object));
  return it == m_deleted.end() ? Point::Invalid() : it->second;
}

void CMap::FlushDeleted() {
  ObjectVector roots;
  // An object with a deleted ancestor is left to that ancestor's destruction, or it would be
  // destroyed twice. The whole parent chain is searched, past parents that are not deleted. The
  // roots are gathered first because Destroy may alter m_deleted under the loop.
  for (const auto& [object, position] : m_deleted) {
    bool ancestorDeleted = false;
    for (GameObject* p = object->GetParent(); p; p = p->GetParent())
      if (p->GetFlags() & gofDeleted) {
        ancestorDeleted = true;
        break;
      }
    if (!ancestorDeleted) roots.push_back(object);
  }
  for (GameObject* root : roots) root->Destroy(1);
  m_deleted.clear();
}

// ---------------------------------------------------------------------------
// Enumeration.

template <class Take, class Masks>
void CMap::Walk(const IMapArea* area, Masks&& masks, Take&& take) {
  const Box bbox = area ? area->GetBBox() : Box(Point(0, 0), Point(m_size.x, m_size.y));
  const i32 x0 = std::max(0, bbox.min.x / kCellSize), y0 = std::max(0, bbox.min.y / kCellSize);
  // The upper bounds are exclusive and rounded up: a box ending at kCellSize takes one column, at
  // kCellSize + 1 two. The sum is done in 64 bits so that a box reaching the 32-bit limit does not
  // overflow.
  const i32 x1 = static_cast<i32>(
      std::min<QTK::i64>(m_cellsX, (static_cast<QTK::i64>(bbox.max.x) + kCellSize - 1) / kCellSize));
  const i32 y1 = static_cast<i32>(
      std::min<QTK::i64>(m_cellsY, (static_cast<QTK::i64>(bbox.max.y) + kCellSize - 1) / kCellSize));
  u32 all = 0, any = 0;
  masks(all, any);
  std::vector<CMapSlot::MapEntry> visit;
  for (i32 y = y0; y < y1; ++y)
    for (i32 x = x0; x < x1; ++x) {
      const CMapSlot& slot = m_cells[static_cast<size_t>(y) * m_cellsX + static_cast<size_t>(x)];
      // 0 skips the cell, 2 means each object's position must be tested, and other values take the
      // entries untested. Without an area it is 1, so the null pointer is never used.
      const int r = area ? area->ClassifyBox(slot.box) : 1;
      if (r == 0 || !Passes(slot.summary, all, any)) continue;
      // The masks are asked for again in each cell, as a visitor may change them on the way. The
      // summary test keeps the first ones, so masks loosened midway do not bring back cells those
      // reject.
      u32 entryAll = all, entryAny = any;
      masks(entryAll, entryAny);
      // A visitor may delete the object it visits: the cell is walked as it
      // stood when its visit began.
      visit.assign(slot.entries.begin(), slot.entries.end());
      // An object that the visitor moves into a cell still ahead can be met again there.
      for (const CMapSlot::MapEntry& e : visit) {
        if (!Passes(e.flags, entryAll, entryAny)) continue;
        if (r == 2 && !area->ContainsPoint(e.object->GetPos())) continue;
        // A false result ends the whole walk, not just this cell.
        if (!take(e.object)) return;
      }
    }
}

template <class Take, class Masks>
void CMap::WalkDetached(Masks&& masks, Take&& take) {
  u32 all = 0, any = 0;
  masks(all, any);
  // Walks the live set without a copy, so `take` must not remove the current object from it, as
  // InsertObject and ForgetObject would.
  for (const auto& [object, word] : m_detached) {
    if (!Passes(word, all, any) || (object->GetFlags() & gofDeleted)) continue;
    if (!take(object)) return;
  }
}

namespace {
auto VisitorMasks(IMapEnum& visitor) {
  // Holds the visitor by reference and asks it on each call, which is how changed masks reach
  // Walk.
  return [&visitor](u32& all, u32& any) {
    all = visitor.GetAllFlags();
    any = visitor.GetAnyFlags();
  };
}
auto FixedMasks(u32 all, u32 any) {
  return [all, any](u32& a, u32& b) {
    a = all;
    b = any;
  };
}
auto VisitWith(IMapEnum& visitor) {
  // A Visit result of 2 stops the enumeration; other results go on.
  return [&visitor](GameObject* o) { return visitor.Visit(o) != 2; };
}
auto AppendTo(ObjectVector& out) {
  return [&out](GameObject* o) {
    out.push_back(o);
    return true;
  };
}
Point Flat(const Point& p) { return Point(p.x, p.y); }
}  // namespace

void CMap::EnumArea(const IMapArea& area, IMapEnum& visitor) { Walk(&area, VisitorMasks(visitor), VisitWith(visitor)); }
void CMap::EnumLine(const Point& p1, const Point& p2, i32 width, IMapEnum& visitor) {
  EnumArea(CMapAreaLine(p1, p2, width), visitor);
}
void CMap::EnumCircle(const Point& centre, i32 radius, IMapEnum& visitor) {
  EnumArea(CMapAreaCircle(Flat(centre), radius), visitor);
}
void CMap::EnumBox(const Box& box, IMapEnum& visitor) { EnumArea(CMapAreaBox(box), visitor); }
void CMap::EnumAll(IMapEnum& visitor) { Walk(nullptr, VisitorMasks(visitor), VisitWith(visitor)); }
void CMap::EnumDetached(IMapEnum& visitor) { WalkDetached(VisitorMasks(visitor), VisitWith(visitor)); }

void CMap::CollectArea(const IMapArea& area, ObjectVector& out, u32 all, u32 any) {
  Walk(&area, FixedMasks(all, any), AppendTo(out));
}
void CMap::CollectLine(const Point& p1, const Point& p2, i32 width, ObjectVector& out, u32 all, u32 any) {
  CollectArea(CMapAreaLine(p1, p2, width), out, all, any);
}
void CMap::CollectCircle(const Point& centre, i32 radius, ObjectVector& out, u32 all, u32 any) {
  CollectArea(CMapAreaCircle(Flat(centre), radius), out, all, any);
}
void CMap::CollectBox(const Box& box, ObjectVector& out, u32 all, u32 any) {
  CollectArea(CMapAreaBox(box), out, all, any);
}
void CMap::CollectOwned(ObjectVector& out) const {
  // No masks are applied, so objects with a zero word and detached objects marked deleted are
  // listed too.
  for (const auto& [object, word] : m_detached) out.push_back(object);
  for (const CMapSlot& slot : m_cells)
    for (const CMapSlot::MapEntry& e : slot.entries)
      if (e.object) out.push_back(e.object);
}

void CMap::CollectAll(ObjectVector& out, u32 all, u32 any) { Walk(nullptr, FixedMasks(all, any), AppendTo(out)); }
void CMap::CollectDetached(ObjectVector& out, u32 all, u32 any) {
  WalkDetached(FixedMasks(all, any), AppendTo(out));
}

// ---------------------------------------------------------------------------
// Persistence.

void CMapSlot::Persist(QTK::IPersistStream* stream) {
  // Reading and writing share the order summary, count, entries, box; a change to one branch must
  // be matched in the other.
  stream->Section("MapSlot");
  stream->UInt32(&summary);
  u32 count = static_cast<u32>(entries.size());
  stream->UInt32(&count);
  if (stream->IsWriting()) {
    for (MapEntry& e : entries) {
      stream->UInt32(&e.flags);
      QTK::PersistObjectRef<GameObject>(stream, e.object);
    }
  } else {
    // The count comes from outside: entries are read as the bytes arrive.
    entries.clear();
    for (u32 i = 0; i < count; ++i) {
      MapEntry e;
      stream->UInt32(&e.flags);
      e.object = ReadObject(stream);
      entries.push_back(e);
    }
  }
  PersistBox(stream, box);
}

void CMap::Persist(QTK::IPersistStream* stream) {
  if (stream->IsWriting()) {
    PersistPoint(stream, m_size);
    PersistPoint(stream, m_cellSize);
    stream->UInt32(&m_cellsX);
    stream->UInt32(&m_cellsY);
    // Saving also marks everything for redrawing, just as loading does.
    MarkWholeMapDirty();
    for (CMapSlot& slot : m_cells) slot.Persist(stream);
    u32 count = static_cast<u32>(m_detached.size());
    stream->UInt32(&count);
    for (auto& [object, word] : m_detached) {
      // The key of a std::map is const, while the stream call needs a pointer it may write to.
      GameObject* o = object;
      QTK::PersistObjectRef<GameObject>(stream, o);
      i32 w = static_cast<i32>(word);
      stream->Int32(&w);
    }
    return;
  }
  // Outside input: the grid is checked before anything is allocated, and the
  // map takes what was read only when the whole record was read (the stream
  // owns the objects of a failed read).
  Point size, cellSize;
  u32 cellsX = 0, cellsY = 0;
  PersistPoint(stream, size);
  PersistPoint(stream, cellSize);
  stream->UInt32(&cellsX);
  stream->UInt32(&cellsY);
  // Must come before the cell count check: the limit keeps the rounding sum there and the
  // allocation below within bounds.
  if (size.x < 0 || size.y < 0 || size.x > kMaxExtent || size.y > kMaxExtent)
    QTK_THROW(QTK::Persist::ExInvalidValue("map size"));
  if (!(cellSize == Point(kCellSize, kCellSize, 0))) QTK_THROW(QTK::Persist::ExInvalidValue("map cell size"));
  // The counts must equal those Init would derive from the same size, or cell indices would not
  // match positions.
  if (cellsX != static_cast<u32>((size.x + kCellSize - 1) / kCellSize) ||
      cellsY != static_cast<u32>((size.y + kCellSize - 1) / kCellSize))
    QTK_THROW(QTK::Persist::ExInvalidValue("map cell count"));
  std::vector<CMapSlot> cells(static_cast<size_t>(cellsX) * cellsY);
  // The map owns each object once: one listed twice would be destroyed twice.
  std::unordered_map<const GameObject*, bool> seen;
  // One set serves cells and detached objects alike, so an object listed in both is refused too.
  auto once = [&](GameObject* object) {
    if (!seen.emplace(object, true).second) QTK_THROW(QTK::Persist::ExInvalidValue("map object listed twice"));
  };
  for (CMapSlot& slot : cells) {
    slot.Persist(stream);
    for (const CMapSlot::MapEntry& e : slot.entries) once(e.object);
  }
  u32 count = 0;
  stream->UInt32(&count);
  std::map<GameObject*, u32> detached;
  for (u32 i = 0; i < count; ++i) {
    GameObject* object = ReadObject(stream);
    once(object);
    i32 word = 0;
    stream->Int32(&word);
    detached[object] = static_cast<u32>(word);
  }
  // From here on nothing more is read from the stream. The objects held so far are destroyed only
  // now, so a failed read leaves the map as it was.
  Clear();
  m_size = size;
  m_cellSize = cellSize;
  m_cellsX = cellsX;
  m_cellsY = cellsY;
  m_cells = std::move(cells);
  m_detached = std::move(detached);
  // The object-to-cell table and the map indices are not in the record; both are derived from the
  // place of each entry.
  for (u32 i = 0; i < m_cells.size(); ++i)
    for (size_t k = 0; k < m_cells[i].entries.size(); ++k) {
      GameObject* object = m_cells[i].entries[k].object;
      m_placed[object] = i;
      object->SetMapIndex(static_cast<QTK::i16>(k));
    }
  MarkWholeMapDirty();
}

}  // namespace ZMB
