/*
 * Checks the plane, triangle, ray and polygon helpers on small shapes whose answers can be worked
 * out by hand. The float tests compare positions within a tolerance, while the integer tests
 * demand exact results, which pins down truncation, rounding and the order of output points. Many
 * helpers return a flag or a code and write the point through a reference, so one variable is
 * reused from call to call and holds the last result. Table-driven cases loop over a local struct
 * and print a coordinate or size to identify the failing row. Large coordinates appear on purpose,
 * since their products do not fit in 32 bits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qtk/sys/math/crIntersect.h"

using namespace QTK;

namespace {
// The height of a point that has none. Points built from x and y alone carry it, so an expected
// value with N demands a missing height, not a height of zero.
constexpr i32 N = kNoHeight;

// Each component is compared on its own, so the tolerance is not a distance. A tolerance of 0
// demands equal values, though -0 still matches 0.
void ExpectVec(const Vector3F& got, const Vector3F& want, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// The same square with opposite windings, counter-clockwise and clockwise when y points up. The
// corner order matters below: it decides whether border points count and the order in which
// clipped corners come out.
const std::vector<Point> kSquareCcw = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};
const std::vector<Point> kSquareCw = {Point(0, 10), Point(10, 10), Point(10, 0), Point(0, 0)};
}  // namespace

TEST(FloatGeometry, PlanesLinesAndProducts) {
  EXPECT_EQ(Dot3({1, 2, 3}, {4, -5, 6}), 12.0f);
  ExpectVec(Cross3({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
  const PlaneF z1{{0, 0, 1}, {0, 0, 1}};
  // The constant is minus the normal dotted with the plane's point, here -(1 * 1), so that normal
  // . p + constant is 0 for points on the plane.
  EXPECT_EQ(PlaneConstant(z1), -1.0f);
  ExpectVec(ProjectPointOnPlane(z1, {3, 4, 5}), {3, 4, 1});
  float t = -1;
  // t is the projection divided by the squared length, 20 * 10 / 100 = 2, and is not limited to
  // the segment, so the point lies beyond the second end.
  ExpectVec(ClosestPointOnLine({0, 0, 0}, {10, 0, 0}, {20, 5, 0}, t), {20, 0, 0});
  EXPECT_EQ(t, 2.0f);
  // Equal ends leave no direction to divide by: the result is the first end and t is 0.
  ExpectVec(ClosestPointOnLine({1, 2, 3}, {1, 2, 3}, {20, 5, 0}, t), {1, 2, 3});
  EXPECT_EQ(t, 0.0f);

  Vector3F hit;
  // The segment falls 4 units from z = 3 to z = -1 and reaches z = 1 after 2 of them, so t is 0.5.
  EXPECT_TRUE(IntersectSegmentPlane(z1, {0, 0, 3}, {0, 0, -1}, t, hit));
  EXPECT_EQ(t, 0.5f);
  ExpectVec(hit, {0, 0, 1});
  // This segment falls just 1 unit and would need 2 to reach the plane, hence t = 2 and a miss.
  EXPECT_FALSE(IntersectSegmentPlane(z1, {0, 0, 3}, {0, 0, 2}, t, hit));
  EXPECT_EQ(t, 2.0f);  // stored in every case
  // A segment parallel to the plane has no crossing; just the return value is checked.
  EXPECT_FALSE(IntersectSegmentPlane(z1, {0, 0, 3}, {5, 0, 3}, t, hit));
}

TEST(FloatGeometry, Triangles) {
  const Vector3F A{0, 0, 0}, B{10, 0, 0}, C{0, 10, 0};
  const PlaneF plane = TrianglePlane(A, B, C);
  ExpectVec(plane.normal, {0, 0, 1}, 0);
  // Swapping two corners reverses the cross product of the edges, so the normal follows the
  // winding.
  ExpectVec(TrianglePlane(A, C, B).normal, {0, 0, -1}, 0);
  // Corners on one line span no area. The normal comes out as zero instead of NaN from a division
  // by zero length.
  ExpectVec(TrianglePlane({0, 0, 0}, {1, 1, 1}, {2, 2, 2}).normal, {0, 0, 0}, 0);
  // The edges (3, 0, 0) and (0, 0, 4) have the cross product (0, -12, 0), which is then scaled to
  // length 1.
  ExpectVec(TrianglePlane({0, 0, 0}, {3, 0, 0}, {0, 0, 4}).normal, {0, -1, 0}, 0);

  EXPECT_TRUE(PointInTriangle({1, 1, 0}, A, B, C));
  EXPECT_TRUE(PointInTriangle({5, 5, 0}, A, B, C));  // on the border
  EXPECT_TRUE(PointInTriangle(A, A, B, C));
  // The long side is x + y = 10; this point has a sum of 12 and lies just past it.
  EXPECT_FALSE(PointInTriangle({6, 6, 0}, A, B, C));
  EXPECT_FALSE(PointInTriangle({-1, 1, 0}, A, B, C));

  Vector3F hit;
  EXPECT_TRUE(IntersectSegmentTriangle({1, 2, 5}, {1, 2, -5}, A, B, C, hit));
  ExpectVec(hit, {1, 2, 0});
  // The segment does cross the triangle's plane, at (9, 9, 0), so the miss must come from the
  // inside test.
  EXPECT_FALSE(IntersectSegmentTriangle({9, 9, 5}, {9, 9, -5}, A, B, C, hit));    // beside it
  EXPECT_FALSE(IntersectSegmentTriangle({1, 1, 5}, {1, 1, 1}, A, B, C, hit));     // too short
  EXPECT_FALSE(IntersectSegmentTriangle({1, 1, 1}, {2, 2, 1}, A, B, C, hit));     // parallel
  EXPECT_FALSE(IntersectSegmentTriangle({1, 1, 1}, {2, 2, -1}, A, A, A, hit));    // no area
}

TEST(FloatGeometry, RayBox) {
  const BoxF unit{{0, 0, 0}, {1, 1, 1}};
  Vector3F hit;
  // The return value is 0 for a hit and -1 for a miss. From an origin inside the box, the hit is
  // where the ray leaves it, here the face x = 1.
  EXPECT_EQ(ZMB::IntersectRayBox({0.5f, 0.5f, 0.5f}, {1, 0, 0}, unit, hit), 0);
  ExpectVec(hit, {1, 0.5f, 0.5f});
  // The direction has length 2: the hit position does not depend on a unit direction.
  EXPECT_EQ(ZMB::IntersectRayBox({-5, 0.5f, 0.5f}, {2, 0, 0}, unit, hit), 0);
  ExpectVec(hit, {0, 0.5f, 0.5f});
  EXPECT_EQ(ZMB::IntersectRayBox({-5, 2, 0.5f}, {1, 0, 0}, unit, hit), -1);  // outside the y range
  EXPECT_EQ(ZMB::IntersectRayBox({5, 0.5f, 0.5f}, {1, 0, 0}, unit, hit), -1);  // box behind
  // The ray enters all three axis ranges at the same moment and meets the box exactly at its
  // corner.
  EXPECT_EQ(ZMB::IntersectRayBox({-1, -1, -1}, {1, 1, 1}, unit, hit), 0);
  ExpectVec(hit, {0, 0, 0});
  // Per axis, the ray is inside the y range from 1/3 to 2/3 but reaches the x range at 1. The
  // intervals do not overlap, so it misses although it passes through both ranges.
  EXPECT_EQ(ZMB::IntersectRayBox({-1, -1, 0.5f}, {1, 3, 0}, unit, hit), -1);
}

TEST(FloatGeometry, RaySphere) {
  const SphereF s{{0, 0, 0}, 1};
  Vector3F hit;
  // The code tells the kind of hit: 1 from inside, with the exit point, 0 for the nearer of two
  // crossings, 2 for touching at one point, and -1 for none.
  EXPECT_EQ(ZMB::IntersectRaySphere({0, 0, 0}, {1, 0, 0}, s, hit), 1);
  ExpectVec(hit, {1, 0, 0});
  EXPECT_EQ(ZMB::IntersectRaySphere({-10, 0, 0}, {1, 0, 0}, s, hit), 0);
  ExpectVec(hit, {-1, 0, 0});
  EXPECT_EQ(ZMB::IntersectRaySphere({-10, 1, 0}, {1, 0, 0}, s, hit), 2);  // grazing
  ExpectVec(hit, {0, 1, 0});
  EXPECT_EQ(ZMB::IntersectRaySphere({10, 0, 0}, {1, 0, 0}, s, hit), -1);  // behind
  EXPECT_EQ(ZMB::IntersectRaySphere({-10, 2, 0}, {1, 0, 0}, s, hit), -1);
  // The line touches the sphere at (0, 1, 0), but that lies behind the origin at x = 10, so the
  // touch does not count.
  EXPECT_EQ(ZMB::IntersectRaySphere({10, 1, 0}, {1, 0, 0}, s, hit), -1);  // grazing behind
  EXPECT_EQ(ZMB::IntersectRaySphere({-10, 0, 0}, {0, 0, 0}, s, hit), -1);  // no direction
}

TEST(IntegerGeometry, CrossAndSegmentDistance) {
  // The product is a.y * b.x - b.y * a.x, the negative of the usual x1 * y2 - y1 * x2. Code that
  // reads a side from its sign depends on this.
  EXPECT_EQ(Cross2D(Point(1, 2), Point(3, 4)), 2 * 3 - 4 * 1);
  EXPECT_EQ(Cross2D(Point(100000, 0), Point(0, 100000)), -10000000000);
  // d2 is the squared distance from p to the nearest point of a-b, limited to the ends. For (0,
  // 10) and the diagonal the foot is (5, 5), giving 25 + 25 = 50. The last row gives 60000^2 =
  // 3600000000, more than a signed 32-bit value holds.
  struct Case {
    Point a, b, p;
    i64 d2;
  } cases[] = {
      {Point(3, 3), Point(3, 3), Point(6, 7), 25},         // a = b
      {Point(0, 0), Point(10, 0), Point(13, 4), 25},       // beyond b
      {Point(0, 0), Point(10, 0), Point(-3, -4), 25},      // before a
      {Point(0, 0), Point(10, 0), Point(5, 3), 9},         // foot inside
      {Point(0, 0), Point(10, 10), Point(0, 10), 50},
      {Point(0, 0), Point(3, 1), Point(1, 2), 4},          // foot (0, 0) after truncation... see below
      {Point(0, 0), Point(100000, 0), Point(50000, 60000), 3600000000},
  };
  // (1,2) onto (0,0)-(3,1): q = 5, |d|^2 = 10, foot = (3*5/10, 1*5/10) = (1, 0): |p - f|^2 = 4.
  for (const Case& c : cases) EXPECT_EQ(SegmentDistSq2D(c.a, c.b, c.p), c.d2) << c.p.x << "," << c.p.y;
  // The area is all points within the radius of the segment, border included, so its ends are
  // round. (5, 3) is exactly 3 away and inside; (13, 1) has squared distance 9 + 1 = 10 from the
  // end, more than 9, and is outside.
  LineArea area{Point(0, 0), Point(10, 0), 3};
  EXPECT_TRUE(LineAreaContains(area, Point(5, 3)));
  EXPECT_TRUE(LineAreaContains(area, Point(12, 0)));
  EXPECT_FALSE(LineAreaContains(area, Point(5, 4)));
  EXPECT_FALSE(LineAreaContains(area, Point(13, 1)));
}

TEST(IntegerGeometry, SegmentsCross) {
  // The test is not symmetric: an end of c-d lying on a-b is no crossing, while an end of a-b
  // lying on c-d is one. Swapping the two segments in a call can therefore change the answer.
  struct Case {
    Point a, b, c, d;
    bool cross;
  } cases[] = {
      {Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0), true},
      {Point(0, 0), Point(10, 0), Point(5, 0), Point(5, 10), false},  // c on the line a-b
      {Point(5, 0), Point(5, 10), Point(0, 0), Point(10, 0), true},   // an end of a-b on c-d
      {Point(0, 0), Point(10, 0), Point(20, -5), Point(20, 5), false},
      {Point(0, 0), Point(10, 0), Point(0, 1), Point(10, 1), false},
      {Point(0, 0), Point(100000, 100000), Point(0, 100000), Point(100000, 0), true},
      {Point(-60000, 0), Point(60000, 1), Point(0, -60000), Point(1, 60000), true},
  };
  for (const Case& c : cases) EXPECT_EQ(SegmentsCross2D(c.a, c.b, c.c, c.d), c.cross) << c.a.x << "," << c.c.x;
  const Polygon sq(kSquareCcw);
  EXPECT_TRUE(SegmentCrossesPolygon(Point(5, 5), Point(15, 5), &sq));
  // A segment wholly inside crosses no edge, so containment has to be tested separately.
  EXPECT_FALSE(SegmentCrossesPolygon(Point(2, 5), Point(8, 5), &sq));
  EXPECT_FALSE(SegmentCrossesPolygon(Point(5, 5), Point(15, 5), nullptr));
  // The first two corners form the edge (0, 0)-(10, 0), which the segment below does cross. The
  // false result therefore comes from having fewer than three corners.
  const Polygon two(kSquareCcw.data(), 2);
  EXPECT_FALSE(SegmentCrossesPolygon(Point(5, -5), Point(5, 5), &two));
}

TEST(IntegerGeometry, LineIntersections) {
  Point p;
  EXPECT_FALSE(IntersectLines2D(Point(0, 0), Point(10, 0), Point(0, 1), Point(10, 1), p));
  // The result carries no height, even though both points of the first line have height 4.
  EXPECT_TRUE(IntersectLines2D(Point(0, 0, 4), Point(10, 10, 4), Point(0, 10), Point(10, 0), p));
  EXPECT_EQ(p, Point(5, 5, N));
  EXPECT_TRUE(IntersectLines2D(Point(0, 0), Point(3, 0), Point(1, -1), Point(2, 2), p));
  EXPECT_EQ(p, Point(1, 0));  // x = 4/3 truncated
  // Products of these coordinates, such as 200000 * 100000, exceed 32 bits, so the crossing is
  // right only with wider arithmetic.
  EXPECT_TRUE(IntersectLines2D(Point(0, 0), Point(200000, 100000), Point(0, 100000), Point(200000, 0), p));
  EXPECT_EQ(p, Point(100000, 50000));

  float f = -1;
  EXPECT_TRUE(IntersectSegmentsParam2D(Point(0, 0), Point(10, 0), Point(5, -5), Point(5, 5), f));
  EXPECT_EQ(f, 0.5f);
  EXPECT_TRUE(IntersectSegmentsParam2D(Point(0, 0), Point(2, 10), Point(-5, 5), Point(5, 5), f));
  EXPECT_EQ(f, 0.5f);  // measured along y, the longer axis
  EXPECT_TRUE(IntersectSegmentsParam2D(Point(0, 0), Point(10, 0), Point(20, -5), Point(20, 5), f));
  EXPECT_EQ(f, 2.0f);  // not limited to [0, 1]
  EXPECT_TRUE(IntersectSegmentsParam2D(Point(0, 0), Point(10, 0), Point(5, 0), Point(5, 5), f));  // end inclusive
  // c-d starts at y = 1 and does not reach the line a-b. The second segment is limited to its
  // ends, while the first is treated as an endless line.
  EXPECT_FALSE(IntersectSegmentsParam2D(Point(0, 0), Point(10, 0), Point(5, 1), Point(5, 5), f));
  EXPECT_FALSE(IntersectSegmentsParam2D(Point(3, 3, 1), Point(3, 3, 1), Point(5, -5), Point(5, 5), f));
  // The ends differ in height alone, so in the plane the segment has no length and there is no
  // axis to measure along.
  EXPECT_FALSE(IntersectSegmentsParam2D(Point(3, 3, 1), Point(3, 3, 2), Point(5, -5), Point(5, 5), f));

  Point s1, s2;
  EXPECT_TRUE(IntersectSegmentCircle2D(Point(-10, 0), Point(10, 0), Point(0, 0), 5, s1, s2));
  EXPECT_EQ(s1, Point(-5, 0, N));
  EXPECT_EQ(s2, Point(5, 0, N));
  // The segment runs upward, yet the far crossing at y = 105 comes first, whereas the horizontal
  // case above gives the near one first. Callers cannot take s1 as the first point met.
  EXPECT_TRUE(IntersectSegmentCircle2D(Point(100, 90), Point(100, 110), Point(100, 100), 5, s1, s2));
  EXPECT_EQ(s1, Point(100, 105, N));
  EXPECT_EQ(s2, Point(100, 95, N));
  EXPECT_FALSE(IntersectSegmentCircle2D(Point(-10, 5), Point(10, 5), Point(0, 0), 5, s1, s2));  // tangent
  EXPECT_FALSE(IntersectSegmentCircle2D(Point(-10, 6), Point(10, 6), Point(0, 0), 5, s1, s2));
  // At 3 above the centre the half chord is sqrt(25 - 9) = 4.
  EXPECT_TRUE(IntersectSegmentCircle2D(Point(-10, 3), Point(10, 3), Point(0, 0), 5, s1, s2));
  EXPECT_EQ(s1, Point(-4, 3, N));
  EXPECT_EQ(s2, Point(4, 3, N));
  // Rounded away from zero: the line y = x meets the circle of radius 5 at +-3.54.
  EXPECT_TRUE(IntersectSegmentCircle2D(Point(-10, -10), Point(10, 10), Point(0, 0), 5, s1, s2));
  EXPECT_EQ(s1, Point(4, 4, N));
  EXPECT_EQ(s2, Point(-4, -4, N));

  // A fraction of whatever size moves the value to the next integer further from zero, so 0.0001
  // becomes 1, while whole values stay as they are.
  struct Round {
    double v;
    i32 r;
  } rounds[] = {{1.2, 2}, {-1.2, -2}, {0, 0}, {2, 2}, {-2, -2}, {0.0001, 1}, {-0.5, -1}};
  for (const Round& r : rounds) EXPECT_EQ(RoundAwayFromZero(r.v), r.r) << r.v;
}

TEST(IntegerGeometry, ClosestPointsOfLines) {
  Point onP, onQ;
  double s = 0, t = 0;
  // s and t are the positions along the two lines as fractions of the given pairs of points. The
  // lines pass 10 apart in height, each at its middle.
  EXPECT_TRUE(ClosestPointsOfLines(Point(0, 0, 0), Point(10, 0, 0), Point(5, -5, 10), Point(5, 5, 10), onP, onQ, s, t));
  EXPECT_EQ(s, 0.5);
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(onP, Point(5, 0, 0));
  EXPECT_EQ(onQ, Point(5, 0, 10));
  // Neither parameter is limited to [0, 1]. The nearest x is -8, so s = -8 / 4 = -2. On the second
  // line (1 + t)^2 + (4t)^2 is smallest at t = -1/17, and its offsets of -1/17 and -4/17 truncate
  // to 0.
  EXPECT_TRUE(ClosestPointsOfLines(Point(0, 0, 0), Point(4, 0, 0), Point(-8, 1, 0), Point(-8, 2, 4), onP, onQ, s, t));
  EXPECT_EQ(s, -2.0);
  EXPECT_EQ(t, -1.0 / 17);
  EXPECT_EQ(onP, Point(-8, 0, 0));
  EXPECT_EQ(onQ, Point(-8, 1, 0));  // offsets truncated toward zero
  // Parallel lines have no single closest pair. The next two calls fail because one of the lines
  // has no length.
  EXPECT_FALSE(ClosestPointsOfLines(Point(0, 0, 0), Point(10, 0, 0), Point(0, 5, 0), Point(10, 5, 0), onP, onQ, s, t));
  EXPECT_FALSE(ClosestPointsOfLines(Point(0, 0, 0), Point(0, 0, 0), Point(0, 5, 0), Point(10, 5, 0), onP, onQ, s, t));
  EXPECT_FALSE(ClosestPointsOfLines(Point(0, 0, 0), Point(1, 0, 0), Point(0, 5, 0), Point(0, 5, 0), onP, onQ, s, t));
}

TEST(Polygons, PointInsideAndAverage) {
  const Polygon ccw(kSquareCcw), cw(kSquareCw);
  EXPECT_TRUE(IsPointInPolygon(&ccw, Point(5, 5)));
  EXPECT_TRUE(IsPointInPolygon(&cw, Point(5, 5)));
  EXPECT_FALSE(IsPointInPolygon(&ccw, Point(15, 5)));
  EXPECT_FALSE(IsPointInPolygon(&cw, Point(15, 5)));
  // The border counts with one winding only.
  EXPECT_TRUE(IsPointInPolygon(&ccw, Point(5, 0)));
  EXPECT_FALSE(IsPointInPolygon(&cw, Point(5, 0)));
  const Polygon two(kSquareCcw.data(), 2);
  // The point lies on the edge between the two corners, so the false result comes from the corner
  // count.
  EXPECT_FALSE(IsPointInPolygon(&two, Point(1, 0)));
  EXPECT_FALSE(IsPointInPolygon(nullptr, Point(1, 0)));
  const std::vector<Point> big = {Point(0, 0), Point(100000, 0), Point(100000, 100000), Point(0, 100000)};
  const Polygon bigPoly(big);
  EXPECT_TRUE(IsPointInPolygon(&bigPoly, Point(99999, 50000)));
  EXPECT_FALSE(IsPointInPolygon(&bigPoly, Point(100001, 50000)));

  EXPECT_EQ(PolygonAverage(nullptr), Point(0, 0, N));
  EXPECT_EQ(PolygonAverage(&ccw), Point(5, 5, N));
  const std::vector<Point> withZ = {Point(0, 0, 4), Point(10, 1, N), Point(20, 0, 8)};
  const Polygon wz(withZ);
  // The missing height is skipped in the sum but still counted in the divisor: (4 + 8) / 3 = 4.
  // The y average of 1/3 truncates to 0.
  EXPECT_EQ(PolygonAverage(&wz), Point(10, 0, 4));
  const std::vector<Point> firstNoZ = {Point(0, 0, N), Point(-10, 1, 5), Point(-21, 0, 8)};
  const Polygon fz(firstNoZ);
  // The sum starts from the first corner, so a missing height there leaves the result without one.
  // -31 / 3 truncates toward zero to -10.
  EXPECT_EQ(PolygonAverage(&fz), Point(-10, 0, N));
}

TEST(Polygons, Overlap) {
  const std::vector<Point> a = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};
  const std::vector<Point> shifted = {Point(5, 5), Point(15, 5), Point(15, 15), Point(5, 15)};
  const std::vector<Point> apart = {Point(20, 0), Point(30, 0), Point(30, 10), Point(20, 10)};
  const std::vector<Point> inner = {Point(4, 4), Point(6, 4), Point(6, 6), Point(4, 6)};
  const Polygon A(a), S(shifted), D(apart), I(inner);
  EXPECT_TRUE(ArePolygonsIntersecting(&A, &S));
  EXPECT_FALSE(ArePolygonsIntersecting(&A, &D));
  // No edges cross when one square lies within the other, so these two calls depend on the point
  // tests, one for each direction of containment.
  EXPECT_TRUE(ArePolygonsIntersecting(&A, &I));  // Q inside P: by Q's average
  EXPECT_TRUE(ArePolygonsIntersecting(&I, &A));  // P inside Q: by P's first point
  EXPECT_FALSE(ArePolygonsIntersecting(&A, nullptr));
}

TEST(Polygons, ConvexHull) {
  std::vector<Point> out;
  const std::vector<Point> squarePlusCentre = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10), Point(5, 5)};
  ConvexHull2D(squarePlusCentre, out);
  // The walk starts at the largest y, taking the smaller x on a tie, and goes clockwise with y up.
  // The inner point is dropped.
  EXPECT_EQ(out, (std::vector<Point>{Point(0, 10), Point(10, 10), Point(10, 0), Point(0, 0)}));

  // Points in the middle of an edge, inner points and repeats are left out, and fewer than three
  // corners can remain. In the row with five points, (4, 1) is inside the triangle and the second
  // (4, 4) is a repeat.
  struct Case {
    std::vector<Point> in, hull;
  } cases[] = {
      {{}, {}},
      {{Point(3, 4)}, {Point(3, 4)}},
      {{Point(3, 4), Point(3, 4, 9)}, {Point(3, 4)}},
      {{Point(3, 4), Point(5, 4)}, {Point(3, 4), Point(5, 4)}},
      {{Point(0, 0), Point(5, 0), Point(10, 0)}, {Point(0, 0), Point(10, 0)}},  // collinear
      {{Point(0, 0), Point(4, 4), Point(8, 0), Point(4, 1), Point(4, 4)}, {Point(4, 4), Point(8, 0), Point(0, 0)}},
      // Points equal in x and y with different heights end the walk.
      {{Point(0, 10, 0), Point(10, 0, 1), Point(10, 0, 2), Point(0, 0, 3)},
       {Point(0, 10, 0), Point(10, 0, 1), Point(0, 0, 3)}},
  };
  for (const Case& c : cases) {
    // out still holds the previous hull here, so the empty input passes only if the old contents
    // are cleared.
    ConvexHull2D(c.in, out);
    EXPECT_EQ(out, c.hull) << c.in.size();
  }
  // Duplicates of one position never make the walk run on.
  const std::vector<Point> dup = {Point(0, 0, 1), Point(0, 0, 2), Point(0, 0, 3), Point(0, 0, 4)};
  ConvexHull2D(dup, out);
  // Just the size is bounded; which of the four copies come out is left open.
  EXPECT_LE(out.size(), dup.size());
}

TEST(Polygons, ClipByLine) {
  std::vector<Point> out;
  const Polygon sq(kSquareCcw);
  // Upward through x = 5: the negative side is the right half.
  ClipPolygonByLine(&sq, Point(5, -5), Point(5, 15), out);
  // Cuts are inserted where the walk around the polygon meets them, so the result keeps the
  // winding of the input.
  EXPECT_EQ(out, (std::vector<Point>{Point(5, 0), Point(10, 0), Point(10, 10), Point(5, 10)}));
  // Downward: the left half; the closing edge stays inside.
  ClipPolygonByLine(&sq, Point(5, 15), Point(5, -5), out);
  EXPECT_EQ(out, (std::vector<Point>{Point(0, 0), Point(5, 0), Point(5, 10), Point(0, 10)}));
  // The closing edge crosses the line: its cut comes last.
  const std::vector<Point> rotated = {Point(10, 0), Point(10, 10), Point(0, 10), Point(0, 0)};
  const Polygon rot(rotated);
  ClipPolygonByLine(&rot, Point(5, 15), Point(5, -5), out);
  EXPECT_EQ(out, (std::vector<Point>{Point(5, 10), Point(0, 10), Point(0, 0), Point(5, 0)}));
  // Everything on the positive side, or everything kept.
  ClipPolygonByLine(&sq, Point(20, 15), Point(20, -5), out);
  // A polygon that lies wholly on the kept side comes back with its corners in the same order.
  EXPECT_EQ(out, kSquareCcw);
  ClipPolygonByLine(&sq, Point(20, -5), Point(20, 15), out);
  EXPECT_TRUE(out.empty());
  // A corner on the line is not kept; the cut there is the corner itself.
  const std::vector<Point> tri = {Point(0, 0), Point(10, 0), Point(0, 10)};
  const Polygon t(tri);
  ClipPolygonByLine(&t, Point(0, -5), Point(0, 15), out);
  EXPECT_EQ(out, (std::vector<Point>{Point(0, 0), Point(10, 0), Point(0, 10)}));
  // The line x = 5 meets the long side x + y = 10 at (5, 5), and (10, 0) is cut off.
  ClipPolygonByLine(&t, Point(5, 15), Point(5, -5), out);
  EXPECT_EQ(out, (std::vector<Point>{Point(0, 0), Point(5, 0), Point(5, 5), Point(0, 10)}));
  ClipPolygonByLine(nullptr, Point(0, 0), Point(1, 1), out);
  EXPECT_TRUE(out.empty());
}

TEST(Polygons, ClassifyBoxAgainstLineArea) {
  const Box box(Point(0, 0), Point(10, 10));
  // The result is 1 when the whole box lies in the area, 2 for a partial overlap and 0 for none.
  // With radius 6 around y = 5 the corners are 5 away, so the box is covered. With radius 5 around
  // y = -3 the near corners are 3 away and the far ones 13, giving 2.
  struct Case {
    LineArea area;
    i32 expected;
  } cases[] = {
      {{Point(-1000, 5), Point(1000, 5), 1000}, 1},  // far inside a wide line area
      {{Point(-1000, 5), Point(1000, 5), 6}, 1},
      {{Point(2, 2), Point(3, 3), 1}, 2},            // both ends in the box
      {{Point(-100, -3), Point(100, -3), 5}, 2},     // reaches the near corners only
      {{Point(-100, 5), Point(100, 5), 1}, 2},       // passes through, corners far
      {{Point(-100, 50), Point(100, 50), 1}, 0},
      {{Point(20, 20), Point(30, 30), 5}, 0},
      {{Point(5, 5), Point(12, 5), 1}, 2},           // leaves the box across an edge
      // Ends on the far edge (outside the half-open box) without crossing the
      // enlarged box: still an overlap.
      {{Point(5, 5), Point(10, 5), 1}, 2},
      {{Point(10, 5), Point(10, 6), 1}, 2},
      {{Point(12, 5), Point(12, 6), 1}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Box::ClassifySegment(box, c.area), c.expected) << c.area.end1.y << " r" << c.area.radius;
}
