// Render views: what the engine needs to build and draw one scene from one
// camera: the view record, a render parameter block of its own, four render
// queues (0 ordinary and 1 object-blended operations at the view's pass, 2 the
// depth pre-pass, 3 the shadow map) and the list the terrain renderer fills
// for the view. The engine keeps two; terrain baking makes single ones.
#pragma once
#include <vector>

#include "vnx/device/param/reRenderParams.h"
#include "vnx/math/vnxFrustum.h"
#include "vnx/math/vnxView.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/view/trPatchRecord.h"

namespace VNX {

using QTK::u8;

class RenderView {
 public:
  // View defaults, an empty list, no queues, flag byte 1 set, a new block.
  RenderView();
  ~RenderView();
  RenderView(const RenderView&) = delete;
  RenderView& operator=(const RenderView&) = delete;

  // Two views, each with four queues made for the owner; queue 2 draws the
  // depth pre-pass (pass 3), queue 3 the shadow map (pass 2).
  static void Create(void* owner, RenderView* (&pair)[2]);
  static void DestroyPair(RenderView* (&pair)[2]);
  // Empties the terrain list and clears queues 0, 1, 3 and 2, in this order.
  void ClearFrame();

  View view;
  RenderParams* params = nullptr;  // owned
  // The terrain patches listed for the view (the patch tree fills it).
  std::vector<TerrainPatchRecord> terrain;
  // What the terrain's culling walk reads besides the camera: the frustum in
  // world space, the eye position in render units (for the water-reflection
  // view the unmirrored eye) and whether this is the reflection view.
  Frustum frustum;
  QTK::Vector3F eye{0.0f, 0.0f, 0.0f};
  bool isReflection = false;
  IRenderQueue* queues[4] = {};  // owned
  u8 flags[8] = {0, 1, 0, 0, 0, 0, 0, 0};

 private:
  void ClearTerrain();
};

}  // namespace VNX
