/*
 * Supplies the stateless arithmetic that the navigation mesh code builds on. Most x-y predicates
 * reduce to pfArea2, whose sign tells on which side of a line a point lies; the polygon tests are
 * built from those signs and the plane tests from a dot product with the normal. Polygons hold
 * vertex ids, resolved either in the global g_NavVertices or in a pool passed by the caller, and
 * the ids must be valid in that pool. Several kernels leave their output arguments untouched when
 * they return false.
 */
#include "zmb/pf/nav/pfGeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "qtk/sys/math/crAngle.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

namespace {

// Resolves a position within the polygon to its vertex id and then to the global pool; i is not
// range-checked.
const pfVertex& At(const pfPolygon& polygon, std::size_t i) { return g_NavVertices[polygon.m_Vertices[i]]; }

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN.
// A NaN input passes through unchanged.
float Clamp1(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }

}  // namespace

// Adding n before the modulo keeps the operand non-negative: for n = 4, index 0 gives 3. n must be
// positive.
int pfPrevIndex(int i, int n) { return (i + n - 1) % n; }
int pfNextIndex(int i, int n) { return (i + 1) % n; }
bool pfExactlyOne(bool a, bool b) { return a != b; }

bool pfBoxesOverlap(const pfBox& a, const pfBox& b) {
  if (a.minZ > b.maxZ || b.minZ > a.maxZ) return false;
  return pfBoxesOverlap2D(a, b);
}

bool pfBoxesOverlap2D(const pfBox& a, const pfBox& b) {
  return !(a.minX > b.maxX || b.minX > a.maxX || a.minY > b.maxY || b.minY > a.maxY);
}

// For a = (0,0), b = (10,0), c = (0,10) this is 10 * 10 - 0 * 0 = 100, twice the area of 50;
// swapping b and c gives -100.
float pfArea2(const pfVertex& a, const pfVertex& b, const pfVertex& c) {
  return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// A NaN area fails both comparisons and yields 0, so pfLeftOrOn accepts it and pfStrictlyLeft does
// not.
int pfAreaSign(const pfVertex& a, const pfVertex& b, const pfVertex& c) {
  const float area = pfArea2(a, b, c);
  if (area > kNavEpsilon) return 1;
  if (area < -kNavEpsilon) return -1;
  return 0;
}

bool pfLeftOrOn(pfVertex a, pfVertex b, pfVertex c) { return pfAreaSign(a, b, c) >= 0; }
bool pfStrictlyLeft(const pfVertex& a, const pfVertex& b, const pfVertex& c) { return pfAreaSign(a, b, c) > 0; }

float pfDistance2XY(const pfVertex& a, const pfVertex& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

float pfDistance2(const pfVertex& a, const pfVertex& b) { return QTK::LengthSq3(a - b); }
float pfDistance(const pfVertex& a, const pfVertex& b) { return std::sqrt(pfDistance2(a, b)); }

float pfAngleBetween(const QTK::Vector3F& u, const QTK::Vector3F& v) { return std::acos(Clamp1(QTK::Dot3(u, v))); }

float pfAngleBetweenPlanes(const pfPlane& p, const pfPlane& q) { return pfAngleBetween(p.Normal(), q.Normal()); }

pfVertex pfTransformPoint(const QTK::Matrix4F& m, const pfVertex& p) {
  const QTK::Vector4F r = QTK::Transform(p, m);
  return {r.x, r.y, r.z};
}

bool pfIntersectLines(const pfVertex& p1, const pfVertex& p2, const pfVertex& p3, const pfVertex& p4,
                      pfVertex& point) {
  // Each line is written as a*x + b*y + c = 0 and the pair is solved by Cramer's rule. The x axis
  // from (0,0) to (10,0) against (4,-5) to (4,5) gives det = 100 and x = 400 / 100 = 4. The output
  // point is left alone when the lines are parallel.
  const double a1 = double(p2.y) - p1.y, b1 = double(p1.x) - p2.x;
  const double c1 = double(p1.y) * p2.x - double(p1.x) * p2.y;
  const double a2 = double(p4.y) - p3.y, b2 = double(p3.x) - p4.x;
  const double c2 = double(p3.y) * p4.x - double(p3.x) * p4.y;
  const double det = a1 * b2 - a2 * b1;
  if (std::fabs(det) < double(kNavEpsilon)) return false;
  point = {static_cast<float>((b1 * c2 - b2 * c1) / det), static_cast<float>((a2 * c1 - a1 * c2) / det), 0.0f};
  return true;
}

bool pfWithinSpan(const pfVertex& a, const pfVertex& b, const pfVertex& p, float t) {
  const bool alongX = std::fabs(b.x - a.x) > std::fabs(b.y - a.y);
  const float av = alongX ? a.x : a.y, bv = alongX ? b.x : b.y, pv = alongX ? p.x : p.y;
  // The two alternatives cover b before a and a before b, so the segment's direction does not
  // matter. Only the dominant axis is checked; how far p lies from the line is for the caller to
  // test.
  return (bv <= pv + t && av >= pv - t) || (bv >= pv - t && av <= pv + t);
}

bool pfWithinSpan3D(const pfVertex& a, const pfVertex& b, const pfVertex& p, float t) {
  if (a.z != b.z) {
    const bool inZ = (p.z >= b.z - t && p.z <= a.z + t) || (p.z <= b.z + t && p.z >= a.z - t);
    if (!inZ) return false;
  }
  return pfWithinSpan(a, b, p, t);
}

bool pfIntersectSegments(const pfVertex& p1, const pfVertex& p2, const pfVertex& p3, const pfVertex& p4,
                         pfVertex& point) {
  if (!pfIntersectLines(p1, p2, p3, p4, point)) return false;
  return pfWithinSpan(p1, p2, point, 0.01f) && pfWithinSpan(p3, p4, point, 0.01f);
}

bool pfNearLine(const pfVertex& a, const pfVertex& b, const pfVertex& p, float t) {
  const float cross = (b.x - p.x) * (a.y - p.y) - (a.x - p.x) * (b.y - p.y);
  // The cross product over the length is the distance, and the extra 2 halves it, so t = 3 accepts
  // points up to 6 units away. For a = (0,0), b = (10,0), p = (5,4) the result is 40 / 20 = 2. The
  // length is 3D, so a sloping ab widens the band further. Coinciding a and b give NaN, hence
  // false.
  return std::fabs(cross) / (2.0f * pfDistance(a, b)) < t;
}

bool pfOnSegment(const pfVertex& a, const pfVertex& b, const pfVertex& p, float t) {
  return pfNearLine(a, b, p, t) && pfWithinSpan(a, b, p, 0.01f);
}

bool pfSegmentsCross(pfVertex a, pfVertex b, pfVertex c, pfVertex d) {
  // The near test uses the infinite lines, so an end point close to the other segment's extension
  // also rules out a crossing. Once past it, no end point is near a line, and "not strictly left"
  // below can be read as "right".
  if (pfNearLine(a, b, c, 3.0f) || pfNearLine(a, b, d, 3.0f) || pfNearLine(c, d, a, 3.0f) ||
      pfNearLine(c, d, b, 3.0f))
    return false;
  return pfStrictlyLeft(a, b, c) != pfStrictlyLeft(a, b, d) && pfStrictlyLeft(c, d, a) != pfStrictlyLeft(c, d, b);
}

bool pfSegmentsTouch(pfVertex a, pfVertex b, pfVertex c, pfVertex d) {
  return pfSegmentsCross(a, b, c, d) || pfOnSegment(a, b, c, 3.0f) || pfOnSegment(a, b, d, 3.0f) ||
         pfOnSegment(c, d, a, 3.0f) || pfOnSegment(c, d, b, 3.0f);
}

bool pfSegmentsCrossWithMargin(const pfVertex& a, const pfVertex& b, const pfVertex& c, const pfVertex& d, float& t,
                               float& u) {
  const float s1 = pfArea2(a, b, c), s2 = pfArea2(a, b, d);
  // c and d must lie strictly on opposite sides of ab; the product with r1 and r2 below asks the
  // same of a and b against the line dc.
  if (!(s1 * s2 < 0.0f)) return false;
  const float r1 = pfArea2(a, d, c);
  // This equals pfArea2(b, d, c), derived from the three areas already known. With a = (0,0), b =
  // (10,0), c = (4,10), d = (4,-10): s1 = 100, s2 = -100, r1 = 80, r2 = -120, so t = 80 / 200 =
  // 0.4 and u = 0.5.
  const float r2 = r1 + s2 - s1;
  if (!(r1 * r2 < 0.0f)) return false;
  t = r1 / (r1 - r2);
  u = s2 / (s2 - s1);
  const float l1 = QTK::Length3(b - a), l2 = QTK::Length3(c - d);
  if (!(t * l1 > 3.0f && (1.0f - t) * l1 > 3.0f && u * l2 > 3.0f && (1.0f - u) * l2 > 3.0f)) return false;
  // The tests so far locate the crossing in x-y only. Comparing the two 3D points rejects segments
  // that pass over each other with more than 3 units between them.
  return pfDistance(a + (b - a) * t, d + (c - d) * u) <= 3.0f;
}

pfVertex pfClosestPointOnLine(const pfVertex& a, const pfVertex& b, const pfVertex& p) {
  float t;
  return QTK::ClosestPointOnLine(a, b, p, t);
}

bool pfIntersectLineCircle(const pfVertex& a, const pfVertex& b, const pfVertex& c, pfVertex& first,
                           pfVertex& second) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  const float dd = (b.x - c.x) * (a.y - c.y) - (a.x - c.x) * (b.y - c.y);
  const float r = dx * dx + dy * dy;
  // 360000 is the radius 600 squared. The strict test rejects a tangent line, and also a and b
  // with the same x and y, where r would be a zero divisor.
  const float disc = 360000.0f * r - dd * dd;
  if (!(disc > 0.0f)) return false;
  const float s = dy > 0.0f ? 1.0f : -1.0f;
  const float root = std::sqrt(disc);
  first = {c.x + (dd * dy + s * dx * root) / r, c.y + (-dd * dx + std::fabs(dy) * root) / r, 0.0f};
  second = {c.x + (dd * dy - s * dx * root) / r, c.y + (-dd * dx - std::fabs(dy) * root) / r, 0.0f};
  return true;
}

int pfClassifyWedge(pfVertex p, pfVertex q, pfVertex r, pfVertex s) {
  // Orders the rays so that q lies counter-clockwise of r as seen from p; the arguments are
  // copies, so the swap stays local.
  if (pfArea2(r, q, p) < -kNavEpsilon) std::swap(q, r);
  auto sign = [](float v) { return v > kNavEpsilon ? 1 : (v < -kNavEpsilon ? -1 : 0); };
  const int s1 = sign((q.x - s.x) * (p.y - s.y) - (q.y - s.y) * (p.x - s.x));
  const int s2 = sign((r.x - s.x) * (p.y - s.y) - (r.y - s.y) * (p.x - s.x));
  // 0 means s is within the wedge or on one of its rays, 1 that it is past the ray to r, -1 past
  // the ray to q, and 2 in the opposite wedge behind the apex. With p at the origin, q = (0,10)
  // and r = (10,0), the point (5,5) gives 0, (5,-5) gives 1 and (-5,-5) gives 2.
  if (s1 >= 0) return s2 > 0 ? 1 : 0;
  return s2 > 0 ? 2 : -1;
}

float pfPolygonArea2(const pfPolygon& polygon) {
  const std::size_t n = polygon.m_Vertices.size();
  float sum = 0.0f;
  // Sums a fan of triangles from vertex 0; signed areas make it hold for concave outlines too.
  // Fewer than three vertices give 0.
  for (std::size_t i = 1; i + 1 < n; ++i) sum += pfArea2(At(polygon, 0), At(polygon, i), At(polygon, (i + 1) % n));
  return sum;
}

float pfPolygonArea(const pfPolygon& polygon) { return 0.5f * pfPolygonArea2(polygon); }
bool pfIsCounterClockwise(const pfPolygon& polygon) { return pfPolygonArea2(polygon) > 0.0f; }

float pfPolygonPerimeter(const pfPolygon& polygon) {
  const std::size_t n = polygon.m_Vertices.size();
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) sum += pfDistance(At(polygon, i), At(polygon, (i + 1) % n));
  return sum;
}

pfVertex pfPolygonCentre(const pfPolygon& polygon, const std::vector<pfVertex>& pool) {
  pfVertex sum;
  for (std::uint32_t id : polygon.m_Vertices) sum += pool[id];
  // The mean of the vertices, not the centroid of the area. The polygon must have a vertex, or
  // this divides by zero.
  return sum / static_cast<float>(polygon.m_Vertices.size());
}

void pfComputePlane(pfPolygon& polygon, const std::vector<pfVertex>& pool) {
  QTK::Vector3F n;
  // Starting from the last vertex includes the closing edge. Summing over all edges gives a usable
  // normal even if the vertices are not quite coplanar, and a counter-clockwise outline gets a
  // normal pointing up.
  const pfVertex* p = &pool[polygon.m_Vertices.back()];
  for (std::uint32_t id : polygon.m_Vertices) {
    const pfVertex& c = pool[id];
    n.x += (p->y - c.y) * (p->z + c.z);
    n.y += (p->z - c.z) * (p->x + c.x);
    n.z += (p->x - c.x) * (p->y + c.y);
    p = &c;
  }
  const pfVertex o = pfPolygonCentre(polygon, pool);
  n = QTK::Normalize3(n);
  polygon.m_Plane = pfPlane::Make(n, QTK::Dot3(n, o), o);
  polygon.m_Centre = o;
}

bool pfIsPlanar(pfPolygon& polygon) {
  const pfPlane& plane = polygon.GetPlane(g_NavVertices);
  for (std::uint32_t id : polygon.m_Vertices)
    if (std::fabs(pfPlaneDistance(plane, g_NavVertices[id])) > 1.0f) return false;
  return true;
}

bool pfIsConvex(const pfPolygon& polygon) {
  const int n = static_cast<int>(polygon.m_Vertices.size());
  for (int i = 0; i < n; ++i) {
    const pfVertex& p = At(polygon, pfPrevIndex(i, n));
    const pfVertex& v = At(polygon, i);
    // Each edge is tested against all other vertices, not just the next one, so a self-crossing
    // star that turns left at every corner is rejected too. Fewer than three vertices pass as
    // convex.
    for (int j = pfNextIndex(i, n); j != i; j = pfNextIndex(j, n))
      if (pfArea2(p, v, At(polygon, j)) < -kNavEpsilon) return false;
  }
  return true;
}

bool pfPointInConvexPolygon(const pfPolygon& polygon, const std::vector<pfVertex>& pool, const pfVertex& p) {
  const int n = static_cast<int>(polygon.m_Vertices.size());
  const pfVertex& v0 = pool[polygon.m_Vertices[0]];
  int lo = 0, hi = n;
  // Binary search for the fan triangle around vertex 0 that holds p: p is strictly left of the ray
  // to lo unless lo is 0, and not strictly left of the ray to hi unless hi is n. In the square
  // (0,0), (10,0), (10,10), (0,10), the point (3,6) narrows 0..4 to 2..3, and the edge from vertex
  // 2 to 3 decides.
  while (lo + 1 < hi) {
    const int mid = (lo + hi) / 2;
    if (pfStrictlyLeft(v0, pool[polygon.m_Vertices[mid]], p))
      lo = mid;
    else
      hi = mid;
  }
  if (lo == 0 || hi == n) return false;
  return pfLeftOrOn(pool[polygon.m_Vertices[lo]], pool[polygon.m_Vertices[hi]], p);
}

float pfSliverness(const pfPolygon& polygon) {
  const float area = pfPolygonArea(polygon);
  // A polygon with almost no area gets a fixed high score instead of a division by nearly zero.
  // For comparison, a square of side 10 scores about 40 / 10 - 3.55 = 0.45.
  if (std::fabs(area) < kNavEpsilon) return 50.0f;
  return pfPolygonPerimeter(polygon) * QTK::FastInvSqrt(area) - 3.55f;
}

int pfLowestVertex(const pfPolygon& polygon) {
  int best = 0;
  for (std::size_t i = 1; i < polygon.m_Vertices.size(); ++i) {
    const pfVertex& v = At(polygon, i);
    const pfVertex& b = At(polygon, best);
    // Equal y is settled by the smaller x, so the choice does not depend on where the vertex list
    // starts.
    if (v.y < b.y || (v.y == b.y && v.x < b.x)) best = static_cast<int>(i);
  }
  return best;
}

int pfLeftmostVertex(const pfPolygon& polygon) {
  int best = 0;
  for (std::size_t i = 1; i < polygon.m_Vertices.size(); ++i)
    if (At(polygon, i).x < At(polygon, best).x) best = static_cast<int>(i);
  return best;
}

void pfFarthestVertexPair(const std::vector<std::uint32_t>& ids, int& i, int& j) {
  // i and j are written only for a distance above 0, so the caller must preset them in case there
  // are fewer than two ids or all vertices coincide.
  float best = 0.0f;
  for (std::size_t a = 0; a < ids.size(); ++a)
    for (std::size_t b = a + 1; b < ids.size(); ++b) {
      const float d = pfDistance2(g_NavVertices[ids[a]], g_NavVertices[ids[b]]);
      if (d > best) {
        best = d;
        i = static_cast<int>(a);
        j = static_cast<int>(b);
      }
    }
}

void pfRemoveRepeatedVertices(pfPolygon& polygon) {
  std::vector<std::uint32_t>& ids = polygon.m_Vertices;
  const std::size_t n = ids.size();
  if (n < 2) return;
  std::vector<std::uint32_t> kept;
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (ids[i] != ids[(i + n - 1) % n]) kept.push_back(ids[i]);
  if (kept.empty()) kept.push_back(ids[0]);
  ids = std::move(kept);
}

void pfRemoveCollinearVertices(pfPolygon& polygon) {
  std::vector<std::uint32_t>& ids = polygon.m_Vertices;
  const std::size_t n = ids.size();
  if (n == 0) return;
  std::vector<std::uint32_t> kept;
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Comparing with the last kept vertex, not the last visited one, measures a run of collinear
    // vertices from its surviving start.
    const std::uint32_t prevId = i == 0 ? ids[n - 1] : (kept.empty() ? ids[0] : kept.back());
    const pfVertex& prev = g_NavVertices[prevId];
    const pfVertex& v = g_NavVertices[ids[i]];
    const pfVertex& next = g_NavVertices[ids[(i + 1) % n]];
    const bool onSegment = pfNearLine(prev, next, v, 1.0f) && pfWithinSpan(prev, next, v, 0.01f) &&
                           prev.z == v.z && v.z == next.z;
    if (!onSegment) kept.push_back(ids[i]);
  }
  ids = std::move(kept);
}

bool pfHeightSpreadExceeds(const pfPolygon& polygon, int k) {
  // Only the first three vertices are compared, and the polygon must have that many.
  const float z0 = At(polygon, 0).z, z1 = At(polygon, 1).z, z2 = At(polygon, 2).z;
  const float limit = 150.0f * static_cast<float>(k);
  return std::fabs(z0 - z1) > limit || std::fabs(z0 - z2) > limit || std::fabs(z1 - z2) > limit;
}

pfBox pfBoundsOfPolygons(pfPolygonList& polygons) {
  // The first element seeds the box, so the list must not be empty; the same holds for the volumes
  // below.
  pfBox box = polygons[0].GetBounds(g_NavVertices);
  for (pfPolygon& polygon : polygons) box.Widen(polygon.GetBounds(g_NavVertices));
  return box;
}

pfBox pfBoundsOfVolumes(std::vector<pfVolume>& volumes) {
  pfBox box = volumes[0].GetBounds();
  for (pfVolume& volume : volumes) box.Widen(volume.GetBounds());
  return box;
}

void pfSortByAngle(std::vector<std::uint32_t>& ids) {
  const std::size_t n = ids.size();
  if (n < 2) return;
  pfVertex mean;
  for (std::uint32_t id : ids) mean += g_NavVertices[id];
  mean = mean / static_cast<float>(n);
  std::vector<double> angle(n);
  for (std::size_t i = 0; i < n; ++i) {
    const pfVertex& v = g_NavVertices[ids[i]];
    angle[i] = std::atan2(double(v.y - mean.y), double(v.x - mean.x));
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Ascending angles run counter-clockwise, beginning just past the negative x direction.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return angle[a] < angle[b]; });
  std::vector<std::uint32_t> sorted(n);
  for (std::size_t i = 0; i < n; ++i) sorted[i] = ids[order[i]];
  ids = std::move(sorted);
}

// Signed: positive on the side the normal points to. It is a true distance only for a unit normal,
// which pfComputePlane produces.
float pfPlaneDistance(const pfPlane& plane, const pfVertex& p) { return QTK::Dot3(plane.Normal(), p) - plane.d; }

bool pfOnPlane(const pfPlane& plane, const pfVertex& p) { return std::fabs(pfPlaneDistance(plane, p)) <= 1.0f; }

int pfPlaneSide(const pfPlane& plane, const pfVertex& p) {
  const double t = double(plane.nx) * p.x + double(plane.ny) * p.y + double(plane.nz) * p.z - plane.d;
  if (std::fabs(t) <= 1.0) return 0;
  return t > 1.0 ? 1 : -1;
}

bool pfIntersectLinePlane(const pfVertex& a, const pfVertex& b, const pfPlane& plane, float& t, pfVertex& point) {
  const QTK::Vector3F u = b - a;
  const QTK::Vector3F n = plane.Normal();
  const float den = QTK::Dot3(n, u);
  if (std::fabs(den) < kNavEpsilon) return false;
  // t is not clamped, so a value outside 0..1 means the hit lies beyond the segment ab. For the
  // plane z = 5 and a line rising from z = 0 to 10, t is 0.5.
  t = (plane.d - QTK::Dot3(n, a)) / den;
  point = a + u * t;
  return true;
}

bool pfIntersectPlanes(const pfPlane& a, const pfPlane& b, pfVertex& point, QTK::Vector3F& direction) {
  const QTK::Vector3F na = a.Normal(), nb = b.Normal();
  const QTK::Vector3F w = QTK::Cross3(nb, na);
  const float w2 = QTK::LengthSq3(w);
  // For unit normals w2 is the squared sine of the angle between the planes, so planes within
  // about 0.6 degrees count as parallel.
  if (w2 < kNavEpsilon) return false;
  direction = w;
  point = QTK::Cross3(na * b.d - nb * a.d, w) / w2;
  return true;
}

bool pfFacesAway(const QTK::Vector3F& a, const QTK::Vector3F& b, float t, const pfVertex& p) {
  float s = QTK::Dot3(a, p);
  // Flips the sign when p lies behind the plane b . x = t, so the result depends on which side of
  // it p is.
  if (QTK::Dot3(b, p) < t) s = -s;
  return s < -0.01f;
}

int pfResolveCrossingFlag(int flag, bool direction) {
  if (flag == 4) return direction ? 1 : 2;
  if (flag == 3) return direction ? 2 : 1;
  // One-way flags 1 and 2 also end up here as 0, so pass only the two-way flags.
  return 0;
}

}  // namespace ZMB
