// The collision soup of the probes: a local list of polygons gathered around a
// motion, each tagged in m_Type with its collision kind. Terrain triangles are
// built from the current realm's height grid in blocks of 400 x 400 units
// (eight triangles each); steep ones get skirts hanging 2000 units down under
// the edges of their flat neighbours, so that a sliding body meets a face there.
#pragma once
#include <cstdint>
#include <vector>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

// Collision kinds: faces to slide along (1, 2) and ground to rest on (3, 4).
inline constexpr std::int32_t kCollideImpassable = 1;
inline constexpr std::int32_t kCollideSteep = 2;
inline constexpr std::int32_t kCollideWalkable = 3;
inline constexpr std::int32_t kCollideFlat = 4;

// Fills out with the terrain triangles and skirts, the walkable volumes'
// polygons and the mesh's impassable volumes' polygons around the segment a-b
// (603 units of margin in x and y, none in z). groundOnly tests the terrain
// triangles against the box in x and y only.
void pfGatherCollisionPolygons(const pfVertex& a, const pfVertex& b, pfNavMesh& mesh, pfPolygonList& out,
                               bool groundOnly);
// Replaces out by the terrain triangles (in x and y only with groundOnly) and
// skirts (always in x, y and z) that overlap the box.
void pfBuildTerrainTriangles(const pfBox& box, pfPolygonList& out, bool groundOnly);
// Appends every tile index whose outline overlaps the box in x and y and that
// the list does not hold yet.
void pfTilesOverlappingBox(const pfBox& box, std::vector<std::int32_t>& tiles);

}  // namespace ZMB
