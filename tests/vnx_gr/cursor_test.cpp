// The render hook's terrain cursor: with "vnx.RenderTerrainCursor" set, the
// sphere of radius 1.2 stands on the terrain point under the mouse and follows
// it, on the recording back-end and on the GL back-end (pixels read back).
#include <cmath>

#include "gr_support.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/picking/vnxPicking.h"
#include "zmb/app/game/appGame.h"
#include "zmb/map/mpRealm.h"
#include "zmb_obj_motion/harness.h"

using namespace GrTest;

namespace {

class TerrainCursor : public MotionTest::MotionFixture, public Env {
 protected:
  void Start(bool gl) {
    MotionFixture::SetUp();
    Open(gl);
    if (!opened) return;
    StartRealm(100);
    // Looking straight down on (16, 16) from 10 above the ground at 1.
    view.frame.LookAt({16, 16, 1}, {16, 16, 11}, {0, 1, 0});
    view.UpdateProjection();
    params.SetCamera(view);
    context = std::make_unique<ZMB::GameContext>();
    context->view = &view;
    context->terrainCursor = new VNX::Picking::CursorRecord();
    context->terrainCursor->SetRealm(realm, realm->GetTerrain());
    ZMB::g_GameContext = context.get();
    QTK::Terminal::Detail::GetState().active = true;
  }
  void TearDown() override {
    VNX::Var::RenderTerrainCursor.Set(0);
    QTK::Terminal::Detail::GetState().active = false;
    QTK::Terminal::Detail::GetState().lastMouseX = 0;
    QTK::Terminal::Detail::GetState().lastMouseY = 0;
    if (context) context->view = nullptr;
    context.reset();
    Close();
    MotionFixture::TearDown();
  }
  // One frame of the render hook with the mouse at the pixel.
  void Frame(int x, int y) {
    QTK::Terminal::Detail::GetState().lastMouseX = x;
    QTK::Terminal::Detail::GetState().lastMouseY = y;
    VNX::Picking::UpdateContextTerrainCursor();
    if (VNX::Picking::IsTerrainCursorShown()) VNX::Picking::DrawContextTerrainCursor();
  }
  std::unique_ptr<ZMB::GameContext> context;
};

class TerrainCursorRecording : public TerrainCursor {
 protected:
  void SetUp() override {
    Start(false);
    ASSERT_TRUE(opened);
  }
};

TEST_F(TerrainCursorRecording, SphereStandsOnTheCursorWhileShown) {
  Frame(32, 32);
  EXPECT_EQ(context->terrainCursor->GetCursorPoint(), QTK::Point(1600, 1600, 100));
  EXPECT_TRUE(DrawnList().empty()) << "vnx.RenderTerrainCursor is 0";
  VNX::Var::RenderTerrainCursor.Set(1);
  for (const auto& [x, y] : {std::pair{32, 32}, std::pair{16, 48}}) {
    DrawnList().clear();
    Frame(x, y);
    ASSERT_EQ(DrawnList().size(), 1u);
    const QTK::Point c = context->terrainCursor->GetCursorPoint();
    const Drawn& d = DrawnList()[0];
    EXPECT_EQ(d.count, 384);
    for (i32 i = 0; i < d.count; i += 37) {
      const Vector3F p = d.Position(i);
      EXPECT_NEAR(std::sqrt((p.x - c.x * 0.01f) * (p.x - c.x * 0.01f) + (p.y - c.y * 0.01f) * (p.y - c.y * 0.01f) +
                            (p.z - c.z * 0.01f) * (p.z - c.z * 0.01f)),
                  1.2f, 1e-4f);
    }
  }
  // An inactive window: no cursor, no sphere.
  QTK::Terminal::Detail::GetState().active = false;
  DrawnList().clear();
  Frame(32, 32);
  EXPECT_TRUE(DrawnList().empty());
}

class TerrainCursorGl : public TerrainCursor {
 protected:
  void SetUp() override {
    Start(true);
    if (!opened) GTEST_SKIP() << "no GL";
  }
};

TEST_F(TerrainCursorGl, SphereFollowsTheMouse) {
  VNX::Var::RenderTerrainCursor.Set(1);
  for (const auto& [x, y] : {std::pair{32, 32}, std::pair{16, 48}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    BeginPixels();
    Frame(x, y);
    const auto pixels = Finish();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kSize * kSize));
    // 1.2 at a distance of 10 with a 90-degree view: about 4 pixels.
    int near = 0, far = 0;
    for (int py = 0; py < kSize; ++py)
      for (int px = 0; px < kSize; ++px) {
        if (At(pixels, px, py) != 0xFFFFFF) continue;
        (std::hypot(px - x, py - y) <= 6.0 ? near : far) += 1;
      }
    EXPECT_GT(near, 10);
    EXPECT_EQ(far, 0);
  }
}

}  // namespace
