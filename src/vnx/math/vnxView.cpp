/*
 * Fills a view's parameters and derives its matrices and distance factor from them and the frame.
 */
#include "vnx/math/vnxView.h"

#include <cmath>

namespace VNX {

void View::InitDefaults() {
  fovY = 1.287f;
  fovX = 1.5707964f;
  aspect = 1.0f;
  zNear = 1.0f;
  zFar = 2047.0f;
  projectionOffset = {0, 0};
  frame.SetIdentity();
  // The unplaced position is NaN, so the view matrix has a NaN translation until the frame is
  // placed and UpdateProjection runs again.
  UpdateProjection();
}

void View::UpdateProjection() {
  view = frame.GetViewMatrix(false);
  viewRotation = frame.RotationToMatrixTransposed();
  projection = QTK::MatrixPerspectiveFovLH(fovY, aspect, zNear, zFar) *
               QTK::MatrixTranslation(projectionOffset.x, projectionOffset.y, 0.0f);
}

void View::SetDistanceModifier(float k) {
  const Vector3F& f = frame.forward;
  float horizontal = std::sqrt(1.0f - f.z * f.z / (f.x * f.x + f.y * f.y + f.z * f.z));
  distanceModifier = k * 1.1f / (horizontal + 0.1f);
}

}  // namespace VNX
