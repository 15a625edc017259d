/*
 * Turns a view's angles and depth range into six world-space planes and sorts spheres and boxes
 * against them. Build reads the view matrix as it stands, so UpdateProjection must have run first.
 * The cull tests walk the planes by mask, stop at the first one that excludes the shape, and
 * gather a bit for each plane it crosses.
 */
#include "vnx/math/vnxFrustum.h"

#include <cmath>

#include "vnx/math/vnxView.h"

namespace VNX {

using QTK::i32;
using QTK::Plane4F;
using QTK::Vector3F;

i32 ClassifyBoxPlane(const QTK::BoxF& box, const Plane4F& plane) {
  Vector3F nearCorner, farCorner;
  // The signs of the normal pick both corners, so two dot products settle all eight.
  nearCorner.x = plane.a >= 0.0f ? box.min.x : box.max.x;
  nearCorner.y = plane.b >= 0.0f ? box.min.y : box.max.y;
  nearCorner.z = plane.c >= 0.0f ? box.min.z : box.max.z;
  farCorner.x = plane.a >= 0.0f ? box.max.x : box.min.x;
  farCorner.y = plane.b >= 0.0f ? box.max.y : box.min.y;
  farCorner.z = plane.c >= 0.0f ? box.max.z : box.min.z;
  if (QTK::PlaneDotCoord(plane, nearCorner) > -0.001f) return 1;
  if (QTK::PlaneDotCoord(plane, farCorner) < 0.001f) return -1;
  return 0;
}

void Frustum::Build(const View& view) {
  float hx = view.fovX * 0.5f, hy = view.fovY * 0.5f;
  float cx = std::cos(hx), sx = std::sin(hx), cy = std::cos(hy), sy = std::sin(hy);
  const Vector3F origin{0, 0, 0};
  // Half the field of view sets each side normal: at 45 degrees the left one is (0.707, 0, 0.707),
  // and the edge point (-1, 0, 1) gives 0.
  const Plane4F camera[6] = {
      QTK::PlaneFromPointNormal({0, 0, view.zNear}, {0, 0, 1}),
      QTK::PlaneFromPointNormal({0, 0, view.zFar}, {0, 0, -1}),
      QTK::PlaneFromPointNormal(origin, {cx, 0, sx}),
      QTK::PlaneFromPointNormal(origin, {-cx, 0, sx}),
      QTK::PlaneFromPointNormal(origin, {0, cy, sy}),
      QTK::PlaneFromPointNormal(origin, {0, -cy, sy}),
  };
  // A camera-space plane goes to world space through the inverse transpose of
  // the camera-to-world transform, which is the transposed view matrix.
  const QTK::Matrix4F toWorld = QTK::Transpose(view.view);
  // Under a rigid view matrix, unit normals make the plane value a distance, which CullSphere
  // compares with the radius.
  for (int i = 0; i < 6; ++i) planes[i] = QTK::PlaneTransform(QTK::PlaneNormalize(camera[i]), toWorld);
  planeCount = 6;
  valid = 1;
}

i32 Frustum::CullSphere(const QTK::SphereF& sphere, i32 mask) const {
  i32 result = 0;
  for (i32 i = 0; i < planeCount && i < kMaxPlanes; ++i) {
    if (!(mask & (1 << i))) continue;
    float s = QTK::PlaneDotCoord(planes[i], sphere.centre);
    if (s > sphere.radius + 0.001f) continue;
    if (s < -sphere.radius - 0.001f) return kCullOutside;
    result |= 1 << i;
  }
  return result;
}

i32 Frustum::CullBox(const QTK::BoxF& box, i32 mask) const {
  if (mask == 0) return 0;
  i32 result = 0;
  for (i32 i = 0; i < planeCount && i < kMaxPlanes; ++i) {
    if (!(mask & (1 << i))) continue;
    i32 side = ClassifyBoxPlane(box, planes[i]);
    // kCullOutside is bit 30, above the 28 plane bits. Passed on as a mask it selects no plane and
    // yields 0, so a caller must stop at it.
    if (side < 0) return kCullOutside;
    if (side == 0) result |= 1 << i;
  }
  return result;
}

}  // namespace VNX
