// The terrain renderer of a realm on the recording back-end: construction
// over small terrains (merged slots and blocks, the merged blocks built later
// when the switch comes on at run time), the statistics text, the shader
// variant keys and their reload, the layer slots from the terrain types and
// their remap, the patch lights, the box-driven rebuilds and the passability
// overlay.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "support/TempFolder.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/terrain/trLayerTextures.h"
#include "vnx/terrain/trShaderData.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx_render/harness.h"
#include "vnx_terrain/DeviceFixture.h"
#include "vnx_terrain/TerrainFixture.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obTerrainTypes.h"

using namespace TerrainTest;
using QTK::u32;
using VNX::TerrainRenderer;
namespace Var = VNX::Var;

namespace {

// Brings up, in order, the working folder with its shader files, the device, the shader state and
// cache, the render parameters and Lua. A test then either calls Build for a bare renderer or
// makes a TerrainSystem that has its own. TearDown undoes this from the other end, so the objects
// holding textures and shaders go while the device still exists.
class Renderer : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd = std::filesystem::current_path();
    // Must come before the writes and the cache folder below, which use paths relative to the
    // current folder.
    std::filesystem::current_path(tmp.Path());
    // Each error effect declares a parameter of its own, by which a test can tell which of the two
    // was loaded in place of a failed shader.
    Write("shaders/VNX/ErrorShader.fx", RenderTest::Effect("float4 GeneralError;"));
    Write("shaders/VNX/TerrainError.fx", RenderTest::Effect("float4 TerrainErrorMarker;"));
    // The height-fog variants of this test effect do not compile.
    Write("shaders/VNX/terrain.fx", RenderTest::Effect("#ifdef HFOG\nthis does not parse\n#endif\n"
                                                       "texture DiffuseMap; float4 PatchInfo;"));
    Write("shaders/VNX/water.fx", RenderTest::Effect("texture WaterBump; float WaterBlendFactor;"));
    scope = std::make_unique<DeviceScope>(QTK::CreateOSFileSystem());
    ASSERT_TRUE(scope->ok);
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    Var::RenderPath.Set("");
    VNX::OnRenderPathChanged(Var::RenderPath);
    Var::UseShaderCache.Set(0);
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    // The global is a plain pointer to an object the fixture owns, so TearDown clears it before
    // the cache is destroyed.
    VNX::g_ShaderCache = cache.get();
    params = std::make_unique<VNX::RenderParams>();
    VNX::Shader::SetRenderParams(params.get());
    ZMB::LuaInit();
    held = VNX::HeldTerrainTextureCount.load();
  }
  void TearDown() override {
    // These two go first because they use the device, the shader cache and the terrain by plain
    // pointer. The terrain is a member that TearDown leaves alone, so it outlives both.
    system.reset();
    renderer.reset();
    // The terrain types are loaded from the Lua table TerrainTextures. Clearing the table and
    // loading again keeps one test's types from reaching the next, and has to happen while Lua is
    // still running.
    ZMB::LuaRunString("TerrainTextures = nil", nullptr, ZMB::g_LuaState);
    ZMB::LoadTerrainTypes();
    ZMB::LuaDone();
    VNX::Shader::SetRenderParams(nullptr);
    params.reset();
    VNX::g_ShaderCache = nullptr;
    cache.reset();
    VNX::Shader::InitStateCache(nullptr);
    scope.reset();
    // The fixture leaves the temporary folder before tmp, a member, is destroyed.
    std::filesystem::current_path(cwd);
  }
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A failed ASSERT in a helper returns from the helper and not from the test, so a caller that
  // needs the types should check their count afterwards.
  void Types(const std::string& lua) {
    ASSERT_TRUE(ZMB::LuaRunString(lua.c_str(), nullptr, ZMB::g_LuaState));
    ZMB::LoadTerrainTypes();
  }
  // A patch is 16 cells wide and neighbours share their edge points, hence the extra point: 17
  // patches need 16 * 17 + 1 = 273 points a side.
  void Build(i32 patches) {
    terrain = MakeTerrain(16 * patches + 1, 16 * patches + 1);
    renderer = std::make_unique<TerrainRenderer>(terrain.get(), scope->device, nullptr);
  }
  static i32 Id(const char* name) { return VNX::TextureManager::GetTextureId(name, VNX::TextureKind::Dynamic); }

  TempFolder tmp;
  std::filesystem::path cwd;
  std::unique_ptr<DeviceScope> scope;
  std::unique_ptr<VNX::ShaderCache> cache;
  std::unique_ptr<VNX::RenderParams> params;
  std::unique_ptr<ZMB::Terrain> terrain;
  std::unique_ptr<TerrainRenderer> renderer;
  std::unique_ptr<VNX::TerrainSystem> system;
  i32 held = 0;
};

// Reads the buffer back from the device; one byte other than zero is taken as proof that something
// was written into it.
bool AnyNonZero(VNX::VertexBuffer& b) {
  std::vector<QTK::u8> bytes;
  VNX::RenderDevice::GetDevice()->ReadBuffer(b.m_buffer, bytes);
  for (QTK::u8 v : bytes)
    if (v != 0) return true;
  return false;
}

}  // namespace

// Merged blocks are counted in whole blocks per side. For 17 patches that is 1 of span 16, 2 of
// span 8, 4 of span 4 and 8 of span 2, squared to 1, 4, 16 and 64. The slots are laid out from the
// largest span down, so the bases are 0, 1, 5 and 21 and the total is 85. The seventeenth row and
// column belong to no merged block.
TEST_F(Renderer, SeventeenPatchesGetTheirMergedSlotsAndOnlyOneSpanSixteenBlock) {
  Vars vars;
  vars.Set(Var::BuildTerrainLOD, 1);
  Build(17);
  EXPECT_EQ(renderer->GetPatchColumns(), 17);
  EXPECT_EQ(renderer->m_slotBase16, 0);
  EXPECT_EQ(renderer->m_slotBase8, 1);
  EXPECT_EQ(renderer->m_slotBase4, 5);
  EXPECT_EQ(renderer->m_slotBase2, 21);
  EXPECT_EQ(renderer->GetLodPatchCount(), 85u);
  EXPECT_EQ(renderer->m_lodMemory, 85u * TerrainRenderer::kLodMeshBytes);
  // The one span-16 block lies at (0, 0): its mesh starts at the map corner.
  std::vector<QTK::u8> bytes;
  VNX::RenderDevice::GetDevice()->ReadBuffer(renderer->GetLodMesh(0).vertices.m_buffer, bytes);
  // A mesh has 361 vertices of 16 bytes. The size is asserted first because the copy below reads
  // the last vertex, number 360, straight from the bytes.
  ASSERT_GE(bytes.size(), 16u * 361);
  float x;
  std::memcpy(&x, &bytes[16 * 360], 4);  // the last skirt vertex: column 16 of span 16
  // 16 cells a patch times span 16 at 2 units a cell gives 512, which is also 16 patches of the 32
  // units checked next.
  EXPECT_EQ(x, 2.0f * 16 * 16);
  EXPECT_EQ(renderer->m_patchSize, 32.0f);
  EXPECT_EQ(renderer->m_heightScale.m[2][2], 2.55f);
  EXPECT_EQ(renderer->m_waterTexture, -1);
  EXPECT_EQ(renderer->m_previousWaterTexture, -1);
}

TEST_F(Renderer, MergedBlocksSwitchedOnLaterAreCreatedBeforeTheyAreBuilt) {
  Vars vars;
  vars.Set(Var::BuildTerrainLOD, 0);
  // The heights differ from point to point and start at 100, so a built mesh cannot come out as
  // all zeros.
  terrain = MakeTerrain(16 * 4 + 1, 16 * 4 + 1, [](i32 x, i32 y) -> QTK::u16 { return 100 + 10 * x + y; });
  system = std::make_unique<VNX::TerrainSystem>();
  system->Init(terrain.get(), nullptr, nullptr, scope->device, nullptr);
  TerrainRenderer& r = *system->GetRenderer();
  EXPECT_EQ(r.GetLodPatchCount(), 0u);
  EXPECT_EQ(r.m_lodMemory, 0u);
  Var::BuildTerrainLOD.Set(1);
  // One minus the current value makes this a real change whichever way the switch stood. The
  // changed flag is then set by hand, and UpdateDirtyRegions acts on it.
  vars.Set(Var::UseTerrainLOD, 1 - Var::UseTerrainLOD.Get());
  Var::UseTerrainLOD.changed.store(true);
  system->UpdateDirtyRegions();
  const u32 slots = TerrainRenderer::LodSlotCount(4, 4);
  ASSERT_EQ(r.GetLodPatchCount(), slots);
  EXPECT_EQ(r.m_lodMemory, slots * TerrainRenderer::kLodMeshBytes);
  // The right count would also be reached by slots that were created but not filled, so the
  // content of every one is checked.
  for (u32 s = 0; s < slots; ++s) EXPECT_TRUE(AnyNonZero(r.GetLodMesh(s).vertices)) << s;
  // A second change rebuilds in place.
  Var::UseTerrainLOD.changed.store(true);
  system->UpdateDirtyRegions();
  // Were the blocks created again instead of refilled, the count and the memory figure would grow
  // here.
  EXPECT_EQ(r.GetLodPatchCount(), slots);
  EXPECT_EQ(r.m_lodMemory, slots * TerrainRenderer::kLodMeshBytes);
}

// The unit changes exactly at 1024 and 1048576. One byte below a megabyte is still shown in Kb,
// where rounding to two places turns 1023.999 into 1024.00.
TEST_F(Renderer, StatisticsOfNoFramesAndByteFigures) {
  const std::pair<u32, const char*> bytes[] = {
      {0, "0"}, {1023, "1023"}, {1024, "1.00 Kb"}, {1536, "1.50 Kb"}, {1048575, "1024.00 Kb"}, {1048576, "1.00 Mb"}};
  for (const auto& [n, text] : bytes) EXPECT_EQ(TerrainRenderer::FormatBytes(n), text) << n;

  Build(2);
  // The counters are given values on purpose before a report over zero frames: the report must
  // show zeros instead of dividing by the frame count, and with no visible patches the baked share
  // reads 100%.
  renderer->m_visiblePatches = 7;
  renderer->m_lodPatches16 = 3;
  const std::string none = renderer->GetStats(1.0f, 0);
  EXPECT_EQ(none.rfind("Terrain: 0 patches visible, 0 shadow patches, 0(100%) baked patches, ", 0), 0u) << none;
  EXPECT_NE(none.find("LOD patches 2:0 4:0 8:0 16:0, 0 saved, 0 vb+ib allocated, 0.00MB memory used\n"),
            std::string::npos)
      << none;
  // Averages over frames, and the counters start again after a report.
  renderer->m_visiblePatches = 40;
  renderer->m_shadowPatches = 20;
  renderer->m_bakedPatches = 10;
  renderer->m_lodPatches2 = 4;
  renderer->m_lodPatches16 = 2;
  const std::string two = renderer->GetStats(1.0f, 2);
  // Over two frames 40, 20 and 10 become 20, 10 and 5, and 5 of 20 is 25%.
  EXPECT_EQ(two.rfind("Terrain: 20 patches visible, 10 shadow patches, 5(25%) baked patches, ", 0), 0u) << two;
  // A merged block replaces span * span patches with one draw, so it saves one less than that. Per
  // frame there are 2 blocks of span 2 and 1 of span 16: 2 * 3 + 255 = 261.
  EXPECT_NE(two.find("LOD patches 2:2 4:0 8:0 16:1, 261 saved, "), std::string::npos) << two;
  EXPECT_NE(two.find("\n    Type tex: "), std::string::npos);
  EXPECT_NE(two.find("\n    Almost full tiles: "), std::string::npos);
  EXPECT_NE(two.find("\n    Water vb: "), std::string::npos);
  EXPECT_EQ(two.back(), '\n');
  EXPECT_EQ(renderer->m_visiblePatches + renderer->m_shadowPatches + renderer->m_bakedPatches +
                renderer->m_lodPatches2 + renderer->m_lodPatches16,
            0);
}

// Loaded terrain shaders sit in a static table with one slot per light count and fog state. The
// test fills slots, then checks that a frame without changes keeps them, and that a switch change
// or a raised reload counter empties the table.
TEST_F(Renderer, VariantKeysFallBackToTheTerrainErrorEffectAndSwitchesEmptyTheTable) {
  Vars vars;
  vars.Set(Var::ShadowOnTerrain, 1).Set(Var::ShadowOnWater, 0).Set(Var::TerrainLayerShadowing, 0);
  vars.Set(Var::Shadowmap, 1);
  VNX::ApplyChangedRenderVars();
  Build(1);
  TerrainRenderer::UpdateShadersForFrame();  // the first frame takes in the render path
  // The key is the file name followed by the switches that are on and the light count, so switches
  // that are off leave no trace in it.
  EXPECT_EQ(TerrainRenderer::TerrainShaderKey(2, true), "VNX/terrain.fx|SHADOW|HFOG|POINTLIGHTS 2");
  EXPECT_EQ(TerrainRenderer::TerrainShaderKey(0, false), "VNX/terrain.fx|SHADOW|POINTLIGHTS 0");

  VNX::Shader* plain = renderer->GetTerrainShader(2, false);
  VNX::Shader* fog = renderer->GetTerrainShader(2, true);
  ASSERT_TRUE(plain && fog);
  EXPECT_NE(plain->GetEffect()->GetParameterByName(0, "PatchInfo"), 0u);
  // The fog variant fails to compile because the test effect holds unparsable text under HFOG. The
  // marker shows that the terrain's own error effect was taken and not the general one.
  EXPECT_NE(fog->GetEffect()->GetParameterByName(0, "TerrainErrorMarker"), 0u) << "the terrain error effect";
  // The terrain error effect is in force only while a terrain shader loads; left in place, it
  // would stand in for failures of other shaders too.
  EXPECT_EQ(VNX::ShaderCache::GetErrorShaderName(), "VNX/ErrorShader.fx") << "restored";
  auto* binder = dynamic_cast<VNX::TeShaderData*>(plain->GetShaderData());
  ASSERT_NE(binder, nullptr);
  EXPECT_NE(binder->handles[VNX::TeShaderData::kPatchInfo], 0u);
  // The test effect declares PatchInfo but no THeightFogCoef, so this handle stays null while the
  // one above is bound.
  EXPECT_EQ(binder->handles[VNX::TeShaderData::kHeightFogCoef], 0u);
  EXPECT_EQ(renderer->GetTerrainShader(2, false), plain) << "kept in its slot";
  EXPECT_EQ(TerrainRenderer::GetLoadedTerrainShader(2), plain);
  // Fog variants lie 8 slots above the plain ones: 2 lights with fog is 2 + 8 = 10.
  EXPECT_EQ(TerrainRenderer::GetLoadedTerrainShader(10), fog);
  VNX::Shader* water = TerrainRenderer::GetWaterShader();
  ASSERT_NE(water, nullptr);
  EXPECT_EQ(water->GetName(), "shaders/VNX/water.fx|INSHADOWRANGE");

  // A frame with the same switches keeps everything.
  TerrainRenderer::UpdateShadersForFrame();
  EXPECT_EQ(TerrainRenderer::GetLoadedTerrainShader(2), plain);
  // Terrain shadows switched off between frames: the next frame empties the
  // table and reloads the water shader.
  Var::ShadowOnTerrain.Set(0);
  TerrainRenderer::UpdateShadersForFrame();
  // The table no longer holds the shaders behind plain and fog, so neither pointer is used past
  // this point.
  for (i32 s = 0; s < TerrainRenderer::kShaderSlots; ++s) EXPECT_EQ(TerrainRenderer::GetLoadedTerrainShader(s), nullptr);
  ASSERT_NE(TerrainRenderer::GetWaterShader(), nullptr);
  EXPECT_EQ(TerrainRenderer::TerrainShaderKey(2, true), "VNX/terrain.fx|HFOG|POINTLIGHTS 2");
  // A render path change forces the reload without a switch change.
  VNX::Shader* again = renderer->GetTerrainShader(0, false);
  ASSERT_NE(again, nullptr);
  VNX::RaiseShaderReloadCounter();
  TerrainRenderer::UpdateShadersForFrame();
  EXPECT_EQ(TerrainRenderer::GetLoadedTerrainShader(0), nullptr);
  renderer.reset();
  EXPECT_EQ(TerrainRenderer::GetWaterShader(), nullptr) << "released with the renderer";
  vars.Set(Var::Shadowmap, 0);
  VNX::ApplyChangedRenderVars();
}

// The types go through the same rules as a direct Set. Grass has no bump and uses the single
// texture, rock has a bump but no diffuse and takes its texture as diffuse, sand names both, and
// mud has an empty diffuse and keeps the bump alone.
TEST_F(Renderer, LayerSlotsFollowTheTypesAndTheirRemap) {
  Types(
      "TerrainTextures = { cloudsshadow = { texture = 'c/clouds.dds', tiles = 2, speedX = 3, speedY = -1 },"
      " terrains = {"
      " [0] = { name = 'grass', texture = 'g/grass.dds', tiles = 8, angle = 30 },"
      " [1] = { name = 'rock', texture = 'g/rock.dds', bump = 'g/rock_n.dds' },"
      " [2] = { name = 'sand', texture = 'g/sand.dds', diffuse = 'g/sand_d.dds', bump = 'g/sand_n.dds' },"
      " [3] = { name = 'mud', texture = 'g/mud.dds', diffuse = '', bump = 'g/mud_n.dds' } } }");
  ASSERT_EQ(ZMB::GetTerrainTypeCount(), 4);
  terrain = MakeTerrain(33, 33);
  system = std::make_unique<VNX::TerrainSystem>();
  system->Init(terrain.get(), nullptr, nullptr, scope->device, nullptr);
  VNX::TerrainTypeTextures& set = *system->GetRenderer()->GetTextureSet();
  ASSERT_EQ(set.GetSlotCount(), 4);
  struct Case {
    i32 slot, single, diffuse, bump;
  };
  const Case cases[] = {
      {0, Id("g/grass.dds"), -1, -1},
      {1, -1, Id("g/rock.dds"), Id("g/rock_n.dds")},
      {2, -1, Id("g/sand_d.dds"), Id("g/sand_n.dds")},
      {3, -1, -1, Id("g/mud_n.dds")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(set.Slot(c.slot).singleTexture, c.single);
    EXPECT_EQ(set.Slot(c.slot).diffuseTexture, c.diffuse);
    EXPECT_EQ(set.Slot(c.slot).bumpTexture, c.bump);
    EXPECT_TRUE(set.Slot(c.slot).valid);
  }
  EXPECT_EQ(set.Slot(0).tiles, 8.0f);
  EXPECT_EQ(set.Slot(0).angle, 30);
  EXPECT_EQ(set.cloudShadow.singleTexture, Id("c/clouds.dds"));
  // The cloud speed is stored multiplied by the tiles: 3 * 2 = 6 and -1 * 2 = -2.
  EXPECT_EQ(set.cloudSpeedX, 6.0f);
  EXPECT_EQ(set.cloudSpeedY, -2.0f);
  // Clouds 1, grass 1, rock 2, sand 2 and mud 1 make 7.
  EXPECT_EQ(VNX::HeldTerrainTextureCount.load() - held, 1 + 1 + 2 + 2 + 1);

  // Slot 0 shows sand: nothing changes until the refresh request is served.
  ZMB::SetTerrainRemap(0, 2);
  // The remap alone is no request, so this call must leave the slot as it was.
  system->RefreshTypeTexturesIfRequested();
  EXPECT_EQ(set.Slot(0).singleTexture, Id("g/grass.dds"));
  system->RequestTypeTextureRefresh();
  system->RefreshTypeTexturesIfRequested();
  EXPECT_EQ(set.Slot(0).singleTexture, -1);
  EXPECT_EQ(set.Slot(0).diffuseTexture, Id("g/sand_d.dds"));
  EXPECT_EQ(set.Slot(0).bumpTexture, Id("g/sand_n.dds"));
  EXPECT_FALSE(ZMB::TakeTerrainTypeChanged(0)) << "the refresh took the changed flag";
  // Slot 0 went from one id to two, so the sum is 8. The sand ids now sit in slots 0 and 2 and are
  // counted for both: the figure counts holds and not distinct textures.
  EXPECT_EQ(VNX::HeldTerrainTextureCount.load() - held, 2 + 1 + 2 + 2 + 1);
  // The reference set points into the renderer of this system and is dead from here on.
  system.reset();
  EXPECT_EQ(VNX::HeldTerrainTextureCount.load(), held);
}

TEST_F(Renderer, PassesCountTheirRecordsAndPatchesCollectTheLightsOfTheirBoxes) {
  Build(4);
  VNX::RenderView view;
  for (i32 k = 0; k < 3; ++k) {
    VNX::TerrainPatchRecord r;
    r.px = k;
    r.py = 1;
    r.span = k == 2 ? 2 : 1;
    r.minZ = 1.5f;
    r.maxZ = 7.25f;
    // The first record has flag bit 1 alone, the other two also bit 2. The shadow count at the end
    // follows bit 2: two records a pass, 4 after two passes, against 6 visible.
    r.flags = static_cast<QTK::u8>(k == 0 ? 1 : 3);
    r.lights = {99};
    view.terrain.push_back(r);
  }
  // Static, so the lambda below can reach it without a capture; for the same reason it is cleared
  // before use, as it would keep its content if the test ran again.
  static std::vector<QTK::Box> boxes;
  boxes.clear();
  TerrainRenderer::SetPointLightCollector([](const QTK::Box& box, i32 max, std::vector<i32>& out) {
    boxes.push_back(box);
    // This collector pushes three entries more than max, so it does not hold itself to the limit
    // it is given.
    for (i32 i = 0; i < max + 3; ++i) out.push_back(i);
  });
  renderer->CollectPatchLights(view);
  // The collector is set on the class and not on the renderer, so it would otherwise stay in force
  // for later tests.
  TerrainRenderer::SetPointLightCollector(nullptr);
  ASSERT_EQ(boxes.size(), 3u);
  // Patch units are 3200 wide here. Record 2 is at (2, 1) with span 2, so it runs from 2 * 3200 =
  // 6400 to 4 * 3200 = 12800 in x and from 3200 to 9600 in y. Heights are scaled by 100: 1.5 gives
  // 150 and 7.25 gives 725.
  EXPECT_EQ(boxes[2].min, QTK::Point(6400, 3200, 150));
  EXPECT_EQ(boxes[2].max, QTK::Point(12800, 9600, 725));
  for (const VNX::TerrainPatchRecord& r : view.terrain) EXPECT_EQ(r.lights.size(), 7u);

  Vars vars;
  vars.Set(Var::BakedBlendEnd, 250.0f).Set(Var::BakedBlendStart, 200.0f).Set(Var::DistanceModifier, 50.0f);
  renderer->BeginPass(&view);
  EXPECT_EQ(renderer->m_currentView, &view);
  // The distance modifier is a percentage: 50 turns the end of 250 into 125 and the start of 200
  // into 100. The near limit is then drawn in by the diagonal of a 32-unit patch, and both are
  // kept squared.
  EXPECT_FLOAT_EQ(renderer->m_bakedFarSq, 125.0f * 125.0f);
  EXPECT_FLOAT_EQ(renderer->m_bakedNearSq, (100.0f - 32.0f * 1.4142f) * (100.0f - 32.0f * 1.4142f));
  EXPECT_FLOAT_EQ(renderer->m_drawRangeSq, (32.0f * 1.414f) * (32.0f * 1.414f)) << "no realm: fog end 0";
  renderer->AddPassStats();
  renderer->BeginPass(&view);
  renderer->AddPassStats();
  // AddPassStats ends the pass and drops the view, so BeginPass must come before each call. The
  // counters run on over both passes.
  EXPECT_EQ(renderer->m_currentView, nullptr);
  EXPECT_EQ(renderer->m_visiblePatches, 6);
  EXPECT_EQ(renderer->m_shadowPatches, 4);
}

TEST_F(Renderer, BoxesRebuildOnlyThePatchesTheyTouch) {
  Build(4);
  // Reads the first vertex word of a patch. Patches lie row after row, 4 to a row, with 17 * 17 =
  // 289 vertices of 4 bytes each, so patch (1, 1) starts at 5 * 289 * 4 = 5780.
  const auto word = [&](i32 px, i32 py) {
    std::vector<QTK::u8> b;
    VNX::RenderDevice::GetDevice()->ReadBuffer(renderer->GetTerrainData().m_buffer, b);
    const size_t at = static_cast<size_t>(py * 4 + px) * 289 * 4;
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<u32>(b[at + 3]) << 24);
  };
  const u32 before00 = word(0, 0), before11 = word(1, 1), before22 = word(2, 2);
  // The heights change everywhere but no rebuild is asked for yet, so a changed word later shows
  // which patches a box really reached.
  for (i32 y = 0; y < terrain->height; ++y)
    for (i32 x = 0; x < terrain->width; ++x) terrain->visible[static_cast<size_t>(y) * terrain->width + x] = 5000;
  // 3200 .. 6400 touches patch 1 only (the far edge is exclusive).
  renderer->RebuildVerticesInBox(QTK::Box(QTK::Point(3200, 3200), QTK::Point(6400, 6400)));
  EXPECT_EQ(word(0, 0), before00);
  EXPECT_NE(word(1, 1), before11);
  EXPECT_EQ(word(2, 2), before22);
  // A box reaching past the map is clamped to its patches.
  renderer->RebuildVerticesInBox(QTK::Box(QTK::Point(-100000, -100000), QTK::Point(100000, 100000)));
  EXPECT_NE(word(0, 0), before00);
  EXPECT_NE(word(2, 2), before22);
}

TEST_F(Renderer, ThePassabilityOverlayAppearsWithTheDebugDrawAndColoursEveryCell) {
  const std::pair<u32, u32> colours[] = {
      {0, 0xFFFFFF00u},  {1, 0xFFFFFF00u}, {4, 0x00000000u}, {5, 0xFFFFFF00u}, {8, 0xFF0000FFu},
      {12, 0xFFFF0000u}, {2, 0xFFFF00FFu}, {14, 0xFFFF00FFu}, {6, 0xFFFF00FFu},
  };
  // The values 2, 6 and 14 share bit 2 and give one colour, whatever their other bits.
  for (const auto& [b, c] : colours) EXPECT_EQ(TerrainRenderer::OverlayColor(b), c) << b;

  Vars vars;
  vars.Set(Var::TerrainDebugDraw, 0);
  Build(1);
  // The sum modulo 16 runs through all sixteen cell values and differs between neighbours, so a
  // shifted or swapped row would show up.
  for (i32 j = 0; j < terrain->passY; ++j)
    for (i32 i = 0; i < terrain->passX; ++i) terrain->SetPassCell(i, j, static_cast<QTK::u8>((i + j) % 16));
  renderer->UpdatePassabilityOverlay(terrain->GetMapBox());
  EXPECT_EQ(renderer->m_overlayTexture, nullptr) << "not made while the debug draw is off";
  Var::TerrainDebugDraw.Set(1);
  // The box is tiny, yet the texture is created by this call and must be filled for the whole map;
  // the cells read back below reach as far as (63, 63).
  renderer->UpdatePassabilityOverlay(QTK::Box(QTK::Point(0, 0), QTK::Point(10, 10)));
  ASSERT_NE(renderer->m_overlayTexture, nullptr);
  EXPECT_EQ(renderer->GetOverlayWidth(), terrain->passX);
  EXPECT_EQ(renderer->m_overlayTexture->GetLevelWidth(0), static_cast<u32>(terrain->passX));
  EXPECT_EQ(renderer->m_overlayTexture->GetFormat(), static_cast<u32>(Platform::Gfx::kFmtA8R8G8B8));
  // The lambda returns a value, so it uses EXPECT: a failing ASSERT would need a void return.
  const auto texel = [&](i32 i, i32 j) {
    Platform::Gfx::LockedRect locked;
    EXPECT_FALSE(Platform::Gfx::Failed(renderer->m_overlayTexture->LockRect(0, &locked, nullptr, 0)));
    const u32 v = static_cast<const u32*>(locked.bits)[static_cast<size_t>(j) * terrain->passX + i];
    renderer->m_overlayTexture->UnlockRect(0);
    return v;
  };
  // Filled for the whole map at creation.
  for (const auto& [i, j] : {std::pair{0, 0}, {5, 3}, {63, 63}, {17, 40}})
    EXPECT_EQ(texel(i, j), TerrainRenderer::OverlayColor(static_cast<u32>((i + j) % 16))) << i << "," << j;
  // A later refresh writes only around its box.
  terrain->SetPassCell(10, 10, 8);
  terrain->SetPassCell(60, 60, 8);
  // A passability cell is 50 units wide, so this box starts at cell 500 / 50 = 10. That cell held
  // (10 + 10) % 16 = 4, which is transparent, and turns to the colour of 8.
  renderer->UpdatePassabilityOverlay(QTK::Box(QTK::Point(500, 500), QTK::Point(550, 550)));
  EXPECT_EQ(texel(10, 10), 0xFF0000FFu);
  EXPECT_EQ(texel(60, 60), TerrainRenderer::OverlayColor(120 % 16));
}
