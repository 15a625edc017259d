// The renderer's engine variables: every name with its type and default, and
// the set rule as scripts see it.
#include <gtest/gtest.h>

#include <cstring>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRegistrations.h"
#include "zmb/lua/luaBase.h"

extern "C" {
#include "lua.h"
#include "lauxlib.h"
}

namespace {

// Holds the engine's script-visible variables against a table of names, types and defaults, then
// checks how sets behave when they come from a script. The first test looks every row up by name
// and reads the current value as the default. The later tests reach the same variables as C++
// objects under VNX::Var, and the script tests run Lua chunks through a fixture and look at the
// result from the C++ side. The variables and the DTM slot request are shared by the whole
// program, so whatever one test leaves in them is what the next one finds.
struct Row {
  const char* name;
  const char* type;
  const char* value;  // as written in the catalogue
};
// Values stay as text and are parsed by the test according to the type column. An int may be
// decimal or 0x hex, and a leading zero would make it octal. The order of the rows has no effect,
// since each is looked up by name. A row added or removed here also changes the 230 and one of the
// three type counts in the test below.
const Row kRows[] = {
    {"vnx.GR_ShowFrameTime", "int", "0"},
    {"vnx.TerrainUseSmartBlur", "int", "0"},
    {"vnx.DrawTerrainGrid", "int", "0"},
    {"vnx.RenderStatistics", "int", "0"},
    {"vnx.DisableDiffuseMaps", "int", "0"},
    {"vnx.DisableNormalMaps", "int", "0"},
    {"vnx.DisableGlossMaps", "int", "0"},
    {"vnx.DisableAOMaps", "int", "0"},
    {"vnx.DisableSIMaps", "int", "0"},
    {"vnx.CountPointLights", "int", "0"},
    {"vnx.ShowSpots", "int", "0"},
    {"vnx.ShowDebugInfo", "int", "0"},
    {"vnx.DisableUILayer", "int", "0"},
    {"vnx.uiTriggerSave", "int", "0"},
    {"vnx.AnimDebug", "int", "0"},
    {"vnx.AnimDebugSkel", "int", "0"},
    {"vnx.MaxCameraSpeed", "float", "100.0"},
    {"vnx.MaxCameraScrollSpeed", "float", "8.0"},
    {"vnx.SunHeightAngle", "int", "90"},
    {"vnx.SunWidthAngle", "int", "0"},
    {"vnx.FogStart", "int", "100"},
    {"vnx.FogEnd", "int", "200"},
    {"vnx.FarZ", "int", "1000"},
    {"vnx.SunColor", "int", "0xFF000000"},
    {"vnx.SunBackColor", "int", "0xFF000000"},
    {"vnx.SkyColor", "int", "0xFF000000"},
    {"vnx.FogColor", "int", "0xFF000000"},
    {"vnx.ShadowDarkness", "int", "40"},
    {"vnx.Skybox", "str", "terrain/sky/mountain/morning"},
    {"DTM.num_4096", "int", "2"},
    {"DTM.num_2048", "int", "2"},
    {"DTM.num_1024", "int", "2"},
    {"DTM.num_512", "int", "2"},
    {"DTM.num_256", "int", "2"},
    {"DTM.num_128", "int", "2"},
    {"DTM.num_64", "int", "2"},
    {"DTM.num_32", "int", "2"},
    {"DTM.num_16", "int", "2"},
    {"DTM.num_8", "int", "2"},
    {"DTM.num_4", "int", "2"},
    {"DTM.forced_dxt1_4096", "int", "0"},
    {"DTM.forced_dxt1_2048", "int", "0"},
    {"DTM.forced_dxt1_1024", "int", "0"},
    {"DTM.forced_dxt1_512", "int", "0"},
    {"DTM.forced_dxt1_256", "int", "0"},
    {"DTM.forced_dxt1_128", "int", "0"},
    {"DTM.forced_dxt1_64", "int", "0"},
    {"DTM.forced_dxt1_32", "int", "0"},
    {"DTM.forced_dxt1_16", "int", "0"},
    {"DTM.forced_dxt1_8", "int", "0"},
    {"DTM.forced_dxt1_4", "int", "0"},
    {"DTM.forced_dxt3_4096", "int", "0"},
    {"DTM.forced_dxt3_2048", "int", "0"},
    {"DTM.forced_dxt3_1024", "int", "0"},
    {"DTM.forced_dxt3_512", "int", "0"},
    {"DTM.forced_dxt3_256", "int", "0"},
    {"DTM.forced_dxt3_128", "int", "0"},
    {"DTM.forced_dxt3_64", "int", "0"},
    {"DTM.forced_dxt3_32", "int", "0"},
    {"DTM.forced_dxt3_16", "int", "0"},
    {"DTM.forced_dxt3_8", "int", "0"},
    {"DTM.forced_dxt3_4", "int", "0"},
    {"vnx.Antialiasing", "int", "0"},
    {"vnx.Anisotropy", "int", "0"},
    {"vnx.MipmapLodBias", "int", "0"},
    {"vnx.Wireframe", "int", "0"},
    {"vnx.RenderSingleTriangle", "int", "0"},
    {"vnx.EvictManagedAtReset", "int", "0"},
    {"vnx.EvictManagedAtCreate", "int", "0"},
    {"vnx.PrintRT", "int", "0"},
    {"vnx.MaxTimers", "int", "0"},
    {"vnx.RenderUnfocused", "int", "0"},
    {"vnx.RenderMT", "int", "0"},
    {"vnx.PauseRQ", "int", "0"},
    {"vnx.InterfaceInScreenshot", "int", "0"},
    {"vnx.DetailReport", "int", "0"},
    {"vnx.RenderPath", "str", ""},
    {"vnx.MaxInstanceCap", "int", "1"},
    {"vnx.UseShaderCache", "int", "1"},
    {"vnx.SaveShaderState", "int", "0"},
    {"vnx.TextureSet", "str", ""},
    {"vnx.UseDtm", "int", "0"},
    {"DTM.max_size", "int", "1024"},
    {"DTM.min_size", "int", "64"},
    {"DTM.max_vidmem_usage", "int", "50"},
    {"DTM.dxt1", "int", "50"},
    {"DTM.dxt3", "int", "50"},
    {"vnx.NearZ", "float", "1.0"},
    {"vnx.FovAngle", "float", "90.0"},
    {"vnx.DisableSunColor", "int", "0"},
    {"vnx.DisableBackColor", "int", "0"},
    {"vnx.DisableSkyColor", "int", "0"},
    {"vnx.DistanceModifier", "float", "100.0"},
    {"vnx.FadeDistanceModifier", "float", "100.0"},
    {"vnx.HeightFog", "int", "0"},
    {"vnx.HeightFogThreshold", "int", "0"},
    {"vnx.ZPass", "int", "0"},
    {"vnx.ZPassRenderOps", "int", "0"},
    {"vnx.ZPassThreshold", "float", "0.5"},
    {"vnx.ObjectBlending", "int", "0"},
    {"vnx.ShowDepthBuffer", "int", "0"},
    {"vnx.SkyboxZRange", "int", "1"},
    {"vnx.PostprocessBeforeTransparents", "int", "0"},
    {"vnx.EnablePostprocess", "int", "0"},
    {"vnx.Postprocess", "str", ""},
    {"vnx.WaterReflection", "int", "0"},
    {"vnx.WaterRefraction", "int", "0"},
    {"vnx.ReflectionRenderTargetSize", "int", "50"},
    {"vnx.RefractionRenderTargetSize", "int", "50"},
    {"vnx.WaterClipPlaneOffset", "float", "0.0"},
    {"vnx.EnableShadowTweak", "int", "0"},
    {"vnx.MapObjects", "int", "1"},
    {"vnx.MapRenderObjects", "int", "0"},
    {"vnx.ShowSmallObjects", "int", "1"},
    {"const.SmallObjFadeMax", "int", "90"},
    {"const.FadeCullRadius", "int", "90"},
    {"vnx.UseObjectLOD", "int", "0"},
    {"vnx.LODToleranceObjects", "int", "0"},
    {"vnx.ObjectLODCapMin", "int", "0"},
    {"vnx.ObjectLODCapMax", "int", "0"},
    {"vnx.ObjectBillboards", "int", "0"},
    {"vnx.TerrainPatchesPerBbPatch", "int", "4"},
    {"vnx.HideDecals", "int", "0"},
    {"vnx.DecalsNumVertices", "int", "10240"},
    {"vnx.DecalsNumIndices", "int", "20480"},
    {"vnx.MaxTrails", "int", "0"},
    {"vnx.MaxTrailLength", "int", "0"},
    {"vnx.TrailSamplingTime", "int", "0"},
    {"vnx.HideTrails", "int", "0"},
    {"vnx.CRTextDistance", "int", "100"},
    {"vnx.RenderTerrain", "int", "1"},
    {"vnx.RenderTerrainBaked", "int", "1"},
    {"vnx.RenderTerrainSplats", "int", "1"},
    {"vnx.UseBakedTerrain", "int", "0"},
    {"vnx.BakedBlendStart", "float", "200.0"},
    {"vnx.BakedBlendEnd", "float", "250.0"},
    {"vnx.TerrainTexture", "int", "0"},
    {"vnx.TerrainCloudsShadow", "int", "0"},
    {"vnx.TerrainLayerShadowing", "int", "0"},
    {"vnx.TerrainDebugDraw", "int", "0"},
    {"vnx.TerrainIsoRender", "int", "0"},
    {"vnx.TerrainAABB", "int", "0"},
    {"vnx.SortPatches", "int", "0"},
    {"vnx.MaxVisHeight", "int", "0"},
    {"vnx.CullReflection", "int", "0"},
    {"vnx.BuildTerrainLOD", "int", "0"},
    {"vnx.UseTerrainLOD", "int", "0"},
    {"vnx.LODToleranceTerrain", "float", "0.0"},
    {"vnx.LODSkirts", "int", "0"},
    {"vnx.UseLOD2", "int", "0"},
    {"vnx.UseLOD4", "int", "0"},
    {"vnx.UseLOD8", "int", "0"},
    {"vnx.UseLOD16", "int", "0"},
    {"vnx.LOD2Distance", "float", "0.0"},
    {"vnx.LOD4Distance", "float", "0.0"},
    {"vnx.LOD8Distance", "float", "0.0"},
    {"vnx.LOD16Distance", "float", "0.0"},
    {"vnx.SplatFullCoef", "int", "80"},
    {"vnx.SplatOptimize", "int", "1"},
    {"vnx.RenderWater", "int", "1"},
    {"vnx.WaterQuality", "int", "1"},
    {"vnx.WaterAnimDuration", "int", "1300"},
    {"vnx.WaterAnimFrames", "int", "65"},
    {"vnx.WaterFilename", "str", "Textures/Water/Waves/water_00"},
    {"vnx.RenderGrass", "int", "0"},
    {"vnx.SinglePassGrass", "int", "0"},
    {"vnx.GrassFadeRangeMin", "int", "0"},
    {"vnx.GrassFadeRangeMax", "int", "0"},
    {"vnx.GrassDeviation", "int", "0"},
    {"vnx.DefaultGrassSlots", "int", "0"},
    {"vnx.MaxGrassSlots", "int", "0"},
    {"vnx.GrassVertexBufferSize", "int", "0"},
    {"vnx.GrassIndexBufferSize", "int", "0"},
    {"vnx.GrassDensity", "int", "100"},
    {"vnx.GrassPackUnderWater", "int", "0"},
    {"vnx.GrassHeightQuantizationLimit", "int", "10"},
    {"vnx.GrassAxisQuantizationLimit", "int", "950"},
    {"vnx.TreeWind", "int", "1"},
    {"vnx.GrassWind", "int", "1"},
    {"vnx.TreeWindPeriod", "int", "0"},
    {"vnx.GrassWindPeriod", "int", "0"},
    {"vnx.WindGameTime", "int", "0"},
    {"vnx.Shadowmap", "int", "0"},
    {"vnx.ShadowmapSize", "int", "0"},
    {"vnx.ShadowmapBlur", "int", "0"},
    {"vnx.ShadowmapDepth", "int", "0"},
    {"vnx.ShowShadowmap", "int", "0"},
    {"vnx.ShadowOnTerrain", "int", "0"},
    {"vnx.ShadowOnWater", "int", "0"},
    {"vnx.ShadowFromTerrain", "int", "0"},
    {"vnx.ShadowFromTransparent", "int", "0"},
    {"vnx.Shadow_NoTerrain", "int", "0"},
    {"vnx.ShadowRange", "float", "120.0"},
    {"vnx.ShowFrustum", "int", "0"},
    {"vnx.ShadowSpheresMul", "float", "2.0"},
    {"vnx.NewTerrainShadow", "int", "0"},
    {"vnx.NoAdditionalShadowPrecision", "int", "0"},
    {"vnx.ForceFPSMap", "int", "0"},
    {"vnx.Shadow_AllowATI", "int", "0"},
    {"vnx.snx", "float", "1.0"},
    {"vnx.sny", "float", "1.0"},
    {"vnx.RenderParticles", "int", "0"},
    {"vnx.SimulateParticles", "int", "0"},
    {"vnx.MaxParticles", "int", "10000"},
    {"vnx.ParticleMinLODDistance", "float", "20.0"},
    {"vnx.ParticleMaxLODDistance", "float", "50.0"},
    {"vnx.ParticlesFPS", "int", "8"},
    {"vnx.PartShutdownTime", "int", "1500"},
    {"vnx.ParticlesGameTime", "int", "0"},
    {"vnx.DisableSkySprites", "int", "0"},
    {"vnx.uiTextureWidth", "int", "2048"},
    {"vnx.uiTextureHeight", "int", "1024"},
    {"vnx.uiTextCacheWidth", "int", "1024"},
    {"vnx.UIL_NumVertices", "int", "1024"},
    {"vnx.UIL_DoGrow", "int", "1"},
    {"CameraMAXCenterDist", "float", "30.0"},
    {"const.CameraRTSPrecisionMove", "float", "100.0"},
    {"const.CameraRTSPrecisionRotate", "float", "100.0"},
    {"const.CameraRTSPrecisionHeight", "float", "100.0"},
    {"const.CameraRTSZoomingMode", "int", "0"},
    {"const.EditorCameraBorder", "int", "10"},
    {"const.GameCameraBorder", "int", "150"},
    {"vnx.FlyCameraSpeed", "float", "100.0"},
    {"vnx.FlyCameraScrollSpeed", "float", "8.0"},
    {"vnx.ObjectCull", "int", "0"},
    {"vnx.RenderBSpheres", "int", "0"},
    {"vnx.RenderOBBs", "int", "0"},
    {"vnx.ShowBlockPass", "int", "0"},
    {"vnx.ShowCollisionVolumes", "int", "0"},
    {"vnx.RenderTerrainCursor", "int", "0"}};

// Ties three things together: the number RegisterRenderer returns, the number of rows, and what
// each name leads to. It reads the current values as the defaults, so it has to run before
// anything in the same process changes one of these variables.
TEST(RenderVars, EveryNameTypeAndDefault) {
  EXPECT_EQ(VNX::RegisterRenderer(), 230);
  // The lookups in the loop can only check names that have a row. Holding the returned number and
  // the table's length at the same 230 covers the other side, a variable registered without a row.
  ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), 230u);
  int ints = 0, floats = 0, strs = 0;
  for (const Row& r : kRows) {
    ZMB::LuaVar* v = ZMB::FindLuaVar(r.name);
    // Fatal, because the lines below go through v; the name is printed since the loop gives no
    // other hint which row failed.
    ASSERT_NE(v, nullptr) << r.name;
    // The branches below cast by the type text of the row, and static_cast makes no check at run
    // time. The row's type must therefore match the real class of the variable.
    EXPECT_STREQ(v->TypeName(), r.type) << r.name;
    if (std::strcmp(r.type, "int") == 0) {
      ++ints;
      // Base 0 lets strtol take both notations: "90" gives 90 and "0xFF000000" gives 4278190080
      // where long has 64 bits.
      const long expected = std::strtol(r.value, nullptr, 0);
      // The colours do not fit a signed 32-bit value, so the number goes through uint32_t first to
      // keep its bits: 0xFF000000 becomes -16777216, which is what an int variable holds for it.
      EXPECT_EQ(static_cast<ZMB::LuaInt*>(v)->Get(), static_cast<QTK::i32>(static_cast<uint32_t>(expected))) << r.name;
    } else if (std::strcmp(r.type, "float") == 0) {
      ++floats;
      // The comparison allows a few units in the last place, so the default and the parsed text
      // need not round in exactly the same way.
      EXPECT_FLOAT_EQ(static_cast<ZMB::LuaFloat*>(v)->Get(), std::strtof(r.value, nullptr)) << r.name;
    } else {
      // Any type text other than "int" and "float" ends up here, including a misspelt one, and is
      // then treated as a string variable.
      ++strs;
      EXPECT_EQ(static_cast<ZMB::LuaStr*>(v)->Get(), r.value) << r.name;
    }
  }
  // The three counters are filled from the table alone, so these numbers guard the table against a
  // row whose type was changed by mistake. They add up to the 230 rows: 198 + 27 + 5.
  EXPECT_EQ(ints, 198);
  EXPECT_EQ(floats, 27);
  EXPECT_EQ(strs, 5);
}

// Code that indexes these arrays relies on their order. The DTM groups run downwards, entry i
// standing for 4096 >> i: 0 is 4096, 3 is 512 and 10 is 4. The LOD groups run upwards, entry i
// standing for 2 << i: 1 is 4 and 3 is 16.
TEST(RenderVars, GroupsLieInSizeOrder) {
  EXPECT_STREQ(VNX::Var::DTM_num[0].GetName(), "DTM.num_4096");
  EXPECT_STREQ(VNX::Var::DTM_num[10].GetName(), "DTM.num_4");
  EXPECT_STREQ(VNX::Var::DTM_forced_dxt3[3].GetName(), "DTM.forced_dxt3_512");
  EXPECT_STREQ(VNX::Var::UseLOD[3].GetName(), "vnx.UseLOD16");
  EXPECT_STREQ(VNX::Var::LODDistance[1].GetName(), "vnx.LOD4Distance");
}

// Gives each test its own script state with the variable functions in it, and a helper that runs a
// chunk and hands back its result as text.
class RenderVarsLua : public ::testing::Test {
 protected:
  // Script globals end with the state in TearDown, but the engine variables are C++ objects and
  // keep their values from one test to the next.
  void SetUp() override {
    L = ZMB::LuaInit();
    ZMB::RegisterLuaVarFunctions();
  }
  void TearDown() override { ZMB::LuaDone(); }
  // Runs a chunk and returns its last result as text. No result, or one that Lua does not turn
  // into a string such as nil or a boolean, gives an empty string. A chunk that fails is reported
  // and its error message is returned, since Lua leaves that on top of the stack.
  std::string Eval(const char* code) {
    // A non-fatal check, because the fatal ones can only be used in functions that return void.
    EXPECT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
    // Index -1 is only valid with something on the stack, hence the test of the height first.
    const char* s = lua_gettop(L) > 0 ? lua_tostring(L, -1) : nullptr;
    // The copy has to be made before the stack is emptied, as Lua owns the characters and may free
    // them once the value is gone.
    std::string out = s ? s : "";
    // Emptying the stack makes the height test of the next call speak for its own chunk only.
    lua_settop(L, 0);
    return out;
  }
  lua_State* L = nullptr;
};

// Sets the variable once to the value it already has and once to a new one, and checks that only
// the second raises the changed flag.
TEST_F(RenderVarsLua, ShadowRangeReadsAsTextAndEqualSetsRaiseNoFlag) {
  // The inner parentheses cut the call down to its first result. Without them a second result, if
  // there were one, would be on top of the stack and Eval would return that instead.
  EXPECT_EQ(Eval("return (GetVar('vnx.ShadowRange'))"), "120.00000");
  // The flag may still be up from earlier, so it is lowered before the set that must leave it
  // alone.
  VNX::Var::ShadowRange.changed = false;
  Eval("SetVar('vnx.ShadowRange', 120)");
  EXPECT_FALSE(VNX::Var::ShadowRange.changed);
  // The number comes as a string this time and must be converted. 90.5 has an exact binary form,
  // so no rounding can blur the check below.
  Eval("SetVar('vnx.ShadowRange', '90.5')");
  EXPECT_TRUE(VNX::Var::ShadowRange.changed);
  EXPECT_FLOAT_EQ(VNX::Var::ShadowRange.Get(), 90.5f);
  VNX::Var::ShadowRange.Set(120.0f);
  // Lowered after the value is put back, so that nothing the Set does to the flag remains.
  VNX::Var::ShadowRange.changed = false;
}

// Takes the request through four steps: a new value on a variable outside the DTM group, an equal
// value inside it, a new value inside it, and a touch. Only the last two may raise it.
TEST_F(RenderVarsLua, DtmVariablesRaiseTheSlotRequestOthersDoNot) {
  VNX::g_DtmSlotsRequest = false;
  Eval("SetVar('vnx.Wireframe', 1)");
  EXPECT_FALSE(VNX::g_DtmSlotsRequest.load());
  // 1024 is the default of DTM.max_size, so this case depends on the variable still having it.
  Eval("SetVar('DTM.max_size', 1024)");
  EXPECT_FALSE(VNX::g_DtmSlotsRequest.load()) << "an equal value changes nothing";
  // The default is 2, so 3 is a real change.
  Eval("SetVar('DTM.num_256', 3)");
  EXPECT_TRUE(VNX::g_DtmSlotsRequest.load());
  // Lowered again, otherwise the request from the set above would make the touch below appear to
  // work.
  VNX::g_DtmSlotsRequest = false;
  // A touch passes no value, and still has to raise the request.
  Eval("TouchVar('DTM.forced_dxt1_4')");
  EXPECT_TRUE(VNX::g_DtmSlotsRequest.load());
  VNX::Var::DTM_num[7].Set(2);
  VNX::Var::Wireframe.Set(0);
  // Lowered last, after the Sets above, so that no request is left pending.
  VNX::g_DtmSlotsRequest = false;
}

}  // namespace
