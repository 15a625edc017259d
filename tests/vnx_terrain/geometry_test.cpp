// Patch geometry on the recording back-end, read back from the buffers: the
// shared grid and strip, terrain and water words, water triangle lists and
// their range list, merged blocks with skirts and their slots, and the vertex
// caches in the terrain pack (round trip, byte-reversed twins, refusals).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "qtk/fs/fsMem.h"
#include "qtk/fs/pack/fsPack.h"
#include "qtk/sys/math/crAngle.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx_terrain/DeviceFixture.h"
#include "vnx_terrain/TerrainFixture.h"

using namespace TerrainTest;
using QTK::u32;
using QTK::u8;
using VNX::TerrainRenderer;

namespace {

std::vector<u8> Bytes(VNX::VertexBuffer& b) {
  std::vector<u8> out;
  VNX::RenderDevice::GetDevice()->ReadBuffer(b.m_buffer, out);
  return out;
}
std::vector<u8> Bytes(VNX::IndexBuffer& b) {
  std::vector<u8> out;
  VNX::RenderDevice::GetDevice()->ReadBuffer(b.m_buffer, out);
  return out;
}
u32 Word(const std::vector<u8>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<u32>(b[at + 3]) << 24);
}
float Float(const std::vector<u8>& b, size_t at) {
  const u32 w = Word(b, at);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
QTK::u16 Index(const std::vector<u8>& b, size_t k) { return static_cast<QTK::u16>(b[2 * k] | (b[2 * k + 1] << 8)); }

class Geometry : public ::testing::Test {
 protected:
  void SetUp() override {
    files = QTK::CreateMemFS();
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(files.Get()), "");
    scope = std::make_unique<DeviceScope>(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    ASSERT_TRUE(scope->ok);
  }
  void TearDown() override {
    renderer.reset();
    TerrainRenderer::ReleaseSharedPatchResources();
    scope.reset();
    files = nullptr;
  }
  // A renderer with every buffer built for the terrain.
  void Build(std::unique_ptr<ZMB::Terrain> t) {
    terrain = std::move(t);
    renderer = std::make_unique<TerrainRenderer>();
    TerrainRenderer::CreateSharedPatchResources(*terrain, VNX::RenderDevice::GetDevice());
    renderer->CreatePatchBuffers(terrain->width / 16, terrain->height / 16);
    if (VNX::Var::BuildTerrainLOD.Get())
      renderer->CreateLodPatchBuffers(TerrainRenderer::LodSlotCount(terrain->width / 16, terrain->height / 16));
    renderer->BuildAllPatches(*terrain);
  }
  // The terrain word of vertex (i, j) of patch (px, py).
  u32 TerrainWord(i32 px, i32 py, i32 i, i32 j) {
    const std::vector<u8> b = Bytes(renderer->GetTerrainData());
    return Word(b, (static_cast<size_t>(py * renderer->GetPatchColumns() + px) * 289 + 17 * j + i) * 4);
  }
  u32 WaterWord(i32 px, i32 py, i32 i, i32 j) {
    const std::vector<u8> b = Bytes(renderer->GetWaterData());
    return Word(b, (static_cast<size_t>(py * renderer->GetPatchColumns() + px) * 289 + 17 * j + i) * 4);
  }

  QTK::RCPtr<QTK::CMemFS> files;
  std::unique_ptr<DeviceScope> scope;
  std::unique_ptr<ZMB::Terrain> terrain;
  std::unique_ptr<TerrainRenderer> renderer;
};

}  // namespace

TEST_F(Geometry, TheSharedGridAndStrip) {
  Build(MakeTerrain(101, 33));
  VNX::SharedPatchResources& s = TerrainRenderer::GetShared();
  EXPECT_EQ(s.grid.m_count, 289u);
  EXPECT_EQ(s.grid.m_stride, 24u);
  EXPECT_EQ(s.positions.m_stride, 8u);
  EXPECT_EQ(s.strip.m_count, 574u);
  EXPECT_EQ(TerrainRenderer::GetSharedBufferBytes(), 10396u);
  EXPECT_NE(s.gridDeclaration, nullptr);
  EXPECT_NE(s.positionDeclaration, nullptr);
  EXPECT_NE(s.mergedDeclaration, nullptr);
  const std::vector<u8> grid = Bytes(s.grid);
  // Vertex (3, 5): x 6, y 10, 3/16, 5/16, u = 3 / 128 (100 cells -> 128), v = 5 / 32.
  const size_t at = (17 * 5 + 3) * 24;
  EXPECT_FLOAT_EQ(Float(grid, at), 6.0f);
  EXPECT_FLOAT_EQ(Float(grid, at + 4), 10.0f);
  EXPECT_FLOAT_EQ(Float(grid, at + 8), 3.0f / 16.0f);
  EXPECT_FLOAT_EQ(Float(grid, at + 12), 5.0f / 16.0f);
  EXPECT_FLOAT_EQ(Float(grid, at + 16), 3.0f / 128.0f);
  EXPECT_FLOAT_EQ(Float(grid, at + 20), 5.0f / 32.0f);
  const std::vector<u8> strip = Bytes(s.strip);
  ASSERT_EQ(strip.size(), 574u * 2);
  EXPECT_EQ(Index(strip, 0), 17);
  EXPECT_EQ(Index(strip, 1), 0);
  EXPECT_EQ(Index(strip, 33), 16);
  EXPECT_EQ(Index(strip, 34), 16);  // the row's last index again
  EXPECT_EQ(Index(strip, 35), 34);  // the next row's first index twice
  EXPECT_EQ(Index(strip, 36), 34);
  EXPECT_EQ(Index(strip, 573), 16 * 17 - 1 + 1 - 1);
  // Its proper triangles cover every cell twice over: 512 of them.
  std::set<std::array<int, 3>> triangles;
  for (size_t k = 2; k < 574; ++k) {
    std::array<int, 3> t{Index(strip, k - 2), Index(strip, k - 1), Index(strip, k)};
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    std::sort(t.begin(), t.end());
    triangles.insert(t);
  }
  EXPECT_EQ(triangles.size(), 512u);
  // A second renderer shares them; the last release frees them.
  TerrainRenderer::CreateSharedPatchResources(*terrain, VNX::RenderDevice::GetDevice());
  EXPECT_EQ(s.uses, 2u);
  TerrainRenderer::ReleaseSharedPatchResources();
  EXPECT_NE(s.grid.m_buffer, nullptr);
}

TEST_F(Geometry, TerrainWordsHoldHeightAndNormalWithOwnHeightsPastTheEdge) {
  // Heights rise 100 a vertex in x, 50 in y; 33 x 33 vertices: 2 x 2 patches.
  Build(MakeTerrain(33, 33, [](i32 x, i32 y) -> QTK::u16 { return static_cast<QTK::u16>(1000 + 100 * x + 50 * y); }));
  const auto expected = [&](i32 x, i32 y) {
    const auto h = [&](i32 a, i32 b) {
      a = std::clamp(a, 0, 32) == a ? a : x;
      b = std::clamp(b, 0, 32) == b ? b : y;
      return static_cast<float>(1000 + 100 * a + 50 * b);
    };
    const float dx = 0.01f * (h(x - 1, y) - h(x + 1, y)), dy = 0.01f * (h(x, y - 1) - h(x, y + 1));
    const float r = QTK::FastInvSqrt(dx * dx + dy * dy + 4.0f);
    const u32 nx = static_cast<u32>(std::floor((r * dx + 1.0f) * 127.5f + 0.5f));
    const u32 ny = static_cast<u32>(std::floor((r * dy + 1.0f) * 127.5f + 0.5f));
    const u32 height = static_cast<u32>(1000 + 100 * x + 50 * y);
    return ((height & 0xFF) << 24) | (nx << 16) | (ny << 8) | (height >> 8);
  };
  EXPECT_EQ(TerrainWord(0, 0, 5, 7), expected(5, 7));
  EXPECT_EQ(TerrainWord(1, 1, 16, 16), expected(32, 32));  // last column and row
  EXPECT_EQ(TerrainWord(1, 0, 0, 3), expected(16, 3));
  // Inside: dx = -2, dy = -1, r = 1 / 3: x byte round((1 - 2 / 3) * 127.5) = 43.
  EXPECT_EQ((TerrainWord(0, 0, 5, 7) >> 16) & 0xFF, 43u);
  // On the last column the missing neighbour is the vertex itself: dx = -1.
  EXPECT_NE((TerrainWord(1, 0, 16, 3) >> 16) & 0xFF, (TerrainWord(1, 0, 15, 3) >> 16) & 0xFF);
  EXPECT_EQ(TerrainWord(1, 0, 16, 3), expected(32, 3));
}

TEST_F(Geometry, ShoreDepthsAreCappedMeansOfTheWaterAround) {
  // Patch (0, 0) lies 1500 under water; in patch (1, 0) the ground rises out
  // of water 300 deep from column 24 on.
  Build(MakeTerrain(
      33, 17, [](i32 x, i32) -> QTK::u16 { return static_cast<QTK::u16>(x < 24 ? 1000 : 2000); },
      [](i32 x, i32) -> QTK::u16 { return static_cast<QTK::u16>(x < 16 ? 2500 : 1300); }));
  // Depth 1500 counts as 1000 everywhere around: the mean is 1000.
  EXPECT_EQ(WaterWord(0, 0, 4, 4), (0xC4u << 24) | (0xE8u << 16) | (0x03u << 8) | 0x09u);  // w 2500, depth 1000
  // Column 26 of the map (patch 1, i = 10): every sample has the ground above
  // the water, so the depth is 0; column 20: all samples 300 deep.
  EXPECT_EQ((WaterWord(1, 0, 10, 8) >> 8) & 0xFFFF, 0u);
  const u32 w20 = WaterWord(1, 0, 4, 8);
  EXPECT_EQ(((w20 >> 16) & 0xFF) | (((w20 >> 8) & 0xFF) << 8), 300u);
  // Column 23 (i = 7) sees 300 at a = -2..0 and nothing above the water at
  // a = 1, 2: still 300.
  const u32 w23 = WaterWord(1, 0, 7, 8);
  EXPECT_EQ(((w23 >> 16) & 0xFF) | (((w23 >> 8) & 0xFF) << 8), 300u);
}

TEST_F(Geometry, WaterTriangleListsKeepOnlyWetTriangles) {
  // 4 by 2 patches: (0, 0) and (1, 0) dry, (3, 0) wholly under water, (0, 1)
  // one wet vertex.
  Build(MakeTerrain(65, 33, nullptr, [](i32 x, i32 y) -> QTK::u16 {
    if (x >= 48 && y <= 16) return 500;
    if (x == 5 && y == 20) return 500;
    return 0;
  }));
  EXPECT_EQ(renderer->GetWaterRange(0, 0).count, 0u);
  EXPECT_EQ(renderer->GetWaterRange(0, 0).start, VNX::kNoStart);
  EXPECT_EQ(renderer->GetWaterRange(0, 0).reserved, -1);
  EXPECT_EQ(renderer->GetWaterRange(1, 0).count, 0u);
  EXPECT_EQ(renderer->GetWaterRange(3, 0).count, 1536u);
  // Vertex (5, 4) of patch (0, 1) touches six triangles.
  EXPECT_EQ(renderer->GetWaterRange(0, 1).count, 18u);
  const VNX::TerrainRenderer::WaterRange& one = renderer->GetWaterRange(0, 1);
  const std::vector<u8> indices = Bytes(renderer->GetWaterIndices());
  const QTK::u16 wetVertex = 17 * 4 + 5;
  for (u32 k = 0; k < one.count; k += 3) {
    bool touches = false;
    for (u32 c = 0; c < 3; ++c) touches |= Index(indices, one.start + k + c) == wetVertex;
    EXPECT_TRUE(touches);
  }
  // The memory copy holds what the buffer holds.
  for (u32 k = 0; k < renderer->GetWaterRangeList().GetTotalSize(); ++k)
    ASSERT_EQ(Index(indices, k), renderer->GetWaterIndexCopy()[k]) << k;
  // The range list grew once by 10240 indices.
  EXPECT_EQ(renderer->GetWaterRangeList().GetTotalSize(), 10240u);
  EXPECT_EQ(renderer->GetWaterIndices().m_count, 10240u);
}

TEST_F(Geometry, MergedBlocksTakeTheirSlotsAndSkirtsHangBelow) {
  Vars vars;
  vars.Set(VNX::Var::BuildTerrainLOD, 1).Set(VNX::Var::LODSkirts, 2);
  // 12 by 16 patches: m = 16, slots 1 + 4 + 16 + 64.
  Build(MakeTerrain(193, 257, [](i32 x, i32 y) -> QTK::u16 { return static_cast<QTK::u16>(3000 + 7 * x + 3 * y); }));
  ASSERT_EQ(renderer->GetPatchColumns(), 12);
  ASSERT_EQ(renderer->GetPatchRows(), 16);
  EXPECT_EQ(TerrainRenderer::LodSlotCount(12, 16), 85u);
  EXPECT_EQ(TerrainRenderer::LodSlotBase(16, 12, 16), 0u);
  EXPECT_EQ(TerrainRenderer::LodSlotBase(8, 12, 16), 1u);
  EXPECT_EQ(TerrainRenderer::LodSlotBase(4, 12, 16), 5u);
  EXPECT_EQ(TerrainRenderer::LodSlotBase(2, 12, 16), 21u);
  ASSERT_EQ(renderer->GetLodPatchCount(), 85u);
  // A built mesh has non-zero heights; an unused slot stays all zero.
  const auto built = [&](u32 slot) {
    const std::vector<u8> b = Bytes(renderer->GetLodMesh(slot).vertices);
    return std::any_of(b.begin(), b.end(), [](u8 v) { return v != 0; });
  };
  struct Span {
    u32 base, slots, used;
  };
  for (const Span s : {Span{0, 1, 0}, Span{1, 4, 2}, Span{5, 16, 12}, Span{21, 64, 48}}) {
    u32 used = 0;
    for (u32 k = 0; k < s.slots; ++k) used += built(s.base + k);
    EXPECT_EQ(used, s.used) << "base " << s.base;
    for (u32 k = 0; k < s.used; ++k) EXPECT_TRUE(built(s.base + k)) << "slots are taken in order";
  }
  // Slot 21 + 7 is the 2 by 2 block at patch (2, 2) (six blocks a row).
  const std::vector<u8> mesh = Bytes(renderer->GetLodMesh(21 + 7).vertices);
  ASSERT_EQ(mesh.size(), 5776u);
  const auto vertex = [&](i32 i, i32 j) { return static_cast<size_t>(19 * (j + 1) + (i + 1)) * 16; };
  // Inner vertex (3, 5): terrain vertex (32 + 6, 32 + 10), x 12, y 20.
  EXPECT_FLOAT_EQ(Float(mesh, vertex(3, 5)), 12.0f);
  EXPECT_FLOAT_EQ(Float(mesh, vertex(3, 5) + 4), 20.0f);
  EXPECT_FLOAT_EQ(Float(mesh, vertex(3, 5) + 8), (3000 + 7 * 38 + 3 * 42) / 255.0f);
  // The skirt repeats the border 200 below.
  EXPECT_FLOAT_EQ(Float(mesh, vertex(-1, 5)), 0.0f);
  EXPECT_FLOAT_EQ(Float(mesh, vertex(-1, 5) + 8), (3000 + 7 * 32 + 3 * 42 - 200) / 255.0f);
  EXPECT_FLOAT_EQ(Float(mesh, vertex(17, 17) + 8), (3000 + 7 * 64 + 3 * 64 - 200) / 255.0f);
  EXPECT_FLOAT_EQ(Float(mesh, vertex(17, 17)), 64.0f);
  // The normal word: alpha 0, z byte from 2r.
  const u32 n = Word(mesh, vertex(3, 5) + 12);
  EXPECT_EQ(n >> 24, 0u);
  const float dx = -0.14f, dy = -0.06f, r = QTK::FastInvSqrt(dx * dx + dy * dy + 4.0f);
  EXPECT_EQ(n & 0xFF, static_cast<u32>(std::floor((2 * r + 1) * 127.5f + 0.5f)));
  // The indices: 1944, the first two triangles of row 1.
  const std::vector<u8> ix = Bytes(renderer->GetLodMesh(21 + 7).indices);
  ASSERT_EQ(ix.size(), 1944u * 2);
  const QTK::u16 first[6] = {0, 1, 19, 19, 1, 20};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Index(ix, k), first[k]);
  EXPECT_EQ(Index(ix, 1943), 19 * 18 + 18);
}

TEST_F(Geometry, AHeightEditReachesSinglePatchesAndNotMergedBlocks) {
  Vars vars;
  vars.Set(VNX::Var::BuildTerrainLOD, 1);
  Build(MakeTerrain(65, 65));
  const u32 slot = TerrainRenderer::LodSlotBase(2, 4, 4);  // block (0, 0)
  const std::vector<u8> before = Bytes(renderer->GetLodMesh(slot).vertices);
  terrain->visible[4 * 65 + 4] = 0x1234;
  renderer->BuildPatchVertices(0, 0, *terrain);
  renderer->BuildWaterVertices(0, 0, *terrain);
  renderer->BuildWaterIndices(0, 0, *terrain, renderer->GetWaterRange(0, 0));
  const u32 w = TerrainWord(0, 0, 4, 4);
  EXPECT_EQ(w >> 24, 0x34u);
  EXPECT_EQ(w & 0xFF, 0x12u);
  EXPECT_EQ(Bytes(renderer->GetLodMesh(slot).vertices), before);
  renderer->BuildLodPatches(*terrain);
  EXPECT_NE(Bytes(renderer->GetLodMesh(slot).vertices), before);
}

TEST_F(Geometry, VertexCachesRoundTripAndRefuseWhatDoesNotFit) {
  Vars vars;
  vars.Set(VNX::Var::BuildTerrainLOD, 1);
  const auto hills = [](i32 x, i32 y) -> QTK::u16 { return static_cast<QTK::u16>(1500 + 37 * (x % 9) + 11 * y); };
  const auto pond = [](i32 x, i32 y) -> QTK::u16 { return x > 20 && y > 30 ? 2600 : 0; };
  Build(MakeTerrain(65, 65, hills, pond));
  QTK::FS::CreatePath("realm");
  QTK::FS::CreatePath("broken");
  const std::vector<u8> terrainWords = Bytes(renderer->GetTerrainData());
  const std::vector<u8> waterWords = Bytes(renderer->GetWaterData());
  std::vector<std::vector<u8>> lod;
  for (u32 k = 0; k < renderer->GetLodPatchCount(); ++k) lod.push_back(Bytes(renderer->GetLodMesh(k).vertices));
  ASSERT_TRUE(renderer->SaveVertexBuffers("realm/"));
  ASSERT_TRUE(files->Exists("realm/terrain.tpk"));

  // The files, read through the pack: sizes, the twins byte-reversed.
  {
    QTK::RCPtr<QTK::IFileSystem> pack = VNX::OpenTerrainPack("realm/");
    const u32 slots = TerrainRenderer::LodSlotCount(4, 4);
    EXPECT_EQ(slots, 5u);  // one block of 4, four of 2
    const auto read = [&](const char* name) {
      QTK::RCPtr<QTK::IBlock> b;
      pack->Open(b, name, QTK::FS::fRead);
      std::vector<u8> bytes(b->GetSize());
      b->Read(0, bytes.data(), static_cast<u32>(bytes.size()));
      return bytes;
    };
    const std::vector<u8> ltl = read("lod.ltl.vb"), big = read("lod.big.vb");
    EXPECT_EQ(ltl.size(), slots * 5776);
    EXPECT_EQ(read("unique.ltl.vb").size(), 16u * 1156);
    EXPECT_EQ(read("water.big.vb").size(), 16u * 1156);
    ASSERT_EQ(ltl.size(), big.size());
    for (size_t k = 0; k < ltl.size(); k += 4)
      ASSERT_TRUE(ltl[k] == big[k + 3] && ltl[k + 1] == big[k + 2] && ltl[k + 2] == big[k + 1] && ltl[k + 3] == big[k]);
    // Slot 0 is the block of 4: x of its vertex (1, 0) is 2 x 4 = 8.0, stored
    // 00 00 00 41, reversed 41 00 00 00.
    const size_t at = (19 * 0 + 2) * 16;
    EXPECT_EQ(Word(ltl, at), 0x41000000u);
    EXPECT_EQ(ltl[at + 3], 0x41);
    EXPECT_EQ(big[at], 0x41);
    EXPECT_EQ(read("unique.ltl.vb"), terrainWords);
    EXPECT_EQ(read("water.ltl.vb"), waterWords);
    VNX::CloseTerrainPack();
  }

  // A fresh renderer over flat ground loads the same bytes.
  auto flat = MakeTerrain(65, 65);
  TerrainRenderer other;
  other.CreatePatchBuffers(4, 4);
  other.CreateLodPatchBuffers(TerrainRenderer::LodSlotCount(4, 4));
  other.BuildAllPatches(*flat);
  ASSERT_TRUE(other.LoadVertexBuffers("realm/"));
  EXPECT_EQ(Bytes(other.GetTerrainData()), terrainWords);
  EXPECT_EQ(Bytes(other.GetWaterData()), waterWords);
  for (u32 k = 0; k < other.GetLodPatchCount(); ++k) EXPECT_EQ(Bytes(other.GetLodMesh(k).vertices), lod[k]);

  // A missing or short file: nothing changes, in any buffer.
  struct Damage {
    const char* name;
    i32 size;  // -1: delete
  };
  for (const Damage d : {Damage{"lod.ltl.vb", -1}, Damage{"unique.ltl.vb", 1000}, Damage{"water.ltl.vb", 16 * 1156 + 4},
                         Damage{"water.ltl.vb", -1}}) {
    SCOPED_TRACE(d.name);
    ASSERT_TRUE(renderer->SaveVertexBuffers("realm/"));
    {
      QTK::RCPtr<QTK::IFileSystem> pack = VNX::OpenTerrainPack("realm/");
      if (d.size < 0) {
        pack->Delete(d.name);
      } else {
        QTK::RCPtr<QTK::IBlock> b;
        pack->Open(b, d.name, QTK::FS::fRead | QTK::FS::fWrite);
        b->SetSize(static_cast<u32>(d.size));
      }
      VNX::CloseTerrainPack();
    }
    TerrainRenderer fresh;
    fresh.CreatePatchBuffers(4, 4);
    fresh.CreateLodPatchBuffers(TerrainRenderer::LodSlotCount(4, 4));
    fresh.BuildAllPatches(*flat);
    const std::vector<u8> t0 = Bytes(fresh.GetTerrainData()), w0 = Bytes(fresh.GetWaterData());
    const std::vector<u8> l0 = Bytes(fresh.GetLodMesh(3).vertices);
    EXPECT_FALSE(fresh.LoadVertexBuffers("realm/"));
    EXPECT_EQ(Bytes(fresh.GetTerrainData()), t0);
    EXPECT_EQ(Bytes(fresh.GetWaterData()), w0);
    EXPECT_EQ(Bytes(fresh.GetLodMesh(3).vertices), l0);
  }
  // A pack that is no pack: the pool's own error, logged; nothing changes.
  {
    QTK::RCPtr<QTK::IBlock> junk = QTK::FS::Open("broken/terrain.tpk", QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate);
    const char text[] = "not a block pool at all, just text";
    junk->SetSize(sizeof text);
    junk->Write(0, text, sizeof text);
  }
  const std::vector<u8> t0 = Bytes(other.GetTerrainData());
  EXPECT_FALSE(other.LoadVertexBuffers("broken/"));
  EXPECT_EQ(Bytes(other.GetTerrainData()), t0);
}

// Writes the fuzz target's seed: the pack a 4 by 4-patch realm saves (run
// by hand with --gtest_also_run_disabled_tests
//     --gtest_filter='*WritesTheCacheFuzzCorpus').
TEST_F(Geometry, DISABLED_WritesTheCacheFuzzCorpus) {
  Vars vars;
  vars.Set(VNX::Var::BuildTerrainLOD, 1);
  Build(MakeTerrain(65, 65, [](i32 x, i32 y) -> QTK::u16 { return static_cast<QTK::u16>(1000 + 13 * x + 5 * y); }));
  for (size_t i = 0; i < terrain->TypeLayerBytes(); ++i) terrain->types[i] = static_cast<u8>(i % 11 == 0 ? 1 + i % 3 : 0);
  renderer->AllocateSplatTable(4);
  for (i32 py = 0; py < 4; ++py)
    for (i32 px = 0; px < 4; ++px) renderer->BuildSplatMap(px, py, true, true, *terrain);
  QTK::FS::CreatePath("realm");
  ASSERT_TRUE(renderer->SaveVertexBuffers("realm/"));
  ASSERT_TRUE(TerrainRenderer::SaveSplatTextures("realm/"));
  QTK::RCPtr<QTK::IBlock> b = QTK::FS::Open("realm/terrain.tpk", QTK::FS::fRead);
  std::vector<u8> bytes(b->GetSize());
  b->Read(0, bytes.data(), static_cast<u32>(bytes.size()));
  FILE* f = std::fopen(VOSTREL_SOURCE_DIR "/fuzz/vnx_terrain_cache/corpus/saved.tpk", "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  TerrainRenderer::ReleaseSplatTextures();
}
