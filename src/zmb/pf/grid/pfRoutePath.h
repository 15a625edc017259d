// What the grid path and the geometric path share: a route of points in
// reverse walking order, the request it was found for (destinations, step,
// step time, radius, class) and the walker's state. The route plumbing, the
// questions, the re-plan and the saved fields live here; a path kind adds its
// owner, the step it takes along a leg and its own record around the fields.
#pragma once
#include <vector>

#include "zmb/pf/grid/pfPath.h"

namespace ZMB {

class RoutePath : public IPath {
 public:
  RoutePath(const RoutePath&) = delete;
  RoutePath& operator=(const RoutePath&) = delete;

  void Destroy(int flags) override;

  // Starts the path on the first call, re-plans when asked to (or when a
  // partial route has run out) and then takes one step of the path's kind.
  QTK::i32 Advance(QTK::Point& outPos, QTK::i32& outTime) override;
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
  // Searches again from the position with the owner; without an owner, or
  // when the owner finds nothing or a path of another kind, the path has failed.
  void Replan() override;
  QTK::Point GetPoint(QTK::i32 index) override;
  QTK::i32 GetPointCount() override;
  void GetRoute(PathRoute& out, bool& outPartial) override;
  void SetRoute(const PathRoute& route, bool partial) override;

 protected:
  RoutePath() = default;
  RoutePath(const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step, QTK::i32 stepTime,
            QTK::i32 radius, QTK::i32 pfClass, PathRoute route, bool partial);

  // One step from the position toward the target, once the path is started
  // and the target is the leg's end; returns the status.
  virtual QTK::i32 AdvanceStep(QTK::Point& outPos, QTK::i32& outTime) = 0;
  // The pathfinder a re-plan asks, or null.
  virtual IPathfinder* ReplanOwner() const = 0;

  // The shared fields, from the step to the failed flag, in their saved order.
  // Read, a step that is not positive is refused (Advance divides by it).
  void PersistRoute(QTK::IPersistStream* stream);

  void TakeNextPoint();
  void Start();
  void RecomputeBounds();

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
