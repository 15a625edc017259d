// Splat maps on the recording back-end: block encoding, the base layer alone,
// a lone cell and a diagonal pair with and without a fringe, almost full
// tiles at 204 and 205 quads, the index pool and its buffer, type indices
// past the slots, the mip chain of a made map, and the cache (missing files,
// saving only what exists, a loaded map of another size left untouched).
#include <gtest/gtest.h>

#include <cstring>

#include "qtk/fs/fsMem.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx_terrain/DeviceFixture.h"
#include "vnx_terrain/TerrainFixture.h"

using namespace TerrainTest;
using QTK::u32;
using QTK::u8;
using VNX::SplatEntry;
using VNX::TerrainRenderer;

namespace {

bool g_vertical[8] = {};
bool Vertical(i32 slot) { return slot >= 0 && slot < 8 && g_vertical[slot]; }

struct Block {
  QTK::u16 c0, c1;
  u32 indices;
};

Block Encode(std::initializer_list<u8> values) {
  u8 w[16];
  size_t k = 0;
  for (u8 v : values) w[k++] = v;
  for (; k < 16; ++k) w[k] = w[k - 1];
  u8 out[8];
  VNX::EncodeSplatBlock(w, out);
  return {static_cast<QTK::u16>(out[0] | (out[1] << 8)), static_cast<QTK::u16>(out[2] | (out[3] << 8)),
          static_cast<u32>(out[4] | (out[5] << 8) | (out[6] << 16) | (static_cast<u32>(out[7]) << 24))};
}

class Splats : public ::testing::Test {
 protected:
  void SetUp() override {
    files = QTK::CreateMemFS();
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(files.Get()), "");
    scope = std::make_unique<DeviceScope>(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    ASSERT_TRUE(scope->ok);
    std::memset(g_vertical, 0, sizeof g_vertical);
    TerrainRenderer::SetVerticalQuery(&Vertical);
    QTK::FS::CreatePath("realm");
  }
  void TearDown() override {
    renderer.reset();
    TerrainRenderer::ReleaseSplatTextures();
    TerrainRenderer::GetSplatIndexBuffer().Release();
    TerrainRenderer::SetVerticalQuery(nullptr);
    scope.reset();
    files = nullptr;
  }
  // Cells (x, y) of type t; base layer 0 everywhere else.
  void Paint(i32 x, i32 y, u8 t) { terrain->types[static_cast<size_t>(y) * (terrain->width - 1) + x] = t; }
  void Make(i32 w, i32 h) { terrain = MakeTerrain(w, h); }
  void Build(i32 types = 4) {
    renderer = std::make_unique<TerrainRenderer>();
    renderer->CreatePatchBuffers(terrain->width / 16, terrain->height / 16);
    renderer->AllocateSplatTable(types);
    for (i32 py = 0; py < renderer->GetPatchRows(); ++py)
      for (i32 px = 0; px < renderer->GetPatchColumns(); ++px) renderer->BuildSplatMap(px, py, true, true, *terrain);
  }
  // The block of level 0 that holds cell (x, y) in slot t's map.
  Block BlockAt(i32 t, i32 x, i32 y, u32 level = 0) {
    Platform::Gfx::Texture* tex = TerrainRenderer::GetSplatTexture(t);
    std::vector<u8>& b = tex->LevelBytes(0, level);
    const u32 perRow = std::max<u32>(1, (tex->GetLevelWidth(level) + 3) / 4);
    const size_t at = (static_cast<size_t>(y / 4) * perRow + x / 4) * 8;
    return {static_cast<QTK::u16>(b[at] | (b[at + 1] << 8)), static_cast<QTK::u16>(b[at + 2] | (b[at + 3] << 8)),
            static_cast<u32>(b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (static_cast<u32>(b[at + 7]) << 24))};
  }
  // The 2-bit index of a texel of a block.
  static u32 IndexOf(const Block& b, i32 i, i32 j) { return (b.indices >> (2 * (4 * j + i))) & 3; }

  QTK::RCPtr<QTK::CMemFS> files;
  std::unique_ptr<DeviceScope> scope;
  std::unique_ptr<ZMB::Terrain> terrain;
  std::unique_ptr<TerrainRenderer> renderer;
};

}  // namespace

TEST(SplatBlocks, GreenColoursAndIndicesFollowTheWeights) {
  const Block full = Encode({0, 255});
  EXPECT_EQ(full.c0, 0x07E0);
  EXPECT_EQ(full.c1, 0);
  EXPECT_EQ(full.indices & 3, 1u);           // weight 0
  EXPECT_EQ((full.indices >> 2) & 3, 0u);    // weight 255
  const Block half = Encode({0, 128});
  EXPECT_EQ(half.c0, 0x0400);
  EXPECT_EQ(half.c1, 0);
  EXPECT_EQ(half.indices & 3, 1u);
  EXPECT_EQ((half.indices >> 2) & 3, 0u);
  const Block three = Encode({0, 128, 255});
  EXPECT_EQ((three.indices >> 2) & 3, 3u);  // 128 of 0..255: t = 4992
  for (u8 v : {0, 128, 255}) {
    const Block flat = Encode({v});
    EXPECT_EQ(flat.c0, flat.c1);
    EXPECT_EQ(flat.indices, 0u);
  }
}

TEST_F(Splats, ABaseLayerPatchHasOnlyItsBaseEntryAndNoTexture) {
  Make(33, 33);
  Build();
  for (i32 py = 0; py < 2; ++py)
    for (i32 px = 0; px < 2; ++px) {
      EXPECT_EQ(renderer->GetSplatEntry(px, py, 0).first, 1);
      EXPECT_EQ(renderer->GetSplatEntry(px, py, 0).count, 0);
      for (i32 t = 1; t < 4; ++t) {
        EXPECT_EQ(renderer->GetSplatEntry(px, py, t).first, 0);
        EXPECT_EQ(renderer->GetSplatEntry(px, py, t).count, 0);
      }
    }
  for (i32 t = 0; t < 4; ++t) EXPECT_EQ(TerrainRenderer::GetSplatTexture(t), nullptr);
  EXPECT_EQ(TerrainRenderer::GetSplatStats().textureCount, 0u);
}

// 3 by 3 patches; the inner patch (1, 1) covers cells 16 .. 31.
TEST_F(Splats, ALoneCellCoversFourQuadsWithoutAFringe) {
  Make(49, 49);
  Paint(20, 20, 1);
  Build();
  const SplatEntry& e = renderer->GetSplatEntry(1, 1, 1);
  EXPECT_EQ(e.count, 24);  // quads (3..4, 3..4) of the patch
  const std::vector<QTK::u16>& copy = TerrainRenderer::GetSplatIndexCopy();
  // The first quad is (3, 3): v = 3 * 17 + 3.
  const QTK::u16 v = 54;
  const QTK::u16 first[6] = {static_cast<QTK::u16>(v + 17), v, static_cast<QTK::u16>(v + 18),
                             static_cast<QTK::u16>(v + 18), v, static_cast<QTK::u16>(v + 1)};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(copy[static_cast<size_t>(e.first) + k], first[k]);
  // Its map: 255 at the cell, 0 around, no 128 anywhere in the block.
  ASSERT_NE(TerrainRenderer::GetSplatTexture(1), nullptr);
  const Block b = BlockAt(1, 20, 20);
  EXPECT_EQ(b.c0, 0x07E0);
  EXPECT_EQ(b.c1, 0);
  EXPECT_EQ(IndexOf(b, 0, 0), 0u);
  for (i32 j = 0; j < 4; ++j)
    for (i32 i = 0; i < 4; ++i)
      if (i || j) EXPECT_EQ(IndexOf(b, i, j), 1u) << i << "," << j;
  // The neighbouring patch (0, 1) reads cell 16 at most: no entry.
  EXPECT_EQ(renderer->GetSplatEntry(0, 1, 1).count, 0);
  // The texture: 32 x 32 DXT1 cells with its whole chain.
  Platform::Gfx::Texture* tex = TerrainRenderer::GetSplatTexture(1);
  EXPECT_EQ(tex->GetLevelWidth(0), 64u);
  EXPECT_EQ(tex->GetLevelCount(), 7u);
  EXPECT_EQ(TerrainRenderer::GetSplatStats().textureCount, 1u);
  EXPECT_EQ(TerrainRenderer::GetSplatStats().textureBytes, 64u * 64 / 2);
}

TEST_F(Splats, ADiagonalPairFringesTwoCellsUnlessItsTypeIsVertical) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical);
    g_vertical[1] = vertical;
    Make(49, 49);
    Paint(20, 20, 1);
    Paint(21, 21, 1);
    Build();
    const Block b = BlockAt(1, 20, 20);
    EXPECT_EQ(IndexOf(b, 0, 0), 0u);
    EXPECT_EQ(IndexOf(b, 1, 1), 0u);
    // 128 between 0 and 255 is index 3; 0 is index 1.
    EXPECT_EQ(IndexOf(b, 1, 0), vertical ? 1u : 3u);
    EXPECT_EQ(IndexOf(b, 0, 1), vertical ? 1u : 3u);
    EXPECT_EQ(IndexOf(b, 2, 2), 1u);
    renderer.reset();
    TerrainRenderer::ReleaseSplatTextures();
  }
}

// One patch of 16 by 16 cells; type 1 (vertical: no fringe) fills rows 0..11
// and the first k cells of row 12: 192 + k quads.
TEST_F(Splats, AlmostFullTilesDropTheirListsAndCountWhatTheySave) {
  g_vertical[1] = true;
  struct Case {
    i32 k, optimize;
    i32 first, count;
    u32 tiles, saved;
  };
  const Case cases[] = {{13, 1, 2, 0, 1, 2460}, {13, 0, -1, 1230, 1, 2460}, {12, 1, -1, 1224, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k * 10 + c.optimize);
    Vars vars;
    vars.Set(VNX::Var::SplatOptimize, c.optimize).Set(VNX::Var::SplatFullCoef, 80);
    Make(17, 17);
    for (i32 y = 0; y < 12; ++y)
      for (i32 x = 0; x < 16; ++x) Paint(x, y, 1);
    for (i32 x = 0; x < c.k; ++x) Paint(x, 12, 1);
    Build();
    const SplatEntry& e = renderer->GetSplatEntry(0, 0, 1);
    if (c.first >= 0) EXPECT_EQ(e.first, c.first);
    EXPECT_EQ(e.count, c.count);
    EXPECT_EQ(TerrainRenderer::GetSplatStats().almostFullTiles, c.tiles);
    EXPECT_EQ(TerrainRenderer::GetSplatStats().savedBytes, c.saved);
    renderer.reset();
  }
}

TEST_F(Splats, TheIndexPoolGrowsAndItsBufferFollowsOnSync) {
  Make(65, 65);
  for (i32 y = 0; y < 64; y += 3)
    for (i32 x = (y / 3) % 5; x < 64; x += 5) Paint(x, y, static_cast<u8>(1 + (x + y) % 3));
  Build();
  VNX::BWList& pool = TerrainRenderer::GetSplatPool();
  EXPECT_GE(pool.GetTotalSize(), 10240u);
  EXPECT_EQ(TerrainRenderer::GetSplatIndexCopy().size(), pool.GetTotalSize());
  EXPECT_EQ(TerrainRenderer::GetSplatIndexBuffer().m_buffer, nullptr);
  TerrainRenderer::SyncSplatIndexBuffer();
  ASSERT_EQ(TerrainRenderer::GetSplatIndexBuffer().m_count, pool.GetTotalSize());
  std::vector<u8> bytes;
  VNX::RenderDevice::GetDevice()->ReadBuffer(TerrainRenderer::GetSplatIndexBuffer().m_buffer, bytes);
  for (u32 k = 0; k < pool.GetTotalSize(); ++k)
    ASSERT_EQ(bytes[2 * k] | (bytes[2 * k + 1] << 8), TerrainRenderer::GetSplatIndexCopy()[k]);
  // A rebuild without growth writes the buffer directly.
  Paint(40, 40, 2);
  renderer->BuildSplatMap(2, 2, true, false, *terrain);
  const SplatEntry& e = renderer->GetSplatEntry(2, 2, 2);
  VNX::RenderDevice::GetDevice()->ReadBuffer(TerrainRenderer::GetSplatIndexBuffer().m_buffer, bytes);
  for (i32 k = 0; k < e.count; ++k)
    EXPECT_EQ(bytes[2 * (e.first + k)] | (bytes[2 * (e.first + k) + 1] << 8),
              TerrainRenderer::GetSplatIndexCopy()[static_cast<size_t>(e.first + k)]);
}

TEST_F(Splats, TypeIndicesPastTheSlotsWeighForNoType) {
  Make(33, 33);
  Paint(3, 3, 200);
  Paint(4, 4, 2);
  Build(3);
  EXPECT_EQ(renderer->GetSplatEntry(0, 0, 2).count, 24);
  EXPECT_EQ(renderer->GetSplatEntry(0, 0, 1).count, 0);
  EXPECT_EQ(renderer->GetSplatEntry(0, 0, 0).first, 1);
}

TEST_F(Splats, AMadeMapKeepsItsMipChainInStep) {
  g_vertical[1] = true;
  Make(33, 33);
  for (i32 y = 0; y < 16; ++y)
    for (i32 x = 0; x < 16; ++x) Paint(x, y, 1);  // patch (0, 0) all type 1
  Build();
  // Level 1 (16 x 16 texels of 2 x 2 cells): the first 8 by 8 texels are 255.
  const Block b1 = BlockAt(1, 0, 0, 1);
  EXPECT_EQ(b1.c0, 0x07E0);
  EXPECT_EQ(b1.c1, 0x07E0);
  // Its last level (1 x 1) averages the whole map: a quarter of 255, 64.
  const u32 last = TerrainRenderer::GetSplatTexture(1)->GetLevelCount() - 1;
  const Block top = BlockAt(1, 0, 0, last);
  EXPECT_EQ(top.c0, (64u * 8) & 0x7E0);
  // An edit that clears the patch reaches the chain.
  for (i32 y = 0; y < 16; ++y)
    for (i32 x = 0; x < 16; ++x) Paint(x, y, 0);
  Paint(0, 0, 1);
  renderer->BuildSplatMap(0, 0, true, false, *terrain);
  EXPECT_EQ(BlockAt(1, 0, 0, last).c0, 0u);  // (255 / 1024, rounded) -> 0
  EXPECT_EQ(BlockAt(1, 8, 8, 1).c0, 0u);
}

TEST_F(Splats, TheCacheSavesWhatExistsAndLoadsWhatItFinds) {
  Make(33, 33);
  Paint(5, 5, 1);
  Paint(20, 20, 3);
  Build();
  ASSERT_NE(TerrainRenderer::GetSplatTexture(1), nullptr);
  ASSERT_EQ(TerrainRenderer::GetSplatTexture(2), nullptr);
  const std::vector<u8> level0 = TerrainRenderer::GetSplatTexture(1)->LevelBytes(0, 0);
  VNX::TerrainSystem system;  // the script functions' entry
  ASSERT_TRUE(system.SaveSplatTextures("realm/"));
  {
    QTK::RCPtr<QTK::IFileSystem> pack = VNX::OpenTerrainPack("realm/");
    EXPECT_FALSE(pack->Exists("slpat.00.dds"));
    EXPECT_TRUE(pack->Exists("slpat.01.dds"));
    EXPECT_FALSE(pack->Exists("slpat.02.dds"));
    EXPECT_TRUE(pack->Exists("slpat.03.dds"));
    pack->Delete("slpat.03.dds");  // a pack that lacks one of them
    VNX::CloseTerrainPack();
  }
  ASSERT_TRUE(system.LoadSplatTextures("realm/"));
  ASSERT_NE(TerrainRenderer::GetSplatTexture(1), nullptr);
  EXPECT_EQ(TerrainRenderer::GetSplatTexture(3), nullptr);
  EXPECT_EQ(TerrainRenderer::GetSplatTexture(0), nullptr);
  EXPECT_EQ(TerrainRenderer::GetSplatTexture(1)->GetFormat(), static_cast<u32>(Platform::Gfx::kFmtDXT1));
  EXPECT_EQ(TerrainRenderer::GetSplatTexture(1)->LevelBytes(0, 0), level0);
}

// A cached map of half the map's size survives a types edit of its patch.
TEST_F(Splats, ALoadedMapOfAnotherSizeIsNeverWritten) {
  Make(65, 65);
  Paint(5, 5, 1);
  Build();
  ASSERT_TRUE(TerrainRenderer::SaveSplatTextures("realm/"));
  auto small = MakeTerrain(33, 33);
  small->types[5 * 32 + 5] = 1;
  TerrainRenderer other;
  other.CreatePatchBuffers(2, 2);
  other.AllocateSplatTable(4);
  other.BuildSplatMap(0, 0, true, true, *small);
  // Load the 32-cell map's cache into the 64-cell realm.
  QTK::FS::CreatePath("small");
  ASSERT_TRUE(TerrainRenderer::SaveSplatTextures("small/"));
  ASSERT_TRUE(TerrainRenderer::LoadSplatTextures("small/"));
  Platform::Gfx::Texture* loaded = TerrainRenderer::GetSplatTexture(1);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetLevelWidth(0), 32u);
  const std::vector<u8> before = loaded->LevelBytes(0, 0);
  for (i32 y = 0; y < 16; ++y)
    for (i32 x = 0; x < 16; ++x) Paint(x, y, 1);
  renderer->BuildSplatMap(0, 0, true, false, *terrain);
  renderer->BuildSplatMap(3, 3, true, false, *terrain);
  EXPECT_EQ(TerrainRenderer::GetSplatTexture(1), loaded);
  EXPECT_EQ(loaded->LevelBytes(0, 0), before);
  EXPECT_EQ(renderer->GetSplatEntry(0, 0, 1).first, 2);  // the entries are rebuilt
}
