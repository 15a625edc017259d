// World-space clip planes with the sphere and box tests of the scene build and
// the terrain quadtree. A point is inside a plane when a*x + b*y + c*z + d > 0.
#pragma once
#include "qtk/sys/math/crIntersect.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

struct View;

// The result of a cull test when the shape lies wholly outside one tested plane.
inline constexpr QTK::i32 kCullOutside = 0x40000000;
// A mask that tests every plane in use.
inline constexpr QTK::i32 kCullAllPlanes = (1 << 28) - 1;

// Where an axis-aligned box lies against a plane: 1 inside (its corner nearest the
// negative side gives more than -0.001), -1 outside (its corner farthest to the
// positive side gives less than 0.001), 0 when the plane cuts it.
QTK::i32 ClassifyBoxPlane(const QTK::BoxF& box, const QTK::Plane4F& plane);

struct Frustum {
  static constexpr int kMaxPlanes = 28;

  QTK::Plane4F planes[kMaxPlanes];
  QTK::i32 planeCount = 0;
  QTK::u8 valid = 0;

  // The six planes of the view in world space, normals pointing inwards, in the
  // order near, far, left, right, bottom, top.
  void Build(const View& view);
  // Both tests look only at the planes whose bit is set in the mask and return
  // kCullOutside when the shape lies outside one of them, otherwise the bits of
  // the tested planes it crosses (0 when inside all). Passing a parent's result
  // as the mask skips the planes the parent lies inside.
  QTK::i32 CullSphere(const QTK::SphereF& sphere, QTK::i32 mask) const;
  QTK::i32 CullBox(const QTK::BoxF& box, QTK::i32 mask) const;
};

}  // namespace VNX
