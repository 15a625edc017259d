// The terrain renderer's geometry: one shared 17 by 17-vertex grid with its
// triangle strip for every single patch, the per-patch terrain and water
// words streamed beside it, per-patch water triangle lists in one shared
// index buffer (ranges from a range list, with a copy in memory so that
// growing never reads the device buffer back), and the 19 by 19-vertex
// meshes of the merged level-of-detail blocks. The vertex data can be saved
// to and loaded from the realm's terrain pack "terrain.tpk".
//
// Everything runs on the device thread. Vertex words are D3DCOLOR values
// stored little-endian; every byte that reaches a buffer or a cache file is
// written explicitly in that order.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/stats/crStats.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/crBWList.h"
#include "vnx/device/reBuffers.h"

namespace ZMB {
class Terrain;
}

namespace VNX {

namespace Gfx = Platform::Gfx;
class RenderDevice;
class RenderView;
class Shader;
class TerrainPatchTree;
class TerrainSystem;
class TerrainTypeTextures;
struct TerrainPatchRecord;

// A patch's record of one terrain type: with count > 0 the type's triangle
// list (first index in the splat index pool, count indices over the patch's
// grid); with count 0, first says 0 absent, 1 the whole patch (the base
// layer, or a list that found no room), 2 an almost full tile drawn whole.
struct SplatEntry {
  i32 first = 0;
  i32 count = 0;
};

struct SplatStats {
  u32 textureCount = 0;
  u32 textureBytes = 0;
  u32 almostFullTiles = 0;
  u32 savedBytes = 0;
};

// One 4 by 4 block of weights (row by row) as DXT1: two 565 colours with only
// green set (the largest and the smallest weight) and the 2-bit indices.
void EncodeSplatBlock(const u8 weights[16], u8 out[8]);
// "slpat.%02d.dds" of a type slot.
std::string FormatSplatName(i32 slot);

// The shared resources of every renderer (process-wide, use-counted).
struct SharedPatchResources {
  u32 uses = 0;
  VertexBuffer grid;       // 289 vertices of 24 bytes
  VertexBuffer positions;  // 289 vertices of 8 bytes
  IndexBuffer strip;       // 574 indices
  Gfx::VertexDeclaration* gridDeclaration = nullptr;
  Gfx::VertexDeclaration* positionDeclaration = nullptr;
  Gfx::VertexDeclaration* mergedDeclaration = nullptr;
};

class TerrainRenderer : public QTK::StatsSender {
 public:
  static constexpr u32 kGridSide = 17;
  static constexpr u32 kGridVertices = 289;
  static constexpr u32 kGridStride = 24;
  static constexpr u32 kPositionStride = 8;
  static constexpr u32 kStripIndices = 574;
  static constexpr u32 kPatchWordBytes = kGridVertices * 4;  // 1156
  static constexpr u32 kLodSide = 19;
  static constexpr u32 kLodVertices = 361;
  static constexpr u32 kLodStride = 16;
  static constexpr u32 kLodVertexBytes = kLodVertices * kLodStride;  // 5776
  static constexpr u32 kLodIndices = 1944;
  static constexpr u32 kLodMeshBytes = kLodVertexBytes + kLodIndices * 2;  // 9664
  static constexpr u32 kWaterGrowth = 10240;
  static constexpr u32 kMaxShoreDepth = 1000;

  // One patch's water triangle range in the shared index buffer.
  struct WaterRange {
    u32 start = kNoStart;
    u32 count = 0;
    i32 reserved = -1;
  };
  struct LodMesh {
    VertexBuffer vertices;
    IndexBuffer indices;
  };

  // The statistics order key of every terrain renderer.
  static constexpr i32 kStatsOrder = 500;
  static constexpr i32 kMaxPatchLightCount = 7;
  static constexpr i32 kShaderSlots = 16;  // light count 0..7, x 2 for height fog
  // One texel of the passability overlay covers this many world units.
  static constexpr i32 kOverlayCell = 50;

  // A renderer without a realm: only the geometry calls below may be used.
  TerrainRenderer();
  // The whole renderer of a realm's terrain: splat maps, patch geometry,
  // water, (with "vnx.BuildTerrainLOD") the merged blocks, the layer texture
  // table and the shader table. The terrain and the patch tree must outlive it.
  TerrainRenderer(ZMB::Terrain* terrain, RenderDevice* device, TerrainPatchTree* patchTree);
  ~TerrainRenderer() override;

  // ---- statistics
  void Update() override {}
  // The figures of the passes since the last call, averaged over the frames;
  // the pass counters start again at 0.
  std::string GetStats(float seconds, int frames) override;
  // "%d" below 1 Kb, else "%0.2f Kb" or "%0.2f Mb".
  static std::string FormatBytes(u32 bytes);

  // ---- pass set-up (the drawing steps are in trTerrainDraw.cpp)
  // Makes the view current and computes the distance limits of the pass.
  void BeginPass(RenderView* view);
  // The drawing steps for the current view (nothing while "vnx.RenderTerrain"
  // is off); reloads the shaders first when the render path changed.
  void Draw(bool fullDetail, bool offscreen);
  // Counts the current view's records and ends the pass.
  void AddPassStats();
  // Gives the patch records of a view the point lights that reach them (at
  // most 7 each), under the global Lua lock.
  void CollectPatchLights(RenderView& view);
  // Where the point lights come from: at most max ids of the lights that
  // touch a world box. Without one no patch has lights.
  using PointLightCollector = void (*)(const QTK::Box& box, i32 max, std::vector<i32>& out);
  static void SetPointLightCollector(PointLightCollector collector);

  // ---- shaders (one table for every renderer)
  // Copies the terrain set's range bias into the render parameters; empties
  // the variant table and reloads the water shader when asked or when one of
  // the switches the keys are built from changed.
  static void UpdateShaders(bool force);
  // UpdateShaders, forced when the render path changed since the last frame.
  static void UpdateShadersForFrame();
  static void ReleaseShaders();
  // The key of a variant from the stored switches.
  static std::string TerrainShaderKey(i32 lightCount, bool heightFog);
  // The variant slot's shader while it is loaded (null otherwise).
  static Shader* GetLoadedTerrainShader(i32 slot);
  static Shader* GetWaterShader();

  // ---- textures
  // Raises the streaming requests of the layer textures of the view's near
  // patches.
  void RequestLayerTextures(RenderView& view);
  // Sets every type slot from the terrain type its remap entry names.
  void RefreshTypeTextures();
  TerrainTypeTextures* GetTextureSet() const { return m_textureSet; }

  // ---- rebuilds over world boxes (the patches touching the box)
  void RebuildVerticesInBox(const QTK::Box& box);
  void RebuildWaterInBox(const QTK::Box& box);
  void RebuildSplatsInBox(const QTK::Box& box);
  // Every merged block while "vnx.BuildTerrainLOD" is on, creating the
  // block meshes first when they do not exist.
  void BuildLodPatches();
  // Redraws the passability overlay inside a world box; makes the overlay
  // (one texel per 50-unit cell) the first time "vnx.TerrainDebugDraw" is on.
  void UpdatePassabilityOverlay(const QTK::Box& box);
  i32 GetOverlayWidth() const { return m_overlayWidth; }
  // The overlay texel of a cell's 4-bit passability value.
  static u32 OverlayColor(u32 passability);

  // ---- water (trWaterDraw.cpp)
  // The surface texture "<name>.water.tga" (asynchronous, else static), with a
  // cross-fade of blendTime game-clock ms from the current one (0: at once).
  void SetWaterTexture(const char* name, i32 blendTime);
  // The water of the current view: offscreen is the minimap's plain water.
  void DrawWater(bool offscreen);
  // The weight of the texture being faded out at a game time (1 at the fade's
  // start, 0 at its end); at or after the end the fade is cleared.
  float TakeWaterFade(i32 now);
  bool HasWaterTriangles() const;
  i32 m_waterTexture = -1, m_previousWaterTexture = -1;
  i32 m_waterBlendStart = 0, m_waterBlendEnd = 0;

  // ---- more of the pass state
  RenderDevice* m_renderDevice = nullptr;
  TerrainPatchTree* m_patchTree = nullptr;
  i32 m_visiblePatches = 0, m_shadowPatches = 0;
  u32 m_lodMemory = 0;
  QTK::Matrix4F m_heightScale = QTK::Matrix4F::Identity();
  TerrainRenderer(const TerrainRenderer&) = delete;
  TerrainRenderer& operator=(const TerrainRenderer&) = delete;

  // ---- shared resources
  static void CreateSharedPatchResources(const ZMB::Terrain& terrain, Gfx::Device* device);
  static void ReleaseSharedPatchResources();
  static SharedPatchResources& GetShared();
  // 6936 + 2312 + 1148 once created; never lowered.
  static u32 GetSharedBufferBytes();

  // ---- per-realm buffers
  void CreatePatchBuffers(i32 nx, i32 ny);
  void ReleasePatchBuffers();
  void BuildPatchVertices(i32 px, i32 py, const ZMB::Terrain& terrain);
  void BuildWaterVertices(i32 px, i32 py, const ZMB::Terrain& terrain);
  void BuildWaterIndices(i32 px, i32 py, const ZMB::Terrain& terrain, WaterRange& range);
  // Every patch's words and water triangles, and (with "vnx.BuildTerrainLOD")
  // every merged block, in the construction order.
  // withSplats first builds each patch's splat map (growing the index pool
  // fast), as a realm's renderer does at construction.
  void BuildAllPatches(const ZMB::Terrain& terrain, bool withSplats = false);

  // ---- merged blocks
  // Sizes the list to n meshes; the bytes they take (n x 9664).
  u32 CreateLodPatchBuffers(u32 n);
  void ReleaseLodPatchBuffers();
  void BuildLodPatchVertices(u32 slot, i32 px, i32 py, i32 span, const ZMB::Terrain& terrain);
  void BuildLodPatchIndices(u32 slot);
  // Every merged block that lies wholly on the map, in slot order.
  void BuildLodPatches(const ZMB::Terrain& terrain);
  void BindLodPatch(u32 slot);
  bool IsLodPatchValid(u32 slot) const;
  u32 GetLodPatchCount() const { return static_cast<u32>(m_lod.size()); }
  // Slots of all spans for an nx by ny map (m = max(nx, ny)): (m/16)^2 +
  // (m/8)^2 + (m/4)^2 + (m/2)^2, and the first slot of one span.
  static u32 LodSlotCount(i32 nx, i32 ny);
  static u32 LodSlotBase(i32 span, i32 nx, i32 ny);

  // ---- caches in the realm's terrain pack. Loading first checks that
  // "lod.ltl.vb", "unique.ltl.vb" and "water.ltl.vb" exist with exactly the
  // sizes this realm implies; otherwise it logs the file and changes nothing.
  // Both answer false on a refusal or a pack error (logged).
  bool LoadVertexBuffers(const char* folder);
  bool SaveVertexBuffers(const char* folder);

  // ---- splat maps: one DXT1 texture per type slot (one texel per cell,
  // green = the type's weight 0, 128 or 255) with its mip chain, shared by
  // every renderer, and per patch and type a splat entry.
  void AllocateSplatTable(i32 types);
  static void ReleaseSplatTextures();
  static Gfx::Texture* GetSplatTexture(i32 slot);
  static i32 GetSplatSlotCount();
  static void LockSplat();
  static void UnlockSplat();
  static SplatStats& GetSplatStats();
  void BuildSplatMap(i32 px, i32 py, bool updateTextures, bool growFast, const ZMB::Terrain& terrain);
  void StoreSplatIndices(SplatEntry& entry, const QTK::u16* indices, u32 n, bool growFast);
  static void SyncSplatIndexBuffer();
  // Empties the shared index pool, its copy and its index buffer: the last
  // renderer does so when it goes, since the buffer belongs to the device.
  static void ReleaseSplatIndices();
  SplatEntry& GetSplatEntry(i32 px, i32 py, i32 slot) {
    return m_splatEntries[(static_cast<size_t>(py) * m_nx + px) * m_splatTypes + slot];
  }
  static BWList& GetSplatPool();
  static const std::vector<QTK::u16>& GetSplatIndexCopy();
  static IndexBuffer& GetSplatIndexBuffer();
  // Whether a type slot draws without a fringe (the type it shows is
  // vertical); the terrain-type table by default.
  using VerticalQuery = bool (*)(i32 slot);
  static void SetVerticalQuery(VerticalQuery query);
  // The splat cache in the terrain pack: one DDS file per slot that has a map.
  // Loading replaces every slot (a slot without a decodable file stays empty);
  // both answer false on a pack error (logged).
  static bool LoadSplatTextures(const char* folder);
  static bool SaveSplatTextures(const char* folder);

  // ---- state
  i32 GetPatchColumns() const { return m_nx; }
  i32 GetPatchRows() const { return m_ny; }
  VertexBuffer& GetTerrainData() { return m_terrainData; }
  VertexBuffer& GetWaterData() { return m_waterData; }
  IndexBuffer& GetWaterIndices() { return m_waterIndices; }
  const std::vector<QTK::u16>& GetWaterIndexCopy() const { return m_waterCopy; }
  BWList& GetWaterRangeList() { return m_waterRanges; }
  WaterRange& GetWaterRange(i32 px, i32 py) { return m_waterRecords[static_cast<size_t>(py) * m_nx + px]; }
  LodMesh& GetLodMesh(u32 slot) { return *m_lod[slot]; }

  // ---- drawing steps (trTerrainDraw.cpp). Each walks the current view's
  // patch records and draws one patch per record with the terrain effect,
  // whose passes it picks by index.
  // The textured layers: the base layer over the whole of each near single
  // patch, then every other layer blended in through its splat map.
  void DrawLayers(bool forceAll);
  void DrawCloudsShadow(bool forceAll, bool offscreen);
  // Single and merged patches with the baked texture of the whole map.
  void DrawBakedPatches();
  void DrawBakedLodPatches();
  void DrawDebugOverlay();
  // The visible records within the shadow range of the given view, with the
  // "terrain" depth-bias set and the given cull mode.
  void DrawShadowCasters(RenderView* view, u32 cullMode);
  void BeginLayerPass(Shader* shader, i32 layer, bool first);
  void SetPatchWorld(const TerrainPatchRecord& record, Shader* shader);
  void SetPatchLights(const std::vector<i32>& lights, Shader* shader);
  // The height-fog coefficients over a water height h (render units).
  static QTK::Vector4F GetHeightFogCoef(float h);

  // ---- what the drawing steps read of the renderer's pass set-up
  // The shader variant of a light count (0..7) and height fog.
  Shader* GetTerrainShader(i32 lightCount, bool heightFog);
  RenderView* m_currentView = nullptr;
  const ZMB::Terrain* m_terrain = nullptr;
  const TerrainSystem* m_system = nullptr;   // the per-patch water heights
  TerrainTypeTextures* m_textureSet = nullptr;
  i32 m_typeCount = 0;
  float m_patchSize = 32.0f;
  float m_bakedFarSq = 0.0f, m_bakedNearSq = 0.0f, m_drawRangeSq = 0.0f;
  i32 m_slotBase16 = 0, m_slotBase8 = 0, m_slotBase4 = 0, m_slotBase2 = 0;
  i32 m_bakedPatches = 0, m_lodPatches2 = 0, m_lodPatches4 = 0, m_lodPatches8 = 0, m_lodPatches16 = 0;
  // The passability overlay's texture (null while there is none).
  Gfx::Texture* m_overlayTexture = nullptr;
  // The baked texture of the whole map (null while there is none).
  Gfx::Texture* m_bakedTexture = nullptr;

 private:
  // The words of a data buffer as one byte image (patch-index order).
  bool ReadBuffer(VertexBuffer& buffer, u32 bytes, std::vector<u8>& out);
  bool WriteBuffer(VertexBuffer& buffer, const u8* data, u32 bytes);

  i32 m_nx = 0, m_ny = 0;
  VertexBuffer m_terrainData;
  VertexBuffer m_waterData;
  IndexBuffer m_waterIndices;
  BWList m_waterRanges;
  std::vector<QTK::u16> m_waterCopy;
  std::vector<WaterRange> m_waterRecords;
  std::vector<std::unique_ptr<LodMesh>> m_lod;
  i32 m_splatTypes = 0;
  std::vector<SplatEntry> m_splatEntries;
  // Only the renderer of a realm owns a texture set and patch-tree links.
  bool m_ownsTextureSet = false;
  i32 m_overlayWidth = 0;
};

// What the water reads of the clocks and of the engine's water targets: the
// game and animation clocks (the global session's by default; null restores
// them) and the reflection and refraction textures (null while a target is
// missing or lost; without a query both are null).
using WaterClock = i32 (*)();
void SetWaterClock(WaterClock gameTime, WaterClock animTime);
using WaterTargetQuery = Gfx::BaseTexture* (*)();
void SetWaterTargets(WaterTargetQuery reflection, WaterTargetQuery refraction);

// The point-light query for a light id: its position and parameter vectors
// (an id that is not registered gives (0, 0, 0, 1) and (0, 0, 0, 2)).
void GetPointLight(i32 id, float* position, float* params);
// Where GetPointLight asks (null: no light is registered).
using PointLightQuery = void (*)(i32 id, float* position, float* params);
void SetPointLightQuery(PointLightQuery query);
// The "terrain" depth-bias set: its depth bias and slope-scaled depth bias.
void GetTerrainShadowBias(float& depthBias, float& slopeBias);

// The realm's terrain pack: the folder string followed by "terrain.tpk",
// opened (or created and formatted) as a block pool with a pack file system
// over it; one pack at a time, process-wide, until CloseTerrainPack flushes
// and releases it. Throws the pool's or the file system's error.
QTK::RCPtr<QTK::IFileSystem> OpenTerrainPack(const char* folder);
void CloseTerrainPack();

}  // namespace VNX
