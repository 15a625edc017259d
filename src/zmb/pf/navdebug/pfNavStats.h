// The navigation-mesh block of the statistics report, shown while the mesh's
// debug view is on: polygon and vertex counts, the average sliverness of the
// shown mesh's polygons, and the counts of tile outlines, impassable polygons
// and volumes and walkable polygons.
#pragma once
#include <string>

#include "qtk/sys/stats/crStats.h"

namespace ZMB {

class GeometricPFStatsSender final : public QTK::StatsSender {
 public:
  GeometricPFStatsSender() : QTK::StatsSender(0) {}
  void Update() override {}
  // Sets a null g_NavDebugMesh to the first mesh and counts under the global
  // Lua lock, which the scripts that change the mesh hold.
  std::string GetStats(float elapsedSeconds, int frames) override;
};

}  // namespace ZMB
