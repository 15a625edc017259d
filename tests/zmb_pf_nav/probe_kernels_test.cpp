// Float kernels of the movement probes: exit edges, slides, heights, traces,
// nearest polygons and point-to-polygon distances.
#include <cmath>

#include "navTestSupport.h"
#include "zmb/pf/nav/pfPolygon.h"

using namespace ZMB;
using navtest::MakePolygon;

namespace {

class ProbeKernelTest : public navtest::NavTest {};

pfPolygon Square(float x0, float y0, float side, float z, int type = 0) {
  return MakePolygon({{x0, y0, z}, {x0 + side, y0, z}, {x0 + side, y0 + side, z}, {x0, y0 + side, z}}, type);
}

void ExpectNear(const QTK::Vector3F& actual, const QTK::Vector3F& expected, float tolerance = 0.001f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_F(ProbeKernelTest, RayExitEdge) {
  const pfPolygon square = Square(0, 0, 200, 0);
  pfVertex exit{-1, -1, -1};
  // From the centre along +x, climbing half a unit per unit of ground.
  EXPECT_EQ(pfRayExitEdge({1, 0, 0.5f}, square, {100, 100, 50}, exit), 1);
  ExpectNear(exit, {200, 100, 100});
  // Along -y and falling.
  EXPECT_EQ(pfRayExitEdge({0, -2, -1}, square, {100, 100, 50}, exit), 0);
  ExpectNear(exit, {100, 0, 0});
  // Leaving through the corner (200, 200): edges 1 and 2 tie, the later wins.
  EXPECT_EQ(pfRayExitEdge({1, 1, 0}, square, {100, 100, 7}, exit), 2);
  ExpectNear(exit, {200, 200, 7});
  // A polygon wholly behind the start: no edge, the exit left alone.
  const pfPolygon behind = Square(300, 0, 200, 0);
  exit = {-1, -2, -3};
  EXPECT_EQ(pfRayExitEdge({-1, 0, 0}, behind, {100, 100, 0}, exit), -1);
  EXPECT_EQ(exit, (pfVertex{-1, -2, -3}));
  // A polygon ahead of the start: the far edge is where the ray leaves it.
  EXPECT_EQ(pfRayExitEdge({1, 0, 0}, behind, {100, 100, 0}, exit), 1);
  ExpectNear(exit, {500, 100, 0});
}

TEST_F(ProbeKernelTest, SlideDir) {
  // A motion into a floor keeps its level part at the asked length.
  pfPlane floor = pfPlane::Make({0, 0, 1}, 10, {0, 0, 10});
  ExpectNear(pfSlideDir(floor, {0, 0, 20}, {3, 0, -4}, 10), {10, 0, 0});
  EXPECT_EQ(floor.d, 10.0f);
  EXPECT_EQ(floor.nz, 1.0f);
  // Seen from below, the plane comes back flipped.
  const QTK::Vector3F up = pfSlideDir(floor, {0, 0, 0}, {0, 4, 3}, 5);
  EXPECT_EQ(floor.d, -10.0f);
  EXPECT_EQ(floor.nz, -1.0f);
  EXPECT_EQ(floor.nx, -0.0f);
  ExpectNear(up, {0, 5, 0});
  // Over tilted planes the result never points into the plane and stays
  // within a few nudges of the in-plane part of the motion.
  for (int k = 0; k < 40; ++k) {
    const float a = 0.07f * k + 0.01f;
    const QTK::Vector3F n = QTK::Normalize3({std::cos(a), std::sin(a * 3.0f), 0.3f + 0.05f * k});
    pfPlane plane = pfPlane::Make(n, 17.0f, n * 17.0f);
    const QTK::Vector3F v{-std::sin(a) * 300.0f, 211.0f, -150.0f - k};
    const QTK::Vector3F w = pfSlideDir(plane, n * 40.0f, v, 123.0f);
    EXPECT_GE(QTK::Dot3(plane.Normal(), w), 0.0f) << k;
    const QTK::Vector3F in = QTK::Normalize3(v - n * QTK::Dot3(n, v)) * 123.0f;
    EXPECT_LT(QTK::Length3(w - in), 0.0011f) << k;
  }
}

TEST_F(ProbeKernelTest, CrossHeightSnapAndCrossingDir) {
  pfVertex point{9, 9, 9};
  float t = -1;
  EXPECT_FALSE(pfCrossHeight({0, 0, 5}, {100, 0, 5}, 5, point, t));
  EXPECT_EQ(point, (pfVertex{9, 9, 9}));
  ASSERT_TRUE(pfCrossHeight({0, 0, 100}, {80, 40, 20}, 20, point, t));
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(point, (pfVertex{80, 40, 20}));
  ASSERT_TRUE(pfCrossHeight({0, 0, 100}, {100, 0, 0}, 50, point, t));
  EXPECT_FLOAT_EQ(t, 0.5f);
  ExpectNear(point, {50, 0, 50});
  // Beyond the segment too: the line is meant.
  ASSERT_TRUE(pfCrossHeight({0, 0, 100}, {100, 0, 0}, -100, point, t));
  EXPECT_FLOAT_EQ(t, -1.0f);
  ExpectNear(point, {200, 0, -100});

  EXPECT_EQ(pfSnapPoint({1.5f, -1.5f, 2.49f}), (QTK::Vector3F{2, -1, 2}));
  EXPECT_EQ(pfSnapPoint({-0.2f, 7.0f, -2.5f}), (QTK::Vector3F{0, 7, -2}));

  const pfPlane level = pfPlane::Make({0, 0, 1}, 5, {0, 0, 5});
  const pfPlane wall = pfPlane::Make({1, 0, 0}, 5, {5, 0, 0});
  ExpectNear(pfPlaneCrossingDir(level, wall, {0, 1, 0}, 7), {0, 7, 0});
  ExpectNear(pfPlaneCrossingDir(level, wall, {3, -1, 9}, 7), {0, -7, 0});
  // r perpendicular to the line keeps the cross product's own sign.
  ExpectNear(pfPlaneCrossingDir(level, wall, {1, 0, 0}, 2), {0, 2, 0});
}

TEST_F(ProbeKernelTest, FootOnTraceLine) {
  const float r = std::sqrt(0.5f);
  struct Case {
    pfPlane plane;
    pfVertex q, expected;
  };
  const Case cases[] = {
      {pfPlane::Make({r, r, 0}, 100 * r, {50, 50, 0}), {0, 0, 5}, {50, 50, 5}},
      {pfPlane::Make({0, 1, 0}, 50, {0, 50, 0}), {30, 10, 7}, {30, 50, 7}},
      {pfPlane::Make({0.6f, 0, 0.8f}, 60, {100, 0, 0}), {0, 33, 0}, {100, 33, 0}},
      // The trace moves with the height of q on a tilted plane.
      {pfPlane::Make({0.6f, 0, 0.8f}, 60, {100, 0, 0}), {0, 33, 30}, {60, 33, 30}},
  };
  for (const Case& c : cases) ExpectNear(pfFootOnTraceLine(c.plane, c.q), c.expected, 0.01f);
}

TEST_F(ProbeKernelTest, PolygonNearestInHeight) {
  // A vertical wall first, then two stacked floors.
  pfPolygonList list{MakePolygon({{100, 0, 0}, {100, 200, 0}, {100, 200, 400}, {100, 0, 400}}),
                     Square(0, 0, 200, 100), Square(0, 0, 200, 300)};
  struct Case {
    float z;
    int expected;  // index into the list, -1 none
  };
  const Case cases[] = {{150, 1}, {199, 1}, {201, 2}, {250, 2}, {5000, 2}, {0, 1}, {-400, 1}};
  for (const Case& c : cases) {
    pfPolygon chosen;
    pfVertex point;
    ASSERT_TRUE(pfPolygonNearestInHeight(list, {100, 50, c.z}, chosen, point)) << c.z;
    EXPECT_EQ(chosen.m_Vertices, list[c.expected].m_Vertices) << c.z;
    ExpectNear(point, {100, 50, c.expected == 1 ? 100.0f : 300.0f});
  }
  // The wall alone under the point is skipped, and so is a raised polygon.
  pfPolygonList wallOnly{list[0], Square(0, 0, 200, 100, -1)};
  pfPolygon chosen;
  pfVertex point{1, 2, 3};
  EXPECT_FALSE(pfPolygonNearestInHeight(wallOnly, {100, 50, 150}, chosen, point));
  EXPECT_EQ(point, (pfVertex{1, 2, 3}));
  // Outside every outline in x and y.
  EXPECT_FALSE(pfPolygonNearestInHeight(list, {500, 50, 150}, chosen, point));
}

TEST_F(ProbeKernelTest, DistanceToPolygon) {
  const pfPolygon square = Square(0, 0, 200, 0);
  struct Case {
    pfVertex p;
    float expected;
  };
  const Case cases[] = {
      {{100, 100, 0}, 0.0f},        {{100, 100, 5000}, 0.0f},
      {{100, 100, -300}, 0.0f},     {{300, 100, 0}, 100.0f},
      {{300, 300, 0}, std::sqrt(20000.0f)}, {{300, 100, 100}, std::sqrt(20000.0f)},
      {{100, -50, 0}, 50.0f},       {{-30, -40, 0}, 50.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(pfDistanceToPolygon(square, c.p, g_NavVertices), c.expected, 0.01f);
  EXPECT_EQ(pfDistanceToPolygon(pfPolygon{}, {0, 0, 0}, g_NavVertices), 3.4e38f);
  pfPolygon copy = square;
  EXPECT_TRUE(pfContainsPoint(copy, {1, 1, 900}, g_NavVertices));
  EXPECT_FALSE(pfContainsPoint(copy, {201, 1, 0}, g_NavVertices));
}

}  // namespace
