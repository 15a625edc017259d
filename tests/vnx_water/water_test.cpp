// The water surface on the recording back-end: the surface texture and its
// cross-fade, which path and pass each setting chooses (read from the recorded
// effect passes and the effect's parameter values) and which patches it draws;
// and on EGL/llvmpipe the drawn water over a patch under water beside a dry one.
#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <fstream>

#include "qtk/sys/math/crMatrix.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx_terrain_draw/DrawFixture.h"

using namespace TerrainDrawTest;

namespace {

// The tests steer time and the render targets through these globals, because the water code takes
// them as plain function pointers. OpenWater installs the hooks, a test then moves g_now or swaps
// a target, and the next draw picks the change up. Most tests then read the outcome from the
// recorded calls and the effect's parameters, while the last one compares pixels. The globals
// outlive a test, so OpenWater sets the clock back to 0 and the reflection test clears its targets
// itself.
i32 g_now = 0;
i32 Now() { return g_now; }
Gfx::BaseTexture* g_reflection = nullptr;
Gfx::BaseTexture* g_refraction = nullptr;
Gfx::BaseTexture* Reflection() { return g_reflection; }
Gfx::BaseTexture* Refraction() { return g_refraction; }

// As red, green and blue this is 32, 96 and 192. The three channels differ, so a swapped channel
// would show in the drawn frame.
constexpr u32 kWaterColour = 0x2060C0u;

// An effect of eight plain passes, so that the quality's clamp to the last
// pass shows apart from the lowest refraction pass.
constexpr char kEightPasses[] = R"(
#include "common.fh"
texture WaterBump; texture WaterRefl; texture WaterRefl2; texture WaterRefr; texture WaterSpec;
texture WaterEnv; texture WaterEnv2; float WaterBlendFactor = 0; float4 BullOffset = { 0, 0, 0, 0 };
vertex VS { in vec4 pos : POSITION; in vec4 word : COLOR0; void main() { gl_Position = pos * WorldViewProjection; } }
pixel PS { out vec4 color : COLOR0; void main() { color = vec4(WaterBlendFactor); } }
technique Main {
  pass P0 { VertexShader = VS; PixelShader = PS; } pass P1 { VertexShader = VS; PixelShader = PS; }
  pass P2 { VertexShader = VS; PixelShader = PS; } pass P3 { VertexShader = VS; PixelShader = PS; }
  pass P4 { VertexShader = VS; PixelShader = PS; } pass P5 { VertexShader = VS; PixelShader = PS; }
  pass P6 { VertexShader = VS; PixelShader = PS; } pass P7 { VertexShader = VS; PixelShader = PS; }
}
)";

class WaterFixture : public DrawFixture {
 protected:
  // Returns false when the device cannot be opened and leaves the reaction to the caller: Water
  // fails, WaterFrame skips. Open has to come first, since the rest writes to relative paths and
  // sets up the renderer's hooks.
  bool OpenWater(bool gl, u32 size = 64) {
    if (!Open(gl, size)) return false;
    fs::copy_file(fs::path(VOSTREL_SOURCE_DIR) / "data/shaders/VNX/water.fx", "shaders/VNX/water.fx",
                  fs::copy_options::overwrite_existing);
    fs::create_directories("sky");
    // SetWaterTexture is given the name without its ending: "sky/a" stands for "sky/a.water.tga".
    WriteSolidTga("sky/a.water.tga", kWaterColour);
    WriteSolidTga("sky/b.water.tga", 0x40A040u);
    WriteSolidTga("sky/c.water.tga", 0xE0E0E0u);
    g_now = 0;
    // One function serves as both clocks, so a single change of g_now moves them together.
    VNX::SetWaterClock(&Now, &Now);
    VNX::SetWaterTargets(&Reflection, &Refraction);
    VNX::ResetRenderSettings();
    return true;
  }
  // The hooks and the render path are global state. They are put back before the base class tears
  // down, so that the next test starts on GPU_DX9, which two tests check for.
  void TearDown() override {
    VNX::SetWaterClock(nullptr, nullptr);
    VNX::SetWaterTargets(nullptr, nullptr);
    VNX::Var::RenderPath.Set("GPU_DX9");
    VNX::ResetRenderSettings();
    DrawFixture::TearDown();
  }
  // Reflection and refraction as the frame's upkeep leaves them.
  void SetActive(i32 reflection, i32 refraction) {
    vars.Set(VNX::Var::WaterReflection, reflection).Set(VNX::Var::WaterRefraction, refraction);
    VNX::ApplyChangedRenderVars();
  }
  void ForceReducedPath() {
    VNX::Var::RenderPath.Set("GPU_DX81");
    VNX::OnRenderPathChanged(VNX::Var::RenderPath);
  }
  // A 2 by 2-patch terrain at height 100 with water at 150 over the patches
  // listed (whole patches, vertices of the patch's own cells).
  void MakeWet(std::initializer_list<std::pair<i32, i32>> wet) {
    // Adjoining patches share the vertices at multiples of 16, so the loops leave the borders out:
    // patch (1, 0) gets x from 17 to 31 and y from 1 to 15. Writing the border too would put water
    // on a neighbour meant to be dry. The heights go in before Build, and an empty list gives a
    // wholly dry map.
    MakeTerrain(2, 2);
    for (auto [px, py] : wet)
      for (i32 y = py * 16 + 1; y < py * 16 + 16; ++y)
        for (i32 x = px * 16 + 1; x < px * 16 + 16; ++x)
          terrain->water[static_cast<size_t>(y) * terrain->width + x] = 150;
    Build();
  }
  VNX::Shader* WaterShader() { return VNX::TerrainRenderer::GetWaterShader(); }
  float Param(const char* name) {
    // No test expects -99, so a parameter that is not written fails its comparison instead of
    // passing as 0.
    float v = -99.0f;
    WaterShader()->GetEffect()->GetFloat(WaterShader()->GetEffect()->GetParameterByName(0, name), &v);
    return v;
  }
  // The texture a parameter holds (the reference the query adds is dropped).
  Gfx::BaseTexture* TextureParam(const char* name) {
    // The pointer returned carries no reference of its own. It is good for comparing while
    // something else holds the texture, and must not be released by the caller.
    Gfx::BaseTexture* t = nullptr;
    WaterShader()->GetEffect()->GetTexture(WaterShader()->GetEffect()->GetParameterByName(0, name), &t);
    if (t) t->Release();
    return t;
  }
  std::vector<float> VectorParam(const char* name) {
    std::vector<float> v(4, -99.0f);
    WaterShader()->GetEffect()->GetVector(WaterShader()->GetEffect()->GetParameterByName(0, name), v.data());
    return v;
  }
  // The passes one water draw begins.
  std::vector<std::string> DrawAndPasses(bool offscreen = false) {
    // The log is emptied first, so passes from earlier draws do not count. The result keeps the
    // whole entries in call order, such as "Fx.Pass 2", and is empty when nothing was drawn.
    Calls().clear();
    renderer->DrawWater(offscreen);
    std::vector<std::string> out;
    for (const std::string& c : Calls())
      if (c.compare(0, 8, "Fx.Pass ") == 0) out.push_back(c);
    return out;
  }
  // A negative id means no texture and becomes null, so it is never passed to the manager.
  static Gfx::BaseTexture* D3D(i32 id) { return id >= 0 ? VNX::TextureManager::GetD3DTexture(id) : nullptr; }

  TerrainTest::Vars vars;
};

class Water : public WaterFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenWater(false)); }
};

TEST_F(Water, TextureSwitchesAtOnceOrFadesFromTheCurrentOne) {
  MakeWet({{0, 0}});
  const i32 a = VNX::TextureManager::GetTextureId("sky/a.water.tga", VNX::TextureKind::Async);
  const i32 b = VNX::TextureManager::GetTextureId("sky/b.water.tga", VNX::TextureKind::Async);
  ASSERT_GE(a, 0);
  // The clock is not 0 here, so an end of 0 after the first switch means "no fade" and cannot be
  // mistaken for the current time. The fade of 1000 then runs from 400 to 1400.
  g_now = 400;
  renderer->SetWaterTexture("sky/a", 0);
  EXPECT_EQ(renderer->m_waterTexture, a);
  EXPECT_EQ(renderer->m_previousWaterTexture, -1);
  EXPECT_EQ(renderer->m_waterBlendEnd, 0);
  renderer->SetWaterTexture("sky/b", 1000);
  EXPECT_EQ(renderer->m_waterTexture, b);
  EXPECT_EQ(renderer->m_previousWaterTexture, a);
  EXPECT_EQ(renderer->m_waterBlendStart, 400);
  EXPECT_EQ(renderer->m_waterBlendEnd, 1400);
  // A blend time of 0 during the fade ends it.
  renderer->SetWaterTexture("sky/c", 0);
  EXPECT_EQ(renderer->m_previousWaterTexture, -1);
  EXPECT_EQ(renderer->m_waterBlendStart, 0);
  EXPECT_EQ(renderer->m_waterBlendEnd, 0);
}

TEST_F(Water, ReducedPathFadesLinearlyAndTheFirstDrawAtTheEndClearsTheFade) {
  ForceReducedPath();
  EXPECT_EQ(VNX::GetCurrentGpuClass(), QTK::StringId("GPU_DX81"));
  MakeWet({{0, 0}});
  Add(0, 0);
  renderer->SetWaterTexture("sky/a", 0);
  const i32 a = renderer->m_waterTexture;
  g_now = 1000;
  renderer->SetWaterTexture("sky/b", 1000);
  const i32 b = renderer->m_waterTexture;
  struct Step {
    i32 now;
    float factor;
  };
  // The factor is the share of the fade still to come: at 1250 it is (2000 - 1250) / 1000 = 0.75.
  // It falls from 1 towards 0 while the new texture sits in the first slot and the old one in the
  // second.
  for (const Step& s : {Step{1000, 1.0f}, Step{1250, 0.75f}, Step{1500, 0.5f}, Step{1900, 0.1f}}) {
    SCOPED_TRACE(s.now);
    g_now = s.now;
    EXPECT_EQ(DrawAndPasses(), std::vector<std::string>{"Fx.Pass 2"});
    EXPECT_NEAR(Param("WaterBlendFactor"), s.factor, 1e-6f);
    EXPECT_EQ(TextureParam("WaterRefl"), D3D(b));
    EXPECT_EQ(TextureParam("WaterRefl2"), D3D(a));
  }
  // The end itself no longer belongs to the fade. The draw is what clears the fields, so setting
  // the clock back to 1500 afterwards cannot revive it.
  g_now = 2000;
  EXPECT_EQ(DrawAndPasses(), std::vector<std::string>{"Fx.Pass 1"});
  EXPECT_EQ(renderer->m_previousWaterTexture, -1);
  EXPECT_EQ(renderer->m_waterBlendEnd, 0);
  g_now = 1500;  // the fade stays cleared
  EXPECT_EQ(DrawAndPasses(), std::vector<std::string>{"Fx.Pass 1"});
}

TEST_F(Water, PathWithoutReflectionsFadesAndIsUsedWithoutAWaterBody) {
  EXPECT_EQ(VNX::GetCurrentGpuClass(), QTK::StringId("GPU_DX9"));
  MakeWet({{0, 0}});
  Add(0, 0);
  renderer->SetWaterTexture("sky/a", 0);
  const i32 a = renderer->m_waterTexture;
  // No fade: one texture.
  EXPECT_EQ(DrawAndPasses(), std::vector<std::string>{"Fx.Pass 1"});
  EXPECT_EQ(TextureParam("WaterEnv"), D3D(a));
  EXPECT_EQ(Param("WaterBlendFactor"), 0.0f);
  g_now = 100;
  renderer->SetWaterTexture("sky/b", 200);
  // The fade runs from 100 to 300, so at 150 the factor is (300 - 150) / 200 = 0.75.
  g_now = 150;
  EXPECT_EQ(DrawAndPasses(), std::vector<std::string>{"Fx.Pass 2"});
  EXPECT_NEAR(Param("WaterBlendFactor"), 0.75f, 1e-6f);
  EXPECT_EQ(TextureParam("WaterEnv2"), D3D(a));
  // Reflections on, but no water lies above the ground as a body: still this path.
  SetActive(1, 1);
  // Set after MakeWet has built the terrain. The clock also reaches the end of the fade at 300, so
  // this draw takes the pass for one texture and clears the fade.
  terrain->waterBodyHeight = 0;
  g_now = 300;
  EXPECT_EQ(DrawAndPasses(), std::vector<std::string>{"Fx.Pass 1"});
  EXPECT_EQ(renderer->m_waterBlendEnd, 0);
}

TEST_F(Water, ReflectionPathBindsTheTargetsAndPicksThePassByQuality) {
  // The temporary stream closes at the end of this statement, so the file is complete when
  // UpdateShaders reads it. The pass count below proves that the new effect was loaded.
  std::ofstream("shaders/VNX/water.fx") << kEightPasses;
  VNX::TerrainRenderer::UpdateShaders(true);
  MakeWet({{0, 0}});
  Add(0, 0);
  ASSERT_TRUE(WaterShader());
  ASSERT_EQ(WaterShader()->GetPassCount(), 8u);
  renderer->SetWaterTexture("sky/a", 0);
  view.view.projectionOffset = {0.25f, -0.5f};
  // Two separate textures, so that binding one in the other's place would show.
  Gfx::Texture* refl = nullptr;
  Gfx::Texture* refr = nullptr;
  ASSERT_EQ(VNX::RenderDevice::GetDevice()->CreateTexture(8, 8, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &refl),
            Gfx::kOk);
  ASSERT_EQ(VNX::RenderDevice::GetDevice()->CreateTexture(8, 8, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &refr),
            Gfx::kOk);
  g_reflection = refl, g_refraction = refr;
  struct Case {
    i32 reflection, refraction, quality;
    const char* pass;
  };
  // Without refraction the pass is 3, whatever the quality of 1 might add. With it the pass is 4
  // plus the quality, held between 4 and 7: 2 gives 6, -10 gives 4, and 10 would give 14 but stops
  // at 7.
  for (const Case& c : {Case{1, 0, 1, "Fx.Pass 3"}, Case{1, 1, -10, "Fx.Pass 4"}, Case{1, 1, 0, "Fx.Pass 4"},
                        Case{1, 1, 2, "Fx.Pass 6"}, Case{1, 1, 10, "Fx.Pass 7"}}) {
    SCOPED_TRACE(c.quality);
    SetActive(c.reflection, c.refraction);
    vars.Set(VNX::Var::WaterQuality, c.quality);
    EXPECT_EQ(DrawAndPasses(), std::vector<std::string>{c.pass});
    EXPECT_EQ(TextureParam("WaterRefl"), refl);
    EXPECT_EQ(TextureParam("WaterSpec"), D3D(renderer->m_waterTexture));
    EXPECT_EQ(VectorParam("BullOffset"), (std::vector<float>{0.25f, -0.5f, 0.0f, 0.0f}));
  }
  // Checked after the loop because the first case has refraction off; the last one has it on.
  EXPECT_EQ(TextureParam("WaterRefr"), refr);
  EXPECT_GE(VNX::TextureManager::GetTextureIdIfExists("Textures/Water/watersurface.dds"), 0);
  // Lost targets are null.
  g_reflection = g_refraction = nullptr;
  DrawAndPasses();
  EXPECT_EQ(TextureParam("WaterRefl"), nullptr);
  EXPECT_EQ(TextureParam("WaterRefr"), nullptr);
  refl->Release();
  refr->Release();
}

TEST_F(Water, EachPatchOfAMergedRecordDrawsItsOwnWater) {
  MakeWet({{0, 0}, {1, 0}, {1, 1}});
  Add(0, 0, VNX::TerrainPatchRecord::kVisible, 0.0f, 2);
  renderer->SetWaterTexture("sky/a", 0);
  Calls().clear();
  renderer->DrawWater(false);
  std::vector<std::string> streams, draws;
  for (const std::string& c : Calls()) {
    if (c.compare(0, 18, "SetStreamSource 1 ") == 0) streams.push_back(c);
    if (c.compare(0, 21, "DrawIndexedPrimitive ") == 0) draws.push_back(c);
  }
  // A patch has 17 * 17 = 289 vertices of 4 bytes, stored row by row with two patches to a row.
  // Patch (1, 0) therefore starts at byte 1156 and patch (1, 1) at 3468.
  auto patch = [](i32 px, i32 py) { return "SetStreamSource 1 buffer " + std::to_string((py * 2 + px) * 289 * 4) + " 4"; };
  // Column by column inside the record; the dry patch (0, 1) is skipped.
  EXPECT_EQ(streams, (std::vector<std::string>{patch(0, 0), patch(1, 0), patch(1, 1)}));
  ASSERT_EQ(draws.size(), 3u);
  for (const std::string& d : draws) EXPECT_EQ(d.compare(0, 23, "DrawIndexedPrimitive 4 "), 0) << d;
  // An invisible record and a record of dry patches draw nothing.
  view.terrain.clear();
  // This record covers the three wet patches but lacks the visible flag; the next is the dry patch
  // alone. Each has its own reason to draw nothing.
  Add(0, 0, 0, 0.0f, 2);
  Add(0, 1);
  Calls().clear();
  renderer->DrawWater(false);
  EXPECT_EQ(std::count_if(Calls().begin(), Calls().end(),
                          [](const std::string& c) { return c.compare(0, 21, "DrawIndexedPrimitive ") == 0; }),
            0);
}

TEST_F(Water, OffscreenUsesThePlainPassAndADryMapDrawsNothing) {
  MakeWet({{1, 1}});
  Add(1, 1);
  renderer->SetWaterTexture("sky/a", 0);
  EXPECT_EQ(DrawAndPasses(true), std::vector<std::string>{"Fx.Pass 0"});
  EXPECT_EQ(TextureParam("WaterBump"), nullptr);
  {
    TerrainTest::Vars off;
    // The wet patch is still in the view, so the empty result comes from the setting alone.
    off.Set(VNX::Var::RenderWater, 0);
    EXPECT_TRUE(DrawAndPasses().empty());
  }
  DropTerrain();
  MakeWet({});
  // The dry map still gets a record, so it is the lack of water, not an empty view, that stops the
  // draw.
  Add(0, 0);
  EXPECT_TRUE(DrawAndPasses().empty());
}

// ---- drawn

constexpr u32 kSize = 64;

// Shifts of 16, 8 and 0 give red, green and blue.
int Channel(u32 argb, int shift) { return int((argb >> shift) & 0xFF); }

class WaterFrame : public WaterFixture {
 protected:
  void SetUp() override {
    if (!OpenWater(true, kSize)) GTEST_SKIP() << "no GL device";
    // The camera looks straight down at the middle of a 64 by 64 area drawn on 64 by 64 pixels, so
    // one world unit is one pixel. With -y as the up direction, y grows down the image as it does
    // in the buffer's rows.
    block.SetMatrix(VNX::RenderParams::kView,
                    QTK::MatrixLookAtLH({32.0f, 32.0f, 100.0f}, {32.0f, 32.0f, 0.0f}, {0.0f, -1.0f, 0.0f}));
    block.SetMatrix(VNX::RenderParams::kProjection, QTK::MatrixOrthoLH(64.0f, 64.0f, 1.0f, 1000.0f));
    block.SetVector(VNX::RenderParams::kEyePosWorld, {32.0f, 32.0f, 100.0f, 1.0f});
  }
  std::vector<u32> Frame() {
    TerrainTest::Vars v;
    v.Set(VNX::Var::TerrainTexture, 1).Set(VNX::Var::RenderTerrainSplats, 1).Set(VNX::Var::TerrainIsoRender, 0);
    device->SetClearColor(0xFF000000u);
    device->BeginScene();
    device->Clear(3);
    // The ground has to be drawn before the water, which blends with what is already in the
    // buffer.
    renderer->DrawLayers(true);
    renderer->DrawWater(false);
    device->EndScene();
    return ReadBackBuffer();
  }
};

TEST_F(WaterFrame, APatchUnderWaterShowsTheWaterWhereTheDryOneBesideItDoesNot) {
  EXPECT_EQ(VNX::GetCurrentGpuClass(), QTK::StringId("GPU_DX9"));
  MakeWet({{0, 0}});
  AddAll();
  renderer->SetWaterTexture("sky/a", 0);
  // The surface is read in the background: let the read land.
  for (int i = 0; i < 50; ++i) {
    VNX::TextureManager::Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::vector<u32> p = Frame();
  ASSERT_EQ(p.size(), size_t(kSize * kSize));
  // Both pixels lie in row 16, at the middle of their patches: column 16 in patch (0, 0) and
  // column 48 in patch (1, 0).
  const u32 wet = p[16 * kSize + 16], dry = p[16 * kSize + 48];
  const u32 ground = kTypeColours[0];
  // The dry patch shows its ground unchanged.
  for (int shift : {16, 8, 0}) EXPECT_NEAR(Channel(dry, shift), Channel(ground, shift), 2) << std::hex << dry;
  // The wet one: the surface blended over the ground by the water's opacity
  // (50 units deep: 0.55 + 50 / 400).
  const float alpha = 0.675f;
  for (int shift : {16, 8, 0}) {
    // For red the water gives 32 * 0.675 = 21.6, and the ground adds 0.325 of its own value.
    const float want = Channel(kWaterColour, shift) * alpha + Channel(ground, shift) * (1.0f - alpha);
    EXPECT_NEAR(Channel(wet, shift), want, 4.0f) << std::hex << wet;
  }
}

}  // namespace
