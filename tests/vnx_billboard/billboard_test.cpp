// Billboards on the recording back-end: the block grid, the quad of one
// object, block rebuilds from the map's changed box, one draw per visible
// block, and the atlas generator's slots, index and messages.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/billboard/vnxBillboardObjects.h"
#include "vnx/billboard/vnxGenerateBillboards.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/object/vnxObjectUtil.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/view/reRenderView.h"
#include "vnx_object/object_support.h"
#include "vnx_render/harness.h"
#include "zmb/app/game/appGame.h"

using namespace ObjectTest;
namespace Gfx = Platform::Gfx;
namespace BB = VNX::BillboardObjects;

namespace {

const char* kStillEntity = "<entity><state id='idle'><bsphere value='0,0,100,200'/></state></entity>";
const char* kSwayEntity =
    "<entity><state id='idle'><anim file='sway.vanm' duration='1000'/><bsphere value='0,0,100,200'/></state>"
    "</entity>";

TEST(BillboardGrid, BlocksOfPatches) {
  struct Case {
    i32 cells, n, mapWidth;
    i32 patches, blocks, side;
  };
  const Case cases[] = {
      {256, 4, 51200, 16, 4, 12800},
      {250, 4, 48000, 15, 4, 12800},
      {256, 1, 51200, 16, 16, 3200},
      {16, 4, 3200, 1, 1, 12800},
      {15, 4, 3000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const BB::Grid g = BB::ComputeGrid(c.cells, c.cells, c.n, c.mapWidth);
    EXPECT_EQ(g.patchesX, c.patches) << c.cells;
    EXPECT_EQ(g.patchesY, c.patches) << c.cells;
    EXPECT_EQ(g.blocksX, c.blocks) << c.cells;
    EXPECT_EQ(g.blocksY, c.blocks) << c.cells;
    EXPECT_EQ(g.side, c.side) << c.cells;
  }
  // N stays within 1..10: 0 must not divide, 11 would overflow the block side.
  for (auto [set, got] : {std::pair{0, 1}, {-3, 1}, {4, 4}, {10, 10}, {11, 10}}) {
    VNX::Var::TerrainPatchesPerBbPatch.Set(set);
    EXPECT_EQ(BB::PatchesPerBlock(), got) << set;
  }
  VNX::Var::TerrainPatchesPerBbPatch.Set(4);
}

class Billboards : public Fixture {
 protected:
  static void SetUpTestSuite() {
    world = new EntloadTest::World(EntloadTest::MemoryTree(mem));
    EntloadTest::LoadEntities(*mem, {{"base", MotionTest::kBaseEntity},
                                     {"originonly", MotionTest::kOriginOnlyEntity},
                                     {"decal", MotionTest::kDecalEntity},
                                     {"tower", kTowerEntity},
                                     {"flag", kFlagEntity},
                                     {"still", kStillEntity},
                                     {"sway", kSwayEntity}});
  }
  void SetUp() override {
    Fixture::SetUp();
    Gfx::SetSystemFactory(&RenderTest::RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    ASSERT_TRUE(device->Init(16, 16, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60));
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    VNX::Var::UseShaderCache.Set(0);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    params = std::make_unique<VNX::RenderParams>();
    VNX::Shader::SetRenderParams(params.get());
    SetData("still", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
    SetData("sway", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
    VNX::Var::TerrainPatchesPerBbPatch.Set(4);
  }
  void TearDown() override {
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) (*it)->Destroy(1);
    objects.clear();
    BB::Done();
    VNX::Var::ObjectBillboards.Set(0);
    VNX::g_ShaderCache = nullptr;
    cache.reset();
    VNX::Shader::SetRenderParams(nullptr);
    params.reset();
    VNX::TextureManager::Destroy();
    VNX::Shader::InitStateCache(nullptr);
    device.reset();
    Gfx::SetSystemFactory(nullptr);
    ZMB::g_GameSession = nullptr;
    if (mem->Exists(VNX::CIndexIniter::kIndexFile)) mem->Delete(VNX::CIndexIniter::kIndexFile);
    SetData("still", idle, {});
    SetData("sway", idle, {});
    Fixture::TearDown();
  }
  // A realm of cells x cells terrain cells (200 world units each), current in
  // the session, and the billboard index.
  void StartBigRealm(i32 cells) {
    auto* terrain = new ZMB::Terrain();
    terrain->Allocate(cells + 1, cells + 1);
    const size_t vertices = size_t(terrain->width) * terrain->height;
    std::fill(terrain->ground, terrain->ground + vertices, QTK::u16{0});
    std::fill(terrain->visible, terrain->visible + vertices, QTK::u16{0});
    std::fill(terrain->water, terrain->water + vertices, QTK::u16{0});
    std::fill(terrain->pass, terrain->pass + terrain->PassLayerBytes(), QTK::u8{0});
    realm = new ZMB::Realm("test/", terrain);
    session->Start(realm);
    ZMB::g_GameSession = session;
  }
  ZMB::ClassInfo* BillboardClass(const char* name, const char* entity, i32 fade) {
    ZMB::ClassInfo* info = AddClass(name, entity);
    info->use_billboards = true;
    info->enumFlags = 0x8;
    info->fade_distance_min = fade;
    return info;
  }
  const BB::Block& BlockAt(i32 row, i32 column) {
    const BB::State& m = BB::Get();
    return m.blocks[size_t(row) * size_t(m.grid.blocksX) + size_t(column)];
  }

  std::unique_ptr<VNX::RenderDevice> device;
  std::unique_ptr<VNX::RenderParams> params;
  std::unique_ptr<VNX::ShaderCache> cache;
};

TEST_F(Billboards, TheQuadOfAnObject) {
  BillboardClass("Pine", "still", 3000);
  ZMB::FindEntity(StringId("still"))->SetBillboard(6);
  GameObject* pine = Make("Pine", Point(1300, 2500, 400));
  pine->SetColorModifier(0x326496);  // r 0x32, g 0x64, b 0x96
  BB::Vertex quad[4];
  ASSERT_TRUE(BB::WriteQuad(pine, 1000, 2000, quad));
  for (const BB::Vertex& v : quad) {
    EXPECT_EQ(v.position[0], 300);
    EXPECT_EQ(v.position[1], 500);
    EXPECT_EQ(v.position[2], 500);                 // the sphere's centre 100 above
    EXPECT_EQ(v.position[3], 3000 * 3000 / 1024);  // the squared fade distance / 1024
    EXPECT_EQ(v.color, 0xFFu << 24 | (0x96u * 128 / 100) << 16 | (0x64u * 128 / 100) << 8 | (0x32u * 128 / 100));
  }
  // Slot 6: row 1, the third slot of its row.
  EXPECT_EQ(quad[0].texcoord[0], 4096);
  EXPECT_EQ(quad[0].texcoord[1], 512 + 512);
  EXPECT_EQ(quad[1].texcoord[0], 4096 + 256);
  EXPECT_EQ(quad[2].texcoord[1], 512 + 8);
  // Bottom and top, left (+r) and right (-r).
  EXPECT_EQ(quad[0].offset[2], -200);
  EXPECT_EQ(quad[2].offset[2], 31 * 200 / 32);
  EXPECT_EQ(quad[0].offset[3], 200);
  EXPECT_EQ(quad[1].offset[3], -200);
  EXPECT_EQ(quad[3].offset[3], 200);
  // Facing: angle 0 shifted by 22.5 degrees.
  EXPECT_EQ(quad[0].texcoord[2], i32(std::cos(0.3927f) * 8192.0f));
  EXPECT_EQ(quad[0].texcoord[3], i32(std::sin(0.3927f) * 8192.0f));
  // A fade distance past the 16-bit field saturates; a negative one gives no quad.
  BillboardClass("Far", "still", 9000);
  ASSERT_TRUE(BB::WriteQuad(Make("Far"), 0, 0, quad));
  EXPECT_EQ(quad[0].position[3], 5792 * 5792 / 1024);
  BillboardClass("Never", "still", -1);
  EXPECT_FALSE(BB::WriteQuad(Make("Never"), 0, 0, quad));
  // An animated state or a missing entity gives none either.
  BillboardClass("Sway", "sway", 3000);
  EXPECT_FALSE(BB::WriteQuad(Make("Sway"), 0, 0, quad));
  EXPECT_FALSE(BB::WriteQuad(Make("Plain"), 0, 0, quad));
  ZMB::FindEntity(StringId("still"))->SetBillboard(-1);
}

TEST_F(Billboards, BlocksRebuildWhereTheMapChanged) {
  StartBigRealm(256);
  // Without the index nothing is set up.
  BB::Init();
  EXPECT_FALSE(BB::Get().initialised);
  mem->WriteFile(VNX::CIndexIniter::kIndexFile, "[BillboardMap]\nPine=2\n");
  BillboardClass("Pine", "still", 3000);
  BillboardClass("Never", "still", -1);
  BB::Init();
  ASSERT_TRUE(BB::Get().initialised);
  EXPECT_EQ(BB::Get().grid.blocksX, 4);
  EXPECT_EQ(BB::Get().grid.side, 12800);
  // The slot the index reader gives the class's entity.
  ZMB::FindEntity(StringId("still"))->SetBillboard(2);
  for (i32 i = 0; i < 3; ++i) Make("Pine", Point(1000 + i * 100, 1000));
  Make("Never", Point(1500, 1000));
  GameObject* lone = Make("Pine", Point(40000, 30000));
  // Switched off: nothing is rebuilt, whatever the map reports.
  BB::Update();
  EXPECT_EQ(BlockAt(0, 0).count, 0);
  VNX::Var::ObjectBillboards.Set(1);
  BB::Update();
  EXPECT_EQ(BlockAt(0, 0).count, 3);  // four collected, one never a billboard
  EXPECT_EQ(BlockAt(2, 3).count, 1);
  EXPECT_EQ(BlockAt(1, 1).count, 0);
  ASSERT_NE(VNX::g_BillboardVertexCopy, nullptr);
  // The quads use the slot the index gave the class.
  const auto* v = reinterpret_cast<const BB::Vertex*>(VNX::g_BillboardVertexCopy) + BlockAt(0, 0).first;
  EXPECT_EQ(v[0].texcoord[0], 2 * 2048);
  EXPECT_EQ(v[0].position[0], 1000);
  EXPECT_GE(BB::Get().indices.m_count, 6u * 4u);
  // Nothing changed: nothing is rebuilt.
  const i32 first = BlockAt(2, 3).first;
  BB::Update();
  EXPECT_EQ(BlockAt(2, 3).first, first);
  // The last object of a block goes: its block is empty and its range free.
  const u32 freeBefore = BB::Get().ranges->GetFreeSize();
  objects.erase(std::find(objects.begin(), objects.end(), lone));
  lone->Destroy(1);
  BB::Update();
  EXPECT_EQ(BlockAt(2, 3).count, 0);
  EXPECT_EQ(BB::Get().ranges->GetFreeSize(), freeBefore + 4);
  ZMB::FindEntity(StringId("still"))->SetBillboard(-1);
}

TEST_F(Billboards, AChangedBoxOutsideTheMapIsClippedToTheGrid) {
  StartBigRealm(250);
  mem->WriteFile(VNX::CIndexIniter::kIndexFile, "[BillboardMap]\nPine=0\n");
  BillboardClass("Pine", "still", 3000);
  BB::Init();
  ASSERT_TRUE(BB::Get().initialised);
  EXPECT_EQ(BB::Get().grid.blocksX, 4);
  VNX::Var::ObjectBillboards.Set(1);
  Make("Pine", Point(49900, 49900));
  BB::RebuildBlock(realm, -1, 0, BB::Get().grid.side);
  BB::RebuildBlock(realm, 0, 7, BB::Get().grid.side);
  BB::Update();
  EXPECT_EQ(BlockAt(3, 3).count, 1);
}

TEST_F(Billboards, EachVisibleBlockIsDrawnOncePerPass) {
  // The effect from the data tree, through the shader cache.
  for (const char* f : {"shaders/VNX/bbobject.fx", "shaders/VNX/common.fh", "shaders/VNX/ErrorShader.fx"}) {
    std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/data/" + f);
    mem->WriteFile(f, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).c_str());
  }
  cache = std::make_unique<VNX::ShaderCache>();
  cache->SetFolder("shaders/");
  VNX::g_ShaderCache = cache.get();
  StartBigRealm(256);
  mem->WriteFile(VNX::CIndexIniter::kIndexFile, "[BillboardMap]\nPine=0\n");
  BillboardClass("Pine", "still", 3000);
  BB::Init();
  VNX::Var::ObjectBillboards.Set(1);
  Make("Pine", Point(1000, 1000));
  Make("Pine", Point(14000, 1000));
  BB::Update();
  VNX::RenderView* pair[2] = {};
  VNX::RenderView::Create(this, pair);
  VNX::FrameView view;
  view.rv = pair[0];
  view.rv->view.frame.forward = {0, 1, -1};
  // Patch (0, 0) twice (a 2 x 2 record and a 1 x 1 one), patch (4, 0) in the
  // second block, a record without its first flag bit and an empty block.
  view.patches = {{0, 0, 2, 1, 0}, {1, 1, 1, 1, 0}, {4, 0, 1, 1, 0}, {8, 8, 1, 0, 0}, {12, 12, 1, 1, 0}};
  VNX::g_Device.frameDrawCalls = 0;
  BB::Draw(view);
  EXPECT_EQ(VNX::g_Device.frameDrawCalls, 2u);
  // Switched off: no draw.
  VNX::Var::ObjectBillboards.Set(0);
  BB::Draw(view);
  EXPECT_EQ(VNX::g_Device.frameDrawCalls, 2u);
  VNX::RenderView::DestroyPair(pair);
}

// --- the atlas generator

class Generator : public Billboards {
 protected:
  struct Lines : public LogCapture {
    Lines() : LogCapture({&QTK::g_dcDebug}) {}
  };
};

TEST(GeneratorLayout, CellsOfTheSlots) {
  int x = 0, y = 0;
  VNX::CBillboardGenerator::CellOrigin(5, 0, x, y);
  EXPECT_EQ(x, 512);
  EXPECT_EQ(y, 64);
  VNX::CBillboardGenerator::CellOrigin(5, 7, x, y);
  EXPECT_EQ(x + 63, 1023);
  EXPECT_EQ(y + 63, 127);
  VNX::CBillboardGenerator::CellOrigin(63, 7, x, y);
  EXPECT_EQ(x + 64, 2048);
  EXPECT_EQ(y + 64, 1024);
  EXPECT_EQ(VNX::CBillboardGenerator::kMaxSlots, 64);
  // The projection: view (x, y, z) lands at screen (-x, z), depth 0.5 y + 0.5.
  const QTK::Matrix4F p = VNX::CBillboardGenerator::Projection();
  const QTK::Vector4F q = QTK::Transform(QTK::Vector3F{0.25f, 0.5f, -0.75f}, p);
  EXPECT_FLOAT_EQ(q.x, -0.25f);
  EXPECT_FLOAT_EQ(q.y, -0.75f);
  EXPECT_FLOAT_EQ(q.z, 0.75f);
  EXPECT_FLOAT_EQ(q.w, 1.0f);
  // View 2 turns by 90 degrees about the sphere's centre, scaled by s.
  const QTK::Matrix4F v = VNX::CBillboardGenerator::ViewMatrix(2, 0.5f, 1, 2, 3);
  const QTK::Vector4F c = QTK::Transform(QTK::Vector3F{1, 2, 3}, v);
  EXPECT_NEAR(c.x, 0, 1e-5);
  EXPECT_NEAR(c.y, 0, 1e-5);
  EXPECT_NEAR(c.z, 0, 1e-5);
  const QTK::Vector4F e = QTK::Transform(QTK::Vector3F{3, 2, 3}, v);  // 2 along x from the centre
  EXPECT_NEAR(e.x, 0, 1e-4);
  EXPECT_NEAR(e.y, 1, 1e-4);
}

TEST_F(Generator, SlotsIndexAndMessages) {
  for (int i = 0; i < 66; ++i) BillboardClass(("Box" + std::to_string(i)).c_str(), "still", 100);
  BillboardClass("Sway", "sway", 100);
  AddClass("NoBillboards", "still");
  {
    VNX::CBillboardGenerator g("textures/billboards.tga", "AppData/textures/billboards.ini", false);
    EXPECT_GT(g.GetRenderTarget(), 0);
    Lines lines;
    g.OnClass(StringId("Box0"));
    g.OnClass(StringId("NoBillboards"));
    g.OnClass(StringId("Sway"));  // animated: no slot, the next class takes it
    g.OnClass(StringId("Box1"));
    EXPECT_EQ(g.GetNextSlot(), 2);
    ASSERT_NE(g.GetIndex(), nullptr);
    EXPECT_EQ(g.GetIndex()->GetInt("BillboardMap", "Box1"), 1);
    EXPECT_FALSE(g.GetIndex()->HasKey("BillboardMap", "Sway"));
    EXPECT_FALSE(g.GetIndex()->HasKey("BillboardMap", "NoBillboards"));
    EXPECT_EQ(lines.Count("Class Sway has animation; not appropriate for billboarding"), 1);
    for (int i = 2; i < 66; ++i) g.OnClass(StringId(("Box" + std::to_string(i)).c_str()));
    EXPECT_EQ(g.GetNextSlot(), 64);
    EXPECT_EQ(g.GetIndex()->GetInt("BillboardMap", "Box63"), 63);
    EXPECT_FALSE(g.GetIndex()->HasKey("BillboardMap", "Box64"));
    // The 65th eligible class and every class after it, eligible or not.
    g.OnClass(StringId("NoBillboards"));
    for (const char* c : {"Box64", "Box65", "NoBillboards"})
      EXPECT_EQ(lines.Count(std::string("Class ") + c + " not billboarded: no more room left in the billboard atlas"), 1)
          << c;
  }
  // The colour pass writes its index; the normal-map pass none.
  QTK::RCPtr<QTK::IIni> written = QTK::LoadIni("AppData/textures/billboards.ini");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->GetInt("BillboardMap", "Box7"), 7);
  mem->Delete("AppData/textures/billboards.ini");
  {
    VNX::CBillboardGenerator g("textures/billboards_nmap.tga", "", true);
    g.OnClass(StringId("Box0"));
    EXPECT_EQ(g.GetIndex(), nullptr);
    EXPECT_EQ(g.GetNextSlot(), 1);
  }
  EXPECT_FALSE(QTK::FS::Exists("AppData/textures/billboards.ini"));
}

TEST_F(Generator, TheRequestIsCarriedOutOnce) {
  // Without a request nothing happens; a request is taken by the next call.
  VNX::GenerateBillboards();
  EXPECT_FALSE(VNX::IsBillboardGenerationRequested());
  VNX::RequestBillboardGeneration();
  EXPECT_TRUE(VNX::IsBillboardGenerationRequested());
  VNX::GenerateBillboards();
  EXPECT_FALSE(VNX::IsBillboardGenerationRequested());
}

}  // namespace
