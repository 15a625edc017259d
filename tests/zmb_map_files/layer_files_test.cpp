/*
 * Sends terrain layers through files in a memory file system and through a single save block, and
 * compares what comes back. With files, terrain.ini beside the ground heights gives the size, the
 * base layer and whether the visible heights are XOR-ed with the ground, so it decides how the
 * layer files are read. The save section instead starts with size fields and carries the layers,
 * the grass cells and, from format version 3, the grass class names. The failure tests check the
 * error raised and that the terrain being loaded keeps its old contents.
 */
#include <gtest/gtest.h>

#include "qtk/fs/blk/blkPageCompress.h"
#include "qtk/fs/blkMem.h"
#include "zmb/map/mpTerrainGrass.h"
#include "zmb_map_files/FilesHarness.h"

using namespace FilesTest;
using ZMB::ExTerrain;
using ZMB::Terrain;

namespace {

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const QTK::Exception& e) {
    return e.What();
  }
  return "(no error)";
}

// "Sand" and "sand" differ only in case, which gives the name search two matches to choose
// between.
const char* const kTypeNames[] = {"Grass", "Sand", "Rock", "sand"};
ZMB::TerrainTypeNames FourTypes() {
  ZMB::TerrainTypeNames names;
  names.count = [] { return 4; };
  names.name = [](i32 slot) { return kTypeNames[slot]; };
  return names;
}

// Writes the five layer files of a terrain into "realm/".
void SaveRealm(Terrain& t, bool xored) {
  t.SaveHeightsAndIni("realm/map.terrain", false);
  // Both height saves write terrain.ini, so the visible one must come second: its XOR flag is the
  // one that has to remain in the file.
  t.SaveHeightsAndIni("realm/map.visible.terrain", xored);
  t.SaveWaterHeightMap("realm/map.water");
  t.SaveTypeMap("realm/map.type");
  t.SaveRoadMap("realm/map.road");
}

void LoadRealm(Terrain& t, const char* visible = "realm/map.visible.terrain") {
  t.Load("realm/map.terrain", visible, "realm/map.water", "realm/map.type", "realm/map.road");
}

}  // namespace

TEST_F(FilesFixture, RawAndCompressedHeightFilesGiveTheSameHeights) {
  auto t = MakeVaried(513, 513);
  t->SaveHeightMap("realm/raw.terrain", false);
  // A raw file is two bytes per vertex without a header, here 526338 bytes.
  EXPECT_EQ(FileSize("realm/raw.terrain"), 2u * 513 * 513);
  ZMB::SaveCompressedFile("realm/packed.terrain", static_cast<u32>(t->HeightLayerBytes()), t->ground);
  // A size other than the raw one shows that the file really was packed.
  EXPECT_NE(FileSize("realm/packed.terrain"), 2u * 513 * 513);
  auto raw = TerrainTest::MakeTerrain(513, 513), packed = TerrainTest::MakeTerrain(513, 513);
  raw->LoadHeightMap("realm/raw.terrain", false, false);
  packed->LoadHeightMap("realm/packed.terrain", false, false);
  EXPECT_EQ(std::memcmp(raw->ground, t->ground, t->HeightLayerBytes()), 0);
  EXPECT_EQ(std::memcmp(packed->ground, t->ground, t->HeightLayerBytes()), 0);
  TerrainTest::ExpectBox(raw->GetChangedHeightsBox(), 0, 0, 102400, 102400);
}

TEST_F(FilesFixture, TerrainIniSizesAndDefaults) {
  struct Case {
    const char* ini;  // null: no terrain.ini
    i32 w, h;
    bool xored;
  };
  // A width without a usable height is not kept: both sides fall back to 513. The sizes 2 and 2048
  // are still accepted, while 1 and 2049 are refused further down.
  const Case cases[] = {
      {nullptr, 513, 513, false},
      {"[Size]\nWidth=257\n", 513, 513, false},
      {"[Size]\nWidth=257\nHeight=-4\n", 513, 513, false},
      {"[Size]\nWidth=257\nHeight=129\n[VisibleHeight]\nXORed=1\n", 257, 129, true},
      {"[Size]\nWidth=2\nHeight=2048\n[VisibleHeight]\nXORed=0\n", 2, 2048, false},
      {"", 513, 513, false},
  };
  for (const Case& c : cases) {
    // A file left by the previous case would hide the defaults of a case without one.
    if (m_fs->Exists("realm/terrain.ini")) m_fs->Delete("realm/terrain.ini");
    if (c.ini) WriteText("realm/terrain.ini", c.ini);
    Terrain t;
    i32 w = 0, h = 0;
    // Starts as true, so a false result shows that LoadIni wrote the flag.
    bool xored = true;
    t.LoadIni("realm/map.terrain", w, h, xored);
    EXPECT_EQ(w, c.w) << (c.ini ? c.ini : "none");
    EXPECT_EQ(h, c.h) << (c.ini ? c.ini : "none");
    EXPECT_EQ(xored, c.xored) << (c.ini ? c.ini : "none");
    EXPECT_EQ(t.baseLayer, 0);
  }
  // Positive sizes the terrain cannot take fail with the file's name.
  for (const char* bad : {"[Size]\nWidth=2049\nHeight=513\n", "[Size]\nWidth=1\nHeight=1\n"}) {
    WriteText("realm/terrain.ini", bad);
    Terrain t;
    i32 w, h;
    bool xored;
    const std::string error = ErrorOf([&] { t.LoadIni("realm/map.terrain", w, h, xored); });
    EXPECT_NE(error.find("realm/terrain.ini"), std::string::npos) << error;
  }
}

TEST_F(FilesFixture, BaseLayerIsMatchedByNameWithoutCase) {
  ZMB::SetTerrainTypeNames(FourTypes());
  struct Case {
    const char* name;
    i32 index;
  };
  // The last slot of that name wins; unknown names give 0.
  for (const Case& c : {Case{"rock", 2}, Case{"SAND", 3}, Case{"Snow", 0}, Case{"", 0}}) {
    WriteText("realm/terrain.ini", std::string("[Textures]\nBaseLayer=") + c.name + "\n");
    Terrain t;
    // A leftover value that matches no slot, so the 0 expected for unknown names has to come from
    // LoadIni.
    t.baseLayer = 7;
    i32 w, h;
    bool xored;
    t.LoadIni("realm/map.terrain", w, h, xored);
    EXPECT_EQ(t.baseLayer, c.index) << c.name;
  }
  // Saving names the base layer's type.
  auto t = MakeVaried(9, 9);
  t->baseLayer = 2;
  t->SaveHeightsAndIni("realm/map.terrain", true);
  const std::vector<u8> ini = ReadFile("realm/terrain.ini");
  const std::string text(ini.begin(), ini.end());
  EXPECT_NE(text.find("BaseLayer=Rock"), std::string::npos) << text;
  EXPECT_NE(text.find("Width=9"), std::string::npos) << text;
  EXPECT_NE(text.find("XORed=1"), std::string::npos) << text;
}

TEST_F(FilesFixture, XoredVisibleHeights) {
  auto t = MakeVaried(17, 17);
  SaveRealm(*t, true);
  // Nothing flattens the ground: the XOR-ed visible file decodes to zeros.
  std::vector<u16> decoded(17 * 17, 1);
  // Read as a plain layer, without undoing the XOR, so this sees the stored values. The buffer
  // starts as ones, so zeros can only come from the file.
  ZMB::LoadLayerFile("realm/map.visible.terrain", decoded.data(), 2 * 17 * 17);
  for (u16 v : decoded) ASSERT_EQ(v, 0);
  Terrain a;
  LoadRealm(a);
  EXPECT_EQ(std::memcmp(a.visible, t->ground, a.HeightLayerBytes()), 0);

  // Drawn heights that differ survive the XOR.
  t->visible[40] = 7;
  SaveRealm(*t, true);
  Terrain b;
  LoadRealm(b);
  EXPECT_EQ(b.visible[40], 7);
  EXPECT_EQ(b.visible[41], t->ground[41]);

  // Without its own visible file the realm names the ground file twice: no XOR.
  Terrain c;
  // terrain.ini still says XORed=1 here. Applying it would XOR the ground with itself and give all
  // zeros, so the load has to recognise the same file even when the case of its name differs.
  LoadRealm(c, "REALM/map.TERRAIN");
  EXPECT_EQ(std::memcmp(c.visible, t->ground, c.HeightLayerBytes()), 0);
}

TEST_F(FilesFixture, FilesRoundTripEveryLayer) {
  auto t = MakeVaried(33, 17);
  // MakeVaried fills the pass layer with arbitrary bytes, which would not match the layer a load
  // rebuilds.
  t->RefreshPass(t->GetMapBox());  // what a load computes again
  t->baseLayer = 0;
  SaveRealm(*t, true);
  Terrain back;
  // A value the load has to reset, as the check after it shows.
  back.waterBodyHeight = 5;
  LoadRealm(back);
  ExpectSameLayers(*t, back);
  EXPECT_EQ(back.waterBodyHeight, Terrain::kNoWaterBodyHeight);
  // The changed boxes cover the whole map: 32 squares of 200 units by 16.
  TerrainTest::ExpectBox(back.GetChangedHeightsBox(), 0, 0, 6400, 3200);
  TerrainTest::ExpectBox(back.GetChangedTypesBox(), 0, 0, 6400, 3200);
  TerrainTest::ExpectBox(back.GetChangedPassBox(), 0, 0, 6400, 3200);
  // The load rebuilds the pass layer from the terrain: the road file's cells are replaced.
  std::vector<u8> road = ReadFile("realm/map.road");
  EXPECT_NE(road.size(), t->PassLayerBytes());  // compressed
}

TEST_F(FilesFixture, BadLayerFilesFailCleanly) {
  auto t = MakeVaried(17, 17);
  SaveRealm(*t, false);
  Terrain loaded;
  LoadRealm(loaded);
  const std::vector<u16> before(loaded.ground, loaded.ground + 17 * 17);

  // Too short to be raw and no compressed block.
  const u8 junk[100] = {1, 2, 3};
  WriteFile("realm/map.water", junk, sizeof(junk));
  std::string error = ErrorOf([&] { LoadRealm(loaded); });
  EXPECT_NE(error.find("realm/map.water"), std::string::npos) << error;
  EXPECT_EQ(std::memcmp(loaded.ground, before.data(), 2 * 17 * 17), 0);
  // Loading the layer by itself names the file in its error just as the full load does.
  error = ErrorOf([&] { loaded.LoadWaterHeightMap("realm/map.water"); });
  EXPECT_NE(error.find("realm/map.water"), std::string::npos) << error;

  // A compressed block that decodes to less than the layer.
  ZMB::SaveCompressedFile("realm/map.water", 100, t->water);
  error = ErrorOf([&] { LoadRealm(loaded); });
  EXPECT_NE(error.find("realm/map.water"), std::string::npos) << error;

  // A missing file raises the file system's error.
  t->SaveWaterHeightMap("realm/map.water");
  m_fs->Delete("realm/map.type");
  EXPECT_THROW(LoadRealm(loaded), QTK::FS::Exception);
  EXPECT_EQ(loaded.width, 17);
  EXPECT_EQ(std::memcmp(loaded.ground, before.data(), 2 * 17 * 17), 0);
}

TEST_F(FilesFixture, ImportRawMapsPixelsOntoHeights) {
  auto t = TerrainTest::MakeTerrain(513, 513, 777);
  // The image has one pixel less than the terrain has vertices each way, so the last column and
  // row have no pixels of their own.
  std::vector<u8> image(512 * 512);
  for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<u8>(k % 251);
  image[0] = 255;
  image[1] = 1;
  image[511] = 200;               // last pixel of the first row
  image[511 * 512 + 3] = 100;     // last image row
  WriteFile("realm/height.raw", image.data(), image.size());
  // Pixels 0 to 255 are spread over heights 0 to 5100, which is 20 per step: 1 gives 20, 100 gives
  // 2000 and 200 gives 4000.
  t->ImportRaw("realm/height.raw", 0, 5100);
  auto g = [&](i32 i, i32 j) { return TerrainTest::Vertex(t->ground, *t, i, j); };
  EXPECT_EQ(g(0, 0), 5100);
  EXPECT_EQ(g(1, 0), 20);
  EXPECT_EQ(g(511, 0), 4000);
  EXPECT_EQ(g(512, 0), 4000);      // the last column copies its neighbour
  EXPECT_EQ(g(3, 511), 2000);
  EXPECT_EQ(g(3, 512), 2000);      // the last row repeats the last image row
  EXPECT_EQ(g(512, 512), g(511, 512));
  // An import sets the drawn heights along with the ground.
  EXPECT_EQ(std::memcmp(t->ground, t->visible, t->HeightLayerBytes()), 0);
  TerrainTest::ExpectBox(t->GetChangedHeightsBox(), 0, 0, 102400, 102400);

  // 16-bit little-endian pixels between 100 and 60000.
  auto u = TerrainTest::MakeTerrain(9, 5);
  // Two bytes for each of 8 x 4 pixels. The file's size tells the import which pixel width it has,
  // as no argument does.
  std::vector<u8> wide(2 * 8 * 4, 0);
  wide[0] = 0xFF;
  wide[1] = 0xFF;
  wide[2] = 0x00;
  wide[3] = 0x80;  // 32768
  WriteFile("realm/wide.raw", wide.data(), wide.size());
  u->ImportRaw("realm/wide.raw", 100, 60000);
  EXPECT_EQ(TerrainTest::Vertex(u->ground, *u, 0, 0), 60000);
  EXPECT_EQ(TerrainTest::Vertex(u->ground, *u, 2, 0), 100);
  // 32768 / 65535 is just over one half, so the height is about 30050; the tolerance allows for
  // rounding.
  EXPECT_NEAR(TerrainTest::Vertex(u->ground, *u, 1, 0), 100 + 59900 / 2, 2);
}

TEST_F(FilesFixture, ImportRawRefusesWrongSizesAndLeavesTheTerrain) {
  auto t = TerrainTest::MakeTerrain(9, 5, 777);
  // 33 bytes fit neither the 32 of an 8-bit image nor the 64 of a 16-bit one.
  const std::vector<u8> odd(33, 1);
  WriteFile("realm/odd.raw", odd.data(), odd.size());
  std::string error = ErrorOf([&] { t->ImportRaw("realm/odd.raw", 0, 100); });
  EXPECT_EQ(error,
            "Error importing realm/odd.raw: incorrect file size, must be 8 x 4 pixels - this is 32 bytes (8-bit, "
            "single channel RAW) or 64 bytes (16-bit, single channel RAW)");
  error = ErrorOf([&] { t->ImportRaw("realm/none.raw", 0, 100); });
  EXPECT_EQ(error, "Failed to open file realm/none.raw");
  for (i32 v = 0; v < 45; ++v) ASSERT_EQ(t->ground[v], 777);
  EXPECT_TRUE(t->GetChangedHeightsBox().IsEmpty());
}

// ---- the save section

namespace {

RCPtr<IBlock> Save(Terrain& t) {
  RCPtr<IBlock> block = CreateMemBlock();
  RCPtr<IPersistStream> out = CreatePersistStream(1, block);
  // The same Persist call saves and loads; the stream's first argument, 1 here and 0 in Restore,
  // sets the direction.
  t.Persist(out.Get());
  return block;
}

void Restore(Terrain& t, RCPtr<IBlock> block) {
  RCPtr<IPersistStream> in = CreatePersistStream(0, block);
  t.Persist(in.Get());
}

}  // namespace

TEST_F(FilesFixture, SaveSectionRoundTripsLayersAndGrass) {
  ZMB::SetClassManager(nullptr);
  ZMB::Grass::BuildClassList();
  ASSERT_TRUE(ZMB::Grass::AddClass(StringId("GrassA")));
  ASSERT_TRUE(ZMB::Grass::AddClass(StringId("GrassB")));
  auto t = MakeVaried(33, 49);
  // 33 x 49 vertices are 32 x 48 squares, and a grass cell is 16 squares wide, so there are 2 x 3
  // cells.
  ASSERT_EQ(t->grass.size(), 6u);
  // The first instance is a GrassB (type 1) with angle code 5, the second a GrassA (type 0).
  t->GetGrassCell(1, 2) = {0x12340000u | (1u << 11) | 5, 0x56780000u};
  t->GetGrassCell(0, 0) = {0xFFFF0000u | (1u << 11)};
  RCPtr<IBlock> block = Save(*t);
  Terrain back;
  Restore(back, block);
  ExpectSameLayers(*t, back);
  for (size_t c = 0; c < t->grass.size(); ++c) EXPECT_EQ(back.grass[c], t->grass[c]) << c;

  // Saved classes come back by name: GrassA is no longer grass, GrassB is now first.
  ZMB::Grass::BuildClassList();
  ZMB::Grass::AddClass(StringId("GrassB"));
  Terrain remapped;
  Restore(remapped, block);
  // GrassB moved from index 1 to 0, so its type bits clear while offsets and angle stay. The
  // GrassA instance is dropped because its class is no longer listed.
  EXPECT_EQ(remapped.GetGrassCell(1, 2), ZMB::GrassCell{0x12340000u | 5});
  EXPECT_EQ(remapped.GetGrassCell(0, 0), ZMB::GrassCell{0xFFFF0000u});

  // Before format version 3 there is no class list and no re-typing.
  ZMB::g_LoadedSaveVersion = 2;
  RCPtr<IBlock> old = Save(*t);
  // What is left out is the 4-byte class count and two names, each a 4-byte length and six
  // characters: 24 bytes in all.
  EXPECT_EQ(old->GetSize(), block->GetSize() - 4 - (4 + 6) - (4 + 6));
  Terrain oldBack;
  Restore(oldBack, old);
  // The type numbers come back as saved, although the current list holds only GrassB.
  for (size_t c = 0; c < t->grass.size(); ++c) EXPECT_EQ(oldBack.grass[c], t->grass[c]) << c;
}

TEST_F(FilesFixture, SaveSectionRefusesBadSizesAndShortData) {
  auto t = MakeVaried(17, 17);
  RCPtr<IBlock> block = Save(*t);
  auto target = MakeVaried(9, 9);
  const std::vector<u16> before(target->ground, target->ground + 81);
  auto expectUnchanged = [&] {
    EXPECT_EQ(target->width, 9);
    EXPECT_EQ(std::memcmp(target->ground, before.data(), 2 * 81), 0);
  };
  // One size field after the other made inconsistent, and W and H out of range.
  for (u32 field = 0; field < 10; ++field) {
    std::vector<u8> bytes(block->GetSize());
    block->Read(0, bytes.data(), block->GetSize());
    // The section begins with ten 4-byte size fields. Flipping the lowest bit turns a width of 17
    // into 16, which no longer agrees with the other fields.
    bytes[4 * field] ^= 1;
    EXPECT_THROW(Restore(*target, CreateStaticMemBlock(bytes.data(), static_cast<u32>(bytes.size()))), ExTerrain)
        << field;
    expectUnchanged();
  }
  for (i32 w : {1, 2049, -3}) {
    std::vector<u8> bytes(block->GetSize());
    block->Read(0, bytes.data(), block->GetSize());
    // The width is the first field, so it sits at offset 0.
    std::memcpy(bytes.data(), &w, 4);
    EXPECT_THROW(Restore(*target, CreateStaticMemBlock(bytes.data(), static_cast<u32>(bytes.size()))), ExTerrain);
    expectUnchanged();
  }
  // Cut anywhere: a persistence error, nothing changed.
  for (u32 cut : {0u, 20u, 40u, 600u, block->GetSize() - 1}) {
    // One spare byte keeps the buffer non-empty when `cut` is 0; the stream is still given only
    // `cut` bytes. The cuts at 0 and 20 fall within the 40 bytes of size fields, the one at 40
    // right behind them, and the last loses a single byte.
    std::vector<u8> bytes(cut + 1);
    block->Read(0, bytes.data(), cut);
    EXPECT_THROW(Restore(*target, CreateStaticMemBlock(bytes.data(), cut)), QTK::Exception) << cut;
    expectUnchanged();
  }
}
