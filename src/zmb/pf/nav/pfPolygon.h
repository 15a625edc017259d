// Merging of polygon lists, the 3D cutting kernels of the navigation mesh and
// the global neighbourhood that links the polygons of all tiles.
// None edits a polygon in place: pieces are appended to output lists and every
// point they make goes through the vertex pool's find-or-add, so pieces that
// share a point share its vertex id. The order in which pieces are appended is
// part of the result. The scratch storage is process-wide: nothing here is
// reentrant.
#pragma once
#include <cstdint>
#include <vector>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

// Scratch storage of the merge and the tilt, kept between calls.
struct pfNavScratch {
  // Vertex id -> slot in the current list, -1 when the list does not use it.
  std::vector<std::int32_t> m_VertexSlots;
  // The vertex ids whose slot the last adjacency set (reset on the next call).
  std::vector<std::uint32_t> m_SlottedVertices;
  // Slot -> positions of the polygons that use its vertex; m_SlotCount in use.
  std::vector<std::vector<std::int32_t>> m_SlotPolygons;
  std::size_t m_SlotCount = 0;
  pfPolygonList m_MergeInput;
  pfPolygonList m_MergeOutput;
  std::vector<std::uint8_t> m_MergeVisited;
  // The tilt's translation to the origin, rotation, translation back and the
  // two products.
  QTK::Matrix4F m_TiltMatrices[5];
};

extern pfNavScratch g_NavScratch;

// Numbers the polygons 0, 1, ... (m_Id), sets their centres and fills
// m_Neighbours (neighbour position -> shared edge, the last one for several)
// and m_Links (edge -> positions across it) from shared vertex ids.
void BuildLocalAdjacency(pfPolygonList& list);
// Replaces target by list with neighbouring convex pieces of one m_Type joined,
// pass by pass (at most 100); list is left empty.
void MergeConvexPolygons(pfPolygonList& list, pfPolygonList& target);
// Sets m_Id to the list's size, appends a copy and returns the id.
std::int32_t AppendNumbered(pfPolygonList& list, pfPolygon& polygon);

// Front and back parts of the polygon; points within 1.0 of the plane count as
// on it and go to the front.
void SplitPolygonByPlane(pfPolygon& front, pfPolygon& back, const pfPolygon& polygon, const pfPlane& plane);
// out becomes the polygons cut at the box's four vertical sides; with
// insideOnly only the parts inside the box.
void ClipPolygonsToBox(pfPolygonList& out, const pfBox& box, const pfPolygonList& polygons, bool insideOnly);
// Appends the parts of the polygon outside the vertical prism over the convex,
// counter-clockwise cutter.
void CutByConvexPrism(pfPolygon& polygon, pfPolygon& cutter, pfPolygonList& out);
// Appends the parts of the polygon outside the cutter when both lie in one
// plane, else the polygon itself.
void CutCoplanar(pfPolygon& polygon, pfPolygon& cutter, pfPolygonList& out);
// Cuts every cutter in turn out of the list, merging after each.
void SubtractPolygonList(pfPolygonList& list, pfPolygonList& cutters);
// The segment along which the two polygons meet in space; true when its two
// ends are distinct vertices.
bool IntersectPolygons(pfPolygon& first, pfPolygon& second, pfVertex& end1, pfVertex& end2);
// A strip 100 units wide along start-end in plane A, on the side away from
// plane B's front; flatten drops the heights.
void BuildStripPolygon(pfPolygon& out, const pfPlane& planeA, const pfPlane& planeB, pfVertex start, pfVertex end,
                       bool flatten);
// A copy of the polygon rotated about the point where the line a-b meets its
// plane, by the slope angle of a-b.
void TiltPolygonToSegment(const pfVertex& a, const pfVertex& b, pfPolygon& out, pfPolygon& polygon);

// ---- global neighbourhood
// One list of polygon ids per pool vertex (the polygons with a vertex within 3
// units horizontally), and one list of vertex positions to remove per polygon.
// Both keep their memory between rebuilds.
extern std::vector<std::vector<std::int32_t>> g_NavVertexPolygons;
extern std::vector<std::vector<std::int32_t>> g_NavRemovedVertices;

// out becomes the ids of the pool vertices whose horizontal distance to the
// point is below 3, found through the hash cells the point's 3-unit square
// touches (ascending x, then y; chain order within a bucket).
void CollectNearVertices(const pfVertex& point, std::vector<std::int32_t>& out);
// Appends a copy of every polygon of the list whose bounds overlap the box in
// x and y (touching counts).
void CollectPolygonsInBox(pfPolygonList& list, const pfBox& box, pfPolygonList& out);
// Appends copies of the polygons of the four edge-neighbour tiles of (tx, ty)
// that come within 100 units of its outline.
void CollectBorderPolygons(pfNavMesh& mesh, int tx, int ty, pfPolygonList& out);
// Inserts into the edges of the list's polygons the vertices of the list and of
// the extra polygons that lie on them (within 2 units of the line); the extra
// polygons only supply vertices.
void InsertEdgeVertices(pfPolygonList& list, const pfPolygonList& extra);
// Numbers every polygon of the tiles, fills the polygon index, their centres
// and their links across edges (tile borders included), then joins boundaries
// that two neighbours share over several vertices into one edge. Does nothing
// while g_NavNeighbourhoodDirty is clear, and clears it.
void RebuildGlobalNeighbourhoodInformation(pfNavMesh& mesh);

}  // namespace ZMB
