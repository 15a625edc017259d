// Merging of polygon lists, the 3D cutting kernels of the navigation mesh, the
// global neighbourhood that links the polygons of all tiles, and the merge of
// new surfaces (wings, objects) and impassable volumes into the tiles.
// None edits a polygon in place: pieces are appended to output lists and every
// point they make goes through the vertex pool's find-or-add, so pieces that
// share a point share its vertex id. The order in which pieces are appended is
// part of the result. The scratch storage is process-wide: nothing here is
// reentrant.
#pragma once
#include <cstdint>
#include <map>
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

// ---- merging surfaces and volumes into the tiles
// Boxes of impassable volumes by key; a key read for the first time gets the
// empty box. Nothing stores a box here yet.
extern std::map<std::uint32_t, pfBox> g_NavVolumeBoxes;
// Segments (points in pairs) the debug view draws in its walkable mode.
extern std::vector<pfVertex> g_NavWalkableSegments;

// Merges the polygons into every tile (only the listed ones with
// onlyListedTiles): clipped to the tile, split where they pass through raised
// tile polygons, cut where they run into the terrain, the terrain polygons cut
// along those ground lines; with subtractVolumes the mesh's impassable volumes
// are removed from what is appended. Cut-away strips and ground lines go to
// m_ImpassablePolygons. Sets g_NavNeighbourhoodDirty.
void MergePolygonsIntoTiles(pfNavMesh& mesh, const pfPolygonList& polygons, const std::vector<std::int32_t>& tiles,
                            bool onlyListedTiles, bool subtractVolumes);
// The ground contact of the volume's polygons with the terrain triangles of
// the box (the current realm's); found is true for a contact of three or more
// points.
void FindGroundContact(const pfBox& box, pfVolume& volume, pfPolygon& contact, bool& found, bool flatten);
// The convex hull of the points where the volume's polygons meet the
// triangles (true), or the one or two points there are (false); with none the
// contact is left as it was. flatten puts every point at height 0.
bool TraceGroundContact(pfPolygonList& triangles, pfVolume& volume, pfPolygon& contact, bool flatten);

// Merges the walkable volumes of objects into the tiles and stamps the mesh's
// impassable volumes out of them; empties the walkable debug lists.
void ApplyAllObjects(pfNavMesh& mesh);
// Stamps each volume into the tiles its bounds overlap; its box is the given
// one, else the one stored for its key, else (key 0) its own bounds.
void ApplyImpassableVolumes(pfNavMesh& mesh, std::vector<pfVolume>& volumes, const pfBox& box, bool useGivenBox);
// Cuts the volume's ground contact out of the tile's terrain polygons (when
// found, recording it once per polygon) and its footprint out of the raised
// ones. Always true.
bool ApplyVolumeToTile(pfNavMesh& mesh, pfVolume& volume, const pfBox& box, bool found, pfPolygon& contact, int tx,
                       int ty);
// Removes every volume's footprint from the polygons of the list.
void SubtractVolumes(std::vector<pfVolume>& volumes, pfPolygonList& list);
// Appends the polygon less the volume's footprint in its plane, or the polygon.
void CutByFootprint(pfPolygon& polygon, pfVolume& volume, pfPolygonList& out);
// The outline of the part of the volume that lies in or crosses the plane of
// the polygon laid flat; true with three or more vertices. A volume whose
// m_OwnerType is the polygon's m_Type has none.
bool TraceFootprint(pfPolygon& polygon, pfVolume& volume, pfPolygon& footprint);

}  // namespace ZMB

namespace ZMB {

// Probe kernels: small float routines on polygons, planes and points that the
// sweep query and the movement probes are built from. None keeps state.

// The direction of the line where P and Q meet, turned so that it does not
// point against r, at length s. Parallel planes give no usable direction.
QTK::Vector3F pfPlaneCrossingDir(const pfPlane& p, const pfPlane& q, const QTK::Vector3F& r, float s);
// v slid along P at length s: P is first flipped in place so that q lies on its
// non-negative side; the in-plane part of v is nudged along the normal in steps
// of 0.001 until it no longer points into the plane.
QTK::Vector3F pfSlideDir(pfPlane& p, const pfVertex& q, const QTK::Vector3F& v, float s);
// Where the line through a and b reaches height h (z set to h exactly), with
// t measured from b towards a; false when a.z equals b.z.
bool pfCrossHeight(const pfVertex& a, const pfVertex& b, float h, pfVertex& point, float& t);
// Each component snapped to floor(x + 0.5).
QTK::Vector3F pfSnapPoint(const QTK::Vector3F& v);
// The orthogonal projection of q onto the line where the plane meets the
// horizontal plane at q's height; the plane must not be horizontal.
pfVertex pfFootOnTraceLine(const pfPlane& p, const pfVertex& q);
// The edge through which the ray from p along u leaves the polygon in x-y: the
// farthest crossing ahead of p, the later edge on ties, with the exit height
// extrapolated along u. -1 (exit not written) when no edge qualifies.
int pfRayExitEdge(const QTK::Vector3F& u, const pfPolygon& polygon, const pfVertex& p, pfVertex& exit);
// Among the polygons of non-negative m_Type straight above or below p, the one
// nearest in height (the earlier on ties): a copy and the point on it.
bool pfPolygonNearestInHeight(pfPolygonList& list, const pfVertex& p, pfPolygon& chosen, pfVertex& point);
// Whether p lies inside the polygon, laid flat onto the realm boundary's plane
// first when it carries its own plane (that can add vertices to the pool).
bool pfContainsPoint(pfPolygon& polygon, pfVertex p, std::vector<pfVertex>& pool);
// 0.0 when pfContainsPoint holds, else the least 3D distance from p to the
// polygon's edges; 3.4e38 for a polygon without vertices.
float pfDistanceToPolygon(pfPolygon polygon, pfVertex p, std::vector<pfVertex>& pool);

}  // namespace ZMB
