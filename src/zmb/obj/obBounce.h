// The bounce controller: a small simulator of a thrown object under gravity and
// drag that bounces off the ground and off the blockpass surfaces of buildings,
// losing speed at each bounce. Scripts drive it one step at a time and move the
// object to the position it answers; it never moves the object itself. The
// scripts save it as a 56-byte string beside its object.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crPoint.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

struct BounceTriangle;

class BounceController {
 public:
  static constexpr size_t kPersistBytes = 56;
  static constexpr const char* kMetaName = "ZMB.BounceController";

  // Starts at the object's drawn position; the parameters come scaled (drag
  // and loss per unit, step in seconds).
  static BounceController* Create(GameObject* object, const QTK::Point& velocity, float gravity, float drag,
                                  float loss, float step);
  // From the persisted form (at least kPersistBytes bytes).
  static BounceController* Restore(const char* bytes, GameObject* object);

  // One step: the new position (truncated) and the seconds the step used;
  // true when the speed fell below 50.
  bool Simulate(QTK::Point& position, float& time);
  QTK::Point GetVelocity() const;
  // The persisted form: the fields little-endian, the padding 0.
  std::string Persist() const;
  // The object while it lives (null once it is gone).
  GameObject* GetObject() const;

  float gravity = 0;
  float drag = 0;
  float loss = 0;
  float step = 0;
  bool hit = false;
  QTK::Vector3F position;
  QTK::Vector3F velocity;
  QTK::Vector3F normal;
  GameObject* object = nullptr;
  Handle handle = 0;
};

// Where a segment that starts above the ground of the current realm and ends
// below it crosses the ground; false without a realm.
bool IntersectSegmentTerrain(const QTK::Vector3F& a, const QTK::Vector3F& b, QTK::Vector3F& hit);
// The unit ground normal at the point (differences over 100 units).
QTK::Vector3F GetTerrainNormal(QTK::i32 x, QTK::i32 y);
bool IntersectSegmentTerrainWithNormal(const QTK::Vector3F& p, const QTK::Vector3F& q, QTK::Vector3F& hit,
                                       QTK::Vector3F& normal);
// The blockpass triangles of the main map that lie wholly within 1100 units of
// the segment.
void CollectBounceTriangles(const QTK::Vector3F& p, const QTK::Vector3F& q, std::vector<BounceTriangle>& out);
// The segment against one triangle: t along it, the hit and the normal facing
// against the motion. Right after a contact with the same plane a hit must lie
// farther along the segment.
bool IntersectSegmentBounceTriangle(const BounceController& controller, const BounceTriangle& triangle,
                                    const QTK::Vector3F& p, const QTK::Vector3F& q, float& t, QTK::Vector3F& hit,
                                    QTK::Vector3F& normal);

// The controller metatable and CreateBounceController,
// UnpersistBounceController and GetBounceControllerMeta in "game".
void RegisterLuaBounceController(lua_State* L);

}  // namespace ZMB
