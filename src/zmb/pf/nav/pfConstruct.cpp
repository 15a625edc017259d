/*
 * Derives new polygons from existing ones, all as lists of vertex ids into the shared pool.
 * TryWings drives the wing pass tile by tile: pfBuildWings makes the quadrilaterals,
 * pfWingTileList names the tiles that receive them, and the neighbourhood is rebuilt once at the
 * end. The join, the hull and the split stand apart from that pass and work on ids that already
 * exist.
 */
#include "zmb/pf/nav/pfConstruct.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

// An edge is open when the local adjacency leaves its links empty, so one shared only with a
// polygon of another tile counts as open. out must be a different list: growing the one being
// walked would invalidate the loop.
void pfBuildWings(pfPolygonList& list, float width, pfPolygonList& out) {
  BuildLocalAdjacency(list);
  for (pfPolygon& p : list) {
    const int n = static_cast<int>(p.m_Vertices.size());
    for (int j = 0; j < n; ++j) {
      if (!p.m_Links[j].empty()) continue;
      const QTK::Vector3F normal = p.GetPlane(g_NavVertices).Normal();
      // Copies, because the find-or-add below may move the pool.
      const pfVertex a = g_NavVertices[p.m_Vertices[j]];
      const pfVertex b = g_NavVertices[p.m_Vertices[pfNextIndex(j, n)]];
      const QTK::Vector3F e = b - a;
      QTK::Vector3F w = QTK::Normalize3(QTK::Cross3(e, normal));
      // Away from the polygon: against the direction from the edge's midpoint
      // to the polygon's centre, wherever the world origin lies.
      if (QTK::Dot3(w, p.m_Centre - (a + b) * 0.5f) > 0.0f) w = -w;
      w *= width;
      const QTK::Vector3F u = QTK::Normalize3(e);
      // Turning about the edge keeps a and b in place. At width 140, a level edge gets a wing
      // reaching about 99 units outwards and 99 down.
      const QTK::Vector3F tilted = QTK::TransformNormal(w, QTK::MatrixRotationAxis(u, kNavWingTilt));
      pfPolygon wing;
      wing.m_Type = p.m_Type;
      for (const pfVertex& v : {a, a + tilted, b + tilted, b})
        wing.m_Vertices.push_back(static_cast<std::uint32_t>(pfVertexPool::FindOrAdd(v)));
      out.push_back(std::move(wing));
    }
  }
}

// The shared edge runs in opposite directions in A and B, so the corner skipped in one comes from
// the other. Joining 0,1,2 at edge 1 with 2,1,3 at edge 0 gives 0,1,3,2.
void pfMergePolygons(const pfPolygon& a, int edgeA, const pfPolygon& b, int edgeB, pfPolygon& out) {
  const int na = static_cast<int>(a.m_Vertices.size()), nb = static_cast<int>(b.m_Vertices.size());
  out.m_Vertices.reserve(out.m_Vertices.size() + na + nb);
  for (int i = 0; i < edgeA; ++i) out.m_Vertices.push_back(a.m_Vertices[i]);
  for (int i = pfNextIndex(edgeB, nb); i != edgeB; i = pfNextIndex(i, nb)) out.m_Vertices.push_back(b.m_Vertices[i]);
  for (int i = edgeA + 1; i < na; ++i) out.m_Vertices.push_back(a.m_Vertices[i]);
  pfRemoveCollinearVertices(out);
  out.m_Type = a.m_Type;
}

void pfConvexHull(pfPolygon& src, pfPolygon& out) {
  std::vector<std::uint32_t>& ids = src.m_Vertices;
  // From the lowest vertex all other directions span at most half a turn, so an unsigned angle can
  // order them.
  std::swap(ids[0], ids[pfLowestVertex(src)]);
  const pfVertex pivot = g_NavVertices[ids[0]];
  // Angle to +x of the 3D direction from the pivot, then distance; computed once.
  struct Key {
    float angle, distance;
    std::uint32_t id;
  };
  std::vector<Key> keys;
  keys.reserve(ids.size());
  for (std::size_t i = 1; i < ids.size(); ++i) {
    const QTK::Vector3F d = g_NavVertices[ids[i]] - pivot;
    keys.push_back({pfAngleBetween(QTK::Normalize3(d), {1.0f, 0.0f, 0.0f}), QTK::LengthSq3(d), ids[i]});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& l, const Key& r) {
    return l.angle < r.angle || (l.angle == r.angle && l.distance < r.distance);
  });
  for (std::size_t i = 0; i < keys.size(); ++i) ids[i + 1] = keys[i].id;

  out.m_Vertices.clear();
  out.m_Vertices.push_back(ids[0]);
  if (ids.size() > 1) out.m_Vertices.push_back(ids[1]);
  // Twice the signed area of below -> top -> v: positive for a left turn.
  auto turn = [&](std::uint32_t v) {
    const pfVertex& top = g_NavVertices[out.m_Vertices.back()];
    const pfVertex& below = g_NavVertices[out.m_Vertices[out.m_Vertices.size() - 2]];
    const pfVertex& p = g_NavVertices[v];
    return (top.y - p.y) * (below.x - p.x) - (below.y - p.y) * (top.x - p.x);
  };
  for (std::size_t i = 2; i < ids.size(); ++i) {
    const std::uint32_t v = ids[i];
    const float t = turn(v);
    if (t > kNavEpsilon) {
      out.m_Vertices.push_back(v);
    } else if (t < -kNavEpsilon) {
      // Two entries must remain for turn. With (0,0), (4,0), (2,1), (2,4), the last point turns
      // right at (2,1), which is dropped.
      if (out.m_Vertices.size() > 2) {
        out.m_Vertices.pop_back();
        while (out.m_Vertices.size() > 2 && turn(v) <= kNavEpsilon) out.m_Vertices.pop_back();
      }
      out.m_Vertices.push_back(v);
    } else {
      // Equal angles come nearest first, so the farther collinear point replaces the nearer one.
      out.m_Vertices.back() = v;
    }
  }
}

void pfSplitPolygon(const pfPolygon& src, pfPolygonList& list) {
  const int n = static_cast<int>(src.m_Vertices.size());
  pfPolygon first, second;
  first.m_Type = second.m_Type = src.m_Type;
  // A hexagon gives 1,2,3,4,5 and 5,0,1; both parts keep the diagonal's ends.
  for (int i = 1; i != 6 % n; i = pfNextIndex(i, n)) first.m_Vertices.push_back(src.m_Vertices[i]);
  for (int i = 5 % n; i != 2 % n; i = pfNextIndex(i, n)) second.m_Vertices.push_back(src.m_Vertices[i]);
  list.push_back(std::move(first));
  list.push_back(std::move(second));
}

std::vector<std::int32_t> pfWingTileList(int t) {
  const int x = t / 16, y = t % 16;
  std::vector<std::int32_t> tiles = {t};
  if (x > 0) tiles.push_back(t - 16);
  if (y > 0) tiles.push_back(t - 1);
  // Without the range checks, tile 15 would take 16, the foot of the next column, as its northern
  // neighbour.
  if (x < 15) tiles.push_back(t + 16);
  if (y < 15) tiles.push_back(t + 1);
  return tiles;
}

void TryWings(pfNavMesh& mesh) {
  for (int t = 0; t < kNavTileCount; ++t) {
    pfPolygonList wings;
    pfBuildWings(mesh.m_Tiles[t], 2.0f * mesh.m_AgentRadius, wings);
    MergePolygonsIntoTiles(mesh, wings, pfWingTileList(t), true, true);
  }
  RebuildGlobalNeighbourhoodInformation(mesh);
}

}  // namespace ZMB
