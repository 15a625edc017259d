// The realm terrain set: SetRealmTerrain makes the realm's terrain system,
// the frame's views list the patches its quadtree keeps, the water level of
// the nearest visible water patch comes from it, and its upkeep runs each
// frame.
#include <gtest/gtest.h>

#include "vnx/device/reRenderDevice.h"
#include "vnx/engine/vnxRealmTerrain.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx_engine/engine_support.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/map/mpTerrain.h"

using namespace EngineTest;

namespace {

class RealmTerrain : public Fixture {};

// 4 by 4 patches of ground at 100 with water at 300 over patch (1, 1).
std::unique_ptr<ZMB::Terrain> Pond() {
  auto t = std::make_unique<ZMB::Terrain>();
  t->Allocate(65, 65);
  for (int y = 0; y < 65; ++y)
    for (int x = 0; x < 65; ++x) {
      const size_t at = static_cast<size_t>(y) * 65 + x;
      t->ground[at] = t->visible[at] = 100;
      t->water[at] = x >= 16 && x <= 32 && y >= 16 && y <= 32 ? 300 : 0;
    }
  for (size_t i = 0; i < t->TypeLayerBytes(); ++i) t->types[i] = t->baseTypes[i] = 0;
  for (size_t i = 0; i < t->PassLayerBytes(); ++i) t->pass[i] = 0;
  return t;
}

}  // namespace

TEST_F(RealmTerrain, SetRealmTerrainMakesTheTerrainSystemThatTheFrameCulls) {
  VNX::SetTerrainSetFactory(nullptr);
  VNX::Var::WaterReflection.Set(1);
  ApplyVars();
  ASSERT_TRUE(Start());
  EXPECT_EQ(VNX::GetRealmTerrainSystem(), nullptr);  // a set without a terrain
  auto terrain = Pond();
  engine->SetRealmTerrain(terrain.get(), 0, 0);
  VNX::TerrainSystem* system = VNX::GetRealmTerrainSystem();
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->GetTerrain(), terrain.get());
  // Above the pond, looking down at it.
  view.frame.LookAt({48, 48, 0}, {48, 30, 60}, {0, 0, 1});
  view.UpdateProjection();
  engine->Render(0);
  engine->Render(0);
  const VNX::FrameView& main = engine->GetSlot(0)->main;
  ASSERT_FALSE(main.patches.empty());
  bool pond = false;
  for (const VNX::VisiblePatch& p : main.patches) {
    EXPECT_LT(p.x, 4);
    EXPECT_LT(p.y, 4);
    pond |= p.x == 1 && p.y == 1;
  }
  EXPECT_TRUE(pond);
  EXPECT_FLOAT_EQ(system->GetWaterLevel(), 3.0f);
  EXPECT_TRUE(engine->GetSlot(0)->main.hasReflection);
  // The upkeep ran: the minimap target holds its image.
  EXPECT_TRUE(VNX::RenderDevice::IsRenderTargetFilled(system->GetMinimapTarget()));
  engine->SetRealmTerrain(nullptr, 0, 0);
  EXPECT_EQ(VNX::GetRealmTerrainSystem(), nullptr);
}

// With the sun's shadows on, the frame's shadow pass has the realm terrain
// draw its casters (pass 7 of the terrain effect) with the cull mode of the
// scripts' terrain shadow-bias set, and leaves them out with
// "vnx.Shadow_NoTerrain".
TEST_F(RealmTerrain, TheShadowPassDrawsTheTerrainsCastersWithTheTerrainSetsCullMode) {
  VNX::SetTerrainSetFactory(nullptr);
  for (const char* f : {"shaders/VNX/terrain.fx", "shaders/VNX/TerrainError.fx"})
    WriteText(f, ReadSource(std::string("data/") + f));
  ASSERT_TRUE(ZMB::LuaRunString("ShadowBias = { default = { faces = 'back' }, terrain = { faces = 'front' } }",
                                nullptr, ZMB::g_LuaState));
  // The variables, put back at the end.
  struct Saved {
    ZMB::LuaInt* var;
    QTK::i32 value;
  };
  std::vector<Saved> saved;
  for (auto [var, value] : std::initializer_list<std::pair<ZMB::LuaInt*, QTK::i32>>{
           {&VNX::Var::ShadowmapSize, 64}, {&VNX::Var::ShadowmapDepth, 0}, {&VNX::Var::Shadowmap, 1},
           {&VNX::Var::ShadowOnTerrain, 1}, {&VNX::Var::TerrainTexture, 1}, {&VNX::Var::Shadow_NoTerrain, 0}}) {
    saved.push_back({var, var->Get()});
    var->Set(value);
  }
  ApplyVars();
  ASSERT_TRUE(Start());
  auto terrain = Pond();
  engine->SetRealmTerrain(terrain.get(), 0, 0);
  view.frame.LookAt({48, 48, 0}, {48, 30, 60}, {0, 0, 1});
  view.UpdateProjection();
  engine->Render(0);
  // The calls from the caster pass on: the patches each with the set's mode
  // (3, counter-clockwise, for "front").
  auto casterCulls = [&] {
    Rec().calls.clear();
    engine->Render(0);
    std::vector<std::string> culls;
    bool inPass = false;
    for (const std::string& c : Rec().calls) {
      if (c.rfind("Fx.Pass ", 0) == 0) inPass = c == "Fx.Pass 7";
      if (inPass && c.rfind("SetRenderState 22 ", 0) == 0) culls.push_back(c);
    }
    return culls;
  };
  const std::vector<std::string> culls = casterCulls();
  ASSERT_FALSE(culls.empty());
  for (const std::string& c : culls) EXPECT_EQ(c, "SetRenderState 22 3");
  VNX::Var::Shadow_NoTerrain.Set(1);
  EXPECT_TRUE(casterCulls().empty());
  engine->SetRealmTerrain(nullptr, 0, 0);
  delete engine;
  engine = nullptr;
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) it->var->Set(it->value);
}
