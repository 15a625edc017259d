// The GPU class, the instance cap, the per-frame application of changed render
// settings and the script library "vnx", over recording profiles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "vnx_adapter/recording.h"
#include "vnx/device/adapter/reAdapter.h"
#include "vnx/device/adapter/reLuaVnx.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/vars/luaVars.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainGrass.h"

namespace Gfx = Platform::Gfx;

namespace {

using VnxAdapterTest::g_profile;
using VnxAdapterTest::RecordingFactory;

// Tests point this at a terrain on their own stack, and CurrentTerrain hands it to the render
// settings through SetRealmTerrainSource.
ZMB::Terrain* g_terrain = nullptr;
ZMB::Terrain* CurrentTerrain() { return g_terrain; }

// Each test gets a fresh script state, and the settings are changed as a script would change them.
// Set() from C++ stores a value without raising the variable's changed flag, while SetVar from a
// script raises it; several tests depend on that difference.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_profile = Gfx::Profile{};
    Gfx::SetSystemFactory(&RecordingFactory);
    VNX::ResetAdapterInfo();
    // After this reset the next ApplyChangedRenderVars applies everything, whatever the flags say,
    // and the hardware's shader version is read again.
    VNX::ResetRenderSettings();
    L = ZMB::LuaInit();
    ZMB::RegisterLuaVarFunctions();
    VNX::RegisterLuaVnx(L);
    Restore();
  }
  void TearDown() override {
    Restore();
    ZMB::LuaDone();
    Gfx::SetSystemFactory(nullptr);
    VNX::ResetAdapterInfo();
    VNX::ResetRenderSettings();
    // The test's local terrain is already destroyed when TearDown runs, so both the source and the
    // pointer behind it have to go.
    VNX::SetRealmTerrainSource(nullptr);
    g_terrain = nullptr;
    VNX::g_Device.fillMode = Gfx::kFillSolid;
  }
  // The variables these tests set, at their defaults, with no flag set.
  void Restore() {
    VNX::Var::RenderPath.Set("");
    VNX::Var::MaxInstanceCap.Set(1);
    VNX::Var::Wireframe.Set(0);
    VNX::Var::Shadowmap.Set(0);
    VNX::Var::WaterReflection.Set(0);
    VNX::Var::WaterRefraction.Set(0);
    VNX::Var::TextureSet.Set("");
    for (ZMB::LuaVar* v : std::vector<ZMB::LuaVar*>{
             &VNX::Var::RenderPath, &VNX::Var::MaxInstanceCap, &VNX::Var::Wireframe, &VNX::Var::UseBakedTerrain,
             &VNX::Var::UseTerrainLOD, &VNX::Var::SinglePassGrass, &VNX::Var::GrassDensity, &VNX::Var::Postprocess,
             &VNX::Var::TextureSet})
      v->changed = false;
  }
  // SetVar(name, value) as a script calls it.
  void SetVar(const char* name, const char* luaValue) {
    const std::string chunk = std::string("SetVar(\"") + name + "\", " + luaValue + ")";
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
  }
  void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
  // Created by LuaInit in SetUp and ended by LuaDone in TearDown; tests only borrow it.
  lua_State* L = nullptr;
};

// A request can lower the class but not raise it above the hardware: 2.0 with "GPU_DX81" gives
// GPU_DX81, while 1.4 with "GPU_DX9" stays at GPU_DX81. An empty or unknown request gives the best
// class the hardware has.
TEST_F(SettingsTest, RenderPathChoosesTheClass) {
  struct Case {
    uint32_t pixelShader;
    const char* request;
    const char* expected;
  } cases[] = {
      {Gfx::PixelShaderVersion(2, 0), "GPU_DX7", "GPU_DX7"}, {Gfx::PixelShaderVersion(2, 0), "GPU_DX81", "GPU_DX81"},
      {Gfx::PixelShaderVersion(2, 0), "", "GPU_DX9"},        {Gfx::PixelShaderVersion(2, 0), "GPU_DX9", "GPU_DX9"},
      {Gfx::PixelShaderVersion(2, 0), "other", "GPU_DX9"},   {Gfx::PixelShaderVersion(1, 4), "GPU_DX7", "GPU_DX7"},
      {Gfx::PixelShaderVersion(1, 4), "GPU_DX81", "GPU_DX81"}, {Gfx::PixelShaderVersion(1, 4), "", "GPU_DX81"},
      {Gfx::PixelShaderVersion(1, 4), "GPU_DX9", "GPU_DX81"}, {0, "GPU_DX9", "GPU_DX7"},
      {0, "", "GPU_DX7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pixelShader & 0xFFFF) + " " + c.request);
    VNX::ResetAdapterInfo();
    VNX::ResetRenderSettings();
    g_profile.pixelShaderVersion = c.pixelShader;
    // Makes the request that follows a real change. Two neighbouring rows both ask for "GPU_DX9",
    // so the second would otherwise store the value already there.
    VNX::Var::RenderPath.Set("unset");
    SetVar("vnx.RenderPath", (std::string("\"") + c.request + "\"").c_str());
    EXPECT_STREQ(VNX::GetCurrentGpuClass().c_str(), c.expected);
    EXPECT_TRUE(VNX::Var::RenderPath.changed.load()) << "the frame sees the change";
  }
}

TEST_F(SettingsTest, TheClassStartsAsTheBestAndKeepsTheFirstVersion) {
  g_profile.pixelShaderVersion = Gfx::PixelShaderVersion(1, 4);
  EXPECT_STREQ(VNX::GetCurrentGpuClass().c_str(), "GPU_DX81");
  // The render settings keep the 1.4 they read first, so the request for GPU_DX9 is still capped
  // at GPU_DX81. Only ResetRenderSettings would let 3.0 in.
  g_profile.pixelShaderVersion = Gfx::PixelShaderVersion(3, 0);
  SetVar("vnx.RenderPath", "\"GPU_DX9\"");
  EXPECT_STREQ(VNX::GetCurrentGpuClass().c_str(), "GPU_DX81") << "the hardware's version is read once";
}

TEST_F(SettingsTest, InstanceCapIsClampedAndApplied) {
  EXPECT_EQ(VNX::GetInstanceCap(), 1);
  // Values out of range on either side become the maximum of 16, not the nearest bound, so 0 gives
  // 16 and not 1. The variable itself is rewritten too.
  for (const char* value : {"0", "17", "-3"}) {
    SetVar("vnx.MaxInstanceCap", value);
    EXPECT_EQ(VNX::Var::MaxInstanceCap.Get(), 16) << value;
    EXPECT_EQ(VNX::GetInstanceCap(), 16) << value;
  }
  SetVar("vnx.MaxInstanceCap", "12");
  EXPECT_EQ(VNX::GetInstanceCap(), 12);

  // Shader model 1.4: the variable keeps 12, at most 7 are batched.
  VNX::ResetAdapterInfo();
  VNX::ResetRenderSettings();
  g_profile.pixelShaderVersion = Gfx::PixelShaderVersion(1, 4);
  // The variable still holds 12 from above, so 11 goes in first to make the following 12 a change
  // that is processed again under the new shader version.
  SetVar("vnx.MaxInstanceCap", "11");
  SetVar("vnx.MaxInstanceCap", "12");
  EXPECT_STREQ(VNX::GetCurrentGpuClass().c_str(), "GPU_DX81");
  EXPECT_EQ(VNX::Var::MaxInstanceCap.Get(), 12);
  EXPECT_EQ(VNX::GetInstanceCap(), 7);
}

// The adapter rule wins over the range rule: 0 and 17, which become 16 elsewhere, give 1 here. The
// adapter is checked at every set, so the new vendor counts without a reset.
TEST_F(SettingsTest, NoInstancingAdapterForcesOne) {
  g_profile.vendorId = 0x1002;
  g_profile.description = "RADEON 9200";
  for (const char* value : {"4", "16", "0", "17"}) {
    SetVar("vnx.MaxInstanceCap", value);
    EXPECT_EQ(VNX::Var::MaxInstanceCap.Get(), 1) << value;
    EXPECT_EQ(VNX::GetInstanceCap(), 1) << value;
  }
  g_profile.vendorId = 0x10DE;
  SetVar("vnx.MaxInstanceCap", "4");
  EXPECT_EQ(VNX::GetInstanceCap(), 4) << "the same description on another vendor batches";
}

TEST_F(SettingsTest, FirstFrameAppliesEverythingOnce) {
  ZMB::Terrain terrain;
  // A grass cell spans 16 terrain cells, and the sizes count vertices, one more than the cells: 32
  // / 16 = 2 by 48 / 16 = 3, six in all.
  terrain.Allocate(33, 49);  // 2 x 3 grass cells
  g_terrain = &terrain;
  VNX::SetRealmTerrainSource(&CurrentTerrain);
  VNX::Var::Wireframe.Set(1);  // no flag set
  VNX::Var::WaterReflection.Set(1);
  VNX::Var::Shadowmap.Set(1);
  // The counter is compared with its starting value, so reloads counted earlier do not matter.
  const QTK::i32 counter = VNX::GetShaderReloadCounter();

  VNX::ApplyChangedRenderVars();
  EXPECT_EQ(VNX::g_Device.fillMode, Gfx::kFillWireframe);
  EXPECT_EQ(VNX::GetShaderReloadCounter(), counter + 1);
  EXPECT_TRUE(VNX::Var::Postprocess.changed.load()) << "post-processing is set up again";
  std::vector<ZMB::GrassCellCoord> dirty;
  ZMB::Grass::GetDirtyCells(terrain, dirty);
  EXPECT_EQ(dirty.size(), 6u) << "the whole map's grass";
  EXPECT_EQ(VNX::GetActiveRenderSettings().waterReflection, 1);
  EXPECT_EQ(VNX::GetActiveRenderSettings().shadowmap, 1);

  // Nothing changed: nothing is applied again.
  ZMB::Grass::ClearDirtyCells(terrain);
  VNX::Var::Postprocess.changed = false;
  // Stored without a flag, so the next frame must ignore it and stay in wireframe. The full
  // application after vnx.Reload then picks up this 0 and returns to solid.
  VNX::Var::Wireframe.Set(0);
  VNX::ApplyChangedRenderVars();
  EXPECT_EQ(VNX::g_Device.fillMode, Gfx::kFillWireframe);
  EXPECT_EQ(VNX::GetShaderReloadCounter(), counter + 1);
  EXPECT_FALSE(VNX::Var::Postprocess.changed.load());
  // The vector still holds six cells from the first frame, so this also relies on GetDirtyCells
  // replacing its contents.
  ZMB::Grass::GetDirtyCells(terrain, dirty);
  EXPECT_TRUE(dirty.empty());

  // vnx.Reload: the next frame applies everything again.
  Run("vnx.Reload()");
  VNX::ApplyChangedRenderVars();
  EXPECT_EQ(VNX::g_Device.fillMode, Gfx::kFillSolid);
  EXPECT_EQ(VNX::GetShaderReloadCounter(), counter + 2);
  ZMB::Grass::GetDirtyCells(terrain, dirty);
  EXPECT_EQ(dirty.size(), 6u);
}

TEST_F(SettingsTest, ChangedSettingsApplyAtTheNextFrame) {
  // Uses up the full first application, so that what follows can only come from changed flags. The
  // terrain is connected afterwards and is not touched by it.
  VNX::ApplyChangedRenderVars();  // the first frame's full application
  ZMB::Terrain terrain;
  terrain.Allocate(33, 33);
  g_terrain = &terrain;
  VNX::SetRealmTerrainSource(&CurrentTerrain);

  // Any value other than 0 turns wireframe on, not just 1.
  SetVar("vnx.Wireframe", "3");
  EXPECT_EQ(VNX::g_Device.fillMode, Gfx::kFillSolid) << "only at the next frame";
  VNX::ApplyChangedRenderVars();
  EXPECT_EQ(VNX::g_Device.fillMode, Gfx::kFillWireframe);
  SetVar("vnx.Wireframe", "0");
  VNX::ApplyChangedRenderVars();
  EXPECT_EQ(VNX::g_Device.fillMode, Gfx::kFillSolid);

  const QTK::i32 counter = VNX::GetShaderReloadCounter();
  SetVar("vnx.RenderPath", "\"GPU_DX81\"");
  VNX::ApplyChangedRenderVars();
  EXPECT_EQ(VNX::GetShaderReloadCounter(), counter + 1);
  EXPECT_EQ(VNX::GetActiveRenderSettings().shadowmap, 0) << "no shadow map on the DX8.1 class";

  // Either grass variable marks the map; both together mark it once and clear
  // both flags.
  std::vector<ZMB::GrassCellCoord> dirty;
  SetVar("vnx.GrassDensity", "50");
  SetVar("vnx.SinglePassGrass", "1");
  VNX::ApplyChangedRenderVars();
  ZMB::Grass::GetDirtyCells(terrain, dirty);
  // 33 vertices a side make 32 cells, so the map has 2 x 2 grass cells.
  EXPECT_EQ(dirty.size(), 4u);
  EXPECT_FALSE(VNX::Var::GrassDensity.changed.load());
  EXPECT_FALSE(VNX::Var::SinglePassGrass.changed.load());

  // Without a terrain renderer the LOD flag waits for one.
  SetVar("vnx.UseTerrainLOD", "1");
  VNX::ApplyChangedRenderVars();
  EXPECT_TRUE(VNX::Var::UseTerrainLOD.changed.load());
}

TEST_F(SettingsTest, ScriptLibrary) {
  Run("assert(type(vnx.Reload) == 'function' and type(vnx.RecalcShaderVersion) == 'function')");
  const QTK::i32 counter = VNX::GetShaderReloadCounter();
  // Arguments are ignored, and each call counts as one reload.
  Run("vnx.ReloadShaders(1, 'x') vnx.ReloadShaders()");
  EXPECT_EQ(VNX::GetShaderReloadCounter(), counter + 2);

  VNX::Var::TextureSet.Set("Winter");
  // Lowered first, so that the raised flag below can only come from ReloadTextures, which keeps
  // the name and just marks it as changed.
  VNX::Var::TextureSet.changed = false;
  Run("vnx.ReloadTextures()");
  EXPECT_EQ(VNX::Var::TextureSet.Get(), "Winter");
  EXPECT_TRUE(VNX::Var::TextureSet.changed.load());

  // With no digest update installed, the call still succeeds and returns no values.
  Run("assert(select('#', vnx.RecalcShaderVersion()) == 0)");
  // The lambda below captures nothing, so it can only reach a counter with static storage. The
  // call above ran before the lambda was installed, which leaves one counted call.
  static int digests = 0;
  VNX::SetShaderDigestUpdate([] { ++digests; });
  Run("vnx.RecalcShaderVersion()");
  VNX::SetShaderDigestUpdate(nullptr);
  EXPECT_EQ(digests, 1);
}

}  // namespace
