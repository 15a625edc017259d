// The scene pass's overlay hooks: the draw runs as the last step of every
// scene pass (the water reflection's too), and the terrain query answers what
// the installed hook says.
#include <gtest/gtest.h>

#include "vnx_engine/engine_support.h"

using namespace EngineTest;

namespace {

class Overlay : public Fixture {
 protected:
  void TearDown() override {
    VNX::SetSceneOverlayHooks({});
    Fixture::TearDown();
  }
  static inline bool s_hidden = false;
};

TEST_F(Overlay, DrawnLastInEveryScenePass) {
  VNX::Var::WaterReflection.Set(1);
  TerrainDouble::s_level = 2.0f;
  ApplyVars();
  ASSERT_TRUE(Start());
  UseQueueDoubles();
  HookDouble hook;
  VNX::RegisterRenderHook(&hook);
  VNX::SetSceneOverlayHooks({[] { Mark("overlay"); }, nullptr});
  engine->Render(0);
  Rec().calls.clear();
  engine->Render(0);
  std::vector<std::string> order;
  for (const std::string& c : Rec().calls)
    if (c == "overlay" || c == "hook 7" || c == "hook 8" || c == "hook 2") order.push_back(c);
  // The reflection pass, then the main pass, each ending with the overlay.
  EXPECT_EQ(order, (std::vector<std::string>{"hook 7", "overlay", "hook 2", "hook 7", "overlay", "hook 8"}));
  VNX::UnregisterRenderHook(&hook);
  delete engine;
  engine = nullptr;
  ResetVars();
}

TEST_F(Overlay, TheSceneLeavesTheTerrainOutWhileTheOverlayHidesIt) {
  VNX::Var::WaterReflection.Set(1);
  TerrainDouble::s_level = 2.0f;
  ApplyVars();
  ASSERT_TRUE(Start());
  UseQueueDoubles();
  VNX::SetSceneOverlayHooks({[] { Mark("overlay"); }, [] { return s_hidden; }});
  engine->Render(0);
  auto frame = [&] {
    Rec().calls.clear();
    engine->Render(0);
    std::vector<std::string> order;
    for (const std::string& c : Rec().calls)
      if (c == "overlay" || c == "terrain") order.push_back(c);
    return order;
  };
  // The reflection pass and the main pass each draw the terrain, then the overlay.
  s_hidden = false;
  EXPECT_EQ(frame(), (std::vector<std::string>{"terrain", "overlay", "terrain", "overlay"}));
  s_hidden = true;
  EXPECT_EQ(frame(), (std::vector<std::string>{"overlay", "overlay"}));
  s_hidden = false;
  delete engine;
  engine = nullptr;
  ResetVars();
}

TEST_F(Overlay, TheTerrainQueryFollowsTheHook) {
  EXPECT_FALSE(VNX::IsTerrainHiddenByOverlay());
  VNX::SetSceneOverlayHooks({nullptr, [] { return s_hidden; }});
  EXPECT_FALSE(VNX::IsTerrainHiddenByOverlay());
  s_hidden = true;
  EXPECT_TRUE(VNX::IsTerrainHiddenByOverlay());
  VNX::SetSceneOverlayHooks({});
  EXPECT_FALSE(VNX::IsTerrainHiddenByOverlay());
  s_hidden = false;
}

}  // namespace
