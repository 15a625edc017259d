// The scene-building side of the shadow map over small terrains: the edge-ray
// trace, the light view, the terrain samples, the clipped caster tops and the
// fitted projection with its cull mode.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/shadow/reShadowmap.h"
#include "vnx/view/reRenderView.h"
#include "vnx_terrain/TerrainFixture.h"
#include "zmb/map/mpTerrain.h"

using QTK::Matrix4F;
using QTK::Vector3F;
using VNX::RenderParams;
using VNX::Shadowmap;

namespace {

// A plain of n x n vertices (200 world units apart) at ground height 100.
std::unique_ptr<ZMB::Terrain> Plain(int n) { return TerrainTest::MakeTerrain(n, n); }

void Near3(const Vector3F& a, const Vector3F& b, float tolerance, const char* what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// A camera in render units looking at the target.
void Place(VNX::RenderView& v, const Vector3F& eye, const Vector3F& target) {
  v.view.frame.LookAt(target, eye, {0, 0, 1});
  v.view.fovX = 1.5707964f;
  v.view.fovY = 1.287f;
}

class ShadowPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    VNX::ShadowFitPoints.clear();
    view.params->SetVector(RenderParams::kSunDirWorld, {0.0f, 0.0f, -1.0f, 1.0f});
  }
  VNX::RenderView view;
};

}  // namespace

// Eye 1900 world units above a plain of height 100: a ray (a, 0, -1) meets it
// 1900 a units away along x.
TEST_F(ShadowPoints, EdgeRaysFindWhereTheVisibleGroundEnds) {
  const auto plain = Plain(33);  // 6400 x 6400 world units
  const Vector3F eye{3200, 3200, 2000};
  const Vector3F down{0, 0, -1};
  struct Case {
    const char* name;
    Vector3F d1;
    float range;
    float farX;       // expected far hit x (world units)
    float tolerance;  // world units
    int tests;        // -1: not checked exactly
  };
  const Case cases[] = {
      // All thirds in range: the far hit is D1's own, three extra points.
      {"all in range", {1, 0, -1}, 5000, 5100, 6, 7},
      // Nothing beyond D0 in range: seven halvings of the first third.
      {"nothing beyond the first", {1, 0, -1}, 1, 3200, 0.5f, 1 + 1 + 7},
      // The range ends between the first and the second third.
      {"range ends", {2, 0, -1}, 2500, 3200 + 2500, 0.005f * 3800 + 6, -1},
      // The map ends (x = 6400) between the second third and D1.
      {"map ends", {2, 0, -1}, 1e6f, 6400, 0.005f * 3800 + 6, -1},
  };
  for (const Case& c : cases) {
    VNX::ShadowFitPoints.clear();
    VNX::ShadowRayFan fan;
    fan.terrain = plain.get();
    fan.eye = eye;
    fan.rangeSq = c.range * c.range;
    Vector3F first{-1, -1, -1}, far{-1, -1, -1};
    ASSERT_TRUE(Shadowmap::TraceEdgeRays(fan, down, c.d1, first, far, true)) << c.name;
    Near3(first, {32, 32, 1}, 0.06f, c.name);
    EXPECT_NEAR(far.x * 100.0f, c.farX, c.tolerance) << c.name;
    EXPECT_NEAR(far.y, 32.0f, 0.06f) << c.name;
    EXPECT_EQ(far.z, 1.0f) << c.name;
    const float dx = far.x * 100.0f - eye.x;
    EXPECT_LE(dx, c.range + 6.0f) << c.name;
    if (c.tests >= 0) {
      EXPECT_EQ(fan.rayTests, c.tests) << c.name;
    }
    // A bisection of a third takes at most 7 halvings.
    EXPECT_LE(fan.rayTests, 1 + 3 + 7 + 3) << c.name;
    if (far.x * 100.0f - eye.x < 1.0f) {
      EXPECT_TRUE(VNX::ShadowFitPoints.empty()) << c.name;
    } else {
      // The extra points lie at a quarter, a half and three quarters of the
      // good direction.
      ASSERT_EQ(VNX::ShadowFitPoints.size(), 3u) << c.name;
      const float reach = far.x * 100.0f - eye.x;
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(VNX::ShadowFitPoints[j].x * 100.0f - eye.x, reach * 0.25f * (j + 1), 12.0f) << c.name;
    }
  }
  // Without the flag no extra point is added.
  VNX::ShadowFitPoints.clear();
  VNX::ShadowRayFan fan{plain.get(), eye, 5000.0f * 5000.0f, 0};
  Vector3F first, far;
  ASSERT_TRUE(Shadowmap::TraceEdgeRays(fan, down, {1, 0, -1}, first, far, false));
  EXPECT_TRUE(VNX::ShadowFitPoints.empty());
  EXPECT_EQ(fan.rayTests, 4);
}

TEST_F(ShadowPoints, AMissingFirstRayWritesNothing) {
  const auto plain = Plain(33);
  const struct {
    const char* name;
    Vector3F eye, d0;
  } cases[] = {{"sky", {3200, 3200, 2000}, {0.2f, 0, 1}}, {"off the map", {3200, 3200, 2000}, {-1, 0, 0.01f}},
               {"under the ground", {3200, 3200, 50}, {0, 0, -1}}};
  for (const auto& c : cases) {
    VNX::ShadowRayFan fan{plain.get(), c.eye, 1e8f, 0};
    Vector3F first{7, 7, 7}, far{8, 8, 8};
    EXPECT_FALSE(Shadowmap::TraceEdgeRays(fan, c.d0, {1, 0, -1}, first, far, true)) << c.name;
    EXPECT_EQ(first, (Vector3F{7, 7, 7})) << c.name;
    EXPECT_EQ(far, (Vector3F{8, 8, 8})) << c.name;
    EXPECT_EQ(fan.rayTests, 1) << c.name;
    EXPECT_TRUE(VNX::ShadowFitPoints.empty()) << c.name;
  }
}

TEST_F(ShadowPoints, TheLightViewStandsInFrontOfTheCamera) {
  const float s = std::sqrt(0.5f);
  struct Case {
    const char* name;
    Vector3F forward;
    Vector3F sun;
    Vector3F flat;  // the horizontal forward expected
    Vector3F up;    // the light view's up expected
  };
  const Case cases[] = {
      {"straight down, vertical sun", {0, 0, -1}, {0, 0, -1}, {0, 1, 0}, {0, 1, 0}},
      {"slanted camera, slanted sun", {0.6f, 0.8f, -1.0f}, {s, 0, -s}, {0.6f, 0.8f, 0}, {1, 0, 0}},
      {"nearly down, nearly vertical sun", {0.05f, 0.05f, -1}, {0.05f, 0, -1}, {0, 1, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    view.view.frame.position = {10, 20, 30};
    view.view.frame.forward = c.forward;
    view.params->SetVector(RenderParams::kSunDirWorld, {c.sun.x, c.sun.y, c.sun.z, 1.0f});
    Shadowmap::ComputeLightView(view);
    const float range = VNX::Var::ShadowRange.Get();
    EXPECT_EQ(view.params->GetFloat(RenderParams::kShadowmapRange), range) << c.name;
    const Vector3F target = Vector3F{10, 20, 30} + c.flat * (0.3f * range);
    const Vector3F eye = target - c.sun * 140.0f;
    const Matrix4F expected = QTK::MatrixLookAtLH(eye, target, c.up);
    const Matrix4F& got = view.params->GetMatrix(RenderParams::kLightView);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got.m[r][k], expected.m[r][k], 1e-4f) << c.name << r << k;
    // The derived light matrices are stale again.
    EXPECT_NE(view.params->GetDirtyMask() & RenderParams::kLightViewDependents, 0u) << c.name;
  }
}

TEST_F(ShadowPoints, TerrainSamplesFollowTheColumnSwitches) {
  const auto plain = Plain(65);  // 128 render units square
  Place(view, {64, 20, 15}, {64, 40, 1});
  Shadowmap map(nullptr);
  struct Case {
    const char* name;
    int fewer, none;
    size_t minPoints, maxPoints;
  };
  const Case cases[] = {
      {"all columns", 0, 0, 4 + 6 + 2, 4 + 6 + 6 + 2},
      {"outer columns only", 1, 0, 4, 6},
      {"no terrain points", 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    TerrainTest::Vars vars;
    vars.Set(VNX::Var::NoAdditionalShadowPrecision, c.fewer).Set(VNX::Var::NewTerrainShadow, c.none);
    std::vector<Vector3F> points;
    const int before = map.GetRayTests();
    ASSERT_TRUE(map.CollectTerrainPoints(plain.get(), view, 120.0f, points)) << c.name;
    EXPECT_GE(points.size(), c.minPoints) << c.name;
    EXPECT_LE(points.size(), c.maxPoints) << c.name;
    EXPECT_GE(points.capacity(), 500u) << c.name;
    if (c.none) {
      EXPECT_EQ(map.GetRayTests(), before) << c.name;
      continue;
    }
    if (c.fewer) {
      // Exactly the four column points, then what the corner rays hit.
      EXPECT_EQ(points.size() - 4, VNX::ShadowFitPoints.size()) << c.name;
    }
    // Left near, left far, right near, right far (by the camera's right
    // axis), on the ground (z = 1).
    const Vector3F right = view.view.frame.right;
    auto side = [&](const Vector3F& p) { return (p.x - 64.0f) * right.x + (p.y - 20.0f) * right.y; };
    EXPECT_LT(side(points[0]), 0.0f) << c.name;
    EXPECT_LT(side(points[1]), 0.0f) << c.name;
    EXPECT_GT(side(points[2]), 0.0f) << c.name;
    EXPECT_GT(side(points[3]), 0.0f) << c.name;
    EXPECT_LT(points[0].y, points[1].y) << c.name;
    EXPECT_LT(points[2].y, points[3].y) << c.name;
    for (const Vector3F& p : points) EXPECT_EQ(p.z, 1.0f) << c.name;
    EXPECT_GT(map.GetRayTests(), before + 2) << c.name;
  }
}

TEST_F(ShadowPoints, ABottomRayThatMissesLeavesNoPoints) {
  const auto plain = Plain(65);
  Shadowmap map(nullptr);
  // Looking up at the sky, and looking off the map from its edge.
  const struct {
    Vector3F eye, target;
  } cases[] = {{{64, 64, 15}, {64, 80, 40}}, {{1, 64, 5}, {-40, 64, 4}}};
  for (const auto& c : cases) {
    Place(view, c.eye, c.target);
    map.PreparePoints(plain.get(), view);
    EXPECT_TRUE(map.GetVisiblePoints().empty());
    EXPECT_EQ(map.GetView(), &view);
  }
  map.PreparePoints(nullptr, view);
  EXPECT_TRUE(map.GetVisiblePoints().empty());
}

TEST_F(ShadowPoints, CasterTopsAreClippedByTheSidesAndTheNearPlane) {
  Shadowmap map(nullptr);
  TerrainTest::Vars vars;
  vars.Set(VNX::Var::NewTerrainShadow, 1);
  Place(view, {0, -10, 5}, {0, 0, 0});
  map.PreparePoints(nullptr, view);
  ASSERT_TRUE(map.GetVisiblePoints().empty());
  // Left keeps x > -10, right x < 10, near y > 0.
  view.frustum.planes[0] = {0, 1, 0, 0};
  view.frustum.planes[2] = {1, 0, 0, 10};
  view.frustum.planes[3] = {-1, 0, 0, 10};
  const float box[6] = {-1, -1, 0, 1, 1, 2};
  struct Case {
    const char* name;
    Vector3F at;
    size_t added;
  };
  const Case cases[] = {{"inside", {0, 5, 0}, 4},
                        {"across the left side", {-10, 5, 0}, 4},
                        {"across the right side and the near plane", {10, 0, 0}, 4},
                        {"beyond the right side", {20, 5, 0}, 0},
                        {"behind the near plane", {0, -5, 0}, 0}};
  for (const Case& c : cases) {
    const size_t before = map.GetVisiblePoints().size();
    map.AddClippedQuad(box, QTK::MatrixTranslation(c.at.x, c.at.y, c.at.z));
    const std::vector<Vector3F>& pts = map.GetVisiblePoints();
    ASSERT_EQ(pts.size() - before, c.added) << c.name;
    for (size_t i = before; i < pts.size(); ++i) {
      EXPECT_EQ(pts[i].z, 2.0f) << c.name;
      EXPECT_GE(pts[i].x, -10.01f) << c.name;
      EXPECT_LE(pts[i].x, 10.01f) << c.name;
      EXPECT_GE(pts[i].y, -0.01f) << c.name;
    }
  }
  // The fourth corner completes the parallelogram of a turned box.
  const size_t before = map.GetVisiblePoints().size();
  const Matrix4F turn = QTK::MatrixRotationZ(0.5f) * QTK::MatrixTranslation(0, 5, 0);
  map.AddClippedQuad(box, turn);
  const std::vector<Vector3F>& pts = map.GetVisiblePoints();
  ASSERT_EQ(pts.size() - before, 4u);
  Near3(pts[before + 3], QTK::TransformCoord({1, -1, 2}, turn), 1e-5f, "fourth corner");
  // Without a remembered view nothing is added.
  map.UpdateProjection();
  const size_t after = map.GetVisiblePoints().size();
  map.AddClippedQuad(box, QTK::MatrixTranslation(0, 5, 0));
  EXPECT_EQ(map.GetVisiblePoints().size(), after);
}

// The fitted projection takes every point it was fitted around into the clip
// square, stores the cull mode of its mirroring, and forgets the view.
TEST_F(ShadowPoints, TheFittedProjectionCoversThePoints) {
  const auto plain = Plain(65);
  Shadowmap map(nullptr);
  const float s = std::sqrt(0.5f);
  const struct {
    Vector3F eye, target, sun;
  } cases[] = {{{64, 20, 15}, {64, 40, 1}, {s, 0, -s}},
               {{30, 30, 10}, {50, 45, 1}, {0.3f, -0.5f, -0.81f}},
               {{90, 100, 20}, {70, 80, 1}, {0, 0, -1}}};
  for (const auto& c : cases) {
    Place(view, c.eye, c.target);
    view.params->SetVector(RenderParams::kSunDirWorld, {c.sun.x, c.sun.y, c.sun.z, 1.0f});
    map.PreparePoints(plain.get(), view);
    const std::vector<Vector3F> points = map.GetVisiblePoints();
    ASSERT_GE(points.size(), 4u);
    map.UpdateProjection();
    EXPECT_EQ(map.GetView(), nullptr);
    const Matrix4F lvp = view.params->GetMatrix(RenderParams::kLightView) *
                         view.params->GetMatrix(RenderParams::kLightProjection);
    for (const Vector3F& p : points) {
      const QTK::Vector4F q = QTK::Transform(p, lvp);
      EXPECT_GT(q.w, 0.0f);
      EXPECT_LE(std::fabs(q.x / q.w), 1.0f + 1e-3f);
      EXPECT_LE(std::fabs(q.y / q.w), 1.0f + 1e-3f);
    }
    const Matrix4F& proj = view.params->GetMatrix(RenderParams::kLightProjection);
    const float det = proj.m[0][0] * proj.m[1][1] - proj.m[0][1] * proj.m[1][0];
    const QTK::u32 mode = det < 1e-5f ? RenderParams::kCullCCW : RenderParams::kCullCW;
    EXPECT_EQ(view.params->GetLightCullMode(), mode);
    EXPECT_EQ(Shadowmap::GetShadowCullMode(), static_cast<int>(mode));
    EXPECT_EQ(map.GetStats(1.0f, 0), "");  // no camera block given
  }
}

TEST_F(ShadowPoints, FewerThanFourPointsGiveTheDefaultProjection) {
  Shadowmap map(nullptr);
  TerrainTest::Vars vars;
  vars.Set(VNX::Var::NewTerrainShadow, 1);
  Place(view, {0, -10, 5}, {0, 0, 0});
  map.PreparePoints(nullptr, view);
  map.UpdateProjection();
  const Vector3F square[4] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(map.GetQuad()[i], square[i]);
  const QTK::Vector4F q = QTK::Transform(Vector3F{100, 100, 0.25f}, view.params->GetMatrix(RenderParams::kLightProjection));
  EXPECT_NEAR(q.x / q.w, 1.0f, 1e-5f);
  EXPECT_NEAR(q.y / q.w, 1.0f, 1e-5f);
  EXPECT_NEAR(q.z / q.w, 0.25f, 1e-5f);
}

// The cull-mode rule as the block applies it to the light projection: a
// determinant of exactly 1e-5 is not below the bound.
TEST(ShadowCull, TheBoundItselfIsClockwise) {
  const struct {
    float m11, m22, m12, m21;
    QTK::u32 mode;
  } cases[] = {{1e-5f, 1, 0, 0, RenderParams::kCullCW},
               {0.5f, 0.5f, 0, 0, RenderParams::kCullCW},
               {9e-6f, 1, 0, 0, RenderParams::kCullCCW},
               {0, 0, 1, 1, RenderParams::kCullCCW},
               {1, -1, 0, 0, RenderParams::kCullCCW}};
  for (const auto& c : cases) {
    RenderParams block;
    Matrix4F m;
    m.m[0][0] = c.m11;
    m.m[1][1] = c.m22;
    m.m[0][1] = c.m12;
    m.m[1][0] = c.m21;
    block.SetMatrix(RenderParams::kLightProjection, m);
    EXPECT_EQ(block.GetLightCullMode(), c.mode) << c.m11 << " " << c.m22;
  }
}
