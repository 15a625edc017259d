#include "zmb/pf/pfDebug.h"

#include <cstring>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"

namespace ZMB {

using QTK::i32;
using QTK::Point;

std::atomic<bool> g_NavDebugEnabled{false};
std::atomic<bool> g_NavDebugPassable{false};
std::atomic<bool> g_NavDebugImpassable{false};
std::atomic<bool> g_NavDebugWalkable{false};
std::atomic<bool> g_NavDebugCameraRay{false};
std::atomic<bool> g_NavDebugNeighbours{false};
std::atomic<bool> g_NavDebugNormals{false};
std::atomic<bool> g_NavDebugPath{false};
std::atomic<bool> g_NavDebugImpassableVolumes{false};
std::atomic<bool> g_NavDebugWingsTest{false};
std::atomic<bool> g_NavDebugSubstractionAutotests{false};
std::atomic<bool> g_NavDebug3DPolygonIntersectionTest{false};
std::atomic<bool> g_NavDebugCollide3DVis{false};

std::map<QTK::StringId, std::atomic<bool>*, StringIdOrder> g_NavDebugSwitches;

std::vector<pfVertex> g_NavDebugVerts;
pfVertex g_NavDebugProbeStart{0.0f, 0.0f, 0.0f};
pfVertex g_NavDebugProbeMotion{0.0f, 0.0f, 0.0f};
std::uint32_t g_NavDebugSnapPoint[3] = {0, 0, 0};
i32 g_NavDebugStep = -1;
i32 g_NavDebugPolygon = 0;
i32 g_NavDebugProbeKind = 0;

namespace {

pfVertex ToFloats(const Point& p) {
  return pfVertex{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

std::atomic<bool>* FindSwitch(const char* name) {
  const auto it = g_NavDebugSwitches.find(QTK::StringId(name));
  return it == g_NavDebugSwitches.end() ? nullptr : it->second;
}

// SetDebugDrawMode(name, on): a name not in the table changes nothing.
int LuaSetDebugDrawMode(lua_State* L) {
  const char* name = nullptr;
  bool on = false;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::string, LuaArg::boolean>(L, &name, &on);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  if (std::atomic<bool>* flag = FindSwitch(name)) flag->store(on, std::memory_order_relaxed);
  return 0;
}

// GetDebugDrawMode(name): the switch, or nil for a name not in the table.
int LuaGetDebugDrawMode(lua_State* L) {
  const char* name = nullptr;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::string>(L, &name);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  if (std::atomic<bool>* flag = FindSwitch(name))
    lua_pushboolean(L, flag->load(std::memory_order_relaxed));
  else
    lua_pushnil(L);
  return 1;
}

// SetDebugVerts(points): replaces the list; a value that is no point raises
// the argument error, keeping the points appended before it.
int LuaSetDebugVerts(lua_State* L) {
  g_NavDebugVerts.clear();
  if (lua_type(L, 1) != LUA_TTABLE || lua_objlen(L, 1) == 0) return 0;
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    const auto* p = static_cast<const Point*>(LuaToTaggedUserdata(L, -1, kLuaPointTag));
    if (!p) luaL_argerror(L, -1, "'point' expected");
    g_NavDebugVerts.push_back(ToFloats(*p));
    lua_pop(L, 1);
  }
  return 0;
}

// SetDebugNavMesh(index): the shown mesh; an index outside 0..6 changes nothing.
int LuaSetDebugNavMesh(lua_State* L) {
  i32 index = 0;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::number>(L, &index);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  if (index >= 0 && index < kNavMeshCount) g_NavDebugMesh = &g_NavMeshes[static_cast<size_t>(index)];
  return 0;
}

// SetDebugParams(start, motion, step, polygon, kind [, snap]). Every number
// that passes its check is stored, even when another argument fails; the
// points and the snap point only when all five pass. The snap point is copied
// from a full userdata of at least three words; any other sixth argument,
// also a light userdata whose memory cannot be checked, is ignored.
int LuaSetDebugParams(lua_State* L) {
  Point* start = nullptr;
  Point* motion = nullptr;
  i32 step = 0, polygon = 0, kind = 0;
  std::string message = LuaCheckPoint(L, 1, start);
  message += LuaCheckPoint(L, 2, motion);
  const std::string stepMessage = LuaCheckNumber(L, 3, step);
  const std::string polygonMessage = LuaCheckNumber(L, 4, polygon);
  const std::string kindMessage = LuaCheckNumber(L, 5, kind);
  if (stepMessage.empty()) g_NavDebugStep = step;
  if (polygonMessage.empty()) g_NavDebugPolygon = polygon;
  if (kindMessage.empty()) g_NavDebugProbeKind = kind;
  message += stepMessage + polygonMessage + kindMessage;
  if (!message.empty()) {
    LuaReportError(L, message);
    return 0;
  }
  g_NavDebugProbeStart = ToFloats(*start);
  g_NavDebugProbeMotion = ToFloats(*motion);
  if (lua_gettop(L) == 6 && lua_type(L, 6) == LUA_TUSERDATA && lua_objlen(L, 6) >= sizeof g_NavDebugSnapPoint)
    std::memcpy(g_NavDebugSnapPoint, lua_touserdata(L, 6), sizeof g_NavDebugSnapPoint);
  return 0;
}

const luaL_Reg kPfDebugFunctions[] = {
    {"SetDebugDrawMode", LuaSetDebugDrawMode},
    {"GetDebugDrawMode", LuaGetDebugDrawMode},
    {"SetDebugVerts", LuaSetDebugVerts},
    {"SetDebugNavMesh", LuaSetDebugNavMesh},
    {"SetDebugParams", LuaSetDebugParams},
    {nullptr, nullptr},
};

}  // namespace

void RegisterLuaPfDebug(lua_State* L) {
  const struct {
    const char* name;
    std::atomic<bool>* flag;
  } switches[] = {
      {"Enabled", &g_NavDebugEnabled},
      {"Passable", &g_NavDebugPassable},
      {"Impassable", &g_NavDebugImpassable},
      {"Walkable", &g_NavDebugWalkable},
      {"CameraRay", &g_NavDebugCameraRay},
      {"Neighbours", &g_NavDebugNeighbours},
      {"Normals", &g_NavDebugNormals},
      {"Path", &g_NavDebugPath},
      {"ImpassableVolumes", &g_NavDebugImpassableVolumes},
      {"WingsTest", &g_NavDebugWingsTest},
      {"SubstractionAutotests", &g_NavDebugSubstractionAutotests},
      {"3DPolygonIntersectionTest", &g_NavDebug3DPolygonIntersectionTest},
      {"Collide3DVis", &g_NavDebugCollide3DVis},
  };
  for (const auto& s : switches) g_NavDebugSwitches.emplace(QTK::StringId(s.name), s.flag);
  for (auto& entry : g_NavDebugSwitches) entry.second->store(false, std::memory_order_relaxed);
  luaL_register(L, "pf", kPfDebugFunctions);
  lua_pop(L, 1);
}

}  // namespace ZMB
