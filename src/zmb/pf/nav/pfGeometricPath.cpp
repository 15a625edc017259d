/*
 * Plans a route over the first navigation mesh and walks it one step per call. FindPath turns the
 * integer end points into float vertices, asks the mesh for a polygon corridor, pulls a string
 * through it and hands the resulting points, in reverse, to a new GeometricPath. The path keeps a
 * pointer to its pathfinder, through which AdvanceStep reaches the realm's terrain when a position
 * or target has no height.
 */
#include "zmb/pf/nav/pfGeometricPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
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
  // Bit 0 of flags chooses delete; without it only the destructor runs and the storage stays with
  // the caller.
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
  // Fills the route back to front, so points[0] ends up as its last entry. Testing i before the
  // decrement lets the unsigned index reach 0 and copes with an empty list.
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
    : RoutePath(destBegin, destEnd, step, stepTime, radius, pfClass, std::move(route), false), m_owner(owner) {}

void GeometricPath::Persist(QTK::IPersistStream* stream) {
  stream->Section("GeometricPath");
  PersistLinkRef(stream, m_owner);
  PersistRoute(stream);
}

QTK::i32 GeometricPath::AdvanceStep(QTK::Point& outPos, QTK::i32& outTime) {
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
  // A target up to one and a half steps away is reached in one go, which avoids a tiny last step.
  // With step 100, a distance of 150 snaps to the target and takes 1.5 step times, while 151 moves
  // 100 and leaves 51.
  if (static_cast<QTK::i64>(len) <= step + step / 2) {
    m_position = m_target;
    m_legTime = m_stepTime;
  } else {
    d.x = static_cast<QTK::i32>(static_cast<QTK::i64>(d.x) * step / len);
    d.y = static_cast<QTK::i32>(static_cast<QTK::i64>(d.y) * step / len);
    if (d.HasZ()) d.z = static_cast<QTK::i32>(static_cast<QTK::i64>(d.z) * step / len);
    // Truncation can shorten the offset, so the length is measured again and outTime matches the
    // distance really covered.
    len = d.Len2D();
    const QTK::i32 z = p.HasZ() && d.HasZ() ? static_cast<QTK::i32>(static_cast<QTK::i64>(p.z) + d.z) : p.z;
    // Coordinates wrap as the points' own sums do.
    const QTK::Point moved = QTK::Point(p.x, p.y, 0) + QTK::Point(d.x, d.y, 0);
    m_position = QTK::Point(moved.x, moved.y, z);
  }
  // The terrain height only served to measure this step. Between two waypoints without height the
  // position goes back to having none, so the next call samples the terrain afresh.
  if (positionFlat && targetFlat) m_position.z = kNoZ;
  outPos = m_position;
  outTime = step > 0 ? ClampToInt32(static_cast<QTK::i64>(m_legTime) * len / step) : 0;
  return kPathInProgress;
}

}  // namespace ZMB
