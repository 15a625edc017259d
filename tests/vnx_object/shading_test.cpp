// Per-object shading: colour parameters and their caches, the material choice
// and texture overrides, height fog against the terrain set's patch heights,
// and the render states the callback sets before each draw.
#include <memory>

#include "object_support.h"
#include "platform/gfx/GfxDevice.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/shader/reShader.h"
#include "vnx_render/harness.h"

using namespace ObjectTest;
namespace Gfx = Platform::Gfx;

namespace {

class Shading : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    VNX::TextureManager::Create(false);
  }
  void TearDown() override {
    Fixture::TearDown();
    VNX::TextureManager::Destroy();
    engine_terrain.reset();
    if (device) {
      VNX::g_Device.device = nullptr;
      device->Release();
      system->Release();
      Gfx::SetSystemFactory(nullptr);
    }
  }
  // A material whose diffuse texture is the name (none for "").
  static RCPtr<VNX::Material> MaterialWith(const char* diffuse, i32 flags = VNX::kMtlDepthWrite) {
    RCPtr<VNX::Material> m(new VNX::Material());
    m->SetDiffuseTexture(*diffuse ? VNX::TextureManager::GetTextureId(diffuse) : -1);
    m->flags = flags;
    return m;
  }
  // The tower's idle state: one static mesh with these parts.
  void TowerParts(const std::vector<std::pair<const char*, RCPtr<VNX::Material>>>& parts) {
    VNX::StateRenderData* data = SetData("tower", idle, {{new Mesh(VNX::kMeshStatic), 0, 0}});
    for (const auto& [part, material] : parts) data->meshRecords[0].materials.push_back({StringId(part), material});
  }
  void StartDevice() {
    Gfx::SetSystemFactory(&RenderTest::RecordingFactory);
    system = Gfx::CreateSystem(nullptr);
    ASSERT_TRUE(system);
    Gfx::PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 4;
    pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
    ASSERT_EQ(system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, 0, &pp, &device), Gfx::kOk);
    VNX::g_Device.device = device;
  }
  u32 State(u32 state) {
    u32 v = 0xDEADBEEF;
    device->GetRenderState(state, &v);
    return v;
  }
  // A terrain set of 2 x 2 patches with these highest heights.
  void Patches(std::vector<QTK::u16> heights) {
    engine_terrain = std::make_unique<VNX::TerrainSet>();
    engine_terrain->patchesX = engine_terrain->patchesY = 2;
    engine_terrain->maxHeights = std::move(heights);
    engine->terrain = engine_terrain.get();
  }
  void DropPatches() {
    engine->terrain = nullptr;
    engine_terrain.reset();
  }

  std::unique_ptr<VNX::TerrainSet> engine_terrain;
  Gfx::System* system = nullptr;
  Gfx::Device* device = nullptr;
};

TEST_F(Shading, ColourParametersFollowTheirSourcesOnChange) {
  TowerParts({});
  GameObject* o = Make("Tower");
  o->SetColor(0x80FF0000);
  o->SetColorModifier(0x6464C8);
  o->SetSIModulation(50);
  VNX::GameRenderObj* r = Render(o);
  const auto& p = r->GetParams();
  EXPECT_FLOAT_EQ(p.color.x, 1.0f);
  EXPECT_FLOAT_EQ(p.color.y, 0.0f);
  EXPECT_FLOAT_EQ(p.color.w, 0.0f);
  EXPECT_FLOAT_EQ(p.colorModifier.x, 1.0f);
  EXPECT_FLOAT_EQ(p.colorModifier.z, 2.0f);
  EXPECT_FLOAT_EQ(p.siModulation, 0.5f);
  // The colour mask starts at 1 and follows m_color only from its next change.
  r->UpdateBounds();
  EXPECT_FLOAT_EQ(p.colorMask.y, 1.0f);
  EXPECT_FLOAT_EQ(p.colorMask.w, 1.0f);
  o->SetColor(0xFF00FF00);
  r->UpdateBounds();
  EXPECT_FLOAT_EQ(p.color.y, 1.0f);
  o->SetColor(0x80FF0000);
  r->UpdateBounds();
  EXPECT_FLOAT_EQ(p.colorMask.x, 1.0f);
  EXPECT_FLOAT_EQ(p.colorMask.y, 0.0f);
  EXPECT_NEAR(p.colorMask.w, 0.502f, 1e-3f);
  // Ten entries reach every operation of the inner object, resolved against
  // no shader.
  EXPECT_EQ(InnerOf(r)->op.GetParamCount(), 10u);
  EXPECT_EQ(InnerOf(r)->op.GetParam(8).count, 3u);
}

TEST_F(Shading, MaterialsByPartAndTextureOverrides) {
  RCPtr<VNX::Material> walls = MaterialWith("textures/walls.dds");
  RCPtr<VNX::Material> roof = MaterialWith("textures/roof.dds", VNX::kMtlTwoSided);
  TowerParts({{"walls", walls}, {"roof", roof}});
  ZMB::Entity* tower = ZMB::FindEntity(StringId("tower"));
  // Part 0 without a matching material id; the named part once set.
  Props* props = nullptr;
  GameObject* o = MakeWith(props, Point(0, 0, 0), "tower");
  VNX::GameRenderObj* r = Render(o);
  EXPECT_EQ(InnerOf(r)->material.Get(), walls.Get());
  EXPECT_EQ(r->GetMaterialFlags(), static_cast<u32>(VNX::kMtlDepthWrite));
  o->SetMaterialId(StringId("roof"));
  r->UpdateBounds();
  EXPECT_EQ(InnerOf(r)->material.Get(), roof.Get());
  EXPECT_EQ(r->GetMaterialFlags(), static_cast<u32>(VNX::kMtlTwoSided));

  // Overrides only for entities marked for them.
  tower->SetRenderFlag(true);
  struct Case {
    const char* texture;
    const char* diffuse;
    const char* expected;
  } cases[] = {
      {"+_winter", "textures/roof.dds", "textures/roof_winter.dds"},
      {"+_red", "a/house.dds", "a/house_red.dds"},
      {"+_winter", "", "INVALID TEXTURE HERE"},
      {"textures/plain.dds", "textures/roof.dds", "textures/plain.dds"},
  };
  for (const Case& c : cases) {
    RCPtr<VNX::Material> part = MaterialWith(c.diffuse);
    TowerParts({{"roof", part}});
    Props* p = nullptr;
    GameObject* house = MakeWith(p, Point(0, 0, 0), "tower");
    p->strings["texture"] = c.texture;
    p->ints = {{"x_offset", 250}, {"y_offset", -500}, {"scale", 2000}};
    VNX::GameRenderObj* hr = Render(house);
    VNX::Material* copy = hr->GetMaterialOverride();
    ASSERT_NE(copy, nullptr) << c.texture;
    EXPECT_EQ(InnerOf(hr)->material.Get(), copy);
    EXPECT_EQ(VNX::TextureManager::GetTextureName(copy->GetDiffuseTexture()), c.expected) << c.texture;
    EXPECT_FLOAT_EQ(hr->GetParams().tcDiff.x, 0.25f);
    EXPECT_FLOAT_EQ(hr->GetParams().tcDiff.y, -0.5f);
    EXPECT_FLOAT_EQ(hr->GetParams().tcDiff.w, 2.0f);
    // Emptied: back to the part's own material.
    p->strings["texture"] = "";
    house->SetMaterialId(StringId("other"));
    hr->UpdateBounds();
    EXPECT_EQ(hr->GetMaterialOverride(), nullptr);
    EXPECT_EQ(InnerOf(hr)->material.Get(), part.Get());
    EXPECT_FLOAT_EQ(hr->GetParams().tcDiff.w, 1.0f);
  }
  tower->SetRenderFlag(false);
}

TEST_F(Shading, HeightFogComparesTheBottomWithThePatchesUnderTheObject) {
  TowerParts({});
  // Patch (0, 0) rises to 10 m, the others stay at 1 m; the tower's sphere
  // has a radius of 3 m around 2 m above its foot.
  Patches({1000, 100, 100, 100});
  struct Case {
    Point at;
    bool fogged;
  } cases[] = {
      {Point(1000, 1000, 0), true},      // bottom -3 m under patch 0's 10 m
      {Point(4800, 4800, 200), true},    // bottom -1 m under patch 3's 1 m
      {Point(4800, 4800, 2000), false},  // bottom 17 m over patch 3
      {Point(-90000, -90000, 0), true},  // off the map: read at patch 0
      {Point(900000, 900000, 0), true},  // off the other side: read at patch 3
  };
  for (const Case& c : cases) {
    GameObject* o = Make("Tower", c.at);
    VNX::GameRenderObj* r = Render(o);
    EXPECT_EQ((r->GetFlags() & VNX::kRenderHeightFog) != 0, c.fogged) << c.at.x << "," << c.at.z;
  }
  // A fogged object gets its fog line from the patch under it.
  GameObject* o = Make("Tower", Point(1000, 1000, 0));
  VNX::GameRenderObj* r = Render(o);
  EXPECT_NE(r->GetParams().heightFog.x, 0.0f);
  // Lifted above every patch: the flag goes.
  o->SetPos(Point(1000, 1000, 5000), 0, 0);
  r->UpdateHeightFog();
  EXPECT_EQ(r->GetFlags() & VNX::kRenderHeightFog, 0u);
  DropPatches();
}

TEST_F(Shading, TheCallbackSetsBlendCullAndDepthStates) {
  StartDevice();
  RCPtr<VNX::Material> plain = MaterialWith("", VNX::kMtlDepthWrite);
  TowerParts({{"body", plain}});
  GameObject* o = Make("Tower");
  VNX::GameRenderObj* r = Render(o);
  VNX::Shader colour, shadow;
  shadow.SetShadowmapVariant(true);
  struct Case {
    float opacity;
    u32 blend;
  } cases[] = {{0.5f, 0x7F7F7F}, {0.9f, 0xE5E5E5}};
  for (const Case& c : cases) {
    InnerOf(r)->opacity = c.opacity;
    r->OnRenderCallback(&colour);
    EXPECT_EQ(State(Gfx::kRsBlendFactor), c.blend) << c.opacity;
  }
  // Exactly 1 leaves the factor alone.
  device->SetRenderState(Gfx::kRsBlendFactor, 0x123456);
  InnerOf(r)->opacity = 1.0f;
  r->OnRenderCallback(&colour);
  EXPECT_EQ(State(Gfx::kRsBlendFactor), 0x123456u);
  EXPECT_EQ(State(Gfx::kRsCullMode), 3u);
  EXPECT_EQ(State(Gfx::kRsZWriteEnable), 1u);
  // The mirror flag as the last update saw it.
  o->SetMirrored(true);
  r->OnRenderCallback(&colour);
  EXPECT_EQ(State(Gfx::kRsCullMode), 3u);
  r->UpdateBounds();
  r->OnRenderCallback(&colour);
  EXPECT_EQ(State(Gfx::kRsCullMode), 2u);
  r->OnRenderCallback(&shadow);
  EXPECT_EQ(State(Gfx::kRsCullMode), 2u);
  // Two-sided materials draw both faces; no depth writing without the flag.
  RCPtr<VNX::Material> sheet = MaterialWith("", VNX::kMtlTwoSided);
  r->SetMaterial(sheet);
  r->OnRenderCallback(&colour);
  EXPECT_EQ(State(Gfx::kRsCullMode), 1u);
  EXPECT_EQ(State(Gfx::kRsZWriteEnable), 0u);
  r->OnRenderCallback(&shadow);
  EXPECT_EQ(State(Gfx::kRsCullMode), 1u);
}

}  // namespace
