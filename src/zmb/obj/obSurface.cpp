// The object's entity surfaces in the realm's terrain. Every transform or
// state change takes them out before it acts and stamps them again after:
// bridge and gate kinds stamp pass values that let units cross, blockpass
// blocks pass cells, terrain paints types and height flattens the drawn
// ground. Nothing records who stamped what: removal restores types and heights
// from the base layers and rebuilds the pass layer in the affected box, then
// the neighbours there stamp their kinds again.
//
// With the polygon cache in use an object's world polygons stay those of its
// last stamp until the next removal, so that removal takes away exactly what
// was stamped even when the drawn transform has moved on since.
#include <algorithm>
#include <unordered_map>

#include "qtk/sys/math/crIntersect.h"
#include "vnx/math/vnxGeometry.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obMotionWorld.h"
#include "zmb/obj/obObject.h"
#include "zmb/obj/obRenderObj.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/obj/obSurface.h"
#include "zmb/obj/obTerrainTypes.h"

namespace ZMB {

using QTK::Box;
using QTK::Point;
using QTK::Vector3F;

namespace {

// The polygons of the kinds an object has cached.
struct CachedPolygons {
  // An element is meaningful only while its bit in present is set; the store and find functions
  // keep the two in step.
  std::array<SurfacePolygon, Entity::kSurfaceKinds> polygons;
  QTK::u32 present = 0;
};

// Keyed by address and owning no object, so an entry has to be dropped before the object's memory
// can be reused, or a new object at that address would inherit its polygons.
std::unordered_map<const GameObject*, CachedPolygons>& PolygonCache() {
  static std::unordered_map<const GameObject*, CachedPolygons> s_cache;
  return s_cache;
}

bool CacheInUse() { return g_ObjSurfaceCache.Get() != 0; }

// The list each kind's polygon is read into while triangles are collected.
SurfacePolygon& CollectionList() {
  // One list serves all calls, including recursive ones. This works because
  // CollectSurfaceTriangles finishes reading it before it descends to the attached objects.
  static SurfacePolygon s_list;
  return s_list;
}

bool IsUnplaced(const Point& p) { return p.x == -1 && p.y == -1; }

// The current realm and its terrain, unless there is none or its pass edits
// are suspended.
Realm* StampingRealm() {
  Realm* realm = g_pGameSession ? g_pGameSession->GetCurrentRealm() : nullptr;
  if (!realm || realm->IsPassEditSuspended() || !realm->GetTerrain()) return nullptr;
  return realm;
}

// Summed in 64 bits, as three large coordinates could overflow 32.
i32 Centroid(i32 a, i32 b, i32 c) { return static_cast<i32>((static_cast<i64>(a) + b + c) / 3); }

bool InsideMap(const Terrain& t, const Point& p) { return p.x >= 0 && p.y >= 0 && p.x < t.mapWidth && p.y < t.mapHeight; }

Vector3F ToFloat(const Point& p) {
  return Vector3F{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// The square of 1e6 units. Distances are compared squared, which avoids the root, and a hit at or
// beyond this limit does not replace the point.
constexpr float kFarSq = 1e12f;

// Keeps the hit when it is nearer to the origin than the best so far.
void KeepNearest(const Vector3F& origin, const Vector3F& candidate, float& best, Vector3F& hit) {
  const float d = QTK::LengthSq3(candidate - origin);
  if (d < best) {
    best = d;
    hit = candidate;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The polygon cache.

bool FindCachedSurfacePolygon(const GameObject* object, i32 kind, SurfacePolygon& polygon) {
  auto& cache = PolygonCache();
  if (cache.empty() || kind < 0 || kind >= Entity::kSurfaceKinds) return false;
  auto found = cache.find(object);
  if (found == cache.end() || !(found->second.present & (1u << kind))) return false;
  // A hit replaces the whole list, whereas GetSurfacePolygon appends when it has to compute. A
  // miss leaves the list alone.
  polygon = found->second.polygons[static_cast<size_t>(kind)];
  return true;
}

void StoreCachedSurfacePolygon(const GameObject* object, i32 kind, const SurfacePolygon& polygon) {
  if (kind < 0 || kind >= Entity::kSurfaceKinds) return;
  CachedPolygons& entry = PolygonCache()[object];
  // The first polygon stored stays until ForgetCachedSurfaces. Overwriting it with a later
  // transform would make removal clear other cells than those stamped.
  if (entry.present & (1u << kind)) return;
  entry.polygons[static_cast<size_t>(kind)] = polygon;
  entry.present |= 1u << kind;
}

i32 ForgetCachedSurfaces(const GameObject* object) {
  auto& cache = PolygonCache();
  if (cache.empty()) return 0;
  auto found = cache.find(object);
  if (found == cache.end()) return 0;
  const i32 kinds = __builtin_popcount(found->second.present);
  cache.erase(found);
  return kinds;
}

// ---------------------------------------------------------------------------
// World polygons and the triangle collection.

bool InSurfaceHeightBand(const Terrain& terrain, const Entity::Surface& s) {
  const Point& A = s.points[0];
  const Point& B = s.points[1];
  const Point& C = s.points[2];
  const i64 h = terrain.GetGroundHeight(Point(Centroid(A.x, B.x, C.x), Centroid(A.y, B.y, C.y)));
  const i64 lowest = std::min({A.z, B.z, C.z});
  const i64 highest = std::max({A.z, B.z, C.z});
  // With ground at 100, a maximum of 50 and a minimum of -20, a triangle from 140 to 300 is in the
  // band (140 < 150 and 300 > 80), while one whose lowest vertex is at 150 is not. Both
  // comparisons are strict.
  return lowest < h + g_IgnoreHeightHackMax.Get() && highest > h + g_IgnoreHeightHackMin.Get();
}

// Gives a kind's triangles in world units, from the cache if present, otherwise by transforming
// the visual record of the current state with the drawn position, angle and axis. Callers should
// pass an empty list, because a cached result replaces its contents and a computed one is added to
// them. Without a record or surfaces the list is unchanged.
void GameObject::GetSurfacePolygon(i32 kind, SurfacePolygon& polygon) const {
  const bool cached = CacheInUse();
  if (cached && FindCachedSurfacePolygon(this, kind, polygon)) return;
  const Entity* e = GetEntity();
  const Entity::StateRecord* r = e ? e->GetState(m_nState, true) : nullptr;
  if (!r || kind < 0 || kind >= Entity::kSurfaceKinds || r->m_surfaces[static_cast<size_t>(kind)].empty()) return;
  const i32 t = GetClockTime();
  // Angles are held in sixtieths of a degree, so 5400 becomes 90; the division drops any part of a
  // degree.
  const i32 deg = GetVisualAngle(t) / 60;
  const Point axis = GetVisualAxis(t);
  const Point p = GetVisualPos(t);
  const bool mirrored = IsMirrored();
  const size_t start = polygon.size();
  for (const Entity::Surface& s : r->m_surfaces[static_cast<size_t>(kind)]) {
    Entity::Surface w;
    w.value = s.value;
    for (int i = 0; i < 3; ++i) {
      Point local = s.points[i];
      // Mirroring acts on the local x, so it must precede scaling and rotation.
      if (mirrored) local.x = QTK::Detail::WrapSub(0, local.x);
      w.points[i] = TransformOffset(local, m_nObjScale, p, deg, axis);
    }
    polygon.push_back(w);
  }
  // Only the triangles added by this call are stored, not those the caller already had in the
  // list.
  if (cached) StoreCachedSurfacePolygon(this, kind, SurfacePolygon(polygon.begin() + start, polygon.end()));
}

bool GameObject::GetWorldSurfaceBounds(Box& box) const {
  const Entity* e = GetEntity();
  Box b(Point(0, 0), Point(0, 0));
  if (e) e->GetSurfaceBounds(m_nState, b, true);
  if (b.IsEmpty()) return false;
  if (IsMirrored()) {
    // Negating x swaps the ends of the range: 10..30 becomes -30..-10. The old minimum is saved
    // because the first assignment overwrites it.
    const i32 minX = b.min.x;
    b.min.x = QTK::Detail::WrapSub(0, b.max.x);
    b.max.x = QTK::Detail::WrapSub(0, minX);
  }
  box = LocalBoxToWorld(b);
  return true;
}

void GameObject::CollectSurfaceTriangles(SurfaceTriangles& set, i32 mask) const {
  if (mask == 0) return;
  const Entity* e = GetEntity();
  if (!e) return;
  // Both flags must be set to leave an object out here, while ApplySurfaces already stops at
  // efNoSurfaces alone. RemoveSurfaces sets both for this reason, so that the object is hidden
  // from collection as well.
  if ((GetEnumFlags() & (efNoSurfaces | efNoGeometricSurf)) == (efNoSurfaces | efNoGeometricSurf)) return;
  const Realm* realm = StampingRealm();
  if (!realm || IsUnplaced(m_ptPosition)) return;
  const Terrain& terrain = *realm->GetTerrain();

  Box world;
  if (!GetWorldSurfaceBounds(world)) return;
  set.box.Union(world);

  SurfacePolygon& polygon = CollectionList();
  for (i32 k = 0; k < Entity::kSurfaceKinds; ++k) {
    if (!(static_cast<u32>(mask) & (1u << k))) continue;
    polygon.clear();
    // May answer from the cache. During a removal this yields the triangles of the last stamp
    // rather than those of the present transform.
    GetSurfacePolygon(k, polygon);
    for (const Entity::Surface& s : polygon) {
      const Point& A = s.points[0];
      const Point& B = s.points[1];
      const Point& C = s.points[2];
      // A triangle with a corner outside the map is dropped whole, not clipped.
      if (!InsideMap(terrain, A) || !InsideMap(terrain, B) || !InsideMap(terrain, C)) continue;
      // The height band applies to blockpass only, and a negative maximum switches the test off.
      if (k == 9 && g_IgnoreHeightHackMax.Get() >= 0 && !InSurfaceHeightBand(terrain, s)) continue;
      set.triangles[static_cast<size_t>(k)].push_back(TerrainTriangle{{A, B, C}});
      // Pushed in step with triangles[0], so types[i] belongs to terrain triangle i;
      // SetTypeTriangles takes both lists with a single count. A filter added between the two
      // pushes would break the pairing.
      if (k == 0) set.types.push_back(SurfaceTerrainRemap(s.value));
    }
  }
  // Attached objects do not stamp for themselves, as ApplySurfaces and RemoveSurfaces return early
  // for them. Their triangles therefore join the set of the parent.
  for (const GameObject* child : m_pData->m_attaches)
    if (child) child->CollectSurfaceTriangles(set, mask);
}

// ---------------------------------------------------------------------------
// Stamping and removal.

void GameObject::ApplySurfaces(i32 mask) {
  // Stamps the chosen kinds of this object and its attached objects from the current state and
  // transform. It does nothing for an attached or unplaced object, nor while the realm's pass
  // edits are suspended. Callers that change state or transform run RemoveSurfaces first, since
  // nothing here takes away an earlier stamp.
  if (m_pData->m_pParent || mask == 0 || !GetEntity() || (GetEnumFlags() & efNoSurfaces)) return;
  Realm* realm = StampingRealm();
  if (!realm || IsUnplaced(m_ptPosition)) return;
  u32 kinds = static_cast<u32>(mask);
  // The arc goes into the same pass layer as blockpass, so the object's own blockpass is stamped
  // again after it. This also covers the arc pass in RemoveSurfaces, where neighbours are asked
  // for asBridgeArc alone.
  if (kinds & asBridgeArc) kinds |= asBlockPass;
  SurfaceTriangles set;
  CollectSurfaceTriangles(set, static_cast<i32>(kinds));
  Terrain& terrain = *realm->GetTerrain();
  const auto& tri = set.triangles;
  // Takes the value before the mask, while SetPassTriangles expects the mask first.
  auto stampPass = [&](int kind, QTK::u8 value, QTK::u8 passMask) {
    const auto& list = tri[static_cast<size_t>(kind)];
    if (!list.empty()) terrain.SetPassTriangles(list.data(), static_cast<i32>(list.size()), passMask, value);
  };
  // Later stamps land on top where triangles overlap: the bridge kinds come first, then blockpass,
  // then gate, so a gate has the last word on the bits in its mask.
  stampPass(1, 2, 7);
  stampPass(2, 6, 7);
  stampPass(9, 8, 15);
  stampPass(6, 1, 7);
  // The closing false means stamping; RemoveSurfaces passes true to the same two calls to restore
  // the base layers.
  if (!tri[0].empty()) terrain.SetTypeTriangles(tri[0].data(), set.types.data(), static_cast<i32>(tri[0].size()), false);
  if (!tri[5].empty()) terrain.SetVisibleHeightTriangles(tri[5].data(), static_cast<i32>(tri[5].size()), false);
}

// Undoes the chosen kinds of the last stamp and lets neighbours repair the area. It has to run
// before the state or transform changes, because the box, and without the cache also the
// triangles, come from the current values.
void GameObject::RemoveSurfaces(i32 mask) {
  if (IsUnplaced(m_ptPosition)) return;
  // An attached object has no stamp of its own to undo. Dropping its polygons makes the next
  // collection by its parent use its present transform.
  if (m_pData->m_pParent) {
    ForgetCachedSurfaces(this);
    return;
  }
  if (mask == 0 || !GetEntity()) return;
  const u32 enumFlags = GetEnumFlags();
  if (enumFlags & efNoSurfaces) return;
  Realm* realm = StampingRealm();
  if (!realm) {
    // While pass edits are suspended the object may move on: the stamp that
    // follows their end must come from where it stands then.
    ForgetCachedSurfaces(this);
    return;
  }
  SurfaceTriangles set;
  // Collected before the cache is dropped, since the cached polygons are the record of what was
  // stamped. Forgetting them afterwards lets the next stamp compute new ones.
  CollectSurfaceTriangles(set, mask);
  ForgetCachedSurfaces(this);

  // Hidden from the neighbours' re-stamping below.
  const u32 saved = enumFlags & (efNoSurfaces | efNoGeometricSurf);
  SetEnumFlags(efNoSurfaces | efNoGeometricSurf);
  Terrain& terrain = *realm->GetTerrain();
  const auto& tri = set.triangles;
  // Base types are restored first and the neighbours stamp theirs over them. The other order would
  // wipe the neighbours' terrain inside these triangles.
  if (!tri[0].empty()) {
    terrain.SetTypeTriangles(tri[0].data(), set.types.data(), static_cast<i32>(tri[0].size()), true);
    realm->ReapplySurfaces(asTerrain, set.box);
  }
  // The non-empty lists decide which kinds neighbours repeat. Blockpass and gates come before the
  // bridges, so bridge stamps are not lost under a later repetition of those two.
  if (!tri[9].empty() || !tri[6].empty()) realm->ReapplySurfaces(asBlockPass | asGate, set.box);
  if (!tri[1].empty()) realm->ReapplySurfaces(asBridgeArc, set.box);
  if (!tri[2].empty()) realm->ReapplySurfaces(asBridgeColumn, set.box);
  if (!tri[5].empty()) terrain.SetVisibleHeightTriangles(tri[5].data(), static_cast<i32>(tri[5].size()), true);
  ClearEnumFlags(efNoSurfaces | efNoGeometricSurf);
  if (saved) SetEnumFlags(saved);
}

// ---------------------------------------------------------------------------
// Ray tests.

bool IntersectRayCollisionSpheres(const Entity& entity, i32 state, const Vector3F& o, const Vector3F& d,
                                  Vector3F& hit) {
  const auto* spheres = entity.GetCollisionSpheres(state, true);
  if (!spheres) return false;
  bool any = false;
  float best = kFarSq;
  for (const Entity::CollisionSphere& s : *spheres) {
    QTK::SphereF sphere{Vector3F{static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.z)},
                        static_cast<float>(s.radius)};
    Vector3F at;
    // A result of -1 is a miss. Every sphere is tested, as the list has no order by distance.
    if (IntersectRaySphere(o, d, sphere, at) == -1) continue;
    any = true;
    KeepNearest(o, at, best, hit);
  }
  return any;
}

bool IntersectRayCollisionBoxes(const Entity& entity, i32 state, const Vector3F& o, const Vector3F& d,
                                Vector3F& hit) {
  const auto* boxes = entity.GetCollisionBoxes(state, true);
  if (!boxes) return false;
  // Each box is tested as this unit cube in its own frame. The matrix rows are its three edges and
  // its centre, so with a first edge of (200, 0, 0) and a centre x of 50, the cube's face at 0.5
  // lies at 0.5 * 200 + 50 = 150.
  static const QTK::BoxF kUnit{Vector3F{-0.5f, -0.5f, -0.5f}, Vector3F{0.5f, 0.5f, 0.5f}};
  bool any = false;
  float best = kFarSq;
  for (const Entity::CollisionBox& b : *boxes) {
    QTK::Matrix4F m;
    for (int r = 0; r < 3; ++r)
      m.SetRow3(r, Vector3F{static_cast<float>(b.edges[r][0]), static_cast<float>(b.edges[r][1]),
                            static_cast<float>(b.edges[r][2])});
    m.SetRow3(3, Vector3F{static_cast<float>(b.centre[0]), static_cast<float>(b.centre[1]),
                          static_cast<float>(b.centre[2])});
    QTK::Matrix4F inverse;
    // A box with a zero or dependent edge is flat and has no inverse, so it cannot be hit.
    if (!QTK::Inverse(m, inverse)) continue;
    Vector3F at;
    // The origin is transformed as a point and the direction as a vector, which leaves the
    // translation out of the direction.
    if (IntersectRayBox(QTK::TransformCoord(o, inverse), QTK::TransformNormal(d, inverse), kUnit, at) == -1)
      continue;
    any = true;
    // The hit is taken back to entity coordinates before comparing, because distances in the
    // frames of different boxes have different scales.
    KeepNearest(o, QTK::TransformCoord(at, m), best, hit);
  }
  return any;
}

bool IntersectRaySurfaces(const Entity& entity, i32 state, const Vector3F& o, const Vector3F& d, Vector3F& hit,
                          i32 kind) {
  const Entity::StateRecord* r = entity.GetState(state, true);
  if (!r || kind < 0 || kind >= Entity::kSurfaceKinds) return false;
  // The switch happens before the list is chosen, and IntersectRay relies on it when it asks for
  // kind 3 alone.
  if (kind == 3 && r->m_surfaces[3].empty()) kind = 9;
  bool any = false;
  float best = kFarSq;
  for (const Entity::Surface& s : r->m_surfaces[static_cast<size_t>(kind)]) {
    Vector3F at;
    if (!VNX::RayTriangleIntersect(ToFloat(s.points[0]), ToFloat(s.points[1]), ToFloat(s.points[2]), o, d, &at))
      continue;
    any = true;
    KeepNearest(o, at, best, hit);
  }
  return any;
}

// Moves the ray into the object's frame, rejects it against a box, then refines the hit with the
// state's shapes and returns it in world units. A box supplied by the render object is final and
// skips the refinement. The output point is written only on success.
bool GameObject::IntersectRay(const Point& origin, const Point& direction, Point& out, bool precise) const {
  const Entity* e = GetEntity();
  QTK::BoxF box;
  bool fromRender = false;
  i32 bmin[3] = {0, 0, 0}, bmax[3] = {0, 0, 0};
  if (m_pRenderObj && m_pRenderObj->GetGameBox(bmin, bmax)) {
    box = QTK::BoxF{ToFloat(Point(bmin[0], bmin[1], bmin[2])), ToFloat(Point(bmax[0], bmax[1], bmax[2]))};
    fromRender = true;
  } else {
    // The entity may be null only when the render object supplied the box. The refinement below
    // uses it without a check because it runs only for the other case.
    if (!e) return false;
    Point min, max;
    e->GetBoundingBox(m_nState, min, max);
    Box local(min, max);
    Box surfaces(Point(0, 0), Point(0, 0));
    e->GetSurfaceBounds(m_nState, surfaces, true);
    // Surfaces may reach beyond the bounding box; joining them keeps the early box test from
    // rejecting a ray that would hit one.
    local.Union(surfaces);
    box = QTK::BoxF{ToFloat(local.min), ToFloat(local.max)};
  }

  // The object's frame: its target orientation in whole degrees, scaled, at
  // its drawn position now.
  const float radians = static_cast<float>(m_Orientation.angle / 60) * (3.14159265f / 180.0f);
  QTK::Matrix4F m = QTK::MatrixRotationAxis(
      Vector3F{static_cast<float>(m_Orientation.x), static_cast<float>(m_Orientation.y),
               static_cast<float>(m_Orientation.z)},
      radians);
  const float scale = static_cast<float>(m_nObjScale) * 0.01f;
  // Scale goes into the three axis rows before the position is set in row 3, so the position
  // itself is not scaled. A scale of 150 gives a factor of 1.5.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] *= scale;
  Point pos = GetVisualPos(GetClockTime());
  // The marker for "no height" must not enter the matrix as a real coordinate, so such an object
  // is tested at height 0.
  if (!pos.HasZ()) pos.z = 0;
  m.SetRow3(3, ToFloat(pos));
  QTK::Matrix4F inverse;
  // A scale of 0 leaves the matrix without an inverse, and the object cannot be hit.
  if (!QTK::Inverse(m, inverse)) return false;
  const Vector3F o = QTK::TransformCoord(ToFloat(origin), inverse);
  const Vector3F d = QTK::TransformNormal(ToFloat(direction), inverse);

  Vector3F boxHit;
  if (IntersectRayBox(o, d, box, boxHit) == -1) return false;
  // The box hit is the answer for a state that has no finer shapes.
  Vector3F local = boxHit;
  if (!fromRender) {
    const i32 state = m_nState;
    if (precise) {
      // Precise mode accepts only walk surfaces, kind 10. A state without them is a miss, even
      // though its box was hit.
      if (e->GetSurfaceCount(state, 10, true) == 0) return false;
      Vector3F at = boxHit;
      if (!IntersectRaySurfaces(*e, state, o, d, at, 10)) return false;
      if (QTK::LengthSq3(at) < kFarSq) local = at;
    } else {
      const auto* spheres = e->GetCollisionSpheres(state, true);
      const auto* boxes = e->GetCollisionBoxes(state, true);
      // Kinds 3 and 9 are both counted because the surface test for kind 3 falls back to 9.
      const bool shapes = (spheres && !spheres->empty()) || (boxes && !boxes->empty()) ||
                          e->GetSurfaceCount(state, 3, true) > 0 || e->GetSurfaceCount(state, 9, true) > 0;
      if (shapes) {
        float best = kFarSq;
        bool any = false;
        // Set to the box hit before each test, since a test can report a hit beyond the distance
        // limit without writing the point.
        Vector3F at = boxHit;
        if (IntersectRayCollisionSpheres(*e, state, o, d, at)) {
          any = true;
          local = at;
          best = QTK::LengthSq3(at);
        }
        at = boxHit;
        if (IntersectRayCollisionBoxes(*e, state, o, d, at)) {
          any = true;
          if (QTK::LengthSq3(at) < best) {
            local = at;
            best = QTK::LengthSq3(at);
          }
        }
        at = boxHit;
        if (IntersectRaySurfaces(*e, state, o, d, at, 3)) {
          any = true;
          if (QTK::LengthSq3(at) < best) local = at;
        }
        // A state that has shapes must be hit in one of them; passing through an empty part of its
        // box is a miss.
        if (!any) return false;
      }
    }
  }
  const Vector3F world = QTK::TransformCoord(local, m);
  // Truncated to whole units, with values outside the integer range held at its ends.
  out = Point(QTK::SaturatingTrunc(world.x), QTK::SaturatingTrunc(world.y), QTK::SaturatingTrunc(world.z));
  return true;
}

}  // namespace ZMB
