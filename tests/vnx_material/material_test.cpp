// Material files into descriptions and materials, the material cache with its
// eviction and flush warning, and the shader keys and variants, over a memory
// file system with the texture manager on a recording device.
#include <gtest/gtest.h>

#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/crLog.h"
#include "vnx/material/reMaterialCache.h"
#include "vnx_textures/manager_support.h"

using QTK::RCPtr;
using VNX::Material;
using VNX::MaterialCache;
using VNX::MaterialPersist;
using VNX::TextureKind;
using VNX::TextureManager;

namespace {

// Feeds material XML through MaterialPersist, Material and MaterialCache and checks the result at
// each stage. Tests write their files into the fixture's file system, read them into a
// description, and turn that into texture ids, flags and sub-materials with InitFromDescription,
// or let the cache go from path to shared material. The key tests skip the files and fill Material
// fields by hand before building shader keys. Console flags and render settings are global, so the
// fixture sets them for each test and puts the flags back afterwards.
class Materials : public TexTest::Manager {
 protected:
  void SetUp() override {
    Manager::SetUp();
    // Kept for TearDown, because the flags outlive the test. The OR below adds bit 0 and leaves
    // the other bits as they were.
    savedVnx = VNX::g_dcVNX.flags;
    VNX::g_dcVNX.flags |= 1u;
    // Later expectations rest on the default settings: streamed textures and an instancing limit
    // of 1.
    VNX::ResetRenderSettings();
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, before the base fixture goes away.
    VNX::g_dcVNX.flags = savedVnx;
    Manager::TearDown();
  }
  // Reads `xml` written at `path`; the description's defaults when it fails.
  bool Read(const std::string& path, const std::string& xml, MaterialPersist& d) {
    // Writing the same path again replaces the text, which lets a loop reuse one file name.
    WriteText(path, xml);
    return MaterialPersist::ReadFile(path.c_str(), d);
  }
  QTK::u32 savedVnx = 0;
};

// The two elements ahead of the first Material are decoys that must have no effect. The first
// Material becomes the root description and the second its only sub-material. The values test the
// edges on purpose: mc of 5 and -2, a name with a leading slash, and a decimal comma in UOffset.
const char* kTwoMaterials = R"(<Materials>
  <DiffuseMap Name="ignored.dds"/>
  <Property Opacity="5"/>
  <Material>
    <DiffuseMap Name="wall.dds" mc="5"/>
    <NormalMap Name="/Common/n.dds" mc="-2"/>
    <AmbientOcclusionMap Name="ao.dds"/>
    <Property Opacity="40" AlphaBlend="Additive" NumInstances="4" UOffset="0,5" TreeWind="1"/>
    <ShaderShadow Name="Static.fx"/>
    <ShaderNoShadow Name="Static.fx"/>
  </Material>
  <Material>
    <SIMap Name="glow.dds"/>
    <Property AlphaBlend="2pass" DepthWrite="0"/>
  </Material>
</Materials>)";

}  // namespace

TEST_F(Materials, FileFillsRootAndSubDescriptionsInDocumentOrder) {
  MaterialPersist d;
  ASSERT_TRUE(Read("Models/Wall/wall.mtl.xml", kTwoMaterials, d));
  // A plain name is joined to the folder of the material file. A leading slash means the data root
  // instead, and is dropped from the stored name.
  EXPECT_EQ(d.textureNames[VNX::kSlotDiffuse], "Models/Wall/wall.dds");
  EXPECT_EQ(d.textureNames[VNX::kSlotNormal], "Common/n.dds");
  EXPECT_EQ(d.textureNames[VNX::kSlotAmbientOcclusion], "Models/Wall/ao.dds");
  EXPECT_EQ(d.textureNames[VNX::kSlotSelfIllum], "");
  // Any mc above 1 ends as 1 and a negative one as 0: 5 gives 1 and -2 gives 0. The ambient
  // occlusion map names no mc and still gets 1.
  EXPECT_EQ(d.mc[VNX::kSlotDiffuse], 1);
  EXPECT_EQ(d.mc[VNX::kSlotNormal], 0);
  EXPECT_EQ(d.mc[VNX::kSlotAmbientOcclusion], 1);
  // The Property before the first Material changed nothing.
  EXPECT_EQ(d.Opacity, 40);
  EXPECT_EQ(d.blendMode, 2);
  EXPECT_EQ(d.NumInstances, 4);
  // "0,5" is read as 0.5, so a comma works as the decimal mark.
  EXPECT_FLOAT_EQ(d.UOffset, 0.5f);
  EXPECT_EQ(d.shaderName, "Static.fx");
  // The shadow shader is stored as a key with its define already appended, while the plain shader
  // name is stored as written.
  EXPECT_EQ(d.shadowShaderName, "Static.fx|INSHADOWRANGE");
  ASSERT_EQ(d.subMaterials.size(), 1u);
  const MaterialPersist& sub = *d.subMaterials[0];
  EXPECT_EQ(sub.textureNames[VNX::kSlotSelfIllum], "Models/Wall/glow.dds");
  // A sub-material starts from the defaults and inherits nothing from the root: no diffuse map,
  // opacity 100 rather than 40, and no shader name.
  EXPECT_EQ(sub.textureNames[VNX::kSlotDiffuse], "");
  EXPECT_EQ(sub.blendMode, 4);
  EXPECT_EQ(sub.DepthWrite, 0);
  EXPECT_EQ(sub.Opacity, 100);
  EXPECT_EQ(sub.shaderName, "");

  // A file at the root: the folder is "/".
  MaterialPersist top;
  // Here the slash comes from the folder and stays in the stored name, unlike the slash written in
  // front of "/Common/n.dds".
  ASSERT_TRUE(Read("top.mtl.xml", "<Material><DiffuseMap Name=\"t.dds\"/></Material>", top));
  EXPECT_EQ(top.textureNames[VNX::kSlotDiffuse], "/t.dds");
}

// Words match by exact case, and an unknown word stores 0 instead of leaving the earlier value.
TEST_F(Materials, BlendAndCompressionWordsAreExact) {
  struct Case {
    const char* attributes;
    QTK::i32 blend, compression;
  } cases[] = {
      {"AlphaBlend=\"Blend\"", 1, 0},         {"AlphaBlend=\"Additive\"", 2, 0},
      {"AlphaBlend=\"Premultiplied\"", 3, 0}, {"AlphaBlend=\"2pass\"", 4, 0},
      {"AlphaBlend=\"additive\"", 0, 0},      {"AlphaBlend=\"2PASS\"", 0, 0},
      {"Compression=\"argb\"", 0, 1},         {"Compression=\"dxt3\"", 0, 2},
      {"Compression=\"DXT3\"", 0, 0},         {"Compression=\"default\"", 0, 0},
  };
  // Each case sets one of the two attributes. The column for the other one is not used, since that
  // value must survive from the first Property.
  for (const Case& c : cases) {
    MaterialPersist d;
    // An earlier Property's value is replaced by each word, known or not.
    const std::string xml = std::string("<Material><Property AlphaBlend=\"Blend\" Compression=\"argb\"/><Property ") +
                            c.attributes + "/></Material>";
    ASSERT_TRUE(Read("m.mtl.xml", xml, d)) << c.attributes;
    const bool blendGiven = std::string(c.attributes).find("AlphaBlend") != std::string::npos;
    // With AlphaBlend="additive" the blend mode falls from 1 to 0 and Compression stays at the 1
    // that "argb" gave it. With Compression="DXT3" it is the other way round.
    EXPECT_EQ(d.blendMode, blendGiven ? c.blend : 1) << c.attributes;
    EXPECT_EQ(d.Compression, blendGiven ? 1 : c.compression) << c.attributes;
  }
}

TEST_F(Materials, MissingNamesAreReportedAndReadingGoesOn) {
  MaterialPersist d;
  ASSERT_TRUE(Read("m.mtl.xml",
                   "<Material><ShaderNoShadow Name=\"Keep.fx\"/><DiffuseMap Name=\"a.dds\"/><DiffuseMap mc=\"1\"/>"
                   "<ShaderShadow/><ShaderNoShadow/><Property Opacity=\"7\"/></Material>",
                   d));
  // A DiffuseMap without a name empties the slot that "a.dds" had filled, yet its mc is still
  // taken. A nameless ShaderNoShadow differs: it keeps the earlier "Keep.fx".
  EXPECT_EQ(d.textureNames[VNX::kSlotDiffuse], "");
  EXPECT_EQ(d.mc[VNX::kSlotDiffuse], 1);
  EXPECT_EQ(d.shaderName, "Keep.fx");
  // With no name there is no key either: the INSHADOWRANGE define is not added to an empty string.
  EXPECT_EQ(d.shadowShaderName, "");
  EXPECT_EQ(d.Opacity, 7);
  EXPECT_EQ(CountLines("Missing 'Name' attribute in the <'DiffuseMap'> tag!"), 1u);
  EXPECT_EQ(CountLines("Missing 'Name' attribute in the <'ShaderShadow'> tag!"), 1u);
  EXPECT_EQ(CountLines("Missing 'Name' attribute in the <'ShaderNoShadow'> tab!"), 1u);
}

TEST_F(Materials, MaterialFromDescription) {
  MaterialPersist d;
  ASSERT_TRUE(Read("Models/Wall/wall.mtl.xml", kTwoMaterials, d));
  Material m;
  m.InitFromDescription(d, "Models/Wall/wall.mtl.xml");
  // Streamed by default: kind 1.
  EXPECT_EQ(m.textures[VNX::kSlotDiffuse], TextureManager::GetTextureId("Models/Wall/wall.dds", TextureKind::Dynamic));
  EXPECT_EQ(m.textures[VNX::kSlotNormal], TextureManager::GetTextureId("Common/n.dds", TextureKind::Dynamic));
  // A texture id depends on the kind as well as the path, so the same file loaded as static has
  // another id.
  EXPECT_NE(m.textures[VNX::kSlotDiffuse], TextureManager::GetTextureId("Models/Wall/wall.dds", TextureKind::Static));
  // An id of -1 marks an empty slot.
  EXPECT_EQ(m.textures[VNX::kSlotColorMask], -1);
  EXPECT_FALSE(m.noStreaming);
  EXPECT_EQ(m.uvSets[VNX::kSlotDiffuse], 1);
  EXPECT_EQ(m.uvSets[VNX::kSlotAmbientOcclusion], 1);
  // The file asks only for blending and tree wind here; alpha test and depth write are on by
  // default.
  EXPECT_EQ(m.flags, VNX::kMtlBlended | VNX::kMtlAlphaTest | VNX::kMtlDepthWrite | VNX::kMtlTreeWind);
  EXPECT_EQ(m.blendMode, 2);
  // The instancing limit is at its default 1.
  EXPECT_EQ(m.numInstances, 1);
  EXPECT_EQ(m.opacity, 40);
  ASSERT_EQ(m.GetSubMaterialCount(), 1);
  const Material& sub = *m.GetSubMaterial(0);
  EXPECT_EQ(sub.blendMode, 4);
  // "2pass" sets blend mode 4 but not the blended bit, so code that looks only at the flag does
  // not see this material as blended.
  EXPECT_EQ(sub.flags & VNX::kMtlBlended, 0);
  EXPECT_EQ(sub.flags & VNX::kMtlDepthWrite, 0);
  EXPECT_NE(sub.textures[VNX::kSlotSelfIllum], -1);
  // An index past the last sub-material gives null.
  EXPECT_EQ(m.GetSubMaterial(1), nullptr);

  // Assign copies all but the name, without asking for the textures again.
  Material copy;
  copy.shaderName = "Own.fx";
  copy.Assign(m);
  // Self-assignment must not clear the textures or sub-materials it is about to copy.
  copy.Assign(copy);
  EXPECT_EQ(copy.textures[VNX::kSlotDiffuse], m.textures[VNX::kSlotDiffuse]);
  EXPECT_EQ(copy.flags, m.flags);
  EXPECT_EQ(copy.GetSubMaterialCount(), 1);
  // Sub-materials are cloned, not shared: another object with the same values.
  EXPECT_NE(copy.GetSubMaterial(0), m.GetSubMaterial(0));
  EXPECT_EQ(copy.GetSubMaterial(0)->blendMode, 4);
  EXPECT_STREQ(copy.GetShaderName(), "Own.fx");
  copy.ClearResources();
  EXPECT_EQ(copy.textures[VNX::kSlotDiffuse], -1);
  EXPECT_EQ(copy.GetSubMaterialCount(), 0);
}

// One of these properties is enough to turn streaming off for the whole material, so both maps
// must come back with static ids, not just the first.
TEST_F(Materials, CompressionOrDtmDisableLoadsEveryTextureDirectly) {
  for (const char* property : {"Compression=\"dxt3\"", "DtmDisable=\"3\"", "Compression=\"argb\""}) {
    MaterialPersist d;
    ASSERT_TRUE(Read("F/m.mtl.xml",
                     std::string("<Material><DiffuseMap Name=\"d.dds\"/><SIMap Name=\"s.dds\"/><Property ") + property +
                         "/></Material>",
                     d));
    Material m;
    m.InitFromDescription(d, "F/m.mtl.xml");
    EXPECT_TRUE(m.noStreaming) << property;
    EXPECT_EQ(m.textures[VNX::kSlotDiffuse], TextureManager::GetTextureId("F/d.dds", TextureKind::Static)) << property;
    EXPECT_EQ(m.textures[VNX::kSlotSelfIllum], TextureManager::GetTextureId("F/s.dds", TextureKind::Static)) << property;
  }
}

TEST_F(Materials, MissingOrMalformedFilesGiveNoMaterialAndAreReadAgain) {
  MaterialCache cache;
  EXPECT_FALSE(cache.GetMaterial("m/absent.mtl.xml"));
  WriteText("m/broken.mtl.xml", "<Material><DiffuseMap Name=\"x\"></Material>");
  EXPECT_FALSE(cache.GetMaterial("m/broken.mtl.xml"));
  // The explicit length matters: the text begins with a zero byte, and without the 4 the string
  // would be empty.
  WriteText("m/junk.mtl.xml", std::string("\0\xff<<", 4));
  EXPECT_FALSE(cache.GetMaterial("m/junk.mtl.xml"));
  // Failed loads leave no entry behind. That is why the same paths can succeed below once the
  // files are valid.
  EXPECT_EQ(cache.GetEntryCount(), 0u);
  WriteText("m/absent.mtl.xml", "<Material><ShaderNoShadow Name=\"Static.fx\"/></Material>");
  // An empty Material element is a valid file and yields a material with default values.
  WriteText("m/broken.mtl.xml", "<Material/>");
  RCPtr<Material> a = cache.GetMaterial("m/absent.mtl.xml");
  RCPtr<Material> b = cache.GetMaterial("m/broken.mtl.xml");
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(cache.GetEntryCount(), 2u);
  // Two requests share one material: the cache's reference and the callers'.
  RCPtr<Material> again = cache.GetMaterial("m/absent.mtl.xml");
  EXPECT_EQ(again.Get(), a.Get());
  // Three references: the cache's own, a and again.
  EXPECT_EQ(a->GetRefCount(), 3u);
  EXPECT_EQ(CountLines("ResCache"), 0u);
}

TEST_F(Materials, ReleaseMaterialEvictsOnlyTheLastHolder) {
  // On the heap so that the test can delete it and watch the flush. The static functions below
  // find the cache through the global pointer.
  auto* cache = new MaterialCache();
  VNX::g_MaterialCache = cache;
  WriteText("m/a.mtl.xml", "<Material><ShaderNoShadow Name=\"Static.fx\"/></Material>");
  RCPtr<Material> first = cache->GetMaterial("m/a.mtl.xml");
  RCPtr<Material> second = cache->GetMaterial("m/a.mtl.xml");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->HasShaders());
  // Three references exist before this call: the cache, first and second. Dropping first leaves
  // two, so the entry stays.
  MaterialCache::ReleaseMaterial(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(cache->GetEntryCount(), 1u);
  EXPECT_EQ(second->GetRefCount(), 2u);

  // A material the cache does not know stays with its holder.
  RCPtr<Material> own(new Material());
  MaterialCache::ReleaseMaterial(own);
  // The holder's pointer is left set, not reset, when the cache has no entry for the material.
  EXPECT_TRUE(own);

  // Now second is the only holder besides the cache, so the entry is evicted too.
  MaterialCache::ReleaseMaterial(second);
  EXPECT_FALSE(second);
  EXPECT_EQ(cache->GetEntryCount(), 0u);

  // Deferred loads leave the keys unbuilt; GetShader builds them on demand.
  RCPtr<Material> deferred = MaterialCache::GetMaterialDeferred("m/a.mtl.xml");
  ASSERT_TRUE(deferred);
  // Deferring remains switched on after the call returns.
  EXPECT_TRUE(MaterialCache::IsDeferringShaders());
  EXPECT_FALSE(deferred->HasShaders());
  EXPECT_EQ(deferred->GetShader(0), nullptr);  // no shader cache here
  // The null result above came from the missing shader cache; the keys were built all the same.
  ASSERT_TRUE(deferred->HasShaders());
  EXPECT_STREQ(deferred->shaderKeys[1].c_str(), "Static.fx|POINTLIGHTS 0");
  // Valid variants run from 0 to 32. Indices on either side give null.
  EXPECT_EQ(deferred->GetShader(33), nullptr);
  EXPECT_EQ(deferred->GetShader(-1), nullptr);

  // The flush warns about the material still held, and the holder keeps it.
  delete cache;
  // Deleting the cache also clears the global, which nothing in this test does itself.
  EXPECT_EQ(VNX::g_MaterialCache, nullptr);
  EXPECT_EQ(CountLines("ResCache: object with ref count > 1 - 'm/a.mtl.xml'"), 1u);
  EXPECT_EQ(deferred->GetRefCount(), 1u);
  // With no cache in place the static load returns null.
  EXPECT_FALSE(MaterialCache::GetMaterialDeferred("m/a.mtl.xml"));
}

TEST_F(Materials, ShaderKeysFollowTexturesSwitchesAndBlending) {
  Material m;
  // Made-up ids: the key builder only needs to see that the slots are filled. They are set back to
  // -1 further down, before m goes out of scope, because the texture manager never handed them
  // out.
  m.textures[VNX::kSlotDiffuse] = 3;
  m.textures[VNX::kSlotAmbientOcclusion] = 4;
  m.uvSets[VNX::kSlotAmbientOcclusion] = 1;
  m.flags |= VNX::kMtlTreeWind | VNX::kMtlBlended | VNX::kMtlTwoSided | VNX::kMtlCastShadow;
  m.blendMode = VNX::kBlendAdditive;
  m.BuildShaderKey("B");
  ASSERT_EQ(m.shaderKeys.size(), 33u);
  // The number after a map define is its uv set plus one, written only for sets above 0: set 1
  // gives "MAO 2". Two-sided and cast-shadow are set too but add no define.
  EXPECT_STREQ(m.shaderKeys[0].c_str(), "B|DIFFUSEMAP|MAO 2|TREEWIND|BADD|RED|POINTLIGHTS 0");
  EXPECT_STREQ(m.shaderKeys[32].c_str(), "B|DIFFUSEMAP|MAO 2|TREEWIND|BADD|HFOG|INSHADOWRANGE|SHADOW|POINTLIGHTS 3|STIPPLE");
  EXPECT_EQ(m.shaders.size(), 33u);
  m.textures[VNX::kSlotDiffuse] = m.textures[VNX::kSlotAmbientOcclusion] = -1;

  // Every define in its place: slots, then switches, then the blend.
  Material all;
  for (int slot = 0; slot < VNX::kMaterialSlots; ++slot) all.textures[slot] = slot;
  all.uvSets[VNX::kSlotNormal] = 1;
  // Sets the low eleven flag bits at once, the blended bit among them, so every switch define must
  // show up in the key.
  all.flags = 0x7ff;
  all.blendMode = VNX::kBlendPremultiplied;
  all.BuildShaderKey("S.fx");
  // Only the normal map has uv set 1, so it alone carries a number.
  EXPECT_STREQ(all.shaderKeys[1].c_str(),
               "S.fx|DIFFUSEMAP|NORMALMAP 2|GLOSSMAP|SIMAP|MAO|COLORIZATION|TREEWIND|GRASSWIND|SELFILLUM|TERRAINSHADED"
               "|ENVMAP|VIEWDEPENDENTOPACITY|BPREMUL|POINTLIGHTS 0");
  for (int slot = 0; slot < VNX::kMaterialSlots; ++slot) all.textures[slot] = -1;

  // A plain material: the base key with the variant suffixes only; mode 4
  // without the blended bit adds no blend define.
  Material plain;
  plain.blendMode = VNX::kBlendTwoPass;
  plain.BuildShaderKey("P.fx");
  const auto& flags = Material::VariantFlagsByIndex();
  ASSERT_EQ(flags.size(), 33u);
  // With no maps or switches, a key is just the base name and the suffix of its variant flags.
  for (size_t i = 0; i < flags.size(); ++i)
    EXPECT_EQ(std::string(plain.shaderKeys[i].c_str()), "P.fx" + Material::VariantSuffix(flags[i])) << i;
  // Equal keys of two materials are one interned key.
  Material other;
  other.BuildShaders("P.fx");
  EXPECT_EQ(other.shaderKeys[5], plain.shaderKeys[5]);
}

// Bit 0x2 picks variant 0 whatever else is set. Otherwise the index is 1, plus 1 for 0x40, 2 for
// 0x10, 4 for 0x80 and 8 for each point light counted in bits 8 and 9. So 0x3d0 gives 1 + 1 + 2 +
// 4 + 24 = 32, and 0x301 gives 1 + 24 = 25, its lowest bit being ignored.
TEST_F(Materials, VariantTableAndSuffixes) {
  EXPECT_EQ(Material::VariantSuffix(0x1d0), "|HFOG|INSHADOWRANGE|SHADOW|POINTLIGHTS 1|STIPPLE");
  EXPECT_EQ(Material::VariantSuffix(0x2), "|RED|POINTLIGHTS 0");
  struct Case {
    QTK::u32 flags;
    int index;
  } cases[] = {{0x12, 0}, {0x100, 9}, {0x301, 25}, {0x2, 0}, {0x0, 1}, {0x40, 2}, {0x10, 3},
               {0x50, 4}, {0x80, 5}, {0xc0, 6}, {0x90, 7}, {0xd0, 8}, {0x3d0, 32}, {0x3d2, 0}, {0x1000, 1}};
  for (const Case& c : cases) EXPECT_EQ(Material::GetShaderVariant(c.flags), c.index) << std::hex << c.flags;
  const auto& flags = Material::VariantFlagsByIndex();
  // The table and the lookup must be inverses, or a shader would be stored under one index and
  // fetched under another.
  for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(Material::GetShaderVariant(flags[i]), int(i)) << i;
}
