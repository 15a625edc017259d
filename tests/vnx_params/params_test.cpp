// The render parameter block: lazy derived matrices and vectors, the
// dependency table, fog coefficients, colours, the light cull mode, the camera
// and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "qtk/sys/math/crAngle.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/math/vnxView.h"

using QTK::Matrix4F;
using QTK::u32;
using QTK::Vector3F;
using QTK::Vector4F;
using VNX::RenderParams;
using RP = VNX::RenderParams;

namespace {

Matrix4F Translation(float x, float y, float z) { return QTK::MatrixTranslation(x, y, z); }

// Compares element by element with a tolerance, for matrices whose rotation was computed along a
// different path than the expected one.
void ExpectNear(const Matrix4F& a, const Matrix4F& b, float eps = 1e-5f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << i << "," << j;
}

// A block with every set vector set and everything derived read once: nothing
// is stale. (The flag of a set vector is cleared only by setting it.)
RenderParams Fresh() {
  RenderParams p;
  // These are the vectors that are set from outside. The indices skipped, 8, 9 and 13 to 15, are
  // derived and become fresh by being read below. The sets come first because they mark dependents
  // stale again, such as the matrix that follows the sun.
  for (u32 i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u, 11u, 12u, 16u, 17u}) p.SetVector(i, {});
  // Each read computes a stale matrix and clears its bit, which leaves the low 16 bits at zero.
  for (u32 i = 0; i < RP::kMatrixCount; ++i) p.GetMatrix(i);
  for (u32 i = 0; i < RP::kVectorCount; ++i) p.GetVector(i);
  return p;
}

}  // namespace

TEST(RenderParams, ANewBlockReadsIdentityAndClearsTheBit) {
  RenderParams p;
  EXPECT_EQ(p.GetDirtyMask(), 0xFFFFFFFFu);
  EXPECT_EQ(p.GetMatrix(RP::kWorldIT), Matrix4F::Identity());
  // Only bit 1, that of the matrix just read, has gone; its source, the world, still counts as
  // dirty.
  EXPECT_EQ(p.GetDirtyMask(), 0xFFFFFFFDu);
  EXPECT_EQ(p.GetLightCullMode(), RP::kCullNone);
  EXPECT_EQ(p.GetTextureId(), -1);
  EXPECT_EQ(p.GetShadowMapTexture(), nullptr);
  // Holds before any vector is read or set; the read below would change it for a derived vector.
  for (u32 i = 0; i < RP::kVectorCount; ++i) EXPECT_TRUE(p.IsVectorStale(i)) << i;
  // No camera yet: the eye position carries the unset marker.
  EXPECT_TRUE(std::isnan(p.GetVector(RP::kEyePosWorld).x));
  EXPECT_EQ(p.GetCameraData().scale, 1.0f);
  // Texture space maps clip (-1, 1) to (0, 0) and (1, -1) to (1, 1).
  const Vector4F tl = QTK::Transform(Vector3F{-1, 1, 0}, RP::kTextureSpace);
  const Vector4F br = QTK::Transform(Vector3F{1, -1, 0}, RP::kTextureSpace);
  EXPECT_EQ(tl.x, 0.0f);
  EXPECT_EQ(tl.y, 0.0f);
  EXPECT_EQ(br.x, 1.0f);
  EXPECT_EQ(br.y, 1.0f);
}

// Checks the dependency table one source at a time. Each row starts from a block with nothing
// stale, sets a single entry and demands exactly the listed dependents, so a missing link and a
// superfluous one both fail.
TEST(RenderParams, SettingAnEntryMarksItsDependents) {
  struct Row {
    const char* what;
    void (*set)(RenderParams&);
    // One bit per matrix index. 0xB4A2 for the world is bits 1, 5, 7, 10, 12, 13 and 15: the
    // matrices with the world among their sources. The entry's own bit is absent because setting
    // it clears it.
    u32 mask;
    // Vectors keep their stale flags apart from the matrix mask, so they are listed by index.
    std::vector<u32> vectors;
  } rows[] = {
      {"World", [](RenderParams& p) { p.SetMatrix(RP::kWorld, Matrix4F()); }, 0xB4A2, {RP::kSunDirModel, RP::kEyePosModel}},
      {"View", [](RenderParams& p) { p.SetMatrix(RP::kView, Matrix4F()); }, 0xE8, {RP::kEyePosModel}},
      {"Projection", [](RenderParams& p) { p.SetMatrix(RP::kProjection, Matrix4F()); }, 0xC0, {}},
      {"LightView", [](RenderParams& p) { p.SetMatrix(RP::kLightView, Matrix4F()); }, 0x7C00, {}},
      {"LightProjection", [](RenderParams& p) { p.SetMatrix(RP::kLightProjection, Matrix4F()); }, 0x7800, {}},
      {"SunDirWorld", [](RenderParams& p) { p.SetVector(RP::kSunDirWorld, {0, 0, -1, 0}); }, 0x8000, {RP::kSunDirModel}},
      {"FogStart", [](RenderParams& p) { p.SetFloat(RP::kFogStart, 1); }, 0, {RP::kFogCoef}},
      {"FogEnd", [](RenderParams& p) { p.SetFloat(RP::kFogEnd, 1); }, 0, {RP::kFogCoef}},
      {"HeightFogStart", [](RenderParams& p) { p.SetFloat(RP::kHeightFogStart, 1); }, 0, {RP::kHeightFogCoef}},
      {"HeightFogEnd", [](RenderParams& p) { p.SetFloat(RP::kHeightFogEnd, 1); }, 0, {RP::kHeightFogCoef}},
      {"HeightFogDensity", [](RenderParams& p) { p.SetFloat(RP::kHeightFogDensity, 1); }, 0, {RP::kHeightFogCoef}},
      {"Time", [](RenderParams& p) { p.SetFloat(RP::kTime, 1); }, 0, {}},
      {"SunColor", [](RenderParams& p) { p.SetColor(RP::kSunColor, 0xFFFFFFFF); }, 0, {}},
  };
  for (const Row& r : rows) {
    // Bits 16 to 31 name no matrix: set at construction, never cleared.
    RenderParams p = Fresh();
    ASSERT_EQ(p.GetDirtyMask(), 0xFFFF0000u);
    r.set(p);
    EXPECT_EQ(p.GetDirtyMask() & 0xFFFF, r.mask) << r.what;
    for (u32 i = 0; i < RP::kVectorCount; ++i) {
      // Compared for each vector in both directions: one that is not listed must have stayed
      // fresh.
      const bool raised = std::find(r.vectors.begin(), r.vectors.end(), i) != r.vectors.end();
      EXPECT_EQ(p.IsVectorStale(i), raised) << r.what << " vector " << i;
    }
  }
  // Setting a matrix clears its own bit: a stale derived matrix set directly is fresh.
  RenderParams p;
  p.SetMatrix(RP::kWorldViewProjection, Translation(1, 2, 3));
  EXPECT_EQ(p.GetDirtyMask() & (1u << RP::kWorldViewProjection), 0u);
}

// Compares the derived matrices with products built here by hand. With row vectors the world
// stands leftmost and is applied first, then the view, then the projection.
TEST(RenderParams, DerivedMatricesFollowTheirSourcesLazily) {
  RenderParams p;
  const Matrix4F w = Translation(1, 2, 3) * QTK::MatrixRotationY(0.5f);
  const Matrix4F v = QTK::MatrixLookAtLH({0, 5, -10}, {0, 0, 0}, {0, 1, 0});
  const Matrix4F proj = QTK::MatrixPerspectiveFovLH(1.0f, 1.5f, 1.0f, 100.0f);
  p.SetMatrix(RP::kView, v);
  p.SetMatrix(RP::kProjection, proj);
  p.SetMatrix(RP::kWorld, w);
  EXPECT_EQ(p.GetMatrix(RP::kWorldViewProjection), w * v * proj);
  EXPECT_EQ(p.GetDirtyMask() & (1u << RP::kWorldViewProjection), 0u) << "stored: the second read recomputes nothing";
  // Same value from the stored copy, now that the bit is clear.
  EXPECT_EQ(p.GetMatrix(RP::kWorldViewProjection), w * v * proj);
  EXPECT_EQ(p.GetMatrix(RP::kWorldView), w * v);
  EXPECT_EQ(p.GetMatrix(RP::kViewProjection), v * proj);
  Matrix4F inverse;
  ASSERT_TRUE(QTK::Inverse(w, inverse));
  // The expected value is the plain inverse, without a transpose; the same holds for kViewIT
  // below.
  EXPECT_EQ(p.GetMatrix(RP::kWorldIT), inverse);
  ASSERT_TRUE(QTK::Inverse(v, inverse));
  EXPECT_EQ(p.GetMatrix(RP::kViewIT), inverse);
  // A derived matrix set directly stays until a source changes.
  const Matrix4F own = Translation(9, 9, 9);
  p.SetMatrix(RP::kWorldViewProjection, own);
  // Setting it cleared its bit, so the read returns the given matrix instead of computing the
  // product.
  EXPECT_EQ(p.GetMatrix(RP::kWorldViewProjection), own);
  p.SetMatrix(RP::kLightView, Translation(0, 1, 0));  // not a source of it
  EXPECT_EQ(p.GetMatrix(RP::kWorldViewProjection), own);
  // The view is a source: its mask 0xE8 contains bit 7, so the matrix set by hand is given up and
  // the product returns at the next read.
  p.SetMatrix(RP::kView, Matrix4F());
  EXPECT_EQ(p.GetMatrix(RP::kWorldViewProjection), w * Matrix4F() * proj);
  // The light products and the texture-space ones.
  const Matrix4F lv = QTK::MatrixLookAtLH({10, 20, 0}, {0, 0, 0}, {0, 0, 1});
  const Matrix4F lp = QTK::MatrixOrthoLH(40, 40, 1, 60);
  p.SetMatrix(RP::kLightView, lv);
  p.SetMatrix(RP::kLightProjection, lp);
  EXPECT_EQ(p.GetMatrix(RP::kLightWorldView), w * lv);
  EXPECT_EQ(p.GetMatrix(RP::kLightViewProjection), lv * lp);
  EXPECT_EQ(p.GetMatrix(RP::kLightWorldViewProjection), w * lv * lp);
  // The texture-space matrix comes last, since it works on clip coordinates.
  EXPECT_EQ(p.GetMatrix(RP::kLightWorldViewProjectionPersp), w * lv * lp * RP::kTextureSpace);
  EXPECT_EQ(p.GetMatrix(RP::kLightViewProjectionPersp), lv * lp * RP::kTextureSpace);
}

// The transform is the world followed by the turn that takes the sun's direction to -z. The axis
// is the cross product of the sun and -z, the angle the arc cosine of their dot product: for (0,
// 0.6, 0.8) that is the axis (-0.6, 0, 0) and acos(-0.8).
TEST(RenderParams, TheEnvironmentTransformTurnsTheSunOntoMinusZ) {
  struct Row {
    Vector4F sun;
    Matrix4F rotation;
  } rows[] = {
      // Along z there is no axis: no turn for -z, a half turn about x for +z.
      {{0, 0, -1, 0}, Matrix4F()},
      {{0, 0, 1, 0}, QTK::MatrixRotationX(3.14159265f)},
      {{1, 0, 0, 0}, QTK::MatrixRotationAxis({0, 1, 0}, 1.5707964f)},
      {{0, 0.6f, 0.8f, 0}, QTK::MatrixRotationAxis({-0.6f, 0, 0}, std::acos(-0.8f))},
  };
  for (const Row& r : rows) {
    RenderParams p;
    const Matrix4F w = Translation(3, 0, 0);
    p.SetMatrix(RP::kWorld, w);
    p.SetVector(RP::kSunDirWorld, r.sun);
    // Compared with a tolerance, because the angles in the rows are rounded values of pi and pi /
    // 2.
    ExpectNear(p.GetMatrix(RP::kSpecEnvmapTransform), w * r.rotation);
    // The sun's own direction goes to -z (or stays there).
    const Vector3F d = QTK::TransformNormal({r.sun.x, r.sun.y, r.sun.z}, r.rotation);
    // Checks the expected rotation itself, so a wrong row cannot pass merely by agreeing with the
    // block.
    EXPECT_NEAR(d.z, -1.0f, 1e-5f);
  }
}

// Covers values that are converted when set or read: fog ranges to a scale and an offset, packed
// colours to floats, and the light projection to a cull mode.
TEST(RenderParams, FogCoefficientsColoursAndTheLightCullMode) {
  RenderParams p;
  struct Fog {
    u32 start, end, coef;
    // Start and end, then the expected x = 1 / (s - e) and y = -e / (s - e), so that x * distance
    // + y is 1 at the start and 0 at the end. For 100 and 200: -0.01 and 2. For 10 and 10 the end
    // counts as 9, which gives 1 and -9.
    float s, e, x, y;
  } fogs[] = {
      {RP::kFogStart, RP::kFogEnd, RP::kFogCoef, 100, 200, -0.01f, 2.0f},
      {RP::kHeightFogStart, RP::kHeightFogEnd, RP::kHeightFogCoef, 10, 10, 1.0f, -9.0f},
      // Equal ends take end - 1 in both, so no infinity reaches the effects.
      {RP::kFogStart, RP::kFogEnd, RP::kFogCoef, 50, 50, 1.0f, -49.0f},
      {RP::kHeightFogStart, RP::kHeightFogEnd, RP::kHeightFogCoef, 0, 20, -0.05f, 1.0f},
  };
  // Set once before the loop: later changes of start and end must leave it in z of the height fog
  // coefficient.
  p.SetFloat(RP::kHeightFogDensity, 0.25f);
  for (const Fog& f : fogs) {
    p.SetFloat(f.start, f.s);
    p.SetFloat(f.end, f.e);
    EXPECT_TRUE(p.IsVectorStale(f.coef));
    const Vector4F c = p.GetVector(f.coef);
    EXPECT_FLOAT_EQ(c.x, f.x) << f.s << " " << f.e;
    EXPECT_FLOAT_EQ(c.y, f.y) << f.s << " " << f.e;
    if (f.coef == RP::kHeightFogCoef) {
      EXPECT_EQ(c.z, 0.25f);
    }
    // The read has stored the result, so the flag is down until a source changes again.
    EXPECT_FALSE(p.IsVectorStale(f.coef));
  }
  p.SetColor(RP::kSunColor, 0x80FF0000u);
  const Vector4F sun = p.GetVector(RP::kSunColor);
  // Exact on purpose: a channel is its byte times this constant. The colour is packed as alpha,
  // red, green, blue, so 0x80 ends up in w as 128 * 0.003921569, about 0.502.
  EXPECT_EQ(sun.x, 255 * 0.003921569f);
  EXPECT_FLOAT_EQ(sun.x, 1.0f);
  EXPECT_EQ(sun.y, 0.0f);
  EXPECT_EQ(sun.z, 0.0f);
  EXPECT_NEAR(sun.w, 0.502f, 0.001f);
  p.SetVector3(RP::kDebugConst, {1, 2, 3});
  // SetVector3 fills the missing fourth component with 1.
  EXPECT_EQ(p.GetVector(RP::kDebugConst).w, 1.0f);
  Vector3F dir;
  p.SetVector(RP::kSunDirWorld, {0.5f, -0.5f, 0.25f, 7});
  p.GetSunDirection(dir);
  // The fourth component, 7 here, is not part of the direction.
  EXPECT_EQ(dir, (Vector3F{0.5f, -0.5f, 0.25f}));
  // The mode follows the determinant of the upper left 2 x 2 part of the light projection. Clearly
  // positive gives kCullCW; zero, negative or tiny gives kCullCCW. The last two rows enclose the
  // threshold: 0.001 squared is 1e-6 and falls below it, 0.01 squared is 1e-4 and lies above.
  struct Cull {
    Matrix4F projection;
    u32 mode;
  } culls[] = {
      {Matrix4F(), RP::kCullCW},
      {Matrix4F::Zero(), RP::kCullCCW},  // zero 2 x 2 determinant
      {QTK::MatrixScaling(-1, 1, 1), RP::kCullCCW},
      {QTK::MatrixScaling(0.001f, 0.001f, 1), RP::kCullCCW},  // 1e-6, below the threshold
      {QTK::MatrixScaling(0.01f, 0.01f, 1), RP::kCullCW},
  };
  for (const Cull& c : culls) {
    p.SetMatrix(RP::kLightProjection, c.projection);
    // Setting the matrix is enough to update the mode; nothing has to be read first.
    EXPECT_EQ(p.GetLightCullMode(), c.mode);
  }
}

TEST(RenderParams, ModelSpaceVectorsFollowTheWorld) {
  RenderParams p;
  VNX::View view;
  view.InitDefaults();
  // The target comes first and the eye second: the eye is at x 6 and looks towards -x, which the
  // checks on kEyePosWorld and kEyeAt confirm.
  view.frame.LookAt({0, 0, 0}, {6, 0, 0}, {0, 0, 1});
  // The view matrix is stored next to the frame and has to be taken from it again after the frame
  // has moved.
  view.view = view.frame.GetViewMatrix(false);
  p.SetCamera(view);
  EXPECT_EQ(p.GetMatrix(RP::kView), view.view);
  EXPECT_EQ(p.GetMatrix(RP::kProjection), view.projection);
  // SetCamera writes the eye position directly, so it is fresh without a read.
  EXPECT_FALSE(p.IsVectorStale(RP::kEyePosWorld));
  const Vector4F eye = p.GetVector(RP::kEyePosWorld);
  EXPECT_EQ(eye.x, 6.0f);
  EXPECT_EQ(eye.w, 1.0f);
  const Vector4F at = p.GetVector(RP::kEyeAt);
  EXPECT_FLOAT_EQ(at.x, -1.0f);
  EXPECT_EQ(at.w, 1.0f);
  // The camera data is the view's frame byte for byte.
  EXPECT_EQ(std::memcmp(&p.GetCameraData(), &view.frame, sizeof(view.frame)), 0);
  // World: moved by (5, 0, 0) and scaled by 2; the eye at x 6 is at x 0.5 in the model.
  p.SetMatrix(RP::kWorld, QTK::MatrixScaling(2, 2, 2) * Translation(5, 0, 0));
  const Vector4F model = p.GetVector(RP::kEyePosModel);
  // Undoing the world gives (6 - 5) / 2 = 0.5.
  EXPECT_FLOAT_EQ(model.x, 0.5f);
  EXPECT_FLOAT_EQ(model.y, 0.0f);
  EXPECT_EQ(model.w, 1.0f);
  // The sun through the world's rotation, normalised with the fast inverse
  // square root (close to, not exactly, the true length 1).
  p.SetMatrix(RP::kWorld, QTK::MatrixScaling(3, 3, 3) * QTK::MatrixRotationZ(1.5707964f));
  p.SetVector(RP::kSunDirWorld, {1, 0, 0, 0});
  const Vector4F sunModel = p.GetVector(RP::kSunDirModel);
  EXPECT_NEAR(sunModel.x, 0.0f, 1e-6f);
  // Turning the world by a quarter about z takes model -y to world x, so a sun along x lies along
  // -y in the model.
  EXPECT_NEAR(sunModel.y, -1.0f, 2e-3f);
  EXPECT_EQ(sunModel.w, 1.0f);
  const float g = QTK::FastInvSqrt(9.0f);
  // The scale of 3 is still in the vector when it is normalised: (0, -3, 0) has the squared length
  // 9. Using the same approximation here allows a much closer comparison than the one with -1
  // above.
  EXPECT_FLOAT_EQ(sunModel.y, -3.0f * g);
}

TEST(RenderParams, ACopyIsTheSameBlockAndTheNamesServeTheShaders) {
  RenderParams a;
  a.SetMatrix(RP::kWorld, Translation(1, 0, 0));
  a.SetFloat(RP::kFogEnd, 3);
  a.SetColor(RP::kFogColor, 0xFF102030);
  RenderParams b;
  // The copy goes from a into the argument b.
  a.Copy(b);
  // Compared before any derived entry is read, since a read clears bits and the two masks could
  // then differ.
  EXPECT_EQ(b.GetDirtyMask(), a.GetDirtyMask());
  for (u32 i = 0; i < RP::kVectorCount; ++i) EXPECT_EQ(b.IsVectorStale(i), a.IsVectorStale(i));
  // This matrix was still stale when copied, so each block computes it from its own world.
  EXPECT_EQ(b.GetMatrix(RP::kWorldIT), a.GetMatrix(RP::kWorldIT));
  EXPECT_EQ(b.GetFloat(RP::kFogEnd), 3.0f);
  EXPECT_EQ(std::memcmp(&b.GetVector(RP::kFogColor), &a.GetVector(RP::kFogColor), sizeof(Vector4F)), 0);
  EXPECT_STREQ(RP::GetMatrixName(7), "WorldViewProjection");
  EXPECT_STREQ(RP::GetMatrixName(15), "SpecEnvmapTransform");
  EXPECT_STREQ(RP::GetFloatName(10), "HeightFogDensity");
  EXPECT_STREQ(RP::GetVectorName(14), "SunDirModel");
  // An index past the last matrix, 15, gives null instead of a name.
  EXPECT_EQ(RP::GetMatrixName(16), nullptr);
  // The table ends with a null entry, so it can be walked without knowing the count.
  EXPECT_EQ(VNX::kRenderVectorNames[RP::kVectorCount], nullptr);
}
