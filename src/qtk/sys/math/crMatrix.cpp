/*
 * Builds, combines and applies row-vector transforms, with planes and quaternions that follow the
 * same conventions. The matrix builders start from the identity and overwrite the entries that
 * differ, except the perspective one, which starts from zeros. Transform multiplies a row vector
 * by a matrix; TransformCoord adds the divide by w, and Vec3Project carries a point along that
 * path into viewport pixels. Planes travel through the same Transform as four-component rows.
 * Quaternions convert to and from matrices with matching signs and order, so a rotation can be
 * composed in either form. No state is shared between calls.
 */
#include "qtk/sys/math/crMatrix.h"

#include <cmath>

namespace QTK {

float LengthSq3(const Vector3F& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
float Length3(const Vector3F& v) { return std::sqrt(LengthSq3(v)); }

Vector3F Normalize3(const Vector3F& v) {
  float len = Length3(v);
  // Only an exactly zero length is caught, which includes components so small that their squares
  // underflow to zero.
  if (len == 0.0f) return {0, 0, 0};
  return {v.x / len, v.y / len, v.z / len};
}

// t is not clamped, so values outside 0..1 extrapolate along the line.
Vector3F Lerp3(const Vector3F& a, const Vector3F& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

Vector3F Min3(const Vector3F& a, const Vector3F& b) {
  // fmin and fmax ignore a NaN when the other operand is a number, so one bad component does not
  // spread into a running minimum or maximum.
  return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}

Vector3F Max3(const Vector3F& a, const Vector3F& b) {
  return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

Matrix4F Matrix4F::Zero() {
  Matrix4F r;
  for (auto& row : r.m)
    for (float& v : row) v = 0;
  return r;
}

bool Matrix4F::operator==(const Matrix4F& o) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != o.m[i][j]) return false;
  return true;
}

Matrix4F operator*(const Matrix4F& a, const Matrix4F& b) {
  // The product is built in a local, so an assignment such as a = a * b reads its operands intact.
  Matrix4F r = Matrix4F::Zero();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

Matrix4F Transpose(const Matrix4F& a) {
  Matrix4F r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

// Cofactor expansion over 2x2 sub-determinants of the upper and lower halves.
static float Cofactors(const Matrix4F& a, float inv[16]) {
  const float* m = a.Data();
  // s0 to s5 are the 2x2 determinants of rows 0 and 1, c0 to c5 those of rows 2 and 3. Each s
  // pairs with the c of the complementary columns: s0 uses columns 0 and 1, c5 columns 2 and 3.
  float s0 = m[0] * m[5] - m[4] * m[1];
  float s1 = m[0] * m[6] - m[4] * m[2];
  float s2 = m[0] * m[7] - m[4] * m[3];
  float s3 = m[1] * m[6] - m[5] * m[2];
  float s4 = m[1] * m[7] - m[5] * m[3];
  float s5 = m[2] * m[7] - m[6] * m[3];
  float c5 = m[10] * m[15] - m[14] * m[11];
  float c4 = m[9] * m[15] - m[13] * m[11];
  float c3 = m[9] * m[14] - m[13] * m[10];
  float c2 = m[8] * m[15] - m[12] * m[11];
  float c1 = m[8] * m[14] - m[12] * m[10];
  float c0 = m[8] * m[13] - m[12] * m[9];
  float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // inv receives the adjugate, that is the cofactors already transposed but not yet divided by the
  // determinant. Determinant passes null to skip this work.
  if (inv) {
    inv[0] = m[5] * c5 - m[6] * c4 + m[7] * c3;
    inv[1] = -m[1] * c5 + m[2] * c4 - m[3] * c3;
    inv[2] = m[13] * s5 - m[14] * s4 + m[15] * s3;
    inv[3] = -m[9] * s5 + m[10] * s4 - m[11] * s3;
    inv[4] = -m[4] * c5 + m[6] * c2 - m[7] * c1;
    inv[5] = m[0] * c5 - m[2] * c2 + m[3] * c1;
    inv[6] = -m[12] * s5 + m[14] * s2 - m[15] * s1;
    inv[7] = m[8] * s5 - m[10] * s2 + m[11] * s1;
    inv[8] = m[4] * c4 - m[5] * c2 + m[7] * c0;
    inv[9] = -m[0] * c4 + m[1] * c2 - m[3] * c0;
    inv[10] = m[12] * s4 - m[13] * s2 + m[15] * s0;
    inv[11] = -m[8] * s4 + m[9] * s2 - m[11] * s0;
    inv[12] = -m[4] * c3 + m[5] * c1 - m[6] * c0;
    inv[13] = m[0] * c3 - m[1] * c1 + m[2] * c0;
    inv[14] = -m[12] * s3 + m[13] * s1 - m[14] * s0;
    inv[15] = m[8] * s3 - m[9] * s1 + m[10] * s0;
  }
  return det;
}

float Determinant(const Matrix4F& a) { return Cofactors(a, nullptr); }

bool Inverse(const Matrix4F& a, Matrix4F& out, float* determinant) {
  // The cofactors go to a local array first, so out may be the same matrix as a and stays
  // untouched on failure.
  float inv[16];
  float det = Cofactors(a, inv);
  // The determinant is reported before the singularity test, so the caller gets it even when the
  // result is false.
  if (determinant) *determinant = det;
  if (det == 0.0f || !std::isfinite(det)) return false;
  float r = 1.0f / det;
  float* o = out.Data();
  for (int i = 0; i < 16; ++i) o[i] = inv[i] * r;
  return true;
}

Matrix4F MatrixTranslation(float x, float y, float z) {
  Matrix4F r;
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}

Matrix4F MatrixScaling(float x, float y, float z) {
  Matrix4F r;
  r.m[0][0] = x;
  r.m[1][1] = y;
  r.m[2][2] = z;
  return r;
}

// A positive angle turns +y towards +z; in the same way MatrixRotationY turns +z towards +x, and
// MatrixRotationZ turns +x towards +y.
Matrix4F MatrixRotationX(float a) {
  Matrix4F r;
  float c = std::cos(a), s = std::sin(a);
  r.m[1][1] = c; r.m[1][2] = s;
  r.m[2][1] = -s; r.m[2][2] = c;
  return r;
}

Matrix4F MatrixRotationY(float a) {
  Matrix4F r;
  float c = std::cos(a), s = std::sin(a);
  r.m[0][0] = c; r.m[0][2] = -s;
  r.m[2][0] = s; r.m[2][2] = c;
  return r;
}

Matrix4F MatrixRotationZ(float a) {
  Matrix4F r;
  float c = std::cos(a), s = std::sin(a);
  r.m[0][0] = c; r.m[0][1] = s;
  r.m[1][0] = -s; r.m[1][1] = c;
  return r;
}

Matrix4F MatrixRotationAxis(const Vector3F& axis, float a) {
  // The axis must not be zero: n would then be zero too, leaving cos(a) on the diagonal, which is
  // a scale and not a rotation. For the axis (0, 0, 1) the entries reduce to those of
  // MatrixRotationZ.
  Vector3F n = Normalize3(axis);
  float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
  Matrix4F r;
  r.m[0][0] = t * n.x * n.x + c;
  r.m[0][1] = t * n.x * n.y + s * n.z;
  r.m[0][2] = t * n.x * n.z - s * n.y;
  r.m[1][0] = t * n.x * n.y - s * n.z;
  r.m[1][1] = t * n.y * n.y + c;
  r.m[1][2] = t * n.y * n.z + s * n.x;
  r.m[2][0] = t * n.x * n.z + s * n.y;
  r.m[2][1] = t * n.y * n.z - s * n.x;
  r.m[2][2] = t * n.z * n.z + c;
  return r;
}

Matrix4F MatrixLookAtLH(const Vector3F& eye, const Vector3F& at, const Vector3F& up) {
  Vector3F z = Normalize3(at - eye);
  Vector3F x = Normalize3(Cross3(up, z));
  // z and x are perpendicular unit vectors, so y needs no normalising. If up is parallel to the
  // viewing direction, or eye equals at, x and y collapse to zero and the matrix is singular.
  Vector3F y = Cross3(z, x);
  Matrix4F r;
  // The camera axes fill the columns, which makes the rotation part the inverse of the camera's
  // own orientation. The last row then moves eye to the origin.
  r.m[0][0] = x.x; r.m[0][1] = y.x; r.m[0][2] = z.x;
  r.m[1][0] = x.y; r.m[1][1] = y.y; r.m[1][2] = z.y;
  r.m[2][0] = x.z; r.m[2][1] = y.z; r.m[2][2] = z.z;
  r.m[3][0] = -Dot3(x, eye);
  r.m[3][1] = -Dot3(y, eye);
  r.m[3][2] = -Dot3(z, eye);
  return r;
}

Matrix4F MatrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
  // Starting from zeros matters for m[3][3]: the identity's 1 there would be added to the w that
  // the divide uses.
  Matrix4F r = Matrix4F::Zero();
  float ys = 1.0f / std::tan(fovY * 0.5f);
  r.m[0][0] = ys / aspect;
  r.m[1][1] = ys;
  r.m[2][2] = zf / (zf - zn);
  // m[2][3] copies view-space z into w, so the later divide shrinks distant points. With zn = 1
  // and zf = 101 the depth entries are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101 / 101
  // = 1. zn and zf must differ.
  r.m[2][3] = 1.0f;
  r.m[3][2] = -zn * zf / (zf - zn);
  return r;
}

Matrix4F MatrixOrthoLH(float w, float h, float zn, float zf) {
  Matrix4F r;
  r.m[0][0] = 2.0f / w;
  r.m[1][1] = 2.0f / h;
  r.m[2][2] = 1.0f / (zf - zn);
  r.m[3][2] = zn / (zn - zf);
  return r;
}

Matrix4F MatrixOrthoOffCenterLH(float l, float rt, float b, float t, float zn, float zf) {
  Matrix4F r;
  r.m[0][0] = 2.0f / (rt - l);
  r.m[1][1] = 2.0f / (t - b);
  r.m[2][2] = 1.0f / (zf - zn);
  // The offsets move the centre of the box to 0. With l = 0 and rt = 800 the scale is 1/400 and
  // the offset -1, so x = 0 maps to -1 and x = 800 to 1.
  r.m[3][0] = (l + rt) / (l - rt);
  r.m[3][1] = (t + b) / (b - t);
  r.m[3][2] = zn / (zn - zf);
  return r;
}

Vector4F Transform(const Vector4F& v, const Matrix4F& m) {
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2],
          v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3]};
}

Vector4F Transform(const Vector3F& v, const Matrix4F& m) { return Transform(Vector4F{v.x, v.y, v.z, 1.0f}, m); }

Vector3F TransformCoord(const Vector3F& v, const Matrix4F& m) {
  Vector4F r = Transform(v, m);
  // With w = 0 there is no finite point, so the undivided components are returned. A negative w
  // still divides, which mirrors points behind the eye of a perspective projection.
  if (r.w == 0.0f) return {r.x, r.y, r.z};
  return {r.x / r.w, r.y / r.w, r.z / r.w};
}

Vector3F TransformNormal(const Vector3F& v, const Matrix4F& m) {
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

Plane4F PlaneFromPointNormal(const Vector3F& point, const Vector3F& normal) {
  return {normal.x, normal.y, normal.z, -Dot3(point, normal)};
}

Plane4F PlaneNormalize(const Plane4F& p) {
  float len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
  if (len == 0.0f) return {0, 0, 0, 0};
  // d is divided along with the normal, so the plane keeps the same set of points.
  return {p.a / len, p.b / len, p.c / len, p.d / len};
}

Plane4F PlaneTransform(const Plane4F& p, const Matrix4F& m) {
  Vector4F r = Transform(Vector4F{p.a, p.b, p.c, p.d}, m);
  return {r.x, r.y, r.z, r.w};
}

float PlaneDotCoord(const Plane4F& p, const Vector3F& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

bool PlaneIntersectLine(const Plane4F& p, const Vector3F& a, const Vector3F& b, Vector3F& out) {
  const Vector3F d = b - a;
  const float along = p.a * d.x + p.b * d.y + p.c * d.z;
  if (along == 0.0f) return false;
  // t is the plane's value at a over its change along d, hence the minus sign below. For the plane
  // z = 2, a.z = 5 and b.z = 1: along = -4, t = 3 / -4 = -0.75, and z = 5 - (-4)(-0.75) = 2.
  const float t = (p.a * a.x + p.b * a.y + p.c * a.z + p.d) / along;
  out = a - d * t;
  return true;
}

Vector2F Normalize2(const Vector2F& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y);
  if (length == 0.0f) return {0, 0};
  return {v.x / length, v.y / length};
}

Vector3F Vec3Project(const Vector3F& v, const ViewportF& viewport, const Matrix4F& projection, const Matrix4F& view,
                     const Matrix4F& world) {
  const Vector3F c = TransformCoord(v, world * view * projection);
  // Clip-space y points up but viewport y points down, hence 1 - c.y. In an 800 by 600 viewport at
  // the origin, c = (0.5, 0.5) lands on x = 600, y = 150.
  return {viewport.x + viewport.width * (1.0f + c.x) * 0.5f, viewport.y + viewport.height * (1.0f - c.y) * 0.5f,
          viewport.minZ + c.z * (viewport.maxZ - viewport.minZ)};
}

QuaternionF QuaternionRotationAxis(const Vector3F& axis, float a) {
  Vector3F n = Normalize3(axis);
  // The half angle is used because the quaternion enters twice when it rotates a vector;
  // MatrixRotationQuaternion shows this in its products of two components.
  float s = std::sin(a * 0.5f);
  return {n.x * s, n.y * s, n.z * s, std::cos(a * 0.5f)};
}

QuaternionF QuaternionNormalize(const QuaternionF& q) {
  float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (len == 0.0f) return {0, 0, 0, 0};
  return {q.x / len, q.y / len, q.z / len, q.w / len};
}

// Hamilton product q2 (x) q1: the rotation of q1 followed by that of q2.
QuaternionF operator*(const QuaternionF& q1, const QuaternionF& q2) {
  // Swapping the names lets the body be the plain product p q, in which q acts first.
  const QuaternionF& p = q2;
  const QuaternionF& q = q1;
  return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
          p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
          p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
          p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

QuaternionF QuaternionSlerp(const QuaternionF& a, const QuaternionF& b0, float t) {
  QuaternionF b = b0;
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation, so a negative dot product is handled by negating b, which
  // makes the blend take the shorter arc. Both inputs are expected to have unit length.
  if (d < 0.0f) {
    d = -d;
    b = {-b.x, -b.y, -b.z, -b.w};
  }
  float wa, wb;
  // Near-parallel inputs would divide by a sine close to zero, and rounding can push d above 1,
  // where acos gives NaN, so they are blended linearly. The result is not renormalised; at this
  // threshold its length falls short of 1 by about 0.0001 at worst.
  if (d > 0.9995f) {
    wa = 1.0f - t;
    wb = t;
  } else {
    float theta = std::acos(d);
    float s = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

// q must have unit length, since it is not normalised here. For a quarter turn about z, z and w
// are both about 0.7071, so zz = wz = 0.5 and the first row becomes (0, 1, 0), as in
// MatrixRotationZ.
Matrix4F MatrixRotationQuaternion(const QuaternionF& q) {
  Matrix4F r;
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  r.m[0][0] = 1.0f - 2.0f * (yy + zz); r.m[0][1] = 2.0f * (xy + wz); r.m[0][2] = 2.0f * (xz - wy);
  r.m[1][0] = 2.0f * (xy - wz); r.m[1][1] = 1.0f - 2.0f * (xx + zz); r.m[1][2] = 2.0f * (yz + wx);
  r.m[2][0] = 2.0f * (xz + wy); r.m[2][1] = 2.0f * (yz - wx); r.m[2][2] = 1.0f - 2.0f * (xx + yy);
  return r;
}

QuaternionF QuaternionRotationMatrix(const Matrix4F& mm) {
  const auto& m = mm.m;
  // The upper 3x3 part must be a pure rotation without scale. The trace then equals 4w² - 1, so s
  // in the first branch is 4w.
  float trace = m[0][0] + m[1][1] + m[2][2];
  QuaternionF q;
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q.w = 0.25f * s;
    q.x = (m[1][2] - m[2][1]) / s;
    q.y = (m[2][0] - m[0][2]) / s;
    q.z = (m[0][1] - m[1][0]) / s;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
    q.w = (m[1][2] - m[2][1]) / s;
    q.x = 0.25f * s;
    q.y = (m[0][1] + m[1][0]) / s;
    q.z = (m[2][0] + m[0][2]) / s;
  } else if (m[1][1] > m[2][2]) {
    float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
    q.w = (m[2][0] - m[0][2]) / s;
    q.x = (m[0][1] + m[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (m[1][2] + m[2][1]) / s;
  } else {
    float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
    q.w = (m[0][1] - m[1][0]) / s;
    q.x = (m[2][0] + m[0][2]) / s;
    q.y = (m[1][2] + m[2][1]) / s;
    q.z = 0.25f * s;
  }
  return q;
}

i32 TruncateToI32(float value) {
  // Only NaN differs from itself. It has to be caught first because both range tests below are
  // false for it.
  if (!(value == value)) return 0;
  // The bound is 2^31, which a float holds exactly, unlike 2^31 - 1. These tests must precede the
  // cast, which is undefined for values out of range; within range it drops the fraction, so -2.7
  // gives -2.
  if (value >= 2147483648.0f) return 0x7fffffff;
  if (value <= -2147483648.0f) return -0x7fffffff - 1;
  return static_cast<i32>(value);
}

}  // namespace QTK
