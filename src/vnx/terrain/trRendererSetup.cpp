// The terrain renderer as a whole: construction of a realm's renderer (the
// builders in their order), teardown, the process-wide shader table, the
// distance limits of a pass, the order of the drawing steps, the point
// lights of the patch records and the statistics.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "qtk/sys/crUtil.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/shadow/reShadowBias.h"
#include "vnx/terrain/trLayerTextures.h"
#include "vnx/terrain/trPatchRange.h"
#include "vnx/terrain/trShaderData.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/view/reRenderView.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpSceneParams.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obTerrainTypes.h"

namespace VNX {

using QTK::i32;
using QTK::u32;

namespace {

// The table every renderer shares; touched only by the rendering thread.
struct ShaderTable {
  QTK::RCPtr<Shader> terrain[TerrainRenderer::kShaderSlots];
  QTK::RCPtr<Shader> water;
  // The switches the keys were built from: effective shadow map,
  // "vnx.ShadowOnWater", "vnx.TerrainLayerShadowing", "vnx.ShadowOnTerrain".
  i32 shadowmap = -1, shadowOnWater = -1, layerShadowing = -1, shadowOnTerrain = -1;
  // The shader reload counter last handled by UpdateShadersForFrame, which forces a rebuild when
  // the counter differs.
  i32 generation = -1;
};

// The table is created on the first call and lives until the process ends, so its shader
// references outlast a renderer unless ReleaseShaders drops them.
ShaderTable& Shaders() {
  static ShaderTable table;
  return table;
}

// Read by the scene build, which may run on the game-logic thread.
std::atomic<TerrainRenderer::PointLightCollector> g_lightCollector{nullptr};

// Loads a key under the terrain's error effect and restores the error name.
void LoadUnderTerrainError(QTK::RCPtr<Shader>& out, const std::string& key) {
  // Released before the cache test, so without a cache the caller gets an empty reference, not the
  // previous shader.
  out.Release();
  if (!g_ShaderCache) return;
  // Copied into a string of its own, so the old name survives the replacement below and can be put
  // back after the load.
  const std::string error = ShaderCache::GetErrorShaderName();
  ShaderCache::SetErrorShaderName("VNX/TerrainError.fx");
  g_ShaderCache->GetShader(out, key.c_str());
  ShaderCache::SetErrorShaderName(error.c_str());
}

float Squared(float v) { return v * v; }

// Toward zero, saturating at the ends of the integer range.
i32 TruncSaturated(float v) {
  // The negated comparison also catches NaN, which fails every ordering test; v != v then picks it
  // out and gives 0. Casting such a value, or one outside the range, would be undefined.
  if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
  // 2147483648 is exact as a float while INT32_MAX is not, so the limit is tested with the former.
  // In between, the cast cuts the fraction: 123.9 gives 123 and -123.9 gives -123.
  if (v >= 2147483648.0f) return INT32_MAX;
  return static_cast<i32>(v);
}

}  // namespace

// A null collector turns patch lights off: CollectPatchLights then leaves the light lists empty.
void TerrainRenderer::SetPointLightCollector(PointLightCollector collector) { g_lightCollector = collector; }

// ---- construction and teardown

TerrainRenderer::TerrainRenderer() : QTK::StatsSender(kStatsOrder) {}

// The patch counts m_nx and m_ny come first because the patch buffers and the LOD slots are sized
// from them. The full build runs once those buffers exist.
TerrainRenderer::TerrainRenderer(ZMB::Terrain* terrain, RenderDevice* device, TerrainPatchTree* patchTree)
    : QTK::StatsSender(kStatsOrder) {
  m_terrain = terrain;
  m_renderDevice = device;
  m_patchTree = patchTree;
  m_currentView = nullptr;
  m_waterTexture = m_previousWaterTexture = -1;
  m_patchSize = 32.0f;
  m_typeCount = ZMB::GetTerrainTypeCount();
  m_nx = PatchColumns(*terrain);
  m_ny = PatchRows(*terrain);

  AllocateSplatTable(m_typeCount);
  CreateSharedPatchResources(*terrain, RenderDevice::GetDevice());
  CreatePatchBuffers(m_nx, m_ny);

  // Layer slots without textures, then the cloud shadow from the scripts.
  m_textureSet = new TerrainTypeTextures(m_typeCount);
  // Makes the destructor unload the layer textures, delete the set and give up the shared
  // resources and shaders.
  m_ownsTextureSet = true;
  m_textureSet->cloudShadow.Set(nullptr, nullptr, ZMB::GetCloudShadowTexture(), ZMB::GetCloudShadowTiles(), 0);
  // Both speeds are scaled by the tiles value of the cloud slot, so the Set call has to come
  // first. A script speed of 0.5 with tiles of 4 becomes 2.
  m_textureSet->cloudSpeedX = ZMB::GetCloudShadowSpeedX() * m_textureSet->cloudShadow.tiles;
  m_textureSet->cloudSpeedY = ZMB::GetCloudShadowSpeedY() * m_textureSet->cloudShadow.tiles;

  m_visiblePatches = m_shadowPatches = m_bakedPatches = 0;
  m_lodPatches2 = m_lodPatches4 = m_lodPatches8 = m_lodPatches16 = 0;
  m_lodMemory = 0;
  m_slotBase16 = static_cast<i32>(LodSlotBase(16, m_nx, m_ny));
  m_slotBase8 = static_cast<i32>(LodSlotBase(8, m_nx, m_ny));
  m_slotBase4 = static_cast<i32>(LodSlotBase(4, m_nx, m_ny));
  m_slotBase2 = static_cast<i32>(LodSlotBase(2, m_nx, m_ny));
  if (Var::BuildTerrainLOD.Get() != 0) m_lodMemory += CreateLodPatchBuffers(LodSlotCount(m_nx, m_ny));

  BuildAllPatches(*terrain, true);
  GetSplatPool().TrimFreeTail(kWaterGrowth);

  // The full build has just gone over the whole terrain, so edits recorded up to now need no
  // separate update.
  terrain->ClearChangedHeightsBox();
  terrain->ClearChangedTypesBox();

  m_overlayTexture = nullptr;
  m_overlayWidth = 0;
  UpdatePassabilityOverlay(terrain->GetMapBox());

  m_waterBlendStart = m_waterBlendEnd = 0;
  m_heightScale = QTK::MatrixScaling(1.0f, 1.0f, 2.55f);
  // Forced, because the shared table may already remember the current switches from an earlier
  // renderer whose teardown released the shaders. An unforced call would then return early and
  // leave no water shader.
  UpdateShaders(true);
}

TerrainRenderer::~TerrainRenderer() {
  // The splat lists of this renderer's patches go back to the shared pool,
  // its water lists to its own range list.
  for (SplatEntry& e : m_splatEntries)
    if (e.count != 0) StoreSplatIndices(e, nullptr, 0, false);
  // Has to happen before m_waterRecords is cleared, since the records hold the range starts. A
  // record with no count or with kNoStart has no range to give back.
  for (const WaterRange& w : m_waterRecords)
    if (w.count != 0 && w.start != kNoStart) m_waterRanges.Release(w.start);
  if (m_ownsTextureSet) {
    // The type textures leave the texture table (a streamed one would go to
    // the streaming release list, which this build does not have).
    for (i32 i = 0; i < m_textureSet->GetSlotCount(); ++i) {
      const TerrainLayerTextures& slot = m_textureSet->Slot(i);
      for (i32 id : {slot.diffuseTexture, slot.bumpTexture, slot.singleTexture})
        if (id != -1) TextureManager::UnloadTexture(id);
    }
    if (m_overlayTexture) m_overlayTexture->Release();
    m_overlayTexture = nullptr;
    delete m_textureSet;
    m_textureSet = nullptr;
  }
  m_splatEntries.clear();
  m_waterRecords.clear();
  if (m_ownsTextureSet) ReleaseSplatTextures();
  ReleaseLodPatchBuffers();
  ReleasePatchBuffers();
  m_waterRanges.Clear();
  if (m_ownsTextureSet) {
    // Comes before the test of uses below, so that the count is read after this renderer has given
    // up its share.
    ReleaseSharedPatchResources();
    ReleaseShaders();
    // The last renderer's splat indices go with it (this renderer's entries
    // are forgotten above, and the next one may have another device).
    if (GetShared().uses == 0) ReleaseSplatIndices();
  }
}

// ---- shaders

void TerrainRenderer::ReleaseShaders() {
  // The remembered switch values stay as they are, so an unforced UpdateShaders under the same
  // settings reloads nothing. The water shader needs a forced call or a changed switch; terrain
  // shaders come back on demand through GetTerrainShader.
  ShaderTable& t = Shaders();
  for (QTK::RCPtr<Shader>& s : t.terrain) s.Release();
  t.water.Release();
}

// A pure lookup: an empty slot or an index out of range gives null, and nothing is loaded.
Shader* TerrainRenderer::GetLoadedTerrainShader(i32 slot) {
  return slot >= 0 && slot < kShaderSlots ? Shaders().terrain[slot].Get() : nullptr;
}

Shader* TerrainRenderer::GetWaterShader() { return Shaders().water.Get(); }

// The handled counter sits in the shared table, so after a reload the first renderer to draw does
// the rebuild and the next one finds the counter equal.
void TerrainRenderer::UpdateShadersForFrame() {
  ShaderTable& t = Shaders();
  const i32 generation = GetShaderReloadCounter();
  UpdateShaders(generation != t.generation);
  t.generation = generation;
}

void TerrainRenderer::UpdateShaders(bool force) {
  ShaderTable& t = Shaders();
  // Done ahead of the early return, so the current bias reaches the parameter block on each call,
  // even when no shader changes.
  if (RenderParams* block = Shader::GetRenderParams(); block && g_ShadowBias)
    block->SetFloat(RenderParams::kShadowBias, g_ShadowBias->Get(ShadowBias::kTerrainSet).ssrb);

  const i32 shadowmap = GetActiveRenderSettings().shadowmap;
  const i32 onWater = Var::ShadowOnWater.Get(), layers = Var::TerrainLayerShadowing.Get();
  const i32 onTerrain = Var::ShadowOnTerrain.Get();
  if (!force && shadowmap == t.shadowmap && onWater == t.shadowOnWater && layers == t.layerShadowing &&
      onTerrain == t.shadowOnTerrain)
    return;
  t.shadowmap = shadowmap;
  t.shadowOnWater = onWater;
  t.layerShadowing = layers;
  t.shadowOnTerrain = onTerrain;
  // These were built from the old switches. GetTerrainShader loads each one again under its new
  // key when it is next asked for.
  for (QTK::RCPtr<Shader>& s : t.terrain) s.Release();
  std::string key = "VNX/water.fx";
  if (shadowmap != 0) key += "|INSHADOWRANGE";
  // Loading into a local reference keeps the previous water shader held by the table until the new
  // load has finished.
  QTK::RCPtr<Shader> water;
  LoadUnderTerrainError(water, key);
  t.water = water;
}

// Builds the key from the switches stored by UpdateShaders, not from the live variables, so
// shaders loaded between two updates agree with each other. With shadows, both extras, fog and 2
// lights the result is VNX/terrain.fx|SHADOW|SHADOW_ON_WATER|LAYER_SHADOWING|HFOG|POINTLIGHTS 2.
std::string TerrainRenderer::TerrainShaderKey(i32 lightCount, bool heightFog) {
  const ShaderTable& t = Shaders();
  std::string key = "VNX/terrain.fx";
  if (t.shadowOnTerrain > 0 && t.shadowmap > 0) {
    key += "|SHADOW";
    // The two extras need a shadow map that is not the projected id buffer.
    if (g_ShadowTechnique > 0) {
      if (t.shadowOnWater > 0) key += "|SHADOW_ON_WATER";
      if (t.layerShadowing > 0) key += "|LAYER_SHADOWING";
    }
  }
  if (heightFog) key += "|HFOG";
  char lights[32];
  std::snprintf(lights, sizeof lights, "|POINTLIGHTS %d", lightCount);
  return key + lights;
}

Shader* TerrainRenderer::GetTerrainShader(i32 lightCount, bool heightFog) {
  lightCount = std::clamp(lightCount, 0, kMaxPatchLightCount);
  // Fog variants sit 8 slots above the plain ones: 2 lights use slot 2 without fog and slot 10
  // with it.
  QTK::RCPtr<Shader>& slot = Shaders().terrain[lightCount + (heightFog ? 8 : 0)];
  if (slot) return slot.Get();
  LoadUnderTerrainError(slot, TerrainShaderKey(lightCount, heightFog));
  // The shader may arrive with data already attached, which is kept. After a failed load the slot
  // stays empty, so the next call tries again.
  if (slot && !slot->GetShaderData()) slot->SetShaderData(new TeShaderData());
  return slot.Get();
}

// ---- a pass

void TerrainRenderer::BeginPass(RenderView* view) {
  // Draw and AddPassStats work on this view, so it has to stay alive until AddPassStats clears the
  // pointer.
  m_currentView = view;
  // DistanceModifier is a percentage: 100 leaves the distances unchanged.
  const float modifier = Var::DistanceModifier.Get() * 0.01f;
  m_bakedFarSq = Squared(Var::BakedBlendEnd.Get() * modifier);
  // The near limit is pulled in by one patch diagonal, 32 * 1.4142 or about 45.25. A scaled start
  // of 200 gives about 154.75 before squaring.
  m_bakedNearSq = Squared(Var::BakedBlendStart.Get() * modifier - m_patchSize * 1.4142f);

  // The fog end of the current realm at this frame's game time (world units).
  float fogEnd = 0.0f;
  if (ZMB::g_pGameSession) {
    ZMB::Realm* realm = ZMB::g_pGameSession->GetCurrentRealm();
    if (ZMB::SceneParams* scene = realm ? realm->GetSceneParams() : nullptr) {
      const i32 now = static_cast<i32>(ZMB::g_pGameSession->GetGameTime());
      QTK::CriticalSection::Scoped lock(scene->GetLock());
      fogEnd = static_cast<float>(scene->fogEnd.Get(now));
    }
  }
  // The factor 0.0001 joins the percentage with the step from world to render units. A fog end of
  // 20000 at 100 percent gives 200, plus a diagonal of about 45.25, so 245.25 before squaring.
  // Without a session, realm or scene the range shrinks to the diagonal alone.
  m_drawRangeSq = Squared(fogEnd * Var::DistanceModifier.Get() * 0.0001f + m_patchSize * 1.414f);
  if (view && view->params) Shader::SetRenderParams(view->params);
}

// Closes the pass. The counts add up over passes until GetStats resets them, and clearing the view
// keeps a second call from counting the same records twice.
void TerrainRenderer::AddPassStats() {
  if (m_currentView) {
    m_visiblePatches += static_cast<i32>(m_currentView->terrain.size());
    for (const TerrainPatchRecord& r : m_currentView->terrain)
      if (r.flags & TerrainPatchRecord::kInShadowRange) ++m_shadowPatches;
  }
  m_currentView = nullptr;
}

void TerrainRenderer::CollectPatchLights(RenderView& view) {
  // Held over the whole loop, so the collector is called with the Lua lock taken.
  QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
  for (TerrainPatchRecord& r : view.terrain) {
    // The box covers the record's full span of patches in world units. Heights are render units,
    // hence the factor 100: a minZ of 1.25 becomes 125.
    const QTK::Box box(QTK::Point(r.px * kPatchWorldUnits, r.py * kPatchWorldUnits,
                                  TruncSaturated(r.minZ * 100.0f)),
                       QTK::Point((r.px + r.span) * kPatchWorldUnits, (r.py + r.span) * kPatchWorldUnits,
                                  TruncSaturated(r.maxZ * 100.0f)));
    r.lights.clear();
    if (const PointLightCollector collect = g_lightCollector.load()) collect(box, kMaxPatchLightCount, r.lights);
    // Enforces the limit even when the collector returns more; GetTerrainShader clamps its light
    // count to the same maximum.
    if (r.lights.size() > static_cast<size_t>(kMaxPatchLightCount)) r.lights.resize(kMaxPatchLightCount);
  }
}

// ---- statistics

std::string TerrainRenderer::FormatBytes(u32 n) {
  char text[32];
  // 1536 gives "1.50 Kb"; values below 1024 are printed as a bare number without a unit.
  if (n >= 1048576u) std::snprintf(text, sizeof text, "%0.2f Mb", static_cast<double>(n) / 1048576.0);
  else if (n >= 1024u) std::snprintf(text, sizeof text, "%0.2f Kb", static_cast<double>(n) / 1024.0);
  else std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
  return text;
}

// Reports averages per frame since the previous call, because the pass counters are zeroed at the
// end. The integer division drops fractions, and zero frames gives zeros.
std::string TerrainRenderer::GetStats(float, int frames) {
  const auto avg = [frames](i32 v) { return frames == 0 ? 0 : v / frames; };
  const i32 visible = avg(m_visiblePatches), shadow = avg(m_shadowPatches), baked = avg(m_bakedPatches);
  const i32 lod2 = avg(m_lodPatches2), lod4 = avg(m_lodPatches4), lod8 = avg(m_lodPatches8);
  const i32 lod16 = avg(m_lodPatches16);
  const i32 bakedPercent = visible == 0 ? 100 : baked * 100 / visible;
  // A merged block of n by n patches counts as one instead of n * n, which saves n * n - 1. Four
  // blocks of 2 and two blocks of 4 save 12 + 30 = 42.
  const i32 saved = 3 * lod2 + 15 * lod4 + 63 * lod8 + 255 * lod16;
  const SplatStats& splat = GetSplatStats();
  const BWList& pool = GetSplatPool();
  // Pool sizes count 16-bit indices, two bytes each.
  const u32 poolBytes = pool.GetTotalSize() * 2;
  const u32 memory = m_lodMemory + poolBytes + GetSharedBufferBytes() + splat.textureBytes;
  const u32 total = pool.GetTotalSize();
  // An empty pool reports 0 percent instead of dividing by zero. A total of 1000 with 250 free
  // gives 75.
  const u32 used = total == 0 ? 0 : (total - pool.GetFreeSize()) * 100u / total;
  const u32 waterVb = (m_waterData.m_count * m_waterData.m_stride) / 1024u;
  const u32 waterIb = (m_waterIndices.m_count * 2u) / 1024u;
  char text[1024];
  std::snprintf(text, sizeof text,
                "Terrain: %d patches visible, %d shadow patches, %d(%d%%) baked patches, %s memory\n"
                "    LOD patches 2:%d 4:%d 8:%d 16:%d, %d saved, %d vb+ib allocated, %.2fMB memory used\n"
                "    Type tex: %d(%s)  Splat tex: %d(%s)  Splat ib: %s (%d%% used)\n"
                "    Almost full tiles: %d, Saved bytes: %d\n"
                "    Water vb: %d Kb, Water ib: %d Kb\n",
                visible, shadow, baked, bakedPercent, FormatBytes(memory).c_str(), lod2, lod4, lod8, lod16, saved,
                static_cast<int>(GetLodPatchCount()), static_cast<double>(m_lodMemory) / 1048576.0,
                HeldTerrainTextureCount.load(), "", static_cast<int>(splat.textureCount),
                FormatBytes(splat.textureBytes).c_str(), FormatBytes(poolBytes).c_str(), static_cast<int>(used),
                static_cast<int>(splat.almostFullTiles), static_cast<int>(splat.savedBytes),
                static_cast<int>(waterVb), static_cast<int>(waterIb));
  m_visiblePatches = m_bakedPatches = m_shadowPatches = 0;
  m_lodPatches2 = m_lodPatches4 = m_lodPatches8 = m_lodPatches16 = 0;
  return text;
}

}  // namespace VNX
