// Attachments: a child on a spot of its parent's entity follows the parent's
// transform. Its stored transform is refreshed only when the parent's is set;
// what is drawn is derived from the parent when asked. Also the flags set on a
// whole hierarchy and the spot queries of an object.
#include <algorithm>

#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/math/crRandom.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obMotionWorld.h"
#include "zmb/obj/obObject.h"
#include "zmb/obj/obRenderObj.h"

namespace ZMB {

using QTK::Point;

namespace {

// Spot angles are turns about this axis, so it is passed beside them wherever a spot rotation is
// combined with the parent's.
const Point kVertical(0, 0, 4096);

// The spot's local position on the entity, x mirrored for a mirrored owner.
Point SpotOffset(const Entity* entity, i32 spot, bool mirrored) {
  Point o = entity ? entity->GetSpotPos(spot) : Point(0, 0, 0);
  if (mirrored) o.x = -o.x;
  return o;
}

// Spot angles are whole degrees, while m_Orientation.angle counts 60 to a degree, hence the
// factors of 60 at the callers.
i32 SpotAngle(const Entity* entity, i32 spot) { return entity ? entity->GetSpotAngle(spot) : 0; }

// Percent. A missing entity or spot counts as 100, which leaves the scale products of the callers
// unchanged.
i32 SpotScale(const Entity* entity, i32 spot) {
  const Entity::Spot* s = entity ? entity->GetSpot(spot) : nullptr;
  return s ? s->m_nScale : 100;
}

Orientation ToOrientation(const Point& axis, i32 angle) {
  const QTK::Orientation q = QTK::MakeOrientation(axis, angle);
  return Orientation{q.x, q.y, q.z, q.angle};
}

}  // namespace

// Does nothing when this object has no entity, since there are no spots then, or when the child is
// null or the object itself. The child's links and flags are written first, its transform next,
// and its entry in the list last.
void GameObject::Attach(GameObject* child, i32 spot) {
  const Entity* pe = GetEntity();
  if (!pe || !child || child == this) return;
  EnsureOwnData();
  child->EnsureOwnData();
  // Must run before the new links are written, because Detach resets the child's parent, spot and
  // bone bit. Moving a child to another spot of the same parent also passes here, so it is not
  // listed twice.
  if (GameObject* old = child->GetParent()) old->Detach(child);
  child->m_pData->m_pParent = this;
  child->m_pData->m_idxAttachSpot = static_cast<i16>(spot);
  // A spot with a bone makes PlaceAttachments hand the child the parent's own position and
  // rotation instead of the spot's.
  child->SetBit(gofBoneAttach, !pe->GetSpotBone(spot).IsEmpty());
  if (GetEnumFlags() & efVisibleAfterFCR)
    child->SetEnumFlags(efVisibleAfterFCR);
  else
    child->ClearEnumFlags(efVisibleAfterFCR);
  // The flag spreads both ways: a parent that has it gives it to the child, and a child that
  // brings it has it set on the hierarchy from the root down.
  if (m_nObjFlags & gofAlwaysRenderable) {
    child->m_nObjFlags |= gofAlwaysRenderable;
    MapAddAlwaysRenderable(this, child);
  } else if (child->m_nObjFlags & gofAlwaysRenderable) {
    const_cast<GameObject*>(Root())->SetHierarchyFlags(gofAlwaysRenderable);
  }
  // A parent that is not placed yet gives nothing to derive from, so the child keeps its stored
  // transform.
  if (!(m_ptPosition == Point::Invalid())) {
    const i32 now = GetClockTime();
    const Point o = SpotOffset(pe, spot, IsMirrored());
    const i32 spotAngle = SpotAngle(pe, spot);
    Point p = TransformOffset(o, m_nObjScale, m_ptPosition, m_Orientation.angle / 60, AxisPoint());
    // A child bound to the ground stores no height here.
    if (child->m_nObjFlags & gofOnGround) p.z = QTK::kNoHeight;
    Point axis;
    i32 angle = 0;
    // The angle is cut to whole degrees, as for the offset above: 5430 becomes 90 * 60 = 5400.
    QTK::ComposeRotations(kVertical, spotAngle * 60, AxisPoint(), m_Orientation.angle / 60 * 60, axis, angle);
    child->SetPosInstant(p);
    child->SetAngle(angle / 60 * 60, now, 0);
    child->SetAxis(axis, now, 0);
  }
  m_pData->m_attaches.push_back(child);
}

// Checks the links from both ends: a listed child must name this object as its parent and be
// listed once, and an object with a parent must be in that parent's list. A null entry also fails.
bool GameObject::IsHierarchyConsistent(const std::vector<GameObject*>& objects) {
  for (GameObject* o : objects) {
    const GameObjectData& data = *o->m_pData;
    for (GameObject* child : data.m_attaches) {
      if (!child || child->m_pData->m_pParent != o) return false;
      if (std::count(data.m_attaches.begin(), data.m_attaches.end(), child) != 1) return false;
    }
    if (GameObject* parent = data.m_pParent) {
      const auto& siblings = parent->m_pData->m_attaches;
      if (std::find(siblings.begin(), siblings.end(), o) == siblings.end()) return false;
    }
    // A chain longer than the number of objects loops.
    size_t steps = 0;
    for (const GameObject* up = data.m_pParent; up; up = up->m_pData->m_pParent)
      if (++steps > objects.size()) return false;
  }
  return true;
}

// Drops the links in bulk without Detach, so no child is moved and its spot and flags stay. An
// object left out of the list keeps its pointers to the ones cut here. Objects without own data
// are skipped; Attach gives both ends their own before it links them.
void GameObject::CutHierarchyLinks(const std::vector<GameObject*>& objects) {
  for (GameObject* o : objects) {
    if (!o->HasOwnData()) continue;
    o->m_pData->m_attaches.clear();
    o->m_pData->m_pParent = nullptr;
  }
}

// Returns the child, or null when it is not attached to this object. The last entry moves into the
// freed place, so the order of the attachments is not kept.
GameObject* GameObject::Detach(GameObject* child) {
  auto& list = m_pData->m_attaches;
  auto it = std::find(list.begin(), list.end(), child);
  if (it == list.end() || !child) return nullptr;
  *it = list.back();
  list.pop_back();
  child->m_pData->m_pParent = nullptr;
  child->m_pData->m_idxAttachSpot = -1;
  child->SetBit(gofBoneAttach, false);
  // For a child bound to the ground, a stored height is added to the ground height: 50 over ground
  // at 700 becomes 750. Without a z, or where the ground has no height, the point is set again as
  // it is.
  if ((child->m_nObjFlags & gofOnGround) && !(child->m_ptPosition == Point::Invalid())) {
    Point p = child->m_ptPosition;
    if (p.HasZ()) {
      const i32 ground = child->GetGroundHeight(p);
      if (ground != QTK::kNoHeight) p.z = QTK::Detail::WrapAdd(p.z, ground);
    }
    child->SetPosInstant(p);
  }
  return child;
}

GameObject* GameObject::DetachFromParent() {
  GameObject* parent = GetParent();
  return parent ? parent->Detach(this) : nullptr;
}

// Stores new transforms in the direct children from the given one of this object, starting at t0.
// The angle counts 60 to a degree.
void GameObject::PlaceAttachments(i32 t0, const Point& pos, i32 angle, const Point& axis) {
  if (pos == Point::Invalid()) return;
  const i32 end = GetInterpolationEndTime();
  // The children's moves last until this object's own interpolation ends, so both arrive together.
  // An end time of 0 gives a duration of 0.
  const i32 d = end != 0 ? end - t0 : 0;
  const Entity* pe = GetEntity();
  // Index by index: re-placing a child touches only its own subtree.
  for (size_t i = 0; i < m_pData->m_attaches.size(); ++i) {
    GameObject* a = m_pData->m_attaches[i];
    if (!a || (a->m_nObjFlags & gofDeleted)) continue;
    // A locked child still follows the position but keeps its own angle and axis.
    const bool locked = (a->m_nObjFlags & gofLockedOrientation) != 0;
    if (a->m_nObjFlags & gofBoneAttach) {
      a->SetPos(pos, t0, d);
      if (!locked) {
        a->SetAngle(angle, t0, d);
        a->SetAxis(axis, t0, d);
      }
      continue;
    }
    const i32 spot = a->m_pData->m_idxAttachSpot;
    const Point o = SpotOffset(pe, spot, IsMirrored());
    Point p = TransformOffset(o, m_nObjScale, pos, angle / 60, axis);
    // The height of a child bound to the ground is not taken from the spot; its stored z is
    // carried over.
    if (a->m_nObjFlags & gofOnGround) p.z = a->m_ptPosition.z;
    a->SetPos(p, t0, d);
    if (!locked) {
      i32 s = SpotAngle(pe, spot) * 60;
      // A mirrored owner reflects the spot angle, and 10800 is 180 degrees: a spot at 30 degrees
      // gives 10800 - 1800 = 9000, or 150 degrees.
      if (IsMirrored()) s = 10800 - s;
      Point axisOut;
      i32 angleOut = 0;
      QTK::ComposeRotations(kVertical, s, axis, angle, axisOut, angleOut);
      a->SetAngle(angleOut, t0, d);
      a->SetAxis(axisOut, t0, d);
    }
    a->EnsureOwnData();
    // Dates the cached orientation just before t0, so that RefreshAttachOrientation computes it
    // again when asked for t0 or later.
    a->m_pData->m_cacheOrientationTime = t0 - 1;
  }
}

// Derives the orientation from the parent's drawn one at time t and caches it with that time. It
// is const because only the cache changes.
void GameObject::RefreshAttachOrientation(i32 t) const {
  GameObjectData& data = *m_pData;
  const GameObject* parent = data.m_pParent;
  // A request for the cached time or an earlier one keeps the cached value. A change to the parent
  // must therefore move the cache time back, as PlaceAttachments does.
  if (!parent || t <= data.m_cacheOrientationTime) return;
  if (m_nObjFlags & gofBoneAttach) {
    data.m_cachedAttachOrient = ToOrientation(parent->GetVisualAxis(t), parent->GetVisualAngle(t));
  } else {
    const Point pa = parent->GetVisualAxis(t);
    const i32 pang = parent->GetVisualAngle(t);
    i32 s = SpotAngle(parent->GetEntity(), data.m_idxAttachSpot);
    if (parent->IsMirrored()) s = 180 - s;
    Point axis;
    i32 angle = 0;
    QTK::RelativeOrientation(pa, pang, kVertical, s * 60, axis, angle);
    data.m_cachedAttachOrient = ToOrientation(axis, angle);
  }
  data.m_cacheOrientationTime = t;
}

// ---------------------------------------------------------------------------
// Scale, opacity and hierarchy flags.

i32 GameObject::GetWorldScale() const {
  const GameObject* parent = GetParent();
  if (!parent) return m_nObjScale;
  const i64 spotScale = SpotScale(parent->GetEntity(), m_pData->m_idxAttachSpot);
  const i64 parentScale = static_cast<i64>(parent->GetWorldScale()) * spotScale / 100;
  return static_cast<i32>(m_nObjScale * parentScale / 100);
}

// Without an entity, or for spot -1, this is the scale of the object itself.
i32 GameObject::GetSpotWorldScale(i32 spot) const {
  const Entity* entity = GetEntity();
  if (!entity || spot == -1) return GetWorldScale();
  return static_cast<i32>(static_cast<i64>(GetWorldScale()) * SpotScale(entity, spot) / 100);
}

// Percentages multiplied up the chain, truncated at each parent: 50 under a parent of 50 gives 25.
// An opacity of 0 anywhere makes the result 0.
i32 GameObject::GetWorldOpacity() const {
  i64 o = GetOpacity();
  for (const GameObject* a = GetParent(); a; a = a->GetParent()) o = a->GetOpacity() * o / 100;
  return static_cast<i32>(o);
}

void GameObject::SetHierarchyEnumFlags(u32 flags) {
  SetEnumFlags(flags);
  for (GameObject* child : m_pData->m_attaches)
    if (child) child->SetHierarchyEnumFlags(flags);
}

void GameObject::ClearHierarchyEnumFlags(u32 flags) {
  ClearEnumFlags(flags);
  for (GameObject* child : m_pData->m_attaches)
    if (child) child->ClearHierarchyEnumFlags(flags);
}

// ---------------------------------------------------------------------------
// Spots.

void GameObject::GetSpotRange(i32 state, i32 type, i32& first, i32& end) const {
  first = end = -1;
  const Entity* entity = GetEntity();
  if (!entity) return;
  entity->GetSpotRange(state, type, first, end);
  // An empty range is reported as -1, -1, so callers need one form of test. A valid range runs
  // from first up to, but not including, end.
  if (!(first < end)) first = end = -1;
}

void GameObject::GetAllSpotsRange(i32 state, i32& first, i32& end) const {
  first = end = -1;
  const Entity* entity = GetEntity();
  if (!entity) return;
  entity->GetAllSpotsRange(state, first, end);
  if (!(first < end)) first = end = -1;
}

namespace {

// The range of the type, or of the "origin" spots when the type has none.
void RangeOrOrigin(const GameObject& object, i32 state, i32 type, i32& first, i32& end) {
  object.GetSpotRange(state, type, first, end);
  const i32 origin = GetOriginSpotType();
  // The origin type is not looked up a second time when it was the one asked for.
  if (!(first < end) && type != origin) object.GetSpotRange(state, origin, first, end);
}

}  // namespace

// Returns -1 when neither the type nor the origin has spots. Without a random generator the first
// spot of the range is taken.
i32 GameObject::GetRandomSpot(i32 state, i32 type) const {
  i32 first = -1, end = -1;
  RangeOrOrigin(*this, state, type, first, end);
  if (!(first < end)) return -1;
  QTK::IRandomGenerator* random = QTK::GetRandomGenerator();
  return random ? random->Range(first, end) : first;
}

// Compares in the object's local frame: the point is moved back by the position, the angle and the
// scale once, instead of transforming each spot into the world.
i32 GameObject::GetNearestSpot(i32 state, i32 type, const Point& point) const {
  const Entity* entity = GetEntity();
  if (!entity) return -1;
  i32 first = -1, end = -1;
  RangeOrOrigin(*this, state, type, first, end);
  if (!(first < end)) return -1;
  Point l = (point - m_ptPosition).Rotate(-(m_Orientation.angle / 60));
  // A scale of 0 would leave no frame to measure in: the point stays unscaled.
  if (m_nObjScale != 0) {
    // At a scale of 200, a point 300 units away lies at 150 in the entity's own units.
    l.x = static_cast<i32>(static_cast<i64>(l.x) * 100 / m_nObjScale);
    l.y = static_cast<i32>(static_cast<i64>(l.y) * 100 / m_nObjScale);
    if (l.HasZ()) l.z = static_cast<i32>(static_cast<i64>(l.z) * 100 / m_nObjScale);
  }
  i32 best = -1;
  u32 bestDist = 0;
  for (i32 i = first; i < end; ++i) {
    const Point s = SpotOffset(entity, i, IsMirrored());
    // Only x and y count. The unsigned arithmetic wraps instead of overflowing, and a negative
    // difference still squares to the right value.
    const u32 dx = static_cast<u32>(s.x) - static_cast<u32>(l.x);
    const u32 dy = static_cast<u32>(s.y) - static_cast<u32>(l.y);
    const u32 d = dx * dx + dy * dy;
    // On a tie the lower spot index wins.
    if (best == -1 || d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}

Point GameObject::GetSpotVisualPos(i32 spot) const {
  const Entity* entity = GetEntity();
  if (!entity || spot == -1) return GetVisualPosNow();
  return LocalToWorld(SpotOffset(entity, spot, IsMirrored()));
}

// Asks the render object at the current clock time, whereas GetSpotVisualPos computes from the
// entity's spot table. Without a render object the answer is the drawn position of the object.
Point GameObject::GetSpotRenderPos(i32 spot) const {
  if (!m_pRenderObj) return GetVisualPosNow();
  i32 position[3] = {0, 0, QTK::kNoHeight};
  m_pRenderObj->GetSpotPos(spot, position, static_cast<u32>(GetClockTime()));
  return Point(position[0], position[1], position[2]);
}

// Gives whole degrees. Without an entity, or for spot -1, it is the object's own rotation.
void GameObject::GetSpotRotation(i32 spot, i32& degrees, Point& axis) const {
  const Entity* entity = GetEntity();
  if (!entity || spot == -1) {
    degrees = m_Orientation.angle / 60;
    axis = AxisPoint();
    return;
  }
  QTK::ComposeAnglesDeg(m_Orientation.angle / 60, SpotAngle(entity, spot), AxisPoint(), kVertical, degrees, axis);
}

}  // namespace ZMB
