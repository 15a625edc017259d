// Component-wise comparisons of vectors and matrices within a tolerance.
#pragma once
#include <gtest/gtest.h>

#include "qtk/sys/math/crMatrix.h"

namespace VnxMathTest {

// Compares vectors and matrices one element at a time, so a failure points at the element that is
// off; a tolerance of 0 asks for equal values, and NaN never passes.
inline void ExpectVec(const QTK::Vector3F& got, const QTK::Vector3F& want, float tol = 1e-6f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

inline void ExpectMatrix(const QTK::Matrix4F& got, const QTK::Matrix4F& want, float tol = 1e-5f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], tol) << i << "," << j;
}

}  // namespace VnxMathTest
