// One entry of a view's list of terrain patches: a single 16 by 16-cell patch
// or a merged block of span by span patches, as the patch tree's culling walk
// or a top-down pass lists it. The terrain renderer, the water, the grass, the
// shadow map and the object pass read the list.
#pragma once
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

struct TerrainPatchRecord {
  static constexpr QTK::u8 kVisible = 1;       // the patch lies inside the view
  static constexpr QTK::u8 kInShadowRange = 2;  // the patch lies within the shadow range
  static constexpr QTK::u32 kUntestedPlanes = 0x0FFFFFFF;
  static constexpr QTK::i32 kPatchWorldSize = 3200;

  QTK::i32 px = 0, py = 0;  // column and row of the first patch
  float minZ = 0.0f, maxZ = 0.0f;  // render units
  float distanceSq = 0.0f;         // horizontal, render units squared
  QTK::u32 planeMask = kUntestedPlanes;
  QTK::i32 span = 1;  // 1, or 2, 4, 8, 16 for a merged block
  std::vector<QTK::i32> lights;  // point lights reaching the patch (the terrain renderer fills it)
  QTK::u8 flags = 0;

  bool IsVisible() const { return (flags & kVisible) != 0; }
  // The record's area in world units, no z.
  QTK::Box GetBox() const {
    return QTK::Box(QTK::Point(px * kPatchWorldSize, py * kPatchWorldSize),
                    QTK::Point((px + span) * kPatchWorldSize, (py + span) * kPatchWorldSize));
  }
};

}  // namespace VNX
