// Drawn terrain on EGL/llvmpipe: 2 by 2 patches seen from straight above with
// an overhead white sun and no sky light, so that flat ground shows its texel
// unchanged. The base type fills the map, a block of a second type lies in
// patch (1, 0); the layer pass shows each type's colour and a mix at the
// fringe, and a raised circle changes the pixels over it and nowhere else.
#include <cstdlib>

#include "qtk/sys/math/crMatrix.h"
#include "vnx/terrain/trPatchRange.h"
#include "vnx_terrain_draw/DrawFixture.h"

using namespace TerrainDrawTest;

namespace {

constexpr u32 kSize = 64;  // one pixel per render unit over the 64-unit map

int Channel(u32 argb, int shift) { return int((argb >> shift) & 0xFF); }

::testing::AssertionResult Near(u32 got, u32 rgb, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(Channel(got, shift) - Channel(rgb, shift)) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "got " << got << " want " << rgb;
  return ::testing::AssertionSuccess();
}

class TerrainFrame : public DrawFixture {
 protected:
  void SetUp() override {
    if (!Open(true, kSize)) GTEST_SKIP() << "no GL device";
    // Straight down on the map's centre: screen x is world x, screen rows
    // run along world y.
    block.SetMatrix(VNX::RenderParams::kView,
                    QTK::MatrixLookAtLH({32.0f, 32.0f, 100.0f}, {32.0f, 32.0f, 0.0f}, {0.0f, -1.0f, 0.0f}));
    block.SetMatrix(VNX::RenderParams::kProjection, QTK::MatrixOrthoLH(64.0f, 64.0f, 1.0f, 1000.0f));
    block.SetVector(VNX::RenderParams::kEyePosWorld, {32.0f, 32.0f, 100.0f, 1.0f});
  }
  std::vector<u32> Frame() {
    Vars vars;
    vars.Set(VNX::Var::TerrainTexture, 1).Set(VNX::Var::RenderTerrainSplats, 1).Set(VNX::Var::TerrainIsoRender, 0);
    device->SetClearColor(0xFF000000u);
    device->BeginScene();
    device->Clear(3);
    renderer->DrawLayers(true);
    device->EndScene();
    return ReadBackBuffer();
  }
  static u32 At(const std::vector<u32>& p, u32 x, u32 y) { return p[y * kSize + x]; }
};

TEST_F(TerrainFrame, TypesShowTheirColoursAndMixAtTheFringe) {
  MakeTerrain(2, 2);
  Paint(20, 4, 27, 11, 1);  // world x 40..56, y 8..24
  Build();
  AddAll();
  const std::vector<u32> p = Frame();
  ASSERT_EQ(p.size(), size_t(kSize * kSize));
  const u32 base = kTypeColours[0], second = kTypeColours[1];
  // The centres of the base-type patches and of the painted block.
  EXPECT_TRUE(Near(At(p, 16, 16), base, 2));
  EXPECT_TRUE(Near(At(p, 16, 48), base, 2));
  EXPECT_TRUE(Near(At(p, 48, 48), base, 2));
  EXPECT_TRUE(Near(At(p, 48, 16), second, 2));
  // Across the block's left edge the colour runs from one to the other: some
  // pixel on the way is neither, with every channel between the two.
  bool mixed = false;
  for (u32 x = 34; x <= 42 && !mixed; ++x) {
    const u32 c = At(p, x, 16);
    if (Near(c, base, 8) || Near(c, second, 8)) continue;
    mixed = true;
    for (int shift : {16, 8, 0}) {
      const int lo = std::min(Channel(base, shift), Channel(second, shift)) - 2;
      const int hi = std::max(Channel(base, shift), Channel(second, shift)) + 2;
      EXPECT_GE(Channel(c, shift), lo) << x;
      EXPECT_LE(Channel(c, shift), hi) << x;
    }
  }
  EXPECT_TRUE(mixed);
}

TEST_F(TerrainFrame, ARaisedCircleChangesThePixelsOverItOnly) {
  MakeTerrain(2, 2);
  Build();
  AddAll();
  const std::vector<u32> before = Frame();
  ASSERT_EQ(before.size(), size_t(kSize * kSize));
  // A hill in the middle of patch (0, 1); the patches its changed box touches
  // get new words, as the terrain's upkeep rebuilds them.
  terrain->ClearChangedHeightsBox();
  terrain->ModifyCircle(QTK::Point(1600, 4800), 1000, 200, 1500);
  const VNX::PatchRange touched = VNX::PatchesTouchingBox(*terrain, terrain->GetChangedHeightsBox());
  ASSERT_FALSE(touched.IsEmpty());
  for (i32 py = touched.y0; py <= touched.y1; ++py)
    for (i32 px = touched.x0; px <= touched.x1; ++px) renderer->BuildPatchVertices(px, py, *terrain);
  const std::vector<u32> after = Frame();
  ASSERT_EQ(after.size(), size_t(kSize * kSize));
  // The hill's slope faces away from the overhead sun: darker.
  int changed = 0;
  for (u32 x = 16 - 8; x <= 16 + 8; ++x)
    if (!Near(At(after, x, 48), At(before, x, 48), 4)) ++changed;
  EXPECT_GT(changed, 4);
  // The far patch (1, 0) is untouched.
  for (u32 y = 4; y < 28; y += 4)
    for (u32 x = 36; x < 60; x += 4) EXPECT_EQ(At(after, x, y), At(before, x, y)) << x << "," << y;
}

}  // namespace
