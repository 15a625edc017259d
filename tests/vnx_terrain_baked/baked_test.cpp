// The baked terrain texture on the recording back-end, whose targets keep the
// colour a clear leaves: a tile's texels come back as the bake's clear colour
// (no patch draws pixels there), so the image shows which texels a bake copied.
// Image and texture start filled with marker bytes, which show what a bake
// left alone.
#include <algorithm>
#include <cstring>

#include "platform/image/ImageDds.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/terrain/trTerrainBaked.h"
#include "vnx_terrain_draw/DrawFixture.h"

using namespace TerrainDrawTest;
using VNX::TerrainBaked;
using Rect = TerrainBaked::Rect;

namespace {

constexpr u16 kMarker = 0x1234;
constexpr u16 kGreen = 0x07E0;  // the clear colour in R5G6B5
constexpr u8 kTextureMarker = 0xAB;

class Baked : public DrawFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Open(false));
    fs::create_directories("realm");
  }
  // A terrain of n by n patches (n x 3200 world units a side) with its system.
  void Make(i32 n) {
    MakeTerrain(n, n);
    Build();
    ASSERT_TRUE(TerrainBaked::GetTexture());
    ASSERT_TRUE(TerrainBaked::GetImage(0));
  }
  static std::vector<u8>& Image(i32 level) { return TerrainBaked::GetImage(level)->LevelBytes(0, 0); }
  static u16 Texel(i32 level, i32 x, i32 y) {
    const std::vector<u8>& b = Image(level);
    const size_t at = (size_t(y) * (TerrainBaked::GetWidth() >> level) + x) * 2;
    return static_cast<u16>(b[at] | (b[at + 1] << 8));
  }
  static void FillImage(u16 v) {
    std::vector<u8>& b = Image(0);
    for (size_t i = 0; i < b.size(); i += 2) b[i] = u8(v), b[i + 1] = u8(v >> 8);
  }
  static std::vector<u8>& TextureLevel(i32 level) { return TerrainBaked::GetTexture()->LevelBytes(0, u32(level)); }
  static void FillTexture() {
    for (u32 l = 0; l < TerrainBaked::GetTexture()->GetLevelCount(); ++l)
      std::fill(TextureLevel(i32(l)).begin(), TextureLevel(i32(l)).end(), kTextureMarker);
  }
  // Whether the DXT1 block (bx, by) of a texture level still holds the marker.
  static bool BlockUntouched(i32 level, i32 bx, i32 by) {
    const i32 blocksX = std::max(1, (TerrainBaked::GetWidth() >> level) / 4);
    const u8* p = &TextureLevel(level)[(size_t(by) * blocksX + bx) * 8];
    return std::all_of(p, p + 8, [](u8 b) { return b == kTextureMarker; });
  }
  std::vector<Rect> Tiles() {
    std::vector<Rect> out;
    for (i32 i = 0; i < TerrainBaked::GetLastTileCount(); ++i) out.push_back(TerrainBaked::GetLastTile(i));
    return out;
  }
  QTK::Box MapBox() const { return {QTK::Point(0, 0), QTK::Point(terrain->mapWidth, terrain->mapHeight)}; }
  // Writes a file into the realm's terrain pack.
  static void PutInPack(const char* name, const std::vector<u8>& bytes) {
    QTK::RCPtr<QTK::IFileSystem> pack = VNX::OpenTerrainPack("realm/");
    {
      QTK::RCPtr<QTK::IBlock> f;
      pack->Open(f, name, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
      f->SetSize(u32(bytes.size()));
      if (!bytes.empty()) f->Write(0, bytes.data(), u32(bytes.size()));
    }
    VNX::CloseTerrainPack();
  }
  static bool InPack(const char* name) {
    QTK::RCPtr<QTK::IFileSystem> pack = VNX::OpenTerrainPack("realm/");
    const bool there = pack->Exists(name);
    VNX::CloseTerrainPack();
    return there;
  }
  static std::vector<std::vector<u8>> TextureLevels() {
    std::vector<std::vector<u8>> out;
    for (u32 l = 0; l < TerrainBaked::GetTexture()->GetLevelCount(); ++l) out.push_back(TextureLevel(i32(l)));
    return out;
  }
};

TEST_F(Baked, InitMakesTheTargetTheLevelsAndTheTexture) {
  Make(2);
  const VNX::RenderTarget* t = VNX::GetRenderTarget(TerrainBaked::GetTargetId());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->desc.name, "baked");
  EXPECT_EQ(t->desc.width, 256u);
  EXPECT_EQ(t->desc.colorFormat, u32(Gfx::kFmtR5G6B5));
  EXPECT_EQ(t->desc.depthFormat, u32(Gfx::kFmtD16));
  for (i32 l = 0; l < TerrainBaked::kLevelSlots; ++l) {
    SCOPED_TRACE(l);
    Gfx::Texture* image = TerrainBaked::GetImage(l);
    if (l <= 9) {
      ASSERT_TRUE(image);
      EXPECT_EQ(image->GetLevelWidth(0), 2048u >> l);
      EXPECT_EQ(image->GetFormat(), u32(Gfx::kFmtR5G6B5));
    } else {
      EXPECT_FALSE(image);
    }
  }
  EXPECT_EQ(TerrainBaked::GetTexture()->GetFormat(), u32(Gfx::kFmtDXT1));
  EXPECT_EQ(TerrainBaked::GetTexture()->GetLevelCount(), 12u);
  EXPECT_EQ(renderer->m_bakedTexture, TerrainBaked::GetTexture());
  // The system's Done releases everything.
  system->Done();
  EXPECT_FALSE(TerrainBaked::GetTexture());
  EXPECT_FALSE(TerrainBaked::GetImage(0));
  EXPECT_FALSE(VNX::GetRenderTarget(TerrainBaked::GetTargetId()));
}

TEST_F(Baked, ReducedTexelsAreTheRoundedBoxAverage) {
  struct Case {
    u16 a, b, c, d, want;
  };
  auto red = [](u16 r) { return u16(r << 11); };
  auto green = [](u16 g) { return u16(g << 5); };
  for (const Case& c : {Case{red(31), red(31), red(31), red(30), red(31)}, Case{red(0), red(0), red(0), red(1), red(0)},
                        Case{red(1), red(1), red(0), red(0), red(1)}, Case{green(63), green(63), green(63), green(62), green(63)},
                        Case{green(1), green(0), green(0), green(0), green(0)}, Case{0x001F, 0x001F, 0x0000, 0x0000, 0x0010},
                        Case{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}}) {
    EXPECT_EQ(TerrainBaked::Average565(c.a, c.b, c.c, c.d), c.want) << std::hex << c.a << " " << c.d;
  }
}

TEST_F(Baked, OneCellInTheMiddleRebakesOneTileAndOnlyItsShareOfEachLevel) {
  Make(8);  // 25600 world units: 16 texels a cell
  ASSERT_EQ(terrain->mapWidth, 25600);
  FillImage(kMarker);
  FillTexture();
  const QTK::Box cell(QTK::Point(12850, 12800), QTK::Point(13050, 13000));
  TerrainBaked::Update(cell, *terrain, *renderer);
  const Rect r{1028, 1024, 1044, 1040};
  EXPECT_EQ(Tiles(), std::vector<Rect>{r});
  EXPECT_EQ(Texel(0, 1028, 1024), kGreen);
  EXPECT_EQ(Texel(0, 1043, 1039), kGreen);
  EXPECT_EQ(Texel(0, 1027, 1024), kMarker);
  EXPECT_EQ(Texel(0, 1044, 1039), kMarker);
  EXPECT_EQ(Texel(0, 1030, 1040), kMarker);
  for (i32 l = 1; l <= 11; ++l) {
    SCOPED_TRACE(l);
    const Rect m = TerrainBaked::LevelRect(r, l);
    const Rect b = TerrainBaked::BlockRect(r, l);
    EXPECT_GE(m.x1 - m.x0, 1);
    EXPECT_GE(m.y1 - m.y0, 1);
    EXPECT_GE(b.x1 - b.x0, 4);
    EXPECT_EQ((b.x0 | b.y0 | b.x1 | b.y1) % 4, 0);
  }
  // Level 1: texels 514..521 by 512..519.
  EXPECT_EQ(Texel(1, 514, 512), kGreen);
  EXPECT_EQ(Texel(1, 521, 519), kGreen);
  EXPECT_EQ(Texel(1, 513, 512), 0u);
  // Compressed: the blocks of the rectangle at each level, no others.
  EXPECT_FALSE(BlockUntouched(0, 257, 256));
  EXPECT_FALSE(BlockUntouched(0, 260, 259));
  EXPECT_TRUE(BlockUntouched(0, 256, 256));
  EXPECT_TRUE(BlockUntouched(0, 261, 256));
  EXPECT_TRUE(BlockUntouched(0, 257, 260));
  EXPECT_FALSE(BlockUntouched(9, 0, 0));
  // Levels 10 and 11 (2 by 2 and 1 by 1) are never written.
  for (i32 l : {10, 11})
    EXPECT_TRUE(std::all_of(TextureLevel(l).begin(), TextureLevel(l).end(), [](u8 b) { return b == kTextureMarker; }));
}

TEST_F(Baked, TheWholeMapBakesSixtyFourTilesRowByRow) {
  Make(4);
  FillImage(kMarker);
  FillTexture();
  TerrainBaked::Update(MapBox(), *terrain, *renderer);
  const std::vector<Rect> tiles = Tiles();
  ASSERT_EQ(tiles.size(), 64u);
  for (i32 i = 0; i < 64; ++i) EXPECT_EQ(tiles[size_t(i)], (Rect{256 * (i % 8), 256 * (i / 8), 256 * (i % 8) + 256, 256 * (i / 8) + 256}));
  const std::vector<u8>& img = Image(0);
  for (size_t i = 0; i < img.size(); i += 2) ASSERT_EQ(u16(img[i] | (img[i + 1] << 8)), kGreen) << i;
  for (i32 l = 0; l <= 9; ++l) EXPECT_FALSE(BlockUntouched(l, 0, 0)) << l;
  for (i32 l : {10, 11})
    EXPECT_TRUE(std::all_of(TextureLevel(l).begin(), TextureLevel(l).end(), [](u8 b) { return b == kTextureMarker; }));
}

TEST_F(Baked, AClippedLastTileCopiesOnlyItsTexels) {
  Make(4);  // 12800 world units: 6.25 world units a texel
  FillImage(kMarker);
  // Texels 0..299 by 0..9.
  const QTK::Box box(QTK::Point(0, 0), QTK::Point(1875, 63));
  TerrainBaked::Update(box, *terrain, *renderer);
  EXPECT_EQ(Tiles(), (std::vector<Rect>{{0, 0, 256, 11}, {256, 0, 300, 11}}));
  EXPECT_EQ(Texel(0, 299, 10), kGreen);
  EXPECT_EQ(Texel(0, 300, 10), kMarker);
  EXPECT_EQ(Texel(0, 299, 11), kMarker);
  EXPECT_EQ(Texel(0, 256, 0), kGreen);
}

TEST_F(Baked, ABakeWithASaveFolderWritesTheFileAndLeavesTheTexture) {
  Make(2);
  FillTexture();
  TerrainBaked::RequestSave("realm/");
  EXPECT_EQ(TerrainBaked::GetSaveFolder(), "realm/");
  EXPECT_TRUE(system->IsBakeRequested());
  TerrainBaked::Update(MapBox(), *terrain, *renderer);
  EXPECT_TRUE(TerrainBaked::GetSaveFolder().empty());
  ASSERT_TRUE(InPack(TerrainBaked::kFileName));
  for (i32 l = 0; l < 12; ++l) EXPECT_TRUE(BlockUntouched(l, 0, 0)) << l;
  // The stored image: one R5G6B5 level of the full size, the bake's texels.
  {
    QTK::RCPtr<QTK::IFileSystem> pack = VNX::OpenTerrainPack("realm/");
    QTK::RCPtr<QTK::IBlock> f;
    pack->Open(f, TerrainBaked::kFileName, QTK::FS::fRead);
    std::vector<u8> bytes(f->GetSize());
    f->Read(0, bytes.data(), u32(bytes.size()));
    f = nullptr;
    VNX::CloseTerrainPack();
    Platform::Image::Image image;
    ASSERT_TRUE(Platform::Image::DecodeDds(bytes.data(), bytes.size(), image));
    EXPECT_EQ(image.format, u32(Gfx::kFmtR5G6B5));
    EXPECT_EQ(image.width, 2048u);
    EXPECT_EQ(image.levels, 1u);
    EXPECT_EQ(image.data[0], Image(0));
  }
  // The next bake refreshes the texture.
  TerrainBaked::Update(MapBox(), *terrain, *renderer);
  EXPECT_FALSE(BlockUntouched(0, 0, 0));
}

TEST_F(Baked, ASavedAndReloadedImageGivesTheSameTextureLevels) {
  Make(2);
  std::vector<u8>& img = Image(0);
  // A smooth pattern (a noisy one takes the encoder long).
  for (size_t i = 0; i < img.size(); i += 2) {
    const size_t x = (i / 2) % 2048, y = (i / 2) / 2048;
    const u16 v = u16(((x / 64) << 11) | ((y / 32) << 5) | ((x + y) / 128));
    img[i] = u8(v), img[i + 1] = u8(v >> 8);
  }
  const std::vector<u8> pattern = img;
  TerrainBaked::BuildMipImages(0, 0, 2048, 2048);
  TerrainBaked::CompressToTexture(0, 0, 2048, 2048);
  const auto levels = TextureLevels();
  TerrainBaked::RequestSave("realm/");
  TerrainBaked::SaveTexture();
  EXPECT_TRUE(TerrainBaked::GetSaveFolder().empty());
  FillImage(kMarker);
  FillTexture();
  TerrainBaked::LoadTexture("realm/");
  EXPECT_EQ(Image(0), pattern);
  const auto again = TextureLevels();
  for (i32 l = 0; l <= 9; ++l) EXPECT_EQ(again[size_t(l)], levels[size_t(l)]) << l;
}

TEST_F(Baked, LoadWithoutAFileChangesNothingAndABadFileRebuildsFromTheImage) {
  Make(2);
  FillImage(kMarker);
  FillTexture();
  // No "baked.dds": image and texture stay.
  TerrainBaked::LoadTexture("realm/");
  EXPECT_EQ(Texel(0, 5, 5), kMarker);
  EXPECT_TRUE(BlockUntouched(0, 0, 0));
  // A file that does not decode: the image stays, the texture is rebuilt.
  PutInPack(TerrainBaked::kFileName, {'D', 'D', 'S', ' ', 1, 2, 3});
  TerrainBaked::LoadTexture("realm/");
  EXPECT_EQ(Texel(0, 5, 5), kMarker);
  EXPECT_FALSE(BlockUntouched(0, 0, 0));
  EXPECT_FALSE(BlockUntouched(9, 0, 0));
  // An image of another size: the shared texels are copied, the rest is black.
  Platform::Image::Image small;
  small.format = Gfx::kFmtR5G6B5;
  small.width = 4096, small.height = 2;
  small.levels = 1;
  small.data.assign(1, std::vector<u8>(size_t(4096) * 2 * 2, 0));
  for (size_t i = 0; i < small.data[0].size(); i += 2) small.data[0][i] = 0x1F;  // blue
  std::vector<u8> file;
  ASSERT_TRUE(Platform::Image::EncodeDds(small, file));
  PutInPack(TerrainBaked::kFileName, file);
  TerrainBaked::LoadTexture("realm/");
  EXPECT_EQ(Texel(0, 0, 0), 0x001F);
  EXPECT_EQ(Texel(0, 2047, 1), 0x001F);
  EXPECT_EQ(Texel(0, 0, 2), 0u);
  EXPECT_EQ(Texel(0, 2047, 2047), 0u);
}

TEST_F(Baked, TheUpkeepBakesWhileBakedTerrainIsOn) {
  Make(2);
  FillImage(kMarker);
  TerrainTest::Vars vars;
  vars.Set(VNX::Var::UseBakedTerrain, 1);
  // A new target has no content: the first upkeep bakes the whole map.
  system->UpdateDirtyRegions();
  EXPECT_EQ(TerrainBaked::GetLastTileCount(), 64);
  EXPECT_EQ(Texel(0, 1000, 1000), kGreen);
}

}  // namespace
