// Construction routines that make new polygons out of existing ones: wings on
// the open edges of a list, the join of two polygons along a shared edge, the
// convex hull and the split along a fixed diagonal. New points go through the
// vertex pool's find-or-add.
#pragma once
#include <cstdint>
#include <vector>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

// The wing tilt, pi / 4 in single precision.
inline constexpr float kNavWingTilt = 0.785398185f;

// Appends to out, for every edge of the list's polygons that no other polygon
// of the list shares, a quadrilateral of the given width that extends the
// polygon outwards from that edge in its plane, turned down by 45 degrees.
void pfBuildWings(pfPolygonList& list, float width, pfPolygonList& out);
// The outline around A and B, which share edge a of A and edge b of B: A up to
// the shared edge, around B, back along A; collinear vertices are dropped and
// out takes A's m_Type. out's vertex list is expected empty.
void pfMergePolygons(const pfPolygon& a, int edgeA, const pfPolygon& b, int edgeB, pfPolygon& out);
// Graham scan in x-y from the lowest vertex; reorders src's list (pivot first,
// then by angle). Needs two vertices.
void pfConvexHull(pfPolygon& src, pfPolygon& out);
// Appends the two polygons on either side of the diagonal from vertex 1 to
// vertex 5; meant for polygons of at least six vertices.
void pfSplitPolygon(const pfPolygon& src, pfPolygonList& list);

// The tiles that receive the wings of tile t: t itself, then its neighbours
// at -16 (west), -1 (south), +16 (east) and +1 (north) where they exist.
std::vector<std::int32_t> pfWingTileList(int t);
// The wing pass: for every tile in index order, wings 2 x m_AgentRadius wide
// on the open edges of its polygons, merged into it and its edge neighbours
// with the impassable volumes removed; then the neighbourhood rebuild.
void TryWings(pfNavMesh& mesh);

}  // namespace ZMB
