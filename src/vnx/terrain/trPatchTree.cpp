/*
 * Keeps a quadtree of height bounds over the terrain's patches, a pyramid of water flags and, for
 * each patch, a list of render objects. A visibility walk starts at the root, drops nodes outside
 * the frustum or without water to mirror them, and writes patch records into the view, with
 * distant nodes merged into one record. The walk reads the stored bounds and flags, not the
 * terrain's heights, so both must be updated after an edit. Only the filing of objects takes the
 * lock.
 */
#include "vnx/terrain/trPatchTree.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/gr/vnxDebugRender.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/math/vnxFrustum.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/terrain/trPatchRange.h"
#include "vnx/view/reRenderView.h"
#include "zmb/map/mpTerrain.h"

namespace VNX {

using QTK::i32;
using QTK::i64;
using QTK::u16;
using QTK::u32;
using QTK::u8;

namespace {

// Truncation toward zero, saturated to the 32-bit range; NaN gives 0.
i32 TruncToInt(float v) {
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2^31, so everything from there up saturates and the cast
  // below stays in range.
  if (v >= 2147483520.0f) return 0x7fffffff;
  if (v <= -2147483648.0f) return static_cast<i32>(0x80000000u);
  return static_cast<i32>(v);
}

u16 TruncToU16(float v) {
  // Written as a negated comparison so that NaN ends here too and never reaches the cast.
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<u16>(v);
}

// Trailing zero bits of a non-negative coordinate, 28 for 0.
int AlignmentBits(i64 c) {
  // Zero is aligned to every power of two, and the loop below would never end on it. HasWater
  // lowers the 28 until the block fits. Otherwise 12 (binary 1100) gives 2.
  if (c == 0) return 28;
  int k = 0;
  while (((c >> k) & 1) == 0) ++k;
  return k;
}

// Index into the level-of-detail variables of a merged span (2, 4, 8, 16).
int LodIndex(i32 span) {
  switch (span) {
    case 2: return 0;
    case 4: return 1;
    case 8: return 2;
    case 16: return 3;
    default: return -1;
  }
}

}  // namespace

// The tree is square and a power of two wide, whatever the map's shape. A terrain of 201 by 161
// vertices has 200 cells on its longer side, raised to 256, so the root spans 257 vertices and 16
// by 16 patches. That takes 5 levels and 1 + 4 + 16 + 64 + 256 = 341 nodes. Nodes past the map's
// edge exist but yield no patches.
TerrainPatchTree::TerrainPatchTree(const ZMB::Terrain* terrain) : m_terrain(terrain) {
  const i32 w = terrain->width, h = terrain->height;
  m_patchColumns = PatchColumns(*terrain);
  m_patchRows = PatchRows(*terrain);

  const i32 larger = std::max(terrain->mapWidth, terrain->mapHeight);
  // The root size in world units is rounded up in hundreds: a side of 40000 gives 400, then 512,
  // then 51200.
  const u32 r = NextPowerOfTwo(static_cast<u32>(TruncToInt(static_cast<float>(larger) * 0.01f)));
  m_rootSize = TruncToInt(static_cast<float>(r) * 100.0f);
  m_rootVertices = static_cast<i32>(NextPowerOfTwo(static_cast<u32>(std::max(w, h) - 1))) + 1;
  m_gridSize = m_rootVertices / kPatchCells;
  // The terrain data allows at most 2048 vertices a side: 128 patches.
  assert(m_gridSize <= kMaxGridSize);

  m_levelCount = 1;
  i64 cells = 1;
  const i64 patches = static_cast<i64>(m_gridSize) * m_gridSize;
  while (cells < patches) {
    ++m_levelCount;
    cells *= 4;
  }
  i64 nodeCount = 0;
  for (i64 k = 0, n = 1; k < m_levelCount; ++k, n *= 4) nodeCount += n;
  m_nodes.resize(static_cast<size_t>(nodeCount));
  BuildNode(0, 1, 0, 0, m_rootVertices - 1);

  m_slots.assign(static_cast<size_t>(patches), -1);
  m_objects.resize(static_cast<size_t>(patches));

  // Level-0 water cells per side, raised to a power of two; every level keeps
  // at least one cell per side so that the coarse levels of a small or
  // non-square map still exist.
  const i32 ww = static_cast<i32>(NextPowerOfTwo(static_cast<u32>((terrain->mapWidth + kWaterCell - 1) / kWaterCell)));
  const i32 wh = static_cast<i32>(NextPowerOfTwo(static_cast<u32>((terrain->mapHeight + kWaterCell - 1) / kWaterCell)));
  for (int k = 0; k < kWaterLevels; ++k) {
    m_waterW[k] = ww == 0 ? 0 : std::max(1, ww >> k);
    m_waterH[k] = wh == 0 ? 0 : std::max(1, wh >> k);
    m_water[k].assign(static_cast<size_t>(m_waterW[k]) * m_waterH[k], 0);
  }
  // Needs the arrays of all levels in place, since it fills level 0 and derives the others from
  // it.
  UpdateWaterCells(terrain->GetMapBox());
}

TerrainPatchTree::~TerrainPatchTree() = default;

// The children of node i sit at 4 * i + 1 to 4 * i + 4, so no links are stored. Bounds are
// gathered on the way back up, after all four children are done. The node array has its full size
// before the first call and must not grow during the recursion, because references into it are
// held.
void TerrainPatchTree::BuildNode(i32 index, i32 level, i32 x, i32 y, i32 size) {
  Node& node = m_nodes[static_cast<size_t>(index)];
  if (level == m_levelCount) {
    LeafBounds(node, x, y, size);
    node.merged = 1;
    return;
  }
  const i32 half = size / 2;
  BuildNode(4 * index + 1, level + 1, x, y, half);
  BuildNode(4 * index + 2, level + 1, x + half, y, half);
  BuildNode(4 * index + 3, level + 1, x, y + half, half);
  BuildNode(4 * index + 4, level + 1, x + half, y + half, half);
  Node& n = m_nodes[static_cast<size_t>(index)];
  n.minZ = m_nodes[static_cast<size_t>(4 * index + 1)].minZ;
  n.maxZ = m_nodes[static_cast<size_t>(4 * index + 1)].maxZ;
  for (i32 c = 2; c <= 4; ++c) {
    const Node& child = m_nodes[static_cast<size_t>(4 * index + c)];
    n.minZ = std::min(n.minZ, child.minZ);
    n.maxZ = std::max(n.maxZ, child.maxZ);
  }
  n.merged = 0;
}

// Reads the vertices from x to x + size inclusive, so neighbouring leaves share their border
// vertices and the surface between them is covered by both. The minimum comes from the ground
// alone, the maximum from ground and water. Heights are hundredths: 1234 becomes 12.34.
void TerrainPatchTree::LeafBounds(Node& node, i32 x, i32 y, i32 size) const {
  const ZMB::Terrain& t = *m_terrain;
  if (x >= t.width || y >= t.height) {
    node.minZ = node.maxZ = 0.0f;
    return;
  }
  u16 lo = 0xFFFF, hi = 0;
  const i32 xe = std::min(x + size, t.width - 1), ye = std::min(y + size, t.height - 1);
  for (i32 j = y; j <= ye; ++j) {
    const size_t row = static_cast<size_t>(j) * t.width;
    for (i32 i = x; i <= xe; ++i) {
      const u16 v = t.visible[row + i], wv = t.water[row + i];
      lo = std::min(lo, v);
      hi = std::max(hi, std::max(v, wv));
    }
  }
  node.minZ = static_cast<float>(lo) * 0.01f;
  node.maxZ = static_cast<float>(hi) * 0.01f + static_cast<float>(Var::MaxVisHeight.Get());
}

// ---- culling

void TerrainPatchTree::CollectVisible(RenderView& view) {
  view.terrain.clear();
  if (m_gridSize == 0) return;  // no whole patch on a map this small
  // For the length of a walk a slot is -1 while its patch has no record, the record's index in the
  // view's list once it has one, or n * n when a merged patch covers it.
  std::fill(m_slots.begin(), m_slots.end(), -1);
  const QTK::Vector3F& cam = view.view.frame.position;
  m_cameraXf = cam.x;
  m_cameraYf = cam.y;
  m_cameraX = TruncToInt(cam.x);
  m_cameraY = TruncToInt(cam.y);
  const float s = view.params ? view.params->GetFloat(RenderParams::kShadowmapRange) : 0.0f;
  // Without view parameters the range is 0, and as no squared distance is below 0, no patch is
  // flagged as in shadow range.
  m_shadowRangeSq = TruncToInt(s * s);
  // The node boxes of "vnx.TerrainAABB" are tested against depth, not written.
  Gr::SetZWrite(false);
  Gr::SetZTest(true);
  // CullNode, AddPatch and the reflection test read the view from this member, so it must be set
  // before the walk and is cleared after it.
  m_view = &view;
  const float root = static_cast<float>(m_rootSize) * 0.01f;
  CullNode(0, QTK::BoxF{{0.0f, 0.0f, 0.0f}, {root, root, 0.0f}}, kCullAllPlanes, 0, 0, m_rootVertices - 1, false);
  m_view = nullptr;
}

// Walks one node and either drops it, records it as a patch, or goes on to its four children. The
// box is in render units and arrives with a z of 0, filled in here from the stored bounds; x, y
// and size count vertices and must describe the same square. parentSplit tells that a node above
// was merged in the last walk that reached it and has been split in this one.
void TerrainPatchTree::CullNode(i32 index, QTK::BoxF box, i32 planeMask, i32 x, i32 y, i32 size,
                                bool parentSplit) {
  Node& node = m_nodes[static_cast<size_t>(index)];
  box.min.z = node.minZ;
  box.max.z = node.maxZ;
  const i32 cull = m_view->frustum.CullBox(box, planeMask);
  if (cull == kCullOutside) return;
  // The children are tested only with the mask that came back for this box.
  planeMask = cull;
  if (m_view->isReflection && !IsVisibleInReflection(box)) return;

  const i32 w = m_terrain->width, h = m_terrain->height;
  const i32 span = size / kPatchCells;
  const int lod = LodIndex(span);
  if (lod >= 0 && Var::BuildTerrainLOD.Get() != 0 && Var::UseTerrainLOD.Get() != 0 && Var::UseLOD[lod].Get() != 0) {
    // The modifier works as a percentage: a distance of 200 with a modifier of 50 gives d = 100,
    // and a tolerance of 10 then gives far = 110.
    const float d = Var::LODDistance[lod].Get() * Var::DistanceModifier.Get() * 0.01f;
    const float far = d + Var::LODToleranceTerrain.Get();
    float dist2 = 0.0f;
    const float cx = static_cast<float>(m_cameraX), cy = static_cast<float>(m_cameraY);
    if (m_cameraX < TruncToInt(box.min.x)) dist2 += (cx - box.min.x) * (cx - box.min.x);
    else if (m_cameraX > TruncToInt(box.max.x)) dist2 += (cx - box.max.x) * (cx - box.max.x);
    if (m_cameraY < TruncToInt(box.min.y)) dist2 += (cy - box.min.y) * (cy - box.min.y);
    else if (m_cameraY > TruncToInt(box.max.y)) dist2 += (cy - box.max.y) * (cy - box.max.y);
    if (dist2 > d * d && Var::TerrainAABB.Get() != 0 && !m_view->isReflection) {
      static constexpr u32 kLevelColours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF000000};
      DelayedRenderer::Instance().AddBox(box.min, box.max, kLevelColours[lod]);
    }
    // Between d and far the earlier state decides: with 100 and 110, a merged node at 105 stays
    // merged while a split one stays split, so a camera moving around one distance does not make
    // the patch flip. A merged patch must also lie wholly on the map; a node that crosses the edge
    // is divided further.
    if (dist2 > d * d && x + size <= w - 1 && y + size <= h - 1 &&
        ((node.merged != 0 && !parentSplit) || dist2 > far * far)) {
      node.merged = 1;
      AddPatch(x / kPatchCells, y / kPatchCells, span, planeMask, node.minZ, node.maxZ);
      return;
    }
  }

  if (span == 1) {
    if (Var::TerrainAABB.Get() != 0 && !m_view->isReflection)
      DelayedRenderer::Instance().AddBox(box.min, box.max, 0xFFFFFFFF);
    if (x >= w - 1 || y >= h - 1) return;  // off the map
    // A patch past the last whole one (a map whose cell count is not a
    // multiple of 16) has no entry in the per-patch tables: dropped as well.
    if (x / kPatchCells >= m_patchColumns || y / kPatchCells >= m_patchRows) return;
    AddPatch(x / kPatchCells, y / kPatchCells, 1, planeMask, node.minZ, node.maxZ);
    return;
  }

  // While a node was merged its children were not visited, so their merged flags are out of date.
  // Passing the split down makes them ignore those flags and merge only beyond the far distance.
  const bool childSplit = parentSplit || node.merged != 0;
  node.merged = 0;
  const i32 half = size / 2;
  const float cx = (box.min.x + box.max.x) * 0.5f, cy = (box.min.y + box.max.y) * 0.5f;
  // The children are taken in the order 1, 2, 4, 3, round the centre, so that each shares an edge
  // with the one before. This order also decides the order of the records in the view.
  CullNode(4 * index + 1, QTK::BoxF{{box.min.x, box.min.y, 0}, {cx, cy, 0}}, planeMask, x, y, half, childSplit);
  CullNode(4 * index + 2, QTK::BoxF{{cx, box.min.y, 0}, {box.max.x, cy, 0}}, planeMask, x + half, y, half,
           childSplit);
  CullNode(4 * index + 4, QTK::BoxF{{cx, cy, 0}, {box.max.x, box.max.y, 0}}, planeMask, x + half, y + half, half,
           childSplit);
  CullNode(4 * index + 3, QTK::BoxF{{box.min.x, cy, 0}, {cx, box.max.y, 0}}, planeMask, x, y + half, half,
           childSplit);
}

// Squared distance on the ground from the camera to the patch's rectangle, 0 inside it; a patch is
// 32 render units wide. For camera x 10 and px 2 the near edge is at 64, so the x part is 54 * 54
// = 2916.
float TerrainPatchTree::PatchDistanceSq(i32 px, i32 py, i32 span) const {
  const auto axis = [](float c, float lo, float hi) {
    if (c < lo) return (lo - c) * (lo - c);
    if (c > hi) return (c - hi) * (c - hi);
    return 0.0f;
  };
  return axis(m_cameraXf, 32.0f * static_cast<float>(px), 32.0f * static_cast<float>(px + span)) +
         axis(m_cameraYf, 32.0f * static_cast<float>(py), 32.0f * static_cast<float>(py + span));
}

// Makes sure the patch has a record and marks it visible. A single patch outside a reflection also
// gives records to its up to eight neighbours, which stay without the visible flag unless the walk
// reaches them itself.
void TerrainPatchTree::AddPatch(i32 px, i32 py, i32 span, i32 planeMask, float minZ, float maxZ) {
  std::vector<TerrainPatchRecord>& list = m_view->terrain;
  const i32 n = m_gridSize;
  i32 cx0 = px, cx1 = px, cy0 = py, cy1 = py;
  if (span == 1 && !m_view->isReflection) {
    cx0 = std::max(px - 1, 0);
    cx1 = std::min(px + 1, m_patchColumns - 1);
    cy0 = std::max(py - 1, 0);
    cy1 = std::min(py + 1, m_patchRows - 1);
  }
  if (span > 1) {
    for (i32 r = py; r < py + span && r < n; ++r)
      for (i32 c = px; c < px + span && c < n; ++c)
        if (c != px || r != py) m_slots[static_cast<size_t>(r) * n + c] = n * n;
  }
  const float distance = PatchDistanceSq(px, py, span);
  for (i32 c = cx0; c <= cx1; ++c) {
    for (i32 r = cy0; r <= cy1; ++r) {
      i32& slot = m_slots[static_cast<size_t>(r) * n + c];
      if (slot != -1) continue;
      // One record at most is made for each slot, so an index is always below n * n and cannot be
      // mistaken for the mark of a covered patch.
      slot = static_cast<i32>(list.size());
      TerrainPatchRecord rec;
      rec.px = c;
      rec.py = r;
      rec.minZ = minZ;
      rec.maxZ = maxZ;
      rec.distanceSq = distance;
      list.push_back(std::move(rec));
    }
  }
  const i32 k = m_slots[static_cast<size_t>(py) * n + px];
  if (k < 0 || k >= static_cast<i32>(list.size())) return;
  TerrainPatchRecord& rec = list[static_cast<size_t>(k)];
  rec.flags |= TerrainPatchRecord::kVisible;
  // A record first made for a neighbour carries that neighbour's distance; it gets its own here,
  // along with its mask and span.
  rec.planeMask = static_cast<u32>(planeMask);
  rec.span = span;
  rec.distanceSq = distance;
  // Measured from 31 px + 15 with a half-size of 15, on the first patch only.
  const i64 cx = (62 * static_cast<i64>(px) + 31) / 2, cy = (62 * static_cast<i64>(py) + 31) / 2;
  // For px 2 the centre is (124 + 31) / 2 = 77; a camera at 50 is 27 away, less 15 leaves 12,
  // which adds 144. A camera within 15 of the centre adds nothing.
  const i64 ex = std::llabs(cx - m_cameraX) - 15, ey = std::llabs(cy - m_cameraY) - 15;
  const i64 dist = (ex > 0 ? ex * ex : 0) + (ey > 0 ? ey * ey : 0);
  if (dist < m_shadowRangeSq) rec.flags |= TerrainPatchRecord::kInShadowRange;
  else rec.flags &= static_cast<u8>(~TerrainPatchRecord::kInShadowRange);
}

// Goes past the tree and the slot table: no culling, no bounds or distance, and a second call for
// the same patch adds a second record.
void TerrainPatchTree::AddPatchRecord(RenderView& view, i32 px, i32 py) {
  TerrainPatchRecord rec;
  rec.px = px;
  rec.py = py;
  rec.flags = TerrainPatchRecord::kVisible;
  view.terrain.push_back(std::move(rec));
}

// ---- updates after edits

void TerrainPatchTree::UpdateNodeBounds(const QTK::Box& box) {
  const ZMB::Terrain& t = *m_terrain;
  const i32 x0 = std::max(box.min.x / 200, 0), y0 = std::max(box.min.y / 200, 0);
  // Vertices are 200 units apart, and the end is inclusive and rounded up: 450 gives vertex 3, 400
  // gives 2. The clamp to the last vertex keeps the leaf loops inside the height arrays.
  const i32 x1 = std::min(box.max.x / 200 + (box.max.x % 200 != 0 ? 1 : 0), t.width - 1);
  const i32 y1 = std::min(box.max.y / 200 + (box.max.y % 200 != 0 ? 1 : 0), t.height - 1);
  if (x1 < x0 || y1 < y0) return;
  RefreshBounds(0, 0, 0, m_rootVertices - 1, x0, y0, x1, y1);
}

// Descends only into nodes that touch the vertex range, widens the leaves and rebuilds each inner
// node from its four children. The comparisons are strict, so a node whose border lies exactly on
// the range is visited too; its border vertices belong to it as well.
void TerrainPatchTree::RefreshBounds(i32 index, i32 x, i32 y, i32 size, i32 x0, i32 y0, i32 x1, i32 y1) {
  if (x + size < x0 || y + size < y0 || x > x1 || y > y1) return;
  Node& node = m_nodes[static_cast<size_t>(index)];
  // A node whose first child would lie past the end of the array is a leaf.
  if (4 * static_cast<size_t>(index) + 1 >= m_nodes.size()) {
    const ZMB::Terrain& t = *m_terrain;
    // Bounds only widen; the stored maximum already holds "vnx.MaxVisHeight".
    u16 lo = TruncToU16(node.minZ * 100.0f), hi = TruncToU16(node.maxZ * 100.0f);
    for (i32 j = std::max(y, y0); j <= std::min(y + size, y1); ++j) {
      const size_t row = static_cast<size_t>(j) * t.width;
      for (i32 i = std::max(x, x0); i <= std::min(x + size, x1); ++i) {
        const u16 v = t.visible[row + i], wv = t.water[row + i];
        lo = std::min(lo, v);
        hi = std::max(hi, std::max(v, wv));
      }
    }
    node.minZ = static_cast<float>(lo) * 0.01f;
    node.maxZ = static_cast<float>(hi) * 0.01f;
    return;
  }
  const i32 half = size / 2;
  RefreshBounds(4 * index + 1, x, y, half, x0, y0, x1, y1);
  RefreshBounds(4 * index + 2, x + half, y, half, x0, y0, x1, y1);
  RefreshBounds(4 * index + 3, x, y + half, half, x0, y0, x1, y1);
  RefreshBounds(4 * index + 4, x + half, y + half, half, x0, y0, x1, y1);
  Node& n = m_nodes[static_cast<size_t>(index)];
  n.minZ = m_nodes[static_cast<size_t>(4 * index + 1)].minZ;
  n.maxZ = m_nodes[static_cast<size_t>(4 * index + 1)].maxZ;
  for (i32 c = 2; c <= 4; ++c) {
    n.minZ = std::min(n.minZ, m_nodes[static_cast<size_t>(4 * index + c)].minZ);
    n.maxZ = std::max(n.maxZ, m_nodes[static_cast<size_t>(4 * index + c)].maxZ);
  }
}

void TerrainPatchTree::UpdateWaterCells(const QTK::Box& box) {
  const ZMB::Terrain& t = *m_terrain;
  if (m_waterW[0] == 0 || m_waterH[0] == 0) return;
  const i64 vx0 = std::max<i64>(box.min.x / 200, 0), vy0 = std::max<i64>(box.min.y / 200, 0);
  // Rounded up to an exclusive end: a box edge at 450 gives 3, so vertices up to 2 are in the
  // range.
  const i64 vx1 = std::min<i64>((static_cast<i64>(box.max.x) + 199) / 200, t.width);
  const i64 vy1 = std::min<i64>((static_cast<i64>(box.max.y) + 199) / 200, t.height);
  if (vx0 >= vx1 || vy0 >= vy1) return;
  // The cells that the vertices of the range can mark: their diagonal
  // neighbour points reach 200 units past the range on each side.
  i64 cx0 = std::max<i64>(200 * vx0 - 200, 0) / kWaterCell, cy0 = std::max<i64>(200 * vy0 - 200, 0) / kWaterCell;
  // The last vertex, vx1 - 1, reaches as far as 200 * vx1; the + 1 makes the cell of that point
  // the last one inside the exclusive end.
  i64 cx1 = std::min<i64>(200 * vx1 / kWaterCell + 1, m_waterW[0]);
  i64 cy1 = std::min<i64>(200 * vy1 / kWaterCell + 1, m_waterH[0]);
  if (cx0 >= cx1 || cy0 >= cy1) return;

  std::vector<u8>& level0 = m_water[0];
  const i64 w0 = m_waterW[0];
  for (i64 r = cy0; r < cy1; ++r)
    for (i64 c = cx0; c < cx1; ++c) level0[static_cast<size_t>(r * w0 + c)] = 0;

  // Every vertex under water marks the cells that hold its four diagonal
  // neighbour points. The cleared cells are marked again from every vertex
  // whose points can fall into them, also those just outside the edit, so
  // that a cell keeps the water that lies beside the edited area.
  const i64 ex0 = std::max<i64>(4 * cx0 - 1, 0), ey0 = std::max<i64>(4 * cy0 - 1, 0);
  // A cell spans 4 vertex steps and a vertex marks points one step away. For the single cell 2
  // (cx0 = 2, cx1 = 3), which holds steps 8 to 11, vertices 7 to 12 count, so the loop runs from 7
  // to below 13.
  const i64 ex1 = std::min<i64>(4 * cx1 + 1, t.width), ey1 = std::min<i64>(4 * cy1 + 1, t.height);
  for (i64 y = ey0; y < ey1; ++y) {
    const size_t row = static_cast<size_t>(y) * t.width;
    for (i64 x = ex0; x < ex1; ++x) {
      // Water exactly at ground height counts as dry.
      if (t.water[row + x] <= t.visible[row + x]) continue;
      for (int dy = -1; dy <= 1; dy += 2) {
        const i64 py = 200 * y + 200 * dy;
        if (py < 0 || py >= t.mapHeight) continue;
        const i64 cy = py / kWaterCell;
        // Cells outside the cleared range still hold their earlier marks and are left alone.
        if (cy < cy0 || cy >= cy1) continue;
        for (int dx = -1; dx <= 1; dx += 2) {
          const i64 px = 200 * x + 200 * dx;
          if (px < 0 || px >= t.mapWidth) continue;
          const i64 cx = px / kWaterCell;
          if (cx < cx0 || cx >= cx1) continue;
          level0[static_cast<size_t>(cy * w0 + cx)] = 1;
        }
      }
    }
  }

  // Each coarser level: every cell over the changed range is the OR of its
  // (up to) four cells below.
  for (int k = 1; k < kWaterLevels; ++k) {
    // The range is halved outward so that no touched parent is missed: cells 3 to 5 (cx0 = 3, cx1
    // = 6) give parents 1 and 2 (nx0 = 1, nx1 = 3).
    const i64 nx0 = cx0 / 2, ny0 = cy0 / 2;
    const i64 nx1 = std::min<i64>((cx1 + 1) / 2, m_waterW[k]), ny1 = std::min<i64>((cy1 + 1) / 2, m_waterH[k]);
    const std::vector<u8>& below = m_water[k - 1];
    const i64 bw = m_waterW[k - 1], bh = m_waterH[k - 1];
    std::vector<u8>& level = m_water[k];
    for (i64 r = ny0; r < ny1; ++r) {
      for (i64 c = nx0; c < nx1; ++c) {
        u8 v = 0;
        // The bound checks matter once a side has shrunk to one cell: its parent then has no
        // second cell below it.
        for (i64 br = 2 * r; br <= 2 * r + 1 && br < bh; ++br)
          for (i64 bc = 2 * c; bc <= 2 * c + 1 && bc < bw; ++bc) v |= below[static_cast<size_t>(br * bw + bc)];
        level[static_cast<size_t>(r * m_waterW[k] + c)] = v;
      }
    }
    cx0 = nx0;
    cy0 = ny0;
    cx1 = std::max(nx1, nx0);
    cy1 = std::max(ny1, ny0);
  }
}

// Ends are exclusive and cut to the level's size; the starts are not checked, so callers must pass
// none below 0.
bool TerrainPatchTree::AnyWater(int level, i32 x0, i32 y0, i32 x1, i32 y1) const {
  const std::vector<u8>& cells = m_water[level];
  const i32 w = m_waterW[level];
  for (i32 r = y0; r < y1 && r < m_waterH[level]; ++r)
    for (i32 c = x0; c < x1 && c < w; ++c)
      if (cells[static_cast<size_t>(r) * w + c] != 0) return true;
  return false;
}

// Covers the rectangle with blocks whose sides are powers of two and whose corners are aligned to
// them, so that large areas need few lookups. Columns 6 to 11 split into 6..7 and 8..11: 6 is
// aligned to 2, and 8 is aligned to 8 but only 4 columns are left.
bool TerrainPatchTree::HasWater(const QTK::Box& rect) const {
  const i64 x0 = std::max<i64>(rect.min.x / kWaterCell, 0), y0 = std::max<i64>(rect.min.y / kWaterCell, 0);
  const i64 x1 = std::min<i64>((static_cast<i64>(rect.max.x) + kWaterCell - 1) / kWaterCell, m_waterW[0]);
  const i64 y1 = std::min<i64>((static_cast<i64>(rect.max.y) + kWaterCell - 1) / kWaterCell, m_waterH[0]);
  if (x0 >= x1 || y0 >= y1) return false;
  // Aligned blocks, each tested on the coarsest level that its alignment allows.
  for (i64 r = y0; r < y1;) {
    int ky = AlignmentBits(r);
    while (r + (i64{1} << ky) > y1) --ky;
    for (i64 c = x0; c < x1;) {
      int kx = AlignmentBits(c);
      while (c + (i64{1} << kx) > x1) --kx;
      // The shorter side of the block sets the level, so a longer side spans several cells there:
      // kx 2 with ky 1 reads two cells side by side on level 1.
      const int level = std::min({kx, ky, kWaterLevels - 1});
      if (AnyWater(level, static_cast<i32>(c >> level), static_cast<i32>(r >> level),
                   static_cast<i32>((c + (i64{1} << kx)) >> level), static_cast<i32>((r + (i64{1} << ky)) >> level)))
        return true;
      c += i64{1} << kx;
    }
    r += i64{1} << ky;
  }
  return false;
}

// Projects the box's corners onto the water plane as the eye would see their mirror images, and
// keeps the box if the rectangle round those points holds water. With the test switched off, or
// outside a walk, everything counts as visible.
bool TerrainPatchTree::IsVisibleInReflection(const QTK::BoxF& box) const {
  if (Var::CullReflection.Get() == 0) return true;
  if (!m_view) return true;
  const float w = m_waterLevel;
  const QTK::Vector3F& e = m_view->eye;
  // Nothing is mirrored for an eye below the water or a box that lies wholly under it. From here
  // on both heights are at or above the water level.
  if (w > e.z || w > box.max.z) return false;
  const float zs[2] = {std::max(box.min.z, w), box.max.z};
  const float xs[2] = {box.min.x, box.max.x}, ys[2] = {box.min.y, box.max.y};
  float minX = 1e6f, minY = 1e6f, maxX = 0.0f, maxY = 0.0f;
  for (float z : zs) {
    // Where the line from the eye to the corner's mirror image crosses the
    // water plane.
    const float denominator = e.z + z - 2.0f * w;
    // The share of the way from the corner to the eye: with the water at 0, the eye at 10 and the
    // corner at 5, s is 5 / 15, a third. The divisor is 0 when eye and corner both lie on the
    // water, and the corner itself is then used.
    const float s = denominator != 0.0f ? (z - w) / denominator : 0.0f;
    for (float x : xs) {
      for (float y : ys) {
        const float qx = x + (e.x - x) * s, qy = y + (e.y - y) * s;
        minX = std::min(minX, qx);
        maxX = std::max(maxX, qx);
        minY = std::min(minY, qy);
        maxY = std::max(maxY, qy);
      }
    }
  }
  // Back to world units; the added 0.1 keeps a product just under a whole number from being cut to
  // the one below.
  const QTK::Box rect(QTK::Point(TruncToInt(minX * 100.0f + 0.1f), TruncToInt(minY * 100.0f + 0.1f), 0),
                      QTK::Point(TruncToInt(maxX * 100.0f + 0.1f), TruncToInt(maxY * 100.0f + 0.1f), 0));
  return HasWater(rect);
}

// ---- render objects by patch

void TerrainPatchTree::UpdateObject(IRenderObj* obj, const QTK::Vector3F& position) {
  if (!obj || m_gridSize == 0) return;
  const float last = static_cast<float>(m_gridSize - 1);
  const auto cell = [last](float v) {
    // The factors amount to 1 / 32, one patch: a position of 100 gives 3.125 and so patch 3.
    // Positions past the grid go to its last patch.
    const float p = v * 100.0f * 0.0003125f;
    return p >= 0.0f ? static_cast<i32>(std::min(p, last)) : 0;  // NaN and negatives: 0
  };
  const i32 px = cell(position.x), py = cell(position.y);
  // RemoveObject, called below, takes this lock again on the same thread, which is why it is
  // recursive.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const i32 h = obj->GetCellHandle();
  if (h != -1) {
    const u32 uh = static_cast<u32>(h);
    // Still in the same patch: the list and the handle stay as they are.
    if (static_cast<i32>((uh >> 8) & 0xFF) == px && static_cast<i32>(uh & 0xFF) == py) return;
    RemoveObject(obj);
  }
  std::vector<IRenderObj*>& list = m_objects[static_cast<size_t>(py) * m_gridSize + px];
  if (list.size() >= kMaxObjectsPerPatch) return;  // stays unfiled
  // The handle packs the place in the list above the column byte and the row byte: place 2 in
  // column 3, row 5 is 0x00020305. With at most 128 patches a side the row byte never reaches
  // 0xFF, so no such handle equals -1, the mark of an unfiled object.
  obj->SetCellHandle(static_cast<i32>((static_cast<u32>(list.size()) << 16) | (static_cast<u32>(px) << 8) |
                                      static_cast<u32>(py)));
  list.push_back(obj);
}

// Finds the object's place from its handle alone, without a search. An object that is null or not
// filed is ignored.
void TerrainPatchTree::RemoveObject(IRenderObj* obj) {
  if (!obj) return;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const i32 h = obj->GetCellHandle();
  if (h == -1) return;
  const u32 uh = static_cast<u32>(h);
  const i32 row = static_cast<i32>(uh & 0xFF), column = static_cast<i32>((uh >> 8) & 0xFF);
  const size_t index = uh >> 16;
  if (row >= m_gridSize || column >= m_gridSize) {
    obj->SetCellHandle(-1);
    return;
  }
  std::vector<IRenderObj*>& list = m_objects[static_cast<size_t>(row) * m_gridSize + column];
  if (index >= list.size() || list[index] != obj) {
    // A handle that names no slot of this object (set by someone else): the
    // object is in no list of this tree.
    obj->SetCellHandle(-1);
    return;
  }
  // The last object moves into the gap and takes over the removed one's handle, which names
  // exactly that place. The order within a list is therefore not kept. Without the new handle, the
  // moved object would fail the check above when its own turn comes and its pointer would stay in
  // the list.
  if (index + 1 != list.size()) {
    list[index] = list.back();
    list[index]->SetCellHandle(h);
  }
  list.pop_back();
  obj->SetCellHandle(-1);
}

}  // namespace VNX
