// The view's derived matrices and distance modifier, and the frustum's planes and
// cull tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "vnx/math/vnxFrustum.h"
#include "vnx/math/vnxView.h"

using namespace QTK;
using namespace VNX;

namespace {

// Builds a view from its horizontal angle. The defaults go in first because they would overwrite
// the fields set after them, and UpdateProjection runs last because it derives the matrices from
// those fields.
View ViewAt(const Vector3F& eye, const Vector3F& target, float fovX, float aspect) {
  View v;
  v.InitDefaults();
  v.fovX = fovX;
  v.aspect = aspect;
  // Keeps tan(fovY / 2) = tan(fovX / 2) / aspect. With fovX = 1.5708 and aspect 2 the tangent is
  // 0.5 and fovY is about 0.927.
  v.fovY = 2 * std::atan(std::tan(fovX / 2) / aspect);
  // LookAt takes the target before the eye, the reverse of this function's own parameters.
  v.frame.LookAt(target, eye, {0, 0, 1});
  v.UpdateProjection();
  return v;
}

// The default view placed at the origin, looking along +z.
View OriginView() {
  View v;
  v.InitDefaults();
  // InitDefaults leaves the position as NaN, so it has to be set before the matrices are derived
  // from it.
  v.frame.SetPosition({0, 0, 0});
  v.UpdateProjection();
  return v;
}

// The writable overload lets a loop over the axes fill in a box; an index other than 0 or 1 means
// z.
float& Axis(Vector3F& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
float Axis(const Vector3F& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

float RandomIn(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

Vector3F RandomPoint(std::mt19937& rng, float range) {
  // A braced list is evaluated left to right, so the draws always go to x, y, z in that order and
  // a fixed seed repeats the same points.
  return {RandomIn(rng, -range, range), RandomIn(rng, -range, range), RandomIn(rng, -range, range)};
}

// The box against every plane by all eight corners.
i32 BoxByCorners(const Frustum& f, const BoxF& b, i32 mask) {
  if (mask == 0) return 0;
  i32 result = 0;
  for (int i = 0; i < f.planeCount; ++i) {
    // Planes missing from the mask are not tested and never appear in the result.
    if (!(mask & (1 << i))) continue;
    float lo = 1e30f, hi = -1e30f;
    for (int k = 0; k < 8; ++k) {
      // The bits of k pick the corner: k = 5 takes max x, min y and max z.
      const Vector3F c{k & 1 ? b.max.x : b.min.x, k & 2 ? b.max.y : b.min.y, k & 4 ? b.max.z : b.min.z};
      const float s = PlaneDotCoord(f.planes[i], c);
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
    // Wholly inside this plane, within the tolerance. This test comes before the outside test, so
    // a flat box lying in the plane itself (lo = hi = 0) counts as inside.
    if (lo > -0.001f) continue;
    // One plane with the whole box behind it settles the answer, whatever bits were gathered
    // before.
    if (hi < 0.001f) return kCullOutside;
    // The box straddles this plane, so its bit stays set, and a box within this one still has to
    // be tested against it.
    result |= 1 << i;
  }
  return result;
}

}  // namespace

TEST(View, InitDefaultsAndDerivedMatrices) {
  View v;
  // Values unlike the defaults, so that a field InitDefaults resets can be told from one it leaves
  // alone.
  v.fovX = 3;
  v.projectionOffset = {5, 5};
  v.distanceModifier = 7;
  v.InitDefaults();
  EXPECT_EQ(v.fovY, 1.287f);
  EXPECT_EQ(v.fovX, 1.5707964f);
  EXPECT_EQ(v.aspect, 1.0f);
  EXPECT_EQ(v.zNear, 1.0f);
  EXPECT_EQ(v.zFar, 2047.0f);
  EXPECT_EQ(v.projectionOffset.x, 0.0f);
  EXPECT_EQ(v.distanceModifier, 7.0f);  // not part of the defaults
  // NaN compares unequal even to itself, hence isnan. The caller has to place the view before
  // using its matrices.
  EXPECT_TRUE(std::isnan(v.frame.position.x));
  EXPECT_EQ(v.projection, MatrixPerspectiveFovLH(1.287f, 1.0f, 1.0f, 2047.0f));

  View w = ViewAt({1, 2, 3}, {4, -2, 0}, 1.2f, 1.5f);
  // The offset reaches the projection matrix through UpdateProjection, so it is called again after
  // the change.
  w.projectionOffset = {0.25f, -0.5f};
  w.UpdateProjection();
  EXPECT_EQ(w.view, w.frame.GetViewMatrix(false));
  Matrix4F rotation = w.view;
  // Row 3 holds the translation; clearing it leaves the pure rotation that viewRotation must
  // equal.
  rotation.SetRow3(3, {0, 0, 0});
  EXPECT_EQ(w.viewRotation, rotation);
  // The offset moves the projected point after the perspective.
  const Vector3F p{4, -2, 0};
  const Vector4F plain = Transform(TransformCoord(p, w.view), MatrixPerspectiveFovLH(w.fovY, 1.5f, 1, 2047));
  const Vector4F moved = Transform(TransformCoord(p, w.view), w.projection);
  // The offset is multiplied by w, so after the divide it is a constant shift of 0.25 in x and
  // -0.5 in y, whatever the depth.
  EXPECT_NEAR(moved.x, plain.x + 0.25f * plain.w, 1e-4f);
  EXPECT_NEAR(moved.y, plain.y - 0.5f * plain.w, 1e-4f);
  EXPECT_NEAR(moved.z, plain.z, 1e-4f);
}

TEST(View, DistanceModifierGrowsTowardsTheGround) {
  struct Case {
    Vector3F forward;
    float k;
    float want;
  };
  const float s = std::sqrt(0.5f);
  // The expected values follow k * 1.1 / (h + 0.1), where h is the horizontal length of forward:
  // level gives 1, straight up or down 1.1 / 0.1 = 11, and 45 degrees down about 1.36. The row of
  // length 3 still expects 1, not 1.1 / 3.1 = 0.35.
  for (const Case& c : {Case{{0, 1, 0}, 1, 1.0f}, Case{{1, 0, 0}, 2.5f, 2.5f}, Case{{0, 0, -1}, 1, 11.0f},
                        Case{{0, 0, 1}, 1, 11.0f}, Case{{0, s, -s}, 1, 1.1f / (s + 0.1f)},
                        Case{{0, 3, 0}, 1, 1.0f}}) {
    View v;
    v.frame.forward = c.forward;
    v.SetDistanceModifier(c.k);
    EXPECT_FLOAT_EQ(v.distanceModifier, c.want) << c.forward.x << c.forward.y << c.forward.z;
  }
}

TEST(Frustum, PlanesAgreeWithTheProjection) {
  // A point lies inside all six planes exactly when the view and projection put
  // it inside the clip volume.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    const Vector3F eye = RandomPoint(rng, 50);
    const Vector3F target = eye + RandomPoint(rng, 10);
    const View v = ViewAt(eye, target, RandomIn(rng, 0.5f, 2.0f), RandomIn(rng, 0.6f, 2.0f));
    Frustum f;
    f.Build(v);
    ASSERT_EQ(f.planeCount, 6);
    ASSERT_EQ(f.valid, 1);
    for (int i = 0; i < 6; ++i) {
      const Plane4F& p = f.planes[i];
      // The cull tests compare signed distances with radii and a fixed tolerance, which needs
      // plane normals of unit length.
      EXPECT_NEAR(std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c), 1.0f, 1e-5f);
    }
    const Matrix4F viewProj = v.view * v.projection;
    int inside = 0;
    for (int n = 0; n < 500; ++n) {
      const Vector3F p = eye + RandomPoint(rng, 30);
      const Vector4F c = Transform(p, viewProj);
      // Points within one percent of w from a clip boundary count as neither in nor out, so
      // rounding and the cull tolerance cannot fail the test.
      const float margin = 1e-2f * std::fabs(c.w);
      // Depth runs from 0 to w here, while x and y run from -w to w.
      const bool clipIn = c.w > 0 && std::fabs(c.x) < c.w - margin && std::fabs(c.y) < c.w - margin &&
                          c.z > margin && c.z < c.w - margin;
      const bool clipOut = c.w <= 0 || std::fabs(c.x) > c.w + margin || std::fabs(c.y) > c.w + margin ||
                           c.z < -margin || c.z > c.w + margin;
      // A sphere of radius 0 is a point. A result of 0 means no plane outside or touched, so the
      // point is well inside.
      const bool planesIn = f.CullSphere({p, 0}, kCullAllPlanes) == 0;
      const bool planesOut = f.CullSphere({p, 0}, kCullAllPlanes) == kCullOutside;
      if (clipIn) {
        EXPECT_TRUE(planesIn);
      }
      // Only "not inside" is asked for here: a point barely past a plane may return that plane's
      // bit instead of kCullOutside.
      if (clipOut) {
        EXPECT_FALSE(planesIn);
      }
      if (planesOut) {
        EXPECT_FALSE(clipIn);
      }
      inside += clipIn;
    }
    // Without a single point inside, the checks on inside points would have passed without testing
    // anything.
    EXPECT_GT(inside, 0);
  }
}

TEST(Frustum, SphereToleranceAndMasks) {
  Frustum f;
  f.Build(OriginView());
  // The near plane is z = 1; a unit sphere's signed distance is z - 1.
  struct Case {
    float z;
    i32 mask;
    i32 want;
  };
  // A centre at -0.0005 is 1.0005 behind the near plane, within radius plus 0.001, so it still
  // touches; at -0.002 it is outside. In the last row the mask skips the near plane, and the four
  // side planes, which meet at the origin, all cut the sphere: 0x3c.
  for (const Case& c : {Case{-0.0005f, 1, 1}, Case{-0.002f, 1, kCullOutside}, Case{2.0015f, 1, 0},
                        Case{1.9995f, 1, 1}, Case{-50, 0, 0}, Case{0.5f, 0x3e, 0x3c}}) {
    EXPECT_EQ(f.CullSphere({{0, 0, c.z}, 1}, c.mask), c.want) << c.z << " mask " << c.mask;
  }
  // Far plane at 2047: a unit sphere at 2048.5 is outside, with or without the
  // other planes; without the far plane's bit nothing culls it.
  EXPECT_EQ(f.CullSphere({{0, 0, 2048.5f}, 1}, kCullAllPlanes), kCullOutside);
  // Bit 1 is the far plane, so mask 2 tests it alone and 0x3d tests all the others.
  EXPECT_EQ(f.CullSphere({{0, 0, 2048.5f}, 1}, 2), kCullOutside);
  EXPECT_EQ(f.CullSphere({{0, 0, 2048.5f}, 1}, 0x3d), 0);
  EXPECT_EQ(f.CullSphere({{0, 0, 2046.5f}, 1}, kCullAllPlanes), 2);
  // Mask 0 answers 0 even for a box far outside, and a degenerate box is a point.
  EXPECT_EQ(f.CullBox({{0, 0, -100}, {1, 1, -99}}, 0), 0);
  EXPECT_EQ(f.CullBox({{0, 0, -100}, {1, 1, -99}}, kCullAllPlanes), kCullOutside);
  EXPECT_EQ(f.CullBox({{0, 0, 10}, {0, 0, 10}}, kCullAllPlanes), 0);
  // From z = 0 to 3 the box crosses the near plane and, close to the eye, all four side planes;
  // only the far plane's bit stays clear.
  EXPECT_EQ(f.CullBox({{-1, -1, 0}, {1, 1, 3}}, kCullAllPlanes), 0x3d);
}

TEST(Frustum, ClassifyBoxPlaneTolerance) {
  const Plane4F p{0, 0, 1, 0};  // z > 0 inside
  const Plane4F q{0, 0, -1, 0};  // z < 0 inside: the corners swap
  struct Case {
    Plane4F plane;
    float lo, hi;
    i32 want;
  };
  // 1 means inside, -1 outside and 0 straddling, with 0.001 of slack. For q the distance is -z, so
  // a box from -5 to 0.0009 spans -0.0009 to 5 and counts as inside.
  for (const Case& c : {Case{p, -0.0009f, 5, 1}, Case{p, -0.0011f, 5, 0}, Case{p, -5, 0.0009f, -1},
                        Case{p, -5, 0.0011f, 0}, Case{q, -5, 0.0009f, 1}, Case{q, 0.0009f, 5, -1},
                        Case{q, -1, 1, 0}}) {
    EXPECT_EQ(ClassifyBoxPlane({{-1, -1, c.lo}, {1, 1, c.hi}}, c.plane), c.want) << c.lo << " " << c.hi;
  }
}

TEST(Frustum, RandomShapesAgreeWithPlaneByPlaneTestsAndParentMasks) {
  std::mt19937 rng(11);
  for (int round = 0; round < 10; ++round) {
    const Vector3F eye = RandomPoint(rng, 20);
    const View v = ViewAt(eye, eye + RandomPoint(rng, 5), RandomIn(rng, 0.7f, 1.8f), RandomIn(rng, 0.75f, 1.8f));
    Frustum f;
    f.Build(v);
    for (int n = 0; n < 2000; ++n) {
      // A parent box and a child box inside it.
      const Vector3F a = eye + RandomPoint(rng, 60), b = eye + RandomPoint(rng, 60);
      const BoxF parent{Min3(a, b), Max3(a, b)};
      BoxF child;
      for (int axis = 0; axis < 3; ++axis) {
        const float lo = Axis(parent.min, axis), hi = Axis(parent.max, axis);
        const float p0 = lo + (hi - lo) * RandomIn(rng, 0, 1), p1 = lo + (hi - lo) * RandomIn(rng, 0, 1);
        // Rounding in lo + (hi - lo) * t may step past an end; the clamp keeps the child truly
        // within the parent, which the mask checks below rely on.
        Axis(child.min, axis) = std::clamp(std::min(p0, p1), lo, hi);
        Axis(child.max, axis) = std::clamp(std::max(p0, p1), lo, hi);
      }
      const i32 parentResult = f.CullBox(parent, kCullAllPlanes);
      ASSERT_EQ(parentResult, BoxByCorners(f, parent, kCullAllPlanes));
      const i32 childAll = f.CullBox(child, kCullAllPlanes);
      ASSERT_EQ(childAll, BoxByCorners(f, child, kCullAllPlanes));
      // Walking a hierarchy depends on this: a child of an outside parent is outside, and
      // otherwise testing only the planes the parent straddled gives the same answer as testing
      // all six.
      if (parentResult == kCullOutside)
        ASSERT_EQ(childAll, kCullOutside);
      else
        ASSERT_EQ(f.CullBox(child, parentResult), childAll);

      // A parent sphere and a child sphere inside it.
      const SphereF ps{eye + RandomPoint(rng, 60), RandomIn(rng, 0.1f, 20)};
      const float cr = ps.radius * RandomIn(rng, 0, 0.5f);
      // The offset is at most 0.9 of the difference in radii, so the child stays inside. With
      // radii 10 and 4 it is at most 5.4, and 5.4 + 4 = 9.4 is below 10.
      const SphereF cs{ps.centre + Normalize3(RandomPoint(rng, 1)) * ((ps.radius - cr) * RandomIn(rng, 0, 0.9f)),
                       cr};
      for (const SphereF& s : {ps, cs}) {
        i32 want = 0;
        // Stops at the first plane that rejects the sphere, so no plane bit is mixed into
        // kCullOutside.
        for (int i = 0; i < 6 && want != kCullOutside; ++i) {
          const float d = PlaneDotCoord(f.planes[i], s.centre);
          if (d < -s.radius - 0.001f) want = kCullOutside;
          else if (d <= s.radius + 0.001f) want |= 1 << i;
        }
        ASSERT_EQ(f.CullSphere(s, kCullAllPlanes), want);
      }
      const i32 sphereParent = f.CullSphere(ps, kCullAllPlanes);
      const i32 sphereChild = f.CullSphere(cs, kCullAllPlanes);
      // The same parent and child rule as for the boxes.
      if (sphereParent == kCullOutside)
        ASSERT_EQ(sphereChild, kCullOutside);
      else
        ASSERT_EQ(f.CullSphere(cs, sphereParent), sphereChild);
    }
  }
}
