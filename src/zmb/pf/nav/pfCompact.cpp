#include "zmb/pf/nav/pfCompact.h"

#include <algorithm>
#include <cmath>

#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

namespace {

std::size_t g_compactionBaseline = 0;

// Every polygon list whose ids the compaction keeps and renumbers, in the order
// they are visited.
template <typename Visit>
void ForEachMeshList(Visit&& visit) {
  visit(g_NavTerrainTiles);
  for (pfNavMesh& mesh : g_NavMeshes) {
    for (int tile = 0; tile < kNavTileCount; ++tile) {
      visit(mesh.m_BaseTiles[tile]);
      visit(mesh.m_Tiles[tile]);
    }
    visit(mesh.m_ImpassablePolygons);
    for (pfVolume& volume : mesh.m_ImpassableVolumes) visit(volume.m_Polygons);
  }
  for (pfVolume& volume : g_NavWalkableVolumes) visit(volume.m_Polygons);
  visit(g_NavWalkablePolygons);
}

}  // namespace

std::size_t GetCompactionBaseline() { return g_compactionBaseline; }
void ResetCompactionBaseline() { g_compactionBaseline = 0; }

void CollectPolygonVertices(const pfPolygonList& list, std::vector<std::uint32_t>& used) {
  for (const pfPolygon& polygon : list) used.insert(used.end(), polygon.m_Vertices.begin(), polygon.m_Vertices.end());
}

void RemapPolygonVertices(pfPolygonList& list) {
  for (pfPolygon& polygon : list) pfRemapPolygon(polygon);
}

void CompactVertices(bool force) {
  const std::size_t count = g_NavVertices.size();
  const std::size_t baseline = g_compactionBaseline;
  if (count == 0 || count <= baseline) return;
  if (!force) {
    const auto grown = static_cast<std::size_t>(std::llround(static_cast<double>(baseline) * 1.5));
    if (count < baseline + 2000 || count < grown) return;
  }

  std::vector<std::uint32_t> used;
  used.reserve(8192);
  ForEachMeshList([&](pfPolygonList& list) { CollectPolygonVertices(list, used); });
  // The realm outline is renumbered too, so its corners are kept even when no
  // polygon uses them.
  used.insert(used.end(), g_NavRealmBoundary.m_Vertices.begin(), g_NavRealmBoundary.m_Vertices.end());
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());

  std::vector<pfVertex> kept;
  kept.reserve(used.size());
  for (std::uint32_t id : used) kept.push_back(g_NavVertices[id]);

  // The kept vertices re-enter in ascending old id order and so get the ids 0,
  // 1, 2, ...; the remap takes the id that each one actually got.
  g_NavVertices.clear();
  pfVertexPool::Clear();
  g_NavVertexRemap.assign(count, -1);
  for (std::size_t i = 0; i < used.size(); ++i) g_NavVertexRemap[used[i]] = pfVertexPool::FindOrAdd(kept[i]);

  pfRemapPolygon(g_NavRealmBoundary);
  ForEachMeshList([](pfPolygonList& list) { RemapPolygonVertices(list); });
  g_compactionBaseline = g_NavVertices.size();
}

}  // namespace ZMB
