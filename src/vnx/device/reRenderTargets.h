// The render-target table as far as the device needs it: entry 0 is the back
// buffer with the device's depth surface, rebuilt at every reset.
#pragma once
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

struct RenderTarget {
  std::string name;
  Platform::Gfx::Surface* color = nullptr;  // held
  Platform::Gfx::Surface* depth = nullptr;  // held
  QTK::u32 colorWidth = 0, colorHeight = 0;
  QTK::u32 depthWidth = 0, depthHeight = 0;
  bool hasDepth = false;
  ~RenderTarget();
  void ReleaseSurfaces();
};

// The table; a null slot is free. Ids index it.
std::vector<RenderTarget*>& GetRenderTargets();
// The entry, or null.
RenderTarget* GetRenderTarget(int id);
// Entry 0 from the device's back buffer and depth surface.
bool BuildBackBufferTarget(Platform::Gfx::Device* device);
// Makes the entry's surfaces the device's colour and depth targets.
bool SetCurrentRenderTarget(Platform::Gfx::Device* device, int id);
// Deletes every entry and empties the table.
void DestroyRenderTargets();

}  // namespace VNX
