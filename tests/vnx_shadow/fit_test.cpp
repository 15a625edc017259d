// The light projection's fitting: the trapezoid chosen among the apex
// candidates, the alignment turn, the warp's corner choice and mapping, and the
// small 2D helpers and the polygon clipping they rest on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/math/vnxView.h"
#include "vnx/shadow/reShadowmap.h"
#include "vnx_terrain/TerrainFixture.h"

using QTK::Matrix4F;
using QTK::Vector2F;
using QTK::Vector3F;
using VNX::Shadowmap;

namespace {

VNX::View CameraAt(float x, float y, float z) {
  VNX::View v;
  v.frame.position = {x, y, z};
  return v;
}

float Width(const Vector3F& a, const Vector3F& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The point through the full matrix, divided by w.
Vector2F Project(const Vector3F& p, const Matrix4F& m) {
  const QTK::Vector4F v = QTK::Transform(p, m);
  return {v.x / v.w, v.y / v.w};
}

}  // namespace

// Near edge 2 wide at y = 10, far edge 4 wide at y = 20, camera at the origin,
// light view = identity. Every candidate apex Q_k lies on the axis, and side
// lines through an apex cut the near and the far line in proportion to their
// distances from it: r_k = (D_k + H) / D_k with D_k the apex's distance to the
// near line and H the distance between the lines. The fitting must keep the
// candidate whose r_k is nearest the world ratio 2.
TEST(ShadowFit, SymmetricTrapezoidTakesTheCandidateNearestTheWorldRatio) {
  const std::vector<Vector3F> points = {{-1, 10, 0}, {-2, 20, 0}, {1, 10, 0}, {2, 20, 0}};
  Vector3F quad[4];
  Shadowmap::FitTrapezoid(Matrix4F::Identity(), points, CameraAt(0, 0, 5), quad);

  const float farLength = 4.0f;
  const float nearLine = 10.0f - 0.5f, farLine = 20.0f;  // near points pulled back half a unit
  const float apexStart = -0.5f;
  float bestR = 1e9f;
  int bestK = -1;
  for (int k = 0; k < 31; ++k) {
    const float qy = apexStart - static_cast<float>(k) * 0.033333335f * farLength;
    const float d = nearLine - qy;
    ASSERT_GT(d, 0.0f);
    const float r = (d + farLine - nearLine) / d;
    if (std::fabs(r - 2.0f) < std::fabs(bestR - 2.0f)) {
      bestR = r;
      bestK = k;
    }
  }
  ASSERT_EQ(bestK, 4);
  // Order NL, NR, FR, FL on the fitted lines, symmetric about the axis.
  EXPECT_NEAR(quad[0].y, nearLine, 1e-4f);
  EXPECT_NEAR(quad[1].y, nearLine, 1e-4f);
  EXPECT_NEAR(quad[2].y, farLine, 1e-4f);
  EXPECT_NEAR(quad[3].y, farLine, 1e-4f);
  EXPECT_LT(quad[0].x, 0.0f);
  EXPECT_GT(quad[1].x, 0.0f);
  EXPECT_NEAR(quad[0].x, -quad[1].x, 1e-4f);
  for (const Vector3F& q : quad) EXPECT_EQ(q.z, 0.0f);
  EXPECT_NEAR(Width(quad[2], quad[3]) / Width(quad[0], quad[1]), bestR, 1e-4f);
  // Every point lies inside the trapezoid.
  for (const Vector3F& p : points) {
    const float t = (p.y - nearLine) / (farLine - nearLine);
    const float half = quad[1].x + (quad[2].x - quad[1].x) * t;
    EXPECT_LE(std::fabs(p.x), half + 1e-4f);
  }
}

TEST(ShadowFit, NoUsableInputGivesTheDefaultSquare) {
  const Vector3F square[4] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
  struct Case {
    const char* name;
    std::vector<Vector3F> points;
    Vector3F camera;
  };
  const Case cases[] = {
      {"no points", {}, {0, 0, 0}},
      {"three points", {{-1, 10, 0}, {-2, 20, 0}, {1, 10, 0}}, {0, 0, 0}},
      // The camera stands beyond the far edge: every apex lies in front of the
      // near line.
      {"apex in front", {{-1, 10, 0}, {-2, 20, 0}, {1, 10, 0}, {2, 20, 0}}, {0, 200, 0}},
  };
  for (const Case& c : cases) {
    Vector3F quad[4];
    Shadowmap::FitTrapezoid(Matrix4F::Identity(), c.points, CameraAt(c.camera.x, c.camera.y, c.camera.z), quad);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(quad[i], square[i]) << c.name << " corner " << i;
  }
}

TEST(ShadowFit, TheDefaultSquareAlignsToIdentityAndWarpsOntoTheMap) {
  Vector3F quad[4];
  Shadowmap::SetDefaultQuad(quad);
  Matrix4F align, warp;
  Shadowmap::BuildAlignMatrix(quad, align);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(align.m[r][c], r == c ? 1.0f : 0.0f, 1e-6f) << r << c;
  Shadowmap::BuildWarpMatrix(quad, warp);
  const struct {
    Vector3F in;
    Vector2F out;
  } cases[] = {{{0, 0, 0}, {-1, -1}},   {{100, 0, 0}, {1, -1}}, {{0, 100, 0}, {-1, 1}},
               {{100, 100, 0}, {1, 1}}, {{50, 50, 7}, {0, 0}},  {{25, 75, 0}, {-0.5f, 0.5f}}};
  for (const auto& c : cases) {
    const Vector2F p = Project(c.in, warp);
    EXPECT_NEAR(p.x, c.out.x, 1e-5f) << c.in.x << "," << c.in.y;
    EXPECT_NEAR(p.y, c.out.y, 1e-5f) << c.in.x << "," << c.in.y;
  }
}

TEST(ShadowFit, AlignmentTurnsTheFirstBisectorOntoTheChosenDirection) {
  const struct {
    float snx, sny;
  } directions[] = {{1, 0}, {1, 1}, {0, 1}, {-1, 2}};
  const Vector3F quads[][4] = {
      {{3, 4, 0}, {5, 4, 0}, {7, 9, 0}, {1, 9, 0}},
      {{-2, -1, 0}, {-1, -4, 0}, {4, 0, 0}, {0, 3, 0}},
  };
  for (const auto& d : directions)
    for (const auto& source : quads) {
      TerrainTest::Vars vars;
      vars.Set(VNX::Var::snx, d.snx).Set(VNX::Var::sny, d.sny);
      Vector3F quad[4] = {source[0], source[1], source[2], source[3]};
      Matrix4F align;
      Shadowmap::BuildAlignMatrix(quad, align);
      EXPECT_NEAR(quad[0].x, 0.0f, 1e-5f);
      EXPECT_NEAR(quad[0].y, 0.0f, 1e-5f);
      const Vector3F s = QTK::Normalize3(quad[1] - quad[0]) + QTK::Normalize3(quad[3] - quad[0]);
      const float len = std::hypot(d.snx, d.sny);
      const Vector3F unit = QTK::Normalize3(s);
      EXPECT_NEAR(unit.x, d.snx / len, 1e-5f) << d.snx << "," << d.sny;
      EXPECT_NEAR(unit.y, d.sny / len, 1e-5f) << d.snx << "," << d.sny;
      // A rigid move: the edge lengths stay.
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(Width(quad[i], quad[(i + 1) % 4]), Width(source[i], source[(i + 1) % 4]), 1e-4f);
    }
}

// Each quad after the alignment (first corner at the origin, bisector on the
// diagonal): the warp takes the chosen corner, its x- and y-neighbour and the
// opposite corner onto the clip square's corners, with w = 1 at the corner.
TEST(ShadowFit, TheWarpMapsTheChosenCornersOntoTheClipSquare) {
  const Vector3F quads[][4] = {
      {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}},
      {{0, 0, 0}, {3, 0.5f, 0}, {9, 9, 0}, {0.5f, 3, 0}},
      {{0, 0, 0}, {0.5f, 3, 0}, {9, 9, 0}, {3, 0.5f, 0}},
      {{0, 0, 0}, {10, 2, 0}, {12, 14, 0}, {1, 6, 0}},
  };
  for (const auto& source : quads) {
    Vector3F quad[4] = {source[0], source[1], source[2], source[3]};
    int corner = -1, xn = -1, yn = -1;
    Shadowmap::ChooseWarpCorner(quad, corner, xn, yn);
    ASSERT_GE(corner, 0);
    EXPECT_TRUE((xn == (corner + 1) % 4 && yn == (corner + 3) % 4) ||
                (xn == (corner + 3) % 4 && yn == (corner + 1) % 4));
    Matrix4F warp;
    Shadowmap::BuildWarpMatrix(quad, warp);
    const struct {
      int index;
      Vector2F out;
    } expected[] = {{corner, {-1, -1}}, {xn, {1, -1}}, {yn, {-1, 1}}, {(corner + 2) % 4, {1, 1}}};
    for (const auto& e : expected) {
      const Vector2F p = Project(quad[e.index], warp);
      EXPECT_NEAR(p.x, e.out.x, 1e-4f) << "corner " << e.index;
      EXPECT_NEAR(p.y, e.out.y, 1e-4f) << "corner " << e.index;
    }
    EXPECT_NEAR(QTK::Transform(quad[corner], warp).w, 1.0f, 1e-5f);
    // z passes through.
    EXPECT_EQ(warp.m[2][2], 1.0f);
    EXPECT_EQ(warp.m[0][2], 0.0f);
    EXPECT_EQ(warp.m[1][2], 0.0f);
    EXPECT_EQ(warp.m[3][2], 0.0f);
  }
}

// A fitted trapezoid, aligned with the defaults: the corner choice takes the
// near-left corner with the near-right one as its x-neighbour, and the warp
// puts NL, NR, FL and FR on the clip square's corners in that order.
TEST(ShadowFit, AFittedTrapezoidWarpsNearLeftToTheFirstCorner) {
  const std::vector<Vector3F> points = {{-1, 10, 0}, {-2, 20, 0}, {1, 10, 0}, {2, 20, 0}};
  Vector3F quad[4];
  Shadowmap::FitTrapezoid(Matrix4F::Identity(), points, CameraAt(0, 0, 5), quad);
  Matrix4F align, warp;
  Shadowmap::BuildAlignMatrix(quad, align);
  int corner = -1, xn = -1, yn = -1;
  Shadowmap::ChooseWarpCorner(quad, corner, xn, yn);
  ASSERT_EQ(corner, 0);
  ASSERT_EQ(xn, 1);
  ASSERT_EQ(yn, 3);
  Shadowmap::BuildWarpMatrix(quad, warp);
  const Vector2F nl = Project(quad[0], warp), nr = Project(quad[1], warp), fr = Project(quad[2], warp),
                 fl = Project(quad[3], warp);
  EXPECT_NEAR(nl.x, -1, 1e-4f);
  EXPECT_NEAR(nl.y, -1, 1e-4f);
  EXPECT_NEAR(nr.x, 1, 1e-4f);
  EXPECT_NEAR(nr.y, -1, 1e-4f);
  EXPECT_NEAR(fl.x, -1, 1e-4f);
  EXPECT_NEAR(fl.y, 1, 1e-4f);
  EXPECT_NEAR(fr.x, 1, 1e-4f);
  EXPECT_NEAR(fr.y, 1, 1e-4f);
}

TEST(ShadowFit, LinesRotationsAndLengths) {
  // x + y - 2 = 0 and x - y = 0 meet at (1, 1); y = 3 and x = -2 at (-2, 3).
  const struct {
    VNX::Line2D a, b;
    Vector2F at;
  } lines[] = {{{1, 1, -2}, {1, -1, 0}, {1, 1}}, {{0, 1, -3}, {1, 0, 2}, {-2, 3}}};
  for (const auto& l : lines) {
    Vector2F p;
    VNX::IntersectLineEquations2D(l.a, l.b, p);
    EXPECT_NEAR(p.x, l.at.x, 1e-6f);
    EXPECT_NEAR(p.y, l.at.y, 1e-6f);
  }
  EXPECT_FLOAT_EQ(VNX::Length2D({3, 4}), 5.0f);
  // The rotation turns +x onto the direction and keeps z.
  const Vector2F dirs[] = {{1, 0}, {0, 2}, {-3, 4}, {1, -1}};
  for (const Vector2F& d : dirs) {
    Matrix4F r;
    VNX::RotationFromDirection(d.x, d.y, r);
    const Vector3F x = QTK::TransformNormal({1, 0, 0}, r);
    const float len = std::hypot(d.x, d.y);
    EXPECT_NEAR(x.x, d.x / len, 1e-6f);
    EXPECT_NEAR(x.y, d.y / len, 1e-6f);
    EXPECT_EQ(QTK::TransformNormal({0, 0, 1}, r), (Vector3F{0, 0, 1}));
  }
  // AlignRotation turns one direction onto the other.
  Matrix4F a;
  Shadowmap::AlignRotation(0, 3, 1, 0, a);
  const Vector3F turned = QTK::TransformNormal({0, 1, 0}, a);
  EXPECT_NEAR(turned.x, 1.0f, 1e-6f);
  EXPECT_NEAR(turned.y, 0.0f, 1e-6f);
}

TEST(ShadowClip, PolygonsAgainstOnePlane) {
  const QTK::Plane4F plane{1, 0, 0, 0};  // keeps x > -0.01
  struct Case {
    const char* name;
    std::vector<Vector3F> in;
    std::vector<Vector3F> out;
  };
  const Case cases[] = {
      {"one point", {{1, 0, 0}}, {}},
      {"all outside", {{-1, 0, 0}, {-2, 0, 0}, {-2, 1, 0}}, {}},
      {"all inside", {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}}},
      {"square cut in half",
       {{-1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 1, 0}},
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
      // A point within 0.01 of the plane stays and makes no crossing.
      {"point on the plane", {{-1, 0, 0}, {0.005f, 0, 0}, {1, 1, 0}}, {{0, 0.5f, 0}, {0.005f, 0, 0}, {1, 1, 0}}},
      {"point just outside", {{-0.005f, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{-0.005f, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
  };
  for (const Case& c : cases) {
    Vector3F out[16];
    int n = -1;
    const bool kept = VNX::ClipPolygonByPlane(c.in.data(), static_cast<int>(c.in.size()), plane, out, n);
    EXPECT_EQ(kept, !c.out.empty()) << c.name;
    ASSERT_EQ(n, static_cast<int>(c.out.size())) << c.name;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(out[i].x, c.out[i].x, 1e-6f) << c.name << " " << i;
      EXPECT_NEAR(out[i].y, c.out[i].y, 1e-6f) << c.name << " " << i;
    }
  }
}
