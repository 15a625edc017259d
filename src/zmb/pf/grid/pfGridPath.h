// The path the grid search returns: a route of points walked in steps of at
// most `step` world units per Advance. It knows the pathfinder that made it and
// asks it again when passability changed across its route, or when its route
// was partial and it has arrived at the end.
#pragma once
#include "zmb/pf/grid/pfPath.h"

namespace ZMB {

class CPath : public IPath {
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
  void Destroy(int flags) override;

  QTK::i32 Advance(QTK::Point& outPos, QTK::i32& outTime) override;
  QTK::Point GetPosition() override;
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
  void Replan() override;
  QTK::Point GetPoint(QTK::i32 index) override;
  QTK::i32 GetPointCount() override;
  void GetRoute(PathRoute& out, bool& outPartial) override;
  void SetRoute(const PathRoute& route, bool partial) override;

  IPathfinder* GetOwner() const { return m_owner; }
  // Called by the owner when it goes first: later re-plans fail.
  void DropOwner() { m_owner = nullptr; }

 private:
  void TakeNextPoint();
  void Start();
  void RecomputeBounds();

  IPathfinder* m_owner = nullptr;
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

// Whether the segment from a to b meets the box in x and y; a segment that only
// touches an edge of the box does not. Products are formed in 64 bits.
bool SegmentMeetsBox(const QTK::Point& a, const QTK::Point& b, const QTK::Box& box);

}  // namespace ZMB
