// The renderer's side of the current realm's terrain: the patch tree, a
// water height per patch and the water level of the nearest visible patch
// with water, the minimap's normal texture (one texel per cell) and its
// 256 by 256 "minimap" target, the animated water frames, and the bake and
// type-texture requests. Its per-frame upkeep takes the three changed boxes
// that terrain edits leave in the terrain data and refreshes only what lies
// under them; the two whole-map rebuilds (minimap image and baked texture)
// are throttled in time.
//
// One instance at a time, owned by the renderer's engine object; every
// operation runs on the presenting thread. The upkeep takes each changed box
// under the global Lua lock (edits extend the boxes under it on other
// threads), holding the lock only for the copy.
#pragma once
#include <memory>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/terrain/trPatchRange.h"
#include "vnx/terrain/trPatchTree.h"

namespace ZMB {
class Terrain;
class IMap;
class GameObject;
}  // namespace ZMB

namespace VNX {

namespace Gfx = Platform::Gfx;
class GrassRenderer;
class RenderDevice;
class RenderParams;
class RenderView;
class TerrainRenderer;
class TerrainSystem;
struct TerrainPatchRecord;

// The baked terrain texture as the upkeep's bake step sees it: whether its
// render target exists with valid content, marking that content valid, and
// rebuilding a world box of it.
class ITerrainBake {
 public:
  virtual ~ITerrainBake() = default;
  virtual bool IsTargetValid() = 0;
  virtual void MarkTargetValid() = 0;
  virtual void Update(const QTK::Box& box, TerrainSystem& system) = 0;
};

class TerrainSystem {
 public:
  static constexpr int kMaxWaterFrames = 70;
  static constexpr QTK::u32 kMinimapSize = 256;
  // The side of the baked texture of the whole map (texels).
  static constexpr QTK::i32 kBakedSize = 2048;
  // Throttles of the whole-map rebuilds (advanced time, ms).
  static constexpr QTK::i64 kBakeInterval = 1000;
  static constexpr QTK::i64 kBakeAfterMinimap = 500;

  TerrainSystem();
  ~TerrainSystem();
  TerrainSystem(const TerrainSystem&) = delete;
  TerrainSystem& operator=(const TerrainSystem&) = delete;

  // Builds everything for the realm's terrain and its first and second object
  // maps. The parameter block is not used here.
  TerrainSystem* Init(ZMB::Terrain* terrain, ZMB::IMap* objectMap, ZMB::IMap* smallObjectMap,
                      RenderDevice* renderDevice, RenderParams* renderParams);
  // Releases what the instance owns; safe to call twice.
  void Done();

  // ---- per frame
  void UpdateDirtyRegions();
  void RefreshTypeTexturesIfRequested();
  // The grass renderer's frame-start upkeep and its release of changed cells
  // (scene build).
  void UpdateGrass();
  void RebuildGrassCells();
  // The water level from a view's visible single patches.
  void UpdateWaterLevel(const RenderView& view);

  // ---- requests
  void RequestBake() { m_bakeRequest = true; }
  void RequestTypeTextureRefresh() { m_typeTextureRequest = true; }
  bool IsBakeRequested() const { return m_bakeRequest; }
  bool IsTypeTextureRefreshRequested() const { return m_typeTextureRequest; }

  // ---- queries
  // The "minimap" target's texture, null when it is missing or lost.
  Gfx::Texture* GetMinimapTexture() const;
  Gfx::Texture* GetNormalTexture() const { return m_normalTexture; }
  QTK::i32 GetMinimapTarget() const { return m_minimapTarget; }
  // The patches the last minimap pass listed.
  const PatchRange& GetLastMinimapRange() const { return m_lastMinimapRange; }
  // A block of 2^level by 2^level patches from (px, py): the mean of their
  // water heights in render units (dry patches count 0).
  float GetMergedWaterHeight(QTK::i32 px, QTK::i32 py, QTK::i32 level) const;
  QTK::u16 GetPatchWaterHeight(QTK::i32 px, QTK::i32 py) const {
    return m_patchWater[static_cast<size_t>(py) * m_patchColumns + px];
  }
  float GetWaterLevel() const { return m_waterLevel; }
  QTK::i32 GetWaterFrameCount() const { return m_waterFrameCount; }
  QTK::i32 GetWaterFrame(QTK::i32 index) const { return m_waterFrames[index]; }
  TerrainPatchTree* GetPatchTree() const { return m_patchTree.get(); }
  TerrainRenderer* GetRenderer() const { return m_renderer.get(); }
  GrassRenderer* GetGrassRenderer() const { return m_grass.get(); }
  ZMB::Terrain* GetTerrain() const { return m_terrain; }
  ZMB::IMap* GetObjectMap() const { return m_objectMap; }
  ZMB::IMap* GetSmallObjectMap() const { return m_smallObjectMap; }

  // The baked texture's seam; null until one is installed (not owned).
  void SetBake(ITerrainBake* bake) { m_bake = bake; }

  // ---- the object pass of a view (trVisiblePatches.cpp): the objects of
  // its patch records go to the installed culler (trObjectPass.h). Runs on
  // the thread that builds the frame and takes the global Lua lock.
  void UpdateVisiblePatches(RenderView& view);
  void CreateQueuedRenderObjects(ZMB::IMap* map);
  void CullMapObjects(const TerrainPatchRecord& record, bool withinFadeRadius);
  void CullSmallObjects(const TerrainPatchRecord& record);
  void CullObjectList(const std::vector<ZMB::GameObject*>& list, float distance);
  void SubmitPatchRenderObjects(const TerrainPatchRecord& record);
  RenderView* GetCurrentView() const { return m_currentView; }

  // ---- forwarded to the patch tree
  void CollectVisible(RenderView& view);
  void UpdateObject(IRenderObj* renderObj, const QTK::Vector3F& position);
  void RemoveObject(IRenderObj* renderObj);

  // ---- forwarded to the terrain renderer
  void BeginPass(RenderView* view);
  void AddPassStats();
  void CollectPatchLights(RenderView& view);
  void RequestLayerTextures(RenderView& view);
  void BuildLodPatches();

  // ---- handlers of the upkeep (world boxes)
  void OnHeightsChanged(const QTK::Box& box);
  void OnTypesChanged(const QTK::Box& box);
  void OnPassabilityChanged(const QTK::Box& box);
  void UpdateNormalTexture(const QTK::Box& box);
  void UpdatePatchWaterHeights(const QTK::Box& box);
  void RenderMinimapTerrain(const QTK::Box& box);

  void LoadWaterFrames();

  // The splat maps' cache in the realm's terrain pack (the renderer's maps).
  bool LoadSplatTextures(const char* folder);
  bool SaveSplatTextures(const char* folder);

  // The process-wide throttle clocks (they outlive a realm change).
  static QTK::i64 GetLastMinimapRebuildTime();
  static QTK::i64 GetLastBakeTime();
  static void ResetRebuildTimes();

 private:
  // Copies one of the terrain's changed boxes and empties it, under the
  // global Lua lock; false when it was empty.
  bool TakeBox(QTK::Box& (*select)(ZMB::Terrain&), QTK::Box& out);

  RenderView* m_currentView = nullptr;
  ZMB::Terrain* m_terrain = nullptr;
  ZMB::IMap* m_objectMap = nullptr;
  ZMB::IMap* m_smallObjectMap = nullptr;
  std::unique_ptr<TerrainPatchTree> m_patchTree;
  std::unique_ptr<TerrainRenderer> m_renderer;
  std::unique_ptr<GrassRenderer> m_grass;
  RenderDevice* m_renderDevice = nullptr;
  QTK::i32 m_minimapTarget = -1;
  bool m_bakeRequest = false;
  Gfx::Texture* m_normalTexture = nullptr;
  bool m_typeTextureRequest = false;
  std::vector<ZMB::GameObject*> m_collected;
  std::vector<QTK::u16> m_patchWater;
  QTK::i32 m_patchColumns = 0, m_patchRows = 0;
  float m_waterLevel = 0.0f;
  QTK::i32 m_waterFrames[kMaxWaterFrames] = {};
  QTK::i32 m_waterFrameCount = 0;
  ITerrainBake* m_bake = nullptr;
  PatchRange m_lastMinimapRange;
};

// A size by size R5G6B5 render-target texture with a D16 depth buffer, the
// kind the terrain's top-down images draw into; its id.
QTK::i32 CreateTerrainImageTarget(QTK::u32 size, const char* name);

// The texture id of the water frame shown at a game time: the period is
// "vnx.WaterAnimDuration" (0 or less shows frame 0), the frames those loaded
// at construction, at most "vnx.WaterAnimFrames".
QTK::i32 GetAnimatedTextureFrame(QTK::u32 time, const TerrainSystem& terrainSystem);

}  // namespace VNX
