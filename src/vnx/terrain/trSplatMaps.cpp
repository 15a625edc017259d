// Splat maps: per terrain type a DXT1 map of its weight per cell and per
// patch the list of grid quads the type touches, in one shared index pool.
//
// OpenGL cannot generate the mip levels of a compressed texture, so a map made
// here keeps its weights per level in memory: every write of level 0
// box-filters the levels above over the changed area, each from the one
// below, and encodes them with the same block rule. A map loaded from the
// cache keeps its levels as loaded, and is written only when it is a DXT1 map
// of this map's size.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/image/ImageTexture.h"
#include "qtk/fs/fsBase.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/terrain/trPatchRange.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obTerrainTypes.h"

namespace VNX {

using QTK::i32;
using QTK::u16;
using QTK::u32;
using QTK::u8;

namespace {

// One terrain type's map. The slot owns one reference to the texture and gives it back in
// ReleaseSlot; BuildSplatMap tells a loaded map from its own by the empty levels.
struct SplatSlot {
  Gfx::Texture* texture = nullptr;
  // Weights per level of a map made here (none for a loaded one).
  std::vector<std::vector<u8>> levels;
  u32 width = 0, height = 0;
};

// One set of splat data for the process, not one per renderer. Slots are indexed by terrain type;
// pool hands out index ranges, copy holds the indices at the same positions, and buffer is the
// device's version of copy.
struct SplatState {
  std::vector<SplatSlot> slots;
  std::mutex lock;
  BWList pool;
  std::vector<u16> copy;
  IndexBuffer buffer;
  SplatStats stats;
  TerrainRenderer::VerticalQuery vertical = &ZMB::GetTerrainTypeVertical;
};

SplatState& S() {
  static SplatState state;
  return state;
}

void PutU16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
void PutU32(u8* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<u8>(v >> (8 * k));
}

// Never below 1, so the short side of an oblong map stays valid: 256 x 64 at level 7 is 2 x 1.
u32 LevelSize(u32 size, u32 level) { return std::max<u32>(1, size >> level); }

// Encodes the blocks of one level that cover texels [x0, x1) x [y0, y1) into
// the texture's level from the slot's weights of that level.
void WriteLevelBlocks(SplatSlot& slot, u32 level, u32 x0, u32 y0, u32 x1, u32 y1) {
  const u32 w = LevelSize(slot.width, level), h = LevelSize(slot.height, level);
  const std::vector<u8>& weights = slot.levels[level];
  // Widens the area to whole 4 x 4 blocks, since a block can only be encoded as a unit: texels [3,
  // 9) give blocks 0 to 2, that is texels 0 to 11.
  const u32 bx0 = x0 / 4, by0 = y0 / 4, bx1 = (std::min(x1, w) + 3) / 4, by1 = (std::min(y1, h) + 3) / 4;
  if (bx0 >= bx1 || by0 >= by1) return;
  Gfx::Rect rect;
  rect.left = static_cast<int32_t>(4 * bx0);
  rect.top = static_cast<int32_t>(4 * by0);
  rect.right = static_cast<int32_t>(std::min(4 * bx1, w));
  rect.bottom = static_cast<int32_t>(std::min(4 * by1, h));
  Gfx::LockedRect locked;
  const Gfx::Result r = slot.texture->LockRect(level, &locked, &rect, 0);
  if (Gfx::Failed(r)) {
    LogDXError(r, "splat map lock failed");
    return;
  }
  for (u32 by = by0; by < by1; ++by)
    for (u32 bx = bx0; bx < bx1; ++bx) {
      u8 block[16];
      // Texels past a level smaller than a block repeat its edge.
      for (u32 j = 0; j < 4; ++j)
        for (u32 i = 0; i < 4; ++i)
          block[4 * j + i] = weights[static_cast<size_t>(std::min(4 * by + j, h - 1)) * w + std::min(4 * bx + i, w - 1)];
      EncodeSplatBlock(block, static_cast<u8*>(locked.bits) + static_cast<size_t>(locked.pitch) * (by - by0) +
                                  8 * (bx - bx0));
    }
  slot.texture->UnlockRect(level);
}

// After level 0 changed over [x0, x1) x [y0, y1): every level above, from the
// one below, over the area it covers.
void RefreshMips(SplatSlot& slot, u32 x0, u32 y0, u32 x1, u32 y1) {
  // Goes upwards because each level reads the one just refreshed. The area is halved outwards so
  // that no touched texel is lost: [5, 9) becomes [2, 5), then [1, 3).
  for (u32 k = 1; k < slot.levels.size(); ++k) {
    x0 /= 2;
    y0 /= 2;
    x1 = (x1 + 1) / 2;
    y1 = (y1 + 1) / 2;
    const u32 w = LevelSize(slot.width, k), h = LevelSize(slot.height, k);
    const u32 bw = LevelSize(slot.width, k - 1), bh = LevelSize(slot.height, k - 1);
    const std::vector<u8>& below = slot.levels[k - 1];
    std::vector<u8>& level = slot.levels[k];
    x1 = std::min(x1, w);
    y1 = std::min(y1, h);
    for (u32 y = y0; y < y1; ++y)
      for (u32 x = x0; x < x1; ++x) {
        // Rounded mean of the up to four texels below, n counting those that exist: once one side
        // is down to 1 texel there are only two. 255, 255, 0 and 128 give (638 + 2) / 4 = 160.
        u32 sum = 0, n = 0;
        for (u32 j = 2 * y; j <= 2 * y + 1 && j < bh; ++j)
          for (u32 i = 2 * x; i <= 2 * x + 1 && i < bw; ++i, ++n) sum += below[static_cast<size_t>(j) * bw + i];
        level[static_cast<size_t>(y) * w + x] = static_cast<u8>(n ? (sum + n / 2) / n : 0);
      }
    WriteLevelBlocks(slot, k, x0, y0, x1, y1);
  }
}

// Empties the slot, so that a later build sees no texture and makes one. Maps from
// LoadSplatTextures are not added to textureCount, so the check keeps the count from falling below
// zero.
void ReleaseSlot(SplatSlot& slot, bool count) {
  if (slot.texture) {
    slot.texture->Release();
    if (count && S().stats.textureCount > 0) --S().stats.textureCount;
  }
  slot = SplatSlot();
}

// DDS with DXT1 and the whole chain, from the texture's own level bytes.
bool WriteDxt1Dds(Gfx::Texture* texture, std::vector<u8>& out) {
  if (texture->GetFormat() != Gfx::kFmtDXT1) return false;
  const u32 levels = texture->GetLevelCount();
  out.assign(128, 0);
  std::memcpy(out.data(), "DDS ", 4);
  u8* h = out.data() + 4;
  PutU32(h, 124);
  PutU32(h + 4, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
  PutU32(h + 8, texture->GetLevelHeight(0));
  PutU32(h + 12, texture->GetLevelWidth(0));
  PutU32(h + 16, static_cast<u32>(texture->LevelBytes(0, 0).size()));
  // The loop at the end has to append exactly this many levels, largest first and unpadded,
  // because the file stores no offsets for them.
  PutU32(h + 24, levels);
  PutU32(h + 72, 32);
  PutU32(h + 76, 0x4);
  std::memcpy(h + 80, "DXT1", 4);
  PutU32(h + 104, 0x1000 | 0x8 | 0x400000);
  for (u32 k = 0; k < levels; ++k) {
    const std::vector<u8>& level = texture->LevelBytes(0, k);
    out.insert(out.end(), level.begin(), level.end());
  }
  return true;
}

}  // namespace

// Encodes 16 weights as a DXT1 block using the green channel alone. The endpoints are the largest
// and the smallest weight, and each texel picks the nearest of the four steps between them. Weight
// * 8 masked with 0x7E0 puts the top six bits of the weight into green: 255 becomes 63, 128
// becomes 32.
void EncodeSplatBlock(const u8 weights[16], u8 out[8]) {
  u32 max = 0, min = 255;
  for (int k = 0; k < 16; ++k) {
    max = std::max<u32>(max, weights[k]);
    min = std::min<u32>(min, weights[k]);
  }
  PutU16(out, static_cast<u16>((max * 8) & 0x7E0));
  PutU16(out + 2, static_cast<u16>((min * 8) & 0x7E0));
  u32 indices = 0;
  // A flat block skips this: its indices stay 0, the first endpoint, and the division by max - min
  // does not meet zero.
  if (max > min) {
    const u32 step = 10000 / (max - min);
    for (int k = 0; k < 16; ++k) {
      // t is the position between min and max on a scale of about 10000. For a block from 0 to 255
      // step is 39: weight 128 gives 4992 and index 3, one third of the way up; 255 gives 9945 and
      // index 0, the maximum.
      const u32 t = (weights[k] - min) * step;
      const u32 index = t < 1700 ? 1 : t < 5000 ? 3 : t < 8300 ? 2 : 0;
      indices |= index << (2 * k);
    }
  }
  PutU32(out + 4, indices);
}

// Shared by LoadSplatTextures and SaveSplatTextures. The spelling is part of the cache: changing
// it would leave saved maps unfound. Slot 3 gives slpat.03.dds.
std::string FormatSplatName(i32 slot) {
  char name[32];
  std::snprintf(name, sizeof name, "slpat.%02d.dds", slot);
  return name;
}

// ---- the table

void TerrainRenderer::AllocateSplatTable(i32 types) {
  // Starts over for a new number of types: frees the maps and resets the entries, one per patch
  // and type. The index pool is not touched; emptying it is left to ReleaseSplatIndices.
  SplatState& s = S();
  for (SplatSlot& slot : s.slots) ReleaseSlot(slot, true);
  s.slots.assign(static_cast<size_t>(std::max(types, 0)), SplatSlot());
  s.stats.almostFullTiles = 0;
  s.stats.savedBytes = 0;
  m_splatTypes = std::max(types, 0);
  m_splatEntries.assign(static_cast<size_t>(m_nx) * m_ny * m_splatTypes, SplatEntry());
}

void TerrainRenderer::ReleaseSplatTextures() {
  SplatState& s = S();
  for (SplatSlot& slot : s.slots) ReleaseSlot(slot, true);
  s.slots.clear();
}

Gfx::Texture* TerrainRenderer::GetSplatTexture(i32 slot) {
  SplatState& s = S();
  return slot >= 0 && static_cast<size_t>(slot) < s.slots.size() ? s.slots[static_cast<size_t>(slot)].texture : nullptr;
}
i32 TerrainRenderer::GetSplatSlotCount() { return static_cast<i32>(S().slots.size()); }
// A plain mutex that one thread cannot take twice: LoadSplatTextures and ReleaseSplatIndices lock
// it themselves, so they must not be called while holding it. BuildSplatMap and SaveSplatTextures
// do not lock.
void TerrainRenderer::LockSplat() { S().lock.lock(); }
void TerrainRenderer::UnlockSplat() { S().lock.unlock(); }
SplatStats& TerrainRenderer::GetSplatStats() { return S().stats; }
BWList& TerrainRenderer::GetSplatPool() { return S().pool; }
const std::vector<u16>& TerrainRenderer::GetSplatIndexCopy() { return S().copy; }
IndexBuffer& TerrainRenderer::GetSplatIndexBuffer() { return S().buffer; }
void TerrainRenderer::SetVerticalQuery(VerticalQuery query) {
  S().vertical = query ? query : &ZMB::GetTerrainTypeVertical;
}

// ---- building a patch

void TerrainRenderer::BuildSplatMap(i32 px, i32 py, bool updateTextures, bool growFast, const ZMB::Terrain& terrain) {
  SplatState& s = S();
  const i32 types = m_splatTypes;
  if (px < 0 || py < 0 || px >= m_nx || py >= m_ny || types <= 0) return;
  const i32 base = terrain.baseLayer;
  const i32 c = (terrain.width - 1) / m_nx;
  const i32 rowCells = terrain.width - 1;
  // 1. The cells read: the patch's own, one before and two after on each
  // axis where the map has them.
  const i32 x0 = px > 0 ? c * px - 1 : 0, x1 = px < m_nx - 1 ? c * px + c + 1 : c * px + c - 1;
  // With c = 16, inner patch 1 reads rows 15 to 33, 19 in all. The quads need the first row after
  // the patch, and the outermost rows give the fringe test its neighbours.
  const i32 y0 = py > 0 ? c * py - 1 : 0, y1 = py < m_ny - 1 ? c * py + c + 1 : c * py + c - 1;
  const i32 rw = x1 - x0 + 1, rh = y1 - y0 + 1;
  const size_t area = static_cast<size_t>(rw) * rh;
  // 2, 3. Weights per type: 255 where the type lies. A cell whose type is not
  // below the slot count weighs for no type.
  std::vector<u16> weights(area * types, 0);
  for (i32 y = y0; y <= y1; ++y)
    for (i32 x = x0; x <= x1; ++x) {
      const i32 t = terrain.types[static_cast<size_t>(y) * rowCells + x];
      if (t < types) weights[area * t + static_cast<size_t>(y - y0) * rw + (x - x0)] = 255;
    }
  // 4. The fringe of the types that are not vertical.
  for (i32 t = 0; t < types; ++t) {
    if (s.vertical(t)) continue;
    u16* w = weights.data() + area * t;
    for (i32 j = 1; j < rh - 1; ++j)
      for (i32 i = 1; i < rw - 1; ++i) {
        u16& cell = w[static_cast<size_t>(j) * rw + i];
        if (cell != 0) continue;
        // A free cell with two or more neighbours of the type gets half weight. Comparing with >
        // 128 leaves out the 128s written here, so the result does not depend on the scan order.
        const int around = (w[static_cast<size_t>(j) * rw + i - 1] > 128) + (w[static_cast<size_t>(j) * rw + i + 1] > 128) +
                           (w[static_cast<size_t>(j - 1) * rw + i] > 128) + (w[static_cast<size_t>(j + 1) * rw + i] > 128);
        if (around > 1) cell = 128;
      }
  }
  // 5.
  if (base >= 0 && base < types) GetSplatEntry(px, py, base) = {1, 0};
  // 6. The quads of every other type.
  const i32 ox = px > 0 ? 1 : 0, oy = py > 0 ? 1 : 0;
  std::vector<u16> list(static_cast<size_t>(6 * c * c));
  // Entry codes with count 0: {0, 0} means the type is absent, {1, 0} the base layer or a list
  // that found no room, {2, 0} a list dropped because the type fills nearly the whole patch.
  for (i32 t = 0; t < types; ++t) {
    if (t == base) continue;
    const u16* w = weights.data() + area * t;
    const auto at = [&](i32 i, i32 j) {
      return i < rw && j < rh ? w[static_cast<size_t>(j) * rw + i] : u16{0};
    };
    u32 n = 0;
    for (i32 j = 0; j < c; ++j)
      for (i32 i = 0; i < c; ++i) {
        const i32 a = i + ox, b = j + oy;
        if (!at(a, b) && !at(a + 1, b) && !at(a, b + 1) && !at(a + 1, b + 1)) continue;
        // Points are numbered within the patch, c + 1 to a row. For c = 16, i = 2, j = 1: v = 19
        // and the triangles are 36, 19, 37 and 37, 19, 20.
        const u16 v = static_cast<u16>(j * (c + 1) + i);
        const u16 q[6] = {static_cast<u16>(v + c + 1), v, static_cast<u16>(v + c + 2),
                          static_cast<u16>(v + c + 2), v, static_cast<u16>(v + 1)};
        std::copy(q, q + 6, list.begin() + n);
        n += 6;
      }
    bool almostFull = false;
    // SplatFullCoef is a percentage of the patch's quads: at 90 and c = 16 the limit is 230 of
    // 256, so 231 quads count as almost full. The statistics run even with SplatOptimize off.
    if (static_cast<i32>(n / 6) > (Var::SplatFullCoef.Get() * c * c) / 100) {
      ++s.stats.almostFullTiles;
      s.stats.savedBytes += 2 * n;
      if (Var::SplatOptimize.Get() != 0) {
        n = 0;
        almostFull = true;
      }
    }
    SplatEntry& entry = GetSplatEntry(px, py, t);
    StoreSplatIndices(entry, list.data(), n, growFast);
    // Only after the call: StoreSplatIndices with n = 0 frees the old range and resets the entry
    // to {0, 0}.
    if (almostFull) entry.first = 2;
  }
  if (!updateTextures) return;

  // 8. The patch's blocks in the maps of the types it draws.
  Gfx::Device* device = RenderDevice::GetDevice();
  const u32 mw = NextPowerOfTwo(static_cast<u32>(terrain.width - 1));
  const u32 mh = NextPowerOfTwo(static_cast<u32>(terrain.height - 1));
  for (i32 t = 0; t < types; ++t) {
    if (t == base) continue;
    const SplatEntry& entry = GetSplatEntry(px, py, t);
    // Absent types need no map. Types with first 1 or 2 have no indices but still get their
    // weights written.
    if (entry.first == 0 && entry.count == 0) continue;
    SplatSlot& slot = s.slots[static_cast<size_t>(t)];
    if (!slot.texture) {
      // Full chain down to 1 x 1: a longer side of 512 gives 10 levels.
      u32 levels = 1;
      while ((std::max(mw, mh) >> levels) > 0) ++levels;
      if (!device || Gfx::Failed(device->CreateTexture(mw, mh, levels, 0, Gfx::kFmtDXT1, Gfx::kPoolManaged,
                                                        &slot.texture))) {
        slot.texture = nullptr;
        DXFatalError("Creation of splatmap %d failed", t);
        continue;
      }
      ++s.stats.textureCount;
      s.stats.textureBytes += mw * mh / 2;
      slot.width = mw;
      slot.height = mh;
      slot.levels.resize(levels);
      for (u32 k = 0; k < levels; ++k)
        slot.levels[k].assign(static_cast<size_t>(LevelSize(mw, k)) * LevelSize(mh, k), 0);
    }
    // Only a DXT1 map of this map's size takes block writes; another loaded
    // image is drawn as it is.
    if (slot.texture->GetFormat() != Gfx::kFmtDXT1 || slot.texture->GetLevelWidth(0) != mw ||
        slot.texture->GetLevelHeight(0) != mh)
      continue;
    // One texel per cell. c has to be a multiple of 4 here: the lock must fall on block borders,
    // and the loops write c / 4 blocks per side.
    Gfx::Rect rect;
    rect.left = c * px;
    rect.top = c * py;
    rect.right = c * (px + 1);
    rect.bottom = c * (py + 1);
    Gfx::LockedRect locked;
    const Gfx::Result r = slot.texture->LockRect(0, &locked, &rect, 0);
    // Skipping also leaves levels[0] unchanged, so the kept weights stay in step with the texture.
    if (Gfx::Failed(r)) {
      LogDXError(r, "splat map lock failed");
      continue;
    }
    const u16* w = weights.data() + area * t;
    for (i32 by = 0; by < c / 4; ++by)
      for (i32 bx = 0; bx < c / 4; ++bx) {
        u8 block[16];
        for (i32 j = 0; j < 4; ++j)
          for (i32 i = 0; i < 4; ++i)
            block[4 * j + i] = static_cast<u8>(w[static_cast<size_t>(4 * by + j + oy) * rw + (4 * bx + i + ox)]);
        EncodeSplatBlock(block, static_cast<u8*>(locked.bits) + static_cast<size_t>(locked.pitch) * by + 8 * bx);
      }
    slot.texture->UnlockRect(0);
    if (slot.levels.empty()) continue;  // loaded: its levels stay as loaded
    std::vector<u8>& level0 = slot.levels[0];
    for (i32 j = 0; j < c; ++j)
      for (i32 i = 0; i < c; ++i)
        level0[static_cast<size_t>(c * py + j) * mw + (c * px + i)] =
            static_cast<u8>(w[static_cast<size_t>(j + oy) * rw + (i + ox)]);
    RefreshMips(slot, static_cast<u32>(c * px), static_cast<u32>(c * py), static_cast<u32>(c * (px + 1)),
                static_cast<u32>(c * (py + 1)));
  }
}

void TerrainRenderer::StoreSplatIndices(SplatEntry& entry, const u16* indices, u32 n, bool growFast) {
  SplatState& s = S();
  if (entry.count != 0) {
    s.pool.Release(static_cast<u32>(entry.first));
    entry.count = 0;
  }
  if (n == 0) {
    entry = {0, 0};
    return;
  }
  u32 start = kNoStart;
  if (!s.pool.Allocate(start, n, growFast)) {
    // No free range is long enough, so the pool grows by at least n. With growFast and a total of
    // 6000 the new range is at least 12000 indices, so a run of builds grows it less often.
    u32 g = std::max(n, kWaterGrowth);
    if (growFast) g = std::max(g, 2 * s.pool.GetTotalSize());
    s.pool.AddRange(g);
    if (!s.pool.Allocate(start, n, growFast)) {
      entry = {1, 0};
      return;
    }
    s.copy.resize(s.pool.GetTotalSize(), 0);
  }
  entry = {static_cast<i32>(start), static_cast<i32>(n)};
  std::copy(indices, indices + n, s.copy.begin() + start);
  // The buffer is written directly only while it has the pool's size. After growth the indices
  // wait in copy until SyncSplatIndexBuffer makes a new buffer.
  if (s.buffer.m_buffer && s.buffer.m_count == s.pool.GetTotalSize()) {
    if (u8* p = static_cast<u8*>(s.buffer.Lock(start, n, 0))) {
      for (u32 k = 0; k < n; ++k) PutU16(p + 2 * k, indices[k]);
      s.buffer.Unlock();
    }
  }
}

// Afterwards the entries still name ranges of the emptied pool. AllocateSplatTable resets them,
// and has to run before StoreSplatIndices would release one of them again.
void TerrainRenderer::ReleaseSplatIndices() {
  SplatState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.buffer.Release();
  s.pool.Clear();
  s.copy.clear();
}

void TerrainRenderer::SyncSplatIndexBuffer() {
  SplatState& s = S();
  const u32 total = s.pool.GetTotalSize();
  if (total == 0 || s.buffer.m_count == total) return;
  s.buffer.Release();
  if (!s.buffer.Create(total)) return;
  if (u8* p = static_cast<u8*>(s.buffer.Lock(0, total, 0))) {
    for (u32 k = 0; k < total; ++k) PutU16(p + 2 * k, s.copy[k]);
    s.buffer.Unlock();
  }
}

// ---- the cache

bool TerrainRenderer::LoadSplatTextures(const char* folder) {
  SplatState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  try {
    QTK::RCPtr<QTK::IFileSystem> pack = OpenTerrainPack(folder);
    for (size_t t = 0; t < s.slots.size(); ++t) {
      // Emptied before the file is looked for, so a type without a saved map gets a new one from
      // BuildSplatMap.
      ReleaseSlot(s.slots[t], false);
      const std::string name = FormatSplatName(static_cast<i32>(t));
      if (!pack->Exists(name.c_str())) continue;
      std::vector<u8> bytes;
      {
        QTK::RCPtr<QTK::IBlock> file;
        pack->Open(file, name.c_str(), QTK::FS::fRead | QTK::FS::fShareRead);
        bytes.resize(file->GetSize());
        if (!bytes.empty()) file->Read(0, bytes.data(), static_cast<u32>(bytes.size()));
      }
      Gfx::Texture* texture = nullptr;
      // Size and format are taken from the file unchecked here; BuildSplatMap tests them before it
      // writes blocks.
      if (!bytes.empty() &&
          !Gfx::Failed(Platform::Image::CreateTextureFromFileInMemory(
              RenderDevice::GetDevice(), bytes.data(), bytes.size(), Platform::Image::kFromFile,
              Platform::Image::kFromFile, Platform::Image::kFromFile, 0, 0, Gfx::kPoolManaged, &texture)) &&
          texture)
        s.slots[t].texture = texture;
    }
    CloseTerrainPack();
    // True means the pack could be read, even if it held no maps.
    return true;
  } catch (const QTK::Exception& e) {
    CloseTerrainPack();
    QTK_LOG(QTK::g_dcDebug, "splat cache: loading from %sterrain.tpk failed: %s\n", folder ? folder : "",
            e.What().c_str());
    return false;
  }
}

bool TerrainRenderer::SaveSplatTextures(const char* folder) {
  SplatState& s = S();
  try {
    QTK::RCPtr<QTK::IFileSystem> pack = OpenTerrainPack(folder);
    for (size_t t = 0; t < s.slots.size(); ++t) {
      if (!s.slots[t].texture) continue;
      std::vector<u8> image;
      if (!WriteDxt1Dds(s.slots[t].texture, image)) {
        // Such a slot is skipped without failing the save: the result can still be true.
        QTK_LOG(QTK::g_dcDebug, "splat cache: slot %d is no DXT1 map and is not saved\n", static_cast<i32>(t));
        continue;
      }
      QTK::RCPtr<QTK::IBlock> file;
      pack->Open(file, FormatSplatName(static_cast<i32>(t)).c_str(),
                 QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
      file->SetSize(static_cast<u32>(image.size()));
      file->Write(0, image.data(), static_cast<u32>(image.size()));
    }
    CloseTerrainPack();
    return true;
  } catch (const QTK::Exception& e) {
    CloseTerrainPack();
    QTK_LOG(QTK::g_dcDebug, "splat cache: saving into %sterrain.tpk failed: %s\n", folder ? folder : "",
            e.What().c_str());
    return false;
  }
}

}  // namespace VNX
