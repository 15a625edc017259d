/*
 * Carries polygons from one plane to another, working on ids into the shared vertex pool.
 * pfLayIntoPlane first asks pfAreCoplanar whether p can stay as it is, otherwise applies the
 * matrix of pfUnfoldMatrix through pfTransformPolygon. Mapped points become pool vertices, so
 * results are again lists of ids.
 */
#include "zmb/pf/nav/pfTransform.h"

#include <cmath>

#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

namespace {

// Rounding can push the dot product of two unit normals just past 1, where acos would return NaN.
float ClampedDot(const QTK::Vector3F& a, const QTK::Vector3F& b) {
  const float c = QTK::Dot3(a, b);
  return c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
}

}  // namespace

QTK::Matrix4F pfUnfoldMatrix(pfPolygon& p, pfPolygon& r) {
  if (p.m_Type >= 0 && r.m_Type >= 0) return QTK::Matrix4F::Identity();
  const pfPlane& pp = p.GetPlane(g_NavVertices);
  const pfPlane& rp = r.GetPlane(g_NavVertices);
  const float theta = -std::acos(ClampedDot(pp.Normal(), rp.Normal()));
  pfVertex q;
  QTK::Vector3F direction;
  // Nearly parallel planes give no usable hinge line, so p is only shifted vertically: origins at
  // heights 10 and 30 give a lift of 20.
  if (std::fabs(theta) < 0.01f || !pfIntersectPlanes(pp, rp, q, direction))
    return QTK::MatrixTranslation(0.0f, 0.0f, rp.oz - pp.oz);
  const QTK::Vector3F u = QTK::Normalize3(direction);
  return QTK::MatrixTranslation(-q.x, -q.y, -q.z) * QTK::MatrixRotationAxis(u, theta) *
         QTK::MatrixTranslation(q.x, q.y, q.z);
}

float pfPlaneAngle(pfPolygon& a, pfPolygon& b) {
  const pfPlane& pa = a.GetPlane(g_NavVertices);
  const pfPlane& pb = b.GetPlane(g_NavVertices);
  return std::acos(ClampedDot(pa.Normal(), pb.Normal()));
}

bool pfAreCoplanar(pfPolygon& a, pfPolygon& b) {
  a.m_Centre = pfPolygonCentre(a, g_NavVertices);
  b.m_Centre = pfPolygonCentre(b, g_NavVertices);
  const pfPlane& pa = a.GetPlane(g_NavVertices);
  const pfPlane& pb = b.GetPlane(g_NavVertices);
  if (!(std::fabs(double(pfPlaneAngle(a, b))) < double(0.1f))) return false;
  // The angle alone would accept parallel planes at different heights, so each centre must also
  // lie on the other plane.
  return pfOnPlane(pb, a.m_Centre) && pfOnPlane(pa, b.m_Centre);
}

void pfTransformPolygon(const pfPolygon& src, const QTK::Matrix4F& m, pfPolygon& out) {
  // A copy of the ids, since src may be out itself.
  const std::vector<std::uint32_t> ids = src.m_Vertices;
  // Only the ids are replaced; out keeps its own type.
  out.m_Vertices.clear();
  out.m_Vertices.reserve(ids.size());
  for (std::uint32_t id : ids) {
    const pfVertex mapped = pfTransformPoint(m, g_NavVertices[id]);
    out.m_Vertices.push_back(static_cast<std::uint32_t>(pfVertexPool::FindOrAdd(mapped)));
  }
}

void pfPolygonAtHeight(const pfPolygon& src, float z, pfPolygon& out) {
  if (src.m_Type < 0) {
    out = src;
    return;
  }
  const std::vector<std::uint32_t> ids = src.m_Vertices;
  for (std::uint32_t id : ids) {
    const pfVertex v = g_NavVertices[id];
    // Ids are appended, so any that out already holds stay in front.
    out.m_Vertices.push_back(static_cast<std::uint32_t>(pfVertexPool::FindOrAdd(v.x, v.y, z)));
  }
  out.m_Type = src.m_Type;
}

void pfLayIntoPlane(pfPolygon& p, pfPolygon& r, pfPolygon& out) {
  if (pfAreCoplanar(r, p)) {
    out = p;
    return;
  }
  const QTK::Matrix4F m = pfUnfoldMatrix(p, r);
  pfTransformPolygon(p, m, out);
  pfSortByAngle(out.m_Vertices);
}

bool pfClipSegmentToPlane(const pfPlane& plane, const pfVertex& p1, const pfVertex& p2, pfVertex& out) {
  if (pfOnPlane(plane, p2)) {
    out = p2;
    return true;
  }
  float t;
  pfVertex hit;
  if (!pfIntersectLinePlane(p1, p2, plane, t, hit)) return false;
  if (t > 1.0f) return false;
  out = p1 + (p2 - p1) * t;
  const bool within = pfWithinSpan3D(p1, p2, out, 0.0f);
  // The ends are often vertices of the pool itself, which an addition may move:
  // the last one is read before the others are added.
  const pfVertex start = p1;
  const std::int32_t id2 = pfVertexPool::FindOrAdd(p2);
  const std::int32_t idOut = pfVertexPool::FindOrAdd(out);
  const std::int32_t id1 = pfVertexPool::FindOrAdd(start);
  // Pool ids decide whether points coincide. From height 0 to 10, a plane at 4 gives t = 0.4 and
  // succeeds; one at 0 yields the start itself and fails, though out is already written.
  return (id2 == idOut || within) && id1 != idOut;
}

}  // namespace ZMB
