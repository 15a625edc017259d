// The script library "nav": scripts generate the navigation mesh of the current
// realm, restore it, stamp objects into it, add wings, rebuild its links and
// ask which polygon holds a point. Every function works on the first mesh of
// g_NavMeshes. Also the point lookup that the pathfinder and the debug view
// share.
#pragma once
#include "zmb/lua/luaBase.h"
#include "zmb/pf/nav/pfNavMesh.h"

namespace ZMB {

// The library's functions, in their registration order, ending with a null
// entry. The start-up registration registers this same list as "nav".
const luaL_Reg* GetLuaNavFunctions();
// Registers the global table "nav" with GetLuaNavFunctions on the state.
void RegisterLuaNav(lua_State* L);

// Copies every base tile over its tile and empties m_ImpassablePolygons; sets
// g_NavNeighbourhoodDirty. Ids and links stay stale until the next rebuild.
void RestoreRealmBaseMeshes(pfNavMesh& mesh);
// The first tile (in index order) whose outline's bounds hold the point, edges
// included; false when none does or the outlines have not been built.
bool FindTileOfPoint(float x, float y, int& tile);
// The polygon of the list that holds (x, y) and lies nearest to z: a terrain
// polygon by the ground height under the point, a raised one by its plane; the
// earlier on a tie. Null when none holds the point.
pfPolygon* FindPolygonInTile(pfPolygonList& list, float x, float y, float z);
// FindPolygonInTile over the mesh's tile of the point.
pfPolygon* FindContainingPolygon(pfNavMesh& mesh, float x, float y, float z);

}  // namespace ZMB
