// The plain terrain set: the realm's patches with their highest vertex, the
// patches each view keeps, and the walk over them that culls their objects.
#include <algorithm>

#include "vnx/engine/vnxEngine.h"
#include "zmb/map/mpTerrain.h"

namespace VNX {

namespace {
// Grid cells along one side of a patch.
constexpr i32 kPatchCells = TerrainSet::kPatchUnits / ZMB::Terrain::kVertexSpacing;
}  // namespace

// A terrain that is missing, unallocated or under 2 by 2 vertices leaves zero patches, so
// CollectVisible then keeps nothing. The heights are a snapshot taken during this call.
void TerrainSet::Init(ZMB::Terrain* t, i32 a, i32 b) {
  terrain = t;
  realmA = a;
  realmB = b;
  patchesX = patchesY = 0;
  maxHeights.clear();
  if (!t || !t->IsAllocated() || t->width < 2 || t->height < 2) return;
  // Cells are one fewer than vertices, and rounding up keeps a partial patch. If a patch had 16
  // cells, a width of 34 would give (33 + 15) / 16 = 3 patches.
  patchesX = (t->width - 1 + kPatchCells - 1) / kPatchCells;
  patchesY = (t->height - 1 + kPatchCells - 1) / kPatchCells;
  maxHeights.assign(static_cast<size_t>(patchesX) * patchesY, 0);
  for (i32 py = 0; py < patchesY; ++py) {
    for (i32 px = 0; px < patchesX; ++px) {
      u16 top = 0;
      // The end is inclusive, so neighbouring patches both count the vertices on their shared
      // edge; the clamp stops a partial last patch at the last vertex.
      const i32 x1 = std::min((px + 1) * kPatchCells, t->width - 1);
      const i32 y1 = std::min((py + 1) * kPatchCells, t->height - 1);
      for (i32 y = py * kPatchCells; y <= y1; ++y) {
        for (i32 x = px * kPatchCells; x <= x1; ++x) {
          const size_t i = static_cast<size_t>(y) * t->width + x;
          top = std::max(top, t->ground[i]);
          if (t->water) top = std::max(top, t->water[i]);
        }
      }
      maxHeights[static_cast<size_t>(py) * patchesX + px] = top;
    }
  }
}

void TerrainSet::Done() {
  terrain = nullptr;
  patchesX = patchesY = 0;
  maxHeights.clear();
}

void TerrainSet::CollectVisible(FrameView& view) {
  view.patches.clear();
  const float side = static_cast<float>(kPatchUnits) * 0.01f;
  for (i32 py = 0; py < patchesY; ++py) {
    for (i32 px = 0; px < patchesX; ++px) {
      QTK::BoxF box;
      // Heights are unsigned, so a floor of 0 lies under the whole patch. A partial last patch
      // still gets a full-size box, which cannot cull it too early.
      box.min = {static_cast<float>(px) * side, static_cast<float>(py) * side, 0.0f};
      box.max = {static_cast<float>(px + 1) * side, static_cast<float>(py + 1) * side,
                 static_cast<float>(maxHeights[static_cast<size_t>(py) * patchesX + px]) * 0.01f};
      const i32 mask = view.frustum.CullBox(box, kCullAllPlanes);
      if (mask == kCullOutside) continue;
      VisiblePatch p;
      p.x = px;
      p.y = py;
      p.side = 1;
      p.planeMask = mask;
      view.patches.push_back(p);
    }
  }
}

// Works on the list that CollectVisible left in this view.
void TerrainSet::UpdateVisiblePatches(FrameView& view) {
  for (VisiblePatch& p : view.patches) {
    p.flags |= 1u;
    CullPatch(view, p);
  }
}

float TerrainSet::GetNearestWaterLevel(const FrameView&) { return 0.0f; }

}  // namespace VNX
