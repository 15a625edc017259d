// Drawn grass on EGL/llvmpipe: a 2 by 2 patch map seen from straight above
// (one pixel per render unit, screen x along world x, rows along world y)
// under an overhead white sun. A test class of flat tufts (normals straight
// up) is placed in cell (0, 0); the cell is built, its objects are taken from
// the patch tree as the object pass takes them and drawn through a render
// queue: the tufts' colour shows where the instances lie and nowhere else,
// and beyond "vnx.GrassFadeRangeMax" the cell is hidden and nothing shows.
#include <cstdlib>

#include "qtk/sys/math/crMatrix.h"
#include "vnx_grass/GrassFixture.h"

namespace GrassTest {
namespace {

constexpr u32 kSize = 64;

int Channel(u32 argb, int shift) { return int((argb >> shift) & 0xFF); }

// A flat square tuft of side 2 (two triangles) lying just above the ground.
std::unique_ptr<VNX::GrassGeometry> FlatTuft() {
  auto g = std::make_unique<VNX::GrassGeometry>();
  g->hasTangentFrame = VNX::kGrassKindPlain;
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : corners) {
    VNX::GeometryVertex v;
    v.position[0] = c[0], v.position[1] = c[1], v.position[2] = 0.1f;
    v.normal[2] = 1.0f;
    v.texCoord[0] = (c[0] + 1) / 2, v.texCoord[1] = (c[1] + 1) / 2;
    g->vertices.push_back(v);
  }
  g->indices = {0, 1, 2, 0, 2, 3};
  g->vertexCount = 4;
  g->indexCount = 6;
  g->sphere[2] = 0.1f;
  g->sphere[3] = 1.5f;
  return g;
}

class GrassFrame : public GrassFixture {
 protected:
  void SetUp() override {
    if (!Open(true, kSize)) GTEST_SKIP() << "no GL device";
    block.SetMatrix(VNX::RenderParams::kView,
                    QTK::MatrixLookAtLH({32.0f, 32.0f, 100.0f}, {32.0f, 32.0f, 0.0f}, {0.0f, -1.0f, 0.0f}));
    block.SetMatrix(VNX::RenderParams::kProjection, QTK::MatrixOrthoLH(64.0f, 64.0f, 1.0f, 1000.0f));
    block.SetVector(VNX::RenderParams::kEyePosWorld, {32.0f, 32.0f, 100.0f, 1.0f});
    vars.Set(VNX::Var::RenderGrass, 1);
  }
  // Every enabled object filed under the patches, drawn into a cleared frame.
  std::vector<u32> Frame() {
    std::unique_ptr<VNX::RenderQueue> q(VNX::RenderQueue::Create(nullptr));
    q->SetPass(0);
    for (i32 py = 0; py < 2; ++py)
      for (i32 px = 0; px < 2; ++px)
        for (VNX::IRenderObj* r : Filed(px, py))
          if (r->m_nActive) r->Submit(q.get());
    device->SetClearColor(0xFF000000u);
    device->BeginScene();
    device->Clear(3);
    q->DrawOpaque(false);
    q->DrawSorted();
    device->EndScene();
    Gfx::Device* d = VNX::RenderDevice::GetDevice();
    Gfx::Surface* back = nullptr;
    std::vector<u32> pixels;
    EXPECT_EQ(d->GetBackBuffer(0, 0, 0, &back), Gfx::kOk);
    if (back) {
      EXPECT_EQ(d->ReadPixels(back, pixels), Gfx::kOk);
      back->Release();
    }
    return pixels;
  }
  static u32 At(const std::vector<u32>& p, u32 x, u32 y) { return p[y * kSize + x]; }
  static bool IsGrass(u32 c) { return Channel(c, 8) > 150 && Channel(c, 0) < 120; }
};

TEST_F(GrassFrame, TheTuftsShowWhereTheirInstancesLieAndGoBeyondTheFadeRange) {
  SlotVars(2, 2);
  MakeGrass(2, 2);
  AddClass(FlatTuft(), VNX::kMtlTwoSided);
  // Instances at (8, 16) and (24, 8) render units: bytes x 3200 / 256 = 12.5
  // world units each.
  Put(0, 0, {Pack(64, 128, 0), Pack(192, 64, 0)});
  grass->PrepareCell(0, 0, 100.0f, 0.0f);
  ASSERT_EQ(grass->GetCellSlots(0, 0).size(), 1u);
  std::vector<u32> p = Frame();
  ASSERT_EQ(p.size(), size_t(kSize * kSize));
  EXPECT_TRUE(IsGrass(At(p, 8, 16))) << std::hex << At(p, 8, 16);
  EXPECT_TRUE(IsGrass(At(p, 24, 8))) << std::hex << At(p, 24, 8);
  // Away from the instances the frame stays clear.
  for (auto [x, y] : {std::pair{16u, 16u}, std::pair{8u, 24u}, std::pair{48u, 48u}, std::pair{40u, 8u}})
    EXPECT_EQ(At(p, x, y) & 0xFFFFFFu, 0u) << x << "," << y;
  int covered = 0;
  for (u32 y = 0; y < kSize; ++y)
    for (u32 x = 0; x < kSize; ++x) covered += IsGrass(At(p, x, y)) ? 1 : 0;
  EXPECT_GE(covered, 4);
  EXPECT_LE(covered, 2 * 3 * 3);
  // Beyond the fade range the cell is hidden and nothing is drawn.
  vars.Set(VNX::Var::GrassFadeRangeMax, 40);
  grass->PrepareCell(0, 0, 60.0f, 60.0f * 60.0f);
  p = Frame();
  ASSERT_EQ(p.size(), size_t(kSize * kSize));
  EXPECT_FALSE(IsGrass(At(p, 8, 16)));
  EXPECT_FALSE(IsGrass(At(p, 24, 8)));
  // Back within it, the same cell shows again.
  grass->PrepareCell(0, 0, 20.0f, 20.0f * 20.0f);
  p = Frame();
  ASSERT_EQ(p.size(), size_t(kSize * kSize));
  EXPECT_TRUE(IsGrass(At(p, 8, 16)));
}

}  // namespace
}  // namespace GrassTest
