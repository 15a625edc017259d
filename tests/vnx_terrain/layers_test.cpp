// Layer texture slots and their table (ids, clamps and the held-texture
// count), the power-of-two helper, and the terrain and water binders over
// test effects in our format.
#include <gtest/gtest.h>

#include <set>

#include "qtk/fs/fsMem.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/terrain/trLayerTextures.h"
#include "vnx/terrain/trPatchRange.h"
#include "vnx/terrain/trShaderData.h"
#include "vnx_render/harness.h"
#include "vnx_terrain/DeviceFixture.h"

using QTK::i32;
using QTK::u32;
using VNX::HeldTerrainTextureCount;
using VNX::TerrainLayerTextures;

// Zero is kept as zero instead of being raised to 1, and 0x40000001 goes to 0x80000000, the
// largest power of two a u32 can hold.
TEST(NextPowerOfTwo, KeepsPowersAndRaisesTheRest) {
  const std::pair<u32, u32> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {256, 256}, {257, 512}, {1000, 1024},
                                       {0x40000001u, 0x80000000u}};
  for (const auto& [in, out] : cases) EXPECT_EQ(VNX::NextPowerOfTwo(in), out) << in;
}

// HeldTerrainTextureCount is global to the process, so SetUp records its value once the device is
// up and Held() gives the difference. A test therefore expects 0 after its slots are gone,
// whatever the count was before it began.
class LayerSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing writes a file into this in-memory file system; the tests compare texture ids and
    // counts, not pixels.
    scope = std::make_unique<TerrainTest::DeviceScope>(QTK::RCPtr<QTK::IFileSystem>(QTK::CreateMemFS().Get()));
    ASSERT_TRUE(scope->ok);
    start = HeldTerrainTextureCount.load();
  }
  void TearDown() override { scope.reset(); }
  // Expected ids come from the texture manager by name and kind, so the checks rest on one name
  // giving one id. Asking for an id this way must leave the held count alone, since the tests call
  // it after start has been read.
  static i32 Id(const char* name) { return VNX::TextureManager::GetTextureId(name, VNX::TextureKind::Dynamic); }
  i32 Held() const { return HeldTerrainTextureCount.load() - start; }

  std::unique_ptr<TerrainTest::DeviceScope> scope;
  i32 start = 0;
};

TEST_F(LayerSlots, SetPicksTheTexturesByBumpAndDiffuseNames) {
  struct Case {
    const char* bump;
    const char* diffuse;  // null: absent
    const char* texture;
    // Without a bump the texture lands in single; with one, diffuse and bump are used and single
    // stays -1. The value -1 marks an empty place, and held equals the number of places that are
    // not -1.
    i32 single, diffuseId, bumpId;
    bool hasBump;
    i32 held;
  };
  const i32 t = Id("t/T.dds"), b = Id("t/B.dds"), d = Id("t/D.dds");
  const Case cases[] = {
      {"", "t/D.dds", "t/T.dds", t, -1, -1, false, 1},       // no bump: the texture only
      {nullptr, nullptr, "t/T.dds", t, -1, -1, false, 1},    // bump absent alike
      {"t/B.dds", "", "t/T.dds", -1, -1, b, true, 1},        // empty diffuse: none
      {"t/B.dds", nullptr, "t/T.dds", -1, t, b, true, 2},    // absent diffuse: the texture name
      {"t/B.dds", "t/D.dds", "t/T.dds", -1, d, b, true, 2},  // both named
      {"", nullptr, "", -1, -1, -1, false, 0},               // nothing at all
  };
  for (const Case& c : cases) {
    // Null and empty mean different things for the diffuse name, so the trace prints them
    // differently.
    SCOPED_TRACE(testing::Message() << (c.bump ? c.bump : "(null)") << " / " << (c.diffuse ? c.diffuse : "(null)"));
    {
      // The inner block ends the slot's life before the count is read again, so the last check
      // covers the destructor and not a call to Release.
      TerrainLayerTextures slot;
      slot.Set(c.bump, c.diffuse, c.texture, 4.0f, 90);
      EXPECT_EQ(slot.singleTexture, c.single);
      EXPECT_EQ(slot.diffuseTexture, c.diffuseId);
      EXPECT_EQ(slot.bumpTexture, c.bumpId);
      EXPECT_EQ(slot.hasBump, c.hasBump);
      // The last row names no texture at all and still expects valid, so the flag says that Set
      // has run, not that a texture was found.
      EXPECT_TRUE(slot.valid);
      EXPECT_FALSE(slot.spare);
      EXPECT_EQ(Held(), c.held);
    }
    EXPECT_EQ(Held(), 0) << "a dropped slot gives its ids back";
  }
}

// The count goes 2, 1, 2, 0: diffuse and bump, then the texture alone, then the texture as diffuse
// with the bump, then nothing. A Set that kept the ids of the previous one would show 3 at its
// second call.
TEST_F(LayerSlots, SetTwiceAndReleaseKeepTheCountExact) {
  TerrainLayerTextures slot;
  EXPECT_EQ(slot.singleTexture, -1);
  EXPECT_EQ(slot.diffuseTexture, -1);
  EXPECT_EQ(slot.bumpTexture, -1);
  EXPECT_FALSE(slot.valid || slot.hasBump || slot.spare);
  slot.Set("t/B.dds", "t/D.dds", "t/T.dds", 1.0f, 0);
  EXPECT_EQ(Held(), 2);
  slot.Set("", nullptr, "t/T.dds", 1.0f, 0);
  EXPECT_EQ(Held(), 1);
  EXPECT_EQ(slot.diffuseTexture, -1);
  EXPECT_EQ(slot.bumpTexture, -1);
  slot.Set("t/B.dds", nullptr, "t/T.dds", 1.0f, 0);
  EXPECT_EQ(Held(), 2);
  slot.Release();
  EXPECT_EQ(Held(), 0);
  EXPECT_FALSE(slot.valid);
  // One sum checks three fields: -1 in each gives -3.
  EXPECT_EQ(slot.singleTexture + slot.diffuseTexture + slot.bumpTexture, -3);
  slot.Release();
  EXPECT_EQ(Held(), 0) << "releasing twice takes nothing more";
}

// Tiles are held to 0..40 and the angle to 0..360, both ends included. The angle is cut and not
// wrapped: 400 becomes 360, not 40.
TEST_F(LayerSlots, TilesAndAngleAreClamped) {
  struct Case {
    float tiles;
    i32 angle;
    float storedTiles;
    i32 storedAngle;
  };
  const Case cases[] = {{-3.0f, -10, 0.0f, 0}, {55.0f, 400, 40.0f, 360}, {12.5f, 45, 12.5f, 45},
                        {40.0f, 360, 40.0f, 360}, {0.0f, 0, 0.0f, 0}};
  TerrainLayerTextures slot;
  for (const Case& c : cases) {
    slot.Set("", nullptr, "t/T.dds", c.tiles, c.angle);
    EXPECT_EQ(slot.tiles, c.storedTiles) << c.tiles;
    EXPECT_EQ(slot.angle, c.storedAngle) << c.angle;
  }
}

TEST_F(LayerSlots, TheTableStartsEmptyAndItsDestructorGivesEveryIdBack) {
  {
    VNX::TerrainTypeTextures table(3);
    ASSERT_EQ(table.GetSlotCount(), 3);
    for (i32 i = 0; i < 3; ++i) {
      EXPECT_EQ(table.Slot(i).singleTexture, -1);
      EXPECT_FALSE(table.Slot(i).valid);
    }
    EXPECT_EQ(table.cloudShadow.singleTexture, -1);
    EXPECT_EQ(table.cloudOffsetX, 0.0f);
    EXPECT_EQ(table.cloudOffsetY, 0.0f);
    table.Slot(0).Set("t/B.dds", nullptr, "t/T.dds", 1.0f, 0);
    table.Slot(2).Set("", nullptr, "t/T.dds", 1.0f, 0);
    table.cloudShadow.Set(nullptr, nullptr, "t/Clouds.dds", 2.0f, 0);
    // Slot 0 holds two ids (texture as diffuse, and bump), slot 2 one and the cloud shadow one,
    // which makes 4. Slot 1 is left unset, so the destructor also has to pass over an empty slot
    // between filled ones.
    EXPECT_EQ(Held(), 4);
  }
  EXPECT_EQ(Held(), 0);
  VNX::TerrainTypeTextures none(0);
  EXPECT_EQ(none.GetSlotCount(), 0);
}

// ---- binders

namespace {

using FxHandleSet = std::set<VNX::FxHandle>;

// Builds the parameter declarations of a test effect from a binder's names. The name at index skip
// is left out, which is how a missing parameter is made; -1 matches no index and declares them
// all.
std::string Declarations(const char* const* names, int count, int skip) {
  std::string d;
  for (int i = 0; i < count; ++i) {
    if (i == skip) continue;
    const std::string n = names[i];
    // The type is chosen from the name, where rfind(prefix, 0) == 0 means "starts with". "WaterRe"
    // takes in WaterRefl, WaterRefl2 and WaterRefr, while WaterBlendFactor matches none of these
    // tests and becomes a float below.
    const bool texture = n.find("Map") != std::string::npos || n == "BakedTerrain" || n.rfind("WaterRe", 0) == 0 ||
                         n == "WaterBump" || n == "WaterSpec" || n.rfind("WaterEnv", 0) == 0;
    if (texture) d += "texture " + n + ";\n";
    else if (n == "LightPos" || n == "LightParams") d += "float4 " + n + "[7];\n";
    else if (n == "InvWorldSize" || n == "WaterBlendFactor") d += "float " + n + ";\n";
    else d += "float4 " + n + ";\n";
  }
  // Parameters of the same effect that no binder asks for.
  return d + "float4 Unrelated;\n";
}

class Binders : public RenderTest::RecordingShaders {};

// Checks that handles[i] belongs to kNames[i], by asking the effect for the same name again. The
// index in skipped must hold the null handle 0; pass -1 when no parameter is missing.
template <class Binder>
void ExpectEveryHandleMatchesItsName(VNX::Shader& s, const Binder& b, int skipped) {
  for (int i = 0; i < Binder::kCount; ++i) {
    SCOPED_TRACE(Binder::kNames[i]);
    if (i == skipped) {
      EXPECT_EQ(b.handles[i], 0u);
      continue;
    }
    // Needed beside the next check: if both lookups failed, 0 would equal 0 and the comparison
    // alone would pass.
    EXPECT_NE(b.handles[i], 0u);
    EXPECT_EQ(b.handles[i], s.GetEffect()->GetParameterByName(0, Binder::kNames[i]));
  }
}

}  // namespace

// A handle is found by its position, so the order of the names is part of the contract: moving one
// in the table without its index constant would send values to another parameter.
TEST_F(Binders, TheTerrainAndWaterBindersLookUpTheirNamesInOrder) {
  const std::vector<std::string> terrain(VNX::TeShaderData::kNames, VNX::TeShaderData::kNames + 14);
  EXPECT_EQ(terrain, (std::vector<std::string>{"DiffuseMap", "SplatMap", "NormalMap", "IsoMap", "PatchInfo",
                                               "AngleInfo", "SplatCoef", "BakedData", "BakedTerrain",
                                               "InvWorldSize", "LightPos", "LightParams", "DebugInfo",
                                               "THeightFogCoef"}));
  const std::vector<std::string> water(VNX::WaShaderData::kNames, VNX::WaShaderData::kNames + 9);
  EXPECT_EQ(water, (std::vector<std::string>{"WaterBump", "WaterRefl", "WaterRefl2", "WaterRefr", "WaterSpec",
                                             "WaterEnv", "WaterEnv2", "WaterBlendFactor", "BullOffset"}));

  Write("shaders/T.fx", RenderTest::Effect(Declarations(VNX::TeShaderData::kNames, 14, -1)));
  Write("shaders/W.fx", RenderTest::Effect(Declarations(VNX::WaShaderData::kNames, 9, -1)));
  QTK::RCPtr<VNX::Shader> t = GetShader("T.fx"), w = GetShader("W.fx");
  ASSERT_TRUE(t && t->GetEffect() && w && w->GetEffect());
  // Both binders are allocated here and not deleted here: they report that the shader owns them.
  // The raw pointers are good for as long as t and w keep their shaders alive.
  auto* te = new VNX::TeShaderData();
  auto* wa = new VNX::WaShaderData();
  EXPECT_TRUE(te->OwnedByShader());
  EXPECT_TRUE(wa->OwnedByShader());
  // No Bind call follows in this test, so setting the data must itself look up the handles.
  t->SetShaderData(te);
  w->SetShaderData(wa);
  ExpectEveryHandleMatchesItsName(*t, *te, -1);
  ExpectEveryHandleMatchesItsName(*w, *wa, -1);
  // Distinct parameters, none of them the unrelated one.
  const FxHandleSet seen(te->handles, te->handles + 14);
  // A set drops duplicates, so two names sharing one handle would make the size less than 14.
  EXPECT_EQ(seen.size(), 14u);
  EXPECT_EQ(seen.count(t->GetEffect()->GetParameterByName(0, "Unrelated")), 0u);
}

TEST_F(Binders, ATerrainEffectWithoutHeightFogBindsANullHandleThatSettersIgnore) {
  Write("shaders/T.fx",
        RenderTest::Effect(Declarations(VNX::TeShaderData::kNames, 14, VNX::TeShaderData::kHeightFogCoef)));
  QTK::RCPtr<VNX::Shader> t = GetShader("T.fx");
  ASSERT_TRUE(t && t->GetEffect());
  auto* te = new VNX::TeShaderData();
  t->SetShaderData(te);
  ExpectEveryHandleMatchesItsName(*t, *te, VNX::TeShaderData::kHeightFogCoef);
  const float v[4] = {1, 2, 3, 4};
  EXPECT_FALSE(t->GetEffect()->SetVector(te->handles[VNX::TeShaderData::kHeightFogCoef], v));
  // The same call on a bound parameter succeeds, which shows that the refusal above comes from the
  // null handle and not from the vector or the effect.
  EXPECT_TRUE(t->GetEffect()->SetVector(te->handles[VNX::TeShaderData::kPatchInfo], v));
  // Without an effect every handle is null.
  VNX::WaShaderData loose;
  // A leftover value is planted first, so the loop below proves that Bind(nullptr) clears handles
  // and does not merely leave them at their initial zero.
  loose.handles[0] = 7;
  loose.Bind(nullptr);
  for (VNX::FxHandle h : loose.handles) EXPECT_EQ(h, 0u);
}
