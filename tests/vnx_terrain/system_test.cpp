// The terrain system on the recording back-end: the upkeep's first and later
// frames, the normal texture's texels and rectangles, the minimap target and
// its device reset, the bake throttle against a recorded bake, the patch water
// heights and the water level, the water frames, and whole realms (the demo
// realms, a 129 by 129 and a 101 by 101 terrain) built, edited and culled.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "qtk/sys/math/crAngle.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx_terrain/DeviceFixture.h"
#include "vnx_terrain/TerrainFixture.h"

using namespace TerrainTest;
namespace Gfx = Platform::Gfx;
using QTK::Box;
using QTK::Point;
using VNX::RenderDevice;
using VNX::TerrainSystem;

namespace {

class RecordedBake : public VNX::ITerrainBake {
 public:
  bool IsTargetValid() override { return valid; }
  void MarkTargetValid() override { valid = true; }
  void Update(const Box& box, TerrainSystem&) override { updates.push_back(box); }
  bool valid = true;
  std::vector<Box> updates;
};

bool SameBox(const Box& a, const Box& b) {
  return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
}

class TerrainSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::CreateTransFS(std::string(VOSTREL_SOURCE_DIR) + "/data/", QTK::CreateOSFileSystem()), "");
    scope = std::make_unique<DeviceScope>(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    ASSERT_TRUE(scope->ok);
    device = scope->device;
    session = scope->session;
    TerrainSystem::ResetRebuildTimes();
  }
  void TearDown() override {
    system.reset();
    scope.reset();
  }
  void Build(std::unique_ptr<ZMB::Terrain> t) {
    terrain = std::move(t);
    system = std::make_unique<TerrainSystem>();
    system->Init(terrain.get(), nullptr, nullptr, device, nullptr);
  }
  void At(QTK::u32 time) { session->SetAdvancedTime(time); }
  Gfx::Recorder& Rec() { return scope->Rec(); }
  // The texel's blue, green, red and alpha bytes.
  std::array<QTK::u8, 4> Texel(i32 x, i32 y) {
    std::vector<QTK::u8>& bytes = system->GetNormalTexture()->LevelBytes(0, 0);
    const size_t at = (static_cast<size_t>(y) * (terrain->width - 1) + x) * 4;
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
  }
  std::vector<Gfx::Rect> TakeDirtyRects() {
    std::vector<Gfx::Rect> r = system->GetNormalTexture()->GetDirtyRects();
    system->GetNormalTexture()->ClearDirtyRects();
    return r;
  }

  std::unique_ptr<DeviceScope> scope;
  RenderDevice* device = nullptr;
  ZMB::GameSession* session = nullptr;
  std::unique_ptr<ZMB::Terrain> terrain;
  std::unique_ptr<TerrainSystem> system;
};

// Ground rising 200 a vertex in x over patch column 0, flat elsewhere; water
// at exactly the ground height in patch (1, 1).
std::unique_ptr<ZMB::Terrain> Slopes() {
  return MakeTerrain(
      65, 65, [](i32 x, i32) -> u16 { return static_cast<u16>(x < 16 ? 1000 + 200 * x : 4200); },
      [](i32 x, i32 y) -> u16 { return x >= 16 && x <= 32 && y >= 16 && y <= 32 ? 4200 : 0; });
}

}  // namespace

TEST_F(TerrainSystemTest, ConstructionMakesTheMinimapTargetAndTheNormalTexture) {
  Build(Slopes());
  VNX::RenderTarget* t = VNX::GetRenderTarget(system->GetMinimapTarget());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->desc.name, "minimap");
  EXPECT_EQ(t->desc.width, 256u);
  EXPECT_EQ(t->desc.height, 256u);
  EXPECT_EQ(t->desc.colorFormat, static_cast<QTK::u32>(Gfx::kFmtR5G6B5));
  EXPECT_EQ(t->desc.depthFormat, static_cast<QTK::u32>(Gfx::kFmtD16));
  EXPECT_EQ(t->desc.depthKind, 1u);
  EXPECT_EQ(t->content, 0);
  EXPECT_EQ(system->GetMinimapTexture(), t->colorTexture);
  Gfx::Texture* n = system->GetNormalTexture();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->GetLevelWidth(0), 64u);
  EXPECT_EQ(n->GetLevelHeight(0), 64u);
  EXPECT_EQ(n->GetLevelCount(), 1u);
  EXPECT_EQ(n->GetFormat(), static_cast<QTK::u32>(Gfx::kFmtA8R8G8B8));
  const i32 id = system->GetMinimapTarget();
  system.reset();
  EXPECT_EQ(VNX::GetRenderTarget(id), nullptr);
}

TEST_F(TerrainSystemTest, TheFirstUpkeepRebuildsTheWholeNormalTextureAndMinimap) {
  Build(Slopes());
  system->GetNormalTexture()->LevelBytes(0, 0)[3] = 0x77;  // alpha of texel (0, 0)
  TakeDirtyRects();
  Rec().calls.clear();
  At(5000);
  system->UpdateDirtyRegions();
  const std::vector<Gfx::Rect> rects = TakeDirtyRects();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].left, 0);
  EXPECT_EQ(rects[0].top, 0);
  EXPECT_EQ(rects[0].right, 64);
  EXPECT_EQ(rects[0].bottom, 64);
  // A slope of 1: r = 1 / sqrt(2) -> red 128 - 89.8, blue 128 + 89.8.
  const float r = QTK::FastInvSqrt(2.0f);
  const auto slope = Texel(3, 7);
  EXPECT_EQ(slope[2], static_cast<QTK::u8>(static_cast<int>(128.0f - r * 127.0f)));
  EXPECT_EQ(slope[2], 38);
  EXPECT_EQ(slope[1], 128);
  EXPECT_EQ(slope[0], 217);
  // Flat dry ground: r = 1 (almost), blue 254 or 255.
  const auto flat = Texel(40, 50);
  EXPECT_EQ(flat[2], 128);
  EXPECT_EQ(flat[1], 128);
  EXPECT_EQ(flat[0], static_cast<QTK::u8>(static_cast<int>(QTK::FastInvSqrt(1.0f) * 127.0f + 128.0f)));
  // Ground exactly at the water surface counts as water.
  const auto wet = Texel(20, 20);
  EXPECT_EQ(wet[2], 128);
  EXPECT_EQ(wet[1], 128);
  EXPECT_EQ(wet[0], 255);
  EXPECT_EQ(Texel(0, 0)[3], 0x77);  // alpha is left alone
  // The minimap: its target, one scene, depth cleared only, every patch.
  EXPECT_TRUE(RenderDevice::IsRenderTargetFilled(system->GetMinimapTarget()));
  EXPECT_EQ(TerrainSystem::GetLastMinimapRebuildTime(), 5000);
  EXPECT_EQ(Rec().CountCalls("BeginScene"), 1u);
  EXPECT_EQ(Rec().CountCalls("EndScene"), 1u);
  EXPECT_EQ(Rec().CountCalls("Clear 2 00000000 1"), 1u) << ::testing::PrintToString(Rec().calls);
  EXPECT_EQ(VNX::GetCurrentRenderTargetId(), 0);
  EXPECT_EQ(VNX::GetRenderTarget(system->GetMinimapTarget())->resolved, 1);
  const VNX::PatchRange& range = system->GetLastMinimapRange();
  EXPECT_EQ(range.x0, 0);
  EXPECT_EQ(range.y0, 0);
  EXPECT_EQ(range.x1, 3);
  EXPECT_EQ(range.y1, 3);

  // Nothing changed: the next upkeep does nothing.
  Rec().calls.clear();
  At(5020);
  system->UpdateDirtyRegions();
  EXPECT_TRUE(TakeDirtyRects().empty());
  EXPECT_EQ(Rec().CountCalls("BeginScene"), 0u);
}

TEST_F(TerrainSystemTest, EditsRefreshOnlyWhatTheirBoxesTouch) {
  Build(Slopes());
  system->UpdateDirtyRegions();
  TakeDirtyRects();
  Rec().calls.clear();
  // A pond dug into patch (2, 0), marked like a terrain edit does.
  for (i32 y = 2; y <= 5; ++y)
    for (i32 x = 40; x <= 44; ++x) terrain->water[static_cast<size_t>(y) * 65 + x] = 5000;
  terrain->MarkHeightsChanged(Box(Point(7900, 300), Point(8900, 1100)));
  ASSERT_EQ(system->GetPatchWaterHeight(2, 0), 0);
  system->UpdateDirtyRegions();
  EXPECT_TRUE(terrain->GetChangedHeightsBox().IsEmpty());
  const std::vector<Gfx::Rect> rects = TakeDirtyRects();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].left, 39);
  EXPECT_EQ(rects[0].top, 1);
  EXPECT_EQ(rects[0].right, 45);
  EXPECT_EQ(rects[0].bottom, 6);
  EXPECT_EQ(Texel(41, 3)[0], 255);
  EXPECT_EQ(system->GetPatchWaterHeight(2, 0), 5000);
  EXPECT_TRUE(system->GetPatchTree()->HasWater(Box(Point(8000, 400), Point(8800, 1200))));
  // Height edits do not reach the minimap image.
  EXPECT_EQ(Rec().CountCalls("BeginScene"), 0u);

  // A type edit redraws the minimap over the patches it touches.
  terrain->MarkTypesChanged(Box(Point(3300, 6300), Point(6500, 6500)));
  system->UpdateDirtyRegions();
  EXPECT_TRUE(terrain->GetChangedTypesBox().IsEmpty());
  EXPECT_EQ(Rec().CountCalls("BeginScene"), 1u);
  const VNX::PatchRange& range = system->GetLastMinimapRange();
  EXPECT_EQ(range.x0, 1);
  EXPECT_EQ(range.x1, 2);
  EXPECT_EQ(range.y0, 1);
  EXPECT_EQ(range.y1, 2);
  EXPECT_TRUE(TakeDirtyRects().empty());

  // A passability box is taken and emptied; a box wholly outside the map is
  // clipped away at marking and never processed.
  terrain->MarkPassChanged(Box(Point(0, 0), Point(400, 400)));
  terrain->MarkHeightsChanged(Box(Point(-5000, -5000), Point(-100, -100)));
  system->UpdateDirtyRegions();
  EXPECT_TRUE(terrain->GetChangedPassBox().IsEmpty());
  EXPECT_TRUE(TakeDirtyRects().empty());
}

TEST_F(TerrainSystemTest, ADeviceResetRebuildsTheMinimapAndTheNormalTexture) {
  Build(Slopes());
  At(100);
  system->UpdateDirtyRegions();
  TakeDirtyRects();
  ASSERT_TRUE(device->Reset());
  EXPECT_FALSE(RenderDevice::IsRenderTargetFilled(system->GetMinimapTarget()));
  Rec().calls.clear();
  At(900);
  system->UpdateDirtyRegions();
  const std::vector<Gfx::Rect> rects = TakeDirtyRects();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].right, 64);
  EXPECT_EQ(rects[0].bottom, 64);
  EXPECT_EQ(Rec().CountCalls("BeginScene"), 1u);
  EXPECT_EQ(TerrainSystem::GetLastMinimapRebuildTime(), 900);
  EXPECT_TRUE(RenderDevice::IsRenderTargetFilled(system->GetMinimapTarget()));
}

TEST_F(TerrainSystemTest, BakesAreThrottledAfterTheMinimapAndToOneASecond) {
  Vars vars;
  vars.Set(VNX::Var::UseBakedTerrain, 1);
  Build(Slopes());
  RecordedBake bake;
  system->SetBake(&bake);
  const Box whole = terrain->GetMapBox();
  At(10000);
  system->UpdateDirtyRegions();  // full minimap rebuild at 10000
  EXPECT_TRUE(bake.updates.empty());
  struct Step {
    QTK::u32 time;
    bool request;
    bool bakes;
  };
  const Step steps[] = {
      {10300, true, false},   // 300 ms after the minimap: waits
      {10500, false, false},  // exactly 500: still waits
      {10501, false, true},   // then bakes
      {10600, true, false},   // a second request within the second waits
      {11501, false, false},  // 1000 ms: still waits
      {11502, false, true},   // and bakes once more
      {11600, false, false},  // no request: nothing
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    const size_t before = bake.updates.size();
    if (s.request) system->RequestBake();
    At(s.time);
    system->UpdateDirtyRegions();
    EXPECT_EQ(bake.updates.size() - before, s.bakes ? 1u : 0u);
    if (s.bakes) {
      EXPECT_TRUE(SameBox(bake.updates.back(), whole));
      EXPECT_FALSE(system->IsBakeRequested());
      EXPECT_EQ(TerrainSystem::GetLastBakeTime(), s.time);
    }
  }
  // A baked target that lost its content is rebuilt at once.
  bake.valid = false;
  At(11650);
  system->UpdateDirtyRegions();
  ASSERT_EQ(bake.updates.size(), 3u);
  EXPECT_TRUE(bake.valid);
  // A type edit reaches the baked texture in the same frame, throttle or not.
  terrain->MarkTypesChanged(Box(Point(100, 100), Point(700, 900)));
  At(11700);
  system->UpdateDirtyRegions();
  ASSERT_EQ(bake.updates.size(), 4u);
  EXPECT_TRUE(SameBox(bake.updates.back(), Box(Point(100, 100), Point(700, 900))));
  // With "vnx.UseBakedTerrain" 0 the step still serves the request, without
  // drawing.
  VNX::Var::UseBakedTerrain.Set(0);
  system->RequestBake();
  At(14000);
  system->UpdateDirtyRegions();
  EXPECT_EQ(bake.updates.size(), 4u);
  EXPECT_FALSE(system->IsBakeRequested());
  EXPECT_EQ(TerrainSystem::GetLastBakeTime(), 14000);
}

TEST_F(TerrainSystemTest, PatchWaterHeightsVoteAndTheNearestWetPatchGivesTheLevel) {
  // Patch (0, 0): mostly 700 with a run of 650 first; patch (3, 2): 900; the
  // rest dry.
  Build(MakeTerrain(65, 65, nullptr, [](i32 x, i32 y) -> u16 {
    if (x < 16 && y < 16) return y == 0 ? 650 : 700;
    if (x >= 48 && x < 64 && y >= 32 && y < 48) return 900;
    return 0;
  }));
  EXPECT_EQ(system->GetPatchWaterHeight(0, 0), 700);
  EXPECT_EQ(system->GetPatchWaterHeight(3, 2), 900);
  EXPECT_EQ(system->GetPatchWaterHeight(1, 1), 0);
  EXPECT_FLOAT_EQ(system->GetMergedWaterHeight(0, 0, 0), 7.0f);
  EXPECT_FLOAT_EQ(system->GetMergedWaterHeight(0, 0, 1), 7.0f / 4.0f);
  EXPECT_FLOAT_EQ(system->GetMergedWaterHeight(0, 0, 2), (7.0f + 9.0f) / 16.0f);

  VNX::RenderView v;
  const auto record = [&](i32 px, i32 py, float d, QTK::u8 flags, i32 span) {
    VNX::TerrainPatchRecord r;
    r.px = px;
    r.py = py;
    r.distanceSq = d;
    r.flags = flags;
    r.span = span;
    v.terrain.push_back(r);
  };
  record(1, 1, 1.0f, 1, 1);   // nearest, dry
  record(0, 0, 50.0f, 0, 1);  // wet but only a neighbour record
  record(3, 2, 40.0f, 1, 2);  // wet but merged
  record(3, 2, 30.0f, 1, 1);  // the nearest wet visible patch
  record(0, 0, 30.0f, 1, 1);  // as near, later: the first wins
  system->UpdateWaterLevel(v);
  EXPECT_FLOAT_EQ(system->GetWaterLevel(), 9.0f);
  EXPECT_FLOAT_EQ(system->GetPatchTree()->GetWaterLevel(), 9.0f);
  v.terrain.resize(3);
  system->UpdateWaterLevel(v);
  EXPECT_FLOAT_EQ(system->GetWaterLevel(), 0.0f);
}

TEST_F(TerrainSystemTest, WaterFramesAreClampedAndTheAnimationCountsTheLoadedOnes) {
  struct Case {
    i32 setting, loaded;
  };
  for (const Case c : {Case{0, 1}, Case{-4, 1}, Case{65, 65}, Case{100, 70}}) {
    Vars vars;
    vars.Set(VNX::Var::WaterAnimFrames, c.setting);
    Build(MakeTerrain(17, 17));
    EXPECT_EQ(system->GetWaterFrameCount(), c.loaded) << c.setting;
    system.reset();
  }
  Build(MakeTerrain(17, 17));
  const auto frameName = [&](QTK::u32 time) {
    return VNX::TextureManager::GetTextureName(VNX::GetAnimatedTextureFrame(time, *system));
  };
  EXPECT_EQ(frameName(0), "Textures/Water/Waves/water_0000.dds");
  EXPECT_EQ(frameName(1299), "Textures/Water/Waves/water_0064.dds");
  EXPECT_EQ(frameName(1300), "Textures/Water/Waves/water_0000.dds");
  EXPECT_EQ(frameName(650), "Textures/Water/Waves/water_0032.dds");
  {
    Vars vars;
    vars.Set(VNX::Var::WaterAnimDuration, 0);
    EXPECT_EQ(frameName(1299), "Textures/Water/Waves/water_0000.dds");
    VNX::Var::WaterAnimDuration.Set(-50);
    EXPECT_EQ(frameName(77), "Textures/Water/Waves/water_0000.dds");
  }
  // Fewer frames loaded than the setting asks for later: only those count.
  system.reset();
  {
    Vars vars;
    vars.Set(VNX::Var::WaterAnimFrames, 30);
    Build(MakeTerrain(17, 17));
    VNX::Var::WaterAnimFrames.Set(70);
    EXPECT_EQ(frameName(1299), "Textures/Water/Waves/water_0029.dds");
    VNX::Var::WaterAnimFrames.Set(10);
    EXPECT_EQ(frameName(1299), "Textures/Water/Waves/water_0009.dds");
  }
}

TEST_F(TerrainSystemTest, TypeTextureRequestsAreServedOnce) {
  Build(MakeTerrain(17, 17));
  EXPECT_FALSE(system->IsTypeTextureRefreshRequested());
  system->RequestTypeTextureRefresh();
  EXPECT_TRUE(system->IsTypeTextureRefreshRequested());
  system->RefreshTypeTexturesIfRequested();
  EXPECT_FALSE(system->IsTypeTextureRefreshRequested());
}

namespace {

std::unique_ptr<ZMB::Terrain> LoadDemo(const std::string& folder, const std::string& name) {
  auto t = std::make_unique<ZMB::Terrain>();
  const std::string base = folder + name;
  const std::string visible = QTK::FS::Exists((base + ".visible.terrain").c_str()) ? base + ".visible.terrain"
                                                                                     : base + ".terrain";
  t->Load((base + ".terrain").c_str(), visible.c_str(), (base + ".water").c_str(), (base + ".type").c_str(),
          (base + ".road").c_str());
  return t;
}

}  // namespace

// Whole realms: construction, a first upkeep, edits of every kind (also past
// the map's edge) and culling walks from everywhere, with merged blocks on.
TEST_F(TerrainSystemTest, RealmsOfEveryShapeBuildEditAndCull) {
  Vars vars;
  UseLod(vars, 120.0f, 20.0f);
  vars.Set(VNX::Var::CullReflection, 1);
  struct Realm {
    const char* name;
    std::function<std::unique_ptr<ZMB::Terrain>()> make;
  };
  const auto waves = [](i32 x, i32 y) -> u16 { return static_cast<u16>(800 + 600 * std::sin(x * 0.2 + y * 0.1)); };
  const auto sea = [](i32 x, i32) -> u16 { return x > 60 ? 900 : 0; };
  const Realm realms[] = {
      {"Meadow", [] { return LoadDemo("missions/demo/Meadow/", "meadow"); }},
      {"Ridge", [] { return LoadDemo("missions/demo/Ridge/", "ridge"); }},
      {"129", [&] { return MakeTerrain(129, 129, waves, sea); }},
      {"101", [&] { return MakeTerrain(101, 101, waves, sea); }},
  };
  for (const Realm& r : realms) {
    SCOPED_TRACE(r.name);
    Build(r.make());
    ASSERT_EQ(terrain->width == 65 || terrain->width == 129 || terrain->width == 101, true);
    const i32 columns = terrain->width / 16, rows = terrain->height / 16;
    At(1000);
    system->UpdateDirtyRegions();
    EXPECT_LE(system->GetLastMinimapRange().x1, columns - 1);
    EXPECT_LE(system->GetLastMinimapRange().y1, rows - 1);
    const i32 mw = terrain->mapWidth, mh = terrain->mapHeight;
    for (int e = 0; e < 8; ++e) {
      const Box b(Point(mw * e / 8 - 300, mh * (7 - e) / 8 - 300), Point(mw * e / 8 + 900, mh * (7 - e) / 8 + 5000));
      for (i32 y = std::max(0, b.min.y / 200); y <= std::min(terrain->height - 1, b.max.y / 200); ++y)
        for (i32 x = std::max(0, b.min.x / 200); x <= std::min(terrain->width - 1, b.max.x / 200); ++x) {
          const size_t at = static_cast<size_t>(y) * terrain->width + x;
          terrain->visible[at] = static_cast<u16>(terrain->visible[at] + 50);
          terrain->water[at] = static_cast<u16>(e % 2 ? terrain->visible[at] + 100 : 0);
        }
      terrain->MarkHeightsChanged(b);
      terrain->MarkTypesChanged(b);
      terrain->MarkPassChanged(b);
      At(1000 + 100 * e);
      system->UpdateDirtyRegions();
      EXPECT_LE(system->GetLastMinimapRange().x1, columns - 1);
      EXPECT_LE(system->GetLastMinimapRange().y1, rows - 1);
    }
    // The whole map marked changed at once, as a terrain load does.
    terrain->MarkHeightsChanged(terrain->GetMapBox());
    terrain->MarkTypesChanged(terrain->GetMapBox());
    system->UpdateDirtyRegions();
    for (int n = 0; n < 24; ++n) {
      for (bool reflection : {false, true}) {
        VNX::RenderView v;
        v.isReflection = reflection;
        v.view.frame.LookAt({mw * 0.01f * (n % 5) / 4.0f, mh * 0.01f * (n % 7) / 6.0f, 0.0f},
                            {mw * 0.01f * (n % 3) / 2.0f - 20.0f, mh * 0.01f * (n % 4) / 3.0f + 5.0f, 40.0f + 30.0f * n},
                            {0, 0, 1});
        v.view.zFar = 3000.0f;
        v.view.UpdateProjection();
        v.frustum.Build(v.view);
        v.eye = v.view.frame.position;
        system->CollectVisible(v);
        if (!reflection) system->UpdateWaterLevel(v);
        for (const VNX::TerrainPatchRecord& rec : v.terrain) {
          ASSERT_GE(rec.px, 0);
          ASSERT_GE(rec.py, 0);
          ASSERT_LE(rec.px + rec.span, columns) << rec.px << " span " << rec.span;
          ASSERT_LE(rec.py + rec.span, rows);
        }
      }
    }
    system.reset();
  }
}
