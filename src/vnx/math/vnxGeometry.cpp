/*
 * Free functions over vectors and matrices that share no state: a ray test, two direction helpers,
 * and converters between the column-vector bone layout and the row-vector render layout.
 * BoneBlockTo4x4 reads what StoreBoneBlock wrote and leaves the transposition to Matrix3x4To4x4.
 */
#include "vnx/math/vnxGeometry.h"

#include <algorithm>
#include <cmath>

namespace VNX {

using QTK::Cross3;
using QTK::Dot3;

bool RayTriangleIntersect(const Vector3F& a, const Vector3F& b, const Vector3F& c, const Vector3F& origin,
                          const Vector3F& direction, Vector3F* hit) {
  const Vector3F e1 = b - a, e2 = c - a;
  const Vector3F p = Cross3(direction, e2);
  const float det = Dot3(e1, p);
  // det grows with the triangle's size and the direction's length, so the 0.001 limit is not a
  // pure angle; it also keeps the division below away from zero.
  if (det > -0.001f && det < 0.001f) return false;
  const float inv = 1.0f / det;
  const Vector3F t = origin - a;
  // u and v are the hit's weights for b and c, so neither is negative and their sum is at most 1.
  const float u = Dot3(t, p) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  const Vector3F q = Cross3(t, e1);
  const float v = Dot3(direction, q) * inv;
  if (v < 0.0f || v > 1.0f || u + v < 0.0f || u + v > 1.0f) return false;
  const float distance = Dot3(e2, q) * inv;
  if (distance < 0.0f) return false;
  if (hit) *hit = origin + direction * distance;
  return true;
}

Vector4F& SunDirection(float widthDegrees, float heightDegrees, Vector4F& out) {
  constexpr float kDegToRad = 3.141592654f / 180.0f;
  const float width = std::clamp(widthDegrees, 0.0f, 360.0f);
  const float height = std::clamp(heightDegrees, 0.0f, 180.0f);
  const Matrix4F m = QTK::MatrixRotationY(height * kDegToRad) * QTK::MatrixRotationZ(width * kDegToRad);
  out = QTK::Transform(Vector4F{1, 0, 0, 1}, m);
  return out;
}

void ScreenPlaneRotation(const Vector3F& direction, const Matrix4F& m, Matrix4F& r1, Matrix4F& r2) {
  const Vector3F d = QTK::Normalize3(QTK::TransformNormal(direction, m));
  const Vector3F flat{d.x, d.y, 0.0f};
  // A vertical direction has no horizontal part to normalise. On both paths r1 * r2 equals m, up
  // to rounding.
  if (QTK::LengthSq3(flat) == 0.0f) {
    r1 = m;
    r2 = Matrix4F::Identity();
    return;
  }
  const Vector3F e = QTK::Normalize3(flat);
  // Rounding can push the dot product of two unit vectors past 1, where acos gives NaN.
  const float angle = std::acos(std::clamp(Dot3(d, e), -1.0f, 1.0f));
  const Vector3F axis = Cross3(d, e);
  r1 = m * QTK::MatrixRotationAxis(axis, angle);
  r2 = QTK::MatrixRotationAxis(axis, -angle);
}

void Matrix3x4To4x4(const Matrix3x4& in, Matrix4F& out) {
  for (int k = 0; k < 4; ++k) {
    // The transposition moves the translation: in.m[0][3] lands in out.m[3][0].
    for (int i = 0; i < 3; ++i) out.m[k][i] = in.m[i][k];
    out.m[k][3] = k < 3 ? 0.0f : 1.0f;
  }
}

void Matrix4x4To3x4(const Matrix4F& in, Matrix3x4& out) {
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) out.m[i][k] = in.m[k][i];
}

void StoreBoneBlock(const Matrix3x4& in, Matrix4F* out) {
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) out->m[i][k] = in.m[i][k];
}

Matrix4F BoneBlockTo4x4(const Matrix4F& block) {
  Matrix3x4 in;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) in.m[i][k] = block.m[i][k];
  Matrix4F out;
  Matrix3x4To4x4(in, out);
  return out;
}

void InverseTranslation(const Matrix4F& m, Vector3F& out) {
  const Vector3F t = m.Row3(3);
  // This holds for unit, perpendicular rows; identity rows with translation (5, 0, 0) give (-5, 0,
  // 0).
  out = {-Dot3(m.Row3(0), t), -Dot3(m.Row3(1), t), -Dot3(m.Row3(2), t)};
}

}  // namespace VNX
