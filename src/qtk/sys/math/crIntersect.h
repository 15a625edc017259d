// Geometric predicates and intersections: an integer family on points in the
// horizontal plane (64-bit intermediates) and a float family in three dimensions.
// Degenerate input yields no intersection; nothing reports errors.
#pragma once
#include <span>
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

struct Vector3F {
  float x = 0, y = 0, z = 0;
};

// A point on the plane and its normal.
struct PlaneF {
  Vector3F point;
  Vector3F normal;
};

struct SphereF {
  Vector3F centre;
  float radius = 0;
};

struct BoxF {
  Vector3F min;
  Vector3F max;
};

// A count and a contiguous array of points; an edge runs from each point to the
// next and from the last back to the first.
struct Polygon {
  const Point* points = nullptr;
  i32 count = 0;

  Polygon() = default;
  Polygon(const Point* p, i32 n) : points(p), count(n) {}
  Polygon(std::span<const Point> p) : points(p.data()), count(static_cast<i32>(p.size())) {}
};

// The points whose horizontal distance to the segment end1-end2 is within radius.
struct LineArea {
  Point end1;
  Point end2;
  i32 radius = 0;
};

// Float family.
float Dot3(const Vector3F& a, const Vector3F& b);
Vector3F Cross3(const Vector3F& a, const Vector3F& b);
float PlaneConstant(const PlaneF& plane);
Vector3F ProjectPointOnPlane(const PlaneF& plane, const Vector3F& q);
// t = ((p - a).(b - a)) / |b - a|^2, not clamped, and the point a + (b - a) t.
Vector3F ClosestPointOnLine(const Vector3F& a, const Vector3F& b, const Vector3F& p, float& t);
// t is stored in every case; true with the point when 0 <= t <= 1.
bool IntersectSegmentPlane(const PlaneF& plane, const Vector3F& a, const Vector3F& b, float& t, Vector3F& hit);
PlaneF TrianglePlane(const Vector3F& A, const Vector3F& B, const Vector3F& C);
bool PointInTriangle(const Vector3F& p, const Vector3F& A, const Vector3F& B, const Vector3F& C);
bool IntersectSegmentTriangle(const Vector3F& start, const Vector3F& end, const Vector3F& A, const Vector3F& B,
                              const Vector3F& C, Vector3F& hit);

// Integer family (x and y; z ignored unless said otherwise).
i64 Cross2D(const Point& a, const Point& b);
i64 SegmentDistSq2D(const Point& a, const Point& b, const Point& p);
bool SegmentsCross2D(const Point& a, const Point& b, const Point& c, const Point& d);
bool SegmentCrossesPolygon(const Point& a, const Point& b, const Polygon* polygon);
// The intersection of the lines through a-b and c-d (x and y only, z none).
bool IntersectLines2D(const Point& a, const Point& b, const Point& c, const Point& d, Point& out);
bool IntersectSegmentsParam2D(const Point& a, const Point& b, const Point& c, const Point& d, float& fraction);
// Both intersections of the line through a and b with the circle; a tangent misses.
bool IntersectSegmentCircle2D(const Point& a, const Point& b, const Point& centre, i32 radius, Point& first,
                              Point& second);
i32 RoundAwayFromZero(double v);
bool ClosestPointsOfLines(const Point& p1, const Point& p2, const Point& q1, const Point& q2, Point& onP,
                          Point& onQ, double& s, double& t);
// Exact for convex polygons.
bool IsPointInPolygon(const Polygon* polygon, const Point& p);
Point PolygonAverage(const Polygon* polygon);
bool ArePolygonsIntersecting(const Polygon* P, const Polygon* Q);
void ConvexHull2D(std::span<const Point> points, std::vector<Point>& out);
// The part of the polygon with a negative side value against the line a->b.
void ClipPolygonByLine(const Polygon* polygon, const Point& a, const Point& b, std::vector<Point>& out);
bool LineAreaContains(const LineArea& area, const Point& p);

}  // namespace QTK

namespace ZMB {

// 0 and the hit point, or -1 when missed.
QTK::i32 IntersectRayBox(const QTK::Vector3F& origin, const QTK::Vector3F& direction, const QTK::BoxF& box,
                         QTK::Vector3F& hit);
// -1 missed; 0 hit from outside, 1 the origin is inside, 2 tangent.
QTK::i32 IntersectRaySphere(const QTK::Vector3F& origin, const QTK::Vector3F& direction, const QTK::SphereF& sphere,
                            QTK::Vector3F& hit);

}  // namespace ZMB
