// The destination lock: units sent to one place must not stand inside each
// other. DestlockPF wraps the realm's grid pathfinder and wraps each path it
// returns in a DestlockPath. When that path starts walking it tests the end of
// its route for a free spot of the walker's radius; when the end is taken the
// route is cut back to the first free spot before it (50-unit samples) and
// re-plans on arrival. A hidden marker object of the class "Destlock" stands on
// the reserved spot, so that the next unit's test sees it taken.
#pragma once
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/pf/grid/pfGrid.h"
#include "zmb/pf/grid/pfPath.h"

namespace ZMB {

class IMap;

// Map enum flags the lock reads.
constexpr QTK::u32 efResting = 0x80;
constexpr QTK::u32 efDestlock = 0x800;

// Whether nothing resting and no marker stands within the circle: objects
// marked deleted, the asking object and its own path's marker do not count.
class DLEnumer : public IMapEnum {
 public:
  explicit DLEnumer(GameObject* asking = nullptr);
  int Visit(GameObject* object) override;
  QTK::u32 GetAnyFlags() override { return efResting | efDestlock; }
  bool IsFree() const { return m_free; }

 private:
  bool m_free = true;
  GameObject* m_asking = nullptr;
  GameObject* m_askingMarker = nullptr;
};

bool IsDestlockFree(IMap* map, const QTK::Point& point, QTK::i32 radius);
// False without an object or a current realm; the circle is the object's radius
// in the current realm's main map.
bool IsDestlockFreeForObject(GameObject* object, const QTK::Point& point);

namespace PathGrid {
// The ring search of FindNearestPassableCell for a cell whose centre can be
// reserved: over the realm's pass grid and main map (passability for class 0
// when asked), or over the current realm's for the object.
PathCell FindNearestDestlockableCell(const PathCell& cell, Realm* realm, QTK::i32 radius, bool checkPassability);
PathCell FindNearestDestlockableCellForObject(const PathCell& cell, GameObject* object, bool checkPassability,
                                              QTK::i32 pfClass);
}  // namespace PathGrid

class DestlockPath;

class DestlockPF : public IPathfinder, public IPathfinderDecorator {
 public:
  static constexpr QTK::u32 kClassId = 0x646c7066;  // 'dlpf'

  // Null for a null inner pathfinder, else a decorator that owns it.
  static DestlockPF* Create(IPathfinder* inner);
  DestlockPF() = default;
  explicit DestlockPF(IPathfinder* inner) : m_inner(inner) {}
  ~DestlockPF() override;
  DestlockPF(const DestlockPF&) = delete;
  DestlockPF& operator=(const DestlockPF&) = delete;

  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return kClassId; }
  void Destroy(int flags) override;

  IPath* FindPath(const QTK::Point& from, const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step,
                  QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) override;
  IPath* FindPathTo(const QTK::Point& from, const QTK::Point& dest, QTK::i32 step, QTK::i32 stepTime,
                    QTK::i32 radius, QTK::i32 pfClass) override;
  void InvalidateArea(const QTK::Box& changed) override;
  Realm* GetRealm() override;

  IPathfinder* GetInner() const override { return m_inner; }

 private:
  IPathfinder* m_inner = nullptr;
};

class DestlockPath : public IPath {
 public:
  static constexpr QTK::u32 kClassId = 0x646c7074;  // 'dlpt'

  DestlockPath() = default;
  DestlockPath(DestlockPF* owner, IPath* inner, QTK::i32 pfClass);
  // Destroys the inner path and, unless the current realm is shutting down,
  // the marker.
  ~DestlockPath() override;
  DestlockPath(const DestlockPath&) = delete;
  DestlockPath& operator=(const DestlockPath&) = delete;

  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return kClassId; }
  void Destroy(int flags) override;

  QTK::i32 Advance(QTK::Point& outPos, QTK::i32& outTime) override;
  QTK::Point GetPosition() override;
  QTK::Point GetTarget() override;
  bool IsPartial() override;
  QTK::Point GetEndPoint() override;
  void GetDestinations(const QTK::Point*& begin, const QTK::Point*& end) override;
  QTK::i32 GetStatus() override;
  void GetParams(QTK::i32& step, QTK::i32& stepTime, QTK::i32& radius, QTK::i32& pfClass) override;
  GameObject* GetDestlockObject() override { return m_marker; }
  void TruncateToLength(QTK::i32 length) override;
  bool IntersectsBox(const QTK::Box& box) override;
  void RequestReplan() override;
  bool NeedsReplan() override;
  void Replan() override;
  QTK::Point GetPoint(QTK::i32 index) override;
  QTK::i32 GetPointCount() override;
  void GetRoute(PathRoute&, bool&) override {}
  void SetRoute(const PathRoute&, bool) override {}

  IPath* GetInner() const { return m_inner; }
  bool IsLockFailed() const { return m_lockFailed; }

 private:
  void Lock();
  void PlaceMarker(const QTK::Point& at);
  void Release();

  DestlockPF* m_owner = nullptr;
  IPath* m_inner = nullptr;
  GameObject* m_marker = nullptr;
  bool m_lockFailed = false;
  QTK::i32 m_pfClass = 0;
};

}  // namespace ZMB
