/*
 * Keeps the data that the terrain's images and queries depend on in step with edits to the map.
 * Init builds the patch tree first, because the terrain renderer and the grass are both handed it,
 * and Done releases everything again. Each upkeep call empties the terrain's changed boxes, merges
 * them into separate work boxes for the minimap, the baked texture and the normal texture, lets
 * the handlers renew the geometry and splats, and only then refreshes those images. The water
 * height stored per patch feeds both the merged-block means and the current water level. Most
 * forwarding calls do nothing while the object they pass to does not exist.
 */
#include "vnx/terrain/trTerrainSystem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "qtk/sys/crUtil.h"
#include "qtk/sys/math/crAngle.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/grass/grGrassRenderer.h"
#include "vnx/shader/reShader.h"
#include "vnx/terrain/trObjectPass.h"
#include "vnx/terrain/trPatchRange.h"
#include "vnx/terrain/trTerrainBaked.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/view/reRenderView.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"

namespace VNX {

using QTK::Box;
using QTK::i32;
using QTK::i64;
using QTK::u16;
using QTK::u32;
using QTK::u8;

namespace {

// Advanced time (ms) of the last full minimap rebuild and of the last full
// bake; process-wide, they survive a realm change.
std::atomic<u32> s_lastMinimapRebuild{0};
std::atomic<u32> s_lastBake{0};

u32 AdvancedNow() { return ZMB::g_pGameSession ? ZMB::g_pGameSession->GetAdvancedTime() : 0; }

// Elapsed milliseconds on the 32-bit tick clock (wraps like the clock).
u32 Since(u32 now, u32 then) { return now - then; }

// These selectors let TakeBox pick its box through a plain function pointer, so the member is
// reached only once the lock is held.
QTK::Box& HeightsBox(ZMB::Terrain& t) { return t.changedHeights; }
QTK::Box& TypesBox(ZMB::Terrain& t) { return t.changedTypes; }
QTK::Box& PassBox(ZMB::Terrain& t) { return t.changedPass; }

// The number of frames shown: "vnx.WaterAnimFrames" clamped to 1..70.
i32 WaterFrameSetting() { return std::clamp(Var::WaterAnimFrames.Get(), 1, TerrainSystem::kMaxWaterFrames); }

}  // namespace

i64 TerrainSystem::GetLastMinimapRebuildTime() { return s_lastMinimapRebuild.load(); }
i64 TerrainSystem::GetLastBakeTime() { return s_lastBake.load(); }
// With both clocks at 0, a requested bake passes the throttle as soon as the advanced time is
// above 1000 ms.
void TerrainSystem::ResetRebuildTimes() {
  s_lastMinimapRebuild = 0;
  s_lastBake = 0;
}

// Constructor and destructor are defined here because the header only forward-declares the
// renderer and grass types, and unique_ptr needs the complete types to destroy them.
TerrainSystem::TerrainSystem() = default;
TerrainSystem::~TerrainSystem() { Done(); }

// Colour and depth share one size, so the depth buffer covers the whole image. The caller owns the
// returned id and gives it back through DestroyRenderTarget.
i32 CreateTerrainImageTarget(u32 size, const char* name) {
  RenderTargetDesc desc;
  desc.Init();
  desc.width = desc.height = desc.depthWidth = desc.depthHeight = size;
  desc.colorKind = 0;
  desc.depthKind = 1;
  desc.colorFormat = Gfx::kFmtR5G6B5;
  desc.depthFormat = Gfx::kFmtD16;
  desc.name = name;
  return RenderDevice::CreateRenderTarget(desc);
}

// Call Done before a second Init: the normal texture pointer and the minimap target id are
// overwritten here without being released.
TerrainSystem* TerrainSystem::Init(ZMB::Terrain* terrain, ZMB::IMap* objectMap, ZMB::IMap* smallObjectMap,
                                   RenderDevice* renderDevice, RenderParams* /*renderParams*/) {
  m_terrain = terrain;
  m_objectMap = objectMap;
  m_smallObjectMap = smallObjectMap;
  m_renderDevice = renderDevice;
  m_currentView = nullptr;
  m_collected.clear();
  // Requests made before Init are dropped.
  m_bakeRequest = false;
  m_typeTextureRequest = false;

  m_patchTree = std::make_unique<TerrainPatchTree>(terrain);
  m_renderer = std::make_unique<TerrainRenderer>(terrain, renderDevice, m_patchTree.get());
  m_renderer->m_system = this;
  m_renderer->RefreshTypeTextures();

  // Without a device the patch data, the renderer and the grass are still built; only the textures
  // and targets that need one are skipped.
  Gfx::Device* device = RenderDevice::GetDevice();
  if (device) {
    m_minimapTarget = CreateTerrainImageTarget(kMinimapSize, "minimap");
  }

  // The column count must be set before the heights are computed, as it is the row stride of
  // m_patchWater.
  m_patchColumns = PatchColumns(*terrain);
  m_patchRows = PatchRows(*terrain);
  m_patchWater.assign(static_cast<size_t>(m_patchColumns) * m_patchRows, 0);
  UpdatePatchWaterHeights(terrain->GetMapBox());

  if (device) {
    if (Var::EvictManagedAtCreate.Get() != 0 && m_renderDevice) m_renderDevice->EvictManagedResources();
    // A texel describes the cell between four neighbouring height samples, so there is one fewer
    // per axis than samples: 257 samples give 256 texels.
    const u32 w = static_cast<u32>(terrain->width - 1), h = static_cast<u32>(terrain->height - 1);
    if (Gfx::Failed(device->CreateTexture(w, h, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &m_normalTexture))) {
      // A null texture makes UpdateNormalTexture return early.
      m_normalTexture = nullptr;
      DXFatalError("failed to create the terrain normal texture (%u x %u)", w, h);
    }
  }

  LoadWaterFrames();
  // The baked texture of the whole map: its bake comes from the upkeep, the
  // renderer's far patches draw with it.
  if (device) {
    TerrainBaked::Init(kBakedSize, kBakedSize);
    TerrainBaked::Attach(*this);
  }

  // 7. The grass renderer over the terrain data; the object pass prepares its
  // cells.
  m_grass = std::make_unique<GrassRenderer>(terrain, renderDevice);
  m_grass->SetPatchTree(m_patchTree.get());
  SetGrassCellPreparer(&GrassRenderer::PrepareCurrentCell);
  return this;
}

void TerrainSystem::Done() {
  // The grass first: its render objects leave the patch tree.
  m_grass.reset();
  // Only the built-in bake is dropped here; another one installed through SetBake is not owned and
  // stays in place.
  if (m_bake == &TerrainBaked::Seam()) m_bake = nullptr;
  TerrainBaked::Detach(*this);
  if (m_normalTexture) {
    m_normalTexture->Release();
    m_normalTexture = nullptr;
  }
  if (m_minimapTarget >= 0) {
    RenderDevice::DestroyRenderTarget(m_minimapTarget);
    m_minimapTarget = -1;
  }
  m_patchTree.reset();
  m_renderer.reset();
  m_patchWater.clear();
  // clear() alone keeps the capacity, so the memory is given back explicitly.
  m_patchWater.shrink_to_fit();
  m_collected.clear();
  m_collected.shrink_to_fit();
}

// ---- per frame

void TerrainSystem::UpdateGrass() {
  if (m_grass) m_grass->Update();
}

void TerrainSystem::RebuildGrassCells() {
  if (m_grass) m_grass->RebuildDirtyCells();
}

// Copying and emptying happen under one lock, so an edit lands either in this copy or in a fresh
// box for the next call and is never lost between the two. When it returns false, out is left
// untouched.
bool TerrainSystem::TakeBox(QTK::Box& (*select)(ZMB::Terrain&), QTK::Box& out) {
  QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
  QTK::Box& box = select(*m_terrain);
  if (box.IsEmpty()) return false;
  out = box;
  box = QTK::Box();
  return true;
}

void TerrainSystem::UpdateDirtyRegions() {
  if (!m_terrain || !m_patchTree) return;
  // A change of "vnx.UseTerrainLOD" rebuilds the merged blocks.
  if (Var::UseTerrainLOD.changed.exchange(false) && m_renderer) m_renderer->BuildLodPatches();
  const u32 now = AdvancedNow();
  const Box whole = m_terrain->GetMapBox();
  Box minimapBox, bakeBox, normalBox;

  // 1. A minimap target without valid content (new, or after a device reset)
  // is drawn again whole, and with it the whole normal texture.
  if (!RenderDevice::IsRenderTargetFilled(m_minimapTarget)) {
    minimapBox = whole;
    normalBox = whole;
    // This also holds back a requested bake in the same call: the elapsed time below is now 0,
    // which is not above 500. Only a baked target without valid content gets past that.
    s_lastMinimapRebuild = now;
    RenderDevice::MarkRenderTargetFilled(m_minimapTarget);
  }

  // 2. A full bake at most once a second, never within 500 ms after a full
  // minimap rebuild, or at once when the baked target lost its content.
  if (m_bake && ((m_bakeRequest && Since(now, s_lastBake) > kBakeInterval &&
                  Since(now, s_lastMinimapRebuild) > kBakeAfterMinimap) ||
                 !m_bake->IsTargetValid())) {
    bakeBox = whole;
    m_bakeRequest = false;
    s_lastBake = now;
    m_bake->MarkTargetValid();
  }

  Box copy;
  // Height edits dirty only the normal texture, type edits only the minimap and the bake, and
  // passability edits none of these images.
  if (TakeBox(&HeightsBox, copy)) {
    normalBox.Union(copy);
    OnHeightsChanged(copy);
  }
  if (TakeBox(&TypesBox, copy)) {
    minimapBox.Union(copy);
    bakeBox.Union(copy);
    OnTypesChanged(copy);
  }
  if (TakeBox(&PassBox, copy)) OnPassabilityChanged(copy);

  // The images are refreshed after all handlers have run, so they work from the rebuilt terrain
  // data, and several edits to one image cost a single update of the merged box.
  if (!minimapBox.IsEmpty()) RenderMinimapTerrain(minimapBox);
  if (!bakeBox.IsEmpty() && Var::UseBakedTerrain.Get() != 0 && m_bake) m_bake->Update(bakeBox, *this);
  if (!normalBox.IsEmpty()) UpdateNormalTexture(normalBox);
}

void TerrainSystem::RefreshTypeTexturesIfRequested() {
  if (!m_typeTextureRequest) return;
  if (m_renderer) m_renderer->RefreshTypeTextures();
  // Any number of requests since the last call are served by one refresh.
  m_typeTextureRequest = false;
}

void TerrainSystem::UpdateWaterLevel(const RenderView& view) {
  // The start value lies beyond any expected squared distance, and the level stays 0 when no
  // visible patch holds water.
  float best = 1e14f;
  u16 level = 0;
  for (const TerrainPatchRecord& r : view.terrain) {
    // Merged blocks are skipped because their record does not stand for one patch with one stored
    // height. On equal distance the first record wins.
    if (r.span != 1 || !r.IsVisible() || r.distanceSq >= best) continue;
    if (r.px < 0 || r.py < 0 || r.px >= m_patchColumns || r.py >= m_patchRows) continue;
    const u16 h = GetPatchWaterHeight(r.px, r.py);
    // Dry patches are passed over before best is updated, so a near dry patch cannot hide a
    // farther wet one. With a dry patch at squared distance 100 and one of height 250 at 400, the
    // level becomes 2.5.
    if (h == 0) continue;
    best = r.distanceSq;
    level = h;
  }
  m_waterLevel = static_cast<float>(level) * 0.01f;
  if (m_patchTree) m_patchTree->SetWaterLevel(m_waterLevel);
}

// ---- queries

Gfx::Texture* TerrainSystem::GetMinimapTexture() const {
  // The pointer is handed out without adding a reference, so the caller must not release it.
  RenderTarget* t = GetRenderTarget(m_minimapTarget);
  if (!t || !t->colorTexture) return nullptr;
  return t->colorTexture;
}

float TerrainSystem::GetMergedWaterHeight(i32 px, i32 py, i32 level) const {
  if (level <= 0) {
    if (px < 0 || py < 0 || px >= m_patchColumns || py >= m_patchRows) return 0.0f;
    return static_cast<float>(GetPatchWaterHeight(px, py)) * 0.01f;
  }
  // The level is capped at 8, a block of 256 by 256 patches. Their sum can reach 65536 * 65535,
  // which needs the 64-bit total.
  const i32 s = 1 << std::min(level, 8);
  i64 sum = 0;
  for (i32 y = py; y < py + s; ++y)
    for (i32 x = px; x < px + s; ++x)
      if (x >= 0 && y >= 0 && x < m_patchColumns && y < m_patchRows) sum += GetPatchWaterHeight(x, y);
  // The divisor is the full block size even where the block hangs over the map edge, so patches
  // outside count as dry. At level 1, heights 200, 200, 0 and 0 give 400 * 0.01 / 4 = 1.0.
  return static_cast<float>(sum) * 0.01f / static_cast<float>(s * s);
}

// ---- forwarding

void TerrainSystem::CollectVisible(RenderView& view) {
  if (m_patchTree) m_patchTree->CollectVisible(view);
}

void TerrainSystem::UpdateObject(IRenderObj* renderObj, const QTK::Vector3F& position) {
  if (m_patchTree) m_patchTree->UpdateObject(renderObj, position);
}

void TerrainSystem::RemoveObject(IRenderObj* renderObj) {
  if (m_patchTree) m_patchTree->RemoveObject(renderObj);
}

void TerrainSystem::BeginPass(RenderView* view) {
  if (m_renderer) m_renderer->BeginPass(view);
}

void TerrainSystem::AddPassStats() {
  if (m_renderer) m_renderer->AddPassStats();
}

void TerrainSystem::CollectPatchLights(RenderView& view) {
  if (m_renderer) m_renderer->CollectPatchLights(view);
}

void TerrainSystem::RequestLayerTextures(RenderView& view) {
  if (m_renderer) m_renderer->RequestLayerTextures(view);
}

void TerrainSystem::BuildLodPatches() {
  if (m_renderer) m_renderer->BuildLodPatches();
}

// ---- handlers

void TerrainSystem::OnHeightsChanged(const QTK::Box& box) {
  Box b = box;
  if (!m_terrain->ClipBox(b)) return;
  // Node bounds and patch water are renewed before the renderer rebuilds, so whatever it reads
  // from them is already current.
  m_patchTree->UpdateNodeBounds(b);
  m_patchTree->UpdateWaterCells(b);
  UpdatePatchWaterHeights(b);
  if (m_renderer) {
    m_renderer->RebuildVerticesInBox(b);
    m_renderer->RebuildWaterInBox(b);
  }
}

void TerrainSystem::OnTypesChanged(const QTK::Box& box) {
  Box b = box;
  if (!m_terrain->ClipBox(b)) return;
  if (m_renderer) m_renderer->RebuildSplatsInBox(b);
}

void TerrainSystem::OnPassabilityChanged(const QTK::Box& box) {
  Box b = box;
  if (!m_terrain->ClipBox(b)) return;
  if (m_renderer) m_renderer->UpdatePassabilityOverlay(b);
}

// Rewrites the texels of the cells under the box from the visible heights and the water heights. A
// failed lock is logged and leaves the old texels in place.
void TerrainSystem::UpdateNormalTexture(const QTK::Box& box) {
  if (!m_normalTexture) return;
  Box b = box;
  if (!m_terrain->ClipBox(b)) return;
  const ZMB::Terrain& t = *m_terrain;
  // World units become cells of 200: the start rounds down and the exclusive end rounds up, so
  // 250..650 covers cells 1 to 3. Capping the end at width - 1 and height - 1 keeps the reads of
  // the next sample and the next row below inside the grid.
  const i32 x0 = b.min.x / 200, y0 = b.min.y / 200;
  const i32 x1 = std::min((b.max.x + 199) / 200, t.width - 1), y1 = std::min((b.max.y + 199) / 200, t.height - 1);
  if (x0 >= x1 || y0 >= y1) return;
  Gfx::Rect rect;
  rect.left = x0;
  rect.top = y0;
  rect.right = x1;
  rect.bottom = y1;
  Gfx::LockedRect locked;
  const Gfx::Result hr = m_normalTexture->LockRect(0, &locked, &rect, 0);
  if (Gfx::Failed(hr)) {
    LogDXError(hr, "terrain normal texture lock failed");
    return;
  }
  const u16* hv = t.visible;
  const u16* wv = t.water;
  const size_t w = static_cast<size_t>(t.width);
  for (i32 y = y0; y < y1; ++y) {
    // The locked memory starts at the rectangle's corner, hence y - y0 and no x offset. Rows are
    // pitch bytes apart, which can be more than 4 bytes per texel.
    u8* texel = static_cast<u8*>(locked.bits) + static_cast<size_t>(y - y0) * locked.pitch;
    for (i32 x = x0; x < x1; ++x, texel += 4) {
      const size_t at = static_cast<size_t>(y) * w + x;
      if (hv[at] > wv[at]) {
        const float h00 = hv[at], h10 = hv[at + 1], h01 = hv[at + w], h11 = hv[at + w + 1];
        // The factor is 1 / (2 * 200): the mean of the differences along two opposite edges,
        // divided by the cell width. If both edges rise by 200, dx is 0.0025 * 400 = 1, a 45
        // degree slope.
        const float dx = 0.0025f * ((h10 - h00) + (h11 - h01));
        const float dy = 0.0025f * ((h01 - h00) + (h11 - h10));
        const float r = QTK::FastInvSqrt(dx * dx + dy * dy + 1.0f);
        // A unit normal's component from -1 to 1 is stored as 1 to 255 around 128. For dx = 1 and
        // dy = 0, r is about 0.707, giving red 38, green 128 and blue 217.
        texel[2] = static_cast<u8>(static_cast<i32>(128.0f - r * dx * 127.0f));  // red
        texel[1] = static_cast<u8>(static_cast<i32>(128.0f - r * dy * 127.0f));  // green
        texel[0] = static_cast<u8>(static_cast<i32>(r * 127.0f + 128.0f));       // blue
      } else {
        // Ground at or below the water surface shows the flat water normal.
        texel[2] = 128;
        texel[1] = 128;
        // The formula above gives the same 128, 128, 255 for level ground, where r is 1.
        texel[0] = 255;
      }
    }
  }
  m_normalTexture->UnlockRect(0);
}

// A patch touched only at its edge is recounted over all its 256 samples, since the vote cannot be
// updated from a part.
void TerrainSystem::UpdatePatchWaterHeights(const QTK::Box& box) {
  const PatchRange range = PatchesTouchingBox(*m_terrain, box);
  if (range.IsEmpty()) return;
  const ZMB::Terrain& t = *m_terrain;
  for (i32 py = range.y0; py <= range.y1; ++py) {
    for (i32 px = range.x0; px <= range.x1; ++px) {
      // The majority vote over the patch's non-zero water values.
      u16 candidate = 0;
      i32 count = 0;
      for (i32 y = 16 * py; y < 16 * py + 16; ++y) {
        const u16* row = t.water + static_cast<size_t>(y) * t.width;
        for (i32 x = 16 * px; x < 16 * px + 16; ++x) {
          const u16 v = row[x];
          // Zero means no water and takes no part, so a mostly dry patch still gets the height of
          // its pond.
          if (v == 0) continue;
          // A value held by more than half of the wet samples always wins; otherwise the result is
          // one of the values present and depends on scan order. For 5, 5, 3 the candidate becomes
          // 5, count goes to 1 and back to 0, and 5 stays. A fully dry patch keeps 0.
          if (v == candidate) ++count;
          else if (count > 0) --count;
          else candidate = v;
        }
      }
      m_patchWater[static_cast<size_t>(py) * m_patchColumns + px] = candidate;
    }
  }
}

void TerrainSystem::RenderMinimapTerrain(const QTK::Box& box) {
  RenderTarget* target = GetRenderTarget(m_minimapTarget);
  Gfx::Device* device = RenderDevice::GetDevice();
  if (!target || !device) return;
  const ZMB::Terrain& t = *m_terrain;

  RenderDevice::SetRenderTarget(m_minimapTarget);
  device->BeginScene();
  // Depth only: a partial update keeps the rest of the image.
  device->Clear(0, nullptr, Gfx::kClearZBuffer, 0, 1.0f, 0);

  RenderView view;
  if (RenderParams* current = Shader::GetRenderParams()) current->Copy(*view.params);
  // Top-down: x = 0 at the right edge, y = 0 at the bottom, depth 1 - z / 650.
  // (No half-texel shift: the device layer keeps pixel centres where GL has them.)
  const float wr = static_cast<float>(t.mapWidth) * 0.01f;
  QTK::Matrix4F ortho;
  // The map width scales both axes, so a square map fills the image. With a width of 512 units, x
  // = 0 lands at 1 and x = 512 at -1, while y runs from -1 to 1.
  ortho.m[0][0] = -2.0f / wr;
  ortho.m[1][1] = 2.0f / wr;
  // Higher ground gets a smaller depth and so wins over lower ground, starting from the cleared
  // value of 1.
  ortho.m[2][2] = -1.0f / 650.0f;
  ortho.m[3][0] = 1.0f;
  ortho.m[3][1] = -1.0f;
  ortho.m[3][2] = 1.0f;
  ortho.m[3][3] = 1.0f;
  // The view matrix already carries the whole mapping to clip space, so the projection must not
  // change it.
  view.params->SetMatrix(RenderParams::kProjection, QTK::Matrix4F::Identity());
  view.params->SetMatrix(RenderParams::kView, ortho);

  // Every whole patch under the box, listed without culling.
  const i32 columns = PatchColumns(t), rows = PatchRows(t);
  // Reset first, so the query reports an empty range when the map has no patch columns.
  m_lastMinimapRange = PatchRange();
  if (columns > 0) {
    // The world width of one patch; the check above keeps the division away from zero.
    const i32 unit = t.mapWidth / columns;
    const PatchRange range = ClampPatchRange(box, unit, columns, rows);
    m_lastMinimapRange = range;
    for (i32 py = range.y0; py <= range.y1; ++py)
      for (i32 px = range.x0; px <= range.x1; ++px) TerrainPatchTree::AddPatchRecord(view, px, py);
  }

  // Flat light and no fog.
  view.params->SetVector(RenderParams::kSunColor, {0, 0, 0, 0});
  view.params->SetVector(RenderParams::kSkyColor, {1, 1, 1, 0});
  view.params->SetVector(RenderParams::kSunRealColor, {0, 0, 0, 0});
  view.params->SetVector(RenderParams::kSunRealBackColor, {0, 0, 0, 0});
  view.params->SetVector(RenderParams::kFogColor, {1, 1, 1, 0});
  // The fog starts far beyond the 650 units of depth this view covers, so it cannot tint the
  // image.
  view.params->SetFloat(RenderParams::kFogStart, 40000.0f);
  view.params->SetFloat(RenderParams::kFogEnd, 41000.0f);

  // The terrain renderer's pass over these patches (terrain, then water while
  // "vnx.RenderTerrain" is on) draws here.

  device->EndScene();
  RenderDevice::MarkRenderTargetResolved(m_minimapTarget);
  // Switches away from the minimap target, so later drawing does not land in it.
  RenderDevice::SetRenderTarget(0);
}

// Both calls go to static functions of the renderer class, so they do not depend on this
// instance's m_renderer.
bool TerrainSystem::LoadSplatTextures(const char* folder) { return TerrainRenderer::LoadSplatTextures(folder); }
bool TerrainSystem::SaveSplatTextures(const char* folder) { return TerrainRenderer::SaveSplatTextures(folder); }

// ---- water frames

void TerrainSystem::LoadWaterFrames() {
  // The clamp to 70 keeps the loop inside the fixed m_waterFrames array.
  const i32 n = WaterFrameSetting();
  const std::string base = Var::WaterFilename.Get();
  for (i32 i = 0; i < n; ++i) {
    char name[512];
    // The frame number has at least two digits: a base of "water" gives "water00.dds", then
    // "water01.dds".
    std::snprintf(name, sizeof name, "%s%02i.dds", base.c_str(), i);
    m_waterFrames[i] = TextureManager::GetTextureId(name, TextureKind::Static);
    // Loaded now, so that the first frame that shows it does not wait.
    if (m_waterFrames[i] >= 0) TextureManager::GetD3DTexture(m_waterFrames[i]);
  }
  // Records how many entries were filled, so a later, larger setting cannot reach ids that were
  // never loaded.
  m_waterFrameCount = n;
}

i32 GetAnimatedTextureFrame(u32 time, const TerrainSystem& terrainSystem) {
  // The setting may change after loading: a lower value shortens the cycle at once, while a higher
  // one is limited to the loaded frames.
  const i32 n = std::min(WaterFrameSetting(), terrainSystem.GetWaterFrameCount());
  const i32 d = Var::WaterAnimDuration.Get();
  // With no loaded frames -1 is returned, and this test comes before the fallback to frame 0.
  if (n <= 0) return -1;
  if (d <= 0) return terrainSystem.GetWaterFrame(0);
  // The remainder is below d, so the index stays below n, and the 64-bit product cannot overflow.
  // With 10 frames over 1000 ms, time 2350 leaves 350, and 350 * 10 / 1000 shows frame 3.
  const i64 index = (static_cast<i64>(time % static_cast<u32>(d)) * n) / d;
  return terrainSystem.GetWaterFrame(static_cast<i32>(index));
}

}  // namespace VNX
