// Object motion: the transform setters with their side effects in a fixed
// order (surfaces, map, dirty bits, attached objects), the visual getters that
// work the interpolation out when asked, and the height an object stands on.
#include <algorithm>
#include <cmath>

#include "qtk/sys/math/crAngle.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obMotionWorld.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

using QTK::Point;

namespace {

// Angles are kept in minutes of arc, 60 to a degree, so a full turn is 360 * 60 = 21600 and still
// fits the i16 angle field.
constexpr i32 kTurn = 21600;
constexpr i32 kHalfTurn = 10800;

// k = t - start clamped to 0 .. length.
i64 WindowProgress(i32 t, i32 start, i32 length) {
  // The difference is taken in 64 bits so that distant times cannot overflow. The length must not
  // be negative, since std::clamp needs its lower bound to be no greater than its upper one.
  const i64 k = static_cast<i64>(t) - start;
  return std::clamp<i64>(k, 0, length);
}

// from + (to - from) * k / length, formed in 64 bits.
i32 Lerp(i32 from, i32 to, i64 k, i32 length) {
  // The division truncates toward zero: from 100 to 50 at k = 250 of 1000 gives 100 - 12 = 88. At
  // k == length the result is exactly `to`; a length of 0 must be ruled out by the caller.
  return static_cast<i32>(from + (static_cast<i64>(to) - from) * k / length);
}

}  // namespace

// Works in the order scale, turn, shift, so p is neither scaled nor turned. The percent division
// truncates: an offset of 15 at 50 percent becomes 7.
Point TransformOffset(const Point& o, i32 scale, const Point& p, i32 deg, const Point& axis) {
  Point s(static_cast<i32>(static_cast<i64>(o.x) * scale / 100), static_cast<i32>(static_cast<i64>(o.y) * scale / 100),
          0);
  bool hasZ = false;
  if (o.HasZ()) {
    const i64 z = static_cast<i64>(o.z) * scale / 100;
    // A scaled height that happens to equal the kNoHeight marker is treated as having no height.
    if (z != QTK::kNoHeight) {
      s.z = static_cast<i32>(z);
      hasZ = true;
    }
  }
  const float rad = static_cast<float>(deg) * 0.017453292f;
  Point r = QTK::RotateAroundAxis(axis, s, std::sin(rad), std::cos(rad));
  // The turn ran with z = 0 in place of the missing height; the marker is put back before the sum
  // so that the result has no height either.
  if (!hasZ) r.z = QTK::kNoHeight;
  return r + p;
}

// Ends the position, angle and axis windows together. The setters use it only when a change of
// length 0 leaves no other part of the transform in motion.
void GameObjectData::ResetInterpolation() {
  m_ptPrevPos = Point::Invalid();
  m_PrevOrientation = Orientation();
  m_timePos = m_timePosDelta = 0;
  m_timeAngle = m_timeAngleDelta = 0;
  m_timeAxis = m_timeAxisDelta = 0;
}

// An object without an entity, or whose state has no record, counts as not being a decal. The
// position setters drop the height in such a state and SetAxis ignores the call.
bool GameObject::InTerrainDecalState() const {
  const Entity* entity = GetEntity();
  const Entity::StateRecord* record = entity ? entity->GetState(m_nState, false) : nullptr;
  return record && record->m_bTerrainDecal;
}

// Never returns null: an object without a parent is its own root.
const GameObject* GameObject::Root() const {
  const GameObject* r = this;
  while (r->GetParent()) r = r->GetParent();
  return r;
}

// The narrowing to i16 relies on SetAxis having brought the axis to a length of about 4096. The
// angle in the same record is left alone.
void GameObject::SetAxisField(const Point& a) {
  m_Orientation.x = static_cast<i16>(a.x);
  m_Orientation.y = static_cast<i16>(a.y);
  m_Orientation.z = static_cast<i16>(a.z);
}

// ---------------------------------------------------------------------------
// Setters.

void GameObject::SetPos(const Point& pos, i32 t0, i32 d) {
  // Compared before m_ptPosition is overwritten below; a call that repeats the current position
  // then leaves the attachments where they are.
  const bool same = pos == m_ptPosition;
  Point p = pos;
  if (InTerrainDecalState()) p.z = QTK::kNoHeight;
  const bool hadHeight = m_ptPosition.HasZ();
  // Surfaces are taken off while the object still has its old transform and put back once the new
  // one is stored. Each setter that changes the transform keeps this pairing.
  RemoveSurfaces(-1);
  bool reset = false;
  if (d != 0) {
    if (!IsInterpolating()) {
      EnsureOwnData();
      // The current orientation is stored as the previous one, so that a fresh move does not look
      // like a turn in progress to the comparison further down.
      m_pData->m_PrevOrientation = m_Orientation;
    }
    // The new move starts where the object is seen at t0, not at its old target. Moving x from 0
    // to 100 over 1000 ms and redirected after 400 ms, it starts from 40. This has to read the old
    // position and window, so both are overwritten only later.
    Point prev = GetVisualPos(t0);
    // GetVisualPos fills in a ground height; removing it again lets the move keep following the
    // ground instead of running on a straight line in z.
    if (!hadHeight) prev.z = QTK::kNoHeight;
    m_pData->m_ptPrevPos = prev;
  } else if (IsInterpolating()) {
    // With equal orientations no turn is running either, so the whole interpolation can be dropped
    // at the end of the call.
    if (m_pData->m_PrevOrientation == m_Orientation)
      reset = true;
    else
      m_pData->m_ptPrevPos = p;  // the position window ends, the turns run on
  }
  MapInsertObject(this, p);
  m_nObjFlags |= kDirtyPosition;
  m_ptPosition = p;
  // Forgets the cached ground height of the old place; GetVisualPos looks it up again when it is
  // next needed.
  m_nGroundZ = kNoGroundZ;
  if (GetAttachCount() > 0 && !same) PlaceAttachments(t0, p, m_Orientation.angle, AxisPoint());
  ApplySurfaces(-1);
  if (reset) m_pData->ResetInterpolation();
  // The window is written last because GetVisualPos above still needed the old one. A length of 0
  // makes the getter return the plain position while turns may run on.
  if (IsInterpolating()) {
    m_pData->m_timePos = t0;
    m_pData->m_timePosDelta = d;
  }
}

void GameObject::SetPosInstant(const Point& pos) {
  Point p = pos;
  if (InTerrainDecalState()) p.z = QTK::kNoHeight;
  // Unlike SetPos, this skips the surface and map steps for an object that is in no map, and the
  // attachments are placed even when the position is unchanged.
  const bool inMap = GetMap() != nullptr;
  if (inMap) {
    RemoveSurfaces(-1);
    MapInsertObject(this, p);
  }
  m_ptPosition = p;
  bool reset = false;
  if (IsInterpolating()) {
    if (m_pData->m_PrevOrientation == m_Orientation) {
      reset = true;
    } else {
      m_pData->m_ptPrevPos = p;
      // Ends only the position window; the angle and axis windows keep their times.
      m_pData->m_timePosDelta = 0;
    }
  }
  m_nObjFlags |= kDirtyPosition;
  m_nGroundZ = kNoGroundZ;
  if (GetAttachCount() > 0) PlaceAttachments(GetClockTime(), p, m_Orientation.angle, AxisPoint());
  if (inMap) ApplySurfaces(-1);
  if (reset) m_pData->ResetInterpolation();
}

void GameObject::SetAngle(i32 angle, i32 t0, i32 d) {
  RemoveSurfaces(-1);
  // The remainder keeps its sign: 22200 becomes 600, but -5400 stays -5400. The stored angle
  // therefore lies between -21599 and 21599.
  const i32 a = angle % kTurn;
  bool reset = false;
  if (d != 0) {
    if (!IsInterpolating()) {
      EnsureOwnData();
      // Position and axis are copied as their own previous values, so that only the angle differs
      // and the other parts read as finished.
      m_pData->m_ptPrevPos = m_ptPosition;
      m_pData->m_PrevOrientation.x = m_Orientation.x;
      m_pData->m_PrevOrientation.y = m_Orientation.y;
      m_pData->m_PrevOrientation.z = m_Orientation.z;
    }
    // The turn starts from the angle seen at t0, which still comes from the old window and the old
    // target angle.
    const i32 visual = GetVisualAngle(t0);
    m_pData->m_PrevOrientation.angle = static_cast<i16>(visual);
  } else if (IsInterpolating()) {
    const Orientation& prev = m_pData->m_PrevOrientation;
    // The interpolation may be dropped only if neither a move nor an axis change is under way;
    // otherwise just the angle is brought to its end.
    if (m_pData->m_ptPrevPos == m_ptPosition && prev.x == m_Orientation.x && prev.y == m_Orientation.y &&
        prev.z == m_Orientation.z)
      reset = true;
    else
      m_pData->m_PrevOrientation.angle = static_cast<i16>(a);
  }
  // Must be worked out before the angle and its start time are overwritten. Repeating the same
  // angle with the same start time spares the attachments a second placement.
  const bool unchanged = m_Orientation.angle == a && m_pData->m_timeAngle == t0;
  m_nObjFlags |= kDirtyOrientation | kDirtyHierarchy;
  m_Orientation.angle = static_cast<i16>(a);
  if ((GetEnumFlags() & efHasBillboard) != 0) MapExtendBillboardDirtyBox(this, m_ptPosition);
  if (GetAttachCount() > 0 && !unchanged) PlaceAttachments(t0, m_ptPosition, a, AxisPoint());
  ApplySurfaces(-1);
  if (reset) m_pData->ResetInterpolation();
  if (IsInterpolating()) {
    m_pData->m_timeAngle = t0;
    m_pData->m_timeAngleDelta = d;
  }
}

void GameObject::SetAxis(const Point& axis, i32 t0, i32 d) {
  // A terrain decal keeps its axis; nothing is marked dirty and no window is started.
  if (InTerrainDecalState()) return;
  RemoveSurfaces(-1);
  Point n(0, 0, 0);
  const float fx = static_cast<float>(axis.x), fy = static_cast<float>(axis.y), fz = static_cast<float>(axis.z);
  const float s = fx * fx + fy * fy + fz * fz;
  // Scales the axis to a length of about 4096: (0, 0, 100) has s = 10000, r near 0.01 and so z
  // near 4096. A zero axis skips this and is stored as (0, 0, 0), which avoids an inverse root of
  // 0.
  if (s != 0.0f) {
    const float r = QTK::FastInvSqrt(s);
    n = Point(QTK::SaturatingTrunc(fx * r * 4096.0f), QTK::SaturatingTrunc(fy * r * 4096.0f),
              QTK::SaturatingTrunc(fz * r * 4096.0f));
  }
  bool reset = false;
  if (d != 0) {
    if (!IsInterpolating()) {
      EnsureOwnData();
      m_pData->m_ptPrevPos = m_ptPosition;
      m_pData->m_PrevOrientation.angle = m_Orientation.angle;
    }
    // As with the angle, the change starts from the axis visible at t0, read before the new target
    // is stored.
    const Point visual = GetVisualAxis(t0);
    m_pData->m_PrevOrientation.x = static_cast<i16>(visual.x);
    m_pData->m_PrevOrientation.y = static_cast<i16>(visual.y);
    m_pData->m_PrevOrientation.z = static_cast<i16>(visual.z);
  } else if (IsInterpolating()) {
    // The mirror image of the test in SetAngle: a running move or turn keeps the interpolation
    // alive, and only the axis part is finished.
    if (m_pData->m_ptPrevPos == m_ptPosition && m_pData->m_PrevOrientation.angle == m_Orientation.angle) {
      reset = true;
    } else {
      m_pData->m_PrevOrientation.x = static_cast<i16>(n.x);
      m_pData->m_PrevOrientation.y = static_cast<i16>(n.y);
      m_pData->m_PrevOrientation.z = static_cast<i16>(n.z);
    }
  }
  const bool unchanged = AxisPoint() == n && m_pData->m_timeAxis == t0;
  SetAxisField(n);
  m_nObjFlags |= kDirtyOrientation | kDirtyHierarchy;
  if (GetAttachCount() > 0 && !unchanged) PlaceAttachments(t0, m_ptPosition, m_Orientation.angle, axis);
  ApplySurfaces(-1);
  if (reset) m_pData->ResetInterpolation();
  if (IsInterpolating()) {
    m_pData->m_timeAxis = t0;
    m_pData->m_timeAxisDelta = d;
  }
}

// Joins the given rotation with the object's target orientation, not the one seen at t0. Both
// angles are held to whole degrees, so a stored 5430 counts as 5400, and 400 degrees reduce to
// 24000 % 21600 = 2400. The two setters share t0 and d so that axis and angle run in step.
void GameObject::Rotate(i32 degrees, const Point& axis, i32 t0, i32 d) {
  Point axisOut;
  i32 angleOut = 0;
  QTK::ComposeRotations(AxisPoint(), m_Orientation.angle / 60 * 60, axis,
                        static_cast<i32>(static_cast<i64>(degrees) * 60 % kTurn), axisOut, angleOut);
  SetAxis(axisOut, t0, d);
  SetAngle(angleOut / 60 * 60, t0, d);
}

// The scale has no window and takes effect at once; an equal value returns before surfaces or
// dirty bits are touched.
void GameObject::SetScale(u16 percent) {
  if (percent == m_nObjScale) return;
  RemoveSurfaces(-1);
  m_nObjFlags |= kDirtyScale;
  m_nObjScale = percent;
  if ((GetEnumFlags() & efHasBillboard) != 0) MapExtendBillboardDirtyBox(this, m_ptPosition);
  ApplySurfaces(-1);
}

void GameObject::SetMirrored(bool mirrored) {
  if (mirrored == IsMirrored()) return;
  RemoveSurfaces(-1);
  SetBit(gofMirrored, mirrored);
  m_nObjFlags |= kDirtyFlags;
  // Mirroring flips the x of the spot offsets in GetVisualPos, so attachments move even though
  // this object's own position does not.
  if (GetAttachCount() > 0) PlaceAttachments(GetClockTime(), m_ptPosition, m_Orientation.angle, AxisPoint());
  ApplySurfaces(-1);
}

void GameObject::DetachFromMap() {
  RemoveSurfaces(-1);
  MapRemoveObject(this);
  // The position is made invalid only after the surfaces and the map have released the object. The
  // interpolation is reset only in data the object owns.
  m_ptPosition = Point::Invalid();
  if (HasOwnData()) m_pData->ResetInterpolation();
}

// ---------------------------------------------------------------------------
// Visual getters.

Point GameObject::GetVisualPos(i32 t) const {
  const GameObjectData& data = *m_pData;
  // An attached object's place is derived from its parent's visual transform at the same time t,
  // so a chain of attachments resolves recursively up to the root.
  if (const GameObject* parent = data.m_pParent) {
    // A bone attachment takes the parent's position as it is, with no spot offset.
    if (m_nObjFlags & gofBoneAttach) return parent->GetVisualPos(t);
    const Point pp = parent->GetVisualPos(t);
    const Point pa = parent->GetVisualAxis(t);
    const i32 deg = parent->GetVisualAngle(t) / 60;
    const Entity* pe = parent->GetEntity();
    Point o = pe ? pe->GetSpotPos(data.m_idxAttachSpot) : Point(0, 0, 0);
    if (parent->IsMirrored()) o.x = -o.x;
    const Point w = TransformOffset(o, parent->m_nObjScale, pp, deg, pa);
    // If the spot or the parent gives no height, the parent's height is used.
    i32 z = w.HasZ() ? w.z : pp.z;
    if (m_nObjFlags & gofOnGround) {
      z = GetGroundHeight(w);
      // For a child on the ground, its own z acts as an offset above it: ground 1200 and z 50 give
      // 1250.
      if (z != QTK::kNoHeight && m_ptPosition.HasZ()) z = QTK::Detail::WrapAdd(z, m_ptPosition.z);
    }
    return Point(w.x, w.y, z);
  }
  if (IsInterpolating() && data.m_timePosDelta != 0) {
    const i32 len = data.m_timePosDelta;
    const i64 k = WindowProgress(t, data.m_timePos, len);
    const Point& prev = data.m_ptPrevPos;
    const Point& pos = m_ptPosition;
    Point r(Lerp(prev.x, pos.x, k, len), Lerp(prev.y, pos.y, k, len), QTK::kNoHeight);
    // With no height at either end, the ground is looked up under each intermediate point, so the
    // object follows hills. If one end has a height, the other borrows the ground there and z runs
    // in a straight line between them.
    if (!pos.HasZ() && !prev.HasZ()) {
      r.z = GetGroundHeight(r);
    } else {
      const i32 to = pos.HasZ() ? pos.z : GetGroundHeight(pos);
      const i32 from = prev.HasZ() ? prev.z : GetGroundHeight(prev);
      r.z = Lerp(from, to, k, len);
    }
    return r;
  }
  if (m_ptPosition.HasZ()) return m_ptPosition;
  // The lookup is done once and kept until a position setter clears it, so a resting object does
  // not query the terrain on every call.
  if (m_nGroundZ == kNoGroundZ) m_nGroundZ = GetGroundHeight(m_ptPosition);
  return Point(m_ptPosition.x, m_ptPosition.y, m_nGroundZ);
}

i32 GameObject::GetVisualAngle(i32 t) const {
  const GameObjectData& data = *m_pData;
  if (data.m_pParent && !(m_nObjFlags & gofLockedOrientation)) {
    // The refresh must come before the cached orientation is read, as it brings that cache to time
    // t.
    RefreshAttachOrientation(t);
    return data.m_cachedAttachOrient.angle;
  }
  if (!IsInterpolating() || data.m_timeAngleDelta == 0) return m_Orientation.angle;
  const i64 k = WindowProgress(t, data.m_timeAngle, data.m_timeAngleDelta);
  // Picks the shorter way round: from 21000 to 600 the difference -20400 becomes 1200, and halfway
  // the angle is 21600 % 21600 = 0. In the other direction the result can be negative, -600
  // standing for 21000, so callers must accept both signs.
  i64 diff = (static_cast<i64>(m_Orientation.angle) - data.m_PrevOrientation.angle) % kTurn;
  if (diff < -kHalfTurn) diff += kTurn;
  if (diff > kHalfTurn) diff -= kTurn;
  return static_cast<i32>((diff * k / data.m_timeAngleDelta + data.m_PrevOrientation.angle) % kTurn);
}

Point GameObject::GetVisualAxis(i32 t) const {
  const GameObjectData& data = *m_pData;
  if (data.m_pParent && !(m_nObjFlags & gofLockedOrientation)) {
    RefreshAttachOrientation(t);
    const Orientation& o = data.m_cachedAttachOrient;
    return Point(o.x, o.y, o.z);
  }
  if (!IsInterpolating() || data.m_timeAxisDelta == 0) return AxisPoint();
  const i64 k = WindowProgress(t, data.m_timeAxis, data.m_timeAxisDelta);
  // Turns the elapsed part into a weight from 0 to 4096, so 250 of 1000 gives 1024.
  const i32 w = static_cast<i32>(k * 4096 / data.m_timeAxisDelta);
  const Orientation& prev = data.m_PrevOrientation;
  return QTK::SlerpAxis(Point(prev.x, prev.y, prev.z), AxisPoint(), w);
}

namespace {

// What is left of a window of the root at its clock time now.
i32 TimeLeft(const GameObject& root, i32 start, i32 length) {
  // A window starting at 1000 with length 500 has 300 left at 1200. A finished window, or a root
  // that does not interpolate, gives 0.
  if (!root.IsInterpolating() || length <= 0) return 0;
  const i64 end = static_cast<i64>(start) + length;
  const i64 now = root.GetClockTime();
  return now < end ? static_cast<i32>(end - now) : 0;
}

}  // namespace

// The root is asked because an attached object is carried along by the windows of its topmost
// parent.
i32 GameObject::GetTimeToPosInterpolationEnd() const {
  const GameObject& r = *Root();
  return TimeLeft(r, r.m_pData->m_timePos, r.m_pData->m_timePosDelta);
}

i32 GameObject::GetTimeToAngleInterpolationEnd() const {
  const GameObject& r = *Root();
  return TimeLeft(r, r.m_pData->m_timeAngle, r.m_pData->m_timeAngleDelta);
}

i32 GameObject::GetTimeToAxisInterpolationEnd() const {
  const GameObject& r = *Root();
  return TimeLeft(r, r.m_pData->m_timeAxis, r.m_pData->m_timeAxisDelta);
}

// Returns a clock time, not a remaining time: the latest end among the windows still running. With
// ends 900, 1500 and 2200 at time 1000 it gives 2200; 0 means that none is running.
i32 GameObject::GetInterpolationEndTime() const {
  const GameObject& r = *Root();
  if (!r.IsInterpolating()) return 0;
  const GameObjectData& data = *r.m_pData;
  const i64 now = r.GetClockTime();
  i64 best = 0;
  const i32 windows[3][2] = {{data.m_timePos, data.m_timePosDelta},
                             {data.m_timeAngle, data.m_timeAngleDelta},
                             {data.m_timeAxis, data.m_timeAxisDelta}};
  for (const auto& w : windows) {
    const i64 end = static_cast<i64>(w[0]) + w[1];
    if (w[1] > 0 && end > now && end > best) best = end;
  }
  return static_cast<i32>(best);
}

bool GameObject::IsOrientationAnimated() const {
  for (const GameObject* o = this; o; o = o->GetParent())
    if (o->m_nObjFlags & kDirtyOrientation) return true;
  const GameObject& r = *Root();
  // Tests the window lengths, not the clock, so a window that has run out still counts until its
  // length is cleared.
  return r.IsInterpolating() && (r.m_pData->m_timeAngleDelta > 0 || r.m_pData->m_timeAxisDelta > 0);
}

bool GameObject::IsPositionAnimated() const {
  if (m_nObjFlags & kDirtyPosition) return true;
  const GameObject* parent = GetParent();
  if (!parent) return IsInterpolating() && m_pData->m_timePosDelta >= 1;
  // A turning parent also moves its children, since their spots swing around it; its orientation
  // therefore counts as movement here.
  return parent->IsPositionAnimated() || parent->IsOrientationAnimated();
}

bool GameObject::IsHierarchyDirty() const {
  for (const GameObject* o = this; o; o = o->GetParent())
    if (o->m_nObjFlags & kDirtyHierarchy) return true;
  return false;
}

// Gives the average velocity over the whole window, whatever the clock says: 300 units in 1500 ms
// give 300 * 1000 / 1500 = 200 per second.
void GameObject::GetVelocityVector(Point& out) const {
  const GameObjectData& data = *m_pData;
  if (!IsInterpolating() || data.m_timePosDelta == 0) {
    out = Point(0, 0, 0);
    return;
  }
  const Point& pos = m_ptPosition;
  const Point& prev = data.m_ptPrevPos;
  i32 dz = QTK::kNoHeight;
  if (pos.HasZ() || prev.HasZ()) {
    const i32 to = GetGroundHeight(pos);
    const i32 from = GetGroundHeight(prev);
    // The vertical part stays without a height unless both ends have a known ground height.
    if (to != QTK::kNoHeight && from != QTK::kNoHeight) dz = QTK::Detail::WrapSub(to, from);
  }
  auto scaled = [](i64 v) { return static_cast<i32>(v * 1000); };
  const Point v(scaled(static_cast<i64>(pos.x) - prev.x), scaled(static_cast<i64>(pos.y) - prev.y),
                dz == QTK::kNoHeight ? QTK::kNoHeight : scaled(dz));
  out = v / data.m_timePosDelta;
}

// ---------------------------------------------------------------------------
// Ground height and bridges.

namespace {

float Len2D(const Point& a, const Point& b) { return static_cast<float>((b - a).Len2D()); }

// The progress 0 .. 1000 along the bridge at (x, y) and the segment it lies on.
// A segment of length 0 counts as passed.
i32 BridgeProgress(const std::vector<Point>& pts, const Point& at, i32& segment) {
  // Needs four points. The position is projected onto the line from the first to the last and
  // compared with the relative distances f1 and f2 of the middle points. With points at x = 0,
  // 100, 300, 400 and a position at 200, u is 0.5, which lies in segment 1 at (0.5 - 0.25) / 0.5,
  // or 500.
  const Point& a = pts[0];
  const Point& d = pts[3];
  const float vx = static_cast<float>(static_cast<i64>(d.x) - a.x);
  const float vy = static_cast<float>(static_cast<i64>(d.y) - a.y);
  const float lenV = Len2D(a, d);
  const float vv = vx * vx + vy * vy;
  // These defaults mean the far end of the last segment, and remain when the bridge has no length.
  float q = 1.0f;
  segment = 2;
  if (lenV > 0.0f && vv > 0.0f) {
    const float f1 = Len2D(a, pts[1]) / lenV;
    const float f2 = Len2D(a, pts[2]) / lenV;
    const float u = (static_cast<float>(static_cast<i64>(at.x) - a.x) * vx +
                     static_cast<float>(static_cast<i64>(at.y) - a.y) * vy) /
                    vv;
    if (f1 > 0.0f && u < f1) {
      segment = 0;
      q = u / f1;
    } else if (f2 - f1 > 0.0f && u < f2) {
      segment = 1;
      q = (u - f1) / (f2 - f1);
    } else if (1.0f - f2 > 0.0f) {
      q = (u - f2) / (1.0f - f2);
    }
  }
  // Positions before the first or beyond the last point are held to the height of that end.
  return std::clamp(QTK::SaturatingTrunc(static_cast<double>(q) * 1000.0), 0, 1000);
}

}  // namespace

i32 GameObject::GetGroundHeight(const Point& p) const {
  const Terrain* terrain = RealmTerrain();
  // Without a terrain the answer is the same marker that means "not cached", so GetVisualPos asks
  // again next time.
  if (!terrain) return kNoGroundZ;
  const i32 ground = TerrainGroundHeight(*terrain, p);
  // Objects on water take the higher of ground and water surface and never reach the bridge
  // handling.
  if (m_nObjFlags & gofOnWater) return std::max(ground, TerrainWaterHeight(*terrain, p));
  if (TerrainPassAt(*terrain, p) & 0x2) {
    const ClassInfo* cls = GetClass();
    // The record is loaded on first need, and only for classes that may stand on bridges.
    if (cls && cls->place_on_bridge && !m_pData->m_pBridgePoints) LoadBridgeRecord();
    if (BridgeRecord* bridge = m_pData->m_pBridgePoints) {
      const i32 r = BridgeProgress(bridge->points, p, bridge->segment);
      const i32 s = bridge->segment;
      // Mixes the heights at the segment's two ends by progress: r = 250 between 100 and 200 gives
      // 125. The segment is at most 2, so s + 1 stays within the four points. The ground wins
      // where it is higher.
      const i64 bz = ((1000 - r) * static_cast<i64>(bridge->points[s].z) +
                      r * static_cast<i64>(bridge->points[s + 1].z)) /
                     1000;
      return static_cast<i32>(std::max<i64>(ground, bz));
    }
  } else if (m_pData->m_pBridgePoints) {
    // Off the bridge cells the record is dropped. This const getter therefore changes the object's
    // bridge data, and a query for some other point does so too.
    const_cast<GameObject*>(this)->ClearBridgePoints();
  }
  return ground;
}

// ---------------------------------------------------------------------------
// Transforms.

Point GameObject::LocalToWorld(const Point& local) const {
  // The clock is read once so that angle, axis and position belong to the same moment.
  const i32 now = GetClockTime();
  const i32 deg = GetVisualAngle(now) / 60;
  const Point axis = GetVisualAxis(now);
  // A missing local height counts as 0, so the result takes its height from the object's visual
  // position plus any turned offset.
  const Point offset = TransformOffset(Point(local.x, local.y, local.HasZ() ? local.z : 0), m_nObjScale,
                                       Point(0, 0, 0), deg, axis);
  return offset + GetVisualPos(now);
}

// A turned rectangle need not keep its corner order, so all four corners are transformed and their
// extremes taken. Only x and y are replaced; the heights stay those of the local box.
QTK::Box GameObject::LocalBoxToWorld(const QTK::Box& local) const {
  const Point corners[4] = {Point(local.min.x, local.min.y), Point(local.min.x, local.max.y),
                            Point(local.max.x, local.min.y), Point(local.max.x, local.max.y)};
  QTK::Box out = local;
  for (int i = 0; i < 4; ++i) {
    const Point w = LocalToWorld(corners[i]);
    if (i == 0) {
      out.min.x = out.max.x = w.x;
      out.min.y = out.max.y = w.y;
      continue;
    }
    out.min.x = std::min(out.min.x, w.x);
    out.min.y = std::min(out.min.y, w.y);
    out.max.x = std::max(out.max.x, w.x);
    out.max.y = std::max(out.max.y, w.y);
  }
  return out;
}

QTK::Box GameObject::GetVisualBBox() const {
  const Point v = GetVisualPosNow();
  const Entity* entity = GetEntity();
  // Without an entity the box shrinks to the single point where the object is seen.
  if (!entity) return QTK::Box(v, v);
  Point min, max;
  entity->GetBoundingBox(m_nState, min, max);
  return QTK::Box(min + v, max + v);
}

void GameObject::GetVisualBoundingSphere(Point& centre, i32& radius) const {
  const Entity* entity = GetEntity();
  if (!entity) {
    centre = GetVisualPosNow();
    radius = 0;
    return;
  }
  const Entity::StateRecord* record = entity->GetState(m_nState, false);
  if (!record) {
    centre = Point(0, 0, 0);
    radius = 0;
    return;
  }
  centre = record->m_ptSphereCentre;
  radius = record->m_nSphereRadius;
}

}  // namespace ZMB
