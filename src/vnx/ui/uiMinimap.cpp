#include "vnx/ui/uiMinimap.h"

namespace VNX::Minimap {

bool TakeDirtyRegion(QTK::Box&) { return false; }
void CollectObjects(const QTK::Box&) {}
void SetScreenRect(const QTK::Box&) {}
void UpdateObjectLayer() {}
void DrawTerrainLayer() {}
void DrawObjectLayerAndView() {}

}  // namespace VNX::Minimap
