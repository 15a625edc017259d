/*
 * Builds a frame from an eye and a target, turns frames into matrices and back, streams them, and
 * converts between render units and integer world units. The axis rows carry the rotation: LookAt
 * and SetRotationFromMatrix fill them, and both matrix builders start from RotationToMatrix, the
 * view matrix in its transposed form. MatrixTo3x4 reverses MatrixFrom3x4, measuring the scale on
 * row 0 before it divides the rows by it.
 */
#include "vnx/math/vnxFrame.h"

#include <cmath>

#include "qtk/sys/persist/psPersistStream.h"

namespace VNX {

using QTK::Cross3;
using QTK::Dot3;
using QTK::Normalize3;

void Frame::LookAt(const Vector3F& target, const Vector3F& eye, const Vector3F& upHint) {
  forward = Normalize3(target - eye);
  // Facing +x with an up hint of +z, the cross product is (0, 1, 0) and the next line gives up =
  // (0, 0, 1); swapped operands would point right along -y.
  right = Normalize3(Cross3(upHint, forward));
  up = Cross3(forward, right);
  position = eye;
}

Matrix4F Frame::GetViewMatrix(bool ignoreScale) const {
  Matrix4F r = RotationToMatrixTransposed();
  if (scale != 1.0f && !ignoreScale)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] /= scale;
  r.m[3][0] = -Dot3(position, right);
  r.m[3][1] = -Dot3(position, up);
  r.m[3][2] = -Dot3(position, forward);
  return r;
}

void Frame::SetRotationFromMatrix(const Matrix4F& m) {
  right = m.Row3(0);
  up = m.Row3(1);
  forward = m.Row3(2);
}

Matrix4F Frame::RotationToMatrix() const {
  Matrix4F r;
  r.SetRow3(0, right);
  r.SetRow3(1, up);
  r.SetRow3(2, forward);
  return r;
}

Matrix4F Frame::RotationToMatrixTransposed() const { return QTK::Transpose(RotationToMatrix()); }

Matrix4F MatrixFrom3x4(const Frame& frame) {
  Matrix4F r = frame.RotationToMatrix();
  if (frame.scale != 1.0f) {
    r.SetRow3(0, frame.right * frame.scale);
    r.SetRow3(1, frame.up * frame.scale);
    r.SetRow3(2, frame.forward * frame.scale);
  }
  r.SetRow3(3, frame.position);
  return r;
}

Frame MatrixTo3x4(const Matrix4F& m) {
  Frame f;
  f.scale = QTK::Length3(m.Row3(0));
  f.SetRotationFromMatrix(m);
  // The negated test sends a NaN scale through the division as well.
  if (!(std::fabs(f.scale - 1.0f) < 1e-5f)) {
    f.right = f.right / f.scale;
    f.up = f.up / f.scale;
    f.forward = f.forward / f.scale;
  }
  f.position = m.Row3(3);
  return f;
}

void PersistMatrix(QTK::IPersistStream* stream, Frame* frame) {
  // Read into a copy, so that a record cut short leaves the frame as it was.
  Frame copy = *frame;
  Vector3F* rows[] = {&copy.right, &copy.up, &copy.forward, &copy.position};
  for (Vector3F* row : rows) {
    stream->Float(&row->x);
    stream->Float(&row->y);
    stream->Float(&row->z);
  }
  stream->Float(&copy.scale);
  if (!stream->IsWriting()) *frame = copy;
}

QTK::Point ToWorldPoint(const Vector3F& v) {
  // The added 0.1 lifts a product that rounding left just short of a whole number: 122.99999
  // becomes 123.09999 and truncates to 123, not 122.
  return QTK::Point(QTK::SaturatingTrunc(v.x * 100.0f + 0.1f), QTK::SaturatingTrunc(v.y * 100.0f + 0.1f),
                    QTK::SaturatingTrunc(v.z * 100.0f + 0.1f));
}

Vector3F ToRenderUnits(const QTK::Point& p) {
  return {static_cast<float>(p.x) * 0.01f, static_cast<float>(p.y) * 0.01f, static_cast<float>(p.z) * 0.01f};
}

}  // namespace VNX
