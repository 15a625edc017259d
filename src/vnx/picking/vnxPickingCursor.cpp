// The terrain cursor: the ray through a pixel against the terrain, with the
// map border and the view axis standing in when it misses, and the objects
// near the cursor point tested against that ray.
#include <cmath>

#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/math/vnxView.h"
#include "vnx/picking/vnxPicking.h"
#include "zmb/app/game/appGame.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/map/mpTerrainGrass.h"
#include "zmb/obj/obEntityRegistry.h"

namespace VNX {
namespace Picking {

using QTK::i32;
using QTK::i64;
using QTK::Point;
using QTK::Vector3F;

namespace {

i32 Trunc(float v) { return QTK::SaturatingTrunc(v); }

Point TruncatePoint(const Vector3F& v) { return Point(Trunc(v.x), Trunc(v.y), Trunc(v.z)); }

// Only x and y are passed on, so a height already held in p has no effect on the result.
i32 GroundHeight(const ZMB::Terrain& terrain, const Point& p) {
  return static_cast<i32>(terrain.GetGroundHeight(Point(p.x, p.y)));
}

// Step 6: the map border point along the ray's horizontal direction whose
// projection lies closest to the pixel.
bool BorderPoint(const ZMB::Terrain& terrain, const View& view, const Vector3F& P, const Vector3F& D, i32 x, i32 y,
                 Point& out) {
  const QTK::Box map = terrain.GetMapBox();
  const i32 width = map.max.x, height = map.max.y;
  // P is in render units and the map in world units, 100 to one, so the whole search runs in
  // integer world units. The segment A to B starts under the camera and is made long enough to
  // cross the map. On a 10000 by 10000 map with P at (50, 50) and u = (1, 0), A is (5000, 5000)
  // and B is (25000, 5000).
  const Point A(Trunc(P.x * 100.0f), Trunc(P.y * 100.0f));
  const QTK::Vector2F u = QTK::Normalize2({D.x, D.y});
  const Point B(Trunc(static_cast<float>(width) * u.x * 2.0f + P.x * 100.0f),
                Trunc(static_cast<float>(height) * u.y * 2.0f + P.y * 100.0f));
  // The corners go round the map in order, so edge e runs from corner e to corner (e + 1) % 4 and
  // edge 3 closes the loop back to corner 0.
  const Point corners[4] = {Point(0, 0), Point(width, 0), Point(width, height), Point(0, height)};
  i32 renderWidth = 0, renderHeight = 0;
  GetRenderSize(renderWidth, renderHeight);
  bool found = false;
  QTK::u64 best = 0;
  for (int e = 0; e < 4; ++e) {
    float t = 0;
    // Written as a negated comparison so that a NaN parameter is rejected as well as a negative
    // one.
    if (!QTK::IntersectSegmentsParam2D(A, B, corners[e], corners[(e + 1) % 4], t) || !(t >= 0.0f)) continue;
    // The parameter t is a fraction of A to B. In the example above the edge x = 10000 is met at t
    // = 0.25, and 0.25 * 20000 + 5000 gives 10000 again. The difference is widened to 64 bits
    // because B can lie far enough from A to overflow an i32.
    Point q(Trunc(static_cast<float>(static_cast<i64>(B.x) - A.x) * t) + A.x,
            Trunc(static_cast<float>(static_cast<i64>(B.y) - A.y) * t) + A.y);
    q.z = GroundHeight(terrain, q);
    i32 sx = 0, sy = 0;
    // A border point that is not in front of the camera still gets pixel coordinates, but they
    // mean nothing for the distance, so it must not compete.
    if (!ProjectToScreen(view, renderWidth, renderHeight, q, sx, sy)) continue;
    const i64 dx = static_cast<i64>(sx) - x, dy = static_cast<i64>(sy) - y;
    // The score is the squared pixel distance. A projected coordinate near the i32 limit gives a
    // square of about 2^62, and two of those add up to about 2^63, which fits in an unsigned
    // 64-bit value but not in a signed one.
    const QTK::u64 score = static_cast<QTK::u64>(dx * dx) + static_cast<QTK::u64>(dy * dy);
    // The strict comparison keeps the earlier edge on a tie, as happens when the ray passes
    // through a corner shared by two edges.
    if (!found || score < best) {
      found = true;
      best = score;
      out = q;
    }
  }
  // On false no border point was usable and out is untouched, which sends ScreenToTerrain on to
  // the view axis.
  return found;
}

// Step 7: where the view axis leaves the map volume (the camera position when
// it leaves it nowhere ahead), in render units.
Vector3F ViewAxisPoint(const ZMB::Terrain& terrain, const Vector3F& P, const Vector3F& F) {
  const QTK::Box map = terrain.GetMapBox();
  const float w = static_cast<float>(map.max.x) * 0.01f, h = static_cast<float>(map.max.y) * 0.01f;
  // The top plane lies at 65535 world units and the four sides follow the map box, with each
  // normal pointing into the volume. There is no floor plane, so an axis that looks down is still
  // followed until it reaches a side.
  const struct {
    Vector3F point, normal;
  } planes[5] = {{{0, 0, 655.35f}, {0, 0, -1}},
                 {{0, 0, 0}, {0, 1, 0}},
                 {{w, 0, 0}, {-1, 0, 0}},
                 {{0, h, 0}, {0, -1, 0}},
                 {{0, 0, 0}, {1, 0, 0}}};
  bool found = false;
  float best = 0;
  Vector3F result = P;
  for (const auto& plane : planes) {
    Vector3F hit;
    if (!QTK::PlaneIntersectLine(QTK::PlaneFromPointNormal(plane.point, plane.normal), P, P + F, hit)) continue;
    // Crossings behind the camera have a direction opposed to F and are dropped here. For a 100 by
    // 100 map, P = (50, 50, 20) and F = (1, 0, 0), the plane x = 0 is met behind and skipped,
    // while x = 100 gives (100, 50, 20).
    if (!(QTK::Dot3(QTK::Normalize3(hit - P), F) > 0.0f)) continue;
    // For a camera inside the volume the nearest crossing ahead is the exit point; comparing
    // squared lengths gives the same order without a square root.
    const float d = QTK::LengthSq3(hit - P);
    if (!found || d < best) {
      found = true;
      best = d;
      result = hit;
    }
  }
  return result;
}

}  // namespace

void GetRenderSize(i32& width, i32& height) {
  if (QTK::Terminal::IsFullscreen()) {
    width = QTK::Terminal::GetScreenWidth();
    height = QTK::Terminal::GetScreenHeight();
  } else {
    width = QTK::Terminal::GetWidth();
    height = QTK::Terminal::GetHeight();
  }
}

bool ProjectToScreen(const View& view, i32 width, i32 height, const Point& point, i32& x, i32& y) {
  QTK::ViewportF viewport;
  viewport.width = static_cast<float>(width);
  viewport.height = static_cast<float>(height);
  // With the view's own planes as the depth range, the projected z comes back between zNear and
  // zFar, which is what lets the return line compare it with zNear directly.
  viewport.minZ = view.zNear;
  viewport.maxZ = view.zFar;
  const Vector3F p = QTK::Vec3Project(ToRenderUnits(point), viewport, view.projection, view.view,
                                      QTK::Matrix4F::Identity());
  // The coordinates are written whatever the result, so a caller must look at the return value
  // before using them.
  x = Trunc(p.x);
  y = Trunc(p.y);
  // A point behind the eye divides by a negative w and lands beyond the far
  // plane: it is not in front either.
  const float w = QTK::Transform(ToRenderUnits(point), view.view * view.projection).w;
  return w > 0.0f && p.z > view.zNear;
}

// Besides returning a point this stores the pixel's ray in the record, which GetCursorHit then
// reads. The result is a real position in each case: the terrain hit, else a border point, else
// the view axis point, or the camera position when there is no terrain.
Point ScreenToTerrain(CursorRecord& record, const Frame& frame, const View& view, i32 x, i32 y) {
  const Vector3F P = frame.position;
  const Vector3F F = QTK::Normalize3(frame.forward);
  const Vector3F R = frame.right, U = frame.up;
  const i32 halfW = QTK::Terminal::GetWidth() / 2, halfH = QTK::Terminal::GetHeight() / 2;
  // Maps the pixel to -1..1 across the window. At a width of 1600, x = 1200 gives (1200 - 800) /
  // 800 = 0.5, half way from the centre to the right edge.
  const float sx = static_cast<float>(x - halfW) / static_cast<float>(halfW);
  const float sy = static_cast<float>(y - halfH) / static_cast<float>(halfH);
  // The tangent of half the field of view is the offset of the window edge at distance 1, so the
  // scaled sum ends on the near plane. The up term is subtracted because pixel rows grow
  // downwards.
  const Vector3F D = (F + R * (std::tan(view.fovX * 0.5f) * sx) - U * (std::tan(view.fovY * 0.5f) * sy)) * view.zNear;
  // The vector is lengthened before truncation, since the short near-plane vector would lose most
  // of its direction as integers. With zNear = 0.1 the forward part becomes 0.1 * 100 * 500 = 5000
  // world units.
  record.rayVector = TruncatePoint(D * 100.0f * 500.0f);

  const ZMB::Terrain* terrain = record.terrain;
  if (!terrain || !terrain->IsAllocated()) return ToWorldPoint(P);
  Vector3F hit;
  // The ray is handed over in world units, so the hit is only truncated here and not scaled by
  // ToWorldPoint.
  if (terrain->IntersectRay(P * 100.0f, D * 100.0f, hit)) return TruncatePoint(hit);
  Point border;
  if (BorderPoint(*terrain, view, P, D, x, y, border)) return border;
  Point result = ToWorldPoint(ViewAxisPoint(*terrain, P, F));
  // The axis point can hang anywhere between ground and top plane, so its height is replaced by
  // that of the ground below.
  result.z = GroundHeight(*terrain, result);
  return result;
}

void UpdateTerrainCursor(CursorRecord& record, const Frame& frame, const View& view) {
  // While the terminal is inactive only the cursor is reset; the camera position and ray vector in
  // the record keep their last values.
  if (!QTK::Terminal::IsActive()) {
    record.terrainCursor = Point(kNoCursor, kNoCursor, kNoCursor);
    return;
  }
  record.cameraPosition = ToWorldPoint(frame.position);
  const QTK::Terminal::MousePos mouse = QTK::Terminal::GetLastMousePos();
  record.terrainCursor = ScreenToTerrain(record, frame, view, mouse.x, mouse.y);
}

void DrawTerrainCursor(const CursorRecord& record) {
  const Point& c = record.terrainCursor;
  if (!c.HasZ()) return;
  Gr::DrawSphere(static_cast<float>(c.x) * 0.01f, static_cast<float>(c.y) * 0.01f, static_cast<float>(c.z) * 0.01f,
                 1.2f, 0xFFFFFFFF);
}

void UpdateContextTerrainCursor() {
  ZMB::GameContext* c = ZMB::g_GameContext;
  if (c && c->terrainCursor && c->view) UpdateTerrainCursor(*c->terrainCursor, c->view->frame, *c->view);
}

bool IsTerrainCursorShown() { return Var::RenderTerrainCursor.Get() != 0; }

void DrawContextTerrainCursor() {
  if (ZMB::g_GameContext && ZMB::g_GameContext->terrainCursor) DrawTerrainCursor(*ZMB::g_GameContext->terrainCursor);
}

// Picks in two stages: the terrain point under the pixel narrows the search to a box of
// candidates, then PickNearestObject tests those against the ray. The ray vector is refreshed here
// but the ray start is the record's cameraPosition, so UpdateTerrainCursor has to run first for
// the same view.
ZMB::GameObject* GetCursorHit(CursorRecord& record, i32 x, i32 y, ZMB::GameObject** selected, Point* hitPoint,
                              std::vector<ZMB::GameObject*>* hits, bool selectableOnly, QTK::u32 rayFlags) {
  const View* view = ZMB::g_GameContext ? ZMB::g_GameContext->view : nullptr;
  if (!view) return nullptr;
  const Point cursor = ScreenToTerrain(record, view->frame, *view, x, y);
  record.terrainCursor = cursor;

  // With a largest radius of 500, h is 1000 and a cursor at (3000, 4000) gives a box from (2000,
  // 3000) to (4001, 5001).
  const i32 h = 2 * ZMB::GetLargestEntityRadius();
  QTK::Box box(Point(cursor.x - h, cursor.y - h), Point(cursor.x + h + 1, cursor.y + h + 1));
  // Stretches the box back to the camera, so that objects standing between the eye and the terrain
  // point are collected too.
  box.Include(record.cameraPosition);
  // Has to come before the collection below, or the objects made from grass would not be among the
  // candidates.
  if (!selectableOnly && record.terrain) ZMB::Grass::ConvertToObjects(box, *record.terrain);

  std::vector<ZMB::GameObject*> candidates;
  const QTK::u32 required = selectableOnly ? ZMB::efVisible : 0;
  if (record.realm) {
    for (ZMB::IMap* map : {record.realm->GetMainMap(), record.realm->GetSmallObjectsMap()})
      if (map) map->CollectBox(box, candidates, required, 0xFFFFFFFFu);
  }

  PickRecord pick;
  pick.rayStart = record.cameraPosition;
  pick.rayVector = record.rayVector;
  // The flags count only as zero or nonzero from here on.
  PickNearestObject(pick, cursor, candidates, hits, selectableOnly, rayFlags != 0);
  if (selected) *selected = pick.nearestSelected;
  if (hitPoint) *hitPoint = pick.hitPoint;
  return pick.nearest;
}

namespace {
Point Mouse() { return QTK::Terminal::GetLastMousePos(); }
}  // namespace

ZMB::GameObject* GetObjectAt(CursorRecord& record, i32 x, i32 y) {
  return GetCursorHit(record, x, y, nullptr, nullptr, nullptr, true, 0);
}

ZMB::GameObject* GetCursorHitAtMouse(CursorRecord& record, ZMB::GameObject** selected, Point* hitPoint,
                                     std::vector<ZMB::GameObject*>* hits, bool selectableOnly, QTK::u32 rayFlags) {
  const Point m = Mouse();
  return GetCursorHit(record, m.x, m.y, selected, hitPoint, hits, selectableOnly, rayFlags);
}

Point GetCursorHitPoint(CursorRecord& record) {
  // This value survives only when there is no view; otherwise GetCursorHit overwrites it with the
  // pick's own hit point, even if no object was found.
  Point hit(0, 0, QTK::kNoHeight);
  const Point m = Mouse();
  GetCursorHit(record, m.x, m.y, nullptr, &hit, nullptr, false, 1);
  return hit;
}

Point GetCursorHitPointNoFlags(CursorRecord& record) {
  Point hit(0, 0, QTK::kNoHeight);
  const Point m = Mouse();
  GetCursorHit(record, m.x, m.y, nullptr, &hit, nullptr, false, 0);
  return hit;
}

ZMB::GameObject* GetSelectableObjectAtMouse(CursorRecord& record) {
  const Point m = Mouse();
  return GetCursorHit(record, m.x, m.y, nullptr, nullptr, nullptr, true, 0);
}

ZMB::GameObject* GetObjectsAtMouse(CursorRecord& record, std::vector<ZMB::GameObject*>* hits) {
  const Point m = Mouse();
  return GetCursorHit(record, m.x, m.y, nullptr, nullptr, hits, false, 0);
}

// Callers that ignore the result still get the record's terrain cursor and ray vector brought up
// to date for the mouse position.
ZMB::GameObject* UpdateCursorHit(CursorRecord& record) {
  const Point m = Mouse();
  return GetCursorHit(record, m.x, m.y, nullptr, nullptr, nullptr, false, 0);
}

ZMB::GameObject* GetObjectAtMouse(CursorRecord& record, ZMB::GameObject** selected) {
  const Point m = Mouse();
  return GetCursorHit(record, m.x, m.y, selected, nullptr, nullptr, false, 0);
}

}  // namespace Picking
}  // namespace VNX

namespace ZMB {

// Without a view x and y stay untouched; with one they are written even when the result is false.
bool ProjectGameToScreen(const QTK::Point& point, QTK::i32& x, QTK::i32& y) {
  const VNX::View* view = g_GameContext ? g_GameContext->view : nullptr;
  if (!view) return false;
  QTK::i32 width = 0, height = 0;
  VNX::Picking::GetRenderSize(width, height);
  return VNX::Picking::ProjectToScreen(*view, width, height, point, x, y);
}

}  // namespace ZMB
