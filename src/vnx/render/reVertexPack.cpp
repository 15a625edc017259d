/*
 * Converts floating-point vertex data to 16-bit integers and packed bytes, and multiplies affine
 * matrices. Nothing is clamped, so callers must keep components within range.
 */
#include "vnx/render/reVertexPack.h"

#include <cmath>

namespace VNX {

namespace {

// Nearest integer, halves to even (the default rounding mode), cut to 16 bits.
QTK::u16 Round16(double v) { return static_cast<QTK::u16>(static_cast<QTK::u32>(std::lrint(v))); }

}  // namespace

QTK::u16 PackFixed(double v) { return Round16(v); }

// -1 gives 0 and 1 gives 255; 0 gives 127.5, which rounds to the even 128.
QTK::u32 PackUnitByte(float c) { return static_cast<QTK::u32>(std::lrint((double(c) + 1.0) * 127.5)); }

QTK::u32 PackNormal(const float n[3]) {
  return PackUnitByte(n[0]) * 65536u + PackUnitByte(n[1]) * 256u + PackUnitByte(n[2]);
}

void PackVector4(float x, float y, float z, float w, QTK::u32& out) {
  out = (PackUnitByte(w) << 24) | (PackUnitByte(x) << 16) | (PackUnitByte(y) << 8) | PackUnitByte(z);
}

void PackPosition(QTK::u16 out[4], const float v[3], QTK::i32 scale) {
  // With scale 300, 1.5 becomes 450 and -1 becomes 65236, the 16-bit form of -300.
  for (int i = 0; i < 3; ++i) out[i] = Round16(double(v[i]) * scale);
  out[3] = 1;
}

void PackTexCoord(const float uv[2], QTK::u16& u, QTK::u16& v) {
  u = Round16(double(uv[0]) * 5000.0);
  v = Round16(double(uv[1]) * 5000.0);
}

void MultiplyAffine(Matrix3x4& out, const Matrix3x4& a, const Matrix3x4& b) {
  // Built in a local, since writing to out would alter an input still being read.
  Matrix3x4 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
      r.m[i][j] = j == 3 ? sum + b.m[i][3] : sum;
    }
  }
  out = r;
}

}  // namespace VNX
