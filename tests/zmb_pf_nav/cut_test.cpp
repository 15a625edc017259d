// The cutting kernels: split by a plane, clip to a box, the prism cut, the
// coplanar cut, where two polygons meet, strips and the tilt.
#include <cmath>

#include "navReference.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfTransform.h"

using namespace ZMB;
using navtest::Id;
using navtest::MakePolygon;
using navtest::Points;
using namespace navtest;

namespace {

class CutTest : public navtest::NavTest {};


pfPlane Plane(QTK::Vector3F n, pfVertex through) {
  n = QTK::Normalize3(n);
  return pfPlane::Make(n, QTK::Dot3(n, through), through);
}

TEST_F(CutTest, SplitByPlane) {
  // All vertices within 1.0 of the plane: everything in front.
  pfPolygon flat = Rect(0, 0, 100, 100, 0.5f, 3);
  pfPolygon front, back;
  SplitPolygonByPlane(front, back, flat, Plane({0, 0, 1}, {0, 0, 0}));
  EXPECT_EQ(front.m_Vertices, flat.m_Vertices);
  EXPECT_TRUE(back.m_Vertices.empty());
  EXPECT_EQ(front.m_Type, 3);
  EXPECT_EQ(back.m_Type, 3);

  navtest::ResetNavState();
  // One vertex of a triangle behind the vertical plane x = 50: a quadrilateral
  // in front, a triangle behind, sharing the two crossing vertices.
  pfPolygon tri = MakePolygon({{0, 0, 0}, {100, 50, 0}, {0, 100, 0}});
  SplitPolygonByPlane(front, back, tri, Plane({-1, 0, 0}, {50, 0, 0}));
  ASSERT_EQ(front.m_Vertices.size(), 4u);
  ASSERT_EQ(back.m_Vertices.size(), 3u);
  EXPECT_EQ(Points(front), (std::vector<pfVertex>{{0, 0, 0}, {50, 25, 0}, {50, 75, 0}, {0, 100, 0}}));
  EXPECT_EQ(Points(back), (std::vector<pfVertex>{{50, 25, 0}, {100, 50, 0}, {50, 75, 0}}));
  EXPECT_EQ(front.m_Vertices[1], back.m_Vertices[0]);
  EXPECT_EQ(front.m_Vertices[2], back.m_Vertices[2]);

  // A vertex on the plane goes to both sides once; the back part starts with it
  // (it is appended when the walk first goes behind the plane).
  navtest::ResetNavState();
  pfPolygon diamond = MakePolygon({{200, 0, 0}, {300, 100, 0}, {200, 200, 0}, {100, 100, 0}});
  SplitPolygonByPlane(front, back, diamond, Plane({0, 1, 0}, {0, 100, 0}));
  EXPECT_EQ(Points(front), (std::vector<pfVertex>{{300, 100, 0}, {200, 200, 0}, {100, 100, 0}}));
  EXPECT_EQ(Points(back), (std::vector<pfVertex>{{100, 100, 0}, {200, 0, 0}, {300, 100, 0}}));
}

TEST_F(CutTest, ClipToBox) {
  const pfBox box{100, 100, -50, 300, 200, 50};
  pfPolygonList in = {Regular(200, 150, 400, 7, 0.3f, 8)};
  const double area = Area(ToOutline(in[0]));
  pfPolygonList all, inside;
  ClipPolygonsToBox(all, box, in, false);
  ClipPolygonsToBox(inside, box, in, true);
  EXPECT_EQ(all.size(), 9u);
  double sum = 0;
  for (const pfPolygon& p : all) {
    sum += Area(ToOutline(p));
    EXPECT_TRUE(pfIsConvex(p));
    EXPECT_EQ(p.m_Type, 8);
  }
  EXPECT_NEAR(sum, area, area * 1e-5);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_NEAR(Area(ToOutline(inside[0])), 200.0 * 100.0, 1e-3);

  // Pieces on two sides of a box side share the vertices where they meet.
  std::map<std::uint32_t, int> uses;
  for (const pfPolygon& p : all)
    for (std::uint32_t id : p.m_Vertices) ++uses[id];
  const std::uint32_t corner = Id(100, 100);
  EXPECT_EQ(uses[corner], 4);
}

TEST_F(CutTest, PrismCutKeepsTheAreaOutsideTheCutter) {
  for (const ConvexPair& c : kConvexPairs) {
    SCOPED_TRACE(c.name);
    navtest::ResetNavState();
    pfPolygon polygon = PairSubject();
    pfPolygon cutter = Regular(c.cx, c.cy, c.radius, c.corners, c.turn, 9);
    pfPolygonList pieces;
    CutByConvexPrism(polygon, cutter, pieces);
    // The 1.0 band of the split lets a piece reach about a unit into the cutter.
    ExpectRestOfSubject(pieces, polygon, cutter, 2.0 * c.radius);
  }
  // Bounds that only touch still run the edge planes: the piece is a new
  // record; bounds apart give the polygon itself.
  pfPolygon left = Rect(0, 3000, 100, 3100);
  left.m_Id = 5;
  left.m_Neighbours[1] = 1;
  pfPolygon touching = MakePolygon({{100, 3050, 0}, {200, 3000, 0}, {200, 3100, 0}});
  pfPolygonList touched;
  CutByConvexPrism(left, touching, touched);
  ASSERT_EQ(touched.size(), 2u);  // split by the plane of the first cutter edge
  double touchedArea = 0;
  for (const pfPolygon& piece : touched) {
    EXPECT_EQ(piece.m_Id, -1);
    EXPECT_TRUE(piece.m_Neighbours.empty());
    touchedArea += Area(ToOutline(piece));
  }
  EXPECT_NEAR(touchedArea, 100.0 * 100.0, 1e-3);
  pfPolygon apart = MakePolygon({{104, 3050, 0}, {204, 3000, 0}, {204, 3100, 0}});
  touched.clear();
  CutByConvexPrism(left, apart, touched);
  ASSERT_EQ(touched.size(), 1u);
  EXPECT_EQ(touched[0].m_Id, 5);

  // Wholly inside the prism: nothing.
  pfPolygon small = Rect(5000, 5000, 5100, 5100);
  pfPolygon big = Rect(4000, 4000, 6000, 6000);
  pfPolygonList pieces;
  CutByConvexPrism(small, big, pieces);
  EXPECT_TRUE(pieces.empty());
  // Bounds apart: the polygon unchanged.
  CutByConvexPrism(big, small, pieces);
  EXPECT_EQ(pieces.size(), 4u);
  pfPolygon far = Rect(8000, 8000, 8100, 8100);
  pieces.clear();
  CutByConvexPrism(far, small, pieces);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].m_Vertices, far.m_Vertices);
}

TEST_F(CutTest, CoplanarCut) {
  g_NavRealmBoundary = Rect(0, 0, 10000, 10000);
  // A raised polygon tilted about y = 5000 and a cutter in its plane.
  auto tilted = [](float x0, float y0, float x1, float y1, int type) {
    const float slope = 0.3f;
    return MakePolygon({{x0, y0, 100 + (y0 - 5000) * slope}, {x1, y0, 100 + (y0 - 5000) * slope},
                        {x1, y1, 100 + (y1 - 5000) * slope}, {x0, y1, 100 + (y1 - 5000) * slope}},
                       type);
  };
  pfPolygon polygon = tilted(4000, 4500, 5000, 5500, -1);
  pfPolygon cutter = tilted(4400, 4900, 4600, 5100, -1);
  polygon.m_Neighbours[3] = 1;
  pfPolygonList out;
  CutCoplanar(polygon, cutter, out);
  EXPECT_TRUE(polygon.m_Neighbours.empty());
  ASSERT_EQ(out.size(), 4u);
  double area = 0;
  for (pfPolygon& piece : out) {
    EXPECT_EQ(piece.m_Type, -1);
    EXPECT_TRUE(pfIsPlanar(piece));
    EXPECT_NEAR(pfPlaneAngle(piece, polygon), 0.0f, 0.001f);
    area += Area(ToOutline(piece));
  }
  EXPECT_NEAR(area, 1000.0 * 1000.0 - 200.0 * 200.0, 50.0);

  // Not coplanar: the polygon unchanged.
  pfPolygon ground = Rect(4400, 4900, 4600, 5100, 0, 0);
  out.clear();
  CutCoplanar(polygon, ground, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].m_Vertices, polygon.m_Vertices);

  // Subtracting two cutters from ground pieces merges what is left.
  pfPolygonList list = {Rect(0, 0, 1000, 1000), Rect(1000, 0, 2000, 1000)};
  pfPolygonList cutters = {Rect(200, 200, 400, 400), Rect(1500, 1200, 1700, 1400)};
  SubtractPolygonList(list, cutters);
  double left = 0;
  for (const pfPolygon& p : list) {
    EXPECT_TRUE(pfIsConvex(p));
    left += Area(ToOutline(p));
  }
  EXPECT_NEAR(left, 2000.0 * 1000.0 - 200.0 * 200.0, 1.0);
  EXPECT_LT(list.size(), 6u);
}

TEST_F(CutTest, WherePolygonsMeet) {
  // A horizontal square and a vertical one through its middle.
  pfPolygon ground = Rect(0, 0, 100, 100, 50);
  pfPolygon wall = MakePolygon({{20, 50, 0}, {80, 50, 0}, {80, 50, 100}, {20, 50, 100}}, -1);
  pfVertex e1, e2;
  ASSERT_TRUE(IntersectPolygons(ground, wall, e1, e2));
  EXPECT_EQ(e1, (pfVertex{80, 50, 50}));
  EXPECT_EQ(e2, (pfVertex{20, 50, 50}));

  // Touching at one point only: no meeting segment.
  pfPolygon corner = MakePolygon({{100, 100, 50}, {200, 100, 50}, {200, 100, 150}}, -1);
  EXPECT_FALSE(IntersectPolygons(ground, corner, e1, e2));

  // Crossing segments that do not overlap: the wall's line misses the square.
  pfPolygon beyond = MakePolygon({{150, 50, 0}, {250, 50, 0}, {250, 50, 100}, {150, 50, 100}}, -1);
  EXPECT_FALSE(IntersectPolygons(ground, beyond, e1, e2));

  // Crossing segments that share only one end: false with both ends there.
  pfPolygon sharing = MakePolygon({{100, 30, 0}, {300, 30, 0}, {300, 30, 100}, {100, 30, 100}}, -1);
  EXPECT_FALSE(IntersectPolygons(ground, sharing, e1, e2));
  EXPECT_NEAR(e1.x, 100.0f, 0.001f);
  EXPECT_NEAR(e1.y, 30.0f, 0.001f);
  EXPECT_NEAR(e1.z, 50.0f, 0.001f);
  EXPECT_EQ(pfVertexPool::FindOrAdd(e2), pfVertexPool::FindOrAdd(e1));
}

TEST_F(CutTest, Strips) {
  const pfPlane ground = Plane({0, 0, 1}, {0, 0, 10});
  const pfPlane wallFront = Plane({0, 1, 0}, {0, 0, 0});  // front is +y
  pfPolygon strip;
  strip.m_Type = 4;
  BuildStripPolygon(strip, ground, wallFront, {0, 0, 10}, {300, 0, 10}, false);
  EXPECT_EQ(Points(strip), (std::vector<pfVertex>{{0, -100, 10}, {300, -100, 10}, {300, 0, 10}, {0, 0, 10}}));
  EXPECT_EQ(strip.m_Type, 4);
  // A vertical plane A along the segment, flattened: the strip collapses.
  const pfPlane vertical = Plane({0, 1, 0}, {0, 0, 0});
  BuildStripPolygon(strip, vertical, ground, {0, 0, 40}, {300, 0, 40}, true);
  ASSERT_EQ(strip.m_Vertices.size(), 4u);
  for (std::uint32_t id : strip.m_Vertices) {
    EXPECT_EQ(navtest::V(id).y, 0.0f);
    EXPECT_EQ(navtest::V(id).z, 0.0f);
  }
  EXPECT_EQ(strip.m_Vertices[0], strip.m_Vertices[1]);
  EXPECT_EQ(strip.m_Vertices[2], strip.m_Vertices[3]);
}

TEST_F(CutTest, TiltToSegment) {
  pfPolygon p = Rect(0, -100, 200, 100, 0, -2);
  p.GetBounds(g_NavVertices);
  pfPolygon out;
  // A segment rising at 45 degrees along +x, meeting the plane at (100, 0, 0).
  TiltPolygonToSegment({0, 0, -100}, {200, 0, 100}, out, p);
  ASSERT_EQ(out.m_Vertices.size(), 4u);
  EXPECT_EQ(out.m_Type, -2);
  const float s = 100.0f * std::sqrt(0.5f);
  const std::vector<pfVertex> points = Points(out);
  // Rotated about the line through (100, 0, 0) along +y by 45 degrees.
  EXPECT_NEAR(points[0].x, 100 - s, 0.01f);
  EXPECT_NEAR(points[0].z, s, 0.01f);
  EXPECT_NEAR(points[1].x, 100 + s, 0.01f);
  EXPECT_NEAR(points[1].z, -s, 0.01f);
  EXPECT_NEAR(points[2].y, 100.0f, 0.01f);
  EXPECT_TRUE(out.m_Bounds.IsStale());
  EXPECT_FALSE(out.m_Plane.IsComputed());
  // A segment parallel to the plane: a copy.
  TiltPolygonToSegment({0, 0, 10}, {200, 0, 10}, out, p);
  EXPECT_EQ(out.m_Vertices, p.m_Vertices);
}

}  // namespace
