// The ray-triangle test, the sun direction, the screen-plane rotation and the
// bone-matrix conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vnx_math/expect_near.h"
#include "vnx/math/vnxGeometry.h"

using namespace QTK;
using namespace VNX;
using VnxMathTest::ExpectMatrix;
using VnxMathTest::ExpectVec;

// Runs every row twice, with and without the output pointer, and expects the same answer from both
// calls.
TEST(RayTriangle, Cases) {
  // Triangle in the plane z = 0; with it, the determinant is -d.z.
  const Vector3F a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  struct Case {
    const char* name;
    Vector3F origin, direction;
    bool hit;
    // Compared on a hit; the rows that miss leave it empty.
    Vector3F point;
  };
  // In the slanted row the ray meets z = 0 at t = 1 / 2 = 0.5, giving x = -1 + 0.5 * 2.5 = 0.25.
  // The grazing rows do cross inside the triangle, at about x = 0.47, but their determinant of
  // 0.0009 is under the 0.001 limit, so they count as misses.
  const Case cases[] = {
      {"straight down through the middle", {0.25f, 0.25f, 2}, {0, 0, -1}, true, {0.25f, 0.25f, 0}},
      {"from below: both faces count", {0.25f, 0.25f, -2}, {0, 0, 4}, true, {0.25f, 0.25f, 0}},
      {"corner a, u = v = 0", {0, 0, 1}, {0, 0, -1}, true, {0, 0, 0}},
      {"corner b", {1, 0, 1}, {0, 0, -1}, true, {1, 0, 0}},
      {"on the hypotenuse", {0.5f, 0.5f, 1}, {0, 0, -1}, true, {0.5f, 0.5f, 0}},
      {"determinant exactly 0.001 still counts", {0.25f, 0.25f, 1}, {0, 0, -0.001f}, true, {0.25f, 0.25f, 0}},
      {"grazing: |det| below 0.001 although it crosses", {0.25f, 0.25f, 0.0004f}, {0.5f, 0, -0.0009f}, false, {}},
      {"grazing the other way", {0.25f, 0.25f, -0.0004f}, {0.5f, 0, 0.0009f}, false, {}},
      {"triangle behind the origin", {0.25f, 0.25f, -1}, {0, 0, -1}, false, {}},
      {"past edge ab (v < 0)", {0.5f, -0.1f, 1}, {0, 0, -1}, false, {}},
      {"past edge ac (u < 0)", {-0.1f, 0.5f, 1}, {0, 0, -1}, false, {}},
      {"past the hypotenuse (u + v > 1)", {0.6f, 0.6f, 1}, {0, 0, -1}, false, {}},
      {"parallel in the plane", {-1, 0.25f, 0}, {1, 0, 0}, false, {}},
      {"slanted, t in units of d", {-1, 0.25f, 1}, {2.5f, 0, -2}, true, {0.25f, 0.25f, 0}},
  };
  for (const Case& k : cases) {
    // 99 lies far off the triangle, so a miss that writes to the point cannot go unnoticed.
    Vector3F hit{99, 99, 99};
    EXPECT_EQ(RayTriangleIntersect(a, b, c, k.origin, k.direction, &hit), k.hit) << k.name;
    if (k.hit)
      ExpectVec(hit, k.point);
    else
      ExpectVec(hit, {99, 99, 99}, 0);  // untouched on a miss
    EXPECT_EQ(RayTriangleIntersect(a, b, c, k.origin, k.direction), k.hit) << k.name << " without a point";
  }
  // A degenerate triangle never hits.
  EXPECT_FALSE(RayTriangleIntersect(a, b, {2, 0, 0}, {0.5f, 0, 1}, {0, 0, -1}));
}

TEST(SunDirection, AnglesAndClamping) {
  struct Case {
    float width, height;
    Vector4F want;
  };
  // The 45/45 row expects x = y = cos 45 * cos 45 = 0.5 and z = -sin 45 = -h.
  const float h = std::sqrt(0.5f);
  // Both angles are in degrees. Negative angles act as 0. A width of 400 gives the full turn (1,
  // 0, 0) instead of cos 40 = 0.77, and a height of 200 gives the same result as 180.
  const Case cases[] = {
      {0, 0, {1, 0, 0, 1}},      {90, 0, {0, 1, 0, 1}},   {0, 90, {0, 0, -1, 1}},  {180, 0, {-1, 0, 0, 1}},
      {45, 45, {0.5f, 0.5f, -h, 1}}, {-10, 0, {1, 0, 0, 1}}, {0, -10, {1, 0, 0, 1}}, {0, 200, {-1, 0, 0, 1}},
      {400, 0, {1, 0, 0, 1}},    {0, 180, {-1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // The nines show that all four components, w included, are written by the call.
    Vector4F out{9, 9, 9, 9};
    Vector4F& r = SunDirection(c.width, c.height, out);
    EXPECT_EQ(&r, &out);
    EXPECT_NEAR(out.x, c.want.x, 1e-6f) << c.width << " " << c.height;
    EXPECT_NEAR(out.y, c.want.y, 1e-6f) << c.width << " " << c.height;
    EXPECT_NEAR(out.z, c.want.z, 1e-6f) << c.width << " " << c.height;
    EXPECT_EQ(out.w, 1.0f);
  }
  // Clamped input must give the very same floats as 0, so these comparisons use no tolerance.
  Vector4F zero, clamped;
  SunDirection(0, 0, zero);
  SunDirection(-10, 0, clamped);
  EXPECT_EQ(zero.x, clamped.x);
  EXPECT_EQ(zero.y, clamped.y);
  EXPECT_EQ(zero.x, 1.0f);
}

TEST(ScreenPlaneRotation, TurnsTheDirectionIntoTheScreenPlane) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int n = 0; n < 50; ++n) {
    // The eye's z stays between 4 and 6 while the target's is 0, so the two points never coincide.
    const Matrix4F m = MatrixLookAtLH({u(rng) * 10, u(rng) * 10, 5 + u(rng)}, {u(rng), u(rng), 0}, {0, 0, 1});
    const Vector3F d{u(rng), u(rng), u(rng)};
    // Normalizing a very short direction would magnify its rounding error past the 1e-4 tolerance.
    if (Length3(d) < 0.1f) continue;
    Matrix4F r1, r2;
    ScreenPlaneRotation(d, m, r1, r2);
    // d through r1 lies in the xy plane of view space, along the projection of
    // d through m; r2 turns it back.
    const Vector3F inView = Normalize3(TransformNormal(d, m));
    // Dropping z leaves the projection onto the screen plane; only its direction is compared, so
    // it is normalized again.
    const Vector3F flat = Normalize3({inView.x, inView.y, 0});
    ExpectVec(Normalize3(TransformNormal(d, r1)), flat, 1e-4f);
    ExpectVec(Normalize3(TransformNormal(TransformNormal(d, r1), r2)), inView, 1e-4f);
    // Vectors are rows, so r1 applies first and r2 second; together they must rebuild m.
    ExpectMatrix(r1 * r2, m, 1e-4f);
  }
  // Along the view axis there is no projection: r1 = m, r2 = identity.
  const Matrix4F m = MatrixRotationZ(0.4f) * MatrixTranslation(1, 2, 3);
  // A rotation about z leaves these directions on the view axis, so m keeps them without a
  // projection; the zero vector has none either.
  for (const Vector3F& d : {Vector3F{0, 0, 1}, Vector3F{0, 0, -3}, Vector3F{0, 0, 0}}) {
    // Starting from zero matrices proves that the call writes both outputs in this case too.
    Matrix4F r1 = Matrix4F::Zero(), r2 = Matrix4F::Zero();
    ScreenPlaneRotation(d, m, r1, r2);
    EXPECT_EQ(r1, m);
    EXPECT_EQ(r2, Matrix4F::Identity());
  }
  // A direction already in the screen plane turns by nothing.
  Matrix4F r1, r2;
  ScreenPlaneRotation({1, 1, 0}, Matrix4F::Identity(), r1, r2);
  ExpectMatrix(r1, Matrix4F::Identity(), 1e-6f);
  ExpectMatrix(r2, Matrix4F::Identity(), 1e-6f);
}

TEST(BoneMatrices, ConversionsAndInverseTranslation) {
  Matrix3x4 bone;
  float v = 1;
  // The twelve entries run 0.5, 1, 1.5 up to 6, all different, so a swapped row or column changes
  // the result.
  for (auto& row : bone.m)
    for (float& x : row) x = v++ * 0.5f;
  Matrix4F m;
  Matrix3x4To4x4(bone, m);
  // Row-vector p * M equals the column-vector bone * (p, 1).
  const Vector3F p{0.3f, -2, 5};
  const Vector3F viaRows = TransformCoord(p, m);
  for (int i = 0; i < 3; ++i) {
    // For i = 0 this is 0.5 * 0.3 + 1 * -2 + 1.5 * 5 + 2 = 7.65.
    const float want = bone.m[i][0] * p.x + bone.m[i][1] * p.y + bone.m[i][2] * p.z + bone.m[i][3];
    EXPECT_FLOAT_EQ(i == 0 ? viaRows.x : i == 1 ? viaRows.y : viaRows.z, want);
  }
  // The fourth column must be 0, 0, 0, 1 so that a transformed point keeps w = 1.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(m.m[k][3], k == 3 ? 1.0f : 0.0f);
  Matrix3x4 back;
  Matrix4x4To3x4(m, back);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(back.m[i][k], bone.m[i][k]);
  // The 4x4's fourth column is dropped.
  Matrix4F withColumn = m;
  withColumn.m[0][3] = 7;
  Matrix4x4To3x4(withColumn, back);
  EXPECT_EQ(back.m[0][0], bone.m[0][0]);

  // Rotation first, then translation, which leaves the translation in row 3. The general inverse
  // supplies the expected value for the shortcut.
  const Matrix4F rigid = MatrixRotationAxis({1, 2, 3}, 0.8f) * MatrixTranslation(4, -5, 6);
  Matrix4F inverse;
  // Without a valid inverse the comparison below would mean nothing, so the test stops here.
  ASSERT_TRUE(Inverse(rigid, inverse));
  Vector3F t;
  InverseTranslation(rigid, t);
  ExpectVec(t, inverse.Row3(3), 1e-5f);
}
