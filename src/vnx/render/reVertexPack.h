// Vertex packing shared by the mesh loaders: normals as a device colour,
// positions as four 16-bit integers, texture coordinates as two, and the
// product of two bone matrices. Every rounding is to the nearest integer with
// halves to even.
#pragma once
#include "qtk/sys/qtkTypes.h"
#include "vnx/math/vnxGeometry.h"

namespace VNX {

// round((c + 1) x 127.5) of a component expected in [-1, 1], as a 32-bit word
// (values outside the range give numbers outside 0..255).
QTK::u32 PackUnitByte(float c);
// Each component c becomes PackUnitByte(c); x goes to the red byte
// (bits 16-23), y to green, z to blue, alpha is 0.
QTK::u32 PackNormal(const float n[3]);
// (w << 24) | (x << 16) | (y << 8) | z of the four PackUnitByte values: a device
// colour with red = x, green = y, blue = z, alpha = w. The bytes are combined
// with OR, so a value outside [-1, 1] spills into its neighbour.
void PackVector4(float x, float y, float z, float w, QTK::u32& out);
// round(v) cut to 16 bits (its low 16 bits, as two's complement).
QTK::u16 PackFixed(double v);
// out[0..2] = round(v[i] x scale) cut to 16 bits, out[3] = 1.
void PackPosition(QTK::u16 out[4], const float v[3], QTK::i32 scale);
// round(uv x 5000) cut to 16 bits.
void PackTexCoord(const float uv[2], QTK::u16& u, QTK::u16& v);
// out = b after a: rotation b.r x a.r, translation b.r x a.t + b.t. `out` may
// be one of the inputs.
void MultiplyAffine(Matrix3x4& out, const Matrix3x4& a, const Matrix3x4& b);

}  // namespace VNX
