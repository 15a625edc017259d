// The engine's mouse cursor: the cursor object chosen at start-up, and the
// image requests that reach it.
#include "vnx/engine/vnxEngine.h"
#include "vnx/ui/uiCursor.h"

namespace VNX {

void Engine::InitCursor(QTK::IIni* config) { cursor = VNX::InitCursor(config); }

void Engine::SetCursor(const char* name) {
  if (cursor) cursor->SetImage(name);
}

}  // namespace VNX
