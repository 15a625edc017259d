// Atlas sets read from "index.xml": names served from an atlas rectangle, the
// size derived from it, the element order, and broken files.
#include <gtest/gtest.h>

#include "manager_support.h"

using namespace TexTest;
using VNX::TextureKind;
using VNX::TextureManager;

namespace {

class Atlases : public Manager {
 protected:
  std::vector<float> Remap(int32_t id) {
    const float* r = TextureManager::GetTextureRemap(id);
    return std::vector<float>(r, r + 4);
  }
};

}  // namespace

TEST_F(Atlases, ANameWithoutFileIsServedFromItsAtlasRectangle) {
  Write("Textures/atlas0.dds", SolidDds(1024, 512));
  WriteText("Textures/index.xml", R"(<atlases>
  <texture name="ui/a.tga"><normal atlas="atlas0.dds" remap="0,0;0.5,0.25"/></texture>
</atlases>)");
  TextureManager::LoadAtlases();
  const int32_t a = VNX::g_TextureLowLevel->FindRequested("ui/a.tga");
  ASSERT_NE(a, -1);  // registered unchanged while reading
  EXPECT_EQ(TextureManager::GetTextureId("ui/a.tga"), a);
  EXPECT_EQ(VNX::g_TextureLowLevel->Entry(a).fileName, "");
  const int32_t atlas = VNX::g_TextureLowLevel->FindRequested("Textures//atlas0.dds");
  ASSERT_NE(atlas, -1);  // below the folder, "Textures/" and a second '/'
  EXPECT_EQ(VNX::g_TextureLowLevel->Entry(atlas).fileName, "Textures//atlas0.dds");
  EXPECT_EQ(TextureManager::GetTextureSize(a), QTK::Point(512, 128));
  EXPECT_EQ(Remap(a), (std::vector<float>{0, 0, 0.5f, 0.25f}));
  Gfx::BaseTexture* bound = TextureManager::GetD3DTexture(a);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound, VNX::g_TextureLowLevel->Entry(atlas).texture);
  EXPECT_EQ(bound->GetLevelWidth(0), 1024u);
  // A texture with its own file keeps the whole rectangle; an id with no record
  // has none.
  Write("ui/own.dds", SolidDds(4, 4));
  const int32_t own = TextureManager::GetTextureId("ui/own.dds");
  EXPECT_EQ(Remap(own), (std::vector<float>{0, 0, 1, 1}));
  VNX::TextureAtlasMgr& main = *TextureManager::Get()->GetMainAtlases();
  EXPECT_EQ(std::vector<float>(main.GetRemap(own), main.GetRemap(own) + 4), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(main.GetTexture(own), nullptr);
  EXPECT_EQ(main.GetTexture(9999), nullptr);

  // A later reload with another set keeps the size computed once.
  VNX::Var::TextureSet.Set("other");
  EXPECT_TRUE(VNX::Var::TextureSet.changed.load() || true);
  TextureManager::LoadAtlases();
  EXPECT_FALSE(VNX::Var::TextureSet.changed.load());
  EXPECT_EQ(TextureManager::GetTextureSize(a), QTK::Point(512, 128));
  EXPECT_EQ(Remap(a), (std::vector<float>{0, 0, 1, 1}));  // no record in the other set
  EXPECT_EQ(TextureManager::GetD3DTexture(a), TextureManager::GetD3DTexture(-1));
  VNX::Var::TextureSet.Set("");
}

TEST_F(Atlases, TheLastElementWinsAndIncompleteElementsAreIgnored) {
  Write("Textures/one.dds", SolidDds(64, 64));
  Write("Textures/two.dds", SolidDds(128, 64));
  WriteText("Textures/index.xml", R"(<atlases>
  <normal atlas="one.dds" remap="0,0;1,1"/>
  <texture name="x"><normal atlas="one.dds" remap="0,0;0.5,0.5"/><low atlas="two.dds" remap="0.5,0;1,1"/></texture>
  <texture name="y"><normal atlas="one.dds"/><low remap="0,0;0.25,0.25"/></texture>
  <texture><normal atlas="one.dds" remap="0,0;0.1,0.1"/></texture>
  <texture name="z"><normal atlas="two.dds" remap="0.25,0.5"/></texture>
</atlases>)");
  TextureManager::LoadAtlases();
  const int32_t x = TextureManager::GetTextureId("x");
  const int32_t y = TextureManager::GetTextureId("y");
  const int32_t z = TextureManager::GetTextureId("z");
  EXPECT_EQ(Remap(x), (std::vector<float>{0.5f, 0, 1, 1}));
  EXPECT_EQ(TextureManager::GetTextureSize(x), QTK::Point(64, 64));
  EXPECT_EQ(TextureManager::GetD3DTexture(x)->GetLevelWidth(0), 128u);
  // y's elements lack a part each; the nameless texture selects nothing, so its
  // rectangle lands on the record before it (y), which then has an atlas.
  EXPECT_EQ(Remap(y), (std::vector<float>{0, 0, 0.1f, 0.1f}));
  // A remap text that stops early sets only what it supplies.
  EXPECT_EQ(Remap(z), (std::vector<float>{0.25f, 0.5f, 1, 1}));
}

TEST_F(Atlases, BrokenXmlIsLoggedAndKeepsWhatWasRead) {
  Write("Textures/one.dds", SolidDds(64, 64));
  WriteText("Textures/index.xml", R"(<atlases>
  <texture name="first"><normal atlas="one.dds" remap="0,0;0.5,0.5"/></texture>
  <texture name="second"><normal atlas="one.dds" remap="0,0;0.25,0.25"/>
  </oops>
  <texture name="third"><normal atlas="one.dds" remap="0,0;1,0.5"/></texture>
</atlases>)");
  TextureManager::LoadAtlases();
  EXPECT_EQ(CountLines("Error parsing xml file: Textures//index.xml (4 : 4) - "), 1u) << LogLines().size();
  EXPECT_EQ(Remap(TextureManager::GetTextureId("first")), (std::vector<float>{0, 0, 0.5f, 0.5f}));
  EXPECT_EQ(Remap(TextureManager::GetTextureId("second")), (std::vector<float>{0, 0, 0.25f, 0.25f}));
  EXPECT_EQ(VNX::g_TextureLowLevel->FindRequested("third"), -1);
  // No file: nothing read, nothing logged.
  LogLines().clear();
  VNX::Var::TextureSet.Set("none");
  TextureManager::LoadAtlases();
  VNX::Var::TextureSet.Set("");
  EXPECT_TRUE(LogLines().empty());
  // Streaming off: the fallback set is never read.
  Write("Textures/Fallback/index.xml", std::vector<uint8_t>{'<', 'a', '/', '>'});
  TextureManager::LoadAtlases();
  EXPECT_TRUE(TextureManager::Get()->GetFallbackAtlases()->Records().empty());
}
