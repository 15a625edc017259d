// The grass renderer of one realm: around the camera it turns the packed grass
// instances of each visible 3200-unit grass cell into batches in shared
// vertex/index buffer slots, one grass render object per material and slot,
// filed in the terrain patch tree at the cell's centre. Cells are shown,
// hidden beyond the fade range, built on first sight and released when their
// grass changes, when their slots are reclaimed, when the slot buffer sizes
// change and on device loss; they build again on demand.
//
// The scene build prepares cells (under the global Lua lock, reading the
// cells without the grass lock); releasing, the frame-start upkeep and the
// dirty-cell step take the grass lock. Render objects released during the
// scene build are parked and deleted at the next frame start.
#pragma once
#include <memory>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/stats/crStats.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/grass/grGrassRenderObj.h"
#include "vnx/grass/grGrassVertex.h"

namespace ZMB {
class Terrain;
}

namespace VNX {

class Material;
class RenderDevice;
class TerrainPatchTree;

class GrassRenderer : public DeviceLostRestorer {
 public:
  static constexpr QTK::i32 kStatsOrderKey = 550;

  // Clears the straight-up cache, makes the grass vertex declaration (a
  // failure on a device is fatal), snapshots the buffer sizes, makes
  // "vnx.DefaultGrassSlots" slots with their buffers and reads the realm's
  // grass classes. The device argument is not needed.
  GrassRenderer(ZMB::Terrain* terrain, RenderDevice* device);
  // Releases every cell, the slots, the class geometries, the materials and
  // the declaration.
  ~GrassRenderer() override;
  GrassRenderer(const GrassRenderer&) = delete;
  GrassRenderer& operator=(const GrassRenderer&) = delete;

  // The tree the cells' render objects are filed in (not owned).
  void SetPatchTree(TerrainPatchTree* tree) { m_patchTree = tree; }

  // Frame start: deletes the parked render objects, brings every used slot's
  // last-used frame up to its objects' last-drawn frames and remakes the pool
  // when a buffer size variable changed.
  void Update();
  // Scene build: releases (parking their objects) the cells whose grass
  // changed, then empties the terrain's list of changed cells.
  void RebuildDirtyCells();
  // Once per frame per grass cell under a visible patch of the main view:
  // hides, shows or builds the cell. `distance` is the 3D camera distance,
  // `distanceSq` the squared horizontal one (renderer units).
  void PrepareCell(QTK::i32 x, QTK::i32 y, float distance, float distanceSq);
  void ReleaseCell(QTK::i32 x, QTK::i32 y, bool park);

  // A free slot, else one not used this frame (its cell released), else a new
  // one while the pool is below "vnx.MaxGrassSlots"; null when none.
  GrassSlot* AcquireSlot();
  // The index of the first listed material that batches with this one, else
  // the new last index.
  QTK::u8 FindOrAddMaterial(const QTK::RCPtr<Material>& material);
  void AttachCellObjects(GrassSlot& slot, const std::vector<GrassRenderObj*>& objects);

  // Device loss: every cell released, every slot's device buffers freed.
  void OnDeviceLost() override;
  bool OnDeviceReset(int) override { return true; }

  // The renderer the terrain's object pass prepares cells of (the last one
  // made; null when none lives) and the hook it is reached through.
  static GrassRenderer* GetCurrent();
  static void PrepareCurrentCell(QTK::i32 x, QTK::i32 y, float distance, float distanceSq);

  // ---- inspection
  const std::vector<std::unique_ptr<GrassSlot>>& GetSlots() const { return m_slots; }
  const std::vector<GrassClassEntry>& GetClasses() const { return m_classes; }
  std::vector<GrassClassEntry>& GetClasses() { return m_classes; }
  const std::vector<QTK::RCPtr<Material>>& GetMaterials() const { return m_materials; }
  const std::vector<GrassRenderObj*>& GetParked() const { return m_parked; }
  // The slots of the cell that are in use, in pool order.
  std::vector<GrassSlot*> GetCellSlots(QTK::i32 x, QTK::i32 y) const;

 private:
  // Adds nothing to the statistics report.
  class Stats : public QTK::StatsSender {
   public:
    Stats() : QTK::StatsSender(kStatsOrderKey) {}
    void Update() override {}
    std::string GetStats(float, int) override { return std::string(); }
  };

  // A slot for cell (x, y) with its buffers, in use and used now; null when
  // the pool has none.
  GrassSlot* TakeSlot(QTK::i32 x, QTK::i32 y);
  void LoadClasses();
  void MakeSlots(bool withBuffers);

  Stats m_stats;
  ZMB::Terrain* m_terrain = nullptr;
  TerrainPatchTree* m_patchTree = nullptr;
  std::vector<GrassClassEntry> m_classes;
  std::vector<QTK::RCPtr<Material>> m_materials;
  std::vector<std::unique_ptr<GrassSlot>> m_slots;
  std::vector<GrassRenderObj*> m_parked;
  // Scratch of the cell builds, kept between calls.
  std::vector<QTK::u32> m_packed;
  std::vector<std::vector<ZMB::GrassRecord>> m_buckets;
  std::vector<ZMB::GrassRecord> m_selected;
  std::vector<GrassSlot*> m_cellSlots;
  std::vector<GrassRenderObj*> m_cellObjects;
};

}  // namespace VNX
