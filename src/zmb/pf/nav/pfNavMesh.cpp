/*
 * Holds the shared state of the navigation mesh and the small accessors the other mesh code relies
 * on. Boxes and planes are filled on first use and then kept, so code that changes a vertex list
 * has to reset the cache or it reads old values. A polygon id leads through m_PolygonIndex to a
 * tile and a place in its list, which holds only until the tiles change again.
 */
#include "zmb/pf/nav/pfNavMesh.h"

#include <algorithm>

#include "zmb/pf/nav/pfGeometry.h"

namespace ZMB {

std::array<pfNavMesh, kNavMeshCount> g_NavMeshes;
std::vector<std::int32_t> g_NavVertexRemap;
pfPolygonList g_NavTerrainTiles;
pfPolygon g_NavRealmBoundary;
std::vector<pfVolume> g_NavWalkableVolumes;
pfPolygonList g_NavWalkablePolygons;
bool g_NavNeighbourhoodDirty = false;
pfNavMesh* g_NavDebugMesh = nullptr;

void pfBox::Widen(const pfVertex& v) {
  minX = std::min(minX, v.x);
  minY = std::min(minY, v.y);
  minZ = std::min(minZ, v.z);
  maxX = std::max(maxX, v.x);
  maxY = std::max(maxY, v.y);
  maxZ = std::max(maxZ, v.z);
}

void pfBox::Widen(const pfBox& b) {
  minX = std::min(minX, b.minX);
  minY = std::min(minY, b.minY);
  minZ = std::min(minZ, b.minZ);
  maxX = std::max(maxX, b.maxX);
  maxY = std::max(maxY, b.maxY);
  maxZ = std::max(maxZ, b.maxZ);
}

pfPlane pfPlane::FromPoints(const pfVertex& a, const pfVertex& b, const pfVertex& c) {
  const QTK::Vector3F n = QTK::Normalize3(QTK::Cross3(b - a, c - a));
  return Make(n, QTK::Dot3(n, a), a);
}

const pfBox& pfPolygon::GetBounds(const std::vector<pfVertex>& pool) {
  // A filled box is returned as it is, even if m_Vertices has changed since; ResetCache is what
  // forces a new one.
  if (m_Bounds.IsStale()) ComputeBounds(pool);
  return m_Bounds;
}

void pfPolygon::ComputeBounds(const std::vector<pfVertex>& pool) {
  const pfVertex& first = pool[m_Vertices[0]];
  m_Bounds = {first.x, first.y, first.z, first.x, first.y, first.z};
  for (std::uint32_t id : m_Vertices) m_Bounds.Widen(pool[id]);
}

const pfPlane& pfPolygon::GetPlane(const std::vector<pfVertex>& pool) {
  if (!m_Plane.IsComputed()) pfComputePlane(*this, pool);
  return m_Plane;
}

const pfVertex& pfPolygon::GetNextVertex(int i, const std::vector<pfVertex>& pool) const {
  return pool[m_Vertices[(static_cast<std::size_t>(i) + 1) % m_Vertices.size()]];
}

const pfVertex& pfPolygon::GetPrevVertex(int i, const std::vector<pfVertex>& pool) const {
  return pool[i >= 1 ? m_Vertices[i - 1] : m_Vertices.back()];
}

const pfBox& pfVolume::GetBounds() {
  // This is the stale test of pfBox written out. Later changes to m_Polygons are not noticed once
  // the box is filled.
  if (m_Bounds.maxX < m_Bounds.minX) m_Bounds = pfBoundsOfPolygons(m_Polygons);
  return m_Bounds;
}

pfPolygon& pfNavMesh::GetPolygon(std::int32_t id) {
  // Nothing is checked here, so the id must come from the current index; FindPolygon is for ids
  // that may be older.
  const pfPolygonRef& ref = m_PolygonIndex[id];
  return m_Tiles[ref.m_TileX * 16 + ref.m_TileY][ref.m_Index];
}

pfPolygon* pfNavMesh::FindPolygon(std::int32_t id) {
  if (id < 0 || static_cast<std::size_t>(id) >= m_PolygonIndex.size()) return nullptr;
  const pfPolygonRef& ref = m_PolygonIndex[static_cast<std::size_t>(id)];
  // Tile x 3 and tile y 5 give 3 * 16 + 5 = 53.
  const int tile = ref.m_TileX * 16 + ref.m_TileY;
  if (tile < 0 || tile >= kNavTileCount || ref.m_Index < 0) return nullptr;
  pfPolygonList& list = m_Tiles[static_cast<std::size_t>(tile)];
  return static_cast<std::size_t>(ref.m_Index) < list.size() ? &list[static_cast<std::size_t>(ref.m_Index)] : nullptr;
}

pfNavMesh& pfDebugMesh() {
  if (!g_NavDebugMesh) g_NavDebugMesh = &g_NavMeshes[0];
  return *g_NavDebugMesh;
}

void pfRemapPolygon(pfPolygon& polygon) {
  for (std::uint32_t& id : polygon.m_Vertices) id = static_cast<std::uint32_t>(g_NavVertexRemap[id]);
}

}  // namespace ZMB
