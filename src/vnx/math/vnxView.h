// A camera's projection parameters, its frame and the matrices derived from them.
// The owner keeps the fields of view and the aspect consistent with each other
// and calls UpdateProjection after changing the frame or any parameter.
#pragma once
#include "vnx/math/vnxFrame.h"

namespace VNX {

struct View {
  float fovY = 1.287f;          // radians; projection, top and bottom planes
  float fovX = 1.5707964f;      // radians; left and right planes, screen rays
  float aspect = 1.0f;          // width / height
  float zNear = 1.0f;
  float zFar = 2047.0f;
  float distanceModifier = 1.0f;  // written by SetDistanceModifier only
  QTK::Vector2F projectionOffset;  // x, y translation after the projection
  Frame frame;
  Matrix4F view;          // world to camera
  Matrix4F viewRotation;  // the view matrix without translation
  Matrix4F projection;    // perspective, then the projection offset

  // The initial parameters above with an unplaced frame, then UpdateProjection.
  // The distance modifier is left as it is.
  void InitDefaults();
  void UpdateProjection();
  // k x 1.1 / (sqrt(1 - f.z^2 / |f|^2) + 0.1) with f the frame's forward row: k
  // for a horizontal view, 11 k looking straight down.
  void SetDistanceModifier(float k);
};

}  // namespace VNX
