/*
 * Holds the helpers that paths and pathfinders share: storing points in a stream, the arithmetic
 * of one walking step, and the record of which inner objects already have an owner. That record is
 * two process-wide sets of addresses, filled by the claim functions and emptied by the release
 * functions.
 */
#include "zmb/pf/grid/pfPath.h"

#include <algorithm>
#include <limits>
#include <set>

#include "zmb/pf/grid/pfDestlock.h"

namespace ZMB {

void PersistPathPoint(QTK::IPersistStream* stream, QTK::Point& point) {
  stream->Int32(&point.x);
  stream->Int32(&point.y);
  stream->Int32(&point.z);
}

void PersistPathPoints(QTK::IPersistStream* stream, std::vector<QTK::Point>& points) {
  QTK::u32 count = static_cast<QTK::u32>(points.size());
  stream->UInt32(&count);
  if (stream->IsWriting()) {
    for (QTK::Point& p : points) PersistPathPoint(stream, p);
    return;
  }
  // A damaged count ends in a truncation error long before memory runs out.
  std::vector<QTK::Point> read;
  for (QTK::u32 i = 0; i < count; ++i) {
    QTK::Point p;
    PersistPathPoint(stream, p);
    read.push_back(p);
  }
  points.swap(read);
}

// With a step of 100, a distance of 160 is walked as 100 and then 60, while 150 is covered in one
// jump. This avoids a tiny last step.
QTK::i32 StepToward(QTK::Point& position, const QTK::Point& target, QTK::i32 step, bool& arrived) {
  QTK::Point d = target - position;
  QTK::i32 len = d.Len2D();
  const QTK::i64 s = step;
  if (static_cast<QTK::i64>(len) > s + s / 2) {
    d.x = static_cast<QTK::i32>(static_cast<QTK::i64>(d.x) * s / len);
    d.y = static_cast<QTK::i32>(static_cast<QTK::i64>(d.y) * s / len);
    if (d.HasZ()) d.z = static_cast<QTK::i32>(static_cast<QTK::i64>(d.z) * s / len);
    // Measured again because the divisions truncate, so the caller times the distance really
    // moved.
    len = d.Len2D();
    position += d;
    arrived = false;
  } else {
    position = target;
    arrived = true;
  }
  return len;
}

// A jump of 150 with step 100 and step time 200 takes 300. The step must not be zero.
QTK::i32 StepTime(QTK::i32 stepTime, QTK::i32 moved, QTK::i32 step) {
  const QTK::i64 t = static_cast<QTK::i64>(stepTime) * moved / step;
  return static_cast<QTK::i32>(std::clamp<QTK::i64>(t, std::numeric_limits<QTK::i32>::min(),
                                                     std::numeric_limits<QTK::i32>::max()));
}

namespace {
// Every access holds the global Lua lock, as all pathfinding does.
std::set<const void*>& ClaimedPathfinders() {
  static std::set<const void*> claimed;
  return claimed;
}
std::set<const void*>& ClaimedPaths() {
  static std::set<const void*> claimed;
  return claimed;
}
}  // namespace

// The chain is walked before inserting, so a refused claim leaves the set unchanged.
bool ClaimInnerPathfinder(const IPathfinder* owner, IPathfinder* inner) {
  if (!inner) return true;
  if (ClaimedPathfinders().count(inner)) return false;
  for (IPathfinder* p = inner; p;) {
    if (p == owner) return false;
    auto* decorator = dynamic_cast<IPathfinderDecorator*>(p);
    p = decorator ? decorator->GetInner() : nullptr;
  }
  ClaimedPathfinders().insert(inner);
  return true;
}

// Must run before the address can be reused, or a new object there would look claimed. Erasing an
// unclaimed address does nothing.
void ReleaseInnerPathfinder(const IPathfinder* inner) { ClaimedPathfinders().erase(inner); }

bool ClaimInnerPath(const IPath* owner, IPath* inner) {
  if (!inner) return true;
  if (ClaimedPaths().count(inner)) return false;
  for (IPath* p = inner; p;) {
    if (p == owner) return false;
    auto* decorator = dynamic_cast<DestlockPath*>(p);
    p = decorator ? decorator->GetInner() : nullptr;
  }
  ClaimedPaths().insert(inner);
  return true;
}

// CPath's destructor calls this for itself, whether or not it was claimed.
void ReleaseInnerPath(const IPath* inner) { ClaimedPaths().erase(inner); }

bool IsHeldInner(const QTK::IPersistent* object) {
  // The cast comes first because the sets hold addresses of the interface type, which can differ
  // from the IPersistent address.
  if (auto* pathfinder = dynamic_cast<const IPathfinder*>(object))
    if (ClaimedPathfinders().count(pathfinder)) return true;
  if (auto* path = dynamic_cast<const IPath*>(object))
    if (ClaimedPaths().count(path)) return true;
  return false;
}

}  // namespace ZMB
