/*
 * Builds the statistics text in one pass over the shown mesh's tiles, with the remaining counts
 * taken from list sizes, all under a single hold of the Lua lock so that the numbers describe the
 * same state.
 */
#include "zmb/pf/navdebug/pfNavStats.h"

#include <cstdio>

#include "zmb/lua/luaBase.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

std::string GeometricPFStatsSender::GetStats(float, int) {
  QTK::CriticalSection::Scoped lock(g_LuaLock);
  const pfNavMesh& mesh = pfDebugMesh();
  int polygons = 0;
  float sliverness = 0.0f;
  for (const pfPolygonList& tile : mesh.m_Tiles)
    for (const pfPolygon& polygon : tile) {
      ++polygons;
      // Each polygon weighs the same whatever its area: slivernesses of 1 and 2 are reported as
      // 1.50.
      sliverness += pfSliverness(polygon);
    }
  // An empty mesh has no average; it reads 0.00.
  const float average = polygons > 0 ? sliverness / static_cast<float>(polygons) : 0.0f;
  std::size_t walkable = 0;
  for (const pfVolume& volume : g_NavWalkableVolumes) walkable += volume.m_Polygons.size();
  char text[512];
  // Bounded by the buffer: longer text would be cut at 511 characters and still be terminated.
  std::snprintf(text, sizeof text,
                "Polygons: %d\nVertices: %d\nAverage sliverness: %.2f\nTerrainTiles: %d\nImpassable polygons: "
                "%d\nImpassable volumes: %d\nWalkable polygons: %d\n",
                polygons, static_cast<int>(g_NavVertices.size()), static_cast<double>(average),
                static_cast<int>(g_NavTerrainTiles.size()), static_cast<int>(mesh.m_ImpassablePolygons.size()),
                static_cast<int>(mesh.m_ImpassableVolumes.size()), static_cast<int>(walkable));
  return text;
}

}  // namespace ZMB
