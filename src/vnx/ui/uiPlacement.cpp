#include "vnx/ui/uiAtlas.h"

namespace VNX::UIL {

// Image and text entries get no room in the atlas yet: they draw nothing.
void PlaceImages(bool&) {}
void PlaceTexts(bool) {}

}  // namespace VNX::UIL
