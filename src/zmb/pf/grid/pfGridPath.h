// The path the grid search returns: a route of points walked in steps of at
// most `step` world units per Advance. It knows the pathfinder that made it and
// asks it again when passability changed across its route, or when its route
// was partial and it has arrived at the end.
#pragma once
#include "zmb/pf/grid/pfRoutePath.h"

namespace ZMB {

class CPath : public RoutePath {
 public:
  static constexpr QTK::u32 kClassId = 0x70617468;  // 'path'

  // The persistence factory's path: no owner, no destinations, no route.
  CPath();
  // A path made by the owner (not owned) for the destination range, with the
  // route in reverse walking order.
  CPath(IPathfinder* owner, const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step,
        QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass, PathRoute route, bool partial);
  // Leaves the owner's live set.
  ~CPath() override;
  CPath(const CPath&) = delete;
  CPath& operator=(const CPath&) = delete;

  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return kClassId; }

  QTK::Point GetPosition() override;

  IPathfinder* GetOwner() const { return m_owner; }
  // Called by the owner when it goes first: later re-plans fail.
  void DropOwner() { m_owner = nullptr; }

 protected:
  QTK::i32 AdvanceStep(QTK::Point& outPos, QTK::i32& outTime) override;
  IPathfinder* ReplanOwner() const override { return m_owner; }

 private:
  IPathfinder* m_owner = nullptr;
};

}  // namespace ZMB
