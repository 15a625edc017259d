#include "zmb/pf/nav/pfProbe.h"

#include <algorithm>
#include <cmath>

#include "zmb/lua/vars/luaVars.h"
#include "zmb/pf/nav/pfCollision.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfLuaNav.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfRealmTerrain.h"
#include "zmb/pf/nav/pfSweep.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

namespace {

constexpr float kShortestSlide = 0.0001f;
constexpr int kSlideSweeps = 8;
constexpr float kSlideRestLength = 1.0f;
constexpr float kTerrainMargin = 603.0f;
constexpr int kWalkSteps = 6;
constexpr float kWalkLift = 1.0f;
constexpr float kEdgeStepBack = 1.0f;
constexpr float kClampTolerance = -1.0f;
constexpr float kBacktrackStep = 1.0f;
const pfVertex kUp{0.0f, 0.0f, 100.0f};

// The engine variable lives with the application's start-up globals, above
// this library: it is found by name once it exists, and 1 (its default) until
// then.
bool FallFromEdges() {
  static LuaInt* variable = nullptr;
  if (!variable) variable = dynamic_cast<LuaInt*>(FindLuaVar("const.FallFromEdges"));
  return variable ? variable->Get() != 0 : true;
}

float GroundDistance(const pfVertex& a, const pfVertex& b) { return std::sqrt(pfDistance2XY(a, b)); }

// The first polygon listed across the edge, as a copy; false when the edge has
// no entry, an empty one, or an id the polygon index does not hold. The look-up
// leaves the links as they are.
bool PolygonAcross(pfNavMesh& mesh, const pfPolygon& polygon, int edge, pfPolygon& across) {
  const auto links = polygon.m_Links.find(edge);
  if (links == polygon.m_Links.end() || links->second.empty()) return false;
  const pfPolygon* found = mesh.FindPolygon(links->second.front());
  if (!found) return false;
  across = *found;
  return true;
}

// The vertical plane through the polygon's edge.
pfPlane PlaneAlongEdge(const pfPolygon& polygon, int edge) {
  const pfVertex& a = g_NavVertices[polygon.m_Vertices[edge]];
  return pfPlane::FromPoints(a, polygon.GetNextVertex(edge, g_NavVertices), a + kUp);
}

// The triangle beyond edge i of the polygon: the vertex before the edge
// reflected through the edge's midpoint, snapped to whole x and y and put on
// the ground there. Counter-clockwise like the polygon.
pfPolygon TriangleBeyond(const pfPolygon& polygon, int i) {
  const std::uint32_t from = polygon.m_Vertices[i];
  const std::uint32_t to = polygon.m_Vertices[(static_cast<std::size_t>(i) + 1) % polygon.m_Vertices.size()];
  const pfVertex& before = polygon.GetPrevVertex(i, g_NavVertices);
  const pfVertex mid = (g_NavVertices[from] + g_NavVertices[to]) * 0.5f;
  pfVertex corner = pfSnapPoint(mid * 2.0f - before);
  corner.z = pfGroundHeightAt(corner);
  pfPolygon triangle;
  triangle.m_Type = polygon.m_Type;
  triangle.m_Vertices = {to, from, static_cast<std::uint32_t>(pfVertexPool::FindOrAdd(corner))};
  return triangle;
}

}  // namespace

void pfProbeSlide(pfVertex a, QTK::Vector3F b, pfVertex& final, pfPolygonList& terrain,
                  std::vector<pfVertex>& trace, std::vector<pfVertex>& slides, pfPolygonList& contacts) {
  if (QTK::Length3(b) < kShortestSlide) {
    final = a;
    return;
  }
  pfNavMesh& mesh = pfDebugMesh();
  trace.clear();
  trace.push_back(a);
  pfBox box{a.x, a.y, a.z, a.x, a.y, a.z};
  float remaining = QTK::Length3(b);
  pfPolygonList soup;
  for (int step = 0;; ++step) {
    const pfVertex e = a + b;
    box.Widen(e);
    pfGatherCollisionPolygons(a, e, mesh, soup, false);
    if (soup.empty()) {
      final = e;
      break;
    }
    pfVertex contact;
    pfPlane plane;
    const std::int32_t i = pfSweepContact(mesh, a, b, step != 0, contact, plane, soup, false);
    final = contact;
    if (i < 0) break;
    contacts.push_back(soup[i]);
    if (soup[i].m_Type == kCollideWalkable || soup[i].m_Type == kCollideFlat) break;
    if (step + 1 >= kSlideSweeps) break;
    remaining -= pfDistance(contact, a);
    if (remaining < kSlideRestLength) break;
    const QTK::Vector3F slide = pfSlideDir(plane, contact, b, remaining);
    trace.push_back(contact);
    slides.push_back(contact);
    slides.push_back(contact + slide);
    a = contact;
    b = slide;
  }
  trace.push_back(final);
  box.minX -= kTerrainMargin;
  box.minY -= kTerrainMargin;
  box.maxX += kTerrainMargin;
  box.maxY += kTerrainMargin;
  pfBuildTerrainTriangles(box, terrain, false);
}

void pfProbeWalk(pfVertex a, QTK::Vector3F b, pfVertex& final, pfPolygonList& soup, std::vector<pfVertex>& arrows,
                 std::vector<pfVertex>& segments, pfPolygonList& contacts) {
  pfNavMesh& mesh = pfDebugMesh();
  const float length = QTK::Length3(b);
  const pfVertex reach{length, length, length};
  pfGatherCollisionPolygons(a - reach, a + reach, mesh, soup, true);
  pfPlane motion = pfPlane::FromPoints(a, a + b, a + kUp);
  float remaining = length;

  // The mesh polygon and the collision polygon under the start, as copies: the
  // walk computes their planes and replaces them by virtual triangles.
  const pfPolygon* start = FindContainingPolygon(mesh, a.x, a.y, a.z);
  pfPolygon n, c;
  pfVertex p;
  if (!start || !pfPolygonNearestInHeight(soup, a, c, p)) {
    final = a;
    return;
  }
  n = *start;
  p.z += kWalkLift;

  const bool fallFromEdges = FallFromEdges();
  bool stop = false;
  for (int step = 0; step < kWalkSteps && !stop; ++step) {
    const pfVertex q = p;
    const pfPolygon backup = c;
    // At an open edge of n: stop after this step, or turn along the edge.
    auto openEdge = [&](int edge) {
      if (fallFromEdges)
        stop = true;
      else
        motion = PlaneAlongEdge(n, edge);
      return !fallFromEdges;
    };
    if (n.m_Type >= 0) {
      const QTK::Vector3F u = pfPlaneCrossingDir(c.GetPlane(g_NavVertices), motion, b, remaining);
      arrows.push_back(p);
      arrows.push_back(p + u);
      pfVertex xc, xn;
      const int ic = pfRayExitEdge(u, c, p, xc);
      const int in = pfRayExitEdge(u, n, p, xn);
      if (ic < 0 || in < 0) {
        final = p;
        return;
      }
      const float dc = GroundDistance(p, xc);
      float dn = GroundDistance(p, xn);
      if (dc >= dn) {
        // The mesh polygon ends first: go on in the polygon across its edge.
        pfPolygon across;
        if (PolygonAcross(mesh, n, in, across))
          n = std::move(across);
        else if (openEdge(in))
          dn = std::max(0.0f, dn - kEdgeStepBack);
        if (dc > 0.0f) p = p + (xc - p) * (dn / dc);
      }
      if (dn >= dc) {
        // The collision polygon ends first: go on over a virtual triangle.
        c = TriangleBeyond(c, ic);
        p = xc;
      }
    } else {
      const QTK::Vector3F u = pfPlaneCrossingDir(n.GetPlane(g_NavVertices), motion, b, remaining);
      pfVertex xn;
      const int in = pfRayExitEdge(u, n, p, xn);
      if (in < 0) {
        final = p;
        return;
      }
      pfPolygon across;
      if (PolygonAcross(mesh, n, in, across)) {
        n = std::move(across);
        pfPolygon below;
        pfVertex on;
        if (n.m_Type >= 0 && pfPolygonNearestInHeight(soup, p, below, on)) c = std::move(below);
      } else {
        openEdge(in);
      }
      p = xn;
    }

    pfVertex contact;
    pfPlane plane;
    const std::int32_t hit = pfSweepContact(mesh, q, p - q, true, contact, plane, soup, true);
    if (hit >= 0) {
      contacts.push_back(soup[hit]);
      motion = plane;
      stop = false;
      p = contact;
      c = backup;
    } else {
      contacts.emplace_back();
    }

    // The last step ends where the length runs out.
    const float stepLength = pfDistance(p, q);
    if (stepLength - remaining > kClampTolerance) {
      if (stepLength > 0.0f) p = q + (p - q) * (remaining / stepLength);
      remaining = 0.0f;
    }
    segments.push_back(q);
    segments.push_back(p);
    if (remaining == 0.0f) break;
    remaining -= stepLength;
  }

  // Back up along the walk until the point lies over the mesh.
  const float walked = pfDistance(p, a);
  const QTK::Vector3F back = (p - a) / walked;
  pfVertex point = p;
  for (float distance = walked; !FindContainingPolygon(mesh, point.x, point.y, point.z) && distance > 0.0f;) {
    distance = distance > kBacktrackStep ? distance - kBacktrackStep : 0.0f;
    point = a + back * distance;
  }
  final = point;
}

}  // namespace ZMB
