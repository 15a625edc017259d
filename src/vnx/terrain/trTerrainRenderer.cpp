/*
 * Turns a terrain's ground and water heights into vertex and index buffers for drawing, with the
 * map cut into patches of 16 by 16 cells. CreateSharedPatchResources makes the flat grid and its
 * strip once for the process. CreatePatchBuffers sets the patch counts and sizes the per-patch
 * buffers, so it has to run before the patch builders, which ignore patches outside those counts.
 * BuildAllPatches walks the map row by row and runs the builders for each patch. Merged blocks
 * need CreateLodPatchBuffers first and are numbered in the order of that walk, which
 * BuildLodPatches repeats.
 */
#include "vnx/terrain/trTerrainRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/math/crAngle.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/terrain/trPatchRange.h"
#include "zmb/map/mpTerrain.h"

namespace VNX {

using QTK::i32;
using QTK::i64;
using QTK::u16;
using QTK::u32;
using QTK::u8;

namespace {

SharedPatchResources g_shared;
u32 g_sharedBytes = 0;

void PutU32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
  p[3] = static_cast<u8>(v >> 24);
}

void PutF32(u8* p, float f) {
  u32 v;
  std::memcpy(&v, &f, 4);
  PutU32(p, v);
}

void PutU16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

// A normal component (-1..1) as a byte, rounded to nearest.
u32 NormalByte(float v) {
  // Maps -1 to 0, 0 to 128 and 1 to 255 (255.5 before the floor).
  const float b = std::floor((v + 1.0f) * 127.5f + 0.5f);
  // Clamping before the cast keeps an input slightly outside -1..1 from wrapping in the byte.
  return static_cast<u32>(std::clamp(b, 0.0f, 255.0f));
}

// The height layers with neighbours clamped to the map ("a sample outside
// the map's vertices uses the vertex itself").
struct Heights {
  // Held by reference, so a Heights must not outlive its terrain. H and W do no range check;
  // callers clamp x and y first.
  const ZMB::Terrain& t;
  u16 H(i32 x, i32 y) const { return t.visible[static_cast<size_t>(y) * t.width + x]; }
  u16 W(i32 x, i32 y) const { return t.water[static_cast<size_t>(y) * t.width + x]; }
  // Neighbour of (x, y) at (x + dx, y + dy), or (x, y) itself off the map.
  u16 Near(i32 x, i32 y, i32 dx, i32 dy) const {
    const i32 nx = x + dx, ny = y + dy;
    // At the border one side of a height difference becomes the vertex itself, so the slope there
    // comes from the single neighbour that exists.
    if (nx < 0 || ny < 0 || nx >= t.width || ny >= t.height) return H(x, y);
    return H(nx, ny);
  }
};

Gfx::VertexDeclaration* CreateDeclaration(Gfx::Device* device, const Gfx::VertexElement* elements) {
  Gfx::VertexDeclaration* d = nullptr;
  if (!device || Gfx::Failed(device->CreateVertexDeclaration(elements, &d))) {
    DXFatalError("Terrain failed to create vertex declaration");
    return nullptr;
  }
  return d;
}

void ReleaseDeclaration(Gfx::VertexDeclaration*& d) {
  if (d) d->Release();
  d = nullptr;
}

}  // namespace

// ---- shared resources

SharedPatchResources& TerrainRenderer::GetShared() { return g_shared; }
u32 TerrainRenderer::GetSharedBufferBytes() { return g_sharedBytes; }

void TerrainRenderer::CreateSharedPatchResources(const ZMB::Terrain& terrain, Gfx::Device* device) {
  // Only the first use builds anything; later calls just add to the count, and each needs its own
  // ReleaseSharedPatchResources.
  if (g_shared.uses++ > 0) return;
  // Width and height count vertices, so one less is the number of cells.
  const float pw = static_cast<float>(NextPowerOfTwo(static_cast<u32>(terrain.width - 1)));
  const float ph = static_cast<float>(NextPowerOfTwo(static_cast<u32>(terrain.height - 1)));
  if (g_shared.grid.Create(kGridVertices, kGridStride, kVBStatic)) {
    // Assigned rather than added, so the total starts afresh when the resources are created again
    // after a full release.
    g_sharedBytes = kGridVertices * kGridStride;
    if (u8* p = static_cast<u8*>(g_shared.grid.Lock(0, kGridVertices, 0))) {
      for (u32 j = 0; j < kGridSide; ++j)
        for (u32 i = 0; i < kGridSide; ++i, p += kGridStride) {
          // Cells are 2 units wide: the last vertex of a row (i = 16) lies at 32 with patch
          // coordinate 1.0. The last pair of floats counts cells as a fraction of the rounded map
          // size.
          PutF32(p, 2.0f * i);
          PutF32(p + 4, 2.0f * j);
          PutF32(p + 8, i / 16.0f);
          PutF32(p + 12, j / 16.0f);
          PutF32(p + 16, static_cast<float>(i) / pw);
          PutF32(p + 20, static_cast<float>(j) / ph);
        }
      g_shared.grid.Unlock();
    }
  }
  if (g_shared.positions.Create(kGridVertices, kPositionStride, kVBStatic)) {
    g_sharedBytes += kGridVertices * kPositionStride;
    if (u8* p = static_cast<u8*>(g_shared.positions.Lock(0, kGridVertices, 0))) {
      for (u32 j = 0; j < kGridSide; ++j)
        for (u32 i = 0; i < kGridSide; ++i, p += kPositionStride) {
          PutF32(p, 2.0f * i);
          PutF32(p + 4, 2.0f * j);
        }
      g_shared.positions.Unlock();
    }
  }
  if (g_shared.strip.Create(kStripIndices)) {
    g_sharedBytes += kStripIndices * 2;
    if (u8* p = static_cast<u8*>(g_shared.strip.Lock(0, kStripIndices, 0))) {
      // One strip over the rows; the repeated first and last index of a row
      // make the degenerate triangles that join it to the next.
      std::vector<u16> s;
      // 16 rows of 34 indices plus 15 closing and 15 opening repeats make 574. Row 0 runs 17, 0,
      // 18, 1 up to 33, 16, then 16 and 34 lead into row 1. Two extra indices per join keep the
      // count even, so the winding does not flip from row to row.
      s.reserve(kStripIndices);
      for (u32 j = 0; j < 16; ++j) {
        if (j > 0) s.push_back(static_cast<u16>(17 * (j + 1)));
        for (u32 i = 0; i < kGridSide; ++i) {
          s.push_back(static_cast<u16>(17 * (j + 1) + i));
          s.push_back(static_cast<u16>(17 * j + i));
        }
        if (j < 15) s.push_back(static_cast<u16>(17 * j + 16));
      }
      for (size_t k = 0; k < s.size() && k < kStripIndices; ++k) PutU16(p + 2 * k, s[k]);
      g_shared.strip.Unlock();
    }
  }
  // Stream 0 carries the shared grid and stream 1 the patch's own words, read as a colour. The
  // merged layout needs only stream 0, because its vertices hold their own height and normal in 16
  // bytes.
  const Gfx::VertexElement grid[] = {{0, 0, Gfx::kDeclFloat4, 0, Gfx::kUsagePosition, 0},
                                     {0, 16, Gfx::kDeclFloat2, 0, Gfx::kUsageTexCoord, 0},
                                     {1, 0, Gfx::kDeclColor, 0, Gfx::kUsageColor, 0},
                                     Gfx::kDeclEnd};
  const Gfx::VertexElement positions[] = {{0, 0, Gfx::kDeclFloat2, 0, Gfx::kUsagePosition, 0},
                                          {1, 0, Gfx::kDeclColor, 0, Gfx::kUsageColor, 0},
                                          Gfx::kDeclEnd};
  const Gfx::VertexElement merged[] = {{0, 0, Gfx::kDeclFloat3, 0, Gfx::kUsagePosition, 0},
                                       {0, 12, Gfx::kDeclColor, 0, Gfx::kUsageColor, 0},
                                       Gfx::kDeclEnd};
  g_shared.gridDeclaration = CreateDeclaration(device, grid);
  g_shared.positionDeclaration = CreateDeclaration(device, positions);
  g_shared.mergedDeclaration = CreateDeclaration(device, merged);
}

void TerrainRenderer::ReleaseSharedPatchResources() {
  // The zero test comes first so that a surplus release cannot wrap the unsigned count.
  if (g_shared.uses == 0 || --g_shared.uses > 0) return;
  ReleaseDeclaration(g_shared.gridDeclaration);
  ReleaseDeclaration(g_shared.positionDeclaration);
  ReleaseDeclaration(g_shared.mergedDeclaration);
  g_shared.strip.Release();
  g_shared.grid.Release();
  g_shared.positions.Release();
}

// ---- per-realm buffers

void TerrainRenderer::CreatePatchBuffers(i32 nx, i32 ny) {
  m_nx = std::max(nx, 0);
  m_ny = std::max(ny, 0);
  const u32 vertices = static_cast<u32>(m_nx) * static_cast<u32>(m_ny) * kGridVertices;
  m_terrainData.Release();
  m_waterData.Release();
  if (vertices > 0) {
    m_terrainData.Create(vertices, 4, kVBStatic);
    m_waterData.Create(vertices, 4, kVBStatic);
  }
  m_waterIndices.Release();
  // Ranges, copy and records are reset together because they all describe offsets into the index
  // buffer just released. That buffer is not created here: BuildWaterIndices makes it when the
  // first wet patch finds no room.
  m_waterRanges.Clear();
  m_waterCopy.clear();
  m_waterRecords.assign(static_cast<size_t>(m_nx) * m_ny, WaterRange());
}

void TerrainRenderer::ReleasePatchBuffers() {
  m_terrainData.Release();
  m_waterData.Release();
  m_waterIndices.Release();
  m_waterCopy.clear();
  m_waterCopy.shrink_to_fit();
}

void TerrainRenderer::BuildPatchVertices(i32 px, i32 py, const ZMB::Terrain& terrain) {
  if (px < 0 || py < 0 || px >= m_nx || py >= m_ny) return;
  // Patches lie one after another, row by row: with 8 columns, patch (2, 1) starts at vertex 10 *
  // 289 = 2890.
  const u32 first = static_cast<u32>(py * m_nx + px) * kGridVertices;
  u8* p = static_cast<u8*>(m_terrainData.Lock(first, kGridVertices, 0));
  if (!p) return;
  const Heights h{terrain};
  for (i32 j = 0; j < 17; ++j)
    for (i32 i = 0; i < 17; ++i, p += 4) {
      // A patch's last row and column are the next patch's first, so both get the same heights and
      // meet without a gap. Beyond the map the last vertex is repeated.
      const i32 x = std::min(16 * px + i, terrain.width - 1), y = std::min(16 * py + j, terrain.height - 1);
      // The normal is (dx, dy, 2) scaled to unit length. A left neighbour 200 higher than the
      // right gives dx = 2, r of about 0.354 and a byte of about 218; level ground gives 128.
      const float dx = 0.01f * (static_cast<float>(h.Near(x, y, -1, 0)) - h.Near(x, y, 1, 0));
      const float dy = 0.01f * (static_cast<float>(h.Near(x, y, 0, -1)) - h.Near(x, y, 0, 1));
      const float r = QTK::FastInvSqrt(dx * dx + dy * dy + 4.0f);
      const u16 height = h.H(x, y);
      // The height is split over the top and bottom bytes with the normal's x and y between:
      // height 0x1234 on level ground gives 0x34808012.
      PutU32(p, (static_cast<u32>(height & 0xFF) << 24) | (NormalByte(r * dx) << 16) | (NormalByte(r * dy) << 8) |
                    static_cast<u32>(height >> 8));
    }
  m_terrainData.Unlock();
}

void TerrainRenderer::BuildWaterVertices(i32 px, i32 py, const ZMB::Terrain& terrain) {
  if (px < 0 || py < 0 || px >= m_nx || py >= m_ny) return;
  const u32 first = static_cast<u32>(py * m_nx + px) * kGridVertices;
  u8* p = static_cast<u8*>(m_waterData.Lock(first, kGridVertices, 0));
  if (!p) return;
  const Heights h{terrain};
  for (i32 j = 0; j < 17; ++j)
    for (i32 i = 0; i < 17; ++i, p += 4) {
      const i32 x = std::min(16 * px + i, terrain.width - 1), y = std::min(16 * py + j, terrain.height - 1);
      // The shore depth: a mean of the depths around, weighted towards the
      // vertex and towards deep water.
      i64 s = 0, t = 0;
      for (i32 b = -2; b <= 2; ++b)
        for (i32 a = -2; a <= 2; ++a) {
          const i32 sx = x + a, sy = y + b;
          // Samples off the map are left out of the mean, not replaced by the vertex as Near does.
          if (sx < 0 || sy < 0 || sx >= terrain.width || sy >= terrain.height) continue;
          const i32 d0 = static_cast<i32>(h.W(sx, sy)) - static_cast<i32>(h.H(sx, sy));
          // Ground above the water is skipped, so dry land does not pull the mean down. A depth of
          // exactly 0 still counts.
          if (d0 < 0) continue;
          const i64 d = std::min<i32>(d0, kMaxShoreDepth);
          // The distance weight is 68 at the vertex, 64 one cell away and 57 at the corners of the
          // window.
          const i64 f = 68 - static_cast<i64>(QTK::ISqrt(static_cast<u32>(16 * (a * a + b * b))));
          // The factor d + 10 favours deep samples yet gives depth 0 some weight: depths 0 and 100
          // at equal distance give 11000 / 120 = 91, not 50.
          s += d * (d + 10) * f;
          t += (d + 10) * f;
        }
      // The divisor stays 0 when each sample was dry, which gives depth 0.
      const u32 depth = t != 0 ? static_cast<u32>(s / t) : 0;
      const u16 w = h.W(x, y);
      // The water height is split like the ground height, and the depth takes the two middle
      // bytes, low byte first from the top: 1000 (0x3E8) is stored as 0xE8 and 0x03.
      PutU32(p, (static_cast<u32>(w & 0xFF) << 24) | ((depth & 0xFF) << 16) | (((depth >> 8) & 0xFF) << 8) |
                    static_cast<u32>(w >> 8));
    }
  m_waterData.Unlock();
}

void TerrainRenderer::BuildWaterIndices(i32 px, i32 py, const ZMB::Terrain& terrain, WaterRange& range) {
  if (px < 0 || py < 0 || px >= m_nx || py >= m_ny) return;
  const Heights h{terrain};
  bool wet[kGridVertices];
  for (i32 j = 0; j < 17; ++j)
    for (i32 i = 0; i < 17; ++i) {
      const i32 x = std::min(16 * px + i, terrain.width - 1), y = std::min(16 * py + j, terrain.height - 1);
      // Water level with the ground counts as dry.
      wet[17 * j + i] = h.W(x, y) > h.H(x, y);
    }
  std::vector<u16> list;
  // The most a patch can need: 256 cells of two triangles, three indices each.
  list.reserve(1536);
  for (u32 j = 0; j < 16; ++j)
    for (u32 i = 0; i < 16; ++i) {
      const u32 v = 17 * j + i;
      // Indices are local to the patch (0..288) and match the shared grid's numbering. Cell 0
      // gives 17, 0, 18 and 18, 0, 1.
      const u32 tris[2][3] = {{v + 17, v, v + 18}, {v + 18, v, v + 1}};
      for (const auto& tri : tris)
        if (wet[tri[0]] || wet[tri[1]] || wet[tri[2]])
          for (u32 k : tri) list.push_back(static_cast<u16>(k));
    }
  const u32 n = static_cast<u32>(list.size());

  // The old range goes back before the new request, so its space can be used again. Clearing start
  // keeps a later rebuild from releasing it twice, also when the patch has become dry.
  if (range.start != kNoStart) {
    m_waterRanges.Release(range.start);
    range.start = kNoStart;
  }
  range.count = n;
  if (n == 0) return;
  u32 start = kNoStart;
  if (!m_waterRanges.Allocate(start, n)) {
    // Growing by at least kWaterGrowth lets many later patches fit without replacing the buffer
    // again.
    m_waterRanges.AddRange(std::max(n, kWaterGrowth));
    if (!m_waterRanges.Allocate(start, n)) {
      range.count = 0;
      return;
    }
    // A larger buffer replaces the shared one, filled from the memory copy.
    const u32 total = m_waterRanges.GetTotalSize();
    IndexBuffer grown;
    if (!grown.Create(total)) {
      m_waterRanges.Release(start);
      range.count = 0;
      return;
    }
    if (!m_waterCopy.empty()) {
      if (u8* p = static_cast<u8*>(grown.Lock(0, static_cast<u32>(m_waterCopy.size()), 0))) {
        for (size_t k = 0; k < m_waterCopy.size(); ++k) PutU16(p + 2 * k, m_waterCopy[k]);
        grown.Unlock();
      }
    }
    // Resized only after the fill above, which relies on the old size. Existing indices keep their
    // positions, so the ranges of other patches stay valid.
    m_waterCopy.resize(total, 0);
    m_waterIndices.Release();
    m_waterIndices.Attach(grown.m_buffer, grown.m_count, grown.m_start);
  }
  range.start = start;
  // The memory copy is written whether or not the lock below succeeds, since it is the source for
  // the next growth.
  std::copy(list.begin(), list.end(), m_waterCopy.begin() + start);
  if (u8* p = static_cast<u8*>(m_waterIndices.Lock(start, n, 0))) {
    for (u32 k = 0; k < n; ++k) PutU16(p + 2 * k, list[k]);
    m_waterIndices.Unlock();
  }
}

void TerrainRenderer::BuildAllPatches(const ZMB::Terrain& terrain, bool withSplats) {
  const bool lod = Var::BuildTerrainLOD.Get() != 0;
  u32 next[4] = {};  // slots taken per span 2, 4, 8, 16
  for (i32 py = 0; py < m_ny; ++py)
    for (i32 px = 0; px < m_nx; ++px) {
      if (withSplats) BuildSplatMap(px, py, true, true, terrain);
      BuildPatchVertices(px, py, terrain);
      BuildWaterVertices(px, py, terrain);
      BuildWaterIndices(px, py, terrain, GetWaterRange(px, py));
      if (!lod) continue;
      for (i32 k = 0, span = 2; k < 4; ++k, span *= 2) {
        // Stopping is enough, since a position that fails one span fails all larger ones too. On a
        // large enough map, patch (4, 8) starts blocks of span 2 and 4, but not 8.
        if (px % span != 0 || py % span != 0 || px + span > m_nx || py + span > m_ny) break;
        // The slot is counted even when its mesh is missing, so the blocks after it keep their
        // numbers.
        const u32 slot = LodSlotBase(span, m_nx, m_ny) + next[k]++;
        if (IsLodPatchValid(slot)) BuildLodPatchVertices(slot, px, py, span, terrain);
      }
    }
}

// ---- merged blocks

u32 TerrainRenderer::LodSlotBase(i32 span, i32 nx, i32 ny) {
  const u32 m = static_cast<u32>(std::max(nx, ny));
  u32 base = 0;
  // Larger spans come first. For 32 by 32 patches, span 16 starts at 0, span 8 at 4, span 4 at 20
  // and span 2 at 84, with 340 slots in all. Using the longer side leaves some slots unused on
  // maps that are not square.
  for (u32 s = 16; s > static_cast<u32>(span) && s >= 2; s /= 2) base += (m / s) * (m / s);
  return base;
}

// Span 1 lies below all four merged spans, so the sum runs over each of them.
u32 TerrainRenderer::LodSlotCount(i32 nx, i32 ny) { return LodSlotBase(1, nx, ny); }

u32 TerrainRenderer::CreateLodPatchBuffers(u32 n) {
  ReleaseLodPatchBuffers();
  m_lod.reserve(n);
  for (u32 k = 0; k < n; ++k) {
    auto mesh = std::make_unique<LodMesh>();
    // A failed buffer ends the list early; IsLodPatchValid then refuses the remaining slots, and
    // building or binding them does nothing.
    if (!mesh->vertices.Create(kLodVertices, kLodStride, kVBStatic)) break;
    if (!mesh->indices.Create(kLodIndices)) break;
    m_lod.push_back(std::move(mesh));
  }
  return n * kLodMeshBytes;
}

void TerrainRenderer::ReleaseLodPatchBuffers() { m_lod.clear(); }

bool TerrainRenderer::IsLodPatchValid(u32 slot) const { return slot < m_lod.size() && m_lod[slot] != nullptr; }

void TerrainRenderer::BuildLodPatchVertices(u32 slot, i32 px, i32 py, i32 span, const ZMB::Terrain& terrain) {
  if (!IsLodPatchValid(slot)) return;
  LodMesh& mesh = *m_lod[slot];
  u8* p = static_cast<u8*>(mesh.vertices.Lock(0, kLodVertices, 0));
  if (!p) return;
  const Heights h{terrain};
  const i32 skirt = static_cast<i32>(static_cast<float>(Var::LODSkirts.Get()) * 100.0f);
  for (i32 j = -1; j <= 17; ++j)
    for (i32 i = -1; i <= 17; ++i, p += kLodStride) {
      // The outer ring (-1 and 17) takes the place and normal of the nearest edge vertex, so the
      // skirt hangs straight down and hides gaps against neighbours of another detail level.
      const i32 ic = std::clamp(i, 0, 16), jc = std::clamp(j, 0, 16);
      // The same 17 samples cover span patches by stepping span cells: with span 4 the last one is
      // 64 cells on, at position 128.
      const i32 x = std::min(16 * px + span * ic, terrain.width - 1);
      const i32 y = std::min(16 * py + span * jc, terrain.height - 1);
      // Signed and wider than the stored height, because lowering the skirt can take it below 0.
      i32 height = h.H(x, y);
      if (i < 0 || j < 0 || i > 16 || j > 16) height -= skirt;  // the skirt ring
      // Neighbours are one cell away whatever the span, so a vertex gets the same normal here as
      // in its single patch.
      const float dx = 0.01f * (static_cast<float>(h.Near(x, y, -1, 0)) - h.Near(x, y, 1, 0));
      const float dy = 0.01f * (static_cast<float>(h.Near(x, y, 0, -1)) - h.Near(x, y, 0, 1));
      const float r = QTK::FastInvSqrt(dx * dx + dy * dy + 4.0f);
      PutF32(p, 2.0f * static_cast<float>(span * ic));
      PutF32(p + 4, 2.0f * static_cast<float>(span * jc));
      PutF32(p + 8, static_cast<float>(height) / 255.0f);
      // With the height in the position there is room for the normal's z as well; the top byte
      // stays 0.
      PutU32(p + 12, (NormalByte(r * dx) << 16) | (NormalByte(r * dy) << 8) | NormalByte(2.0f * r));
    }
  mesh.vertices.Unlock();
  BuildLodPatchIndices(slot);
}

void TerrainRenderer::BuildLodPatchIndices(u32 slot) {
  if (!IsLodPatchValid(slot)) return;
  LodMesh& mesh = *m_lod[slot];
  u8* p = static_cast<u8*>(mesh.indices.Lock(0, kLodIndices, 0));
  if (!p) return;
  // 18 by 18 cells, skirt included, at six indices make 1944. v is the cell's corner in row r: the
  // first cell has v = 19 and gives 0, 1, 19 and 19, 1, 20.
  for (u32 r = 1; r <= 18; ++r)
    for (u32 c = 0; c <= 17; ++c, p += 12) {
      const u32 v = kLodSide * r + c;
      const u16 tri[6] = {static_cast<u16>(v - 19), static_cast<u16>(v - 18), static_cast<u16>(v),
                          static_cast<u16>(v),      static_cast<u16>(v - 18), static_cast<u16>(v + 1)};
      for (int k = 0; k < 6; ++k) PutU16(p + 2 * k, tri[k]);
    }
  mesh.indices.Unlock();
}

void TerrainRenderer::BuildLodPatches(const ZMB::Terrain& terrain) {
  u32 next[4] = {};
  for (i32 py = 0; py < m_ny; ++py)
    for (i32 px = 0; px < m_nx; ++px)
      for (i32 k = 0, span = 2; k < 4; ++k, span *= 2) {
        // Walk order and tests must stay the same as in BuildAllPatches, or a block would be built
        // into another block's slot.
        if (px % span != 0 || py % span != 0 || px + span > m_nx || py + span > m_ny) break;
        const u32 slot = LodSlotBase(span, m_nx, m_ny) + next[k]++;
        BuildLodPatchVertices(slot, px, py, span, terrain);
      }
}

void TerrainRenderer::BindLodPatch(u32 slot) {
  if (!IsLodPatchValid(slot)) return;
  m_lod[slot]->vertices.SetStreamSource(0, 0, false);
  m_lod[slot]->indices.Bind();
}

}  // namespace VNX
