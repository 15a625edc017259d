/*
 * Keeps a route as a stack whose back is the next point to walk to, and moves the position along
 * it by one step per Advance. The first Advance runs Start, which pops the opening points into
 * position and target; later calls pop another whenever the position has reached the target. A
 * re-plan swaps in the route of a newly found path and starts over from it. The questions read the
 * same fields, so their answers change as the walk uses up the route.
 */
#include "zmb/pf/grid/pfRoutePath.h"

#include <algorithm>
#include <typeinfo>

namespace ZMB {

namespace {

constexpr QTK::i32 kNoZ = QTK::kNoHeight;

}  // namespace

bool SegmentMeetsBox(const QTK::Point& a, const QTK::Point& b, const QTK::Box& box) {
  // Because of >= and <=, a segment that only reaches an edge is a miss: a level segment at y = 0
  // fails against a box whose min.y is 0.
  if (std::min(a.x, b.x) >= box.max.x || std::min(a.y, b.y) >= box.max.y || std::max(a.x, b.x) <= box.min.x ||
      std::max(a.y, b.y) <= box.min.y)
    return false;
  const QTK::i64 ex = static_cast<QTK::i64>(b.x) - a.x;
  const QTK::i64 ey = static_cast<QTK::i64>(b.y) - a.y;
  auto side = [&](QTK::i32 px, QTK::i32 py) {
    return (static_cast<QTK::i64>(py) - b.y) * ex - (static_cast<QTK::i64>(px) - b.x) * ey;
  };
  // The sign of side tells on which side of the line a corner lies; opposite signs mean the line
  // cuts the box. With a = (0,0), b = (10,0) and a box from (2,-3) to (4,3), the first corner
  // gives -30 and the opposite one 30, so the answer is true.
  const QTK::i64 first = side(box.min.x, box.min.y);
  const QTK::i64 others[3] = {side(box.max.x, box.min.y), side(box.max.x, box.max.y), side(box.min.x, box.max.y)};
  for (QTK::i64 s : others)
    if ((first < 0 && s > 0) || (first > 0 && s < 0)) return true;
  return false;
}

RoutePath::RoutePath(const QTK::Point* destBegin, const QTK::Point* destEnd, QTK::i32 step, QTK::i32 stepTime,
                     QTK::i32 radius, QTK::i32 pfClass, PathRoute route, bool partial)
    : m_step(step),
      m_stepTime(stepTime),
      m_radius(radius),
      m_pfClass(pfClass),
      m_destinations(destBegin, destEnd),
      m_route(std::move(route)),
      m_partial(partial) {}

void RoutePath::Destroy(int flags) {
  if (flags & 1)
    delete this;
  else
    this->~RoutePath();
}

// The same calls read and write, so their order is the saved layout and must not change on one
// side only.
void RoutePath::PersistRoute(QTK::IPersistStream* stream) {
  stream->Int32(&m_step);
  stream->Int32(&m_stepTime);
  stream->Int32(&m_radius);
  stream->Int32(&m_pfClass);
  PersistPathPoints(stream, m_destinations);
  PersistPathPoints(stream, m_route);
  stream->Int32(&m_legTime);
  PersistPathPoint(stream, m_position);
  PersistPathPoint(stream, m_target);
  PersistPathPoint(stream, m_bounds.min);
  PersistPathPoint(stream, m_bounds.max);
  stream->Bool(&m_partial);
  stream->Bool(&m_started);
  stream->Bool(&m_replanRequested);
  stream->Bool(&m_failed);
  if (!stream->IsWriting() && m_step <= 0) QTK_THROW(QTK::Persist::ExInvalidValue("path step"));
}

// ---------------------------------------------------------------------------
// Walking.

void RoutePath::TakeNextPoint() {
  if (m_route.empty()) return;
  m_target = m_route.back();
  m_route.pop_back();
}

// With a route of {C, B, A} the position becomes A, the target B, and {C} remains. A route of one
// point leaves position and target equal, which Advance reports as finished unless the path is
// partial.
void RoutePath::Start() {
  TakeNextPoint();
  m_position = m_target;
  m_legTime = m_stepTime;
  if (!m_route.empty()) TakeNextPoint();
  RecomputeBounds();
  m_started = true;
}

void RoutePath::RecomputeBounds() {
  QTK::Box b(QTK::Point(std::min(m_target.x, m_position.x), std::min(m_target.y, m_position.y), kNoZ),
             QTK::Point(std::max(m_target.x, m_position.x), std::max(m_target.y, m_position.y), kNoZ));
  for (const QTK::Point& p : m_route) {
    b.min.x = std::min(b.min.x, p.x);
    b.max.x = std::max(b.max.x, p.x);
    b.min.y = std::min(b.min.y, p.y);
    b.max.y = std::max(b.max.y, p.y);
  }
  m_bounds = b;
}

QTK::i32 RoutePath::Advance(QTK::Point& outPos, QTK::i32& outTime) {
  if (!m_started) Start();
  // Tested before the re-plan, so a complete path standing at its end finishes even if a re-plan
  // was requested. The early returns leave outPos and outTime unwritten.
  if (!m_partial && m_route.empty() && m_position == m_target) return kPathFinished;
  if (m_failed) return kPathFailed;
  if (NeedsReplan()) {
    Replan();
    if (m_failed) return kPathFailed;
  }
  if (m_position == m_target) TakeNextPoint();
  return AdvanceStep(outPos, outTime);
}

void RoutePath::Replan() {
  IPathfinder* owner = ReplanOwner();
  IPath* found = owner ? owner->FindPath(m_position, m_destinations.data(),
                                         m_destinations.data() + m_destinations.size(), m_step, m_stepTime, m_radius,
                                         m_pfClass)
                       : nullptr;
  auto* fresh = dynamic_cast<RoutePath*>(found);
  // Only a path of exactly the same class is accepted, since its fields are taken over directly.
  // Start then sets position, target, leg time and bounds from the swapped route, while the
  // destinations and step settings stay this path's own.
  if (fresh && typeid(*fresh) == typeid(*this)) {
    m_route.swap(fresh->m_route);
    m_legTime = fresh->m_legTime;
    m_position = fresh->m_position;
    m_target = fresh->m_target;
    m_bounds = fresh->m_bounds;
    m_partial = fresh->m_partial;
    m_replanRequested = fresh->m_replanRequested;
    m_failed = fresh->m_failed;
    Start();
  } else {
    m_failed = true;
  }
  // The found path is released on success and on failure alike; after the swap it holds only the
  // old route.
  if (found) found->Destroy(1);
}

bool RoutePath::NeedsReplan() {
  if (m_replanRequested) return true;
  return m_partial && m_route.empty() && m_position == m_target;
}

// ---------------------------------------------------------------------------
// Questions.

QTK::Point RoutePath::GetEndPoint() {
  const QTK::Point& end = m_route.empty() ? m_target : m_route.front();
  return QTK::Point(end.x, end.y, kNoZ);
}

void RoutePath::GetDestinations(const QTK::Point*& begin, const QTK::Point*& end) {
  begin = m_destinations.empty() ? nullptr : m_destinations.data();
  end = begin ? begin + m_destinations.size() : nullptr;
}

QTK::i32 RoutePath::GetStatus() {
  if (!m_started) return kPathNotStarted;
  if (m_failed) return kPathFailed;
  if (!m_partial && m_route.empty() && m_position == m_target) return kPathFinished;
  return kPathInProgress;
}

void RoutePath::GetParams(QTK::i32& step, QTK::i32& stepTime, QTK::i32& radius, QTK::i32& pfClass) {
  step = m_step;
  stepTime = m_stepTime;
  radius = m_radius;
  pfClass = m_pfClass;
}

bool RoutePath::IntersectsBox(const QTK::Box& box) {
  if (QTK::Box::Overlap(box, m_bounds) == 0) return false;
  if (SegmentMeetsBox(m_position, m_target, box)) return true;
  QTK::Point from = m_target;
  // Going down from the back follows the remaining legs in walking order, each beginning where the
  // last one ended.
  for (std::size_t i = m_route.size(); i-- > 0;) {
    if (SegmentMeetsBox(from, m_route[i], box)) return true;
    from = m_route[i];
  }
  // The stored bounds may still cover legs already walked, so a miss shrinks them to what remains
  // and later boxes can be rejected sooner.
  RecomputeBounds();
  return false;
}

// Indices run in walking order. Before the start, {C, B, A} gives A for 0, C for 2 and an invalid
// point for 3; once started, with target B and {C} left, 0 gives B and 1 gives C.
QTK::Point RoutePath::GetPoint(QTK::i32 index) {
  const QTK::i64 n = static_cast<QTK::i64>(m_route.size());
  if (index < 0 || index > n) return QTK::Point::Invalid();
  if (m_started) return index == 0 ? m_target : m_route[static_cast<std::size_t>(n - index)];
  if (index == n) return QTK::Point::Invalid();
  return m_route[static_cast<std::size_t>(n - 1 - index)];
}

QTK::i32 RoutePath::GetPointCount() {
  const QTK::i32 n = static_cast<QTK::i32>(m_route.size());
  return m_started ? n + 1 : n;
}

void RoutePath::GetRoute(PathRoute& out, bool& outPartial) {
  if (m_started) return;
  out = m_route;
  outPartial = m_partial;
}

void RoutePath::SetRoute(const PathRoute& route, bool partial) {
  if (m_started) return;
  m_route = route;
  m_partial = partial;
}

}  // namespace ZMB
