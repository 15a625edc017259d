/*
 * Moves a circle across the map plane and stops it at obstacles. The visitors collect the
 * obstacles from map objects: triangles from their surfaces and circles from objects of a chosen
 * class. SweepCircle takes a circle of radius r from s towards t and pulls t back at the obstacles
 * it meets; IsPlaceFree and FindTeleportPoint judge places instead of paths. The sweep functions
 * change t and dir through references, so each obstacle sees the path as already shortened by
 * those before it, and dir keeps the direction along the last one hit. The sweep itself ignores
 * heights.
 */
#include "zmb/map/mpCollide.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qtk/sys/math/crIntersect.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obSurface.h"

namespace ZMB {

using QTK::Box;
using QTK::Point;

namespace {

Vector2F Add(const Vector2F& a, const Vector2F& b) { return {a.x + b.x, a.y + b.y}; }
Vector2F Sub(const Vector2F& a, const Vector2F& b) { return {a.x - b.x, a.y - b.y}; }
Vector2F Mul(const Vector2F& a, float s) { return {a.x * s, a.y * s}; }
float Dot(const Vector2F& a, const Vector2F& b) { return a.x * b.x + a.y * b.y; }
// Zero when the vectors are parallel or one of them is zero, which is how IntersectSegments
// recognises lines without a single crossing.
float Cross(const Vector2F& a, const Vector2F& b) { return a.x * b.y - a.y * b.x; }
float Len(const Vector2F& a) { return std::sqrt(Dot(a, a)); }
float Dist(const Vector2F& a, const Vector2F& b) { return Len(Sub(a, b)); }
// A zero vector comes back unchanged instead of being divided by zero, so an edge without length
// gets a zero offset in SweepCircleEdge.
Vector2F Unit(const Vector2F& a) {
  const float l = Len(a);
  return l > 0.0f ? Mul(a, 1.0f / l) : a;
}
i32 Trunc(float v) { return QTK::SaturatingTrunc(v); }

// Whether p lies in the axis-aligned rectangle spanned by a and b.
bool InRectangle(const Vector2F& p, const Vector2F& a, const Vector2F& b) {
  return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
         p.y <= std::max(a.y, b.y);
}

// Steps t back towards s by 10 units at a time while it is nearer than r + 5
// to the obstacle (distance(t)) and more than 10 units remain; with less than
// 10 left it falls back to s.
template <class Distance>
void BackOff(const Vector2F& s, float r, Vector2F& t, Distance distance) {
  const Vector2F v = Sub(t, s);
  const float length = Len(v);
  // With a length of 35 the tries lie 25, 15 and 5 units from s; the 5 ends the loop and then
  // becomes s itself. A path shorter than 10 units falls back to s at once, whatever the distance.
  // The division below is never by zero, as the loop needs more than 10 units.
  float remaining = length;
  for (int k = 1; remaining > 10.0f && distance(t) < r + 5.0f; ++k) {
    remaining = length - 10.0f * static_cast<float>(k);
    t = Add(s, Mul(v, remaining / length));
  }
  if (remaining < 10.0f) t = s;
}

Vector2F ToFloat2(const Point& p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

}  // namespace

// ---------------------------------------------------------------------------
// Geometry.

bool IntersectSegments(const Vector2F& p1, const Vector2F& p2, const Vector2F& p3, const Vector2F& p4, float& t,
                       float& u, Vector2F& point) {
  // Solves p1 + t * d1 = p3 + u * d2; the cross product with d2 removes u, the one with d1 removes
  // t. For (0,0)-(4,0) and (1,-1)-(1,1) the denominator is 8, t is 2/8, u is 4/8 and the point is
  // (1,0). Neither t nor u is limited to 0..1, so the point belongs to the infinite lines and
  // callers must check the range.
  const Vector2F d1 = Sub(p2, p1), d2 = Sub(p4, p3);
  const float denominator = Cross(d1, d2);
  if (denominator == 0.0f) return false;
  const Vector2F w = Sub(p3, p1);
  t = Cross(w, d2) / denominator;
  u = Cross(w, d1) / denominator;
  point = Add(p1, Mul(d1, t));
  return true;
}

bool ClipSegmentIntersection(const Vector2F& p1, const Vector2F& p2, const Vector2F& p3, const Vector2F& p4,
                             Vector2F& point) {
  float t = 0, u = 0;
  Vector2F at;
  if (!IntersectSegments(p1, p2, p3, p4, t, u, at)) return false;
  // The margin keeps hits at an end point that rounding moved just outside. It is a fraction of
  // the segment, so on a length of 1000 it amounts to one unit.
  if (t < -0.001f || t > 1.001f || u < -0.001f || u > 1.001f) return false;
  point = at;
  return true;
}

bool IntersectLineCircle(const Vector2F& p1, const Vector2F& p2, const Vector2F& c, float radius, Vector2F& a,
                         Vector2F& b) {
  // Works relative to the centre c. For the line (-10,3)-(10,3) and radius 5 around the origin,
  // dr2 is 400, D is -60, disc is 10000 - 3600 = 6400 and root is 80, which gives (-4,3) and
  // (4,3). The crossings belong to the infinite line, and which of them is nearer to p1 depends on
  // the direction, so callers compare the distances.
  const Vector2F d = Sub(p2, p1);
  const Vector2F q1 = Sub(p1, c), q2 = Sub(p2, c);
  const float dr2 = Dot(d, d);
  const float D = Cross(q1, q2);
  const float disc = radius * radius * dr2 - D * D;
  // A line that merely touches the circle counts as a miss, as does a NaN. Equal end points make
  // dr2 and D zero and leave here too, before the divisions by dr2.
  if (!(disc > 0.0f)) return false;
  const float root = std::sqrt(disc);
  const float sign = d.y > 0.0f ? 1.0f : -1.0f;
  a = {c.x + (D * d.y + sign * d.x * root) / dr2, c.y + (-D * d.x + std::fabs(d.y) * root) / dr2};
  b = {c.x + (D * d.y - sign * d.x * root) / dr2, c.y + (-D * d.x - std::fabs(d.y) * root) / dr2};
  return true;
}

float DistPointSegment(const Vector2F& p, const Vector2F& a, const Vector2F& b) {
  const Vector2F ab = Sub(b, a);
  const float l2 = Dot(ab, ab);
  if (l2 <= 0.0f) return Dist(p, a);
  // t is the projection of p onto the segment as a fraction of its length, and outside 0..1 the
  // nearer end counts. For a (0,0), b (10,0) and p (13,4), t is 1.3 and the result is the distance
  // to b, 5.
  const float t = Dot(Sub(p, a), ab) / l2;
  if (t <= 0.0f) return Dist(p, a);
  if (t >= 1.0f) return Dist(p, b);
  return Dist(p, Add(a, Mul(ab, t)));
}

Box ObstacleTriangleBox(const ObstacleTriangle& tri) {
  float minX = tri.v[0].x, minY = tri.v[0].y, maxX = minX, maxY = minY;
  for (const Vector2F& v : tri.v) {
    minX = std::min(minX, v.x);
    minY = std::min(minY, v.y);
    maxX = std::max(maxX, v.x);
    maxY = std::max(maxY, v.y);
  }
  // Truncation can move an edge inwards by up to one unit, and the extra unit on each side makes
  // up for it: a maximum of 7.9 becomes 7 and then 8.
  return Box(Point(Trunc(minX) - 1, Trunc(minY) - 1), Point(Trunc(maxX) + 1, Trunc(maxY) + 1));
}

bool PointInObstacleTriangle(const Vector2F& p, const ObstacleTriangle& tri) {
  const Vector2F* v = tri.v;
  auto same = [](const Vector2F& a, const Vector2F& b) { return a.x == b.x && a.y == b.y; };
  // A triangle with two equal corners has no area and so contains nothing; IsPlaceFree still
  // measures the distance to its edges.
  if (same(v[0], v[1]) || same(v[0], v[2]) || same(v[1], v[2])) return false;
  auto f3 = [](const Vector2F& a) { return QTK::Vector3F{a.x, a.y, 0.0f}; };
  return QTK::PointInTriangle(f3(p), f3(v[0]), f3(v[1]), f3(v[2]));
}

bool IsPlaceFree(const Vector2F& p, float r, const std::vector<ObstacleTriangle>& triangles,
                 const std::vector<ObstacleCircle>& circles) {
  for (const ObstacleTriangle& tri : triangles) {
    for (int i = 0; i < 3; ++i)
      if (DistPointSegment(p, tri.v[i], tri.v[(i + 1) % 3]) < r) return false;
    // The edge distances miss a place deep inside a large triangle, so this test has to follow
    // them.
    if (PointInObstacleTriangle(p, tri)) return false;
  }
  for (const ObstacleCircle& c : circles)
    if (Dist(p, {c.x, c.y}) < c.r + r) return false;
  return true;
}

void ShrinkOverlappingCircles(const Vector2F& s, float r, std::vector<ObstacleCircle>& circles) {
  for (ObstacleCircle& c : circles) {
    const float d = Dist({c.x, c.y}, s);
    // With c.r 50, r 20 and a distance of 60 the sum 70 overlaps, and the obstacle shrinks to
    // 39.999, just clear of the start. A centre nearer than r ends with radius 0. The caller's
    // list is changed in place.
    if (c.r + r > d) c.r = std::max(0.0f, d - r - 0.001f);
  }
}

// A circle of radius r touches a point when its centre is r away from it, so the path of the
// centre is cut with a circle of radius r around the vertex. The crossing nearer to s wins. dir is
// perpendicular to the line from t to the vertex, the direction in which the mover can slide past.
bool SweepCircleVertex(const Vector2F& s, float r, Vector2F& t, const Vector2F& vertex, Vector2F& dir) {
  Vector2F a, b;
  if (!IntersectLineCircle(s, t, vertex, r, a, b)) return false;
  // Both points already lie on the line through s and t, so the rectangle test tells whether they
  // lie between the two ends.
  const bool inA = InRectangle(a, s, t), inB = InRectangle(b, s, t);
  if (!inA && !inB) return false;
  if (inA && inB)
    t = Dist(a, s) <= Dist(b, s) ? a : b;
  else
    t = inA ? a : b;
  // A crossing is only r away from the vertex, less than the r + 5 that BackOff asks for, so t is
  // moved back further to leave a gap.
  BackOff(s, r, t, [&](const Vector2F& at) { return Dist(at, vertex); });
  dir = {vertex.y - t.y, -(vertex.x - t.x)};
  return true;
}

// The edge is shifted by r to both sides and the path of the centre is cut with each copy. The
// second cut works on the t left by the first, so it hits only when it is nearer to s. The rounded
// ends around the corners are the business of SweepCircleVertex.
bool SweepCircleEdge(const Vector2F& s, float r, Vector2F& t, const Vector2F& a, const Vector2F& b, Vector2F& dir) {
  const Vector2F n = Unit({b.y - a.y, -(b.x - a.x)});
  const Vector2F off = Mul(n, r);
  bool hit = false;
  Vector2F at;
  if (ClipSegmentIntersection(Add(a, off), Add(b, off), s, t, at)) {
    t = at;
    hit = true;
  }
  if (ClipSegmentIntersection(Sub(a, off), Sub(b, off), s, t, at)) {
    t = at;
    hit = true;
  }
  // Applies after a cut above, where t is only about r from the edge, and also to a path that ends
  // close to the edge without crossing a shifted copy.
  if (DistPointSegment(t, a, b) < r + 5.0f) {
    BackOff(s, r, t, [&](const Vector2F& p) { return DistPointSegment(p, a, b); });
    hit = true;
  }
  if (hit) dir = Sub(a, b);
  return hit;
}

bool SweepCircleCircle(const Vector2F& s, float r, Vector2F& t, const Vector2F& c, float radius, Vector2F& dir) {
  if (Dist(t, c) > r + radius) return false;
  Vector2F a, b;
  // The radii are added so that the mover shrinks to a point. The nearer crossing is the entry
  // point as long as s lies outside the combined circle, which ShrinkOverlappingCircles arranges
  // where the distance allows it. A path that merely touches keeps its t but still counts as a
  // hit.
  if (IntersectLineCircle(s, t, c, r + radius, a, b)) t = Dist(a, s) <= Dist(b, s) ? a : b;
  dir = {c.y - t.y, -(c.x - t.x)};
  return true;
}

bool SweepCircle(const Vector2F& s, float r, Vector2F& t, Vector2F& dir, int& triangle, int& circle,
                 const std::vector<ObstacleTriangle>& triangles, const std::vector<ObstacleCircle>& circles) {
  // On return at most one of the two indices is not -1, and it names the last obstacle that was
  // hit. Circles are swept after the triangles, so a circle hit replaces a triangle hit.
  triangle = -1;
  circle = -1;
  const i32 grow = Trunc(r) + 1;
  // Built once from the full path and not narrowed as t moves back, which costs nothing but some
  // extra tests.
  const Box sweep(Point(std::min(Trunc(s.x), Trunc(t.x)) - grow, std::min(Trunc(s.y), Trunc(t.y)) - grow),
                  Point(std::max(Trunc(s.x), Trunc(t.x)) + grow, std::max(Trunc(s.y), Trunc(t.y)) + grow));
  bool any = false;
  for (size_t i = 0; i < triangles.size(); ++i) {
    const ObstacleTriangle& tri = triangles[i];
    if (Box::Overlap(ObstacleTriangleBox(tri), sweep) == 0) continue;
    bool hit = false;
    // The call stands before the || so that it runs even after an earlier hit; the other way round
    // the remaining corners would be skipped and t could stay too far out.
    for (int k = 0; k < 3; ++k) hit = SweepCircleVertex(s, r, t, tri.v[k], dir) || hit;
    hit = SweepCircleEdge(s, r, t, tri.v[0], tri.v[1], dir) || hit;
    hit = SweepCircleEdge(s, r, t, tri.v[0], tri.v[2], dir) || hit;
    hit = SweepCircleEdge(s, r, t, tri.v[1], tri.v[2], dir) || hit;
    if (!hit) continue;
    triangle = static_cast<int>(i);
    circle = -1;
    any = true;
  }
  for (size_t i = 0; i < circles.size(); ++i) {
    const ObstacleCircle& c = circles[i];
    const Box box(Point(Trunc(c.x - c.r), Trunc(c.y - c.r)), Point(Trunc(c.x + c.r), Trunc(c.y + c.r)));
    if (Box::Overlap(box, sweep) == 0) continue;
    if (!SweepCircleCircle(s, r, t, {c.x, c.y}, c.r, dir)) continue;
    triangle = -1;
    circle = static_cast<int>(i);
    any = true;
    const float d = Dist(t, s);
    // A circle hit leaves one unit of space: with d 20 the path is scaled by 19/20. At one unit or
    // less there is nothing left to shorten, so the sweep ends at s, which also keeps d from being
    // zero in the division.
    if (d <= 1.0f) {
      t = s;
      return true;
    }
    t = Add(s, Mul(Sub(t, s), (d - 1.0f) / d));
  }
  return any;
}

void FindTeleportPoint(const Vector2F& s, Vector2F& t, float r, const std::vector<ObstacleTriangle>& triangles,
                       const std::vector<ObstacleCircle>& circles, i32 mapWidth, i32 mapHeight) {
  const Vector2F v = Sub(t, s);
  const float D = Len(v);
  if (D < 0.001f) {
    t = s;
    return;
  }
  // Tries the target first and then places 500 units nearer to s each time: with D 1200 these lie
  // 1200, 700 and 200 units from s. The first one that is on the map and free stays in t.
  for (float dist = D; dist >= 0.0f; dist -= 500.0f) {
    t = Add(s, Mul(v, dist / D));
    const i32 x = Trunc(t.x), y = Trunc(t.y);
    if (x >= 0 && y >= 0 && x < mapWidth && y < mapHeight && IsPlaceFree(t, r, triangles, circles)) return;
  }
}

// ---------------------------------------------------------------------------
// Visitors.

EnumCollectObstacles::EnumCollectObstacles(const IMapArea& area, std::vector<ObstacleTriangle>& triangles,
                                           std::vector<ObstacleCircle>& circles, const Point& mover,
                                           const QTK::StringId& classFilter, lua_State* filterState,
                                           int filterIndex, const Terrain* terrain)
    : m_area(area),
      m_triangles(triangles),
      m_circles(circles),
      m_mover(mover),
      m_classFilter(classFilter),
      m_filterState(filterState),
      m_filterIndex(filterIndex),
      m_terrain(terrain) {}

// Calls the script filter with the object's Lua instance. Each way out leaves the stack at its old
// height, so m_filterIndex still finds the function for the next object. An error in the filter is
// printed and counts as a refusal.
bool EnumCollectObstacles::Accepts(GameObject* object) {
  lua_State* L = m_filterState;
  const ClassInfo* cls = object->GetClass();
  if (!cls || cls->no_luaobject) return false;
  // lua_pcall consumes the function it calls, so a copy is pushed and the original stays for later
  // objects.
  lua_pushvalue(L, m_filterIndex);
  LuaPushClassInstance(L, object);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    const char* message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)";
    ConsolePrintError(message);
    lua_pop(L, 1);
    return false;
  }
  const bool accepted = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return accepted;
}

// One object can add both triangles and a circle. Triangles come from its surface polygon and do
// not depend on the class filter, while the circle needs a class match and, when a script filter
// is set, its consent.
int EnumCollectObstacles::Visit(GameObject* object) {
  if ((object->GetEnumFlags() & efTemplate) || (object->GetFlags() & gofDontCollideAgainst) || !object->GetEntity())
    return 1;
  Box box;
  if (object->GetWorldSurfaceBounds(box) && m_area.ClassifyBox(box) != 0) {
    m_polygon.clear();
    object->GetSurfacePolygon(9, m_polygon);
    for (const Entity::Surface& s : m_polygon) {
      // Without a terrain there is no height test and every triangle of the polygon is taken. Only
      // the bounds of the object were checked against the area, so single triangles may lie
      // outside it.
      if (m_terrain && !InSurfaceHeightBand(*m_terrain, s)) continue;
      ObstacleTriangle tri;
      for (int i = 0; i < 3; ++i) tri.v[i] = ToFloat2(s.points[i]);
      tri.object = object;
      m_triangles.push_back(tri);
    }
  }
  if (m_classFilter.IsEmpty()) return 1;
  IClassManager* classes = GetClassManager();
  if (!classes || !classes->IsDescendant(object->GetClassName(), m_classFilter)) return 1;
  if (m_filterState && !Accepts(object)) return 1;
  const Point p = object->GetVisualPos(object->GetClockTime());
  // Compared by position and not by identity, so whatever object stands exactly on m_mover adds no
  // circle.
  if (p == m_mover) return 1;
  const i32 r = object->GetRadius();
  const Box square(Point(p.x - r, p.y - r), Point(p.x + r, p.y + r));
  if (m_area.ClassifyBox(square) == 0) return 1;
  m_circles.push_back(ObstacleCircle{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(r), object});
  return 1;
}

int EnumCollectBounceSurfaces::Visit(GameObject* object) {
  if ((object->GetEnumFlags() & efTemplate) || !object->GetEntity()) return 1;
  Box box;
  if (!object->GetWorldSurfaceBounds(box) || m_area.ClassifyBox(box) == 0) return 1;
  m_polygon.clear();
  object->GetSurfacePolygon(9, m_polygon);
  for (const Entity::Surface& s : m_polygon) {
    // Stricter than the obstacle visitor: a triangle is taken only when all three corners lie in
    // the area, so one that reaches across the border is dropped.
    if (!m_area.ContainsPoint(s.points[0]) || !m_area.ContainsPoint(s.points[1]) ||
        !m_area.ContainsPoint(s.points[2]))
      continue;
    BounceTriangle tri;
    // The height is kept here, unlike in the flat obstacle triangles.
    for (int i = 0; i < 3; ++i)
      tri.v[i] = QTK::Vector3F{static_cast<float>(s.points[i].x), static_cast<float>(s.points[i].y),
                               static_cast<float>(s.points[i].z)};
    m_triangles.push_back(tri);
  }
  return 1;
}

}  // namespace ZMB
