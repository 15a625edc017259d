// The pathfinder over the navigation mesh and its path. A request finds the
// corridor of polygons between the two points and pulls the shortest line
// through it; the path walks that line like a grid path, taking a missing
// height from the terrain so that a leg between the terrain and a raised
// surface climbs evenly. Both are persistent; no realm is equipped with one,
// they serve code that asks for one and come back from save games.
#pragma once
#include <vector>

#include "zmb/pf/grid/pfPath.h"

namespace ZMB {

class GeometricPathfinder : public IPathfinder {
 public:
  static constexpr QTK::u32 kClassId = 0x67707466;  // 'gptf'

  // The persistence factory's pathfinder: no realm.
  GeometricPathfinder() = default;
  explicit GeometricPathfinder(Realm* realm) : m_realm(realm) {}

  // Nothing is stored: a restored pathfinder has no realm.
  void Persist(QTK::IPersistStream*) override {}
  QTK::u32 GetClassId() override { return kClassId; }
  void Destroy(int flags) override;
  // Searches the first mesh for the first destination; the radius and the
  // class are only kept in the path. Null when either point lies off the mesh,
  // the goal cannot be reached or the range is empty.
  IPath* FindPath(const QTK::Point& from, const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step,
                  QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) override;
  IPath* FindPathTo(const QTK::Point& from, const QTK::Point& dest, QTK::i32 step, QTK::i32 stepTime,
                    QTK::i32 radius, QTK::i32 pfClass) override;
  // Geometric paths are never told about changed areas.
  void InvalidateArea(const QTK::Box&) override {}
  // The realm given at construction, else the current realm (a restored
  // pathfinder has none of its own).
  Realm* GetRealm() override;

 private:
  Realm* m_realm = nullptr;
};

class GeometricPath : public IPath {
 public:
  static constexpr QTK::u32 kClassId = 0x67707468;  // 'gpth'

  // The persistence factory's path: no owner, no destinations, no route.
  GeometricPath() = default;
  GeometricPath(GeometricPathfinder* owner, const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step,
                QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass, PathRoute route);
  GeometricPath(const GeometricPath&) = delete;
  GeometricPath& operator=(const GeometricPath&) = delete;

  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return kClassId; }
  void Destroy(int flags) override;

  QTK::i32 Advance(QTK::Point& outPos, QTK::i32& outTime) override;
  QTK::Point GetPosition() override { return m_position; }
  QTK::Point GetTarget() override { return m_target; }
  bool IsPartial() override { return m_partial; }
  QTK::Point GetEndPoint() override;
  void GetDestinations(const QTK::Point*& begin, const QTK::Point*& end) override;
  QTK::i32 GetStatus() override;
  void GetParams(QTK::i32& step, QTK::i32& stepTime, QTK::i32& radius, QTK::i32& pfClass) override;
  GameObject* GetDestlockObject() override { return nullptr; }
  void TruncateToLength(QTK::i32) override {}
  bool IntersectsBox(const QTK::Box& box) override;
  void RequestReplan() override { m_replanRequested = true; }
  bool NeedsReplan() override;
  // Searches again from the position; without an owner, or when the owner
  // finds nothing, the path has failed.
  void Replan() override;
  QTK::Point GetPoint(QTK::i32 index) override;
  QTK::i32 GetPointCount() override;
  void GetRoute(PathRoute& out, bool& outPartial) override;
  void SetRoute(const PathRoute& route, bool partial) override;

  GeometricPathfinder* GetOwner() const { return m_owner; }

 private:
  void TakeNextPoint();
  void Start();
  void RecomputeBounds();

  GeometricPathfinder* m_owner = nullptr;
  QTK::i32 m_step = 0;
  QTK::i32 m_stepTime = 0;
  QTK::i32 m_radius = 0;
  QTK::i32 m_pfClass = 0;
  std::vector<QTK::Point> m_destinations;
  PathRoute m_route;
  QTK::i32 m_legTime = 0;
  QTK::Point m_position{0, 0};
  QTK::Point m_target{0, 0};
  QTK::Box m_bounds{QTK::Point(0, 0), QTK::Point(0, 0)};
  bool m_partial = false;
  bool m_started = false;
  bool m_replanRequested = false;
  bool m_failed = false;
};

}  // namespace ZMB
