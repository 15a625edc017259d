// The geometry kernels with their tolerances and tie rules.
#include <cmath>

#include "navTestSupport.h"

using namespace ZMB;
using navtest::Id;
using navtest::MakePolygon;

namespace {

// Each test feeds hand-made coordinates to one group of pf geometry functions and pins down where
// the answer flips, mostly with a pair of values on either side of a tolerance. Vertices live in a
// shared pool that gives out ids and welds points that lie close together, so polygons hold ids
// and not coordinates. MakePolygon and Id go through that welding, while RawPolygon bypasses it
// for shapes too small to survive it. Results come back through reference arguments, several of
// which are checked even when the function returns false.
class GeometryTest : public navtest::NavTest {};

TEST_F(GeometryTest, IntersectLines) {
  struct Case {
    const char* name;
    pfVertex p1, p2, p3, p4;
    bool hit;
    float x, y;
  };
  // With unit-length direction steps along x the determinant is just the y difference, so the two
  // determinant rows bracket the parallel cutoff between 0.00005 and 0.0002. The cross row has a z
  // of 5 at one end, yet the expected point has z 0, so heights play no part.
  const Case cases[] = {
      {"parallel", {0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {10, 5, 0}, false, 0, 0},
      {"coincident", {0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, false, 0, 0},
      {"determinant 0.0002", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0.0002f, 0}, true, 2, 0},
      {"determinant 0.00005", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0.00005f, 0}, false, 0, 0},
      {"cross", {0, 0, 0}, {10, 10, 5}, {0, 10, 0}, {10, 0, 0}, true, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pfVertex point{-1, -1, -1};
    EXPECT_EQ(pfIntersectLines(c.p1, c.p2, c.p3, c.p4, point), c.hit);
    if (c.hit) {
      EXPECT_EQ(point, (pfVertex{c.x, c.y, 0.0f}));
    }
  }
}

TEST_F(GeometryTest, SegmentSpans) {
  struct Case {
    float crossX;
    bool hit;
  };
  // A vertical segment crossing the line of (0,0)-(10,0) at x = crossX.
  const Case cases[] = {{5.0f, true}, {10.0f, true}, {10.005f, true}, {10.02f, false}, {-0.005f, true}, {-0.02f, false}};
  // Both ends of the span are widened by the same small amount: 10.005 and -0.005 are still hits,
  // 10.02 and -0.02 are not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crossX);
    pfVertex point;
    EXPECT_EQ(pfIntersectSegments({0, 0, 0}, {10, 0, 0}, {c.crossX, -5, 0}, {c.crossX, 5, 0}, point), c.hit);
    EXPECT_FLOAT_EQ(point.x, c.crossX);  // written even when the span rejects it
  }
  // Dominant axis y on ties; the span is widened by t.
  EXPECT_TRUE(pfWithinSpan({0, 0, 0}, {10, 10, 0}, {100, 10.5f, 0}, 1.0f));
  // With equal x and y extents only y is compared, widened here to -1..11. That is why 10.5 passed
  // above despite x = 100, and why 11.5 fails although x = 5 lies inside.
  EXPECT_FALSE(pfWithinSpan({0, 0, 0}, {10, 10, 0}, {5, 11.5f, 0}, 1.0f));
  // 3D span: the z range counts unless both ends have the same z.
  EXPECT_FALSE(pfWithinSpan3D({0, 0, 0}, {10, 0, 10}, {5, 0, 11}, 0.5f));
  // The z range 0..10 is widened to -0.5..10.5, which takes in 10.4 but not the 11 above.
  EXPECT_TRUE(pfWithinSpan3D({0, 0, 0}, {10, 0, 10}, {5, 0, 10.4f}, 0.5f));
  // Both ends are at z 3, so a height of 100 is ignored even with no widening.
  EXPECT_TRUE(pfWithinSpan3D({0, 0, 3}, {10, 0, 3}, {5, 0, 100}, 0.0f));
}

TEST_F(GeometryTest, SegmentCrossings) {
  struct Case {
    const char* name;
    pfVertex a, b, c, d;
    bool cross, touch;
  };
  // Crossing demands some distance from the segment ends, while touching is lenient. The first row
  // meets the long segment 2 units from its end and only touches. In the last row the upright
  // segment stops 1 unit short of the line, and that still counts as touching.
  const Case cases[] = {
      {"2 from an end", {0, 0, 0}, {100, 0, 0}, {2, -50, 0}, {2, 50, 0}, false, true},
      {"20 from every end", {0, 0, 0}, {100, 0, 0}, {20, -50, 0}, {20, 50, 0}, true, true},
      {"apart", {0, 0, 0}, {100, 0, 0}, {20, 10, 0}, {20, 50, 0}, false, false},
      {"end on segment", {0, 0, 0}, {100, 0, 0}, {50, 1, 0}, {50, 50, 0}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pfSegmentsCross(c.a, c.b, c.c, c.d), c.cross);
    EXPECT_EQ(pfSegmentsTouch(c.a, c.b, c.c, c.d), c.touch);
  }
}

TEST_F(GeometryTest, CrossingWithMargin) {
  // Exact in binary: a 128-long segment crossed at x, by a 128-long vertical
  // segment from (x, -64 - k) to (x, 64 - k).
  struct Case {
    float x, k;
    bool hit;
  };
  // A hit needs both fractions at least 4/128 away from 0 and 1. For x = 3, t is 3/128 and fails;
  // for x = 4, t is 4/128 and passes. For k = 61, u is 125/128 and fails; for k = 60, u is 124/128
  // and passes.
  const Case cases[] = {{3.0f, 0, false}, {4.0f, 0, true}, {125.0f, 0, false}, {124.0f, 0, true},
                        {64.0f, 61.0f, false}, {64.0f, 60.0f, true}, {64.0f, -61.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.k);
    float t = -1, u = -1;
    EXPECT_EQ(pfSegmentsCrossWithMargin({0, 0, 0}, {128, 0, 0}, {c.x, 64 - c.k, 0}, {c.x, -64 - c.k, 0}, t, u), c.hit);
    // Checked for rejected cases too, so t and u must be written whenever the lines meet. The
    // fraction t runs from the first point, whereas u runs from the fourth: with k = 60 the lower
    // end is at y = -124, and u is 124/128.
    EXPECT_EQ(t, c.x / 128.0f);
    EXPECT_EQ(u, (64.0f + c.k) / 128.0f);
  }
  float t, u;
  // The two lines meet at the origin, but the second segment starts at (10, 10) and never gets
  // there.
  EXPECT_FALSE(pfSegmentsCrossWithMargin({0, 0, 0}, {128, 0, 0}, {10, 10, 0}, {20, 20, 0}, t, u));
}

TEST_F(GeometryTest, PointInUnitSquare) {
  // Points closer than 3 units would weld in the pool, so they go in directly.
  const pfPolygon square = navtest::RawPolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  struct Case {
    pfVertex p;
    bool inside;
  };
  // Points on the right, top and left edges count as inside, but a point on the bottom edge does
  // not.
  const Case cases[] = {{{0.5f, 0.5f, 0}, true}, {{1, 0.5f, 0}, true},    {{0.5f, 1, 0}, true},
                        {{0, 0.5f, 0}, true},    {{0.5f, 0, 0}, false},   {{-0.5f, 0.5f, 0}, false},
                        {{1.5f, 0.5f, 0}, false}, {{0.5f, 1.5f, 0}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.p));
    EXPECT_EQ(pfPointInConvexPolygon(square, g_NavVertices, c.p), c.inside);
  }
}

TEST_F(GeometryTest, AreasAndSliverness) {
  const pfPolygon ccw = navtest::RawPolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  pfPolygon cw = ccw;
  // Reversing the ids flips the winding without touching the vertices, so only the sign of the
  // doubled area changes.
  std::reverse(cw.m_Vertices.begin(), cw.m_Vertices.end());
  EXPECT_EQ(pfPolygonArea2(ccw), 2.0f);
  EXPECT_EQ(pfPolygonArea2(cw), -2.0f);
  EXPECT_EQ(pfPolygonArea(ccw), 1.0f);
  EXPECT_TRUE(pfIsCounterClockwise(ccw));
  EXPECT_FALSE(pfIsCounterClockwise(cw));
  EXPECT_EQ(pfPolygonPerimeter(ccw), 4.0f);

  const pfPolygon square10 = MakePolygon({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  // 40 times the one-step inverse square root of 100, less 3.55.
  EXPECT_EQ(pfSliverness(square10), 0.44379044f);
  EXPECT_NEAR(pfSliverness(square10), 0.45f, 0.01f);
  const pfPolygon tiny = navtest::RawPolygon({{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}});  // area 0.00005
  // Perimeter over root area less 3.55 would give about 1.28 here, so 50 is a fixed answer for
  // areas too small to divide by. The flat polygon below, with area 0, takes the same path.
  EXPECT_EQ(pfSliverness(tiny), 50.0f);
  pfPolygon flat = MakePolygon({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}});
  EXPECT_EQ(pfSliverness(flat), 50.0f);
}

TEST_F(GeometryTest, RepeatedAndCollinearVertices) {
  struct Case {
    std::vector<std::uint32_t> in, out;
  };
  // A vertex goes when it equals the one before it, with the last vertex counting as the one
  // before the first. In 1 1 2 3 3 1 both leading 1s go and the final 1 stays, giving 2 3 1. A
  // polygon of one repeated id keeps a single vertex, and repeats that are not adjacent, as in 1 2
  // 1 2, are kept.
  const Case cases[] = {{{1, 1, 2, 3, 3, 1}, {2, 3, 1}}, {{4, 4, 4}, {4}}, {{5}, {5}}, {{}, {}}, {{1, 2, 1, 2}, {1, 2, 1, 2}}};
  for (const Case& c : cases) {
    pfPolygon p;
    p.m_Vertices = c.in;
    pfRemoveRepeatedVertices(p);
    EXPECT_EQ(p.m_Vertices, c.out);
  }
  // A middle vertex on an edge goes; a vertex off the line by more than the
  // tolerance, or at another height, stays.
  pfPolygon p = MakePolygon({{0, 0, 0}, {50, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
  const std::uint32_t mid = p.m_Vertices[1];
  pfRemoveCollinearVertices(p);
  EXPECT_EQ(p.m_Vertices.size(), 4u);
  EXPECT_EQ(std::count(p.m_Vertices.begin(), p.m_Vertices.end(), mid), 0);
  // The point (50, 2.5) is within welding distance of (50, 0), so without the reset it would snap
  // back onto the line and the test would prove nothing.
  navtest::ResetNavState();  // new points, not welded onto the ones above
  pfPolygon off = MakePolygon({{0, 0, 0}, {50, 2.5f, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
  pfRemoveCollinearVertices(off);
  EXPECT_EQ(off.m_Vertices.size(), 5u);
  navtest::ResetNavState();
  pfPolygon raised = MakePolygon({{0, 0, 0}, {50, 0, 0.5f}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
  pfRemoveCollinearVertices(raised);
  EXPECT_EQ(raised.m_Vertices.size(), 5u);
}

TEST_F(GeometryTest, LineCircle) {
  struct Case {
    pfVertex a, b, c;
  };
  // Each line passes through its circle's centre, so the chord is a full diameter. In the third
  // row the hits are (660, 880) and (-60, -80), both outside the segment a-b, so the line is
  // treated as endless.
  const Case cases[] = {{{100, 100, 0}, {200, 100, 0}, {150, 100, 0}},
                        {{-40, -1000, 0}, {-40, 500, 0}, {-40, 20, 0}},
                        {{0, 0, 0}, {30, 40, 0}, {300, 400, 0}}};
  for (const Case& c : cases) {
    pfVertex first, second;
    ASSERT_TRUE(pfIntersectLineCircle(c.a, c.b, c.c, first, second));
    for (const pfVertex& p : {first, second}) {
      EXPECT_NEAR(std::sqrt(pfDistance2XY(p, c.c)), 600.0f, 0.01f);
      // This is twice the area of the triangle a, b, p, which is zero when p is on the line. It
      // grows with the length of a-b, hence the wider tolerance.
      EXPECT_NEAR(pfArea2(c.a, c.b, p), 0.0f, 0.5f);  // on the line
      EXPECT_EQ(p.z, 0.0f);
    }
    EXPECT_NEAR(std::sqrt(pfDistance2XY(first, second)), 1200.0f, 0.02f);
  }
  pfVertex first, second;
  EXPECT_FALSE(pfIntersectLineCircle({0, 600, 0}, {10, 600, 0}, {0, 0, 0}, first, second));  // tangent
  EXPECT_FALSE(pfIntersectLineCircle({0, 700, 0}, {10, 700, 0}, {0, 0, 0}, first, second));
}

TEST_F(GeometryTest, PolygonPredicates) {
  pfPolygon convex = MakePolygon({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
  pfPolygon notch = MakePolygon({{0, 0, 0}, {100, 0, 0}, {50, 20, 0}, {100, 100, 0}, {0, 100, 0}});
  pfPolygon clockwise = convex;
  std::reverse(clockwise.m_Vertices.begin(), clockwise.m_Vertices.end());
  EXPECT_TRUE(pfIsConvex(convex));
  EXPECT_FALSE(pfIsConvex(notch));
  EXPECT_FALSE(pfIsConvex(clockwise));

  // The surface rises 50 over 100 in y, so its normal is (0, -50, 100) divided by 111.8, and the
  // mean height of the corners is 35.
  pfPolygon tilted = MakePolygon({{0, 0, 10}, {100, 0, 10}, {100, 100, 60}, {0, 100, 60}});
  EXPECT_TRUE(pfIsPlanar(tilted));
  const pfPlane& plane = tilted.m_Plane;
  EXPECT_FLOAT_EQ(plane.nx, 0.0f);
  EXPECT_FLOAT_EQ(plane.ny, -0.4472136f);
  EXPECT_FLOAT_EQ(plane.nz, 0.8944272f);
  EXPECT_EQ(tilted.m_Centre, (pfVertex{50, 50, 35}));
  pfPolygon warped = MakePolygon({{0, 0, 0}, {100, 0, 0}, {100, 100, 5}, {0, 100, 0}});
  EXPECT_FALSE(pfIsPlanar(warped));

  EXPECT_EQ(pfPlaneSide(plane, {50, 50, 35}), 0);
  // Distance is measured along the normal: 1.1 up is 1.1 * 0.894 = 0.98 and still on the plane,
  // while 2.2 up is 1.97 and counts as above.
  EXPECT_EQ(pfPlaneSide(plane, {50, 50, 36.1f}), 0);
  EXPECT_EQ(pfPlaneSide(plane, {50, 50, 37.2f}), 1);
  EXPECT_EQ(pfPlaneSide(plane, {50, 50, 32.8f}), -1);
  EXPECT_TRUE(pfOnPlane(plane, {0, 0, 10}));
  EXPECT_FALSE(pfHeightSpreadExceeds(tilted, 1));
  pfPolygon steep = MakePolygon({{0, 0, 0}, {100, 0, 0}, {100, 100, 151}});
  // The last argument scales the allowed spread: 1 admits the tilted polygon's 50 but not 151, and
  // 2 admits 151.
  EXPECT_TRUE(pfHeightSpreadExceeds(steep, 1));
  EXPECT_FALSE(pfHeightSpreadExceeds(steep, 2));

  pfPolygon list = MakePolygon({{50, 70, 0}, {30, 20, 0}, {10, 20, 0}, {10, 90, 0}, {10, 20, 40}});
  // Three vertices share y = 20. The smaller x beats index 1, and the earlier position beats index
  // 4, which differs only in height.
  EXPECT_EQ(pfLowestVertex(list), 2);
  EXPECT_EQ(pfLeftmostVertex(list), 2);
  int i = -1, j = -1;
  pfFarthestVertexPair(list.m_Vertices, i, j);
  // Height counts in the distance. Vertices 3 and 4 are 70 apart in y and 40 in z, 6500 squared,
  // which beats the 5300 of vertices 1 and 3, the farthest pair in plan.
  EXPECT_EQ(i, 3);
  EXPECT_EQ(j, 4);
  i = j = -1;
  pfFarthestVertexPair({list.m_Vertices[0], list.m_Vertices[0]}, i, j);
  // With every distance zero no pair is chosen, and the caller's indices stay as they were.
  EXPECT_EQ(i, -1);
}

TEST_F(GeometryTest, PlanesAndWedges) {
  // A plane holds the points where normal times point equals d, so ground is z = 10 and wall is x
  // = 20.
  pfPlane ground;
  ground.d = 10.0f;
  ground.nz = 1.0f;
  pfPlane wall;
  wall.d = 20.0f;
  wall.nx = 1.0f;
  pfVertex point;
  QTK::Vector3F direction;
  ASSERT_TRUE(pfIntersectPlanes(ground, wall, point, direction));
  EXPECT_EQ(point, (pfVertex{20, 0, 10}));
  EXPECT_EQ(direction, (QTK::Vector3F{0, -1, 0}));  // n(wall) x n(ground)
  EXPECT_FALSE(pfIntersectPlanes(ground, ground, point, direction));

  float t;
  ASSERT_TRUE(pfIntersectLinePlane({0, 0, 0}, {0, 0, 40}, ground, t, point));
  // The line climbs from z 0 to 40 and meets z = 10 a quarter of the way along.
  EXPECT_EQ(t, 0.25f);
  EXPECT_EQ(point, (pfVertex{0, 0, 10}));
  EXPECT_FALSE(pfIntersectLinePlane({0, 0, 0}, {40, 0, 0}, ground, t, point));

  // Apex at the origin, rays along +x and +y (in either order).
  struct Case {
    pfVertex s;
    int result;
  };
  // 0 is inside the wedge, -1 beyond its counterclockwise ray, 1 beyond its clockwise ray and 2
  // beyond both.
  const Case cases[] = {{{1, 1, 0}, 0}, {{-1, 1, 0}, -1}, {{1, -1, 0}, 1}, {{-1, -1, 0}, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(pfClassifyWedge({0, 0, 0}, {10, 0, 0}, {0, 10, 0}, c.s), c.result);
    EXPECT_EQ(pfClassifyWedge({0, 0, 0}, {0, 10, 0}, {10, 0, 0}, c.s), c.result);  // rays swapped
  }
  EXPECT_EQ(pfResolveCrossingFlag(4, true), 1);
  EXPECT_EQ(pfResolveCrossingFlag(4, false), 2);
  EXPECT_EQ(pfResolveCrossingFlag(3, true), 2);
  EXPECT_EQ(pfResolveCrossingFlag(3, false), 1);
  // Flags other than 3 and 4 resolve to 0.
  for (int flag : {0, 1, 2, 5}) EXPECT_EQ(pfResolveCrossingFlag(flag, true), 0);
  EXPECT_TRUE(pfFacesAway({1, 0, 0}, {0, 1, 0}, 0.0f, {-1, 1, 0}));
  EXPECT_FALSE(pfFacesAway({1, 0, 0}, {0, 1, 0}, 0.0f, {-1, -1, 0}));
  // A box is its minimum corner followed by its maximum, and sharing a single corner counts as
  // overlap. The next two lines use a z gap of 1 that the 2D form ignores.
  EXPECT_TRUE(pfBoxesOverlap({0, 0, 0, 10, 10, 10}, {10, 10, 10, 20, 20, 20}));
  EXPECT_FALSE(pfBoxesOverlap({0, 0, 0, 10, 10, 10}, {5, 5, 11, 20, 20, 20}));
  EXPECT_TRUE(pfBoxesOverlap2D({0, 0, 0, 10, 10, 10}, {5, 5, 11, 20, 20, 20}));
}

TEST_F(GeometryTest, AngularSortKeepsTiesInInputOrder) {
  // A square with a repeated corner: the repeat keeps its place after the first.
  std::vector<std::uint32_t> ids = {Id(100, 100), Id(0, 0), Id(100, 0), Id(0, 100)};
  pfSortByAngle(ids);
  // The expected numbers are pool ids in order of creation. About the centre (50, 50) the angles
  // rise from -135 degrees at (0, 0) to 135 at (0, 100).
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 0, 3}));
  // Two vertices at angle 0 about the mean (0, 0) keep their input order.
  const std::uint32_t a = Id(200, 0), b = Id(100, 0), c = Id(-300, 0);
  // Vertex a is farther out than b, and both input orders are tried, so distance cannot be what
  // settles the tie.
  std::vector<std::uint32_t> tie = {c, a, b};
  pfSortByAngle(tie);
  EXPECT_EQ(tie, (std::vector<std::uint32_t>{a, b, c}));
  tie = {b, c, a};
  pfSortByAngle(tie);
  EXPECT_EQ(tie, (std::vector<std::uint32_t>{b, a, c}));
}

}  // namespace
