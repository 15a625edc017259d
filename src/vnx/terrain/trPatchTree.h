// The terrain patch quadtree: per view, which 16 by 16-cell patches are drawn
// and at which level of detail; a pyramid of water flags over 800-unit cells
// for the water-reflection view; and one list of render objects per patch.
//
// The tree is complete over a square of (root vertex count - 1) cells, a power
// of two, whose leaves are patches; on a smaller or non-square map the leaves
// past the last whole patch are never listed. Node boxes and camera positions
// are render units (world / 100), boxes handed in are world units.
//
// Threads: the culling walk runs on the thread that builds the frame, the two
// update operations on the presenting thread at the start of a frame, never at
// the same time (the engine's frame order). Only the object lists and the
// objects' patch handles are guarded, by the tree's recursive lock.
#pragma once
#include <mutex>
#include <vector>

#include "qtk/sys/math/crIntersect.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {
class Terrain;
}

namespace VNX {

class IRenderObj;
class RenderView;

class TerrainPatchTree {
 public:
  static constexpr int kWaterLevels = 7;
  static constexpr QTK::i32 kWaterCell = 800;  // world units per level-0 water cell
  static constexpr size_t kMaxObjectsPerPatch = 65534;
  // The patch handle keeps column and row in 8 bits each.
  static constexpr QTK::i32 kMaxGridSize = 256;

  struct Node {
    float minZ = 0.0f, maxZ = 0.0f;  // render units
    QTK::u8 merged = 0;
  };

  explicit TerrainPatchTree(const ZMB::Terrain* terrain);
  ~TerrainPatchTree();
  TerrainPatchTree(const TerrainPatchTree&) = delete;
  TerrainPatchTree& operator=(const TerrainPatchTree&) = delete;

  // Fills the view's patch list for this frame.
  void CollectVisible(RenderView& view);
  // Appends a visible single-patch record without any test (top-down passes).
  static void AddPatchRecord(RenderView& view, QTK::i32 px, QTK::i32 py);

  // Refresh the height bounds and the water pyramid after an edit inside a
  // world box.
  void UpdateNodeBounds(const QTK::Box& box);
  void UpdateWaterCells(const QTK::Box& box);
  // Whether the pyramid shows water in a world rectangle.
  bool HasWater(const QTK::Box& rect) const;
  // The water-reflection test of a node box (render units) against the
  // current view's unmirrored eye and the water level.
  bool IsVisibleInReflection(const QTK::BoxF& box) const;

  // Files a render object under the patch below a position in render units,
  // moving it when its patch changed.
  void UpdateObject(IRenderObj* obj, const QTK::Vector3F& position);
  void RemoveObject(IRenderObj* obj);
  // The objects filed under a patch; hold GetLock while reading them.
  const std::vector<IRenderObj*>& GetObjects(QTK::i32 px, QTK::i32 py) const {
    return m_objects[static_cast<size_t>(py) * m_gridSize + px];
  }
  std::recursive_mutex& GetLock() { return m_lock; }

  // The water level (render units) the reflection test compares with; the
  // terrain system sets it from its own.
  void SetWaterLevel(float level) { m_waterLevel = level; }
  float GetWaterLevel() const { return m_waterLevel; }

  QTK::i32 GetGridSize() const { return m_gridSize; }
  QTK::i32 GetPatchColumns() const { return m_patchColumns; }
  QTK::i32 GetPatchRows() const { return m_patchRows; }
  QTK::i32 GetLevelCount() const { return m_levelCount; }
  QTK::i32 GetRootVertexCount() const { return m_rootVertices; }
  QTK::i32 GetRootSize() const { return m_rootSize; }
  const std::vector<Node>& GetNodes() const { return m_nodes; }
  QTK::i32 GetWaterWidth(int level) const { return m_waterW[level]; }
  QTK::i32 GetWaterHeight(int level) const { return m_waterH[level]; }
  QTK::u8 GetWaterCell(int level, QTK::i32 x, QTK::i32 y) const {
    return m_water[level][static_cast<size_t>(y) * m_waterW[level] + x];
  }
  // The slot table of the last walk: -1 no record, k the record's index, and
  // grid size squared for a patch inside a merged block.
  QTK::i32 GetSlot(QTK::i32 px, QTK::i32 py) const { return m_slots[static_cast<size_t>(py) * m_gridSize + px]; }

  // The squared horizontal distance from the camera of the last walk to the
  // area of a block of span by span patches.
  float PatchDistanceSq(QTK::i32 px, QTK::i32 py, QTK::i32 span) const;

 private:
  void BuildNode(QTK::i32 index, QTK::i32 level, QTK::i32 x, QTK::i32 y, QTK::i32 size);
  void LeafBounds(Node& node, QTK::i32 x, QTK::i32 y, QTK::i32 size) const;
  void CullNode(QTK::i32 index, QTK::BoxF box, QTK::i32 planeMask, QTK::i32 x, QTK::i32 y, QTK::i32 size,
                bool parentSplit);
  void AddPatch(QTK::i32 px, QTK::i32 py, QTK::i32 span, QTK::i32 planeMask, float minZ, float maxZ);
  void RefreshBounds(QTK::i32 index, QTK::i32 x, QTK::i32 y, QTK::i32 size, QTK::i32 x0, QTK::i32 y0,
                     QTK::i32 x1, QTK::i32 y1);
  bool AnyWater(int level, QTK::i32 x0, QTK::i32 y0, QTK::i32 x1, QTK::i32 y1) const;

  std::recursive_mutex m_lock;
  RenderView* m_view = nullptr;
  const ZMB::Terrain* m_terrain;
  std::vector<Node> m_nodes;
  QTK::i32 m_levelCount = 0;
  QTK::i32 m_gridSize = 0;
  std::vector<QTK::i32> m_slots;
  std::vector<std::vector<IRenderObj*>> m_objects;
  QTK::i32 m_cameraX = 0, m_cameraY = 0;
  float m_cameraXf = 0.0f, m_cameraYf = 0.0f;
  QTK::i32 m_shadowRangeSq = 0;
  QTK::i32 m_rootSize = 0;
  QTK::i32 m_rootVertices = 0;
  QTK::i32 m_waterW[kWaterLevels] = {};
  QTK::i32 m_waterH[kWaterLevels] = {};
  std::vector<QTK::u8> m_water[kWaterLevels];
  QTK::i32 m_patchColumns = 0, m_patchRows = 0;
  float m_waterLevel = 0.0f;
};

}  // namespace VNX
