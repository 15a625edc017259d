/*
 * Exposes the navigation mesh to Lua as the table "nav" and implements the operations behind some
 * of its entries. The wrappers act on the first mesh or the current realm, while the class queries
 * answer with constants. Point lookup goes in two stages: the terrain outlines select a tile, then
 * the polygons of that tile are compared by height. Lookups read the working tiles, which
 * RestoreRealmBaseMeshes resets from the base tiles.
 */
#include "zmb/pf/nav/pfLuaNav.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zmb/lua/call/luaCheck.h"
#include "zmb/map/mpRealm.h"
#include "zmb/pf/grid/pfSettings.h"
#include "zmb/pf/nav/pfConstruct.h"
#include "zmb/pf/nav/pfGenerate.h"
#include "zmb/pf/nav/pfGeometry.h"
#include "zmb/pf/nav/pfPolygon.h"
#include "zmb/pf/nav/pfRealmTerrain.h"
#include "zmb/pf/nav/pfVertexPool.h"

namespace ZMB {

namespace {

constexpr int kClassRadius = 70;
constexpr int kClassHeight = 200;

// The same mesh that GeometricPathfinder::FindPath searches, so script changes affect its later
// requests.
pfNavMesh& FirstMesh() { return g_NavMeshes[0]; }

int LuaGenerateRealmMeshes(lua_State*) {
  Realm* realm = pfCurrentRealm();
  const PathfindSettings* settings = realm ? realm->GetPathfindSettings() : nullptr;
  // Without a realm or settings the slope flag is false; the generator is still called, with a
  // null realm if there is none.
  GenerateRealmMeshes(realm, settings && settings->subtractTerrainSlope);
  return 0;
}

int LuaRestoreRealmBaseMeshes(lua_State*) {
  RestoreRealmBaseMeshes(FirstMesh());
  return 0;
}

int LuaApplyAllObjects(lua_State*) {
  ApplyAllObjects(FirstMesh());
  return 0;
}

int LuaTryWings(lua_State*) {
  TryWings(FirstMesh());
  return 0;
}

int LuaRebuildGlobalNeighbourhoodInformation(lua_State*) {
  RebuildGlobalNeighbourhoodInformation(FirstMesh());
  return 0;
}

int LuaGetContainingPolygon(lua_State* L) {
  const auto* p = static_cast<const QTK::Point*>(LuaToTaggedUserdata(L, 1, kLuaPointTag));
  // luaL_argerror raises a Lua error and does not return; the return only satisfies the compiler.
  if (!p) return luaL_argerror(L, 1, "'point' expected");
  const pfPolygon* polygon = FindContainingPolygon(FirstMesh(), static_cast<float>(p->x), static_cast<float>(p->y),
                                                   static_cast<float>(p->z));
  // Returning no results makes the call evaluate to nil in an assignment.
  if (!polygon) return 0;
  lua_pushinteger(L, polygon->m_Id);
  return 1;
}

int LuaIsPFGeometric(lua_State* L) {
  lua_pushboolean(L, 0);
  return 1;
}

int LuaGetNumPFClasses(lua_State* L) {
  lua_pushinteger(L, 1);
  return 1;
}

// The class index is checked as every engine function checks it, but neither
// the outcome nor the index matters: one class, one answer.
int PushClassConstant(lua_State* L, int value) {
  int index = 0;
  (void)LuaCheckArgs<LuaArg::number>(L, &index);
  lua_pushinteger(L, value);
  return 1;
}

int LuaGetPFClassRadius(lua_State* L) { return PushClassConstant(L, kClassRadius); }
int LuaGetPFClassHeight(lua_State* L) { return PushClassConstant(L, kClassHeight); }

// luaL_register reads entries until the null pair, which must stay last.
const luaL_Reg kNavFunctions[] = {
    {"GenerateRealmMeshes", LuaGenerateRealmMeshes},
    {"RestoreRealmBaseMeshes", LuaRestoreRealmBaseMeshes},
    {"ApplyAllObjects", LuaApplyAllObjects},
    {"TryWings", LuaTryWings},
    {"RebuildGlobalNeighbourhoodInformation", LuaRebuildGlobalNeighbourhoodInformation},
    {"GetContainingPolygon", LuaGetContainingPolygon},
    {"IsPFGeometric", LuaIsPFGeometric},
    {"GetNumPFClasses", LuaGetNumPFClasses},
    {"GetPFClassRadius", LuaGetPFClassRadius},
    {"GetPFClassHeight", LuaGetPFClassHeight},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* GetLuaNavFunctions() { return kNavFunctions; }

void RegisterLuaNav(lua_State* L) {
  luaL_register(L, "nav", kNavFunctions);
  // luaL_register leaves the library table on the stack; popping it keeps the caller's stack
  // balanced.
  lua_pop(L, 1);
}

void RestoreRealmBaseMeshes(pfNavMesh& mesh) {
  // Copies rather than moves, so the base tiles remain for the next restore. Polygon pointers
  // obtained from the working tiles must not be kept across this call.
  for (int t = 0; t < kNavTileCount; ++t) mesh.m_Tiles[t] = mesh.m_BaseTiles[t];
  mesh.m_ImpassablePolygons.clear();
  // The replaced polygons make the neighbour information stale, so it is flagged as such here, not
  // rebuilt.
  g_NavNeighbourhoodDirty = true;
}

bool FindTileOfPoint(float x, float y, int& tile) {
  // The smaller count keeps t valid both as an outline index and as an index into a mesh's tiles.
  const std::size_t count = std::min<std::size_t>(g_NavTerrainTiles.size(), kNavTileCount);
  for (std::size_t t = 0; t < count; ++t) {
    pfPolygon& outline = g_NavTerrainTiles[t];
    if (outline.m_Vertices.empty()) continue;
    const pfBox& b = outline.GetBounds(g_NavVertices);
    // Borders are inclusive, so a point on the edge shared by two tiles goes to the lower index.
    // tile is not written if nothing matches.
    if (x >= b.minX && y >= b.minY && x <= b.maxX && y <= b.maxY) {
      tile = static_cast<int>(t);
      return true;
    }
  }
  return false;
}

pfPolygon* FindPolygonInTile(pfPolygonList& list, float x, float y, float z) {
  const pfVertex point{x, y, z};
  const float groundDistance = std::fabs(pfGroundHeightAt(point) - z);
  float best = std::numeric_limits<float>::max();
  pfPolygon* chosen = nullptr;
  for (pfPolygon& polygon : list) {
    // The size check must come first, because the point test reads vertex 0 unconditionally.
    if (polygon.m_Vertices.size() < 3 || !pfPointInConvexPolygon(polygon, g_NavVertices, point)) continue;
    float distance = groundDistance;
    // Polygons of negative type are measured against their own plane, the others against the
    // terrain height. At z = 190 over ground at 0, a level polygon of negative type at 200 has
    // distance 10 and beats a ground polygon at 190.
    if (polygon.m_Type < 0) {
      const pfPlane& plane = polygon.GetPlane(g_NavVertices);
      distance = std::fabs(plane.nx * x + plane.ny * y + plane.nz * z - plane.d);
    }
    // The strict comparison keeps the earlier polygon on a tie, as between two that both use the
    // ground distance.
    if (best > distance) {
      best = distance;
      chosen = &polygon;
    }
  }
  return chosen;
}

pfPolygon* FindContainingPolygon(pfNavMesh& mesh, float x, float y, float z) {
  int tile = 0;
  if (!FindTileOfPoint(x, y, tile)) return nullptr;
  // The result points into the mesh's own tile list, so the caller must not free it.
  return FindPolygonInTile(mesh.m_Tiles[tile], x, y, z);
}

}  // namespace ZMB
