#include "zmb/pf/nav/pfFunnel.h"

#include <cmath>
#include <limits>

#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfTransform.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

std::map<std::int32_t, pfVertex> g_NavPortalLeft;
std::map<std::int32_t, pfVertex> g_NavPortalRight;

namespace {

// The point straight below or above p on the polygon's plane; p itself when
// the plane is vertical.
pfVertex ProjectVertically(const pfVertex& p, pfPolygon& polygon) {
  const pfPlane& plane = polygon.GetPlane(g_NavVertices);
  float t = 0.0f;
  pfVertex hit;
  if (!pfIntersectLinePlane(p, {p.x, p.y, p.z - 1000.0f}, plane, t, hit)) return p;
  return hit;
}

// The edge of `polygon` shared with `other`. When neither side records it,
// the edge that starts nearest, in plan, to where other's shared edge ends.
int SharedEdge(const pfPolygon& polygon, const pfPolygon& other) {
  int edge = 0;
  if (polygon.FindPortalEdge(other.m_Id, edge)) return edge;
  int otherEdge = 0;
  if (!other.FindPortalEdge(polygon.m_Id, otherEdge)) return 0;
  const pfVertex& end = other.GetNextVertex(otherEdge, g_NavVertices);
  float best = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i < polygon.m_Vertices.size(); ++i) {
    const float d = pfDistance2XY(g_NavVertices[polygon.m_Vertices[i]], end);
    if (d < best) {
      best = d;
      edge = static_cast<int>(i);
    }
  }
  return edge;
}

// The matrix that lays q into the plane of p, the polygon before it in the
// corridor; across a step between the terrain and a raised polygon the terrain
// side is taken at the height of the shared edge.
QTK::Matrix4F StepMatrix(pfPolygon& p, pfPolygon& q) {
  const bool pGround = p.m_Type >= 0, qGround = q.m_Type >= 0;
  if (pGround == qGround) return pfUnfoldMatrix(q, p);
  if (pGround) {
    const float z = g_NavVertices[q.m_Vertices[SharedEdge(q, p)]].z;
    pfPolygon lifted;
    pfPolygonAtHeight(p, z, lifted);
    return pfUnfoldMatrix(q, lifted) * QTK::MatrixTranslation(0.0f, 0.0f, -z);
  }
  const float z = g_NavVertices[p.m_Vertices[SharedEdge(p, q)]].z;
  pfPolygon lifted;
  pfPolygonAtHeight(q, z, lifted);
  return pfUnfoldMatrix(lifted, p);
}

}  // namespace

bool pfNextPortal(int i, pfPolygonList& corridor, const pfVertex& apex, const pfVertex& goal,
                  const std::vector<QTK::Matrix4F>& unfold, pfVertex& left, pfVertex& right) {
  const int n = static_cast<int>(corridor.size());
  if (i > n - 1) return false;
  if (i == n - 1) {
    left = right = goal;
  } else {
    pfPolygon unfolded;
    pfTransformPolygon(corridor[i], unfold[i], unfolded);
    const int e = SharedEdge(corridor[i], corridor[i + 1]);
    const int m = static_cast<int>(unfolded.m_Vertices.size());
    left = g_NavVertices[unfolded.m_Vertices[(e + 1) % m]];
    right = g_NavVertices[unfolded.m_Vertices[e]];
    if (!pfLeftOrOn(apex, right, left)) std::swap(left, right);
  }
  g_NavPortalLeft[i] = left;
  g_NavPortalRight[i] = right;
  return true;
}

void pfEmitCrossings(int first, int limit, const pfVertex& p1, const pfVertex& p2, std::vector<pfVertex>& points,
                     const std::vector<QTK::Matrix4F>& fold) {
  for (int j = first; j < limit; ++j) {
    const auto left = g_NavPortalLeft.find(j), right = g_NavPortalRight.find(j);
    if (left == g_NavPortalLeft.end() || right == g_NavPortalRight.end()) continue;
    pfVertex crossing;
    if (pfIntersectSegments(p1, p2, left->second, right->second, crossing))
      points.push_back(pfTransformPoint(fold[j], crossing));
  }
}

void pfPullString(const pfVertex& start, const pfVertex& goal, pfPolygonList& corridor, std::vector<pfVertex>& points) {
  points.clear();
  const int n = static_cast<int>(corridor.size());
  if (n == 0) return;
  const pfVertex sp = ProjectVertically(start, corridor[0]);
  const pfVertex gp = ProjectVertically(goal, corridor[n - 1]);

  std::vector<QTK::Matrix4F> unfold(n), fold(n);
  // Before the realm outline exists the first polygon stays where it is.
  unfold[0] = g_NavRealmBoundary.m_Vertices.size() >= 3 ? pfUnfoldMatrix(corridor[0], g_NavRealmBoundary)
                                                         : QTK::Matrix4F::Identity();
  for (int i = 1; i < n; ++i) unfold[i] = StepMatrix(corridor[i - 1], corridor[i]) * unfold[i - 1];
  for (int i = 0; i < n; ++i)
    if (!QTK::Inverse(unfold[i], fold[i])) fold[i] = QTK::Matrix4F::Identity();

  const pfVertex startUnfolded = pfTransformPoint(unfold[0], sp);
  const pfVertex goalUnfolded = pfTransformPoint(unfold[n - 1], gp);
  g_NavPortalLeft.clear();
  g_NavPortalRight.clear();
  pfVertex apex = startUnfolded, left = startUnfolded, right = startUnfolded;
  int a = 0, li = 0, ri = 0, lastA = 0, i = 0;
  bool emit = true;
  // Every collapse lands on a later portal, so the loop visits each portal a
  // bounded number of times; the cap only guards against rounding.
  for (long guard = static_cast<long>(n) * n + 4L * n + 16; guard > 0; --guard) {
    if (emit) {
      points.push_back(pfTransformPoint(fold[a], apex));
      emit = false;
    }
    pfVertex portalLeft, portalRight;
    if (!pfNextPortal(i, corridor, apex, goalUnfolded, unfold, portalLeft, portalRight)) break;
    const int sL = pfClassifyWedge(apex, left, right, portalLeft);
    const int sR = pfClassifyWedge(apex, left, right, portalRight);
    if (sL == 0) {
      left = portalLeft;
      li = i + 1;
    }
    if (sR == 0) {
      right = portalRight;
      ri = i + 1;
    }
    if (sL * sR == 1) {
      const pfVertex old = apex;
      int k;
      if (sL == -1) {
        apex = left;
        right = apex;
        k = li;
      } else {
        apex = right;
        left = apex;
        k = ri;
      }
      pfEmitCrossings(lastA, k - 1, old, apex, points, fold);
      i = a = lastA = k;
      emit = true;
    } else {
      ++i;
    }
  }
  pfEmitCrossings(lastA, n - 1, apex, goalUnfolded, points, fold);
  points.push_back(gp);
  g_NavPortalLeft.clear();
  g_NavPortalRight.clear();
}

}  // namespace ZMB
