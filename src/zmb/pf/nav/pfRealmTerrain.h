// The navigation mesh's reads of a realm's terrain. The mesh outlives the realm
// it was built for, and scripts may call the mesh builders while no realm is
// loaded, so every read goes through these: without a current realm (or with
// one that has no terrain layers) there is no terrain, heights read 0 and the
// triangle collectors find nothing.
#pragma once
#include "qtk/sys/qtkTypes.h"
#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

class Realm;
class Terrain;

// The current realm of the game session, or null.
Realm* pfCurrentRealm();
// The realm's terrain (the current realm's for null) when its layers exist.
const Terrain* pfRealmTerrain(const Realm* realm);
// Terrain cells of 200 units along x and y: one fewer than the vertices.
QTK::i32 pfTerrainCellsX(const Terrain& terrain);
QTK::i32 pfTerrainCellsY(const Terrain& terrain);
// The height layer's vertex (col, row), 200 units apart, as a float; indices
// beyond the grid read its last column or row (and below 0 its first).
float pfTerrainSample(const Terrain& terrain, const QTK::u16* layer, QTK::i32 col, QTK::i32 row);
// The current realm's interpolated ground height at the point's x and y
// truncated toward zero; 0 without a terrain.
float pfGroundHeightAt(const pfVertex& p);
// The current realm's top height (the greater of ground and water) at the
// whole-number point; 0 without a terrain.
float pfTopHeightAt(QTK::i32 x, QTK::i32 y);

}  // namespace ZMB
