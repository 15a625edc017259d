// Generation of the navigation mesh from a realm's terrain: 16 x 16 tile
// rectangles over the map, out of which the underwater cells and, when the
// realm's settings ask for it, the steep terrain triangles grown by the agent
// radius are cut. Also the terrain-triangle collector that other builders
// share and the polygon growing. The scratch lists are process-wide: nothing
// here is reentrant.
#pragma once
#include <cstddef>
#include <vector>

#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

class Realm;

// Keeps or drops a collected terrain triangle; the collector passes 2.
using pfTriangleFilter = bool (*)(pfPolygon& triangle, int factor);

// Some two corners of the triangle differ in height by more than 150 x factor.
bool pfIsSteepTriangle(pfPolygon& triangle, int factor);

// Empties out and appends the terrain triangles (m_Type -3, counter-clockwise
// from above) of the 400-unit cells that the box touches, widened by margin
// cells on every side, that the filter keeps (every one without a filter). The
// cell (i, j) has the corners of vertices (2i, 2j) to (2i + 2, 2j + 2) and is
// split along its diagonal from (400 i, 400 j). A null realm stands for the
// current one; without a terrain nothing is collected.
void CollectTerrainTriangles(const pfBox& box, pfPolygonList& out, const Realm* realm, pfTriangleFilter filter,
                             int margin);

// out becomes in grown by radius: every corner turns into a bevel of three
// points (off the edge in, along the corner's bisector, off the edge out).
void OffsetPolygon(pfPolygon& out, const pfPolygon& in, float radius);
// Appends the grown copy of every polygon of the slope triangle list to the
// slope cut list.
void OffsetTriangles(float radius);

// The slope pass's lists: the merged steep triangles of the current tile and
// the polygons cut out for them. They keep the last tile's contents.
extern pfPolygonList g_NavSlopeTriangles;
extern pfPolygonList g_NavSlopeCuts;

// Cuts the steep terrain triangles, grown by the mesh's agent radius, out of
// the base tiles, tile by tile, and lists the cuts as impassable polygons.
void SubtractTerrainSlope(pfNavMesh& mesh, const Realm& realm);

// The realm outline, the tile rectangles as base tiles, the underwater cells
// cut out in batches of kNavWaterBatch, and the slope pass when asked for.
void BuildRealmMesh(pfNavMesh& mesh, const Realm& realm, bool subtractSlope);
// Rebuilds the first mesh from the realm from scratch: only the base tiles are
// filled, the current tiles stay empty. Without a realm or a terrain nothing
// changes.
void GenerateRealmMeshes(const Realm* realm, bool subtractSlope);

inline constexpr std::size_t kNavWaterBatch = 256;

// The sizes of the water batches cut by the last BuildRealmMesh, in order.
const std::vector<std::size_t>& GetLastWaterBatches();

}  // namespace ZMB
