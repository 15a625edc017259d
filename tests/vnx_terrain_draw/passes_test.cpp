// The terrain's drawing steps on the recording back-end: which effect passes
// each step begins, which records it draws and with what, read from the
// recorded device and effect calls.
#include <algorithm>
#include <cstring>

#include "vnx/shadow/reShadowBias.h"
#include "vnx_terrain_draw/DrawFixture.h"

using namespace TerrainDrawTest;

namespace {

constexpr char kStrip[] = "DrawIndexedPrimitive 5 0 0 289 0 572";
constexpr char kMerged[] = "DrawIndexedPrimitive 4 0 0 361 0 648";

// The stream-1 line of patch (px, py) on a map two patches wide.
std::string Patch(i32 px, i32 py) {
  return "SetStreamSource 1 buffer " + std::to_string((py * 2 + px) * 289 * 4) + " 4";
}

// A bias table whose every set is the given one.
class BiasTable : public VNX::IShadowBias {
 public:
  void Init() override {}
  void Reload() override {}
  void UpdateFaceModes(const VNX::RenderParams&) override {}
  const VNX::ShadowBiasRecord& Get(i32) const override { return set; }
  VNX::ShadowBiasRecord set;
};

std::string Bits(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return std::to_string(b);
}

class Passes : public DrawFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(Open(false)); }
  // The recorded lines that begin with one of the prefixes, in order.
  std::vector<std::string> Only(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& c : Calls())
      for (const char* p : prefixes)
        if (c.compare(0, std::strlen(p), p) == 0) {
          out.push_back(c);
          break;
        }
    return out;
  }
  size_t Count(const std::string& line) {
    const std::vector<std::string>& c = Calls();
    return static_cast<size_t>(std::count(c.begin(), c.end(), line));
  }
  // The four floats an effect parameter of the variant holds.
  static std::vector<float> Vector(VNX::Shader* s, const char* name) {
    std::vector<float> v(4, -99.0f);
    s->GetEffect()->GetVector(s->GetEffect()->GetParameterByName(0, name), v.data());
    return v;
  }
};

TEST_F(Passes, LayersFollowTheBaseLayerTheSplatMapsAndTheSwitches) {
  // 2 by 2 patches; a block of 8 by 8 cells of another type lies inside
  // patch (1, 1) and one inside patch (0, 0), clear of the patch borders.
  struct Case {
    const char* name;
    i32 splats, iso, base;
    u8 typeAt00, typeAt11;
    std::vector<std::string> sequence;  // passes begun and patches streamed
    bool splatMap, isoMap;
  };
  const std::vector<std::string> base = {"Fx.Pass 0", Patch(0, 0), Patch(1, 0), Patch(0, 1), Patch(1, 1)};
  auto then = [&](std::vector<std::string> more) {
    std::vector<std::string> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::vector<Case> cases = {
      // Base 0: the second pass starts at layer 1 (patch (1, 1)), then layer 2.
      {"base 0", 1, 0, 0, 2, 1, then({"Fx.Pass 1", Patch(1, 1), "Fx.Pass 1", Patch(0, 0)}), true, false},
      // Base 2: layer 0 (patch (0, 0)), then layer 1; layer 2 is not drawn again.
      {"base 2", 1, 0, 2, 0, 1, then({"Fx.Pass 1", Patch(0, 0), "Fx.Pass 1", Patch(1, 1)}), true, false},
      {"splats off", 0, 0, 0, 2, 1, base, false, false},
      {"iso render", 1, 1, 0, 2, 1,
       {"Fx.Pass 25", Patch(0, 0), Patch(1, 0), Patch(0, 1), Patch(1, 1)}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTerrain(2, 2);
    terrain->baseLayer = c.base;
    Paint(0, 0, 31, 31, static_cast<u8>(c.base));
    Paint(4, 4, 11, 11, c.typeAt00);
    Paint(20, 20, 27, 27, c.typeAt11);
    Build();
    AddAll();
    Vars vars;
    vars.Set(VNX::Var::TerrainTexture, 1).Set(VNX::Var::RenderTerrainSplats, c.splats);
    vars.Set(VNX::Var::TerrainIsoRender, c.iso);
    Calls().clear();
    renderer->DrawLayers(true);
    EXPECT_EQ(Only({"Fx.Pass", "SetStreamSource 1"}), c.sequence);
    // The base layer is one strip a patch; the blocks are triangle lists.
    EXPECT_EQ(Count(kStrip), 4u);
    EXPECT_EQ(Only({"DrawIndexedPrimitive 4"}).size(), c.splatMap ? 2u : 0u);
    EXPECT_EQ(Count("Fx.SetTexture SplatMap 1"), c.splatMap ? 2u : 0u);
    EXPECT_EQ(Count("Fx.SetTexture IsoMap 1"), c.isoMap ? 1u : 0u);
    DropTerrain();
  }
}

TEST_F(Passes, NothingIsDrawnWithTheTextureSwitchOffOrForFarMergedAndHiddenRecords) {
  MakeTerrain(2, 2);
  Build();
  Add(0, 0);
  Add(1, 0, 0);                                        // not visible
  Add(0, 1, TerrainPatchRecord::kVisible, 1.0e13f);    // beyond the textured range
  Add(0, 0, TerrainPatchRecord::kVisible, 0.0f, 2);    // merged
  Vars vars;
  vars.Set(VNX::Var::TerrainTexture, 0);
  Calls().clear();
  renderer->DrawLayers(false);
  EXPECT_TRUE(Calls().empty());
  vars.Set(VNX::Var::TerrainTexture, 1);
  renderer->DrawLayers(false);
  EXPECT_EQ(Only({"SetStreamSource 1"}), std::vector<std::string>{Patch(0, 0)});
  // forceAll draws the far record too.
  Calls().clear();
  renderer->DrawLayers(true);
  EXPECT_EQ(Only({"SetStreamSource 1"}), (std::vector<std::string>{Patch(0, 0), Patch(0, 1)}));
}

TEST_F(Passes, OnlyPatchesWithWaterGetHeightFog) {
  MakeTerrain(2, 2);
  // Water 300 units deep over patch (1, 0) only.
  for (i32 y = 0; y <= 16; ++y)
    for (i32 x = 17; x <= 32; ++x) terrain->water[static_cast<size_t>(y) * terrain->width + x] = 400;
  Build();
  system->UpdatePatchWaterHeights(QTK::Box(QTK::Point(0, 0), QTK::Point(6400, 6400)));
  ASSERT_EQ(system->GetPatchWaterHeight(0, 0), 0);
  ASSERT_NE(system->GetPatchWaterHeight(1, 0), 0);
  Add(0, 0);
  Add(1, 0);
  Vars vars;
  vars.Set(VNX::Var::TerrainTexture, 1);
  Calls().clear();
  renderer->DrawLayers(true);
  // One height-fog value, for the patch with water, after its variant began.
  EXPECT_EQ(Only({"Fx.Pass", "SetStreamSource 1", "Fx.SetVector THeightFogCoef"}),
            (std::vector<std::string>{"Fx.Pass 0", Patch(0, 0), "Fx.Pass 0", Patch(1, 0),
                                      "Fx.SetVector THeightFogCoef 1"}));
  VNX::Shader* dry = renderer->GetTerrainShader(0, false);
  VNX::Shader* wet = renderer->GetTerrainShader(0, true);
  ASSERT_TRUE(dry && wet);
  EXPECT_EQ(dry->GetName().find("HFOG"), std::string::npos) << dry->GetName();
  EXPECT_NE(wet->GetName().find("|HFOG"), std::string::npos) << wet->GetName();
  // The coefficient of the water height in render units.
  const QTK::Vector4F coef = VNX::TerrainRenderer::GetHeightFogCoef(system->GetPatchWaterHeight(1, 0) * 0.01f);
  EXPECT_EQ(Vector(wet, "THeightFogCoef"), (std::vector<float>{coef.x, coef.y, coef.z, coef.w}));
}

TEST_F(Passes, HeightFogCoefficientsFollowTheFogValues) {
  struct Case {
    float start, end, density, h;
    QTK::Vector4F want;
  };
  // a = (A + h - 30) / 2.55, b = (B + h - 30) / 2.55; equal values lower b by 1.
  const float k = 0.39215687f;
  const float a1 = (50.0f + 4.0f - 30.0f) * k, b1 = (10.0f + 4.0f - 30.0f) * k;
  const float a2 = (40.0f + 1.0f - 30.0f) * k, b2 = a2 - 1.0f;
  const Case cases[] = {
      {50.0f, 10.0f, 0.5f, 4.0f, {1.0f / (a1 - b1), b1 / (b1 - a1), 0.5f, 0.5f}},
      {40.0f, 40.0f, 1.0f, 1.0f, {1.0f / (a2 - b2), b2 / (b2 - a2), 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    block.SetFloat(VNX::RenderParams::kHeightFogStart, c.start);
    block.SetFloat(VNX::RenderParams::kHeightFogEnd, c.end);
    block.SetFloat(VNX::RenderParams::kHeightFogDensity, c.density);
    const QTK::Vector4F got = VNX::TerrainRenderer::GetHeightFogCoef(c.h);
    EXPECT_FLOAT_EQ(got.x, c.want.x);
    EXPECT_FLOAT_EQ(got.y, c.want.y);
    EXPECT_FLOAT_EQ(got.z, c.want.z);
    EXPECT_FLOAT_EQ(got.w, c.want.w);
  }
}

TEST_F(Passes, MergedRecordsWithoutAValidSlotAreCountedAndNotDrawn) {
  MakeTerrain(2, 2);
  Build();
  ASSERT_EQ(renderer->GetLodPatchCount(), 0u);
  Add(0, 0, TerrainPatchRecord::kVisible, 0.0f, 2);
  Add(0, 0, TerrainPatchRecord::kVisible, 0.0f, 3);  // no such span: no slot
  Vars vars;
  vars.Set(VNX::Var::RenderTerrainBaked, 1);
  Calls().clear();
  renderer->DrawBakedLodPatches();
  EXPECT_EQ(renderer->m_lodPatches2, 1);
  EXPECT_EQ(renderer->m_lodPatches4 + renderer->m_lodPatches8 + renderer->m_lodPatches16, 0);
  EXPECT_EQ(renderer->m_bakedPatches, 0);
  EXPECT_TRUE(Only({"DrawIndexedPrimitive", "Fx.Pass"}).empty());
  // A valid slot is drawn with the merged mesh.
  renderer->CreateLodPatchBuffers(VNX::TerrainRenderer::LodSlotCount(2, 2));
  renderer->BuildLodPatchVertices(0, 0, 0, 2, *terrain);
  Calls().clear();
  renderer->DrawBakedLodPatches();
  EXPECT_EQ(renderer->m_lodPatches2, 2);
  EXPECT_EQ(Count(kMerged), 1u);
  EXPECT_EQ(renderer->m_bakedPatches, 1);
}

TEST_F(Passes, TheReflectionViewDrawsEveryVisibleRecordFullyBaked) {
  MakeTerrain(2, 2);
  Build();
  renderer->CreateLodPatchBuffers(VNX::TerrainRenderer::LodSlotCount(2, 2));
  renderer->BuildLodPatchVertices(0, 0, 0, 2, *terrain);
  // Every record nearer than the baked band's start.
  renderer->m_bakedNearSq = 1.0e6f;
  renderer->m_bakedFarSq = 2.0e6f;
  view.view.frame.position = {10.0f, 20.0f, 50.0f};
  Add(0, 0, TerrainPatchRecord::kVisible, 100.0f);
  Add(1, 0, TerrainPatchRecord::kVisible, 100.0f);
  Add(0, 0, TerrainPatchRecord::kVisible, 100.0f, 2);
  Vars vars;
  vars.Set(VNX::Var::RenderTerrainBaked, 1).Set(VNX::Var::DistanceModifier, 100.0f);
  vars.Set(VNX::Var::BakedBlendStart, 200.0f).Set(VNX::Var::BakedBlendEnd, 250.0f);
  // The main view draws none of them.
  Calls().clear();
  renderer->DrawBakedPatches();
  renderer->DrawBakedLodPatches();
  EXPECT_TRUE(Only({"DrawIndexedPrimitive"}).empty());
  // The reflection view draws all three with k = 0 and d = 1.
  view.isReflection = true;
  Calls().clear();
  renderer->DrawBakedPatches();
  EXPECT_EQ(Count(kStrip), 2u);
  VNX::Shader* s = renderer->GetTerrainShader(0, false);
  EXPECT_EQ(Vector(s, "BakedData"), (std::vector<float>{10.0f, 20.0f, 0.0f, 1.0f}));
  renderer->DrawBakedLodPatches();
  EXPECT_EQ(Count(kMerged), 1u);
  EXPECT_EQ(Vector(s, "BakedData"), (std::vector<float>{10.0f, 20.0f, 0.0f, 1.0f}));
  EXPECT_EQ(renderer->m_bakedPatches, 3);
  EXPECT_EQ(Only({"Fx.Pass"}), (std::vector<std::string>{"Fx.Pass 8", "Fx.Pass 8", "Fx.Pass 23"}));
  // Outside it, the ramp runs from the band's start to its end.
  view.isReflection = false;
  view.terrain.clear();
  Add(1, 1, TerrainPatchRecord::kVisible, 4.0e6f);
  renderer->DrawBakedPatches();
  const float k = 100.0f / (100.0f * 50.0f);
  EXPECT_EQ(Vector(s, "BakedData"), (std::vector<float>{10.0f, 20.0f, k, -(100.0f * 200.0f * k * 0.01f)}));
}

TEST_F(Passes, ShadowCastersAreTheVisibleRecordsInTheShadowRange) {
  MakeTerrain(2, 2);
  Build();
  VNX::RenderView shadowView;
  auto add = [&](i32 px, i32 py, u8 flags, i32 span = 1) {
    TerrainPatchRecord r;
    r.px = px, r.py = py, r.flags = flags, r.span = span;
    shadowView.terrain.push_back(r);
  };
  const u8 both = TerrainPatchRecord::kVisible | TerrainPatchRecord::kInShadowRange;
  add(0, 0, both);
  add(1, 0, TerrainPatchRecord::kInShadowRange);  // a neighbour record, not visible
  add(0, 1, TerrainPatchRecord::kVisible);        // beyond the shadow range
  add(1, 1, both);
  add(0, 0, both, 2);
  Vars vars;
  vars.Set(VNX::Var::RenderTerrain, 1).Set(VNX::Var::TerrainTexture, 1);
  BiasTable table;
  table.set.ssdb = 0.001f;
  table.set.sssb = 0.75f;
  VNX::g_ShadowBias = &table;
  Calls().clear();
  renderer->DrawShadowCasters(&shadowView, 2);
  VNX::g_ShadowBias = nullptr;
  EXPECT_EQ(Only({"Fx.Pass", "SetStreamSource 1", "SetRenderState 22", "DrawIndexedPrimitive"}),
            (std::vector<std::string>{"Fx.Pass 7", Patch(0, 0), "SetRenderState 22 2", kStrip, Patch(1, 1),
                                      "SetRenderState 22 2", kStrip}));
  // The terrain set's biases while drawing, both back at 0 afterwards.
  EXPECT_EQ(Only({"SetRenderState 195", "SetRenderState 175"}),
            (std::vector<std::string>{"SetRenderState 195 " + Bits(0.001f), "SetRenderState 175 " + Bits(0.75f),
                                      "SetRenderState 195 0", "SetRenderState 175 0"}));
  // Nothing without terrain drawing or textures.
  for (ZMB::LuaInt* off : {&VNX::Var::RenderTerrain, &VNX::Var::TerrainTexture}) {
    Vars more;
    more.Set(*off, 0);
    Calls().clear();
    renderer->DrawShadowCasters(&shadowView, 2);
    EXPECT_TRUE(Calls().empty());
  }
}

TEST_F(Passes, CloudsAndTheOverlayDrawEveryVisibleSinglePatchOnce) {
  MakeTerrain(2, 2);
  Build();
  Add(0, 0);
  Add(1, 0, 0);
  Add(1, 1);
  Add(0, 0, TerrainPatchRecord::kVisible, 0.0f, 2);
  Vars vars;
  vars.Set(VNX::Var::TerrainCloudsShadow, 1).Set(VNX::Var::TerrainLayerShadowing, 0);
  for (bool offscreen : {false, true}) {
    Calls().clear();
    renderer->DrawCloudsShadow(true, offscreen);
    EXPECT_EQ(Only({"Fx.Pass", "SetStreamSource 1"}),
              (std::vector<std::string>{offscreen ? "Fx.Pass 14" : "Fx.Pass 4", Patch(0, 0), Patch(1, 1)}));
  }
  // Layer shadowing takes the clouds into the layers: no pass of their own.
  vars.Set(VNX::Var::TerrainLayerShadowing, 1);
  Calls().clear();
  renderer->DrawCloudsShadow(true, false);
  EXPECT_TRUE(Calls().empty());
  // The overlay needs its texture and the switch.
  vars.Set(VNX::Var::TerrainDebugDraw, 1);
  Calls().clear();
  renderer->DrawDebugOverlay();
  EXPECT_TRUE(Calls().empty());
  Gfx::Texture* overlay = nullptr;
  ASSERT_EQ(VNX::RenderDevice::GetDevice()->CreateTexture(8, 8, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &overlay),
            Gfx::kOk);
  renderer->m_overlayTexture = overlay;
  renderer->DrawDebugOverlay();
  EXPECT_EQ(Only({"Fx.Pass", "SetStreamSource 1"}), (std::vector<std::string>{"Fx.Pass 5", Patch(0, 0), Patch(1, 1)}));
  EXPECT_EQ(Vector(renderer->GetTerrainShader(0, false), "DebugInfo"),
            (std::vector<float>{0.5f, 0.5f, 33.0f * 2.0f, 33.0f * 2.0f}));
  renderer->m_overlayTexture = nullptr;
  overlay->Release();
}

}  // namespace

namespace {

void TwoLights(i32 id, float* position, float* params) {
  for (int i = 0; i < 4; ++i) position[i] = static_cast<float>(id * 10 + i), params[i] = static_cast<float>(id + i);
}

TEST_F(Passes, PatchLightsFillBothArraysFromTheQueryWithTheVariantOfTheirCount) {
  MakeTerrain(2, 2);
  Build();
  Add(0, 0).lights = {3, 5};
  Vars vars;
  vars.Set(VNX::Var::TerrainTexture, 1).Set(VNX::Var::RenderTerrainSplats, 0);
  VNX::SetPointLightQuery(&TwoLights);
  Calls().clear();
  renderer->DrawLayers(true);
  VNX::SetPointLightQuery(nullptr);
  EXPECT_EQ(Only({"Fx.SetVectorArray"}),
            (std::vector<std::string>{"Fx.SetVectorArray LightPos 2", "Fx.SetVectorArray LightParams 2"}));
  VNX::Shader* lit = renderer->GetTerrainShader(2, false);
  ASSERT_TRUE(lit);
  EXPECT_NE(lit->GetName().find("|POINTLIGHTS 2"), std::string::npos) << lit->GetName();
  std::vector<float> pos(8), params(8);
  lit->GetEffect()->GetFloatArray(lit->GetEffect()->GetParameterByName(0, "LightPos"), pos.data(), 8);
  lit->GetEffect()->GetFloatArray(lit->GetEffect()->GetParameterByName(0, "LightParams"), params.data(), 8);
  EXPECT_EQ(pos, (std::vector<float>{30, 31, 32, 33, 50, 51, 52, 53}));
  EXPECT_EQ(params, (std::vector<float>{3, 4, 5, 6, 5, 6, 7, 8}));
  // A variant without lights has no light arrays and sets none.
  view.terrain.clear();
  Add(1, 0);
  Calls().clear();
  renderer->DrawLayers(true);
  EXPECT_TRUE(Only({"Fx.SetVectorArray"}).empty());
}

}  // namespace
