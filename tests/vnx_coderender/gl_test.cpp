// Code renderables on the GL back-end (headless EGL on llvmpipe), read back: a
// text label's rasterised block centred on its point's projection with its
// shadow one pixel right and down, and an area cylinder and a polyline on the
// pixels their points project to.
#include "cr_support.h"

using namespace CrTest;

namespace {

class CodeRenderablesGl : public Markers {
 protected:
  void SetUp() override {
    Start(true);
    if (!opened) GTEST_SKIP() << "no GL";
    // Looking straight down on (16, 16) from 10 above the ground at 1.
    view.frame.LookAt({16, 16, 1}, {16, 16, 11}, {0, 1, 0});
    view.UpdateProjection();
    params.SetCamera(view);
    BeginPixels();
  }
};

TEST_F(CodeRenderablesGl, TextLabelCentredOnItsPoint) {
  Props* p = nullptr;
  ZMB::GameObject* o = Object("Label", QTK::Point(1600, 1600, 100), p);
  p->strings = {{"text", "ab"}, {"font", "Test, 10"}};
  p->ints = {{"color1", static_cast<i32>(0xFFFF0000)}, {"color2", static_cast<i32>(0xFF0000FF)}};
  VNX::AddCodeRenderable(Make(o));
  VNX::DrawCodeRenderables();
  const auto pixels = Finish();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kSize * kSize));
  int x = 0, y = 0;
  Project({16, 16, 1}, x, y);
  ASSERT_EQ(x, 32);
  ASSERT_EQ(y, 32);
  // The 12 x 10 block in red around (32, 32): columns 26 to 37, rows 27 to 36.
  int red = 0, stray = 0;
  for (int py = 0; py < kSize; ++py)
    for (int px = 0; px < kSize; ++px) {
      const u32 c = At(pixels, px, py);
      if (c == 0xFF0000) (px >= 26 && px <= 37 && py >= 27 && py <= 36 ? red : stray) += 1;
    }
  EXPECT_EQ(red, 120);
  EXPECT_EQ(stray, 0);
  // The shadow shows one pixel right of the block and one below it.
  EXPECT_EQ(At(pixels, 38, 30), 0x0000FFu);
  EXPECT_EQ(At(pixels, 30, 37), 0x0000FFu);
  EXPECT_EQ(At(pixels, 25, 30), 0u);
}

TEST_F(CodeRenderablesGl, AreaCylinderAndPolylineOnTheirPixels) {
  Props* ring = nullptr;
  ZMB::GameObject* o = Object("Ring", QTK::Point(1600, 1600, 100), ring);
  ring->ints = {{"color", static_cast<i32>(0xFFFFFF00)}, {"radius", 300}};
  Props* path = nullptr;
  ZMB::GameObject* q = Object("Path", QTK::Point(1000, 1000, 100), path);
  path->points["points"] = {QTK::Point(1200, 1900, 100), QTK::Point(2000, 1900, 100)};
  path->ints["color"] = static_cast<i32>(0xFF00FF00);
  VNX::AddCodeRenderable(Make(o));
  VNX::AddCodeRenderable(Make(q));
  VNX::DrawCodeRenderables();
  const auto pixels = Finish();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kSize * kSize));
  int x = 0, y = 0;
  // The bottom ring at radius 3 on the ground: east of the centre.
  Project({19, 16, 1}, x, y);
  EXPECT_TRUE(Near(pixels, x, y, 1, 0xFFFF00)) << x << "," << y;
  EXPECT_FALSE(Near(pixels, 32, 32, 3, 0xFFFF00)) << "nothing at the centre";
  // The polyline from (12, 19) to (20, 19).
  Project({16, 19, 1}, x, y);
  EXPECT_TRUE(Near(pixels, x, y, 1, 0x00FF00)) << x << "," << y;
  Project({14, 19, 1}, x, y);
  EXPECT_TRUE(Near(pixels, x, y, 1, 0x00FF00)) << x << "," << y;
}

}  // namespace
