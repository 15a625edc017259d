// Free geometry functions of the renderer: the ray-triangle test, the sun
// direction from two angles, the screen-plane rotation of camera-facing
// particles and the conversions between bone matrices and render matrices.
// Row vectors throughout (p * M, translation in row 3).
#pragma once
#include "qtk/sys/math/crMatrix.h"

namespace VNX {

using QTK::Matrix4F;
using QTK::Vector3F;
using QTK::Vector4F;

// A bone matrix in column-vector form: three rows of four, the translation in
// the fourth column.
struct Matrix3x4 {
  float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// Two-sided ray-triangle test (Moeller-Trumbore). A ray within 0.001 of the
// triangle's plane (by the determinant) misses, so does a triangle behind the
// origin. On a hit, *hit (when given) receives o + t d with t in units of d.
bool RayTriangleIntersect(const Vector3F& a, const Vector3F& b, const Vector3F& c, const Vector3F& origin,
                          const Vector3F& direction, Vector3F* hit = nullptr);

// The direction (1, 0, 0, 1) turned by RotationY(height) then RotationZ(width),
// angles in degrees clamped to [0, 360] and [0, 180]: height 0 is horizontal at
// azimuth width, height 90 points down (z = -1).
Vector4F& SunDirection(float widthDegrees, float heightDegrees, Vector4F& out);

// With d' the direction through the upper 3x3 of m and e its projection onto the
// xy plane (both normalised): r1 = m * RotationAxis(d' x e, angle between them),
// r2 the rotation about the same axis by the opposite angle. A direction along
// the z axis has no projection: then r1 = m and r2 = identity.
void ScreenPlaneRotation(const Vector3F& direction, const Matrix4F& m, Matrix4F& r1, Matrix4F& r2);

// Column-vector 3x4 to the same transform as a row-vector 4x4, and back (the 4x4
// input's fourth column is dropped).
void Matrix3x4To4x4(const Matrix3x4& in, Matrix4F& out);
void Matrix4x4To3x4(const Matrix4F& in, Matrix3x4& out);

// A render object hands a bone matrix out (GetBoneMatrix) as a 3x4 block in the
// first twelve floats of a 4x4, the rest left alone. StoreBoneBlock writes such
// a block; BoneBlockTo4x4 reads it back as a row-vector 4x4.
void StoreBoneBlock(const Matrix3x4& in, Matrix4F* out);
Matrix4F BoneBlockTo4x4(const Matrix4F& block);

// out[i] = -(row i . translation): the translation of the inverse of a rigid
// transform.
void InverseTranslation(const Matrix4F& m, Vector3F& out);

}  // namespace VNX
