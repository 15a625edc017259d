// Object path requests: the request parameters come from the object itself.
#include <algorithm>
#include <vector>

#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obObject.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/pf/grid/pfPath.h"

namespace ZMB {

namespace {

// Used by RequestPath when the walk state yields no positive step or time.
constexpr i32 kDefaultStep = 120;
constexpr i32 kDefaultStepTime = 500;

bool ByXThenY(const QTK::Point& a, const QTK::Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

// The same (x, y) pairs in both lists of equal length; z is not compared.
bool SameDestinations(const QTK::Point* begin, const QTK::Point* end, const QTK::Point* otherBegin,
                      const QTK::Point* otherEnd) {
  // Equal lengths make the one-way std::includes below a test for equality. It respects
  // duplicates: P, P, Q does not match P, Q, Q.
  if (end - begin != otherEnd - otherBegin) return false;
  std::vector<QTK::Point> a(begin, end), b(otherBegin, otherEnd);
  std::sort(a.begin(), a.end(), ByXThenY);
  std::sort(b.begin(), b.end(), ByXThenY);
  return std::includes(b.begin(), b.end(), a.begin(), a.end(), ByXThenY);
}

}  // namespace

// Reads the step from the entity state that the script instance names as its walk state. Without
// an entity, instance or state the results are not positive, which RequestPath takes as a sign to
// use its defaults.
void GameObject::GetWalkStepParams(i32& step, i32& stepTime) const {
  const Entity* entity = GetEntity();
  IClassInstance* instance = GetClassInstance();
  const i32 walkState = instance ? instance->GetInt(g_sidPathWalkState) : kLuaAbsentInt;
  const Entity::StateRecord* state =
      entity && walkState != kLuaAbsentInt ? entity->GetState(walkState, false) : nullptr;
  const i64 length = state ? state->m_nStepLength : -1;
  // Scale is a percentage: length 60 at scale 150 gives 90. The missing length -1 gives -1 at
  // scale 100 and truncates to 0 at scale 50.
  step = static_cast<i32>(length * GetScale() / 100);
  // Speed is a percentage as well: duration 600 at speed 150 gives 400. A speed of 0 is caught
  // before the division.
  stepTime = state && state->m_nSpeed != 0 ? static_cast<i32>(100ll * state->m_tDuration / state->m_nSpeed) : 0;
}

bool GameObject::RequestPath(GameObject* object, IPathfinder* pathfinder, const QTK::Point* destBegin,
                             const QTK::Point* destEnd) {
  if (!object) return false;
  const QTK::Point start = object->GetPos();
  const ClassInfo* info = object->GetClass();
  const i32 pfClass = info ? info->pfclass : 0;
  const i32 radius = object->GetRadius();
  i32 step = 0, stepTime = 0;
  object->GetWalkStepParams(step, stepTime);
  if (step <= 0) step = kDefaultStep;
  if (stepTime <= 0) stepTime = kDefaultStepTime;

  // A path still in progress is kept if it stands at the object's position and has the same
  // parameters and destinations, so repeating a request doesn't restart the search. The defaults
  // are filled in above so that they take part in this comparison.
  if (auto* current = dynamic_cast<IPath*>(object->GetPath()); current && current->GetStatus() == kPathInProgress) {
    i32 s = 0, t = 0, r = 0, c = 0;
    current->GetParams(s, t, r, c);
    const QTK::Point* begin = nullptr;
    const QTK::Point* end = nullptr;
    current->GetDestinations(begin, end);
    if (current->GetPosition() == start && s == step && t == stepTime && r == radius && c == pfClass &&
        SameDestinations(destBegin, destEnd, begin, end))
      return true;
  }
  // The old path is given up before the search, so a failed request leaves the object with no
  // path.
  object->SetPath(nullptr);
  IPath* found = pathfinder ? pathfinder->FindPath(start, destBegin, destEnd, step, stepTime, radius, pfClass)
                            : nullptr;
  object->SetPath(found);
  return found != nullptr;
}

}  // namespace ZMB
