// What the interface renderer asks of the minimap: whether the map changed
// since the last frame, the gathering of its markers, and drawing itself into
// a screen box. Until the minimap exists it reports no change and draws nothing.
#pragma once
#include "qtk/sys/math/crPoint.h"

namespace VNX::Minimap {

// True when part of the map changed; the box receives that region.
bool TakeDirtyRegion(QTK::Box& region);
void CollectObjects(const QTK::Box& region);
void SetScreenRect(const QTK::Box& box);
void UpdateObjectLayer();
void DrawTerrainLayer();
void DrawObjectLayerAndView();

}  // namespace VNX::Minimap
