// A memory file system as the global one, and helpers to write and read files.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qtk/fs/fsMem.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainFiles.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb_map_terrain/TerrainHelpers.h"

namespace FilesTest {

using namespace QTK;

class FilesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_fs = CreateMemFS();
    // The global file system and `m_fs` are the same object, so what a test writes through FS can
    // also be deleted or looked up through `m_fs`.
    FS::Init(RCPtr<IFileSystem>(m_fs.Get()));
    m_fs->CreatePath("realm");
    // The version is a global that a test may lower, for example to 2, so it is set both here and
    // in TearDown.
    ZMB::g_LoadedSaveVersion = ZMB::kWrittenSaveVersion;
    ZMB::Terrain::ResetPassLimits();
  }
  void TearDown() override {
    FS::Done();
    ZMB::g_LoadedSaveVersion = ZMB::kWrittenSaveVersion;
    ZMB::SetTerrainTypeNames({});
  }

  void WriteFile(const char* path, const void* data, size_t size) {
    RCPtr<IBlock> b = FS::Open(path, FS::fRead | FS::fWrite | FS::fCreate | FS::fTruncate);
    b->SetSize(static_cast<u32>(size));
    // An empty file is still created, as the case of an empty terrain.ini needs.
    if (size) b->Write(0, data, static_cast<u32>(size));
  }
  void WriteText(const char* path, const std::string& text) { WriteFile(path, text.data(), text.size()); }
  std::vector<u8> ReadFile(const char* path) {
    RCPtr<IBlock> b = FS::Open(path, FS::fRead);
    std::vector<u8> data(b->GetSize());
    if (!data.empty()) b->Read(0, data.data(), b->GetSize());
    return data;
  }
  u32 FileSize(const char* path) { return FS::Open(path, FS::fRead)->GetSize(); }

  RCPtr<CMemFS> m_fs;
};

// Every layer of two terrains is the same, byte for byte.
inline void ExpectSameLayers(const ZMB::Terrain& a, const ZMB::Terrain& b, bool withPass = true) {
  // The sizes must match before the comparisons, since each memcmp takes its byte count from `a`
  // alone and would overrun a smaller `b`.
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  EXPECT_EQ(std::memcmp(a.ground, b.ground, a.HeightLayerBytes()), 0);
  EXPECT_EQ(std::memcmp(a.visible, b.visible, a.HeightLayerBytes()), 0);
  EXPECT_EQ(std::memcmp(a.water, b.water, a.HeightLayerBytes()), 0);
  EXPECT_EQ(std::memcmp(a.baseTypes, b.baseTypes, a.TypeLayerBytes()), 0);
  EXPECT_EQ(std::memcmp(a.types, b.types, a.TypeLayerBytes()), 0);
  if (withPass) {
    EXPECT_EQ(std::memcmp(a.pass, b.pass, a.PassLayerBytes()), 0);
  }
}

// A terrain with varied contents in every layer.
inline std::unique_ptr<ZMB::Terrain> MakeVaried(i32 w, i32 h) {
  auto t = TerrainTest::MakeTerrain(w, h);
  for (i32 j = 0; j < h; ++j)
    for (i32 i = 0; i < w; ++i) {
      const size_t v = static_cast<size_t>(j) * w + i;
      // At i = 2, j = 3 this gives 1000 + 74 + 33 + 6 = 1113. A 513 x 513 terrain reaches at most
      // about 25600, well within 16 bits.
      t->ground[v] = static_cast<u16>(1000 + 37 * i + 11 * j + (i * j) % 7);
      t->visible[v] = t->ground[v];
      // Only columns past the middle hold water: with w = 17 those are 9 to 16.
      t->water[v] = static_cast<u16>(i > w / 2 ? 1600 : 0);
    }
  for (size_t c = 0; c < t->TypeLayerBytes(); ++c) t->baseTypes[c] = t->types[c] = static_cast<u8>(c % 5);
  // The cast wraps at 256, so byte 20 holds 260 - 256 = 4.
  for (size_t c = 0; c < t->PassLayerBytes(); ++c) t->pass[c] = static_cast<u8>(c * 13);
  return t;
}

}  // namespace FilesTest
