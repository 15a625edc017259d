// The placement every camera writes and every render object keeps: three axis
// rows, a position and a uniform scale, 13 floats in that order. Coordinates are
// render units (world units / 100, z up), left-handed, row vectors.
#pragma once
#include <cstddef>
#include <limits>
#include <type_traits>

#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crPoint.h"

namespace QTK {
class IPersistStream;
}

namespace VNX {

using QTK::Matrix4F;
using QTK::Vector3F;

struct Frame {
  Vector3F right{1, 0, 0};    // row 0, the frame's x axis
  Vector3F up{0, 1, 0};       // row 1
  Vector3F forward{0, 0, 1};  // row 2; a camera looks along it
  // An unplaced frame has a quiet NaN in x; anything computed from it is NaN.
  Vector3F position{std::numeric_limits<float>::quiet_NaN(), 0, 0};
  float scale = 1.0f;

  // forward = normalize(target - eye), right = normalize(up x forward), the up
  // row = forward x right, position = eye; the scale stays.
  void LookAt(const Vector3F& target, const Vector3F& eye, const Vector3F& upHint);
  // World to frame: the transposed rows (divided by the scale unless it is exactly
  // 1 or ignoreScale is set), translation -position . row for each row.
  Matrix4F GetViewMatrix(bool ignoreScale) const;
  // The rows become the upper-left 3x3 of the matrix.
  void SetRotationFromMatrix(const Matrix4F& m);
  // The rows as a matrix with no translation, and the same transposed.
  Matrix4F RotationToMatrix() const;
  Matrix4F RotationToMatrixTransposed() const;
  void SetPosition(const Vector3F& p) { position = p; }
  void SetScale(float s) { scale = s; }
  // Back to the unplaced state: identity rows, position (NaN, 0, 0), scale 1.
  void SetIdentity() { *this = Frame{}; }
};

inline constexpr int kFrameFloats = 13;

// The game context's camera record and the save game's camera part are these 13
// floats with nothing between them.
static_assert(std::is_standard_layout_v<Frame>);
static_assert(sizeof(Frame) == kFrameFloats * sizeof(float));
static_assert(offsetof(Frame, up) == 3 * sizeof(float));
static_assert(offsetof(Frame, forward) == 6 * sizeof(float));
static_assert(offsetof(Frame, position) == 9 * sizeof(float));
static_assert(offsetof(Frame, scale) == 12 * sizeof(float));

// The frame as a 4x4 matrix: rows 0-2 are the axes times the scale (not multiplied
// when the scale is exactly 1), row 3 the position; fourth column (0, 0, 0, 1).
Matrix4F MatrixFrom3x4(const Frame& frame);
// Back from a matrix: the scale is the length of row 0's first three components;
// the rows are divided by it unless it is within 1e-5 of 1.
Frame MatrixTo3x4(const Matrix4F& m);

// Writes or reads the 13 floats in order through the stream's Float. Reading
// changes the frame only when all 13 were read.
void PersistMatrix(QTK::IPersistStream* stream, Frame* frame);

// Render units to integer world units: x 100, + 0.1, truncated toward zero and
// saturated (NaN gives 0).
QTK::Point ToWorldPoint(const Vector3F& v);
// Integer world units to render units (x 0.01).
Vector3F ToRenderUnits(const QTK::Point& p);

}  // namespace VNX
