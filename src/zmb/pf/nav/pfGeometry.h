// Geometry kernels of the navigation mesh: orientation and area tests, line and
// segment intersection, spans and distances, polygon area, centre, plane and
// bounds, plane tests and list clean-ups. Each has a fixed tolerance:
// 0.0001 for signs, determinants, direction lengths and areas; 0.01 for spans
// along an edge; 1.0 for plane tests and collinear-vertex removal; 3.0 for the
// near-line tests of segment crossing (the vertex pool's welding distance).
//
// Single precision unless a kernel says otherwise. Comparisons are strict where
// written so; a NaN from degenerate input fails every comparison.
#pragma once
#include <cstdint>
#include <vector>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

inline constexpr float kNavEpsilon = 0.0001f;

int pfPrevIndex(int i, int n);
int pfNextIndex(int i, int n);
bool pfExactlyOne(bool a, bool b);
// Touching boxes overlap.
bool pfBoxesOverlap(const pfBox& a, const pfBox& b);
bool pfBoxesOverlap2D(const pfBox& a, const pfBox& b);
// Twice the signed x-y area of the triangle, positive counter-clockwise from above.
float pfArea2(const pfVertex& a, const pfVertex& b, const pfVertex& c);
// Sign of pfArea2 with the tolerance 0.0001.
int pfAreaSign(const pfVertex& a, const pfVertex& b, const pfVertex& c);
bool pfLeftOrOn(pfVertex a, pfVertex b, pfVertex c);
bool pfStrictlyLeft(const pfVertex& a, const pfVertex& b, const pfVertex& c);
float pfDistance2XY(const pfVertex& a, const pfVertex& b);
float pfDistance2(const pfVertex& a, const pfVertex& b);
float pfDistance(const pfVertex& a, const pfVertex& b);
// arccos of u . v clamped to [-1, 1].
float pfAngleBetween(const QTK::Vector3F& u, const QTK::Vector3F& v);
float pfAngleBetweenPlanes(const pfPlane& p, const pfPlane& q);
// p as a row vector times M; the fourth column is ignored.
pfVertex pfTransformPoint(const QTK::Matrix4F& m, const pfVertex& p);

// Intersection of the infinite lines p1p2 and p3p4 in x-y, in double precision;
// false when the determinant is below 0.0001. The point has z = 0.
bool pfIntersectLines(const pfVertex& p1, const pfVertex& p2, const pfVertex& p3, const pfVertex& p4,
                      pfVertex& point);
// p lies in ab's span along its dominant axis (y on ties), widened by t.
bool pfWithinSpan(const pfVertex& a, const pfVertex& b, const pfVertex& p, float t);
// The same, with p.z also in ab's z span widened by t unless a.z == b.z.
bool pfWithinSpan3D(const pfVertex& a, const pfVertex& b, const pfVertex& p, float t);
// The line intersection, accepted within 0.01 of both segments' spans; the
// point is written even when the spans reject it.
bool pfIntersectSegments(const pfVertex& p1, const pfVertex& p2, const pfVertex& p3, const pfVertex& p4,
                         pfVertex& point);
// Half the x-y distance of p from the line ab (for a horizontal ab) below t.
bool pfNearLine(const pfVertex& a, const pfVertex& b, const pfVertex& p, float t);
bool pfOnSegment(const pfVertex& a, const pfVertex& b, const pfVertex& p, float t);
// A proper crossing away from all end points (3 units).
bool pfSegmentsCross(pfVertex a, pfVertex b, pfVertex c, pfVertex d);
bool pfSegmentsTouch(pfVertex a, pfVertex b, pfVertex c, pfVertex d);
// A proper crossing more than 3 units from every end point along the segments;
// t is the position along a->b and u along d->c.
bool pfSegmentsCrossWithMargin(const pfVertex& a, const pfVertex& b, const pfVertex& c, const pfVertex& d, float& t,
                               float& u);
// The foot of p on the line ab (3D, not clamped).
pfVertex pfClosestPointOnLine(const pfVertex& a, const pfVertex& b, const pfVertex& p);
// The line through a and b against the circle of radius 600 about c in x-y.
bool pfIntersectLineCircle(const pfVertex& a, const pfVertex& b, const pfVertex& c, pfVertex& first,
                           pfVertex& second);
// Where s lies against the wedge at apex p between the rays to q and r:
// 1, 0, 2 or -1 (see the definition).
int pfClassifyWedge(pfVertex p, pfVertex q, pfVertex r, pfVertex s);

// Polygon kernels; the vertices are looked up in g_NavVertices.
float pfPolygonArea2(const pfPolygon& polygon);
float pfPolygonArea(const pfPolygon& polygon);
bool pfIsCounterClockwise(const pfPolygon& polygon);
float pfPolygonPerimeter(const pfPolygon& polygon);
pfVertex pfPolygonCentre(const pfPolygon& polygon, const std::vector<pfVertex>& pool);
// Newell's normal, the vertex mean as origin, d = n . o; also sets m_Centre.
void pfComputePlane(pfPolygon& polygon, const std::vector<pfVertex>& pool);
bool pfIsPlanar(pfPolygon& polygon);
// Convex and counter-clockwise within 0.0001.
bool pfIsConvex(const pfPolygon& polygon);
// Inside a counter-clockwise convex polygon; the edge from vertex 0 to vertex 1
// counts as outside, every other edge as inside.
bool pfPointInConvexPolygon(const pfPolygon& polygon, const std::vector<pfVertex>& pool, const pfVertex& p);
// Perimeter / sqrt(area) - 3.55: about 0 for a disc, higher for thinner shapes.
float pfSliverness(const pfPolygon& polygon);
int pfLowestVertex(const pfPolygon& polygon);
int pfLeftmostVertex(const pfPolygon& polygon);
void pfFarthestVertexPair(const std::vector<std::uint32_t>& ids, int& i, int& j);
void pfRemoveRepeatedVertices(pfPolygon& polygon);
void pfRemoveCollinearVertices(pfPolygon& polygon);
bool pfHeightSpreadExceeds(const pfPolygon& polygon, int k);
pfBox pfBoundsOfPolygons(pfPolygonList& polygons);
pfBox pfBoundsOfVolumes(std::vector<pfVolume>& volumes);

// Sorts vertex ids by ascending atan2 of their x-y offset from the vertices'
// mean; each angle is computed once and equal angles keep their input order.
void pfSortByAngle(std::vector<std::uint32_t>& ids);

// Plane kernels.
float pfPlaneDistance(const pfPlane& plane, const pfVertex& p);
bool pfOnPlane(const pfPlane& plane, const pfVertex& p);
// 0 within 1.0 of the plane, else +1 in front and -1 behind (double precision).
int pfPlaneSide(const pfPlane& plane, const pfVertex& p);
// The line a + (b - a) t against the plane; false when nearly parallel.
bool pfIntersectLinePlane(const pfVertex& a, const pfVertex& b, const pfPlane& plane, float& t, pfVertex& point);
// The line where two planes meet: its point nearest the origin and the direction
// nB x nA (not normalised); false when the planes are parallel.
bool pfIntersectPlanes(const pfPlane& a, const pfPlane& b, pfVertex& point, QTK::Vector3F& direction);
bool pfFacesAway(const QTK::Vector3F& a, const QTK::Vector3F& b, float t, const pfVertex& p);

// Crossing flags of the polygon clipper: 0 undefined, 1 exit, 2 enter,
// 3 exit-enter, 4 enter-exit; the two-way flags resolve by the direction.
int pfResolveCrossingFlag(int flag, bool direction);

}  // namespace ZMB
