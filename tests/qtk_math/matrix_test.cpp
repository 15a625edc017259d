/*
 * Checks the matrix, quaternion and plane helpers against known points and against each other.
 * Rotations are built in several ways and must agree, and inverses are multiplied back to the
 * identity. Vectors are rows, so in a product the left factor acts first; the tests of transforms,
 * quaternions and projection rest on that order. Degenerate input, such as zero vectors and
 * singular matrices, has its own expected results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qtk/sys/math/crMatrix.h"

using namespace QTK;

namespace {
constexpr float kPi = 3.14159265358979f;

void ExpectNear(const Vector3F& a, const Vector3F& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}
}  // namespace

TEST(Matrix, RowVectorsTransformFirstMatrixFirst) {
  // Rotate a quarter turn about z, then move by (10, 0, 0).
  Matrix4F m = MatrixRotationZ(kPi / 2) * MatrixTranslation(10, 0, 0);
  // The point is first turned to (0, 1, 0) and then moved. The opposite order would turn (11, 0,
  // 0) into (0, 11, 0).
  ExpectNear(TransformCoord({1, 0, 0}, m), {10, 1, 0});
  // A normal takes the rotation but not the translation.
  ExpectNear(TransformNormal({1, 0, 0}, m), {0, 1, 0});
  // Rotation about an axis agrees with the per-axis rotations.
  Matrix4F ax = MatrixRotationAxis({0, 0, 5}, 0.7f);
  Matrix4F az = MatrixRotationZ(0.7f);
  // The axis (0, 0, 5) is not of unit length, so a match shows that its length does not leak into
  // the rotation.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(ax.m[i][j], az.m[i][j], 1e-6f);
  ExpectNear(TransformNormal({0, 1, 0}, MatrixRotationX(kPi / 2)), {0, 0, 1});
  ExpectNear(TransformNormal({0, 0, 1}, MatrixRotationY(kPi / 2)), {1, 0, 0});
}

TEST(Matrix, InverseAndSingular) {
  // The uneven scaling matters: a plain rotation could be inverted by transposing it, this product
  // cannot.
  Matrix4F m = MatrixScaling(2, 3, 4) * MatrixRotationAxis({1, 2, 3}, 1.1f) * MatrixTranslation(5, -6, 7);
  Matrix4F inv;
  ASSERT_TRUE(Inverse(m, inv));
  Matrix4F id = m * inv;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
  // A scale of 0 flattens y and cannot be undone. On failure the output matrix must keep its old
  // value.
  Matrix4F keep = MatrixTranslation(1, 2, 3);
  EXPECT_FALSE(Inverse(MatrixScaling(1, 0, 1), keep));
  EXPECT_EQ(keep, MatrixTranslation(1, 2, 3));
}

TEST(Matrix, ViewAndProjectionMapDepthToZeroOne) {
  Matrix4F view = MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
  ExpectNear(TransformCoord({0, 0, 0}, view), {0, 0, 10});
  Matrix4F proj = MatrixPerspectiveFovLH(kPi / 2, 1.0f, 1.0f, 100.0f);
  // After the division by w, the near plane at z = 1 maps to depth 0 and the far plane at z = 100
  // to depth 1.
  EXPECT_NEAR(TransformCoord({0, 0, 1}, proj).z, 0.0f, 1e-6f);
  EXPECT_NEAR(TransformCoord({0, 0, 100}, proj).z, 1.0f, 1e-6f);
  Matrix4F ortho = MatrixOrthoOffCenterLH(0, 100, 0, 50, 0, 10);
  ExpectNear(TransformCoord({100, 50, 10}, ortho), {1, 1, 1});
  ExpectNear(TransformCoord({0, 0, 0}, ortho), {-1, -1, 0});
}

TEST(Matrix, QuaternionsMatchMatrices) {
  QuaternionF a = QuaternionRotationAxis({0, 0, 1}, 0.5f);
  QuaternionF b = QuaternionRotationAxis({1, 0, 0}, 0.9f);
  // The quaternion product uses the same order as the matrices: a acts first, then b.
  Matrix4F fromQ = MatrixRotationQuaternion(a * b);
  Matrix4F fromM = MatrixRotationZ(0.5f) * MatrixRotationX(0.9f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(fromQ.m[i][j], fromM.m[i][j], 1e-5f);
  QuaternionF back = QuaternionRotationMatrix(fromM);
  QuaternionF ab = a * b;
  float d = back.x * ab.x + back.y * ab.y + back.z * ab.z + back.w * ab.w;
  // q and -q stand for the same rotation, so the sign of the result is open and the absolute dot
  // product is compared with 1.
  EXPECT_NEAR(std::fabs(d), 1.0f, 1e-5f);
  // A default quaternion has to be the identity for the halfway point to be a turn by 0.5.
  QuaternionF half = QuaternionSlerp(QuaternionF{}, QuaternionRotationAxis({0, 1, 0}, 1.0f), 0.5f);
  QuaternionF expect = QuaternionRotationAxis({0, 1, 0}, 0.5f);
  EXPECT_NEAR(half.y, expect.y, 1e-5f);
  EXPECT_NEAR(half.w, expect.w, 1e-5f);
  ExpectNear(Normalize3({0, 0, 0}), {0, 0, 0});
  ExpectNear(Normalize3({3, 0, 4}), {0.6f, 0, 0.8f});
}

TEST(Matrix, TruncationToIntegersSaturates) {
  // Values beyond the range stop at its ends and NaN gives 0, where a plain cast would be
  // undefined. 2147483648 is one past the largest i32, while 2147483520 is the largest float below
  // it and converts exactly.
  const struct {
    float value;
    QTK::i32 expected;
  } cases[] = {{1.9f, 1},          {-1.9f, -1},         {0.0f, 0},
               {2147483648.0f, 0x7fffffff}, {1e30f, 0x7fffffff}, {-2147483648.0f, -0x7fffffff - 1},
               {-1e30f, -0x7fffffff - 1}, {std::numeric_limits<float>::quiet_NaN(), 0},
               {std::numeric_limits<float>::infinity(), 0x7fffffff}, {2147483520.0f, 2147483520}};
  for (const auto& c : cases) EXPECT_EQ(QTK::TruncateToI32(c.value), c.expected) << c.value;
}

TEST(Matrix, PlanesFromPointNormalNormaliseAndTransform) {
  const Plane4F p = PlaneFromPointNormal({1, 2, 3}, {0, 0, 2});
  EXPECT_EQ(p.a, 0.0f);
  EXPECT_EQ(p.c, 2.0f);
  // The normal is kept at its given length, so d = -(2 * 3) = -6; normalising then divides all
  // four values by 2.
  EXPECT_EQ(p.d, -6.0f);
  const Plane4F n = PlaneNormalize(p);
  EXPECT_FLOAT_EQ(n.c, 1.0f);
  EXPECT_FLOAT_EQ(n.d, -3.0f);
  EXPECT_FLOAT_EQ(PlaneDotCoord(n, {7, -7, 5}), 2.0f);  // signed distance once normalised
  // A zero normal clears d as well, instead of dividing 4 by zero.
  const Plane4F zero = PlaneNormalize({0, 0, 0, 4});
  EXPECT_EQ(zero.d, 0.0f);

  // Moving a plane by T goes through the inverse transpose of T: points moved by
  // T keep their signed distance to the moved plane.
  const Matrix4F t = MatrixRotationAxis({1, -1, 2}, 0.9f) * MatrixTranslation(3, -4, 5);
  Matrix4F inv;
  ASSERT_TRUE(Inverse(t, inv));
  const Plane4F moved = PlaneTransform(n, Transpose(inv));
  // For the plane z = 3 these points have distances 0, 0, -3 and 7, so both sides and the plane
  // itself are covered.
  for (const Vector3F& q : {Vector3F{0, 0, 3}, Vector3F{1, 2, 3}, Vector3F{-4, 8, 0}, Vector3F{2, 2, 10}})
    EXPECT_NEAR(PlaneDotCoord(moved, TransformCoord(q, t)), PlaneDotCoord(n, q), 1e-4f);
}

TEST(Matrix, LinePlaneIntersectionNormalisingAndProjection) {
  // A line meets the plane z = 5 beyond its segment; a parallel one misses.
  const Plane4F top = PlaneFromPointNormal({0, 0, 5}, {0, 0, -1});
  Vector3F hit{9, 9, 9};
  // z rises by 1 per step, so the plane is reached after 5 steps, at x = 1 + 5 = 6.
  ASSERT_TRUE(PlaneIntersectLine(top, {1, 2, 0}, {2, 2, 1}, hit));
  ExpectNear(hit, {6, 2, 5});
  EXPECT_FALSE(PlaneIntersectLine(top, {0, 0, 0}, {1, 0, 0}, hit));
  // The miss must leave the earlier hit untouched.
  ExpectNear(hit, {6, 2, 5});

  const Vector2F n = Normalize2({3, -4});
  EXPECT_NEAR(n.x, 0.6f, 1e-6f);
  EXPECT_NEAR(n.y, -0.8f, 1e-6f);
  const Vector2F zero = Normalize2({0, 0});
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);

  // The centre of the view lands in the viewport's centre; a point up and to
  // the right lands above and right of it; depth maps into the range.
  const Matrix4F view = MatrixLookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
  const Matrix4F projection = MatrixPerspectiveFovLH(kPi / 2, 1.0f, 1.0f, 100.0f);
  // y is not set, and the expected centre at 50 = 100 / 2 relies on it being 0 by default.
  ViewportF viewport;
  viewport.x = 10;
  viewport.width = 200;
  viewport.height = 100;
  viewport.minZ = 1;
  viewport.maxZ = 100;
  ExpectNear(Vec3Project({0, 0, 1}, viewport, projection, view, Matrix4F::Identity()), {110, 50, 1}, 1e-3f);
  // At depth 2 with a right-angle view, x and y become 0.5. The screen position is 110 + 0.5 * 100
  // = 160 across and 50 - 0.5 * 50 = 25 down, since screen y grows downward.
  const Vector3F p = Vec3Project({1, 1, 2}, viewport, projection, view, Matrix4F::Identity());
  EXPECT_NEAR(p.x, 160.0f, 1e-3f);
  EXPECT_NEAR(p.y, 25.0f, 1e-3f);
  EXPECT_GT(p.z, 1.0f);
  EXPECT_LT(p.z, 100.0f);
}
