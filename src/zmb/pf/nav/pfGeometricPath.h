// The pathfinder over the navigation mesh and its path. A request finds the
// corridor of polygons between the two points and pulls the shortest line
// through it; the path walks that line like a grid path, taking a missing
// height from the terrain so that a leg between the terrain and a raised
// surface climbs evenly. Both are persistent; no realm is equipped with one,
// they serve code that asks for one and come back from save games.
#pragma once
#include <vector>

#include "zmb/pf/grid/pfRoutePath.h"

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

  // One frame of the navigation-mesh debug view, the scene pass's last step:
  // reads the debug switches and the probe settings, picks the terrain points
  // under the mouse cursor and at the screen centre and draws the overlay.
  // Defined by the debug drawing library (zmb_pf_navdebug), which the caller
  // links.
  static void DrawDebugNavMesh();

 private:
  Realm* m_realm = nullptr;
};

class GeometricPath : public RoutePath {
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

  QTK::Point GetPosition() override { return m_position; }

  GeometricPathfinder* GetOwner() const { return m_owner; }

 protected:
  QTK::i32 AdvanceStep(QTK::Point& outPos, QTK::i32& outTime) override;
  IPathfinder* ReplanOwner() const override { return m_owner; }

 private:
  GeometricPathfinder* m_owner = nullptr;
};

}  // namespace ZMB
