// The sun's shadow on drawn terrain, on EGL/llvmpipe: flat ground seen from
// straight above under a sun slanted 45 degrees towards +x, a box standing on
// it drawn into the shadow map (with a caster effect built on the shared
// shadow helpers, as the object effects are), the terrain's own casters drawn
// through the shadow map's hook, and the terrain's shadow-receiving variant.
// The ground behind the box is darker than the lit ground beside it, in the
// projected id buffer (mode 0) and in the float map (mode 2), on the base type
// and on a painted band of a second type; with the blur in mode 0 the
// shadow's edge goes through values between the two.
#include <cstdlib>

#include "qtk/sys/math/crMatrix.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/shadow/reShadowmap.h"
#include "vnx_terrain_draw/DrawFixture.h"

using namespace TerrainDrawTest;

namespace {

constexpr u32 kSize = 64;  // one pixel per render unit over the 64-unit map

// The box's caster effect: its light position through the shared helpers,
// its texel as the object effects write it.
constexpr const char* kBoxEffect = R"(#include "VNX/common.fh"
vertex VS {
  in vec4 pos : POSITION;
  out float shadowDepth;
  out vec2 shadowId;
  void main() {
    vec4 light = vnxLightPosition((vec4(pos.xyz, 1.0) * World).xyz);
    gl_Position = vnxShadowCasterPosition(light);
    shadowDepth = vnxShadowDepth(light);
    shadowId = vnxShadowObjectId(World);
  }
}
pixel PS {
  in float shadowDepth;
  in vec2 shadowId;
  out vec4 color : COLOR0;
  void main() {
#ifdef SHADOWPROJ
    color = vec4(0.0, shadowId, 1.0);
#else
    color = vec4(shadowDepth);
#endif
  }
}
technique Main { pass P0 { VertexShader = VS; PixelShader = PS; ZEnable = true; ZWriteEnable = true;
  ZFunc = LessEqual; CullMode = None; AlphaBlendEnable = false; } }
)";

// The box: x 16..24, y 18..28, from the ground (z 1) up to z 9, off the map's
// middle both ways (a map read mirrored shows elsewhere).
std::vector<float> BoxTriangles() {
  const float x0 = 16, x1 = 24, y0 = 18, y1 = 28, z0 = 1, z1 = 9;
  const float c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                         {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<float> out;
  for (const auto& f : faces)
    for (int i : {0, 1, 2, 0, 2, 3})
      for (int k = 0; k < 3; ++k) out.push_back(c[f[i]][k]);
  return out;
}

VNX::Shader* g_box = nullptr;
VNX::TerrainRenderer* g_renderer = nullptr;
int g_terrainCasts = 0;

// Render hook pass 3: the box goes into the shadow map.
void DrawBox(i32 pass) {
  if (pass != 3 || !g_box) return;
  static const std::vector<float> box = BoxTriangles();
  Gfx::Device* d = VNX::RenderDevice::GetDevice();
  g_box->BeginShader();
  g_box->BeginPass(0);
  g_box->SetGlobalParams();
  g_box->SetWorld(QTK::Matrix4F(), nullptr, nullptr, 0, 0, 0);
  g_box->CommitChanges();
  d->SetFVF(Gfx::kFvfXyz);
  d->DrawPrimitiveUP(Gfx::kTriangleList, static_cast<u32>(box.size() / 9), box.data(), 12);
  g_box->EndPass();
  g_box->EndShader();
}

void DrawTerrainCasters(VNX::RenderView& view, u32 cull) {
  ++g_terrainCasts;
  if (g_renderer) g_renderer->DrawShadowCasters(&view, cull);
}
u32 NoCulling() { return 1; }

int Channel(u32 argb, int shift) { return int((argb >> shift) & 0xFF); }

class ShadowFrame : public DrawFixture {
 protected:
  void SetUp() override {
    if (!Open(true, kSize)) GTEST_SKIP() << "no GL device";
    std::ofstream("shaders/ShadowBox.fx", std::ios::binary) << kBoxEffect;
    for (const char* f : {"shaders/VNX/Shadowmap-blur.fx"})
      fs::copy_file(fs::path(VOSTREL_SOURCE_DIR) / "data" / f, f, fs::copy_options::overwrite_existing);
    block.SetMatrix(VNX::RenderParams::kView,
                    QTK::MatrixLookAtLH({32.0f, 32.0f, 100.0f}, {32.0f, 32.0f, 0.0f}, {0.0f, -1.0f, 0.0f}));
    block.SetMatrix(VNX::RenderParams::kProjection, QTK::MatrixOrthoLH(64.0f, 64.0f, 1.0f, 1000.0f));
    block.SetVector(VNX::RenderParams::kEyePosWorld, {32.0f, 32.0f, 100.0f, 1.0f});
    // The sun shines down towards +x at 45 degrees: flat ground takes 0.707.
    const float k = 0.70710678f;
    block.SetVector(VNX::RenderParams::kSunDirWorld, {k, 0.0f, -k, 0.0f});
    block.SetFloat(VNX::RenderParams::kShadowDarkness, 0.5f);
    // The light's view as the shadow map places it (140 units back from the
    // target along the sun), with a plain square projection over 80 units
    // whose z column passes the light view's z, as the fitted one does.
    const QTK::Vector3F target{32.0f, 32.0f, 1.0f};
    const QTK::Vector3F eye{target.x - k * 140.0f, target.y, target.z + k * 140.0f};
    block.SetMatrix(VNX::RenderParams::kLightView, QTK::MatrixLookAtLH(eye, target, {1.0f, 0.0f, 0.0f}));
    block.SetMatrix(VNX::RenderParams::kLightProjection, QTK::MatrixScaling(1.0f / 40.0f, 1.0f / 40.0f, 1.0f));
  }
  void TearDown() override {
    block.SetShadowMapTexture(nullptr);
    map.reset();
    g_box = nullptr;
    box.Release();
    g_renderer = nullptr;
    VNX::Shadowmap::SetHooks({});
    VNX::ReleaseShadowmapBlurShader();
    VNX::Var::Shadowmap.Set(0);
    VNX::ApplyChangedRenderVars();
    DrawFixture::TearDown();
  }
  // The shadow map in the mode the depth switch selects, the terrain with
  // every record visible and in the shadow range, the box effect.
  void Start(int depth, int blur, bool band = false) {
    vars.Set(VNX::Var::ShadowmapSize, 64)
        .Set(VNX::Var::ShadowmapDepth, depth)
        .Set(VNX::Var::ShadowmapBlur, blur)
        .Set(VNX::Var::ForceFPSMap, 0)
        .Set(VNX::Var::Shadow_AllowATI, 0)
        .Set(VNX::Var::Shadow_NoTerrain, getenv("NOTERR") ? 1 : 0)
        .Set(VNX::Var::ShadowFromTerrain, 1)
        .Set(VNX::Var::ShadowOnTerrain, 1)
        .Set(VNX::Var::Shadowmap, 1);
    VNX::ApplyChangedRenderVars();
    map = std::make_unique<VNX::Shadowmap>(device.get());
    MakeTerrain(2, 2);
    // A band of the second type over x 24..32 (cells 12..15), across the
    // shadow: a further layer has to show it too.
    if (band) Paint(12, 0, 15, 31, 1);
    Build();
    for (i32 py = 0; py < 2; ++py)
      for (i32 px = 0; px < 2; ++px) Add(px, py, TerrainPatchRecord::kVisible | TerrainPatchRecord::kInShadowRange);
    renderer->BeginPass(&view);
    VNX::Shader::SetRenderParams(&block);
    // A variant key: the shader cache adds the storage mode's define to those.
    cache->GetShader(box, "ShadowBox.fx|BOX");
    g_box = box.Get();
    g_renderer = renderer;
    g_terrainCasts = 0;
    VNX::ShadowmapHooks hooks;
    hooks.callRenderHooks = &DrawBox;
    hooks.drawTerrainCasters = &DrawTerrainCasters;
    hooks.terrainCullMode = &NoCulling;
    VNX::Shadowmap::SetHooks(hooks);
  }
  // The shadow map, then the terrain's layers receiving it; the frame read back.
  std::vector<u32> Frame() {
    Vars v;
    v.Set(VNX::Var::TerrainTexture, 1).Set(VNX::Var::RenderTerrainSplats, 1).Set(VNX::Var::TerrainIsoRender, 0);
    device->SetClearColor(0xFF000000u);
    device->BeginScene();
    VNX::RenderDevice::SetRenderTarget(0);
    map->Render(view);
    map->PublishTexture(block);
    device->Clear(3);
    renderer->DrawLayers(true);
    device->EndScene();
    return ReadBackBuffer();
  }
  static u32 At(const std::vector<u32>& p, u32 x, u32 y) { return p[y * kSize + x]; }
  // Every channel of the shadowed pixel well below the lit one's.
  static ::testing::AssertionResult Darker(u32 shadowed, u32 lit) {
    for (int shift : {16, 8, 0})
      if (Channel(shadowed, shift) * 4 > Channel(lit, shift) * 3)
        return ::testing::AssertionFailure() << std::hex << shadowed << " is not darker than " << lit;
    return ::testing::AssertionSuccess();
  }
  static bool Near(u32 a, u32 b, int tolerance) {
    for (int shift : {16, 8, 0})
      if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
    return true;
  }

  Vars vars;
  std::unique_ptr<VNX::Shadowmap> map;
  QTK::RCPtr<VNX::Shader> box;
};

TEST_F(ShadowFrame, TheBoxShadowsTheGroundBehindItInBothModes) {
  struct Case {
    int depth;
    i32 mode;
  } cases[] = {{0, VNX::kShadowProjected}, {1, VNX::kShadowFloat}};
  for (const Case& c : cases) {
    Start(c.depth, 0, true);
    ASSERT_EQ(map->GetMode(), c.mode);
    ASSERT_TRUE(g_box) << "the box effect did not compile";
    const std::vector<u32> p = Frame();
    ASSERT_EQ(p.size(), size_t(kSize * kSize));
    EXPECT_EQ(g_terrainCasts, 1) << c.mode;
    // Lit ground in front of the box and beyond its shadow: the base colour
    // under the slanted sun; the shadow falls over x 16..32 (the box's foot
    // and its 8 units of height laid along +x).
    const u32 lit = At(p, 8, 23), far = At(p, 44, 23);
    EXPECT_TRUE(Near(lit, far, 2)) << c.mode;
    EXPECT_GT(Channel(lit, 16), 0x70) << c.mode;
    EXPECT_TRUE(Darker(At(p, 19, 23), lit)) << c.mode;
    EXPECT_TRUE(Near(At(p, 36, 23), lit, 2)) << c.mode;
    // On the band: shadowed across the box's shadow, lit beside the box
    // along y.
    const u32 band = At(p, 28, 10);
    EXPECT_FALSE(Near(band, lit, 8)) << c.mode;
    EXPECT_TRUE(Darker(At(p, 28, 23), band)) << c.mode;
    EXPECT_TRUE(Near(At(p, 28, 34), band, 2)) << c.mode;
    EXPECT_TRUE(Near(At(p, 28, 42), band, 2)) << c.mode;
    EXPECT_TRUE(Near(At(p, 19, 12), lit, 2)) << c.mode;
    EXPECT_TRUE(Near(At(p, 19, 34), lit, 2)) << c.mode;
    // The block lets go of the map's texture before the map goes.
    block.SetShadowMapTexture(nullptr);
    map.reset();
    DropTerrain();
    VNX::TerrainRenderer::ReleaseShaders();
    box.Release();
    g_box = nullptr;
  }
}

TEST_F(ShadowFrame, TheBlurredIdBufferSoftensTheShadowsEdge) {
  Start(0, 1);
  ASSERT_EQ(map->GetMode(), VNX::kShadowProjected);
  ASSERT_TRUE(map->IsBlurOn());
  const std::vector<u32> p = Frame();
  ASSERT_EQ(p.size(), size_t(kSize * kSize));
  const u32 lit = At(p, 8, 23), dark = At(p, 22, 23);
  ASSERT_TRUE(Darker(dark, lit));
  // Across the far edge of the shadow some pixel is neither lit nor shadowed,
  // its red between the two.
  bool between = false;
  for (u32 x = 26; x <= 38 && !between; ++x) {
    const u32 c = At(p, x, 23);
    between = !Near(c, lit, 3) && !Near(c, dark, 3) && Channel(c, 16) > Channel(dark, 16) &&
              Channel(c, 16) < Channel(lit, 16);
  }
  EXPECT_TRUE(between);
}

}  // namespace
