/*
 * Cuts, merges and links the polygons of the navigation mesh tiles. Surfaces and obstacle volumes
 * are compared with the polygons of a tile, the overlap is split off along planes, and the convex
 * pieces are merged again before they go back into the tile. These edits leave global ids and
 * links out of date and set g_NavNeighbourhoodDirty; the global rebuild then compacts the
 * vertices, shares them across tile borders, numbers the polygons and links them, in that order.
 * Corner points all live in one shared pool, and working buffers are shared too, so the functions
 * are not fit for parallel use. The last functions answer questions about planes, rays and single
 * polygons.
 */
#include "zmb/pf/nav/pfPolygon.h"

#include <algorithm>
#include <cmath>

#include "zmb/pf/nav/pfConstruct.h"
#include "zmb/pf/nav/pfGenerate.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfCompact.h"
#include "zmb/pf/nav/pfRealmTerrain.h"
#include "zmb/pf/nav/pfSubtract.h"
#include "zmb/pf/nav/pfTransform.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

// Working buffers kept between calls to save allocations. BuildLocalAdjacency, MergeConvexPolygons
// and TiltPolygonToSegment overwrite them on each run, so nothing may be kept in them across those
// calls.
pfNavScratch g_NavScratch;

namespace {

// Turns a point into a pool id. The call may add to g_NavVertices and move it, so a reference into
// the pool must not be used after a Weld; callers copy the vertex first or finish reading it.
std::uint32_t Weld(const pfVertex& p) { return static_cast<std::uint32_t>(pfVertexPool::FindOrAdd(p)); }

bool Contains(const std::vector<std::int32_t>& list, std::int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// A vertical plane through the point with the horizontal normal (nx, ny).
pfPlane VerticalPlane(float nx, float ny, const pfVertex& through) {
  // The z part is zero, so the plane's d depends on x and y of the point alone and the height
  // passed in does not matter.
  const QTK::Vector3F n = QTK::Normalize3({nx, ny, 0.0f});
  return pfPlane::Make(n, QTK::Dot3(n, through), through);
}

// A polygon of the given type with src's vertices mapped through M.
pfPolygon Transformed(const pfPolygon& src, const QTK::Matrix4F& m, std::int32_t type) {
  pfPolygon out;
  out.m_Type = type;
  pfTransformPolygon(src, m, out);
  return out;
}

// The ids of the points where the polygon's edges cross the plane, cyclic
// repeats removed.
std::vector<std::uint32_t> PlaneCrossings(const pfPolygon& polygon, const pfPlane& plane) {
  // A polygon object is used just to hold the ids, because pfRemoveRepeatedVertices works on
  // polygons. A plane through a corner is met by both edges at that corner, and the repeat must go
  // or the caller's count of two would fail.
  pfPolygon crossings;
  const std::size_t n = polygon.m_Vertices.size();
  for (std::size_t i = 0; i < n; ++i) {
    pfVertex hit;
    if (pfClipSegmentToPlane(plane, g_NavVertices[polygon.m_Vertices[i]],
                             g_NavVertices[polygon.m_Vertices[(i + 1) % n]], hit))
      crossings.m_Vertices.push_back(Weld(hit));
  }
  pfRemoveRepeatedVertices(crossings);
  return crossings.m_Vertices;
}

}  // namespace

// Links the polygons of one list by exact vertex ids. Each vertex in use gets a slot, each slot
// lists the polygons holding that vertex, and two polygons are neighbours across an edge when both
// lists of its ends name them. The ids written here are positions in the list, not global ids, so
// they overwrite the numbering of a global rebuild.
void BuildLocalAdjacency(pfPolygonList& list) {
  pfNavScratch& s = g_NavScratch;
  // Only the entries that the previous call set need resetting.
  for (std::uint32_t v : s.m_SlottedVertices)
    if (v < s.m_VertexSlots.size()) s.m_VertexSlots[v] = -1;
  s.m_SlottedVertices.clear();
  // The table has one entry per pool vertex. Entries added by growth start at -1, which means that
  // the vertex has no slot yet.
  s.m_VertexSlots.resize(g_NavVertices.size(), -1);
  s.m_SlotCount = 0;
  if (s.m_SlotPolygons.size() < list.size() * 3) s.m_SlotPolygons.resize(list.size() * 3);

  for (std::size_t i = 0; i < list.size(); ++i) {
    pfPolygon& p = list[i];
    p.m_Id = static_cast<std::int32_t>(i);
    if (!p.m_Vertices.empty()) p.m_Centre = pfPolygonCentre(p, g_NavVertices);
    p.m_Neighbours.clear();
    p.m_Links.clear();
    for (std::uint32_t v : p.m_Vertices) {
      std::int32_t& slot = s.m_VertexSlots[v];
      if (slot < 0) {
        slot = static_cast<std::int32_t>(s.m_SlotCount++);
        s.m_SlottedVertices.push_back(v);
        // The first guess of three slots per polygon can be too small, for example for separate
        // quads with four vertices each.
        if (s.m_SlotPolygons.size() < s.m_SlotCount) s.m_SlotPolygons.resize(s.m_SlotCount);
        // Replaces whatever an earlier call left in this slot, while the list keeps its storage.
        s.m_SlotPolygons[slot].assign(1, p.m_Id);
      } else {
        s.m_SlotPolygons[slot].push_back(p.m_Id);
      }
    }
  }

  for (pfPolygon& p : list) {
    const int n = static_cast<int>(p.m_Vertices.size());
    for (int e = 0; e < n; ++e) {
      std::vector<std::int32_t>& links = p.m_Links[e];
      const std::vector<std::int32_t>& atA = s.m_SlotPolygons[s.m_VertexSlots[p.m_Vertices[e]]];
      const std::vector<std::int32_t>& atB = s.m_SlotPolygons[s.m_VertexSlots[p.m_Vertices[pfNextIndex(e, n)]]];
      for (std::int32_t q : atA) {
        // With p holding 7, 8, 9 and q holding 8, 7, 5, the edge from 7 to 8 finds q in both lists
        // and links it. A polygon that shares only vertex 9 is in one list and is passed over.
        if (q == p.m_Id || !Contains(atB, q)) continue;
        links.push_back(q);
        // If q shares several edges with p, the last one stays here, unlike in the global rebuild,
        // which keeps the first.
        p.m_Neighbours[q] = e;
      }
    }
  }
}

// Joins neighbouring polygons of equal type in pairs, pass after pass, as long as the result stays
// convex and planar. The list is used up, and the target's old content is replaced, not added to.
// A single polygon is swapped across untouched, with its old id and links.
void MergeConvexPolygons(pfPolygonList& list, pfPolygonList& target) {
  if (list.size() == 1) {
    list.swap(target);
    return;
  }
  pfNavScratch& s = g_NavScratch;
  pfPolygonList& input = s.m_MergeInput;
  pfPolygonList& output = s.m_MergeOutput;
  input.clear();
  input.swap(list);
  output.clear();
  for (int pass = 1;;) {
    BuildLocalAdjacency(input);
    s.m_MergeVisited.assign(input.size(), 0);
    output.reserve(input.size());
    for (pfPolygon& p : input) {
      // m_Id can index the visited flags because BuildLocalAdjacency has just set it to the
      // position in the input.
      if (s.m_MergeVisited[p.m_Id]) continue;
      s.m_MergeVisited[p.m_Id] = 1;
      bool joined = false;
      for (const auto& [q, edge] : p.m_Neighbours) {
        pfPolygon& other = input[q];
        if (s.m_MergeVisited[q] || other.m_Type != p.m_Type) continue;
        const auto back = other.m_Neighbours.find(p.m_Id);
        if (back == other.m_Neighbours.end()) continue;
        pfPolygon merged;
        pfMergePolygons(p, edge, other, back->second, merged);
        // A rejected join leaves both polygons as they were, and the next neighbour is tried.
        if (!pfIsConvex(merged) || !pfIsPlanar(merged)) continue;
        output.push_back(std::move(merged));
        // The neighbour is used up by the join. The merged polygon waits in the output and can
        // grow again only in the next pass, once new adjacency has been built for it.
        s.m_MergeVisited[q] = 1;
        joined = true;
        break;
      }
      if (!joined) {
        p.m_Neighbours.clear();
        p.m_Links.clear();
        output.push_back(std::move(p));
      }
    }
    // Every join makes the output one shorter, so equal sizes mean that nothing was joined. Four
    // equal squares in a row become 2, then 1, and the third pass changes nothing and stops. The
    // counter ends the loop after 100 passes at the latest.
    if (++pass > 100 || output.size() == input.size()) break;
    input.swap(output);
    output.clear();
  }
  // The target's old content stays in the scratch output until the next call.
  target.swap(output);
}

// The id is the position the polygon takes in the list. It is written to the caller's polygon as
// well as to the stored copy.
std::int32_t AppendNumbered(pfPolygonList& list, pfPolygon& polygon) {
  polygon.m_Id = static_cast<std::int32_t>(list.size());
  list.push_back(polygon);
  return polygon.m_Id;
}

// Walks round the outline once and hands each vertex to the side it lies on, adding the crossing
// point to both outputs where an edge passes through the plane. Vertices on the plane go to the
// front, and to the back only next to a vertex behind it, so a polygon lying wholly in the plane
// ends up in front. Either output may come back empty.
void SplitPolygonByPlane(pfPolygon& front, pfPolygon& back, const pfPolygon& polygon, const pfPlane& plane) {
  // A copy of the ids, since an output may be the polygon itself.
  const std::vector<std::uint32_t> ids = polygon.m_Vertices;
  const std::int32_t type = polygon.m_Type;
  for (pfPolygon* out : {&front, &back}) {
    out->m_Type = type;
    out->m_Vertices.clear();
    out->ResetCache();
  }
  if (ids.empty()) return;
  // Starting from the last vertex lets the loop treat the closing edge like the others. The vertex
  // is copied because the welds below may move the pool.
  pfVertex prev = g_NavVertices[ids.back()];
  int prevSide = pfPlaneSide(plane, prev);
  for (std::uint32_t id : ids) {
    const pfVertex v = g_NavVertices[id];
    const int side = pfPlaneSide(plane, v);
    pfVertex cut;
    if (side == 0) {
      front.m_Vertices.push_back(Weld(v));
      if (prevSide == -1) back.m_Vertices.push_back(Weld(v));
    } else if (side < 0) {
      if (prevSide == 1) {
        pfClipSegmentToPlane(plane, prev, v, cut);
        front.m_Vertices.push_back(Weld(cut));
        back.m_Vertices.push_back(Weld(cut));
      } else if (prevSide == 0) {
        // The step from the plane to the back side: the previous vertex went to the front only,
        // yet the back piece starts there too. If the back already holds it, the repeat is removed
        // at the end.
        back.m_Vertices.push_back(Weld(prev));
      }
      back.m_Vertices.push_back(Weld(v));
    } else {
      if (prevSide == -1) {
        // The vertex in front is passed first here as well as in the case above. Two polygons that
        // run along a shared edge in opposite directions thus compute the same crossing point and
        // get the same id.
        pfClipSegmentToPlane(plane, v, prev, cut);
        front.m_Vertices.push_back(Weld(cut));
        back.m_Vertices.push_back(Weld(cut));
      }
      front.m_Vertices.push_back(Weld(v));
    }
    prev = v;
    prevSide = side;
  }
  for (pfPolygon* out : {&front, &back}) {
    if (out->m_Vertices.empty()) continue;
    pfRemoveRepeatedVertices(*out);
    // A polygon that only touches the plane leaves one or two points on the far side; such a
    // remnant has no area and counts as empty.
    if (out->m_Vertices.size() < 3) out->m_Vertices.clear();
  }
}

void ClipPolygonsToBox(pfPolygonList& out, const pfBox& box, const pfPolygonList& polygons, bool insideOnly) {
  out = polygons;
  const float mx = (box.minX + box.maxX) / 2.0f, my = (box.minY + box.maxY) / 2.0f;
  // The four normals point into the box, so the front of every plane is the inner side. The
  // heights of the box are not used, and polygons are clipped in x and y only.
  const pfPlane sides[4] = {VerticalPlane(1, 0, {box.minX, my, 0}), VerticalPlane(0, -1, {mx, box.maxY, 0}),
                            VerticalPlane(-1, 0, {box.maxX, my, 0}), VerticalPlane(0, 1, {mx, box.minY, 0})};
  pfPolygonList next;
  for (const pfPlane& plane : sides) {
    next.clear();
    for (const pfPolygon& polygon : out) {
      pfPolygon front, back;
      SplitPolygonByPlane(front, back, polygon, plane);
      if (!front.m_Vertices.empty()) next.push_back(std::move(front));
      // With insideOnly false, nothing is lost: the outer pieces are kept and go on to be split by
      // the remaining sides, so the result is the same area divided along the lines of the box.
      if (!insideOnly && !back.m_Vertices.empty()) next.push_back(std::move(back));
    }
    out.swap(next);
  }
}

// Removes from the polygon what lies inside the vertical prism over the cutter and appends the
// rest to the output. Each cutter edge splits off the part outside it as a finished piece, and
// only the remainder meets the next edge, so the pieces do not overlap. Both polygons need at
// least one vertex for their bounds, and the cutter has to be convex.
void CutByConvexPrism(pfPolygon& polygon, pfPolygon& cutter, pfPolygonList& out) {
  const pfBox& pb = polygon.GetBounds(g_NavVertices);
  const pfBox& cb = cutter.GetBounds(g_NavVertices);
  if (pb.maxX < cb.minX || cb.maxX < pb.minX || pb.maxY < cb.minY || cb.maxY < pb.minY) {
    out.push_back(polygon);
    return;
  }
  pfPolygon rest = polygon;
  const int m = static_cast<int>(cutter.m_Vertices.size());
  for (int i = 0; i < m; ++i) {
    const pfVertex& a = g_NavVertices[cutter.m_Vertices[i]];
    const pfVertex& b = g_NavVertices[cutter.m_Vertices[pfNextIndex(i, m)]];
    // The normal is the edge turned left. For an edge from (0, 0) to (10, 0) it is (0, 1), so the
    // front is the side with y above 0, which is the inside of a counterclockwise cutter.
    const pfPlane plane = VerticalPlane(-(b.y - a.y), b.x - a.x, (a + b) / 2.0f);
    pfPolygon front, back;
    SplitPolygonByPlane(front, back, rest, plane);
    if (!back.m_Vertices.empty()) out.push_back(std::move(back));
    // The cutter lies beside the polygon, and all of it has already gone out as pieces.
    if (front.m_Vertices.empty()) return;
    rest = std::move(front);
  }
  // What is left lies inside the prism and is dropped.
}

// Cuts one polygon out of another in the same plane; polygons in different planes pass through
// uncut. Both lose their links, since ids of neighbours mean nothing for the new pieces.
void CutCoplanar(pfPolygon& polygon, pfPolygon& cutter, pfPolygonList& out) {
  for (pfPolygon* p : {&polygon, &cutter}) {
    p->m_Neighbours.clear();
    p->m_Links.clear();
  }
  if (!pfAreCoplanar(cutter, polygon)) {
    out.push_back(polygon);
    return;
  }
  // Raised polygons are laid into the realm outline's plane for the cut. Before
  // the realm outline exists there is no such plane and the cut runs as it is.
  QTK::Matrix4F m;
  if (g_NavRealmBoundary.m_Vertices.size() >= 3 && !pfAreCoplanar(polygon, g_NavRealmBoundary))
    m = pfUnfoldMatrix(polygon, g_NavRealmBoundary);
  QTK::Matrix4F inverse;
  if (!QTK::Inverse(m, inverse)) inverse = QTK::Matrix4F::Identity();
  pfPolygon laid = Transformed(polygon, m, polygon.m_Type);
  pfPolygon laidCutter = Transformed(cutter, m, cutter.m_Type);
  pfPolygonList pieces;
  CutByConvexPrism(laid, laidCutter, pieces);
  // Each piece goes back through the inverse of the matrix used for laying it out and keeps the
  // polygon's type.
  for (const pfPolygon& piece : pieces) out.push_back(Transformed(piece, inverse, polygon.m_Type));
}

void SubtractPolygonList(pfPolygonList& list, pfPolygonList& cutters) {
  for (pfPolygon& cutter : cutters) {
    pfPolygonList cut;
    for (pfPolygon& polygon : list) CutCoplanar(polygon, cutter, cut);
    list.clear();
    // Merging after each cutter keeps the number of pieces low before the next cutter splits them
    // again. With no cutters the list is left as it is.
    MergeConvexPolygons(cut, list);
  }
}

// Finds the segment in which two convex polygons pass through each other. Each is cut by the plane
// of the other, which gives two segments on the common line, and the overlap of these is the
// result. The order of the two ends is not fixed. Touching at one point, or lying in parallel
// planes, gives false.
bool IntersectPolygons(pfPolygon& first, pfPolygon& second, pfVertex& end1, pfVertex& end2) {
  if (!pfBoxesOverlap2D(first.GetBounds(g_NavVertices), second.GetBounds(g_NavVertices))) return false;
  const pfPlane& pa = first.GetPlane(g_NavVertices);
  const pfPlane& pb = second.GetPlane(g_NavVertices);
  pfVertex point;
  QTK::Vector3F direction;
  if (!pfIntersectPlanes(pa, pb, point, direction)) return false;
  const std::vector<std::uint32_t> a = PlaneCrossings(first, pb);
  if (a.size() != 2) return false;
  const std::vector<std::uint32_t> b = PlaneCrossings(second, pa);
  if (b.size() != 2) return false;
  // These references are taken only now because both crossing searches may have moved the pool.
  const pfVertex &a1 = g_NavVertices[a[0]], &a2 = g_NavVertices[a[1]];
  const pfVertex &b1 = g_NavVertices[b[0]], &b2 = g_NavVertices[b[1]];
  auto within = [](const pfVertex& x, const pfVertex& u, const pfVertex& v) { return pfWithinSpan3D(u, v, x, 0.0f); };
  if (within(a1, b1, b2) && within(a2, b1, b2)) {
    end1 = a1;
    end2 = a2;
  } else if (within(b1, a1, a2) && within(b2, a1, a2)) {
    end1 = b1;
    end2 = b2;
  } else if (within(a1, b1, b2)) {
    end1 = a1;
    end2 = within(b1, a1, a2) ? b1 : b2;
  } else if (within(a2, b1, b2)) {
    end1 = a2;
    // A partial overlap ends at whichever end of the second segment lies in the first. With a from
    // 0 to 10 and b from 4 to 20, a2 at 10 lies in b and b1 at 4 lies in a, which gives 10 and 4.
    end2 = within(b1, a1, a2) ? b1 : b2;
  } else {
    return false;
  }
  // Ends that weld to one vertex are a point, not a segment, and BuildStripPolygon could not take
  // a direction from them.
  return Weld(end1) != Weld(end2);
}

// Makes a rectangle in plane A along the segment, 100 wide, on the back side of plane B. The
// segment is expected to lie in both planes, and its ends must differ. Type and cached plane of
// the output are not touched; the callers here pass new polygons and set the type themselves.
void BuildStripPolygon(pfPolygon& out, const pfPlane& planeA, const pfPlane& planeB, pfVertex start, pfVertex end,
                       bool flatten) {
  const QTK::Vector3F d = QTK::Normalize3(end - start);
  const QTK::Vector3F c = QTK::Normalize3(QTK::Cross3(d, planeA.Normal()));
  QTK::Vector3F w = c * 100.0f;
  // With a segment along x and a normal of A along z, c is (0, -1, 0) and the strip runs towards
  // smaller y. If that side is in front of B, the offset is turned round.
  if (pfPlaneSide(planeB, start + w) == 1) w = -w;
  if (flatten) w.z = start.z = end.z = 0.0f;
  out.m_Vertices.clear();
  out.m_Vertices.reserve(4);
  for (const pfVertex& v : {start, start + w, end + w, end}) out.m_Vertices.push_back(Weld(v));
  pfSortByAngle(out.m_Vertices);
}

// Tilts a polygon so that its plane follows the slope of the segment from a to b. The pivot is the
// point where the line meets the plane, so that point stays in place. A line that does not meet
// the plane gives an unchanged copy.
void TiltPolygonToSegment(const pfVertex& a, const pfVertex& b, pfPolygon& out, pfPolygon& polygon) {
  const pfPlane& plane = polygon.GetPlane(g_NavVertices);
  float t;
  pfVertex meet;
  if (!pfIntersectLinePlane(a, b, plane, t, meet)) {
    out = polygon;
    return;
  }
  const QTK::Vector3F d = QTK::Normalize3(b - a);
  const QTK::Vector3F h = QTK::Normalize3({d.x, d.y, 0.0f});
  const float angle = pfAngleBetween(d, h);
  // This horizontal axis is at right angles to the segment's ground direction, so the turn changes
  // the slope along the segment and not across it.
  const QTK::Vector3F axis = QTK::Normalize3({-h.y, h.x, 0.0f});
  QTK::Matrix4F* m = g_NavScratch.m_TiltMatrices;
  m[0] = QTK::MatrixTranslation(-meet.x, -meet.y, -meet.z);
  m[1] = QTK::MatrixRotationAxis(axis, angle);
  m[2] = QTK::MatrixTranslation(meet.x, meet.y, meet.z);
  // The product is applied from left to right: move the pivot to the origin, turn, move back.
  m[3] = m[0] * m[1];
  m[4] = m[3] * m[2];
  out = polygon;
  pfTransformPolygon(polygon, m[4], out);
  // The copy's cached plane and bounds belong to the untilted outline.
  out.ResetCache();
}

// ---- global neighbourhood

std::vector<std::vector<std::int32_t>> g_NavVertexPolygons;
// Indexed by polygon id: positions in that polygon's vertex list which the rebuild will drop.
// Positions may be listed more than once.
std::vector<std::vector<std::int32_t>> g_NavRemovedVertices;

namespace {

// The square of 3 units, measured in x and y only. Offsets of 2 and 2 give 8 and count as near; an
// offset of 3 and 0 gives 9 and does not.
constexpr float kNearDistance2 = 9.0f;

bool HasVertex(const pfPolygon& polygon, std::uint32_t id) {
  return std::find(polygon.m_Vertices.begin(), polygon.m_Vertices.end(), id) != polygon.m_Vertices.end();
}

bool ContainsVertex(const std::vector<std::int32_t>& ids, std::uint32_t id) {
  return Contains(ids, static_cast<std::int32_t>(id));
}

// Steps forward from position (from + 1) mod n of the polygon until its vertex
// there is one of the ids; n when none is.
int StepsToVertexIn(const pfPolygon& polygon, int from, const std::vector<std::int32_t>& ids) {
  // For n = 4 and from = 1 the positions are tried in the order 2, 3, 0, 1, so the start itself
  // comes last.
  const int n = static_cast<int>(polygon.m_Vertices.size());
  for (int s = 0; s < n; ++s)
    if (ContainsVertex(ids, polygon.m_Vertices[(from + 1 + s) % n])) return s;
  return n;
}

// Removes every occurrence of the id, each time moving the last entry into the
// freed place.
void RemoveAllUnordered(std::vector<std::int32_t>& list, std::int32_t id) {
  for (std::size_t i = 0; i < list.size();) {
    if (list[i] != id) {
      ++i;
      continue;
    }
    // The index stays where it is, because the entry moved in has not been looked at yet.
    list[i] = list.back();
    list.pop_back();
  }
}

// Fills m_Neighbours with the first id of every non-empty link list.
void NeighboursFromLinks(pfPolygon& polygon) {
  polygon.m_Neighbours.clear();
  // Edges come in ascending order and emplace keeps an existing entry, so an id leading several
  // lists is stored with its lowest edge.
  for (const auto& [edge, ids] : polygon.m_Links)
    if (!ids.empty()) polygon.m_Neighbours.emplace(ids.front(), edge);
}

// Visits tiles in index order and the polygons of each in list order. The numbering uses this
// order, so ids rise by one along the visit.
template <typename Visit>
void ForEachTilePolygon(pfNavMesh& mesh, Visit&& visit) {
  for (int tile = 0; tile < kNavTileCount; ++tile)
    for (std::size_t k = 0; k < mesh.m_Tiles[tile].size(); ++k) visit(tile, k, mesh.m_Tiles[tile][k]);
}

// Whether the link from P's edge e to Q (at Q's edge k) survives the check of a
// rebuild; s is the length of the vertex run that P's side of the shared
// boundary covers. A terrain polygon's height at a vertex is the ground's.
bool CheckLink(const pfPolygon& p, int e, const std::vector<std::int32_t>& nearStart, const pfPolygon& q, int k,
               int& s) {
  const int m = static_cast<int>(q.m_Vertices.size());
  static std::vector<std::int32_t> nearOther;
  CollectNearVertices(g_NavVertices[q.m_Vertices[k]], nearOther);
  // Two outlines with the same winding run along a shared border in opposite directions, so the
  // end of P's run lies near the start of Q's edge. For a plain shared edge, s and t are both 0;
  // each vertex between the ends adds one.
  s = StepsToVertexIn(p, e, nearOther);
  const int t = StepsToVertexIn(q, k, nearStart);
  // Both sides need the same number of vertices between the ends, or the runs could not be removed
  // in step.
  if (t >= m || s != t) return false;
  // Both ends of the run would lie at one corner, so there is no edge to pass through.
  if (ContainsVertex(nearOther, p.m_Vertices[e])) return false;
  const std::uint32_t startId = p.m_Vertices[e];
  const std::uint32_t farId = q.m_Vertices[(k + 1 + t) % m];
  const pfVertex& start = g_NavVertices[startId];
  const pfVertex& far = g_NavVertices[farId];
  const bool pGround = p.m_Type >= 0, qGround = q.m_Type >= 0;
  // Two raised polygons link only through the very same vertex; lying close in x and y is not
  // enough, since one may pass above the other.
  if (!pGround && !qGround) return startId == farId;
  // A raised corner at height 250 over ground at 180 differs by 70 and links; over ground at 120
  // it differs by 130 and does not.
  if (!pGround) return std::fabs(start.z - pfGroundHeightAt(far)) < 100.0f;
  if (!qGround) return std::fabs(far.z - pfGroundHeightAt(start)) < 100.0f;
  return true;
}

// Drops the shared-run vertices listed for the polygon, moving the link lists
// of the kept edges along; a polygon that would keep fewer than three vertices
// keeps its vertices and links as they are.
void RemoveListedVertices(pfPolygon& polygon, const std::vector<std::int32_t>& removed) {
  const int n = static_cast<int>(polygon.m_Vertices.size());
  int kept = 0;
  for (int i = 0; i < n; ++i) kept += Contains(removed, i) ? 0 : 1;
  if (kept < 3 || kept == n) {
    NeighboursFromLinks(polygon);
    return;
  }
  polygon.m_Neighbours.clear();
  int j = 0;
  for (int i = 0; i < n; ++i) {
    if (Contains(removed, i)) continue;
    if (j != i) {
      auto from = polygon.m_Links.find(i);
      if (from != polygon.m_Links.end()) {
        // The list of edge i belongs to its start vertex and moves with it. With 4 vertices and
        // position 1 removed, the lists of edges 2 and 3 become those of 1 and 2, and edge 0 now
        // reaches to the old vertex 2.
        polygon.m_Links[j] = std::move(from->second);
        from->second.clear();
      } else {
        // Without this the list of a removed edge would stay at j and be taken for that of the
        // vertex moved there.
        polygon.m_Links.erase(j);
      }
      polygon.m_Vertices[j] = polygon.m_Vertices[i];
    }
    auto links = polygon.m_Links.find(j);
    if (links != polygon.m_Links.end() && !links->second.empty())
      polygon.m_Neighbours.emplace(links->second.front(), j);
    ++j;
  }
  polygon.m_Vertices.resize(j);
  polygon.m_Links.erase(polygon.m_Links.lower_bound(j), polygon.m_Links.end());
}

}  // namespace

// The output is emptied first. Height is not compared, so vertices of different levels at one spot
// are all returned, and a point that is itself in the pool finds its own vertex.
void CollectNearVertices(const pfVertex& point, std::vector<std::int32_t>& out) {
  out.clear();
  pfVertexPool::VisitNearBuckets(point.x, point.y, [&](int bucket) {
    for (std::int32_t v = g_NavVertexHash.heads[bucket]; v >= 0; v = g_NavVertexHash.chain[v])
      if (pfDistance2XY(point, g_NavVertices[v]) < kNearDistance2) out.push_back(v);
    return false;
  });
}

// Appends copies and leaves earlier content of the output alone. Polygons without vertices are
// skipped because they have no bounds to compute.
void CollectPolygonsInBox(pfPolygonList& list, const pfBox& box, pfPolygonList& out) {
  for (pfPolygon& polygon : list)
    if (!polygon.m_Vertices.empty() && pfBoxesOverlap2D(polygon.GetBounds(g_NavVertices), box))
      out.push_back(polygon);
}

void CollectBorderPolygons(pfNavMesh& mesh, int tx, int ty, pfPolygonList& out) {
  const std::size_t tile = static_cast<std::size_t>(tx * 16 + ty);
  if (tile >= g_NavTerrainTiles.size() || g_NavTerrainTiles[tile].m_Vertices.empty()) return;
  // A copy, so that widening it leaves the cached bounds of the outline alone.
  pfBox box = g_NavTerrainTiles[tile].GetBounds(g_NavVertices);
  box.minX -= 100.0f;
  box.minY -= 100.0f;
  box.maxX += 100.0f;
  box.maxY += 100.0f;
  // Only the four tiles that share a side are searched, not the diagonal ones. For a tile from
  // 1000 to 2000 in x, polygons reaching into 900 to 2100 are taken.
  static constexpr int kSteps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto& step : kSteps) {
    const int x = tx + step[0], y = ty + step[1];
    if (x < 0 || x > 15 || y < 0 || y > 15) continue;
    CollectPolygonsInBox(mesh.m_Tiles[x * 16 + y], box, out);
  }
}

// Gives every polygon of the list a vertex wherever a vertex of the list or of the extra polygons
// lies on one of its edges, so that neighbours meet at common corners and can be linked. The extra
// polygons are only read. The set of points is fixed at the start; vertices created on the way are
// not tried themselves.
void InsertEdgeVertices(pfPolygonList& list, const pfPolygonList& extra) {
  std::vector<std::uint32_t> ids;
  CollectPolygonVertices(list, ids);
  CollectPolygonVertices(extra, ids);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  for (std::uint32_t v : ids) {
    const pfVertex point = g_NavVertices[v];
    for (pfPolygon& polygon : list) {
      if (polygon.m_Vertices.empty()) continue;
      const pfBox& b = polygon.GetBounds(g_NavVertices);
      // The margin matches the distance of 2 allowed from an edge; a narrower one would drop
      // points that still count as near.
      if (point.x < b.minX - 2.0f || point.x > b.maxX + 2.0f || point.y < b.minY - 2.0f || point.y > b.maxY + 2.0f)
        continue;
      if (HasVertex(polygon, v)) continue;
      for (std::size_t i = 0; i < polygon.m_Vertices.size(); ++i) {
        const std::size_t n = polygon.m_Vertices.size();
        // Copies: find-or-add may move the pool.
        const pfVertex a = g_NavVertices[polygon.m_Vertices[i]];
        const pfVertex b = g_NavVertices[polygon.m_Vertices[(i + 1) % n]];
        if (!pfNearLine(a, b, point, 2.0f) || !pfWithinSpan(a, b, point, 0.01f)) continue;
        const float d = std::sqrt(pfDistance2XY(a, b));
        if (!(d > kNavEpsilon)) continue;
        const float t = std::sqrt(pfDistance2XY(a, point));
        // The point is moved onto the edge and takes its height from it. With a at (0, 0, 0), b at
        // (10, 0, 20) and a point 5 along the edge, the new vertex is (5, 0, 10). The outline thus
        // keeps its shape, and cached bounds still fit.
        const std::uint32_t id = Weld(a + (b - a) * (t / d));
        // The moved point may weld to a corner the polygon already has; inserting that again would
        // make an edge of no length.
        if (HasVertex(polygon, id)) continue;
        polygon.m_Vertices.insert(polygon.m_Vertices.begin() + static_cast<std::ptrdiff_t>(i) + 1, id);
        break;
      }
    }
  }
}

// Gives all tile polygons new global ids and finds their neighbours anew, doing nothing while the
// dirty flag is clear. Neighbours are first collected generously by nearness, then checked from
// both sides, and finally vertices inside shared runs are removed. Ids and links held elsewhere
// from before the call no longer apply.
void RebuildGlobalNeighbourhoodInformation(pfNavMesh& mesh) {
  if (!g_NavNeighbourhoodDirty) return;
  // This must come first, since it may renumber vertices and the tables below are indexed by
  // vertex id.
  CompactVertices(true);
  g_NavNeighbourhoodDirty = false;

  // Border vertices first, so that polygons on both sides of a tile border
  // share them.
  mesh.m_PolygonIndex.clear();
  mesh.m_PolygonIndex.reserve(kNavTileCount);
  for (int tx = 0; tx < 16; ++tx) {
    for (int ty = 0; ty < 16; ++ty) {
      pfPolygonList border;
      CollectBorderPolygons(mesh, tx, ty, border);
      InsertEdgeVertices(mesh.m_Tiles[tx * 16 + ty], border);
    }
  }

  // Sized only after the border step, which can add vertices; the numbering writes to the entry of
  // any pool vertex near a corner.
  g_NavVertexPolygons.resize(g_NavVertices.size());
  for (std::vector<std::int32_t>& list : g_NavVertexPolygons) list.clear();

  // Numbering, and the polygons near each vertex.
  std::vector<std::int32_t> near;
  std::int32_t counter = 0;
  ForEachTilePolygon(mesh, [&](int tile, std::size_t k, pfPolygon& polygon) {
    polygon.m_Id = counter++;
    mesh.m_PolygonIndex.push_back({static_cast<std::int32_t>(k), tile / 16, tile % 16});
    if (!polygon.m_Vertices.empty()) polygon.m_Centre = pfPolygonCentre(polygon, g_NavVertices);
    polygon.m_Neighbours.clear();
    polygon.m_Links.clear();
    for (std::uint32_t id : polygon.m_Vertices) {
      CollectNearVertices(g_NavVertices[id], near);
      // The polygon is entered at all vertices near its corner, not just at the corner itself.
      // This lets polygons link whose corners lie close together but have different ids. An id can
      // occur several times in a list.
      for (std::int32_t w : near) g_NavVertexPolygons[w].push_back(polygon.m_Id);
    }
  });

  // Linking: a neighbour at the first edge whose two ends it touches.
  ForEachTilePolygon(mesh, [&](int, std::size_t, pfPolygon& polygon) {
    const std::size_t n = polygon.m_Vertices.size();
    for (std::size_t e = 0; e < n; ++e) {
      const std::vector<std::int32_t>& from = g_NavVertexPolygons[polygon.m_Vertices[e]];
      const std::vector<std::int32_t>& to = g_NavVertexPolygons[polygon.m_Vertices[(e + 1) % n]];
      std::vector<std::int32_t>& links = polygon.m_Links[static_cast<std::int32_t>(e)];
      for (std::int32_t q : from) {
        // The count test keeps a neighbour at one edge only and also skips the repeats that the
        // vertex lists may hold.
        if (q == polygon.m_Id || !Contains(to, q) || polygon.m_Neighbours.count(q)) continue;
        links.push_back(q);
        polygon.m_Neighbours[q] = static_cast<std::int32_t>(e);
      }
    }
  });

  // Checking the links, and the shared runs of vertices to remove.
  g_NavRemovedVertices.resize(mesh.m_PolygonIndex.size());
  for (std::vector<std::int32_t>& list : g_NavRemovedVertices) list.clear();
  std::vector<std::int32_t> nearStart;
  ForEachTilePolygon(mesh, [&](int, std::size_t, pfPolygon& p) {
    const int n = static_cast<int>(p.m_Vertices.size());
    for (int e = 0; e < n; ++e) {
      CollectNearVertices(g_NavVertices[p.m_Vertices[e]], nearStart);
      std::vector<std::int32_t>& links = p.m_Links[e];
      for (std::size_t pos = 0; pos < links.size();) {
        const std::int32_t qId = links[pos];
        pfPolygon& q = mesh.GetPolygon(qId);
        const int m = static_cast<int>(q.m_Vertices.size());
        const int k = q.m_Neighbours[p.m_Id];
        int s = 0;
        if (k >= 0 && k < m && CheckLink(p, e, nearStart, q, k, s)) {
          for (int u = 1; u <= s; ++u) {
            // With e = 2, n = 6 and s = 1, position 3 is listed, the one vertex between the ends.
            // The vertices stay for now, because other links still count steps along the full
            // outlines. The same run is listed again from the other side, which does no harm.
            g_NavRemovedVertices[p.m_Id].push_back((e + u) % n);
            g_NavRemovedVertices[qId].push_back((k + u) % m);
          }
          ++pos;
          continue;
        }
        // The last link fills the gap, so the position is not advanced. The link is then removed
        // on both sides; left on one, it would allow a path in a single direction.
        links[pos] = links.back();
        links.pop_back();
        p.m_Neighbours.erase(qId);
        auto back = q.m_Links.find(k);
        if (back != q.m_Links.end()) RemoveAllUnordered(back->second, p.m_Id);
        q.m_Neighbours.erase(p.m_Id);
      }
    }
  });

  ForEachTilePolygon(mesh, [&](int, std::size_t, pfPolygon& polygon) {
    RemoveListedVertices(polygon, g_NavRemovedVertices[polygon.m_Id]);
  });
}

// ---- merging surfaces and volumes into the tiles

std::map<std::uint32_t, pfBox> g_NavVolumeBoxes;
std::vector<pfVertex> g_NavWalkableSegments;

namespace {

void ForgetLinks(pfPolygon& polygon) {
  polygon.m_Neighbours.clear();
  polygon.m_Links.clear();
}

// Angular order about the mean, then without cyclic repeats and without the
// points on the line of their neighbours.
void TidyOutline(pfPolygon& outline) {
  // Sorting comes first, because the removal of repeats compares only vertices next to each other
  // in the outline.
  pfSortByAngle(outline.m_Vertices);
  pfRemoveRepeatedVertices(outline);
  pfRemoveCollinearVertices(outline);
}

// Step 2 of the merge: candidates passing through a raised tile polygon are
// split by its plane, with a strip along the crossing in each plane;
// candidates in its plane are cut out of it.
void SplitAtRaisedPolygons(pfPolygonList& tile, pfPolygonList& candidates, pfPolygonList& cuts,
                           pfPolygonList& strips) {
  for (std::size_t k = 0; k < tile.size(); ++k) {
    pfPolygon& raised = tile[k];
    // Called to fill the cache, since m_Plane is read directly further down.
    raised.GetPlane(g_NavVertices);
    pfPolygonList next;
    for (pfPolygon& candidate : candidates) {
      candidate.GetPlane(g_NavVertices);
      if (raised.m_Type >= 0) {
        next.push_back(candidate);
        continue;
      }
      pfVertex e1, e2;
      if (!IntersectPolygons(raised, candidate, e1, e2)) {
        next.push_back(candidate);
        // A candidate in the same plane replaces the raised surface beneath it: it stays a
        // candidate and is also cut out of the tile later.
        if (pfAreCoplanar(raised, candidate)) cuts.push_back(candidate);
        continue;
      }
      pfPolygon front, back;
      SplitPolygonByPlane(front, back, candidate, raised.m_Plane);
      if (!front.m_Vertices.empty()) next.push_back(front);
      pfPolygon& cut = cuts.emplace_back();
      // The two strips form a gap along the crossing. The one in the raised plane is later taken
      // out of the tile, the one in the candidate's plane out of the candidates, so neither
      // surface continues straight through the other.
      cut.m_Type = raised.m_Type;
      BuildStripPolygon(cut, raised.m_Plane, candidate.m_Plane, e2, e1, false);
      pfPolygon& strip = strips.emplace_back();
      strip.m_Type = candidate.m_Type;
      BuildStripPolygon(strip, candidate.m_Plane, raised.m_Plane, e2, e1, false);
      if (!back.m_Vertices.empty()) next.push_back(back);
    }
    // The pieces take the place of the candidates, so later raised polygons split what earlier
    // ones have left.
    candidates = std::move(next);
  }
}

// Step 4 of the merge: each candidate that reaches the terrain loses the part
// below the ground plane tilted along its contact, and a flat strip along the
// line where it meets the ground becomes a ground cut.
void CutAtGroundLines(pfPolygon& outline, pfPolygonList& candidates, pfPolygonList& groundCuts) {
  pfPolygonList next;
  for (pfPolygon& candidate : candidates) {
    pfVolume volume;
    volume.m_Polygons.push_back(candidate);
    pfPolygon contact;
    bool found = false;
    // The found flag is not used here: it is false for a contact of just two points, which is the
    // usual line of a flat surface meeting the ground. Heights are kept, as the tilt needs them.
    FindGroundContact(candidate.GetBounds(g_NavVertices), volume, contact, found, false);
    int i = 0, j = 0;
    if (contact.m_Vertices.size() >= 2) pfFarthestVertexPair(contact.m_Vertices, i, j);
    // Fewer than two contact points, or all of them at one point: no line.
    if (i == j) {
      next.push_back(candidate);
      continue;
    }
    pfVertex a = g_NavVertices[contact.m_Vertices[i]];
    pfVertex b = g_NavVertices[contact.m_Vertices[j]];
    // For contact ends at heights 120 and 140, the outline is laid at 130 before it is tilted to
    // follow the line between them.
    const float h = (a.z + b.z) * 0.5f;
    pfPolygon ground, tilted;
    pfPolygonAtHeight(outline, h, ground);
    TiltPolygonToSegment(a, b, tilted, ground);
    pfPolygon front, back;
    SplitPolygonByPlane(front, back, candidate, tilted.GetPlane(g_NavVertices));
    // Nothing of the candidate is left above the ground, so it goes without leaving a cut.
    if (front.m_Vertices.empty()) continue;
    next.push_back(front);
    // The crossing with the tilted ground, when there is one, replaces the
    // contact's ends.
    pfVertex crossB, crossA;
    if (IntersectPolygons(candidate, tilted, crossB, crossA)) {
      a = crossA;
      b = crossB;
    }
    pfPolygon& cut = groundCuts.emplace_back();
    BuildStripPolygon(cut, tilted.GetPlane(g_NavVertices), candidate.GetPlane(g_NavVertices), a, b, true);
    cut.m_Type = 0;
  }
  candidates = std::move(next);
}

}  // namespace

// Lays walkable polygons into the tiles. In each tile the candidates are clipped to the outline,
// separated from raised polygons and from the ground, and added once the cuts have been made. All
// cuts are also recorded in m_ImpassablePolygons. The tiles argument counts only when
// onlyListedTiles is set.
void MergePolygonsIntoTiles(pfNavMesh& mesh, const pfPolygonList& polygons, const std::vector<std::int32_t>& tiles,
                            bool onlyListedTiles, bool subtractVolumes) {
  for (int tx = 0; tx < 16; ++tx) {
    for (int ty = 0; ty < 16; ++ty) {
      const int t = tx * 16 + ty;
      if (onlyListedTiles && std::find(tiles.begin(), tiles.end(), t) == tiles.end()) continue;
      // Without generated tile outlines there is nothing to clip to.
      if (static_cast<std::size_t>(t) >= g_NavTerrainTiles.size() || g_NavTerrainTiles[t].m_Vertices.empty())
        continue;
      pfPolygon& outline = g_NavTerrainTiles[t];
      outline.ComputeBounds(g_NavVertices);
      pfPolygonList candidates;
      ClipPolygonsToBox(candidates, outline.m_Bounds, polygons, true);

      pfPolygonList& tile = mesh.m_Tiles[t];
      pfPolygonList cuts, strips, groundCuts;
      // The crossings are found on the tile as it stands, before any cut. Only the cuts go to the
      // tile; the strips wait until the candidates have been trimmed at the ground.
      SplitAtRaisedPolygons(tile, candidates, cuts, strips);
      SubtractPolygonList(tile, cuts);
      mesh.m_ImpassablePolygons.insert(mesh.m_ImpassablePolygons.end(), cuts.begin(), cuts.end());

      CutAtGroundLines(outline, candidates, groundCuts);
      for (pfPolygon& groundCut : groundCuts) {
        pfPolygonList next;
        for (pfPolygon& polygon : tile) {
          // Ground cuts are flattened to height 0 and act as vertical prisms, so raised polygons
          // have to be left out or they would be cut at any height.
          if (polygon.m_Type < 0)
            next.push_back(polygon);
          else
            CutByConvexPrism(polygon, groundCut, next);
        }
        tile.clear();
        MergeConvexPolygons(next, tile);
      }
      mesh.m_ImpassablePolygons.insert(mesh.m_ImpassablePolygons.end(), groundCuts.begin(), groundCuts.end());
      SubtractPolygonList(candidates, strips);
      mesh.m_ImpassablePolygons.insert(mesh.m_ImpassablePolygons.end(), strips.begin(), strips.end());
      if (subtractVolumes) SubtractVolumes(mesh.m_ImpassableVolumes, candidates);
      // The candidates join the tile last, so none of the cuts above can remove parts of the new
      // surface from it.
      tile.insert(tile.end(), candidates.begin(), candidates.end());
    }
  }
  g_NavNeighbourhoodDirty = true;
}

void FindGroundContact(const pfBox& box, pfVolume& volume, pfPolygon& contact, bool& found, bool flatten) {
  pfPolygonList triangles;
  CollectTerrainTriangles(box, triangles, nullptr, nullptr, 0);
  found = TraceGroundContact(triangles, volume, contact, flatten);
}

// Collects the points where the volume's polygons meet the terrain triangles and turns them into a
// convex outline. True means an outline with an area. With one or two points, or points on one
// line, the result is false but the points are still stored in contact; with no points, contact is
// left untouched.
bool TraceGroundContact(pfPolygonList& triangles, pfVolume& volume, pfPolygon& contact, bool flatten) {
  const pfBox bounds = volume.GetBounds();
  pfPolygon points;
  points.m_Type = contact.m_Type;
  // Takes the point by value, because callers pass references into the pool, which the weld may
  // move.
  auto add = [&](pfVertex p) {
    if (flatten) p.z = 0.0f;
    points.m_Vertices.push_back(Weld(p));
  };
  for (const pfPolygon& source : triangles) {
    pfPolygon triangle = source;
    if (!pfBoxesOverlap2D(triangle.GetBounds(g_NavVertices), bounds)) continue;
    for (pfPolygon& r : volume.m_Polygons) {
      if (pfAreCoplanar(r, triangle)) {
        // A polygon lying in the triangle's plane has no single crossing line, so all its corners
        // count as contact.
        const std::vector<std::uint32_t> ids = r.m_Vertices;
        for (std::uint32_t id : ids) add(g_NavVertices[id]);
        continue;
      }
      pfVertex e1, e2;
      if (IntersectPolygons(triangle, r, e1, e2)) {
        add(e2);
        add(e1);
      }
    }
  }
  if (points.m_Vertices.empty()) return false;
  if (points.m_Vertices.size() <= 2) {
    contact.m_Vertices = points.m_Vertices;
    contact.ResetCache();
    return false;
  }
  TidyOutline(points);
  contact.ResetCache();
  // Points that all lay on one line leave fewer than three: no area.
  if (points.m_Vertices.size() < 3) {
    contact.m_Vertices = points.m_Vertices;
    return false;
  }
  pfConvexHull(points, contact);
  return contact.m_Vertices.size() >= 3;
}

void ApplyAllObjects(pfNavMesh& mesh) {
  g_NavWalkableSegments.clear();
  g_NavWalkablePolygons.clear();
  // Walkable surfaces go in first, so that the impassable volumes applied afterwards also cut
  // them.
  for (pfVolume& volume : g_NavWalkableVolumes) MergePolygonsIntoTiles(mesh, volume.m_Polygons, {}, false, false);
  ApplyImpassableVolumes(mesh, mesh.m_ImpassableVolumes, pfBox{}, false);
}

void ApplyImpassableVolumes(pfNavMesh& mesh, std::vector<pfVolume>& volumes, const pfBox& box, bool useGivenBox) {
  for (pfVolume& volume : volumes) {
    if (volume.m_Polygons.empty()) continue;
    const pfBox bounds = volume.GetBounds();
    pfPolygon contact;
    contact.m_Type = 0;
    bool found = false, traced = false;
    // The given box wins, then the box stored under the volume's key, then the volume's own
    // bounds. This box selects the terrain searched for contact; which tiles are touched depends
    // on the bounds alone.
    const pfBox volumeBox = useGivenBox ? box : volume.m_BoxKey != 0 ? g_NavVolumeBoxes[volume.m_BoxKey] : bounds;
    for (int tx = 0; tx < 16; ++tx) {
      for (int ty = 0; ty < 16; ++ty) {
        const std::size_t t = static_cast<std::size_t>(tx * 16 + ty);
        if (t >= g_NavTerrainTiles.size() || g_NavTerrainTiles[t].m_Vertices.empty()) continue;
        if (!pfBoxesOverlap2D(g_NavTerrainTiles[t].GetBounds(g_NavVertices), bounds)) continue;
        // The contact is the same for every tile, so it is traced once, at the first tile the
        // volume reaches. A volume outside all tiles costs no terrain search.
        if (!traced) {
          FindGroundContact(volumeBox, volume, contact, found, true);
          traced = true;
        }
        ApplyVolumeToTile(mesh, volume, volumeBox, found, contact, tx, ty);
      }
    }
  }
  g_NavNeighbourhoodDirty = true;
  CompactVertices(false);
}

// Cuts one volume out of one tile: raised polygons lose its footprint, terrain polygons the ground
// contact. Without a contact, as for a volume hanging above the ground, the terrain passes through
// uncut. The tile is rebuilt from the merged pieces, and the result is true in every case.
bool ApplyVolumeToTile(pfNavMesh& mesh, pfVolume& volume, const pfBox& box, bool found, pfPolygon& contact, int tx,
                       int ty) {
  pfPolygonList& tile = mesh.m_Tiles[tx * 16 + ty];
  pfPolygonList split;
  for (pfPolygon& polygon : tile) {
    if (polygon.m_Type < 0 || !found) {
      ForgetLinks(polygon);
      split.push_back(polygon);
    } else {
      // Splitting along the box first confines the cut to the pieces near the volume, so large
      // terrain polygons are not divided by long lines from the contact's edges.
      SplitPolygonByBox(box, polygon, split);
    }
  }
  pfPolygonList cut;
  for (pfPolygon& polygon : split) {
    if (polygon.m_Type < 0) {
      CutByFootprint(polygon, volume, cut);
    } else if (found) {
      pfPolygon& recorded = mesh.m_ImpassablePolygons.emplace_back(contact);
      recorded.m_Type = 0;
      CutByConvexPrism(polygon, contact, cut);
    } else {
      ForgetLinks(polygon);
      cut.push_back(polygon);
    }
  }
  tile.clear();
  MergeConvexPolygons(cut, tile);
  return true;
}

void SubtractVolumes(std::vector<pfVolume>& volumes, pfPolygonList& list) {
  for (pfVolume& volume : volumes) {
    pfPolygonList next;
    for (const pfPolygon& polygon : list) {
      pfPolygon copy = polygon;
      // Each volume works on what the previous ones have left, and the pieces are merged in
      // between.
      CutByFootprint(copy, volume, next);
    }
    list.clear();
    MergeConvexPolygons(next, list);
  }
}

void CutByFootprint(pfPolygon& polygon, pfVolume& volume, pfPolygonList& out) {
  pfPolygon footprint;
  footprint.m_Type = polygon.m_Type;
  if (!TraceFootprint(polygon, volume, footprint)) {
    ForgetLinks(polygon);
    out.push_back(polygon);
    return;
  }
  CutCoplanar(polygon, footprint, out);
}

bool TraceFootprint(pfPolygon& polygon, pfVolume& volume, pfPolygon& footprint) {
  if (volume.m_Polygons.empty()) return false;
  const pfBox bounds = volume.GetBounds();
  // A volume does not cut polygons whose type equals its owner type, so an object's own surface
  // survives its own volume.
  if (volume.m_OwnerType == polygon.m_Type) return false;
  if (polygon.m_Vertices.empty() || !pfBoxesOverlap2D(polygon.GetBounds(g_NavVertices), bounds)) return false;
  // Before the realm outline exists there is no plane to lay into.
  pfPolygon flat;
  if (g_NavRealmBoundary.m_Vertices.size() >= 3)
    pfLayIntoPlane(polygon, g_NavRealmBoundary, flat);
  else
    flat = polygon;
  for (pfPolygon& r : volume.m_Polygons) {
    if (pfAreCoplanar(r, flat)) {
      footprint.m_Vertices.insert(footprint.m_Vertices.end(), r.m_Vertices.begin(), r.m_Vertices.end());
      continue;
    }
    pfVertex e1, e2;
    if (IntersectPolygons(flat, r, e1, e2)) {
      footprint.m_Vertices.push_back(Weld(e1));
      footprint.m_Vertices.push_back(Weld(e2));
    }
  }
  if (footprint.m_Vertices.size() < 3) return false;
  TidyOutline(footprint);
  footprint.ResetCache();
  return true;
}

}  // namespace ZMB

namespace ZMB {

// The direction of the line in which two planes meet, with length s, turned to the side that r
// points to. For normals (0, 0, 1) and (1, 0, 0), the cross product is (0, 1, 0); r = (0, -3, 0)
// and s = 5 give (0, -5, 0). The planes must not be parallel, or the length divided by is zero.
QTK::Vector3F pfPlaneCrossingDir(const pfPlane& p, const pfPlane& q, const QTK::Vector3F& r, float s) {
  QTK::Vector3F m = QTK::Cross3(p.Normal(), q.Normal());
  if (QTK::Dot3(r, m) < 0.0f) m = -m;
  return m / QTK::Length3(m) * s;
}

// Takes the part of v that runs along the plane and gives it length s. The plane is changed for
// the caller too: it is turned so that q lies in front. With normal (0, 0, 1), d = 10 and q at
// height 4, it becomes (0, 0, -1) with d = -10. The normal must have unit length, and v must not
// be parallel to it.
QTK::Vector3F pfSlideDir(pfPlane& p, const pfVertex& q, const QTK::Vector3F& v, float s) {
  if (p.d > QTK::Dot3(p.Normal(), q)) {
    p.d = -p.d;
    p.nx = -p.nx;
    p.ny = -p.ny;
    p.nz = -p.nz;
  }
  const QTK::Vector3F n = p.Normal();
  QTK::Vector3F w = QTK::Normalize3(v - n * QTK::Dot3(n, v)) * s;
  // Rounding can leave the in-plane part pointing slightly into the plane.
  while (QTK::Dot3(n, w) < 0.0f) w += n * 0.001f;
  return w;
}

bool pfCrossHeight(const pfVertex& a, const pfVertex& b, float h, pfVertex& point, float& t) {
  if (a.z == b.z) return false;
  // t is 0 at b and 1 at a: heights 10 and 0 with h = 4 give 0.4. It is not limited, so a height
  // outside the segment gives a point on its extension.
  t = (h - b.z) / (a.z - b.z);
  point = b + (a - b) * t;
  point.z = h;
  return true;
}

QTK::Vector3F pfSnapPoint(const QTK::Vector3F& v) {
  // Halves go upwards, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
  return {std::floor(v.x + 0.5f), std::floor(v.y + 0.5f), std::floor(v.z + 0.5f)};
}

pfVertex pfFootOnTraceLine(const pfPlane& p, const pfVertex& q) {
  // At the height of q, the plane is the line a * x + b * y = k. Two points on it give its
  // direction, and q is projected onto it. With normal (0.6, 0.8, 0), d = 10 and q = (0, 0, 5),
  // the foot is (6, 8, 5). A horizontal plane has no such line and must not be passed.
  const float a = p.nx, b = p.ny, k = p.d - p.nz * q.z;
  pfVertex f, g;
  if (a != 0.0f && b != 0.0f) {
    f = {0.0f, k / b, q.z};
    g = {k / a, 0.0f, q.z};
  } else if (a == 0.0f) {
    f = {0.0f, k / b, q.z};
    g = {100.0f, k / b, q.z};
  } else {
    f = {k / a, 0.0f, q.z};
    g = {k / a, 100.0f, q.z};
  }
  const QTK::Vector3F e = g - f;
  const float t = QTK::Dot3(q - f, e) / QTK::Dot3(e, e);
  return f + e * t;
}

// Finds the edge through which a ray from p along u leaves the polygon, judged in x and y. The
// result is -1, with exit untouched, when no edge is hit; u needs a horizontal part.
int pfRayExitEdge(const QTK::Vector3F& u, const pfPolygon& polygon, const pfVertex& p, pfVertex& exit) {
  const int n = static_cast<int>(polygon.m_Vertices.size());
  float best = 0.0f;
  int result = -1;
  for (int i = 0; i < n; ++i) {
    const pfVertex& a = g_NavVertices[polygon.m_Vertices[i]];
    const pfVertex& b = polygon.GetNextVertex(i, g_NavVertices);
    if (a == b) continue;
    pfVertex x;
    if (!pfIntersectLines(a, b, p, p + u, x)) continue;
    if (x.x < std::min(a.x, b.x) || x.x > std::max(a.x, b.x)) continue;
    if (x.y < std::min(a.y, b.y) || x.y > std::max(a.y, b.y)) continue;
    // The lines are endless, so crossings behind the start have to be dropped.
    if (u.x * (x.x - p.x) + u.y * (x.y - p.y) < 0.0f) continue;
    const float dx = x.x - p.x, dy = x.y - p.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // The farthest crossing wins: a ray starting outside enters through a nearer edge first.
    // Equality lets a start on the edge itself count, at distance 0.
    if (distance >= best) {
      result = i;
      // The height follows the slope of u: for (3, 4, 10) it rises 10 over a ground length of 5,
      // so 20 units of distance add 40.
      exit = {x.x, x.y, p.z + (u.z / std::sqrt(u.x * u.x + u.y * u.y)) * distance};
      best = distance;
    }
  }
  return result;
}

// Chooses the terrain polygon whose plane, straight above or below p, is closest in height, and
// returns a copy of it with the point on its plane. Raised polygons are ignored. On false, both
// outputs stay as they were.
bool pfPolygonNearestInHeight(pfPolygonList& list, const pfVertex& p, pfPolygon& chosen, pfVertex& point) {
  const pfVertex top = p + pfVertex{0.0f, 0.0f, 1000000.0f};
  float best = 1000000.0f;
  const pfPolygon* found = nullptr;
  for (pfPolygon& polygon : list) {
    if (polygon.m_Type < 0 || polygon.m_Vertices.empty()) continue;
    const pfBox& box = polygon.GetBounds(g_NavVertices);
    if (box.minX > p.x + 1.0f || box.maxX < p.x - 1.0f || box.minY > p.y + 1.0f || box.maxY < p.y - 1.0f) continue;
    const pfPlane& plane = polygon.GetPlane(g_NavVertices);
    float t = 0.0f;
    pfVertex crossing;
    if (!pfIntersectLinePlane(p, top, plane, t, crossing)) continue;
    const float gap = std::fabs(crossing.z - p.z);
    // The cheap height test comes before the containment test. Being strict, it keeps the earlier
    // polygon on a tie.
    if (!(gap < best)) continue;
    if (!pfContainsPoint(polygon, crossing, g_NavVertices)) continue;
    best = gap;
    found = &polygon;
    point = crossing;
  }
  if (found == nullptr) return false;
  chosen = *found;
  return true;
}

bool pfContainsPoint(pfPolygon& polygon, pfVertex p, std::vector<pfVertex>& pool) {
  if (polygon.m_Vertices.size() < 3) return false;
  // Without a realm outline (no mesh generated) there is no plane to lay a
  // raised polygon onto; it is then tested in x and y as it is.
  const QTK::Matrix4F m = g_NavRealmBoundary.m_Vertices.size() < 3 ? QTK::Matrix4F::Identity()
                                                                     : pfUnfoldMatrix(polygon, g_NavRealmBoundary);
  pfPolygon flat;
  flat.m_Type = polygon.m_Type;
  // The polygon and the point go through the same matrix, so their relation is kept. The point is
  // held by value, since the laid-out vertices are added to the pool and may move it.
  pfTransformPolygon(polygon, m, flat);
  return pfPointInConvexPolygon(flat, pool, pfTransformPoint(m, p));
}

// Gives 0 for a point the polygon contains, otherwise the shortest distance in space to one of its
// edges. The polygon is a copy, so the caller's stays untouched; without vertices the large
// starting value is returned.
float pfDistanceToPolygon(pfPolygon polygon, pfVertex p, std::vector<pfVertex>& pool) {
  if (pfContainsPoint(polygon, p, pool)) return 0.0f;
  const int n = static_cast<int>(polygon.m_Vertices.size());
  float best = 3.4e38f;
  for (int i = 0; i < n; ++i) {
    const pfVertex& a = pool[polygon.m_Vertices[i]];
    const pfVertex& b = polygon.GetNextVertex(i, pool);
    const QTK::Vector3F e = b - a;
    const float e2 = QTK::Dot3(e, e);
    // A zero-length edge counts as its start vertex.
    const float t = e2 > 0.0f ? std::clamp(QTK::Dot3(p - a, e) / e2, 0.0f, 1.0f) : 0.0f;
    best = std::min(best, pfDistance(a + e * t, p));
  }
  return best;
}

}  // namespace ZMB
