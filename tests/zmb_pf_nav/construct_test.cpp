// Wings, the join along a shared edge, the convex hull and the diagonal split.
#include <cmath>

#include "navTestSupport.h"
#include "zmb/pf/nav/pfConstruct.h"

using namespace ZMB;
using navtest::Id;
using navtest::MakePolygon;
using navtest::Points;

namespace {

// Builds small polygons with known corners and compares the vertex ids and positions that the
// construction functions return. Most checks depend on the order of the vertices, because edge j
// runs from vertex j to the next one and the winding tells which side is outward. Polygons share
// an edge when they hold the same vertex ids, which the pool gives to equal positions. The pool is
// global, so a test with several scenarios resets it between them.
class ConstructTest : public navtest::NavTest {};

// Counter-clockwise from the lower left corner, so edges 0 to 3 are the bottom, right, top and
// left ones.
pfPolygon Square(float x, float y, float size = 100) {
  return MakePolygon({{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}});
}

TEST_F(ConstructTest, LoneSquareGetsFourOutwardWings) {
  const float width = 140.0f;
  // The angle is 45 degrees, so a width of 140 goes about 98.99 units outward and as much down.
  const float out = width * std::cos(0.785398185f), down = width * std::sin(0.785398185f);
  for (pfVertex origin : {pfVertex{0, 0, 0}, pfVertex{-200, -200, 0}, pfVertex{50000, 30000, 0}}) {
    SCOPED_TRACE(testing::PrintToString(origin));
    navtest::ResetNavState();
    pfPolygonList list = {Square(origin.x, origin.y)};
    pfPolygonList wings;
    pfBuildWings(list, width, wings);
    ASSERT_EQ(wings.size(), 4u);
    // The edge's outward direction in the square's plane, edge by edge.
    const QTK::Vector3F outward[4] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    for (int j = 0; j < 4; ++j) {
      const std::vector<pfVertex> w = Points(wings[j]);
      ASSERT_EQ(w.size(), 4u);
      // A wing starts and ends with the vertices of its edge, shared by id. Its corners 1 and 2
      // are the outer ones, next to the edge's start and end.
      EXPECT_EQ(wings[j].m_Vertices[0], list[0].m_Vertices[j]);
      EXPECT_EQ(wings[j].m_Vertices[3], list[0].m_Vertices[(j + 1) % 4]);
      for (int k : {1, 2}) {
        const pfVertex& edgeEnd = w[k == 1 ? 0 : 3];
        const QTK::Vector3F offset = w[k] - edgeEnd;
        // At 50000 neighbouring floats are about 0.004 apart, so the tolerance cannot be much
        // tighter.
        EXPECT_NEAR(QTK::Dot3(offset, outward[j]), out, 0.01f);
        EXPECT_NEAR(offset.z, -down, 0.01f);
      }
    }
  }
}

TEST_F(ConstructTest, SharedEdgeGetsNoWing) {
  pfPolygonList list = {Square(0, 0), Square(100, 0)};
  pfPolygonList wings;
  pfBuildWings(list, 50.0f, wings);
  // Two squares have eight edges, and the common one counts once in each: 8 - 2 = 6.
  EXPECT_EQ(wings.size(), 6u);
  for (const pfPolygon& w : wings) {
    const bool onShared = navtest::V(w.m_Vertices[0]).x == 100.0f && navtest::V(w.m_Vertices[3]).x == 100.0f;
    EXPECT_FALSE(onShared);
  }
}

TEST_F(ConstructTest, JoinAlongSharedEdge) {
  // Triangles (0, 1, 2) and (2, 1, 3) share the edge 1-2.
  const pfPolygon a = MakePolygon({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, 5);
  const pfPolygon b = MakePolygon({{0, 100, 0}, {100, 0, 0}, {120, 120, 0}}, 6);
  pfPolygon out;
  // Edge 1 of a runs 1-2 and edge 0 of b runs 2-1, in opposite directions. The result walks a up
  // to the edge, takes b's remaining vertex and returns to a. The type comes from a.
  pfMergePolygons(a, 1, b, 0, out);
  EXPECT_EQ(out.m_Vertices, (std::vector<std::uint32_t>{a.m_Vertices[0], a.m_Vertices[1], b.m_Vertices[2], a.m_Vertices[2]}));
  EXPECT_EQ(out.m_Type, 5);
}

TEST_F(ConstructTest, ConvexHull) {
  // A square with a vertex in its middle and one on its top edge.
  pfPolygon src = MakePolygon({{100, 100, 0}, {50, 50, 0}, {0, 100, 0}, {0, 0, 0}, {50, 100, 0}, {100, 0, 0}});
  // Taken before the call, because pfConvexHull reorders its source and the indices would then
  // name other vertices.
  const std::uint32_t middle = src.m_Vertices[1], top = src.m_Vertices[4];
  pfPolygon hull;
  pfConvexHull(src, hull);
  // The pivot (0, 0) comes first in the source, the others by angle.
  EXPECT_EQ(Points(src), (std::vector<pfVertex>{{0, 0, 0}, {100, 0, 0}, {50, 50, 0}, {100, 100, 0}, {50, 100, 0},
                                                 {0, 100, 0}}));
  // (50, 50) and (100, 100) lie at the same angle from the pivot with the nearer one first, so the
  // farther one displaces it. (50, 100) goes likewise when (0, 100) follows on the same line.
  EXPECT_EQ(Points(hull), (std::vector<pfVertex>{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}));
  EXPECT_EQ(std::count(hull.m_Vertices.begin(), hull.m_Vertices.end(), middle), 0);
  EXPECT_EQ(std::count(hull.m_Vertices.begin(), hull.m_Vertices.end(), top), 0);

  // A vertex collinear with the hull edge replaces its predecessor.
  navtest::ResetNavState();
  pfPolygon line = MakePolygon({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {100, 100, 0}});
  pfConvexHull(line, hull);
  EXPECT_EQ(Points(hull), (std::vector<pfVertex>{{0, 0, 0}, {200, 0, 0}, {100, 100, 0}}));

  // Two vertices enclose no area, yet both come back, the pivot first.
  pfPolygon two = MakePolygon({{50, 50, 0}, {10, 10, 0}});
  pfConvexHull(two, hull);
  EXPECT_EQ(Points(hull), (std::vector<pfVertex>{{10, 10, 0}, {50, 50, 0}}));
}

TEST_F(ConstructTest, OctagonSplitsAlongTheDiagonalFromOneToFive) {
  pfPolygon octagon;
  octagon.m_Type = -3;
  for (int i = 0; i < 8; ++i) {
    const float a = float(i) * 0.785398185f;
    octagon.m_Vertices.push_back(Id(std::cos(a) * 100.0f, std::sin(a) * 100.0f));
  }
  pfPolygonList pieces;
  pfSplitPolygon(octagon, pieces);
  ASSERT_EQ(pieces.size(), 2u);
  const auto& v = octagon.m_Vertices;
  // Both ends of the diagonal belong to both pieces, so eight vertices give 8 / 2 + 1 = 5 each.
  // The second piece wraps past the end of the list.
  EXPECT_EQ(pieces[0].m_Vertices, (std::vector<std::uint32_t>{v[1], v[2], v[3], v[4], v[5]}));
  EXPECT_EQ(pieces[1].m_Vertices, (std::vector<std::uint32_t>{v[5], v[6], v[7], v[0], v[1]}));
  EXPECT_EQ(pieces[0].m_Type, -3);
  EXPECT_EQ(pieces[1].m_Type, -3);
}

}  // namespace
