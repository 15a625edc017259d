// Render targets: colour textures or surfaces with optional depth buffers in
// one process-wide table, named by their index; entry 0 is the back buffer
// (its surfaces belong to the device). Every target is a restorer of pass 1,
// rebuilt from its description before anything else after a device reset. A
// destroyed target leaves an empty slot that the next creation takes.
#pragma once
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/reRenderDevice.h"

namespace VNX {

struct RenderTargetDesc {
  u32 width = 0, height = 0;            // colour size
  u32 depthWidth = 0, depthHeight = 0;  // depth buffer size
  u32 colorKind = 0;                    // 0 texture, 1 surface (may be multisampled), other: no colour
  u32 depthKind = 0;                    // 0 none, 1 depth-stencil surface, 2 or 3 depth texture
  u32 colorFormat = Gfx::kFmtA8R8G8B8;
  u32 depthFormat = Gfx::kFmtD16;
  u8 multisampled = 0;  // surfaces made non-maskable with quality 3 (clamped to what the adapter has)
  i32 id = -1;          // not filled in by the table
  std::string name;     // shown in the statistics
  // The defaults, all sizes and kinds 0.
  void Init() { *this = RenderTargetDesc(); }
};

class RenderTarget : public DeviceLostRestorer {
 public:
  explicit RenderTarget(const RenderTargetDesc& desc);
  ~RenderTarget() override;
  // Releases the colour surface, colour texture, depth-stencil surface and
  // depth texture, in this order.
  void OnDeviceLost() override;
  // Makes them again from the description (an external entry returns at once).
  bool OnDeviceReset(int pass) override;

  Gfx::Texture* colorTexture = nullptr;
  Gfx::Surface* colorSurface = nullptr;
  Gfx::Surface* depthSurface = nullptr;
  Gfx::Texture* depthTexture = nullptr;
  RenderTargetDesc desc;
  u8 content = 0;
  u8 external = 0;  // the back-buffer entry
  u8 resolved = 0;
};

// The table; a null slot is free. Ids index it.
std::vector<RenderTarget*>& GetRenderTargets();
// The entry, or null.
RenderTarget* GetRenderTarget(int id);
// The current target's id (-1 before the first SetRenderTarget).
int GetCurrentRenderTargetId();
// Deletes every entry and empties the table (the device's destructor).
void DestroyRenderTargets();

}  // namespace VNX
