// The navigation mesh: convex polygons over the walkable ground of a realm, kept
// in 16 x 16 tiles and linked across shared edges. Records are plain values:
// copying one copies everything it holds. Vertices are ids into the process-wide
// pool g_NavVertices (see pfVertexPool.h).
//
// Planes and bounds are computed lazily and cached: a plane whose d is exactly
// 0.0 and a box whose min x lies above its max x count as not computed.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "qtk/sys/math/crMatrix.h"

namespace ZMB {

// A mesh vertex or any point of the mesh geometry, in world units; x and y span
// the ground, z is height.
using pfVertex = QTK::Vector3F;

struct pfBox {
  float minX = 200000.0f, minY = 200000.0f, minZ = 200000.0f;
  float maxX = 0.0f, maxY = 0.0f, maxZ = 0.0f;

  bool IsStale() const { return minX > maxX; }
  void MarkStale() {
    minX = minY = minZ = 200000.0f;
    maxX = maxY = maxZ = 0.0f;
  }
  // Widens the box to hold the point (or the other box).
  void Widen(const pfVertex& v);
  void Widen(const pfBox& b);
};

// The plane n . p = d through the centroid o; d exactly 0.0 means not computed.
struct pfPlane {
  float d = 0.0f;
  float nx = 0.0f, ny = 0.0f, nz = 0.0f;
  float ox = 0.0f, oy = 0.0f, oz = 0.0f;

  bool IsComputed() const { return d != 0.0f; }
  QTK::Vector3F Normal() const { return {nx, ny, nz}; }
  QTK::Vector3F Origin() const { return {ox, oy, oz}; }
  static pfPlane Make(const QTK::Vector3F& normal, float d, const pfVertex& origin) {
    return {d, normal.x, normal.y, normal.z, origin.x, origin.y, origin.z};
  }
  // The plane through a with the unit normal of (b - a) x (c - a).
  static pfPlane FromPoints(const pfVertex& a, const pfVertex& b, const pfVertex& c);
};

struct pfPolygon {
  // Sign read everywhere: >= 0 lies on the terrain, < 0 carries its own plane.
  std::int32_t m_Type = 0;
  // Global id after a neighbourhood rebuild; -1 until something numbers it.
  std::int32_t m_Id = -1;
  // Vertex ids in boundary order; edge i runs from vertex i to vertex i + 1.
  std::vector<std::uint32_t> m_Vertices;
  // Neighbour id -> index of the edge of this polygon that it shares.
  std::map<std::int32_t, std::int32_t> m_Neighbours;
  // Edge index -> ids of all polygons across that edge.
  std::map<std::int32_t, std::vector<std::int32_t>> m_Links;
  pfVertex m_Centre;
  pfPlane m_Plane;
  pfBox m_Bounds;

  // The cached box of the vertices, computed when stale; needs a vertex.
  const pfBox& GetBounds(const std::vector<pfVertex>& pool);
  // The box of the vertices, computed now and stored.
  void ComputeBounds(const std::vector<pfVertex>& pool);
  // The cached plane, computed when its d is exactly 0.0.
  const pfPlane& GetPlane(const std::vector<pfVertex>& pool);
  // The end of edge i: the vertex at (i + 1) mod n.
  const pfVertex& GetNextVertex(int i, const std::vector<pfVertex>& pool) const;
  // The start of edge i - 1: the vertex at i - 1, or the last for i < 1.
  const pfVertex& GetPrevVertex(int i, const std::vector<pfVertex>& pool) const;
  // The midpoint of the edge shared with the neighbour: the edge m_Neighbours
  // gives for it, else the edge of m_Links that lists it (a neighbour that is
  // not the first of its edge's list); false when neither does.
  bool GetPortalMidpoint(std::int32_t neighbour, pfVertex& midpoint) const;
  // The index of the edge shared with the neighbour, found as above.
  bool FindPortalEdge(std::int32_t neighbour, int& edge) const;
  // Forgets the cached plane and bounds after the vertex list changed.
  void ResetCache() {
    m_Plane.d = 0.0f;
    m_Bounds.MarkStale();
  }
};

using pfPolygonList = std::vector<pfPolygon>;

// Where a polygon of the index lies: element m_Index of tile m_TileX * 16 + m_TileY.
struct pfPolygonRef {
  std::int32_t m_Index = 0;
  std::int32_t m_TileX = 0;
  std::int32_t m_TileY = 0;
};

// A group of polygons with a common box.
struct pfVolume {
  pfBox m_Bounds;
  pfPolygonList m_Polygons;
  std::uint32_t m_BoxKey = 0;
  std::int32_t m_OwnerType = 0;

  // The box of all its polygons, recomputed while stale.
  const pfBox& GetBounds();
};

// One polygon touched by the polygon search.
struct pfSearchNode {
  std::int32_t m_Id = -1;
  std::int32_t m_TileX = 0, m_TileY = 0, m_Index = 0;
  std::uint32_t m_Heuristic = 0;
  std::uint32_t m_Cost = 0xFFFFFFFFu;
  pfSearchNode* m_Parent = nullptr;
};

inline constexpr int kNavTileCount = 256;
inline constexpr int kNavMeshCount = 7;

// The navigation mesh of one pathfinding class.
struct pfNavMesh {
  std::array<pfPolygonList, kNavTileCount> m_Tiles;
  std::array<pfPolygonList, kNavTileCount> m_BaseTiles;
  std::map<std::int32_t, pfSearchNode> m_SearchNodes;
  std::vector<pfPolygonRef> m_PolygonIndex;
  pfPolygonList m_ImpassablePolygons;
  std::vector<pfVolume> m_ImpassableVolumes;
  // Radius by which the mesh keeps away from obstacles; at most 0.0001 means none.
  float m_AgentRadius = 0.0f;

  // The polygon of a global id; valid while the index matches the tiles.
  pfPolygon& GetPolygon(std::int32_t id);
  // The same, or null when the index does not hold the id or points past the
  // tiles (links older than the index).
  pfPolygon* FindPolygon(std::int32_t id);
  // The node table's entry for the polygon id, created fresh when absent.
  pfSearchNode& GetSearchNode(std::int32_t id);
  void ClearSearchNodes() { m_SearchNodes.clear(); }
  // Brings the neighbourhood up to date, locates the polygons under the two
  // points and searches the chain of adjacent polygons between them; the
  // corridor holds copies, start polygon first. False when there is none.
  bool FindCorridor(const pfVertex& start, const pfVertex& goal, pfPolygonList& corridor);
};

// The meshes of the seven pathfinding classes; only the first is built.
extern std::array<pfNavMesh, kNavMeshCount> g_NavMeshes;
// Old vertex id -> new vertex id, filled by the compaction.
extern std::vector<std::int32_t> g_NavVertexRemap;
// The 256 tile outlines in tile order, m_Type = tile index.
extern pfPolygonList g_NavTerrainTiles;
// The outline of the realm (its four corners).
extern pfPolygon g_NavRealmBoundary;
// Walkable surfaces of objects; nothing adds to it.
extern std::vector<pfVolume> g_NavWalkableVolumes;
// The walkable polygons that the debug view draws.
extern pfPolygonList g_NavWalkablePolygons;
// Set by every change of the tile lists; the neighbourhood rebuild clears it.
extern bool g_NavNeighbourhoodDirty;
// The mesh that the debug view and the statistics show; null until one of them
// sets it to the first mesh.
extern pfNavMesh* g_NavDebugMesh;
// The mesh g_NavDebugMesh points at, set to the first mesh when it is null.
pfNavMesh& pfDebugMesh();

// Replaces each vertex id of the polygon by its entry in g_NavVertexRemap.
void pfRemapPolygon(pfPolygon& polygon);

}  // namespace ZMB
