/*
 * Carries a box through a matrix by transforming its eight corners and keeping the smallest and
 * largest value per axis, so a turned box is still enclosed.
 */
#include "vnx/particles/parBounds.h"

namespace VNX {

void TransformBoxBounds(float box[6], const QTK::Matrix4F& m) {
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  // Bits 0 to 2 of k pick min or max per axis: k = 5 is min x, max y, min z.
  for (int k = 0; k < 8; ++k) {
    const float x = (k & 1) ? box[0] : box[3];
    const float y = (k & 2) ? box[1] : box[4];
    const float z = (k & 4) ? box[2] : box[5];
    float t[3];
    for (int c = 0; c < 3; ++c) t[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
    for (int c = 0; c < 3; ++c) {
      if (k == 0) {
        lo[c] = hi[c] = t[c];
      } else if (t[c] < lo[c]) {
        lo[c] = t[c];
      } else if (t[c] > hi[c]) {
        hi[c] = t[c];
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    box[c] = lo[c];
    box[3 + c] = hi[c];
  }
}

}  // namespace VNX
