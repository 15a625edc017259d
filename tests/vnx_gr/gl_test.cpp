// Immediate-mode lines, a debug sphere and a debug label on the GL back-end
// (headless EGL on llvmpipe), read back: each lands on the pixels its world
// position projects to.
#include "gr_support.h"
#include "vnx/gr/vnxDebugText3D.h"

using namespace GrTest;
namespace Gr = VNX::Gr;

namespace {

class GrGl : public Fixture {
 protected:
  void SetUp() override {
    Open(true);
    if (!opened) GTEST_SKIP() << "no GL";
    BeginPixels();
  }
};

TEST_F(GrGl, LineLandsOnItsProjectedPixels) {
  Gr::Reset();
  Gr::Begin(Gr::kColor, Gr::kLineList, true);
  Gr::Color(0xFFFF0000);
  Gr::Vertex(-5, 2.5f, 0);
  Gr::Vertex(5, 2.5f, 0);
  Gr::End();
  const auto pixels = Finish();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kSize * kSize));
  int x = 0, y = 0;
  Project({0, 2.5f, 0}, x, y);
  EXPECT_EQ(y, 24);
  EXPECT_TRUE(Near(pixels, x, y, 1, 0xFF0000));
  Project({-4, 2.5f, 0}, x, y);
  EXPECT_TRUE(Near(pixels, x, y, 1, 0xFF0000));
  EXPECT_FALSE(Near(pixels, 32, 40, 6, 0xFF0000)) << "nothing far from the line";
  EXPECT_FALSE(Near(pixels, 4, 24, 2, 0xFF0000)) << "nothing beyond its ends";
}

TEST_F(GrGl, SphereLandsOnItsOutline) {
  Gr::DrawSphere(0, 0, 0, 3, 0xFF00FF00);
  const auto pixels = Finish();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kSize * kSize));
  int x = 0, y = 0;
  // The meridians' ends at latitude 0, east and north of the centre.
  Project({3, 0, 0}, x, y);
  EXPECT_TRUE(Near(pixels, x, y, 1, 0x00FF00)) << x << "," << y;
  Project({0, 3, 0}, x, y);
  EXPECT_TRUE(Near(pixels, x, y, 1, 0x00FF00)) << x << "," << y;
  EXPECT_FALSE(Near(pixels, 4, 4, 3, 0x00FF00)) << "nothing outside the sphere";
}

TEST_F(GrGl, LabelIsDrawnAroundItsPoint) {
  VNX::DebugText3D::Init();
  VNX::DebugText3D::BeginFrame(QTK::Plane4F{0, 0, 1, 10}, params.GetMatrix(VNX::RenderParams::kViewProjection));
  VNX::DrawText3D("M", {0, 0, 0});
  VNX::DebugText3D::Draw();
  const auto pixels = Finish();
  VNX::DebugText3D::Done();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kSize * kSize));
  // One 10 x 17 glyph centred on pixel (32, 32): columns 27 to 36, rows 23 to 40.
  int inside = 0, outside = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (((pixels[static_cast<size_t>(y * kSize + x)] >> 8) & 0xFF) < 128) continue;
      (x >= 27 && x <= 36 && y >= 22 && y <= 40 ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
}

}  // namespace
