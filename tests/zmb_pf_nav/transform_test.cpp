// Unfolding and transform kernels.
#include <cmath>

#include "navTestSupport.h"
#include "zmb/pf/nav/pfTransform.h"

using namespace ZMB;
using navtest::Id;
using navtest::MakePolygon;

namespace {

class TransformTest : public navtest::NavTest {};

void ExpectMatrixEq(const QTK::Matrix4F& actual, const QTK::Matrix4F& expected) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(actual.m[r][c], expected.m[r][c]) << r << "," << c;
}

// A square of side 200 about (cx, cy) at height z, tilted about the x axis
// through its centre by the angle.
pfPolygon TiltedSquare(float cx, float cy, float z, float angle, int type) {
  const float c = std::cos(angle) * 100.0f, s = std::sin(angle) * 100.0f;
  return MakePolygon({{cx - 100, cy - c, z - s}, {cx + 100, cy - c, z - s}, {cx + 100, cy + c, z + s},
                      {cx - 100, cy + c, z + s}},
                     type);
}

TEST_F(TransformTest, UnfoldMatrixCases) {
  struct Case {
    const char* name;
    float pz, pAngle, rz, rAngle;
    int pType, rType;
    QTK::Matrix4F expected;
  };
  const Case cases[] = {
      {"terrain pair", 0, 0.3f, 500, 0, 0, 5, QTK::Matrix4F::Identity()},
      {"parallel 300 apart", 0, 0, 300, 0, 0, -1, QTK::MatrixTranslation(0, 0, 300)},
      {"parallel, downwards", 300, 0, 0, 0, -1, 0, QTK::MatrixTranslation(0, 0, -300)},
      {"tilt 0.005", 0, 0.005f, 300, 0, -1, -1, QTK::MatrixTranslation(0, 0, 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pfPolygon p = TiltedSquare(1000, 1000, c.pz, c.pAngle, c.pType);
    pfPolygon r = TiltedSquare(1500, 1000, c.rz, c.rAngle, c.rType);
    ExpectMatrixEq(pfUnfoldMatrix(p, r), c.expected);
  }
}

TEST_F(TransformTest, ThirtyDegreeTiltRotatesAboutTheCommonLine) {
  // P rises from the line y = 0 at 30 degrees; R is a horizontal square at z = 0.
  const float c = std::cos(0.5235988f) * 200.0f, s = std::sin(0.5235988f) * 200.0f;
  pfPolygon p = MakePolygon({{0, 0, 0}, {200, 0, 0}, {200, c, s}, {0, c, s}}, -1);
  pfPolygon r = MakePolygon({{0, -300, 0}, {200, -300, 0}, {200, -100, 0}, {0, -100, 0}}, -1);
  const QTK::Matrix4F m = pfUnfoldMatrix(p, r);
  const std::size_t before = g_NavVertices.size();
  pfPolygon out;
  pfTransformPolygon(p, m, out);
  ASSERT_EQ(out.m_Vertices.size(), 4u);
  // The vertices on the line keep their ids; the others land in R's plane,
  // unfolded to y = 200, as new vertices.
  EXPECT_EQ(out.m_Vertices[0], p.m_Vertices[0]);
  EXPECT_EQ(out.m_Vertices[1], p.m_Vertices[1]);
  EXPECT_EQ(out.m_Vertices[2], before);
  EXPECT_EQ(out.m_Vertices[3], before + 1);
  EXPECT_EQ(g_NavVertices.size(), before + 2);
  for (int i : {2, 3}) {
    const pfVertex& v = navtest::V(out.m_Vertices[i]);
    EXPECT_NEAR(v.z, 0.0f, 0.001f);
    EXPECT_NEAR(v.y, 200.0f, 0.001f);
  }
  EXPECT_NEAR(navtest::V(out.m_Vertices[2]).x, 200.0f, 0.001f);
  EXPECT_NEAR(navtest::V(out.m_Vertices[3]).x, 0.0f, 0.001f);
  EXPECT_NEAR(pfPlaneAngle(p, r), 0.5235988f, 1e-5f);

  // Laying P into R's plane sorts the result by angle about its mean.
  pfPolygon laid;
  laid.m_Type = 9;
  pfLayIntoPlane(p, r, laid);
  EXPECT_EQ(laid.m_Vertices, (std::vector<std::uint32_t>{p.m_Vertices[0], p.m_Vertices[1], out.m_Vertices[2],
                                                           out.m_Vertices[3]}));
  EXPECT_EQ(laid.m_Type, 9);
}

TEST_F(TransformTest, Coplanarity) {
  pfPolygon a = TiltedSquare(0, 0, 50, 0.2f, -1);
  a.m_Centre = {1, 2, 3};
  EXPECT_TRUE(pfAreCoplanar(a, a));
  EXPECT_FLOAT_EQ(a.m_Centre.x, 0.0f);
  EXPECT_FLOAT_EQ(a.m_Centre.z, 50.0f);
  // Beside a in its plane (so that no vertex welds onto a's): within 1.0 of
  // the plane counts, 1.47 does not.
  pfPolygon beside = TiltedSquare(1000, 0, 50.9f, 0.2f, -1);
  EXPECT_TRUE(pfAreCoplanar(a, beside));
  pfPolygon shifted = TiltedSquare(2000, 0, 51.5f, 0.2f, -1);
  EXPECT_FALSE(pfAreCoplanar(a, shifted));
  EXPECT_FALSE(pfAreCoplanar(shifted, a));
  pfPolygon turned = TiltedSquare(3000, 0, 50, 0.31f, -1);
  EXPECT_FALSE(pfAreCoplanar(a, turned));
  // Laying a polygon into a coplanar one copies it.
  pfPolygon out;
  pfPolygon near = TiltedSquare(4000, 0, 50.5f, 0.2f, -4);
  pfLayIntoPlane(near, a, out);
  EXPECT_EQ(out.m_Vertices, near.m_Vertices);
  EXPECT_EQ(out.m_Type, -4);
}

TEST_F(TransformTest, PolygonAtHeight) {
  pfPolygon terrain = MakePolygon({{0, 0, 5}, {100, 0, 7}, {100, 100, 9}}, 3);
  pfPolygon out;
  pfPolygonAtHeight(terrain, 40.0f, out);
  EXPECT_EQ(out.m_Type, 3);
  ASSERT_EQ(out.m_Vertices.size(), 3u);
  for (std::uint32_t id : out.m_Vertices) EXPECT_EQ(navtest::V(id).z, 40.0f);
  EXPECT_EQ(navtest::V(out.m_Vertices[1]).x, 100.0f);

  pfPolygon raised = MakePolygon({{0, 0, 5}, {100, 0, 7}, {100, 100, 9}}, -2);
  raised.m_Neighbours[3] = 1;
  raised.m_Links[1] = {3};
  raised.m_Id = 12;
  pfPolygon copy;
  pfPolygonAtHeight(raised, 40.0f, copy);
  EXPECT_EQ(copy.m_Vertices, raised.m_Vertices);
  EXPECT_EQ(copy.m_Neighbours, raised.m_Neighbours);
  EXPECT_EQ(copy.m_Links, raised.m_Links);
  EXPECT_EQ(copy.m_Id, 12);
  EXPECT_EQ(copy.m_Type, -2);
}

TEST_F(TransformTest, ClipSegmentToPlane) {
  pfPlane plane = pfPlane::FromPoints({0, 0, 100}, {100, 0, 100}, {0, 100, 100});  // z = 100, normal up
  EXPECT_EQ(plane.nz, 1.0f);
  EXPECT_EQ(plane.d, 100.0f);
  pfVertex out;
  // p2 within 1.0 of the plane: p2 itself, nothing entered.
  EXPECT_TRUE(pfClipSegmentToPlane(plane, {0, 0, 0}, {5, 5, 100.8f}, out));
  EXPECT_EQ(out, (pfVertex{5, 5, 100.8f}));
  EXPECT_TRUE(g_NavVertices.empty());
  // The plane lies beyond p2 (t > 1).
  EXPECT_FALSE(pfClipSegmentToPlane(plane, {0, 0, 0}, {0, 0, 50}, out));
  // A proper cut.
  EXPECT_TRUE(pfClipSegmentToPlane(plane, {0, 0, 0}, {40, 0, 200}, out));
  EXPECT_EQ(out, (pfVertex{20, 0, 100}));
  EXPECT_EQ(g_NavVertices.size(), 3u);
  // The cut point welds onto p1.
  EXPECT_FALSE(pfClipSegmentToPlane(plane, {300, 0, 98.5f}, {300, 0, 400}, out));
  EXPECT_FLOAT_EQ(out.z, 100.0f);
  // Parallel to the plane.
  EXPECT_FALSE(pfClipSegmentToPlane(plane, {0, 0, 0}, {100, 0, 0}, out));
}

}  // namespace
