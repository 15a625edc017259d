// Unfolding and transform kernels: bring a polygon into the plane of another,
// compare planes, transform polygons by row-vector matrices (p * M, the product
// A * B applies A first) and cut segments at planes. Every point they make goes
// through the vertex pool's find-or-add.
#pragma once
#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

// The matrix that lays P into R's plane: the identity for two terrain polygons,
// a vertical shift between the origin heights for (nearly) parallel planes,
// else the rotation about the line where the planes meet.
QTK::Matrix4F pfUnfoldMatrix(pfPolygon& p, pfPolygon& r);
// The angle between the polygons' normals, 0 to pi.
float pfPlaneAngle(pfPolygon& a, pfPolygon& b);
// Normals less than 0.1 radian apart and each centre within 1.0 of the other's
// plane; sets both m_Centre to the vertex mean.
bool pfAreCoplanar(pfPolygon& a, pfPolygon& b);
// Replaces out's vertex list by src's vertices mapped through M.
void pfTransformPolygon(const pfPolygon& src, const QTK::Matrix4F& m, pfPolygon& out);
// A terrain polygon's outline at height z (out is expected fresh); a raised
// polygon is copied whole.
void pfPolygonAtHeight(const pfPolygon& src, float z, pfPolygon& out);
// P laid into R's plane, its vertices sorted by angle about their mean; a copy
// of P when the two are coplanar.
void pfLayIntoPlane(pfPolygon& p, pfPolygon& r, pfPolygon& out);
// Where the segment p1 p2 meets the plane (p2 itself within 1.0 of it); false
// when it does not reach it or the cut point welds onto p1.
bool pfClipSegmentToPlane(const pfPlane& plane, const pfVertex& p1, const pfVertex& p2, pfVertex& out);

}  // namespace ZMB
