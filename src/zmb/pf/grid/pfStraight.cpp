/*
 * Builds and walks paths that are one straight segment. The pathfinder checks that both ends lie
 * on the realm's map, fills in a missing height and hands the segment to a new path object. That
 * object moves its position toward the end by one step per Advance, and its route can be read or
 * replaced only until the first Advance.
 */
#include "zmb/pf/grid/pfStraight.h"

#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"

namespace ZMB {

StraightLinePF* StraightLinePF::Create(Realm* realm) {
  auto* pathfinder = new StraightLinePF();
  pathfinder->m_realm = realm;
  return pathfinder;
}

StraightLinePF::~StraightLinePF() { ReleaseInnerPathfinder(this); }

void StraightLinePF::Destroy(int flags) {
  // Bit 0 also frees the memory; without it only the destructor runs and the storage stays with
  // the caller.
  if (flags & 1)
    delete this;
  else
    this->~StraightLinePF();
}

void StraightLinePF::Persist(QTK::IPersistStream* stream) {
  stream->Section("StraightLinePF");
  PersistLinkRef(stream, m_realm);
}

const Terrain* StraightLinePF::GetTerrain() const {
  const Terrain* terrain = m_realm ? m_realm->GetTerrain() : nullptr;
  return terrain && terrain->IsAllocated() ? terrain : nullptr;
}

bool StraightLinePF::InsideMap(const QTK::Point& p) const {
  const Terrain* t = GetTerrain();
  // The far edges are outside: with a mapWidth of 6400, x = 6399 passes and 6400 does not. Without
  // an allocated terrain every point counts as outside.
  return t && p.x >= 0 && p.y >= 0 && p.x < t->mapWidth && p.y < t->mapHeight;
}

IPath* StraightLinePF::FindPath(const QTK::Point& from, const QTK::Point* destBegin, const QTK::Point* destEnd,
                                QTK::i32 step, QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) {
  if (!InsideMap(from) || destBegin == destEnd) return nullptr;
  // The first destination on the map wins, even when a later one is nearer; the rest are ignored.
  for (const QTK::Point* p = destBegin; p != destEnd; ++p)
    if (InsideMap(*p)) return FindPathTo(from, *p, step, stepTime, radius, pfClass);
  return nullptr;
}

IPath* StraightLinePF::FindPathTo(const QTK::Point& from, const QTK::Point& dest, QTK::i32 step, QTK::i32 stepTime,
                                  QTK::i32 radius, QTK::i32 pfClass) {
  if (!InsideMap(from) || !InsideMap(dest)) return nullptr;
  // The dereference relies on the InsideMap tests above, which fail when there is no terrain.
  const Terrain& terrain = *GetTerrain();
  QTK::Point a = from;
  QTK::Point b = dest;
  // Both ends leave here with a height or both without one, so the segment never mixes the two.
  // The changes are made on copies, not on the caller's points.
  if (a.HasZ() && !b.HasZ()) b.z = terrain.GetGroundHeight(b);
  if (!a.HasZ() && b.HasZ()) a.z = terrain.GetGroundHeight(a);
  return new StraightLinePath(a, b, step, stepTime, radius, pfClass);
}

// ---------------------------------------------------------------------------

StraightLinePath::StraightLinePath(const QTK::Point& start, const QTK::Point& end, QTK::i32 step,
                                   QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass)
    : m_start(start),
      m_end(end),
      m_step(step),
      m_stepTime(stepTime),
      m_radius(radius),
      m_pfClass(pfClass),
      m_position(start) {
  ComputeStepVector();
}

StraightLinePath::~StraightLinePath() { ReleaseInnerPath(this); }

void StraightLinePath::Destroy(int flags) {
  if (flags & 1)
    delete this;
  else
    this->~StraightLinePath();
}

void StraightLinePath::ComputeStepVector() {
  m_stepVector = m_end - m_start;
  m_stepVector.SetLen(m_step);
}

void StraightLinePath::Persist(QTK::IPersistStream* stream) {
  stream->Section("StraightLinePath");
  stream->Bool(&m_started);
  PersistPathPoint(stream, m_start);
  PersistPathPoint(stream, m_end);
  stream->Int32(&m_step);
  stream->Int32(&m_stepTime);
  stream->Int32(&m_radius);
  stream->Int32(&m_pfClass);
  PersistPathPoint(stream, m_position);
  PersistPathPoint(stream, m_stepVector);
  // Advance divides by the step.
  if (!stream->IsWriting() && m_step <= 0) QTK_THROW(QTK::Persist::ExInvalidValue("straight path step"));
}

// The step that reaches the end still returns kPathInProgress, and the next call returns
// kPathFinished without writing the outputs. If start and end are equal, the very first call
// finishes.
QTK::i32 StraightLinePath::Advance(QTK::Point& outPos, QTK::i32& outTime) {
  m_started = true;
  if (m_position == m_end) return kPathFinished;
  bool arrived = false;
  const QTK::i32 moved = StepToward(m_position, m_end, m_step, arrived);
  outPos = m_position;
  // The time is worked out from the distance actually moved against the full step, as the last
  // move may be shorter.
  outTime = StepTime(m_stepTime, moved, m_step);
  return kPathInProgress;
}

void StraightLinePath::GetDestinations(const QTK::Point*& begin, const QTK::Point*& end) {
  begin = &m_end;
  end = &m_end + 1;
}

QTK::i32 StraightLinePath::GetStatus() {
  if (!m_started) return kPathNotStarted;
  return m_position == m_end ? kPathFinished : kPathInProgress;
}

void StraightLinePath::GetParams(QTK::i32& step, QTK::i32& stepTime, QTK::i32& radius, QTK::i32& pfClass) {
  step = m_step;
  stepTime = m_stepTime;
  radius = m_radius;
  pfClass = m_pfClass;
}

// Points count in walking order, start first, while GetRoute lists the end first.
QTK::Point StraightLinePath::GetPoint(QTK::i32 index) {
  if (index > 1) return QTK::Point::Invalid();
  return index == 0 ? m_start : m_end;
}

void StraightLinePath::GetRoute(PathRoute& out, bool& outPartial) {
  if (m_started) return;
  out = {m_end, m_start};
  outPartial = false;
}

void StraightLinePath::SetRoute(const PathRoute& route, bool) {
  if (m_started || route.empty()) return;
  // The route arrives end first, so front is the new end and back the new start; points between
  // them are dropped. The step vector depends on both and is computed again.
  m_end = route.front();
  m_start = route.back();
  ComputeStepVector();
}

}  // namespace ZMB
