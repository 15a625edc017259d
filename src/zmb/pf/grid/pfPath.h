// The two interfaces every route search goes through: a pathfinder turns a
// start point and a range of acceptable destinations into a new path, and the
// caller drives that path with Advance until it is finished or has failed.
// Both are persistent, so pathfinders and live paths are saved with the game.
#pragma once
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

class GameObject;
class Realm;

// A path's status, shared with the scripts.
enum PathStatus : QTK::i32 {
  kPathNotStarted = 0,
  kPathInProgress = 1,
  kPathFinished = 2,
  kPathDestLocked = 3,  // finished without a free spot reserved at the end
  kPathFailed = 4,
};

// A route in reverse walking order: element 0 is the last point to reach, the
// last element the next point to walk to.
using PathRoute = std::vector<QTK::Point>;

// A path is what a game object keeps as its current path.
class IPath : public IObjectPath {
 public:
  // Bit 0: destroys and frees the path.
  virtual void Destroy(int flags) = 0;
  // Moves one step; while in progress, the next position and its time.
  virtual QTK::i32 Advance(QTK::Point& outPos, QTK::i32& outTime) = 0;
  virtual QTK::Point GetPosition() = 0;
  virtual QTK::Point GetTarget() = 0;
  virtual bool IsPartial() = 0;
  virtual QTK::Point GetEndPoint() = 0;
  virtual void GetDestinations(const QTK::Point*& begin, const QTK::Point*& end) = 0;
  virtual QTK::i32 GetStatus() = 0;
  virtual void GetParams(QTK::i32& step, QTK::i32& stepTime, QTK::i32& radius, QTK::i32& pfClass) = 0;
  virtual GameObject* GetDestlockObject() = 0;
  virtual void TruncateToLength(QTK::i32 length) = 0;
  virtual bool IntersectsBox(const QTK::Box& box) = 0;
  virtual void RequestReplan() = 0;
  virtual bool NeedsReplan() = 0;
  virtual void Replan() = 0;
  virtual QTK::Point GetPoint(QTK::i32 index) = 0;
  virtual QTK::i32 GetPointCount() = 0;
  virtual void GetRoute(PathRoute& out, bool& outPartial) = 0;
  virtual void SetRoute(const PathRoute& route, bool partial) = 0;
};

class IPathfinder : public QTK::IPersistent {
 public:
  // Bit 0: destroys and frees the pathfinder.
  virtual void Destroy(int flags) = 0;
  // A new path owned by the caller, or null: the start lies outside the map,
  // the range is empty or no route exists.
  virtual IPath* FindPath(const QTK::Point& from, const QTK::Point* destBegin, const QTK::Point* destEnd,
                          QTK::i32 step, QTK::i32 stepTime, QTK::i32 radius, QTK::i32 pfClass) = 0;
  virtual IPath* FindPathTo(const QTK::Point& from, const QTK::Point& dest, QTK::i32 step, QTK::i32 stepTime,
                            QTK::i32 radius, QTK::i32 pfClass) = 0;
  // The passability inside the box has changed.
  virtual void InvalidateArea(const QTK::Box& changed) = 0;
  virtual Realm* GetRealm() = 0;
};

// A reference field of a path or pathfinder: written as an object reference;
// on reading, a missing or foreign object gives null instead of an error, so a
// save game with a stray reference still loads.
template <class T>
void PersistLinkRef(QTK::IPersistStream* stream, T*& field) {
  QTK::IPersistent* read = stream->ObjectRef(field);
  if (!stream->IsWriting()) field = dynamic_cast<T*>(read);
}

// A point as x, y and z (4 bytes each).
void PersistPathPoint(QTK::IPersistStream* stream, QTK::Point& point);
// A point vector: a 4-byte count, then each point. Reading replaces the vector
// only once every point has been read; the count is not trusted for memory.
void PersistPathPoints(QTK::IPersistStream* stream, std::vector<QTK::Point>& points);

// One straight step toward the target, as both grid and straight paths walk:
// beyond one and a half steps the move is scaled to the step, otherwise it
// jumps to the target. Products are formed in 64 bits. Moves the position and
// answers the length moved; `arrived` tells whether it jumped.
QTK::i32 StepToward(QTK::Point& position, const QTK::Point& target, QTK::i32 step, bool& arrived);
// stepTime x moved / step in 64 bits, held to 32 bits.
QTK::i32 StepTime(QTK::i32 stepTime, QTK::i32 moved, QTK::i32 step);

// A pathfinder that wraps another and owns it (the destination lock, the
// request statistics).
class IPathfinderDecorator {
 public:
  virtual ~IPathfinderDecorator() = default;
  virtual IPathfinder* GetInner() const = 0;
};

// Owners of inner objects read from a save game claim them here, so that a
// damaged save can give no object two owners and no owner itself as an inner
// object (which would free it twice). A claim fails for an object already
// claimed and for one whose own chain of inner pathfinders leads back to the
// owner; null is always accepted. Release gives the claim up.
bool ClaimInnerPathfinder(const IPathfinder* owner, IPathfinder* inner);
void ReleaseInnerPathfinder(const IPathfinder* inner);
bool ClaimInnerPath(const IPath* owner, IPath* inner);
void ReleaseInnerPath(const IPath* inner);
// Whether the object is claimed as another's inner pathfinder or path (and so
// is destroyed by that owner).
bool IsHeldInner(const QTK::IPersistent* object);

}  // namespace ZMB
