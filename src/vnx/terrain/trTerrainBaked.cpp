/*
 * Bakes the ground of a map into one DXT1 texture. Update turns a world box into texels, draws
 * them tile by tile into a render target, copies each tile into a 16-bit image in system memory,
 * averages the smaller levels from it and compresses the touched blocks into the texture. The
 * state is static, so there is one bake at a time: Init makes it, Attach ties it to a terrain
 * system, Detach or Done frees it. A save is a folder name left for the next Update, which then
 * writes the image to the pack; LoadTexture reads it back and rebuilds the levels.
 */
#include "vnx/terrain/trTerrainBaked.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/image/ImageFile.h"
#include "platform/image/ImagePixels.h"
#include "qtk/fs/fsBase.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/crLog.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/shader/reShader.h"
#include "vnx/terrain/trPatchRange.h"
#include "vnx/terrain/trPatchTree.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx/view/reRenderView.h"
#include "zmb/map/mpTerrain.h"

namespace VNX {

using QTK::i32;
using QTK::i64;
using QTK::u16;
using QTK::u32;
using QTK::u8;
using Rect = TerrainBaked::Rect;

namespace {

namespace Img = Platform::Image;

// The one bake of the process. levels[0] is the master image, from which the other levels and the
// texture are made. A folder in saveFolder means that a save waits for the next Update.
struct BakedState {
  i32 width = 0, height = 0;
  i32 target = -1;
  Gfx::Texture* readbackTexture = nullptr;
  Gfx::Surface* readback = nullptr;  // level 0 of readbackTexture (owned by it)
  Gfx::Texture* levels[TerrainBaked::kLevelSlots] = {};
  Gfx::Texture* texture = nullptr;
  std::string saveFolder;
  TerrainSystem* system = nullptr;
  std::vector<Rect> lastTiles;
};

BakedState& S() {
  static BakedState s;
  return s;
}

// Both sides must still reach kMinLevelSide. Init, BuildMipImages and CompressToTexture all ask
// this, so they agree on which levels exist.
bool LevelUsed(i32 level) {
  const BakedState& s = S();
  return (s.width >> level) >= TerrainBaked::kMinLevelSide && (s.height >> level) >= TerrainBaked::kMinLevelSide;
}

void Release(Gfx::Texture*& t) {
  if (t) t->Release();
  t = nullptr;
}

Gfx::Texture* MakeImage(Gfx::Device* device, u32 w, u32 h, const char* what) {
  Gfx::Texture* t = nullptr;
  if (Gfx::Failed(device->CreateTexture(w, h, 1, 0, Gfx::kFmtR5G6B5, Gfx::kPoolSystemMem, &t)) || !t) {
    DXFatalError("failed to create the baked terrain %s (%u x %u)", what, w, h);
    return nullptr;
  }
  return t;
}

// A locked rectangle of a level's texels: the row pitch in texels and the
// first texel.
struct Texels {
  Gfx::Texture* texture = nullptr;
  // Null means the lock failed, which the bool test reports; texture is cleared then too, so the
  // destructor unlocks only what was locked.
  u16* at = nullptr;
  i32 pitch = 0;
  Texels(Gfx::Texture* t, const Rect& r, bool readOnly) : texture(t) {
    Gfx::LockedRect lr;
    const Gfx::Rect rect{r.x0, r.y0, r.x1, r.y1};
    if (!t || Gfx::Failed(t->LockRect(0, &lr, &rect, readOnly ? Gfx::kLockReadOnly : 0))) {
      LogDXError(Gfx::kErrInvalidCall, "baked terrain: cannot lock an image level");
      texture = nullptr;
      return;
    }
    at = static_cast<u16*>(lr.bits);
    // Bytes to texels, two bytes each. Rows can be longer than the rectangle, so stepping down
    // must use the pitch.
    pitch = lr.pitch / 2;
  }
  ~Texels() {
    if (texture) texture->UnlockRect(0);
  }
  explicit operator bool() const { return at != nullptr; }
  // Relative to the rectangle's corner, not to the image.
  u16& operator()(i32 x, i32 y) { return at[static_cast<size_t>(y) * pitch + x]; }
};

// Copying the top bits into the low ones stretches the range to its full end: 31 gives 255, 16
// gives 132. Pack565 brings the same bits back.
u8 Expand5(u32 v) { return static_cast<u8>((v << 3) | (v >> 2)); }
u8 Expand6(u32 v) { return static_cast<u8>((v << 2) | (v >> 4)); }
u16 Pack565(const u8* rgba) {
  return static_cast<u16>(((rgba[0] >> 3) << 11) | ((rgba[1] >> 2) << 5) | (rgba[2] >> 3));
}

// Lets the terrain system drive the bake through its interface. It has no state of its own:
// validity is kept by the render device for the target, and an update is dropped while the system
// lacks a terrain or a renderer.
class BakeSeam final : public ITerrainBake {
 public:
  bool IsTargetValid() override { return RenderDevice::IsRenderTargetFilled(S().target); }
  void MarkTargetValid() override { RenderDevice::MarkRenderTargetFilled(S().target); }
  void Update(const QTK::Box& box, TerrainSystem& system) override {
    if (system.GetTerrain() && system.GetRenderer())
      TerrainBaked::Update(box, *system.GetTerrain(), *system.GetRenderer());
  }
};

}  // namespace

// ---- lifetime

void TerrainBaked::Init(i32 width, i32 height) {
  Done();
  BakedState& s = S();
  // 1.
  s.width = width, s.height = height;
  Gfx::Device* device = RenderDevice::GetDevice();
  // Without a device the target stays -1 and the images null, which Update and LoadTexture take as
  // nothing to do.
  if (!device || width <= 0 || height <= 0) return;
  // 2.
  s.target = CreateTerrainImageTarget(kTileSize, "baked");
  if (!GetRenderTarget(s.target) || !GetRenderTarget(s.target)->colorTexture)
    DXFatalError("failed to create the render target \"baked\" (%d x %d)", kTileSize, kTileSize);
  // 3.
  s.readbackTexture = MakeImage(device, kTileSize, kTileSize, "read-back surface");
  if (s.readbackTexture && Gfx::Failed(s.readbackTexture->GetSurfaceLevel(0, &s.readback))) s.readback = nullptr;
  if (s.readback) s.readback->Release();  // the texture keeps its level
  // 4.
  for (i32 l = 0; l < kLevelSlots; ++l)
    if (LevelUsed(l)) s.levels[l] = MakeImage(device, u32(width >> l), u32(height >> l), "image level");
  // 5.
  if (Gfx::Failed(device->CreateTexture(u32(width), u32(height), 0, 0, Gfx::kFmtDXT1, Gfx::kPoolManaged,
                                        &s.texture)) ||
      !s.texture) {
    // Baking into the images still works without the texture; CompressToTexture returns early.
    s.texture = nullptr;
    DXFatalError("failed to create the baked terrain texture (%d x %d)", width, height);
  }
}

// Leaves system, saveFolder and the size alone, so an attached system and a waiting save survive a
// new Init.
void TerrainBaked::Done() {
  BakedState& s = S();
  if (s.target >= 0) RenderDevice::DestroyRenderTarget(s.target);
  s.target = -1;
  for (Gfx::Texture*& t : s.levels) Release(t);
  s.readback = nullptr;
  Release(s.readbackTexture);
  Release(s.texture);
  s.lastTiles.clear();
}

ITerrainBake& TerrainBaked::Seam() {
  static BakeSeam seam;
  return seam;
}

void TerrainBaked::Attach(TerrainSystem& system) {
  S().system = &system;
  system.SetBake(&Seam());
  // Hands over the texture as it is now, so Init has to come first, and after another Init the
  // system must be attached again.
  if (TerrainRenderer* r = system.GetRenderer()) r->m_bakedTexture = S().texture;
}

void TerrainBaked::Detach(TerrainSystem& system) {
  // A system that is no longer the attached one must not tear down the bake its successor uses.
  if (S().system != &system) return;
  S().system = nullptr;
  Done();
}

// ---- the arithmetic

Rect TerrainBaked::TexelRect(const QTK::Box& box, i32 mapW, i32 mapH, i32 width, i32 height) {
  Rect r;
  if (mapW <= 0 || mapH <= 0) return r;
  // 64-bit products: a world coordinate times 2048 passes 2^31.
  auto down = [](i64 v, i64 size, i64 map) { return std::clamp<i64>(v * size / map, 0, size); };
  // Starts round down and ends round up, so partly covered texels are included. On a map 30000
  // wide with 2048 texels, 100 to 200 becomes [6, 14). Clamping cuts off what lies outside the
  // map.
  auto up = [](i64 v, i64 size, i64 map) { return std::clamp<i64>((v * size + map - 1) / map, 0, size); };
  r.x0 = static_cast<i32>(down(box.min.x, width, mapW));
  r.y0 = static_cast<i32>(down(box.min.y, height, mapH));
  r.x1 = static_cast<i32>(up(box.max.x, width, mapW));
  r.y1 = static_cast<i32>(up(box.max.y, height, mapH));
  return r;
}

// The same outward rounding per level, ends exclusive: [5, 9) is [2, 5) at level 1 and [1, 3) at
// level 2.
Rect TerrainBaked::LevelRect(const Rect& r, i32 l) {
  return {r.x0 >> l, r.y0 >> l, ((1 << l) + r.x1 - 1) >> l, ((1 << l) + r.y1 - 1) >> l};
}

// Grown to whole 4 x 4 blocks, so [5, 9) at level 0 becomes [4, 12). This can pass the level's
// edge, so CompressToTexture clips it.
Rect TerrainBaked::BlockRect(const Rect& r, i32 l) {
  const Rect m = LevelRect(r, l);
  return {m.x0 / 4 * 4, m.y0 / 4 * 4, (m.x1 + 3) / 4 * 4, (m.y1 + 3) / 4 * 4};
}

// Averages each channel by itself, so no carry spills into its neighbour; the + 2 rounds to
// nearest: reds 31, 31, 0 and 0 give 16.
u16 TerrainBaked::Average565(u16 a, u16 b, u16 c, u16 d) {
  auto avg = [&](int shift, u32 mask) {
    const u32 sum = ((a >> shift) & mask) + ((b >> shift) & mask) + ((c >> shift) & mask) + ((d >> shift) & mask);
    return ((sum + 2) / 4) << shift;
  };
  return static_cast<u16>(avg(11, 31) | avg(5, 63) | avg(0, 31));
}

// ---- the bake

void TerrainBaked::Update(const QTK::Box& box, const ZMB::Terrain& terrain, TerrainRenderer& renderer) {
  BakedState& s = S();
  Gfx::Device* device = RenderDevice::GetDevice();
  // Cleared before the early returns, so an update that draws nothing reports no tiles.
  s.lastTiles.clear();
  if (!device || !s.levels[0] || s.target < 0) return;
  const i32 mapW = terrain.mapWidth, mapH = terrain.mapHeight;
  // 1.
  const Rect r = TexelRect(box, mapW, mapH, s.width, s.height);
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
  // 2. The bake draws without a depth buffer.
  RenderDevice::SetRenderTarget(s.target);
  device->SetDepthStencilSurface(nullptr);
  device->BeginScene();
  // 3. Flat white light and no fog.
  RenderParams* previous = Shader::GetRenderParams();
  {
    RenderView view;
    if (previous) previous->Copy(*view.params);
    view.params->SetVector(RenderParams::kSunColor, {1, 1, 1, 0});
    view.params->SetVector(RenderParams::kSkyColor, {1, 1, 1, 0});
    view.params->SetVector(RenderParams::kSunRealColor, {0, 0, 0, 0});
    view.params->SetVector(RenderParams::kSunRealBackColor, {0, 0, 0, 0});
    view.params->SetFloat(RenderParams::kFogStart, 10000.0f);
    view.params->SetFloat(RenderParams::kFogEnd, 11000.0f);
    Shader::SetRenderParams(view.params);
    // 4. Tiles row by row.
    for (i32 ty = r.y0; ty < r.y1; ty += kTileSize) {
      const i32 ty1 = std::min(ty + kTileSize, r.y1);
      for (i32 tx = r.x0; tx < r.x1; tx += kTileSize) {
        const i32 tx1 = std::min(tx + kTileSize, r.x1);
        // 4.1
        QTK::Box tile;
        // Back from texels to world units. One tile's end and the next one's start come from the
        // same texel, so they meet without a gap.
        tile.min = QTK::Point(static_cast<i32>(i64(tx) * mapW / s.width), static_cast<i32>(i64(ty) * mapH / s.height));
        tile.max = QTK::Point(static_cast<i32>(i64(tx1) * mapW / s.width), static_cast<i32>(i64(ty1) * mapH / s.height));
        // 4.2
        RenderTile(tile, terrain, renderer, view);
        s.lastTiles.push_back({tx, ty, tx1, ty1});
        // 4.3 The tile's texels into the image; a missing or lost target
        // leaves the image's old texels.
        RenderTarget* target = GetRenderTarget(s.target);
        Gfx::Surface* source = nullptr;
        if (!target || !target->colorTexture || !s.readback ||
            Gfx::Failed(target->colorTexture->GetSurfaceLevel(0, &source)))
          continue;
        const Gfx::Result read = device->GetRenderTargetData(source, s.readback);
        // Gives back the reference GetSurfaceLevel added before the result is looked at, so a
        // failed read does not leak it.
        source->Release();
        if (Gfx::Failed(read)) {
          LogDXError(read, "baked terrain: reading the tile back failed");
          continue;
        }
        // RenderTile puts the tile's minimum corner at the target's top left, so a clipped tile is
        // also read from (0, 0).
        Texels from(s.readbackTexture, {0, 0, tx1 - tx, ty1 - ty}, true);
        Texels to(s.levels[0], {tx, ty, tx1, ty1}, false);
        if (!from || !to) continue;
        for (i32 y = 0; y < ty1 - ty; ++y) std::memcpy(&to(0, y), &from(0, y), size_t(tx1 - tx) * 2);
      }
    }
    // 5.
    device->EndScene();
    RenderDevice::SetRenderTarget(0);
    // 6.
    if (!s.saveFolder.empty()) {
      // Writes only levels[0] and clears the folder; this update leaves the smaller images and the
      // texture as they were.
      SaveTexture();
    } else {
      BuildMipImages(r.x0, r.y0, r.x1, r.y1);
      CompressToTexture(r.x0, r.y0, r.x1, r.y1);
    }
  }
  // 7. The engine's block again (the local view is gone).
  Shader::SetRenderParams(previous);
}

void TerrainBaked::RenderTile(const QTK::Box& tile, const ZMB::Terrain& terrain, TerrainRenderer& renderer,
                              RenderView& view) {
  const BakedState& s = S();
  Gfx::Device* device = RenderDevice::GetDevice();
  if (!device) return;
  // 1.
  device->Clear(0, nullptr, Gfx::kClearTarget, kClearColor, 1.0f, 0);
  // 2. A tile's whole world size, also for a clipped last tile.
  const i32 mapW = terrain.mapWidth, mapH = terrain.mapHeight;
  // The same scale for whole and clipped tiles keeps one pixel on one texel: with 512-texel tiles,
  // a map 30000 wide and 2048 texels, a tile spans 7500. Scaling a clipped tile to its own size
  // would stretch it.
  const i32 tileW = static_cast<i32>(i64(kTileSize) * mapW / s.width);
  const i32 tileH = static_cast<i32>(i64(kTileSize) * mapH / s.height);
  const float tw = static_cast<float>(tileW) * 0.01f, th = static_cast<float>(tileH) * 0.01f;
  const float minX = static_cast<float>(tile.min.x) * 0.01f, minY = static_cast<float>(tile.min.y) * 0.01f;
  // 3. Top-down: the tile's minimum x at the left edge, its minimum y at the
  // top, depth 1 - z / 650. (No half-texel shift: the device layer keeps pixel
  // centres where GL has them.)
  QTK::Matrix4F ortho;
  // The offsets sit in row 3. In x, minX lands on -1 and minX + tw on 1; in y, the negative scale
  // puts minY on 1, the top.
  ortho.m[0][0] = 2.0f / tw;
  ortho.m[1][1] = -2.0f / th;
  ortho.m[2][2] = -1.0f / 650.0f;
  ortho.m[3][0] = -1.0f - minX * 2.0f / tw;
  ortho.m[3][1] = 1.0f + minY * 2.0f / th;
  ortho.m[3][2] = 1.0f;
  ortho.m[3][3] = 1.0f;
  // The whole mapping sits in the view matrix, so the projection must not change it.
  view.params->SetMatrix(RenderParams::kProjection, QTK::Matrix4F::Identity());
  view.params->SetMatrix(RenderParams::kView, ortho);
  // 4. Every whole patch under the tile.
  view.terrain.clear();
  const i32 columns = PatchColumns(terrain), rows = PatchRows(terrain);
  if (columns > 0) {
    // One patch size, taken from the width, serves both axes. The clamp drops patches off the map;
    // what a patch has beyond the tile falls outside the target.
    const PatchRange range = ClampPatchRange(tile, mapW / columns, columns, rows);
    for (i32 py = range.y0; py <= range.y1; ++py)
      for (i32 px = range.x0; px <= range.x1; ++px) TerrainPatchTree::AddPatchRecord(view, px, py);
  }
  // 5. The ground only: no water.
  renderer.BeginPass(&view);
  renderer.Draw(true, true);
  renderer.AddPassStats();
  // 6.
  RenderDevice::MarkRenderTargetResolved(s.target);
}

// ---- levels and compression

void TerrainBaked::BuildMipImages(i32 x0, i32 y0, i32 x1, i32 y1) {
  BakedState& s = S();
  // Ascending, since each level reads the one just made; a missing image also stops the level
  // above it.
  for (i32 l = 1; l < kLevelSlots; ++l) {
    if (!LevelUsed(l) || !s.levels[l] || !s.levels[l - 1]) continue;
    // 1.
    const Rect d = LevelRect({x0, y0, x1, y1}, l);
    if (d.x1 <= d.x0 || d.y1 <= d.y0) continue;
    // 2.
    Texels from(s.levels[l - 1], {2 * d.x0, 2 * d.y0, 2 * d.x1, 2 * d.y1}, true);
    // d is in texels of this level, and the area read below can reach past the changed one: [5, 9)
    // gives [2, 5), read from [4, 10).
    Texels to(s.levels[l], d, false);
    if (!from || !to) continue;
    // 3.
    for (i32 r = 0; r < d.y1 - d.y0; ++r)
      for (i32 c = 0; c < d.x1 - d.x0; ++c)
        to(c, r) = Average565(from(2 * c, 2 * r), from(2 * c + 1, 2 * r), from(2 * c, 2 * r + 1),
                              from(2 * c + 1, 2 * r + 1));
  }
}

void TerrainBaked::CompressToTexture(i32 x0, i32 y0, i32 x1, i32 y1) {
  BakedState& s = S();
  if (!s.texture) return;
  for (i32 l = 0; l < kLevelSlots && l < static_cast<i32>(s.texture->GetLevelCount()); ++l) {
    if (!LevelUsed(l) || !s.levels[l]) continue;
    const i32 lw = s.width >> l, lh = s.height >> l;
    Rect b = BlockRect({x0, y0, x1, y1}, l);
    // Clipped to the level for the locks, while w and h below go up to whole blocks again: a 6
    // texel side locks 6 and compresses 8.
    b.x1 = std::min(b.x1, lw), b.y1 = std::min(b.y1, lh);
    if (b.x1 <= b.x0 || b.y1 <= b.y0) continue;
    // The rectangle as RGBA, whole blocks (a level side that is no multiple
    // of 4 repeats its last texels into the last block).
    const i32 w = (b.x1 - b.x0 + 3) / 4 * 4, h = (b.y1 - b.y0 + 3) / 4 * 4;
    std::vector<u8> rgba(size_t(w) * h * 4);
    {
      Texels from(s.levels[l], {b.x0, b.y0, b.x1, b.y1}, true);
      if (!from) continue;
      for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
          const u16 p = from(std::min(x, b.x1 - b.x0 - 1), std::min(y, b.y1 - b.y0 - 1));
          u8* o = &rgba[(size_t(y) * w + x) * 4];
          o[0] = Expand5((p >> 11) & 31), o[1] = Expand6((p >> 5) & 63), o[2] = Expand5(p & 31), o[3] = 255;
        }
    }
    std::vector<u8> blocks;
    if (!Img::FromRgba(Img::kPixDXT1, rgba.data(), u32(w), u32(h), blocks)) continue;
    Gfx::LockedRect lr;
    const Gfx::Rect rect{b.x0, b.y0, b.x1, b.y1};
    const Gfx::Result locked = s.texture->LockRect(u32(l), &lr, &rect, 0);
    if (Gfx::Failed(locked)) {
      LogDXError(locked, "baked terrain: cannot lock texture level %d", l);
      continue;
    }
    // A DXT1 block is 8 bytes, so 64 texels across make 128. Rows are copied one at a time because
    // the texture's pitch can differ.
    const size_t rowBytes = size_t(w / 4) * 8;
    for (i32 by = 0; by < h / 4; ++by)
      std::memcpy(static_cast<u8*>(lr.bits) + size_t(by) * lr.pitch, &blocks[size_t(by) * rowBytes], rowBytes);
    s.texture->UnlockRect(u32(l));
  }
}

// ---- save and load

void TerrainBaked::SaveTexture() {
  BakedState& s = S();
  // Taken and cleared first, so a request is used up even when the save fails, and the next Update
  // refreshes the texture again.
  const std::string folder = s.saveFolder;
  s.saveFolder.clear();
  if (!s.levels[0]) return;
  Img::Image image;
  image.format = Img::kPixR5G6B5;
  image.width = u32(s.width), image.height = u32(s.height), image.levels = 1;
  image.data.push_back(s.levels[0]->LevelBytes(0, 0));
  std::vector<u8> file;
  if (!Img::EncodeDds(image, file)) {
    QTK_LOG(QTK::g_dcDebug, "baked terrain: the image cannot be written as DDS\n");
    return;
  }
  try {
    QTK::RCPtr<QTK::IFileSystem> pack = OpenTerrainPack(folder.c_str());
    {
      QTK::RCPtr<QTK::IBlock> out;
      pack->Open(out, kFileName, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
      out->SetSize(static_cast<u32>(file.size()));
      out->Write(0, file.data(), static_cast<u32>(file.size()));
    }
    CloseTerrainPack();
  } catch (const QTK::Exception& e) {
    CloseTerrainPack();
    QTK_LOG(QTK::g_dcDebug, "baked terrain: saving into %sterrain.tpk failed: %s\n", folder.c_str(),
            e.What().c_str());
  }
}

void TerrainBaked::LoadTexture(const char* folder) {
  BakedState& s = S();
  if (!s.levels[0]) return;
  std::vector<u8> bytes;
  try {
    QTK::RCPtr<QTK::IFileSystem> pack = OpenTerrainPack(folder);
    if (!pack->Exists(kFileName)) {
      CloseTerrainPack();
      QTK_LOG(QTK::g_dcDebug, "baked terrain: %sterrain.tpk holds no %s\n", folder ? folder : "", kFileName);
      return;
    }
    {
      QTK::RCPtr<QTK::IBlock> file;
      pack->Open(file, kFileName, QTK::FS::fRead | QTK::FS::fShareRead);
      bytes.resize(file->GetSize());
      if (!bytes.empty()) file->Read(0, bytes.data(), static_cast<u32>(bytes.size()));
    }
    CloseTerrainPack();
  } catch (const QTK::Exception& e) {
    CloseTerrainPack();
    QTK_LOG(QTK::g_dcDebug, "baked terrain: loading from %sterrain.tpk failed: %s\n", folder ? folder : "",
            e.What().c_str());
    return;
  }
  // Any picture the image layer reads, converted without filtering; the
  // texels that both sizes share are copied, the rest are black.
  Img::Image image;
  std::vector<u8> rgba;
  // On a failed decode the old image stays, and the calls at the end rebuild the levels and the
  // texture from it.
  if (!Img::DecodeImageFile(bytes.data(), bytes.size(), image) || !Img::LevelToRgba(image, 0, 0, rgba)) {
    QTK_LOG(QTK::g_dcDebug, "failed to load baked terrain texture!\n");
  } else {
    std::vector<u8>& texels = s.levels[0]->LevelBytes(0, 0);
    std::fill(texels.begin(), texels.end(), u8(0));
    const i32 w = std::min<i32>(s.width, static_cast<i32>(image.width));
    const i32 h = std::min<i32>(s.height, static_cast<i32>(image.height));
    for (i32 y = 0; y < h; ++y)
      for (i32 x = 0; x < w; ++x) {
        // Source rows are image.width long, target rows s.width, so a picture of another size
        // keeps its top left part undistorted.
        const u16 p = Pack565(&rgba[(size_t(y) * image.width + x) * 4]);
        const size_t at = (size_t(y) * s.width + x) * 2;
        texels[at] = u8(p), texels[at + 1] = u8(p >> 8);
      }
  }
  BuildMipImages(0, 0, s.width, s.height);
  CompressToTexture(0, 0, s.width, s.height);
}

// Only notes the folder; the saving happens in the next Update that gets as far as drawing. An
// attached system is asked for a bake so that one comes; without a system the request waits.
void TerrainBaked::RequestSave(const char* folder) {
  S().saveFolder = folder ? folder : "";
  if (S().system) S().system->RequestBake();
}

void TerrainBaked::SaveTargetToFile(const char* fileName) { RenderDevice::SaveRenderTarget(S().target, fileName); }

// ---- queries

Gfx::Texture* TerrainBaked::GetTexture() { return S().texture; }
i32 TerrainBaked::GetTargetId() { return S().target; }
i32 TerrainBaked::GetWidth() { return S().width; }
i32 TerrainBaked::GetHeight() { return S().height; }
const std::string& TerrainBaked::GetSaveFolder() { return S().saveFolder; }
Gfx::Texture* TerrainBaked::GetImage(i32 level) {
  return level >= 0 && level < kLevelSlots ? S().levels[level] : nullptr;
}
i32 TerrainBaked::GetLastTileCount() { return static_cast<i32>(S().lastTiles.size()); }
// Throws std::out_of_range for a bad index; a negative one turns huge in the cast and is caught as
// well.
Rect TerrainBaked::GetLastTile(i32 index) { return S().lastTiles.at(static_cast<size_t>(index)); }

}  // namespace VNX
