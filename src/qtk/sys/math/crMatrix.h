// Single-precision vectors, matrices and quaternions in the row-vector
// convention: a point transforms as v * M, a matrix's fourth row holds the
// translation, and M1 * M2 applies M1 first. Matrices are transposed only where
// they are handed to a shader. Compiled without fused multiply-adds so that
// results are the same on every build.
#pragma once
#include "qtk/sys/math/crIntersect.h"

namespace QTK {

struct Vector2F {
  float x = 0, y = 0;
};

struct Vector4F {
  float x = 0, y = 0, z = 0, w = 0;
};

inline Vector3F operator+(const Vector3F& a, const Vector3F& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3F operator-(const Vector3F& a, const Vector3F& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3F operator-(const Vector3F& a) { return {-a.x, -a.y, -a.z}; }
inline Vector3F operator*(const Vector3F& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3F operator*(float s, const Vector3F& a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3F operator/(const Vector3F& a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline Vector3F& operator+=(Vector3F& a, const Vector3F& b) { a = a + b; return a; }
inline Vector3F& operator-=(Vector3F& a, const Vector3F& b) { a = a - b; return a; }
inline Vector3F& operator*=(Vector3F& a, float s) { a = a * s; return a; }
inline bool operator==(const Vector3F& a, const Vector3F& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

float Length3(const Vector3F& v);
float LengthSq3(const Vector3F& v);
// The unit vector along v; the zero vector stays zero.
Vector3F Normalize3(const Vector3F& v);
Vector3F Lerp3(const Vector3F& a, const Vector3F& b, float t);
Vector3F Min3(const Vector3F& a, const Vector3F& b);
Vector3F Max3(const Vector3F& a, const Vector3F& b);

// m[row][column]; rows 0-2 are the transformed axes, row 3 the translation.
struct Matrix4F {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  static Matrix4F Identity() { return {}; }
  static Matrix4F Zero();
  float* Data() { return &m[0][0]; }
  const float* Data() const { return &m[0][0]; }
  Vector3F Row3(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
  void SetRow3(int r, const Vector3F& v) { m[r][0] = v.x; m[r][1] = v.y; m[r][2] = v.z; }
  bool operator==(const Matrix4F& o) const;
};

Matrix4F operator*(const Matrix4F& a, const Matrix4F& b);
Matrix4F Transpose(const Matrix4F& a);
// The inverse by cofactors; a singular matrix gives false and leaves out unchanged.
bool Inverse(const Matrix4F& a, Matrix4F& out, float* determinant = nullptr);
float Determinant(const Matrix4F& a);

Matrix4F MatrixTranslation(float x, float y, float z);
Matrix4F MatrixScaling(float x, float y, float z);
Matrix4F MatrixRotationX(float radians);
Matrix4F MatrixRotationY(float radians);
Matrix4F MatrixRotationZ(float radians);
// Rotation by the angle about the axis (normalised here), counter-clockwise
// when looking from the axis towards the origin, as the Direct3D helpers do.
Matrix4F MatrixRotationAxis(const Vector3F& axis, float radians);
// Left-handed view and projection matrices with depth 0..1.
Matrix4F MatrixLookAtLH(const Vector3F& eye, const Vector3F& at, const Vector3F& up);
Matrix4F MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix4F MatrixOrthoLH(float width, float height, float zNear, float zFar);
Matrix4F MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar);

// v * M with w = 1, divided by the resulting w.
Vector3F TransformCoord(const Vector3F& v, const Matrix4F& m);
// v * M with w = 0 (direction, no translation).
Vector3F TransformNormal(const Vector3F& v, const Matrix4F& m);
// v * M with w = 1, keeping the resulting w.
Vector4F Transform(const Vector3F& v, const Matrix4F& m);
Vector4F Transform(const Vector4F& v, const Matrix4F& m);

// A plane as the coefficients of a*x + b*y + c*z + d = 0; (a, b, c) is its normal.
struct Plane4F {
  float a = 0, b = 0, c = 0, d = 0;
};

// The plane through the point with that normal: (n, -point . n).
Plane4F PlaneFromPointNormal(const Vector3F& point, const Vector3F& normal);
// All four coefficients divided by the length of the normal; a plane with a zero
// normal becomes all zeros.
Plane4F PlaneNormalize(const Plane4F& p);
// (a, b, c, d) * M as a row vector. To move a plane by a transform T, pass the
// inverse transpose of T.
Plane4F PlaneTransform(const Plane4F& p, const Matrix4F& m);
// a*x + b*y + c*z + d: the signed distance of the point for a normalised plane.
float PlaneDotCoord(const Plane4F& p, const Vector3F& v);
// Where the line through a and b meets the plane: false (out untouched) when
// the line is parallel to it. The point may lie outside the segment.
bool PlaneIntersectLine(const Plane4F& p, const Vector3F& a, const Vector3F& b, Vector3F& out);

// The unit vector along v; the zero vector stays zero.
Vector2F Normalize2(const Vector2F& v);

// A viewport as the projection maps into it: pixel origin and size, depth range.
struct ViewportF {
  float x = 0, y = 0, width = 0, height = 0, minZ = 0, maxZ = 1;
};
// v * world * view * projection divided by w, mapped into the viewport: x grows
// right from its left edge, y down from its top, z from minZ to maxZ.
Vector3F Vec3Project(const Vector3F& v, const ViewportF& viewport, const Matrix4F& projection, const Matrix4F& view,
                     const Matrix4F& world);

struct QuaternionF {
  float x = 0, y = 0, z = 0, w = 1;
};

QuaternionF QuaternionRotationAxis(const Vector3F& axis, float radians);
QuaternionF QuaternionRotationMatrix(const Matrix4F& m);
QuaternionF QuaternionNormalize(const QuaternionF& q);
// q1 * q2 applies q1 first, like the matrices.
QuaternionF operator*(const QuaternionF& q1, const QuaternionF& q2);
QuaternionF QuaternionSlerp(const QuaternionF& a, const QuaternionF& b, float t);
Matrix4F MatrixRotationQuaternion(const QuaternionF& q);

// Truncation toward zero that is defined for every float: values beyond the
// 32-bit range give its nearest limit, NaN gives 0.
i32 TruncateToI32(float value);

}  // namespace QTK
