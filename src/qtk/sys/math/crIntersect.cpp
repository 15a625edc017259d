/*
 * Answers geometric questions about segments, lines, planes, polygons, circles and boxes in three
 * groups: float tests in space, integer tests on the horizontal plane, and ray tests against boxes
 * and spheres. The integer group decides sides from signs of 128-bit products and rounds when a
 * result has to become a coordinate or a distance. The larger tests are layered on the smaller
 * ones: polygon overlap uses SegmentsCross2D, clipping uses IntersectLines2D, and area tests use
 * SegmentDistSq2D. Nothing is kept between calls; results come back through the return value and
 * reference arguments.
 */
#include "qtk/sys/math/crIntersect.h"

#include <cmath>
#include <limits>

namespace QTK {

namespace {

// Products of coordinate differences are formed in 128 bits: exact for every
// 32-bit input, and equal to the narrower forms wherever those fit.
__extension__ typedef __int128 i128;

// The first operand is widened before the subtraction, so even the two ends of the 32-bit range
// differ correctly.
inline i128 Dx(const Point& a, const Point& b) { return static_cast<i128>(a.x) - b.x; }
inline i128 Dy(const Point& a, const Point& b) { return static_cast<i128>(a.y) - b.y; }

// Saturates instead of wrapping, so a huge squared distance still compares as larger than a
// squared radius.
inline i64 Narrow64(i128 v) {
  if (v > std::numeric_limits<i64>::max()) return std::numeric_limits<i64>::max();
  if (v < std::numeric_limits<i64>::min()) return std::numeric_limits<i64>::min();
  return static_cast<i64>(v);
}

// Modular narrowing, as storing a wide result into a 32-bit coordinate does.
inline i32 Wrap32(i128 v) { return static_cast<i32>(static_cast<u32>(static_cast<unsigned __int128>(v))); }

// Converting NaN or an out-of-range double to an integer is undefined in C++, so those cases are
// answered first: NaN gives 0 and the others the nearest limit.
inline i32 TruncD(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return std::numeric_limits<i32>::min();
  return static_cast<i32>(v);
}

// Callers multiply signs instead of the values themselves, whose product could exceed even 128
// bits.
inline i128 Sign(i128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Squared horizontal distance in 128 bits.
inline i128 Dist2(const Point& a, const Point& b) {
  const i128 dx = Dx(a, b), dy = Dy(a, b);
  return dx * dx + dy * dy;
}

inline Vector3F Sub(const Vector3F& a, const Vector3F& b) { return Vector3F{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3F Add(const Vector3F& a, const Vector3F& b) { return Vector3F{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3F Mul(const Vector3F& a, float s) { return Vector3F{a.x * s, a.y * s, a.z * s}; }

// Polygons with fewer than three corners have no area, and the tests that use this check answer
// false for them.
bool ValidPolygon(const Polygon* polygon) { return polygon && polygon->points && polygon->count >= 3; }

}  // namespace

// ---- Float family ----

float Dot3(const Vector3F& a, const Vector3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3F Cross3(const Vector3F& a, const Vector3F& b) {
  return Vector3F{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The constant d of the plane equation n.q + d = 0.
float PlaneConstant(const PlaneF& plane) { return -Dot3(plane.normal, plane.point); }

Vector3F ProjectPointOnPlane(const PlaneF& plane, const Vector3F& q) {
  // Steps back along the normal by the signed distance from the plane, which assumes a normal of
  // unit length.
  return Sub(q, Mul(plane.normal, Dot3(plane.normal, Sub(q, plane.point))));
}

Vector3F ClosestPointOnLine(const Vector3F& a, const Vector3F& b, const Vector3F& p, float& t) {
  const Vector3F d = Sub(b, a);
  const float len2 = Dot3(d, d);
  if (len2 == 0.0f) {
    // A line of one point: that point, at t = 0.
    t = 0.0f;
    return a;
  }
  // The parameter is 0 at a and 1 at b and is not clamped, so the point may lie beyond either end.
  t = Dot3(Sub(p, a), d) / len2;
  return Add(a, Mul(d, t));
}

bool IntersectSegmentPlane(const PlaneF& plane, const Vector3F& a, const Vector3F& b, float& t, Vector3F& hit) {
  const Vector3F& n = plane.normal;
  // A segment parallel to the plane divides by zero and gives infinity or NaN; the negated range
  // test below rejects both. The caller's t is written even on a miss, hit just on success.
  t = (Dot3(n, plane.point) - Dot3(n, a)) / Dot3(n, Sub(b, a));
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  hit = Add(a, Mul(Sub(b, a), t));
  return true;
}

PlaneF TrianglePlane(const Vector3F& A, const Vector3F& B, const Vector3F& C) {
  using ld = long double;
  // The edges and their cross product are formed in long double, since float products would lose
  // much of the normal of a thin or distant triangle.
  const ld ux = ld(B.x) - A.x, uy = ld(B.y) - A.y, uz = ld(B.z) - A.z;
  const ld vx = ld(C.x) - A.x, vy = ld(C.y) - A.y, vz = ld(C.z) - A.z;
  const ld nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const ld len = std::sqrt(nx * nx + ny * ny + nz * nz);
  PlaneF plane;
  plane.point = A;
  // A triangle without area has no normal; a zero normal makes every test miss.
  if (len > 0) plane.normal = Vector3F{float(nx / len), float(ny / len), float(nz / len)};
  return plane;
}

bool PointInTriangle(const Vector3F& p, const Vector3F& A, const Vector3F& B, const Vector3F& C) {
  const Vector3F a = Sub(A, p), b = Sub(B, p), c = Sub(C, p);
  // Normals of the triangles p-B-C, p-C-A and p-A-B. For a point within the edges they point the
  // same way, whichever way the corners wind. The point is assumed to lie in the triangle's plane
  // already.
  const Vector3F u = Cross3(b, c), v = Cross3(c, a), w = Cross3(a, b);
  return Dot3(u, v) >= 0.0f && Dot3(u, w) >= 0.0f;
}

bool IntersectSegmentTriangle(const Vector3F& start, const Vector3F& end, const Vector3F& A, const Vector3F& B,
                              const Vector3F& C, Vector3F& hit) {
  const PlaneF plane = TrianglePlane(A, B, C);
  const Vector3F d = Sub(end, start);
  const float t = (Dot3(plane.normal, plane.point) - Dot3(plane.normal, start)) / Dot3(plane.normal, d);
  if (!(t >= 0.0f && t <= 1.0f)) return false;  // also a segment parallel to the plane
  const Vector3F h = Add(start, Mul(d, t));
  // The plane test has to come first, because PointInTriangle needs a point in the plane. The
  // caller's hit stays untouched on a miss.
  if (!PointInTriangle(h, A, B, C)) return false;
  hit = h;
  return true;
}

// ---- Integer family ----

i64 Cross2D(const Point& a, const Point& b) {
  // The sign is the reverse of the usual cross product: (1, 0) and (0, 1) give -1.
  return Narrow64(static_cast<i128>(a.y) * b.x - static_cast<i128>(b.y) * a.x);
}

i64 SegmentDistSq2D(const Point& a, const Point& b, const Point& p) {
  const i128 dx = Dx(b, a), dy = Dy(b, a);
  // The projection of p onto the segment, scaled by the squared length: at or below 0 the nearest
  // point is a, above len2 it is b. A segment of zero length gives q = 0 and leaves at the first
  // test, so the division below has a nonzero divisor.
  const i128 q = Dx(p, a) * dx + Dy(p, a) * dy;
  if (q <= 0) return Narrow64(Dist2(p, a));
  const i128 len2 = dx * dx + dy * dy;
  if (len2 < q) return Narrow64(Dist2(p, b));
  // The foot of the perpendicular is cut to whole units, so the result is approximate on slanted
  // segments: for (0,0)-(3,1) and p = (2,2) the foot becomes (2,0) and the result 4, where the
  // exact value is 1.6.
  const i128 fx = a.x + dx * q / len2;
  const i128 fy = a.y + dy * q / len2;
  const i128 ex = p.x - fx, ey = p.y - fy;
  return Narrow64(ex * ex + ey * ey);
}

bool SegmentsCross2D(const Point& a, const Point& b, const Point& c, const Point& d) {
  // n = (a.y - b.y, b.x - a.x); s(x) = n.x - n.b.
  const i128 nx = Dy(a, b), ny = Dx(b, a);
  auto s = [&](const Point& x) { return nx * Dx(x, b) + ny * Dy(x, b); };
  // c and d must lie strictly on opposite sides of line ab, so a segment cd that just touches the
  // line does not cross. The test on a and b below does accept an end lying on cd, so exchanging
  // the two segments can change the answer.
  if (Sign(s(c)) * Sign(s(d)) >= 0) return false;
  // m = (d.y - c.y, c.x - d.x); t(x) = m.x - m.c; crossing when t(a) t(b) <= 1.
  const i128 mx = Dy(d, c), my = Dx(c, d);
  const i128 ta = mx * Dx(a, c) + my * Dy(a, c);
  const i128 tb = mx * Dx(b, c) + my * Dy(b, c);
  const i128 sa = Sign(ta), sb = Sign(tb);
  if (sa * sb <= 0) return true;
  // Same sign: the product is <= 1 only when both values are 1 or both -1.
  return (ta == 1 || ta == -1) && ta == tb;
}

bool SegmentCrossesPolygon(const Point& a, const Point& b, const Polygon* polygon) {
  if (!ValidPolygon(polygon)) return false;
  const Point* pts = polygon->points;
  // Starting prev at the last corner makes the closing edge the first one tested.
  for (i32 i = 0, prev = polygon->count - 1; i < polygon->count; prev = i++)
    if (SegmentsCross2D(a, b, pts[prev], pts[i])) return true;
  return false;
}

bool IntersectLines2D(const Point& a, const Point& b, const Point& c, const Point& d, Point& out) {
  // Each line is written as A x + B y + C = 0 and the pair is solved by determinants. For
  // (0,0)-(10,10) and (0,10)-(10,0), det is -200 and both numerators are -1000, giving (5, 5).
  const i128 A1 = Dy(b, a), B1 = Dx(a, b);
  const i128 C1 = static_cast<i128>(b.x) * a.y - static_cast<i128>(a.x) * b.y;
  const i128 A2 = Dy(d, c), B2 = Dx(c, d);
  const i128 C2 = static_cast<i128>(d.x) * c.y - static_cast<i128>(c.x) * d.y;
  const i128 det = A1 * B2 - A2 * B1;
  // Zero for parallel or coinciding lines and when either pair is one point; out is then left
  // alone. The lines are unbounded, so the crossing may lie outside both pairs.
  if (det == 0) return false;
  out = Point(Wrap32((B1 * C2 - B2 * C1) / det), Wrap32((A2 * C1 - A1 * C2) / det));
  return true;
}

bool IntersectSegmentsParam2D(const Point& a, const Point& b, const Point& c, const Point& d, float& fraction) {
  if (a == b) return false;
  Point p;
  if (!IntersectLines2D(a, b, c, d, p)) return false;
  const i32 lox = std::min(c.x, d.x), hix = std::max(c.x, d.x);
  const i32 loy = std::min(c.y, d.y), hiy = std::max(c.y, d.y);
  // The crossing is limited to the extent of c-d but not to a-b, so the fraction can be below 0 or
  // above 1.
  if (p.x < lox || p.x > hix || p.y < loy || p.y > hiy) return false;
  const i128 ex = Dx(b, a), ey = Dy(b, a);
  // Divides by the longer extent, which loses the least to whole-unit rounding and cannot be zero:
  // without a horizontal extent the determinant would have been 0. For (0,0)-(10,2) crossed at x =
  // 5 the fraction is 0.5.
  if (ex * ex <= ey * ey)
    fraction = static_cast<float>(Dy(p, a)) / static_cast<float>(ey);
  else
    fraction = static_cast<float>(Dx(p, a)) / static_cast<float>(ex);
  return true;
}

// 2.1 becomes 3 and -2.1 becomes -3.
i32 RoundAwayFromZero(double v) { return TruncD(v > 0 ? std::ceil(v) : std::floor(v)); }

bool IntersectSegmentCircle2D(const Point& a, const Point& b, const Point& centre, i32 radius, Point& first,
                              Point& second) {
  const double dx = double(b.x) - double(a.x);
  const double dy = double(b.y) - double(a.y);
  // Works relative to the centre, and on the unbounded line through a and b; the ends are not
  // tested against the crossings.
  const double D = (double(a.x) - centre.x) * (double(b.y) - centre.y) - (double(b.x) - centre.x) * (double(a.y) - centre.y);
  const double dr2 = dx * dx + dy * dy;
  const double r2 = static_cast<double>(static_cast<i64>(radius) * radius);
  const double disc = r2 * dr2 - D * D;
  // A line that misses or just touches the circle returns false. Equal end points also stop here,
  // because D and dr2 are then 0, which keeps the divisions below away from zero.
  if (!(disc > 0)) return false;
  const double root = std::sqrt(disc);
  const double sg = dy > 0 ? 1.0 : -1.0;
  const double ady = std::fabs(dy);
  // first takes the positive root in y and so has the larger y; on a horizontal line sg is -1. For
  // (-10,0)-(10,0) and radius 5 around the origin, root is 100, first is (-5, 0) and second (5,
  // 0).
  first = Point(Wrap32(RoundAwayFromZero((D * dy + sg * dx * root) / dr2) + static_cast<i128>(centre.x)),
                Wrap32(RoundAwayFromZero((-D * dx + ady * root) / dr2) + static_cast<i128>(centre.y)));
  second = Point(Wrap32(RoundAwayFromZero((D * dy - sg * dx * root) / dr2) + static_cast<i128>(centre.x)),
                 Wrap32(RoundAwayFromZero((-D * dx - ady * root) / dr2) + static_cast<i128>(centre.y)));
  return true;
}

bool ClosestPointsOfLines(const Point& p1, const Point& p2, const Point& q1, const Point& q2, Point& onP,
                          Point& onQ, double& s, double& t) {
  struct V {
    double x, y, z;
  };
  auto sub = [](const Point& u, const Point& v) {
    return V{double(u.x) - double(v.x), double(u.y) - double(v.y), double(u.z) - double(v.z)};
  };
  auto dot = [](const V& u, const V& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
  const V d1 = sub(p2, p1), d2 = sub(q2, q1), r = sub(p1, q1);
  if (d2.x == 0 && d2.y == 0 && d2.z == 0) return false;
  if (d1.x == 0 && d1.y == 0 && d1.z == 0) return false;
  const double a = dot(d1, d1), b = dot(d1, d2), c = dot(d2, d2), e = dot(d2, r);
  const double denom = a * c - b * b;
  // Parallel lines have no single closest pair.
  if (denom == 0) return false;
  // s minimizes the distance between the unbounded lines, and t follows from it; neither is
  // clamped. For (0,0,0)-(10,0,0) and (4,-5,3)-(4,5,3), s is 0.4 and t 0.5, giving (4,0,0) and
  // (4,0,3).
  s = (e * b - dot(d1, r) * c) / denom;
  t = (e + s * b) / c;
  auto offset = [](const Point& base, const V& d, double k) {
    return Point(Detail::WrapAdd(base.x, TruncD(d.x * k)), Detail::WrapAdd(base.y, TruncD(d.y * k)),
                 Detail::WrapAdd(base.z, TruncD(d.z * k)));
  };
  onP = offset(p1, d1, s);
  onQ = offset(q1, d2, t);
  return true;
}

bool IsPointInPolygon(const Polygon* polygon, const Point& p) {
  if (!ValidPolygon(polygon)) return false;
  const Point* pts = polygon->points;
  bool allNonNegative = true, allNegative = true;
  for (i32 i = 0, prev = polygon->count - 1; i < polygon->count; prev = i++) {
    const Point& a = pts[prev];
    const Point& b = pts[i];
    // Positive when p lies left of the edge with y pointing up. The point is inside while the
    // edges agree on one side, which works for either winding but requires a convex polygon. A
    // value of 0 counts as non-negative, so points on the boundary are inside for counterclockwise
    // corners and outside for clockwise ones.
    const i128 side = Dy(p, a) * Dx(b, a) - Dx(p, a) * Dy(b, a);
    if (side >= 0)
      allNegative = false;
    else
      allNonNegative = false;
    if (!allNegative && !allNonNegative) return false;
  }
  return true;
}

Point PolygonAverage(const Polygon* polygon) {
  if (!polygon || !polygon->points || polygon->count <= 0) return Point(0, 0, kNoHeight);
  const Point* pts = polygon->points;
  const i64 n = polygon->count;
  i64 sx = 0, sy = 0;
  // The first corner decides whether the average has a height.
  bool hasZ = pts[0].HasZ();
  i64 sz = hasZ ? pts[0].z : 0;
  for (i64 i = 0; i < n; ++i) {
    sx += pts[i].x;
    sy += pts[i].y;
    if (i > 0 && hasZ && pts[i].HasZ()) sz += pts[i].z;
  }
  return Point(static_cast<i32>(sx / n), static_cast<i32>(sy / n), hasZ ? static_cast<i32>(sz / n) : kNoHeight);
}

bool ArePolygonsIntersecting(const Polygon* P, const Polygon* Q) {
  if (!ValidPolygon(P) || !ValidPolygon(Q)) return false;
  const Point* pts = P->points;
  for (i32 i = 0, prev = P->count - 1; i < P->count; prev = i++)
    if (SegmentCrossesPolygon(pts[prev], pts[i], Q)) return true;
  // Without crossing edges one polygon can still contain the other: a corner of P tests for P
  // within Q, and the average of Q for Q within P. Both rely on IsPointInPolygon and so on convex
  // shapes.
  if (IsPointInPolygon(Q, pts[0])) return true;
  return IsPointInPolygon(P, PolygonAverage(Q));
}

void ConvexHull2D(std::span<const Point> points, std::vector<Point>& out) {
  out.clear();
  if (points.empty()) return;
  if (points.size() < 3) {
    out.push_back(points[0]);
    if (points.size() == 2 && ZMB::PointDiffers2D(points[0], points[1])) out.push_back(points[1]);
    return;
  }
  size_t start = 0;
  // The highest y, and among those the smallest x, is certain to be a corner of the hull, which
  // the walk needs as its start.
  for (size_t i = 1; i < points.size(); ++i)
    if (points[i].y > points[start].y || (points[i].y == points[start].y && points[i].x < points[start].x)) start = i;
  out.push_back(points[start]);
  Point h = points[start];
  // A hull has at most as many corners as there are points; the bound also ends
  // the walk on degenerate input (points equal in x and y but not in z).
  while (out.size() < points.size()) {
    const Point* k = nullptr;
    for (const Point& p : points) {
      if (p == h) continue;
      if (!k) {
        k = &p;
        continue;
      }
      // Positive when p lies left of the direction from h to the candidate k. Taking the leftmost
      // point each time walks the hull clockwise with y up: a square from (0,0) to (10,10) gives
      // (0,10), (10,10), (10,0), (0,0). On a tie the farther point wins, which leaves out points
      // in the middle of an edge.
      const i128 side = Dy(p, h) * Dx(*k, h) - Dy(*k, h) * Dx(p, h);
      if (side > 0 || (side == 0 && Dist2(p, h) > Dist2(*k, h))) k = &p;
    }
    // Back at the first corner the hull is closed, and that corner is not repeated.
    if (!k || ZMB::PointEquals2D(*k, out.front())) break;
    out.push_back(*k);
    h = *k;
  }
}

void ClipPolygonByLine(const Polygon* polygon, const Point& a, const Point& b, std::vector<Point>& out) {
  // Cleared before the corners are read, so the polygon's points must not be stored in out.
  out.clear();
  if (!polygon || !polygon->points || polygon->count <= 0) return;
  const Point* pts = polygon->points;
  const i32 n = polygon->count;
  // Keeps the side right of a to b with y up; points on the line do not count as inside. When a
  // equals b nothing is inside and the result is empty.
  auto inside = [&](const Point& p) { return Dx(b, a) * Dy(p, a) - Dy(b, a) * Dx(p, a) < 0; };
  for (i32 i = 0; i < n; ++i) {
    const Point& cur = pts[i];
    const Point& next = pts[(i + 1) % n];
    const bool in = inside(cur);
    if (in) out.push_back(cur);
    // An edge that changes sides adds its crossing after the kept corner, which preserves the
    // corner order. The square (0,0), (10,0), (10,10), (0,10) cut by (0,5)-(10,5) becomes (0,0),
    // (10,0), (10,5), (0,5).
    if (in != inside(next)) {
      Point cut;
      if (IntersectLines2D(cur, next, a, b, cut)) out.push_back(cut);
    }
  }
}

bool LineAreaContains(const LineArea& area, const Point& p) {
  // The area is the segment widened by its radius with round ends; its border belongs to it.
  return SegmentDistSq2D(area.end1, area.end2, p) <= static_cast<i64>(area.radius) * area.radius;
}

// Returns 1 when the area covers the whole box, 2 when they meet or may meet, and 0 when they are
// apart.
i32 Box::ClassifySegment(const Box& box, const LineArea& area) {
  const Point& e1 = area.end1;
  const Point& e2 = area.end2;
  if (box.Contains2D(e1) && box.Contains2D(e2)) return 2;
  const i64 r2 = static_cast<i64>(area.radius) * area.radius;
  const Point corners[4] = {Point(box.min.x, box.min.y), Point(box.min.x, box.max.y), Point(box.max.x, box.min.y),
                            Point(box.max.x, box.max.y)};
  int below = 0;
  for (const Point& c : corners)
    if (SegmentDistSq2D(e1, e2, c) < r2) ++below;
  // The area is convex, so having the four corners within it puts the whole box within it. The
  // comparison is strict: a corner exactly at the radius does not count.
  if (below == 4) return 1;
  if (below > 0) return 2;
  const i32 r = area.radius;
  // Growing the box by the radius turns the distance test into a crossing test. The grown box has
  // square corners, so 2 can also mean a near miss: for a box 0..10 and radius 10, an end at
  // (19,19) is inside the grown box though its distance from the corner is about 12.7.
  const i32 x0 = Detail::WrapSub(box.min.x, r), y0 = Detail::WrapSub(box.min.y, r);
  const i32 x1 = Detail::WrapAdd(box.max.x, r), y1 = Detail::WrapAdd(box.max.y, r);
  // A segment that ends inside the enlarged box meets it without crossing its
  // edges (for example one that ends on the box's far edge).
  const Box enlarged(Point(x0, y0), Point(x1, y1));
  if (enlarged.Contains2D(e1) || enlarged.Contains2D(e2)) return 2;
  const Point bl(x0, y0), tl(x0, y1), br(x1, y0), tr(x1, y1);
  if (SegmentsCross2D(e2, e1, bl, tl) || SegmentsCross2D(e2, e1, bl, br) || SegmentsCross2D(e2, e1, tl, tr) ||
      SegmentsCross2D(e2, e1, br, tr))
    return 2;
  return 0;
}

}  // namespace QTK

namespace ZMB {

using QTK::i32;
using QTK::Vector3F;

// Intersects the ranges of t in which the ray lies between each pair of faces. Returns 0 with the
// hit point or -1, which leaves hit unchanged.
i32 IntersectRayBox(const Vector3F& o, const Vector3F& d, const QTK::BoxF& box, Vector3F& hit) {
  float tmin = -3.4e38f, tmax = 3.4e38f;
  const float org[3] = {o.z, o.y, o.x};
  const float dir[3] = {d.z, d.y, d.x};
  const float lo[3] = {box.min.z, box.min.y, box.min.x};
  const float hi[3] = {box.max.z, box.max.y, box.max.x};
  for (int i = 0; i < 3; ++i) {
    // A ray nearly parallel to a pair of faces would divide by almost zero. It misses when its
    // origin is outside them; otherwise the pair sets no limit.
    if (dir[i] > -0.001f && dir[i] < 0.001f) {
      if (org[i] < lo[i] || org[i] > hi[i]) return -1;
      continue;
    }
    const float inv = 1.0f / dir[i];
    float t1 = (lo[i] - org[i]) * inv;
    float t2 = (hi[i] - org[i]) * inv;
    if (t1 > t2) std::swap(t1, t2);
    if (t1 > tmin) tmin = t1;
    if (t2 < tmax) tmax = t2;
    // The ranges no longer overlap, or the box lies behind the origin.
    if (tmin > tmax || tmax < 0.0f) return -1;
  }
  // From outside this is the entry point, from inside the exit point. For a box of -1..1 and
  // direction (1,0,0), origin (-5,0,0) gives t = 4, and origin (0,0,0) gives t = 1.
  const float t = tmin > 0.0f ? tmin : tmax;
  hit = Vector3F{o.x + d.x * t, o.y + d.y * t, o.z + d.z * t};
  return 0;
}

// Solves A t^2 + B t + C = 0 for the distance along the ray. Returns 0 for a hit from outside, 1
// when the origin is inside or on the sphere, 2 for a touching ray and -1 for a miss.
i32 IntersectRaySphere(const Vector3F& o, const Vector3F& d, const QTK::SphereF& sphere, Vector3F& hit) {
  const Vector3F m{o.x - sphere.centre.x, o.y - sphere.centre.y, o.z - sphere.centre.z};
  const float A = QTK::Dot3(d, d);
  if (A == 0.0f) return -1;  // a ray without direction meets nothing
  const float B = 2.0f * QTK::Dot3(d, m);
  const float C = QTK::Dot3(m, m) - sphere.radius * sphere.radius;
  const float disc = B * B - 4.0f * A * C;
  float t;
  i32 result;
  if (disc > 0.001f) {
    const float s = std::sqrt(disc);
    const float t1 = (s - B) / (2.0f * A);
    const float t2 = (-B - s) / (2.0f * A);
    // The small tolerance accepts an origin lying on the surface. From (-5,0,0) along (1,0,0) to a
    // unit sphere at the origin, the roots are 6 and 4, and the nearer one gives the hit (-1,0,0).
    const bool ok1 = t1 > -0.001f, ok2 = t2 > -0.001f;
    if (ok1 && ok2)
      t = std::min(t1, t2);
    else if (ok1)
      t = t1;
    else if (ok2)
      t = t2;
    else
      return -1;
    result = C < 0.001f ? 1 : 0;
  } else if (disc > -0.001f && disc < 0.001f) {
    // A positive B means the touching point lies behind the origin.
    if (-B < -0.001f) return -1;
    t = -B / (2.0f * A);
    result = 2;
  } else {
    return -1;
  }
  hit = Vector3F{o.x + d.x * t, o.y + d.y * t, o.z + d.z * t};
  return result;
}

}  // namespace ZMB
