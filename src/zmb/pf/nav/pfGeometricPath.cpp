#include "zmb/pf/nav/pfGeometricPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/pf/grid/pfGridPath.h"
#include "zmb/pf/nav/pfFunnel.h"
#include "zmb/pf/nav/pfRealmTerrain.h"

namespace ZMB {

namespace {

constexpr QTK::i32 kNoZ = QTK::kNoHeight;

pfVertex ToVertex(const QTK::Point& p) {
  return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// A waypoint: x, y and z truncated; a height within 0.0001 of 0 (the terrain
// polygons' plane) is no height, so the walker follows the terrain there.
QTK::Point ToWaypoint(const pfVertex& v) {
  const QTK::i32 z = std::fabs(v.z) < 0.0001f ? kNoZ : QTK::SaturatingTrunc(v.z);
  return QTK::Point(QTK::SaturatingTrunc(v.x), QTK::SaturatingTrunc(v.y), z);
}

QTK::i32 ClampToInt32(QTK::i64 v) {
  return static_cast<QTK::i32>(
      std::clamp<QTK::i64>(v, std::numeric_limits<QTK::i32>::min(), std::numeric_limits<QTK::i32>::max()));
}

}  // namespace

// ---------------------------------------------------------------------------
// The pathfinder.

void GeometricPathfinder::Destroy(int flags) {
  if (flags & 1)
    delete this;
  else
    this->~GeometricPathfinder();
}

Realm* GeometricPathfinder::GetRealm() { return m_realm ? m_realm : pfCurrentRealm(); }

IPath* GeometricPathfinder::FindPath(const QTK::Point& from, const QTK::Point* destBegin, const QTK::Point* destEnd,
                                     QTK::i32 step, QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) {
  if (destBegin == destEnd) return nullptr;
  const pfVertex start = ToVertex(from), goal = ToVertex(*destBegin);
  pfPolygonList corridor;
  if (!g_NavMeshes[0].FindCorridor(start, goal, corridor)) return nullptr;
  std::vector<pfVertex> points;
  pfPullString(start, goal, corridor, points);
  PathRoute route;
  route.reserve(points.size());
  for (std::size_t i = points.size(); i-- > 0;) route.push_back(ToWaypoint(points[i]));
  return new GeometricPath(this, destBegin, destEnd, step, stepTime, radius, pfClass, std::move(route));
}

IPath* GeometricPathfinder::FindPathTo(const QTK::Point& from, const QTK::Point& dest, QTK::i32 step,
                                       QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) {
  return FindPath(from, &dest, &dest + 1, step, stepTime, radius, pfClass);
}

// ---------------------------------------------------------------------------
// The path.

GeometricPath::GeometricPath(GeometricPathfinder* owner, const QTK::Point* destBegin, const QTK::Point* destEnd,
                             QTK::i32 step, QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass, PathRoute route)
    : m_owner(owner),
      m_step(step),
      m_stepTime(stepTime),
      m_radius(radius),
      m_pfClass(pfClass),
      m_destinations(destBegin, destEnd),
      m_route(std::move(route)) {}

void GeometricPath::Destroy(int flags) {
  if (flags & 1)
    delete this;
  else
    this->~GeometricPath();
}

void GeometricPath::Persist(QTK::IPersistStream* stream) {
  stream->Section("GeometricPath");
  PersistLinkRef(stream, m_owner);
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
  // Advance divides by the step.
  if (!stream->IsWriting() && m_step <= 0) QTK_THROW(QTK::Persist::ExInvalidValue("path step"));
}

void GeometricPath::TakeNextPoint() {
  if (m_route.empty()) return;
  m_target = m_route.back();
  m_route.pop_back();
}

void GeometricPath::Start() {
  TakeNextPoint();
  m_position = m_target;
  m_legTime = m_stepTime;
  if (!m_route.empty()) TakeNextPoint();
  RecomputeBounds();
  m_started = true;
}

void GeometricPath::RecomputeBounds() {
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

QTK::i32 GeometricPath::Advance(QTK::Point& outPos, QTK::i32& outTime) {
  if (!m_started) Start();
  if (!m_partial && m_route.empty() && m_position == m_target) return kPathFinished;
  if (m_failed) return kPathFailed;
  if (NeedsReplan()) {
    Replan();
    if (m_failed) return kPathFailed;
  }
  if (m_position == m_target) TakeNextPoint();

  // Missing heights come from the terrain of the owner's realm (or the current
  // one); without a terrain they stay missing and the leg runs in x and y.
  const bool positionFlat = !m_position.HasZ(), targetFlat = !m_target.HasZ();
  QTK::Point p = m_position, t = m_target;
  Realm* realm = m_owner ? m_owner->GetRealm() : pfCurrentRealm();
  const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
  if (terrain && terrain->IsAllocated()) {
    if (positionFlat) p.z = terrain->GetTopHeight(p);
    if (targetFlat) t.z = terrain->GetTopHeight(t);
  }
  QTK::Point d = t - p;
  QTK::i32 len = d.Len2D();
  // Products with the step are formed in 64 bits.
  const QTK::i64 step = m_step;
  if (static_cast<QTK::i64>(len) <= step + step / 2) {
    m_position = m_target;
    m_legTime = m_stepTime;
  } else {
    d.x = static_cast<QTK::i32>(static_cast<QTK::i64>(d.x) * step / len);
    d.y = static_cast<QTK::i32>(static_cast<QTK::i64>(d.y) * step / len);
    if (d.HasZ()) d.z = static_cast<QTK::i32>(static_cast<QTK::i64>(d.z) * step / len);
    len = d.Len2D();
    const QTK::i32 z = p.HasZ() && d.HasZ() ? static_cast<QTK::i32>(static_cast<QTK::i64>(p.z) + d.z) : p.z;
    // Coordinates wrap as the points' own sums do.
    const QTK::Point moved = QTK::Point(p.x, p.y, 0) + QTK::Point(d.x, d.y, 0);
    m_position = QTK::Point(moved.x, moved.y, z);
  }
  if (positionFlat && targetFlat) m_position.z = kNoZ;
  outPos = m_position;
  outTime = step > 0 ? ClampToInt32(static_cast<QTK::i64>(m_legTime) * len / step) : 0;
  return kPathInProgress;
}

void GeometricPath::Replan() {
  IPath* found = m_owner ? m_owner->FindPath(m_position, m_destinations.data(),
                                             m_destinations.data() + m_destinations.size(), m_step, m_stepTime,
                                             m_radius, m_pfClass)
                         : nullptr;
  if (auto* fresh = dynamic_cast<GeometricPath*>(found)) {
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
  if (found) found->Destroy(1);
}

bool GeometricPath::NeedsReplan() {
  if (m_replanRequested) return true;
  return m_partial && m_route.empty() && m_position == m_target;
}

QTK::Point GeometricPath::GetEndPoint() {
  const QTK::Point& end = m_route.empty() ? m_target : m_route.front();
  return QTK::Point(end.x, end.y, kNoZ);
}

void GeometricPath::GetDestinations(const QTK::Point*& begin, const QTK::Point*& end) {
  begin = m_destinations.empty() ? nullptr : m_destinations.data();
  end = begin ? begin + m_destinations.size() : nullptr;
}

QTK::i32 GeometricPath::GetStatus() {
  if (!m_started) return kPathNotStarted;
  if (m_failed) return kPathFailed;
  if (!m_partial && m_route.empty() && m_position == m_target) return kPathFinished;
  return kPathInProgress;
}

void GeometricPath::GetParams(QTK::i32& step, QTK::i32& stepTime, QTK::i32& radius, QTK::i32& pfClass) {
  step = m_step;
  stepTime = m_stepTime;
  radius = m_radius;
  pfClass = m_pfClass;
}

bool GeometricPath::IntersectsBox(const QTK::Box& box) {
  if (QTK::Box::Overlap(box, m_bounds) == 0) return false;
  if (SegmentMeetsBox(m_position, m_target, box)) return true;
  QTK::Point from = m_target;
  for (std::size_t i = m_route.size(); i-- > 0;) {
    if (SegmentMeetsBox(from, m_route[i], box)) return true;
    from = m_route[i];
  }
  RecomputeBounds();
  return false;
}

QTK::Point GeometricPath::GetPoint(QTK::i32 index) {
  const QTK::i64 n = static_cast<QTK::i64>(m_route.size());
  if (index < 0 || index > n) return QTK::Point::Invalid();
  if (m_started) return index == 0 ? m_target : m_route[static_cast<std::size_t>(n - index)];
  if (index == n) return QTK::Point::Invalid();
  return m_route[static_cast<std::size_t>(n - 1 - index)];
}

QTK::i32 GeometricPath::GetPointCount() {
  const QTK::i32 n = static_cast<QTK::i32>(m_route.size());
  return m_started ? n + 1 : n;
}

void GeometricPath::GetRoute(PathRoute& out, bool& outPartial) {
  if (m_started) return;
  out = m_route;
  outPartial = m_partial;
}

void GeometricPath::SetRoute(const PathRoute& route, bool partial) {
  if (m_started) return;
  m_route = route;
  m_partial = partial;
}

}  // namespace ZMB
