// The object map: the spatial index of a realm's game objects. A grid of
// 1600 x 1600-unit cells holds each placed object in the cell of its position
// with its enum flag word; objects the map owns but that are not placed wait in
// the detached set, objects deleted for later destruction in the deleted set.
// The map owns its objects: clearing or destroying it destroys them.
//
// Enumerations select cells by an area and two flag masks: a word w passes
// (all, any) when (w & all) == all and (w & any) != 0. Every access holds the
// global Lua lock; the map has no lock of its own.
#pragma once
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "zmb/map/mpMapArea.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

using ObjectVector = std::vector<GameObject*>;

class IMap : public QTK::IPersistent {
 public:
  // Bit 0: destroys and frees the map.
  virtual void Destroy(int flags) = 0;
  // (Re)builds the grid for the size; every object the map held is destroyed.
  virtual void Init(const QTK::Point& size, QTK::i32 reservePerCell) = 0;
  virtual QTK::Point GetSize() const = 0;

  // Enumerations: the visitor's masks choose, Visit returning 2 ends.
  virtual void EnumArea(const IMapArea& area, IMapEnum& visitor) = 0;
  virtual void EnumLine(const QTK::Point& p1, const QTK::Point& p2, QTK::i32 width, IMapEnum& visitor) = 0;
  virtual void EnumCircle(const QTK::Point& centre, QTK::i32 radius, IMapEnum& visitor) = 0;
  virtual void EnumBox(const QTK::Box& box, IMapEnum& visitor) = 0;
  virtual void EnumAll(IMapEnum& visitor) = 0;
  // The detached objects that are not deleted.
  virtual void EnumDetached(IMapEnum& visitor) = 0;
  // The same, appending to the caller's list with the masks given.
  virtual void CollectArea(const IMapArea& area, ObjectVector& out, QTK::u32 all, QTK::u32 any) = 0;
  virtual void CollectLine(const QTK::Point& p1, const QTK::Point& p2, QTK::i32 width, ObjectVector& out,
                           QTK::u32 all, QTK::u32 any) = 0;
  virtual void CollectCircle(const QTK::Point& centre, QTK::i32 radius, ObjectVector& out, QTK::u32 all,
                             QTK::u32 any) = 0;
  virtual void CollectBox(const QTK::Box& box, ObjectVector& out, QTK::u32 all, QTK::u32 any) = 0;
  virtual void CollectAll(ObjectVector& out, QTK::u32 all, QTK::u32 any) = 0;
  virtual void CollectDetached(ObjectVector& out, QTK::u32 all, QTK::u32 any) = 0;

  // Places or moves the object (before its own position changes); a position
  // outside the map changes nothing.
  virtual void InsertObject(GameObject* object, const QTK::Point& position) = 0;
  // Takes the object out of its cell into the detached set.
  virtual void RemoveObject(GameObject* object) = 0;
  // Drops the object from the detached set and the always-renderable list.
  virtual void ForgetObject(GameObject* object) = 0;
  // Stores the word and grows the cell summary; ReplaceEnumFlags rebuilds it.
  virtual void SetEnumFlags(GameObject* object, QTK::u32 word) = 0;
  virtual QTK::u32 GetEnumFlags(const GameObject* object) const = 0;
  virtual void ReplaceEnumFlags(GameObject* object, QTK::u32 word) = 0;
  // Deferred deletion: marked gofDeleted, detached, destroyed by FlushDeleted.
  virtual void DeleteObject(GameObject* object) = 0;
  // The position recorded at deletion; the invalid point for an object that is
  // not in the deleted set.
  virtual QTK::Point GetDeletedPos(const GameObject* object) const = 0;
  virtual void FlushDeleted() = 0;
  virtual void AddAlwaysRenderable(GameObject* object) = 0;
  virtual const ObjectVector& GetAlwaysRenderable() const = 0;
  // Empties the list once the renderer gave its objects render objects.
  virtual void ClearAlwaysRenderable() = 0;
  // False (and the box untouched) when nothing changed; else the box, reset.
  virtual bool TakeMinimapDirtyBox(QTK::Box& box) = 0;
  virtual bool TakeBillboardDirtyBox(QTK::Box& box) = 0;
  // Grows the billboard box by a point inside the map.
  virtual void ExtendBillboardDirtyBox(const QTK::Point& point) = 0;
};

// One cell: its box, the OR of its entries' words (it may keep bits no entry
// has any more until it is rebuilt) and the entries in their order.
class CMapSlot {
 public:
  struct MapEntry {
    QTK::u32 flags = 0;
    GameObject* object = nullptr;
  };
  virtual ~CMapSlot() = default;
  // Section "MapSlot", summary, count, entries (word, object), the box.
  virtual void Persist(QTK::IPersistStream* stream);

  QTK::Box box;
  QTK::u32 summary = 0;
  std::vector<MapEntry> entries;
};

class CMap : public IMap {
 public:
  static constexpr QTK::u32 kClassId = 0x5F6D6170;  // "_map"
  static constexpr QTK::i32 kCellSize = 1600;
  // The largest extent a realm's terrain can have (2047 vertex steps of 200).
  static constexpr QTK::i32 kMaxExtent = 409400;
  static bool RegisterClass();

  // No cells: the persistence factory's map, filled by Persist.
  CMap() = default;
  ~CMap() override;
  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;

  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return kClassId; }
  void Destroy(int flags) override;
  void Init(const QTK::Point& size, QTK::i32 reservePerCell) override;
  QTK::Point GetSize() const override { return m_size; }

  void EnumArea(const IMapArea& area, IMapEnum& visitor) override;
  void EnumLine(const QTK::Point& p1, const QTK::Point& p2, QTK::i32 width, IMapEnum& visitor) override;
  void EnumCircle(const QTK::Point& centre, QTK::i32 radius, IMapEnum& visitor) override;
  void EnumBox(const QTK::Box& box, IMapEnum& visitor) override;
  void EnumAll(IMapEnum& visitor) override;
  void EnumDetached(IMapEnum& visitor) override;
  void CollectArea(const IMapArea& area, ObjectVector& out, QTK::u32 all, QTK::u32 any) override;
  void CollectLine(const QTK::Point& p1, const QTK::Point& p2, QTK::i32 width, ObjectVector& out, QTK::u32 all,
                   QTK::u32 any) override;
  void CollectCircle(const QTK::Point& centre, QTK::i32 radius, ObjectVector& out, QTK::u32 all,
                     QTK::u32 any) override;
  void CollectBox(const QTK::Box& box, ObjectVector& out, QTK::u32 all, QTK::u32 any) override;
  void CollectAll(ObjectVector& out, QTK::u32 all, QTK::u32 any) override;
  void CollectDetached(ObjectVector& out, QTK::u32 all, QTK::u32 any) override;

  void InsertObject(GameObject* object, const QTK::Point& position) override;
  void RemoveObject(GameObject* object) override;
  void ForgetObject(GameObject* object) override;
  void SetEnumFlags(GameObject* object, QTK::u32 word) override;
  QTK::u32 GetEnumFlags(const GameObject* object) const override;
  void ReplaceEnumFlags(GameObject* object, QTK::u32 word) override;
  void DeleteObject(GameObject* object) override;
  QTK::Point GetDeletedPos(const GameObject* object) const override;
  void FlushDeleted() override;
  void AddAlwaysRenderable(GameObject* object) override { m_alwaysRenderable.push_back(object); }
  const ObjectVector& GetAlwaysRenderable() const override { return m_alwaysRenderable; }
  void ClearAlwaysRenderable() override { m_alwaysRenderable.clear(); }
  // Reads and empties the box in one step under the box's own lock: the
  // interface polls it without the global Lua lock.
  bool TakeMinimapDirtyBox(QTK::Box& box) override;
  bool TakeBillboardDirtyBox(QTK::Box& box) override { return TakeBox(m_billboardDirty, box); }
  void ExtendBillboardDirtyBox(const QTK::Point& point) override;

  QTK::u32 GetCellsX() const { return m_cellsX; }
  QTK::u32 GetCellsY() const { return m_cellsY; }
  const CMapSlot& GetCell(QTK::u32 cx, QTK::u32 cy) const { return m_cells[cy * m_cellsX + cx]; }
  // Every object the map owns (placed, detached and deleted ones), whatever
  // their flags: what destroying the map destroys.
  void CollectOwned(ObjectVector& out) const;
  // The cell index that holds the placed object, or -1.
  QTK::i64 FindCellOf(const GameObject* object) const;
  bool IsDetached(const GameObject* object) const { return m_detached.count(const_cast<GameObject*>(object)) != 0; }
  bool IsDeleted(const GameObject* object) const { return m_deleted.count(const_cast<GameObject*>(object)) != 0; }

 private:
  // Destroys every object (detached ones first, then the cells' from the last
  // entry back) and the cells.
  void Clear();
  bool InMap(const QTK::Point& p) const { return p.x >= 0 && p.y >= 0 && p.x < m_size.x && p.y < m_size.y; }
  QTK::u32 CellIndex(const QTK::Point& p) const {
    return static_cast<QTK::u32>(p.y / kCellSize) * m_cellsX + static_cast<QTK::u32>(p.x / kCellSize);
  }
  void GrowDirty(const QTK::Point& p, QTK::u32 word);
  void MarkWholeMapDirty();
  static bool TakeBox(QTK::Box& from, QTK::Box& out);
  void AddEntry(QTK::u32 cell, QTK::u32 word, GameObject* object);
  void RemoveEntry(QTK::u32 cell, GameObject* object);
  static void RebuildSummary(CMapSlot& slot);
  // The walk of Enum and Collect: cells of the area's box (or all), summary
  // and entry tests; `take` answers false to stop.
  template <class Take, class Masks>
  void Walk(const IMapArea* area, Masks&& masks, Take&& take);
  template <class Take, class Masks>
  void WalkDetached(Masks&& masks, Take&& take);

  QTK::Point m_size{0, 0};
  QTK::Point m_cellSize{kCellSize, kCellSize, 0};
  QTK::u32 m_cellsX = 0;
  QTK::u32 m_cellsY = 0;
  std::vector<CMapSlot> m_cells;
  // Where each placed object's entry is (by cell, never by a position that may
  // have left the grid).
  std::unordered_map<const GameObject*, QTK::u32> m_placed;
  std::map<GameObject*, QTK::u32> m_detached;
  std::map<GameObject*, QTK::Point> m_deleted;
  // Guarded by m_minimapLock: grown by the logic thread, taken by the
  // interface on the main thread.
  QTK::Box m_minimapDirty;
  std::mutex m_minimapLock;
  QTK::Box m_billboardDirty;
  ObjectVector m_alwaysRenderable;
};

// A new map with Init(size, reservePerCell) done.
IMap* CreateMap(const QTK::Point& size, QTK::i32 reservePerCell);

}  // namespace ZMB
