// What keeps a realm's terrain renderer in step with the terrain and the
// scripts: the streaming requests of the layer textures, the layer slots
// from the remapped terrain types, the merged blocks, the rebuilds of the
// patches under changed boxes and the passability overlay.
#include <algorithm>
#include <string>

#include "qtk/sys/crUtil.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/terrain/trLayerTextures.h"
#include "vnx/terrain/trPatchRange.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/view/reRenderView.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obTerrainTypes.h"

namespace VNX {

using QTK::i32;
using QTK::u32;
using QTK::u8;

void TerrainRenderer::RequestLayerTextures(RenderView& view) {
  if (!m_textureSet || !m_terrain || !TextureManager::IsDTMEnabled()) return;
  const i32 base = m_terrain->baseLayer;
  for (const TerrainPatchRecord& r : view.terrain) {
    if (r.distanceSq > m_bakedFarSq) continue;
    if (r.px < 0 || r.py < 0 || r.px >= m_nx || r.py >= m_ny) continue;
    for (i32 t = 0; t < m_textureSet->GetSlotCount() && t < m_splatTypes; ++t) {
      if (t != base && GetSplatEntry(r.px, r.py, t).count == 0) continue;
      const TerrainLayerTextures& slot = m_textureSet->Slot(t);
      for (i32 id : {slot.singleTexture, slot.diffuseTexture, slot.bumpTexture})
        if (id != -1) TextureManager::RequestTexture(id, 10000.0f);
    }
  }
}

void TerrainRenderer::RefreshTypeTextures() {
  if (!m_textureSet) return;
  struct Names {
    std::string texture, diffuse, bump;
    bool hasDiffuse = false;
    float tiles = 0.0f;
    i32 angle = 0;
  };
  // The scripts change the remap under the global Lua lock: copy first.
  std::vector<Names> names(static_cast<size_t>(std::min(m_typeCount, m_textureSet->GetSlotCount())));
  {
    QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
    for (size_t i = 0; i < names.size(); ++i) {
      const i32 slot = static_cast<i32>(i);
      ZMB::TakeTerrainTypeChanged(slot);
      const ZMB::TerrainType& t = ZMB::GetTerrainType(slot);
      names[i] = Names{t.texture, t.diffuse, t.bump, t.hasDiffuse, t.tiles, t.angle};
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const Names& n = names[i];
    m_textureSet->Slot(static_cast<i32>(i))
        .Set(n.bump.c_str(), n.hasDiffuse ? n.diffuse.c_str() : nullptr, n.texture.c_str(), n.tiles, n.angle);
  }
}

void TerrainRenderer::BuildLodPatches() {
  if (Var::BuildTerrainLOD.Get() == 0 || !m_terrain) return;
  // Merged meshes are made at construction only when the switch was on then.
  const u32 slots = LodSlotCount(m_nx, m_ny);
  if (GetLodPatchCount() < slots) m_lodMemory += CreateLodPatchBuffers(slots);
  BuildLodPatches(*m_terrain);
}

void TerrainRenderer::RebuildVerticesInBox(const QTK::Box& box) {
  if (!m_terrain) return;
  const PatchRange r = PatchesTouchingBox(*m_terrain, box);
  for (i32 py = r.y0; py <= r.y1; ++py)
    for (i32 px = r.x0; px <= r.x1; ++px) BuildPatchVertices(px, py, *m_terrain);
}

void TerrainRenderer::RebuildWaterInBox(const QTK::Box& box) {
  if (!m_terrain) return;
  const PatchRange r = PatchesTouchingBox(*m_terrain, box);
  for (i32 py = r.y0; py <= r.y1; ++py)
    for (i32 px = r.x0; px <= r.x1; ++px) BuildWaterVertices(px, py, *m_terrain);
  for (i32 py = r.y0; py <= r.y1; ++py)
    for (i32 px = r.x0; px <= r.x1; ++px) BuildWaterIndices(px, py, *m_terrain, GetWaterRange(px, py));
}

void TerrainRenderer::RebuildSplatsInBox(const QTK::Box& box) {
  if (!m_terrain) return;
  const PatchRange r = PatchesTouchingBox(*m_terrain, box);
  for (i32 py = r.y0; py <= r.y1; ++py)
    for (i32 px = r.x0; px <= r.x1; ++px) BuildSplatMap(px, py, true, false, *m_terrain);
}

u32 TerrainRenderer::OverlayColor(u32 b) {
  u32 c;
  if (b & 8) c = (b & 4) ? 0xFFFF0000u : 0xFF0000FFu;
  else if ((b & 4) && !(b & 1)) c = 0x00000000u;
  else c = 0xFFFFFF00u;
  if (b & 2) c = 0xFFFF00FFu;
  return c;
}

void TerrainRenderer::UpdatePassabilityOverlay(const QTK::Box& box) {
  if (!m_terrain || !m_terrain->pass) return;
  const ZMB::Terrain& t = *m_terrain;
  if (!m_overlayTexture) {
    // Made on first use of the debug overlay, then filled for the whole map.
    if (Var::TerrainDebugDraw.Get() == 0 || t.passX <= 0 || t.passY <= 0) return;
    Gfx::Device* device = RenderDevice::GetDevice();
    if (!device) return;
    Gfx::Texture* texture = nullptr;
    const Gfx::Result hr = device->CreateTexture(static_cast<u32>(t.passX), static_cast<u32>(t.passY), 1, 0,
                                                 Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &texture);
    if (Gfx::Failed(hr) || !texture) {
      LogDXError(hr, "terrain passability overlay creation failed");
      return;
    }
    m_overlayTexture = texture;
    m_overlayWidth = t.passX;
    UpdatePassabilityOverlay(t.GetMapBox());
    return;
  }
  // Whole cells around the box; two cells share a byte, so start even.
  const i32 c = kOverlayCell;
  i32 x0 = (box.min.x - c) / c, y0 = (box.min.y - c) / c;
  i32 x1 = (box.max.x + c) / c, y1 = (box.max.y + c) / c;
  x0 &= ~1;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, t.passX - 1);
  y1 = std::min(y1, t.passY - 1);
  Gfx::LockedRect locked;
  const Gfx::Result hr = m_overlayTexture->LockRect(0, &locked, nullptr, 0);
  if (Gfx::Failed(hr)) {
    LogDXError(hr, "terrain passability overlay lock failed");
    return;
  }
  // Rows are addressed with the overlay's width in texels as the stride.
  u32* texels = static_cast<u32*>(locked.bits);
  for (i32 j = y0; j <= y1; ++j)
    for (i32 i = x0; i <= x1; ++i)
      texels[static_cast<size_t>(j) * m_overlayWidth + i] = OverlayColor(t.GetPassCell(i, j));
  m_overlayTexture->UnlockRect(0);
}

}  // namespace VNX
