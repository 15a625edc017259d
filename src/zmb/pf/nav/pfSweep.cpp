#include "zmb/pf/nav/pfSweep.h"

#include <algorithm>
#include <cmath>

#include "zmb/pf/nav/pfCollision.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfLuaNav.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

namespace {

constexpr float kRadius2 = kSweepContactRadius * kSweepContactRadius;
constexpr float kLevelBand = 0.011f;
constexpr float kLevelNudge = 0.01f;
constexpr float kSectionTolerance = 0.1f;
constexpr float kRimNudge = 0.1f;
constexpr float kSideBand = 1.0f;
constexpr float kCutNormalOffset = 200.0f;
constexpr float kCutAxisOffset = 100.0f;

bool IsGround(std::int32_t kind) { return kind == kCollideWalkable || kind == kCollideFlat; }
bool IsSlide(std::int32_t kind) { return kind == kCollideImpassable || kind == kCollideSteep; }

bool Between(float x, float a, float b, float widen) {
  return x >= std::min(a, b) - widen && x <= std::max(a, b) + widen;
}

bool InUnit(float t) { return t >= 0.0f && t <= 1.0f; }

// Whether the motion v from p approaches the plane: n . v, negated when p lies
// behind the plane, below -0.01.
bool Approaches(const pfPlane& plane, const pfVertex& p, const QTK::Vector3F& v) {
  return pfFacesAway(v, p, plane.d, plane.Normal());
}

// The point of the line through a and b at height h (a.z and b.z differ).
pfVertex AtHeight(const pfVertex& a, const pfVertex& b, float h) {
  pfVertex point;
  float t = 0.0f;
  pfCrossHeight(a, b, h, point, t);
  return point;
}

// Distance b between the ends of two lines, negative when the lines cross
// between their ends: a is the distance at the first ends (p0, q0), b at the
// second (p1, q1). They cross when the distance at the point a / (a + b) of the
// way lies outside [min(a, b), max(a, b)]. Sets crossed when b was negated.
float SignedFarDistance(float a, float b, const pfVertex& p0, const pfVertex& p1, const pfVertex& q0,
                        const pfVertex& q1, bool& crossed) {
  const float s = a / (a + b);
  const float m = pfDistance(p0 + (p1 - p0) * s, q0 + (q1 - q0) * s);
  crossed = m < std::min(a, b) || m > std::max(a, b);
  return crossed ? -b : b;
}

int PlaneSideBand(const pfPlane& plane, const pfVertex& x) {
  const float s = QTK::Dot3(plane.Normal(), x) - plane.d;
  return s > kSideBand ? 1 : (s < -kSideBand ? -1 : 0);
}

// One query's state: the best candidate so far and the immediate stop.
struct Sweep {
  pfNavMesh& mesh;
  pfVertex p;
  QTK::Vector3F v;
  pfVertex e;
  bool afterSlide;
  pfVertex& contact;
  pfPlane& plane;
  float best;
  std::int32_t result = -1;
  bool stopped = false;

  // Accepts x when it is strictly nearer to p than the best so far.
  void Accept(const pfVertex& x, const pfPlane& with, std::int32_t index) {
    const float distance = pfDistance(x, p);
    if (!(distance < best)) return;
    contact = x;
    best = distance;
    result = index;
    plane = with;
  }
  // The motion cannot start: it stops at p against this plane.
  void Immediate(const pfPlane& with, std::int32_t index) {
    contact = p;
    plane = with;
    result = index;
    stopped = true;
  }

  void Ground(pfPolygon& polygon, std::int32_t index);
  void Level(pfPolygon& polygon, const pfPlane& face, std::int32_t index);
  void Sloped(pfPolygon& polygon, const pfPlane& face, std::int32_t index);
};

void Sweep::Ground(pfPolygon& polygon, std::int32_t index) {
  const pfPlane face = polygon.GetPlane(g_NavVertices);
  // Ground faces are one-sided.
  if (!(QTK::Dot3(face.Normal(), v) < 0.0f)) return;
  float t = 0.0f;
  pfVertex x;
  if (!pfIntersectLinePlane(p, e, face, t, x) || !InUnit(t)) return;
  if (!pfContainsPoint(polygon, x, g_NavVertices)) return;
  if (!FindContainingPolygon(mesh, x.x, x.y, x.z)) return;
  Accept(x, face, index);
}

void Sweep::Level(pfPolygon& polygon, const pfPlane& face, std::int32_t index) {
  if (p.z == e.z) return;
  if (!Approaches(face, p, v)) return;
  const float cz = face.oz;
  if (p.z > cz - kLevelBand && p.z < cz + kLevelBand &&
      pfDistanceToPolygon(polygon, p, g_NavVertices) <= kSweepContactRadius) {
    Immediate(face, index);
    return;
  }
  const float h = cz <= p.z ? cz + kLevelNudge : cz - kLevelNudge;
  const float t = (h - p.z) / (e.z - p.z);
  pfVertex x = p + v * t;
  x.z = h;
  if (t > 0.0f && t < 1.0f && pfDistanceToPolygon(polygon, x, g_NavVertices) <= kSweepContactRadius)
    Accept(x, face, index);
}

void Sweep::Sloped(pfPolygon& polygon, const pfPlane& face, std::int32_t index) {
  const int count = static_cast<int>(polygon.m_Vertices.size());
  const QTK::Vector3F n = face.Normal();
  const pfVertex f0 = pfFootOnTraceLine(face, p), f1 = pfFootOnTraceLine(face, e);
  const pfPlane cut = f0 != f1 ? pfPlane::FromPoints(f0, f1, f0 + n * kCutNormalOffset)
                               : pfPlane::FromPoints(f0, f0 + pfVertex{kCutAxisOffset, 0.0f, 0.0f},
                                                     f0 + pfVertex{0.0f, kCutAxisOffset, 0.0f});

  // The face's cross-section in the cutting plane: where its edges meet it. A
  // single point (the plane touches a corner) stands for both ends.
  pfVertex s[2];
  int edges[2] = {-1, -1};
  int found = 0;
  for (int i = 0; i < count && found < 2; ++i) {
    const pfVertex& a = g_NavVertices[polygon.m_Vertices[i]];
    const pfVertex& b = polygon.GetNextVertex(i, g_NavVertices);
    if (a == b) continue;
    const float den = QTK::Dot3(cut.Normal(), b - a);
    if (std::fabs(den) < kNavEpsilon) continue;
    const float t = (cut.d - QTK::Dot3(cut.Normal(), a)) / den;
    if (!InUnit(t)) continue;
    const pfVertex x = a + (b - a) * t;
    if (found == 1 && x == s[0]) continue;
    s[found] = x;
    edges[found] = i;
    ++found;
  }
  const bool section = found > 0;
  if (found == 1) {
    s[1] = s[0];
    edges[1] = edges[0];
  }

  const bool approaching = Approaches(face, p, v);
  bool inside = false;
  if (section) {
    inside = s[0].z == s[1].z || Between(f0.z, s[0].z, s[1].z, kSectionTolerance);
    if (std::fabs(s[0].x - s[1].x) > std::fabs(s[0].y - s[1].y))
      inside = inside && Between(f0.x, s[0].x, s[1].x, kSectionTolerance);
    else
      inside = inside && Between(f0.y, s[0].y, s[1].y, kSectionTolerance);
  }
  if (inside && !approaching) return;
  if (inside && pfDistance(f0, p) < kSweepContactRadius) {
    Immediate(face, index);
    return;
  }

  if (f0.z == f1.z) {
    // Level motion: the slab of the face, then the two ends of the section.
    if (inside) {
      const float a = pfDistance(f0, p);
      bool crossed = false;
      const float b = SignedFarDistance(a, pfDistance(f1, e), f0, f1, p, e, crossed);
      if (a != b) {
        for (const float t : {(kSweepContactRadius - a) / (b - a), (-kSweepContactRadius - a) / (b - a)})
          if (InUnit(t)) Accept(p + v * t, face, index);
      }
    }
    if (!section) return;
    for (int j = 0; j < 2; ++j) {
      const pfVertex& a = g_NavVertices[polygon.m_Vertices[edges[j]]];
      const pfVertex& b = polygon.GetNextVertex(edges[j], g_NavVertices);
      const QTK::Vector3F w{p.y - s[j].y, s[j].x - p.x, 0.0f};
      const QTK::Vector3F capNormal = QTK::Normalize3(QTK::Cross3(b - a, w));
      const pfPlane cap = pfPlane::Make(capNormal, QTK::Dot3(capNormal, a), a);
      if (!Approaches(cap, p, v)) continue;
      if (pfDistance(s[j], p) < kSweepContactRadius) {
        if (approaching || !afterSlide) {
          Immediate(cap, index);
          return;
        }
        continue;
      }
      pfVertex hits[2];
      if (!pfIntersectLineCircle(e, p, s[j], hits[0], hits[1])) continue;
      const bool alongX = std::fabs(p.x - e.x) > std::fabs(p.y - e.y);
      for (pfVertex x : hits) {
        x.z = p.z;
        if (alongX ? Between(x.x, p.x, e.x, 0.0f) : Between(x.y, p.y, e.y, 0.0f)) Accept(x, cap, index);
      }
    }
    return;
  }

  // Climbing or descending motion.
  const pfVertex& lo = f0.z < f1.z ? f0 : f1;
  const pfVertex& hi = f0.z < f1.z ? f1 : f0;
  if (section) {
    if (s[0].z > s[1].z) {
      std::swap(s[0], s[1]);
      std::swap(edges[0], edges[1]);
    }
    if (approaching) {
      const pfVertex l = lo.z >= s[0].z ? lo : s[0];
      const pfVertex u = s[1].z >= hi.z ? hi : s[1];
      if (u.z > l.z) {
        const pfVertex xl = AtHeight(p, e, l.z), xu = AtHeight(p, e, u.z);
        const float dl = pfDistance(xl, l);
        float du = pfDistance(xu, u);
        if (PlaneSideBand(face, xl) != PlaneSideBand(face, xu)) du = -du;
        for (const float t : {(kSweepContactRadius - dl) / (du - dl), (-kSweepContactRadius - dl) / (du - dl)})
          if (InUnit(t)) Accept(xl + (xu - xl) * t, face, index);
      }
    }
  }

  const pfBox& bounds = polygon.GetBounds(g_NavVertices);
  const float minZ = bounds.minZ, maxZ = bounds.maxZ;
  for (int i = 0; i < count; ++i) {
    const pfVertex a = g_NavVertices[polygon.m_Vertices[i]];
    const pfVertex b = polygon.GetNextVertex(i, g_NavVertices);
    if (a == b) continue;
    // The top or bottom rim, met from above or below.
    if ((a.z == minZ && p.z < minZ) || (a.z == maxZ && p.z > maxZ)) {
      const float h = p.z > a.z ? a.z + kRimNudge : a.z - kRimNudge;
      const float t = (h - p.z) / (e.z - p.z);
      pfVertex x = p + v * t;
      x.z = h;
      if (InUnit(t)) {
        const pfPlane rim = pfPlane::Make({0.0f, 0.0f, 1.0f}, h, x);
        if (a.z == b.z && pfDistance2(AtHeight(f0, f1, a.z), x) < kRadius2) Accept(x, rim, index);
        if (pfDistance2(a, x) < kRadius2) Accept(x, rim, index);
      }
    }
    if (a.z == b.z) continue;

    // A sloped edge, clipped to the height range of the motion's feet.
    const pfVertex& lower = a.z < b.z ? a : b;
    const pfVertex& upper = a.z < b.z ? b : a;
    if (lower.z > hi.z || upper.z < lo.z) continue;
    const pfVertex e0 = AtHeight(lower, upper, std::max(lower.z, lo.z));
    const pfVertex e1 = AtHeight(lower, upper, std::min(upper.z, hi.z));
    const pfVertex m0 = AtHeight(p, e, e0.z), m1 = AtHeight(p, e, e1.z);
    const pfVertex t0 = AtHeight(f0, f1, e0.z), t1 = AtHeight(f0, f1, e1.z);
    const QTK::Vector3F r = e0.z == p.z ? p - e0 : p - e1;
    const QTK::Vector3F edgeNormal = QTK::Normalize3(QTK::Cross3(b - a, QTK::Vector3F{r.y, -r.x, 0.0f}));
    const pfPlane edgePlane = pfPlane::Make(edgeNormal, QTK::Dot3(edgeNormal, a), a);
    if (!Approaches(edgePlane, p, v)) continue;
    if ((e0.z == p.z || e1.z == p.z) && QTK::Length3(r) < kSweepContactRadius) {
      if (approaching || !afterSlide) {
        Immediate(edgePlane, index);
        return;
      }
      continue;
    }
    // The point of the motion whose distance to the edge, measured along the
    // foot line in both, reaches the radius: a quadratic in the position s.
    const float a1 = pfDistance(t0, e0);
    bool crossed = false;
    const float b1 = SignedFarDistance(a1, pfDistance(t1, e1), t0, t1, e0, e1, crossed);
    if (!crossed && a1 > kSweepContactRadius && b1 > kSweepContactRadius) continue;
    const float a2 = pfDistance(t0, m0);
    const float b2 = SignedFarDistance(a2, pfDistance(t1, m1), t0, t1, m0, m1, crossed);
    if (!crossed && a2 > kSweepContactRadius && b2 > kSweepContactRadius) continue;
    const float alpha = b1 - a1, beta = b2 - a2;
    const float qa = alpha * alpha + beta * beta;
    const float qb = 2.0f * (a1 * alpha + a2 * beta);
    const float qc = a1 * a1 + a2 * a2 - kRadius2;
    const float disc = qb * qb - 4.0f * qa * qc;
    if (disc < 0.0f) continue;
    const float root = std::sqrt(disc);
    for (const float t : {(root - qb) / (2.0f * qa), (-qb - root) / (2.0f * qa)}) {
      if (!InUnit(t)) continue;
      const pfVertex x = m0 + (m1 - m0) * t;
      if (section && x.z >= s[0].z && x.z <= s[1].z) continue;
      const pfVertex q = AtHeight(lower, upper, x.z);
      Accept(x, pfPlane::FromPoints(a, b, a + pfVertex{x.y - q.y, q.x - x.x, 0.0f}), index);
    }
  }
}

}  // namespace

std::int32_t pfSweepContact(pfNavMesh& mesh, const pfVertex& p, const QTK::Vector3F& v, bool afterSlide,
                            pfVertex& contact, pfPlane& plane, pfPolygonList& polygons, bool slideOnly) {
  const pfVertex e = p + v;
  Sweep sweep{mesh, p, v, e, afterSlide, contact, plane, QTK::Length3(v)};
  contact = e;
  pfBox box;
  box.minX = std::min(p.x, e.x) - kSweepContactRadius;
  box.maxX = std::max(p.x, e.x) + kSweepContactRadius;
  box.minY = std::min(p.y, e.y) - kSweepContactRadius;
  box.maxY = std::max(p.y, e.y) + kSweepContactRadius;
  box.minZ = std::min(p.z, e.z);
  box.maxZ = std::max(p.z, e.z);
  // A polygon takes part only when its bounds meet the widened box of the motion.
  auto nearby = [&](pfPolygon& polygon) {
    if (polygon.m_Vertices.size() < 3) return false;
    polygon.GetPlane(g_NavVertices);
    return pfBoxesOverlap(polygon.GetBounds(g_NavVertices), box);
  };

  const auto size = static_cast<std::int32_t>(polygons.size());
  if (!slideOnly) {
    for (std::int32_t i = 0; i < size; ++i) {
      pfPolygon& polygon = polygons[i];
      if (IsGround(polygon.m_Type) && nearby(polygon)) sweep.Ground(polygon, i);
    }
  }
  for (std::int32_t i = 0; i < size && !sweep.stopped; ++i) {
    pfPolygon& polygon = polygons[i];
    if (!IsSlide(polygon.m_Type) || !nearby(polygon)) continue;
    const pfPlane face = polygon.m_Plane;
    if (face.nx == 0.0f && face.ny == 0.0f)
      sweep.Level(polygon, face, i);
    else
      sweep.Sloped(polygon, face, i);
  }
  return sweep.result;
}

}  // namespace ZMB
