// The order of the terrain renderer's drawing steps in one pass.
#include <algorithm>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/view/reRenderView.h"

namespace VNX {

void TerrainRenderer::Draw(bool fullDetail, bool offscreen) {
  if (Var::RenderTerrain.Get() == 0) return;
  UpdateShadersForFrame();
  // Full detail forces the textured path; otherwise a nonzero UseBakedTerrain selects the baked
  // one.
  const bool textured = fullDetail || Var::UseBakedTerrain.Get() == 0;
  // Sorts the view's records in place, nearest first, so the later steps see that order.
  if (Var::SortPatches.Get() != 0 && m_currentView) {
    std::stable_sort(m_currentView->terrain.begin(), m_currentView->terrain.end(),
                     [](const TerrainPatchRecord& a, const TerrainPatchRecord& b) {
                       return a.distanceSq < b.distanceSq;
                     });
  }
  // In baked mode a reflection view skips this step; with no current view it still runs.
  if (textured || !m_currentView || !m_currentView->isReflection) DrawLayers(textured);
  DrawCloudsShadow(textured, offscreen);
  if (!textured) {
    DrawBakedPatches();
    DrawBakedLodPatches();
  }
  DrawDebugOverlay();
}

}  // namespace VNX
