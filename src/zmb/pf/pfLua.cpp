#include "zmb/pf/pfLua.h"

#include <algorithm>

#include "lauxlib.h"
#include "lua.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpRealm.h"
#include "zmb/obj/obObject.h"
#include "zmb/pf/grid/pfPath.h"
#include "zmb/pf/nav/pfRealmTerrain.h"
#include "zmb/pf/pfLuaReach.h"

namespace ZMB {

namespace {

using QTK::i32;
using QTK::i64;
using QTK::Point;

constexpr i32 kFailedState = kPathFailed;

IPath* PathOf(const GameObject* object) { return dynamic_cast<IPath*>(object->GetPath()); }

IPathfinder* DefaultPathfinder() {
  Realm* realm = GetLuaPfRealm();
  return realm ? realm->GetDestlockPathfinder() : nullptr;
}

i32 ClassOf(const GameObject* object) {
  const ClassInfo* info = object->GetClass();
  return info ? info->pfclass : 0;
}

// A new table t[1..n] of the path's points, then its partial flag: two results.
int PushPathAndPartial(lua_State* L, IPath& path) {
  std::vector<Point> points(static_cast<size_t>(std::max(path.GetPointCount(), 0)));
  for (size_t i = 0; i < points.size(); ++i) points[i] = path.GetPoint(static_cast<i32>(i));
  LuaPushPointArray(L, points);
  lua_pushboolean(L, path.IsPartial());
  return 2;
}

// The destination at the index: a table of points (false when it is empty,
// without a message) or one point (reported when it is none).
bool ReadDestinationArg(lua_State* L, int index, std::vector<Point>& out) {
  if (lua_type(L, index) == LUA_TTABLE) return ReadLuaDestinations(L, index, out);
  Point* p = nullptr;
  const std::string message = LuaCheckPoint(L, index, p);
  if (!message.empty()) {
    LuaReportError(L, message);
    return false;
  }
  out.assign(1, *p);
  return true;
}

// FindPath(obj, dest): dest is a point or a table of points.
int LuaFindPath(lua_State* L) {
  GameObject* object = nullptr;
  std::vector<Point> dests;
  if (lua_gettop(L) == 2 && lua_type(L, 2) == LUA_TTABLE) {
    const std::string message = LuaCheckGameObject(L, 1, object);
    if (!message.empty()) {
      LuaReportError(L, message);
      return LuaPushBoolean(L, false);
    }
    if (!ReadLuaDestinations(L, 2, dests)) return LuaPushBoolean(L, false);
  } else {
    Point* dest = nullptr;
    const LuaCheckResult r = LuaCheckArgs<LuaArg::object, LuaArg::point>(L, &object, &dest);
    if (!r.message.empty()) {
      LuaReportError(r.state, r.message);
      return LuaPushBoolean(L, false);
    }
    dests.assign(1, *dest);
  }
  IPathfinder* pathfinder = DefaultPathfinder();
  if (!pathfinder) return LuaPushBoolean(L, false);
  object->ClearBridgePoints();
  return LuaPushBoolean(L, GameObject::RequestPath(object, pathfinder, dests.data(), dests.data() + dests.size()));
}

// FindPathSL(obj, point): one straight segment; the bridge points stay.
int LuaFindPathSL(lua_State* L) {
  GameObject* object = nullptr;
  Point* dest = nullptr;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::object, LuaArg::point>(L, &object, &dest);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return LuaPushBoolean(L, false);
  }
  Realm* realm = GetLuaPfRealm();
  IPathfinder* pathfinder = realm ? realm->GetStraightLinePathfinder() : nullptr;
  if (!pathfinder) return LuaPushBoolean(L, false);
  return LuaPushBoolean(L, GameObject::RequestPath(object, pathfinder, dest, dest + 1));
}

// GetPath(obj, dest) or GetPath(start, step, stepTime, radius, pfClass, dest):
// a one-off search that no object keeps.
int LuaGetPath(lua_State* L) {
  Point start;
  i32 step = 0, stepTime = 0, radius = 0, pfClass = 0;
  int destIndex = 2;
  GameObject* object = nullptr;
  if (LuaCheckGameObject(L, 1, object).empty()) {
    start = object->GetVisualPos(object->GetClockTime());
    pfClass = ClassOf(object);
    radius = object->GetRadius();
    object->GetWalkStepParams(step, stepTime);
  } else {
    Point* from = nullptr;
    const LuaCheckResult r = LuaCheckArgTypes<LuaArg::point, LuaArg::number, LuaArg::number, LuaArg::number,
                                              LuaArg::number>(L, &from, &step, &stepTime, &radius, &pfClass);
    if (!r.message.empty()) {
      LuaReportError(r.state, r.message);
      return LuaPushBoolean(L, false);
    }
    start = *from;
    destIndex = 6;
  }
  std::vector<Point> dests;
  if (!ReadDestinationArg(L, destIndex, dests)) return LuaPushBoolean(L, false);
  IPathfinder* pathfinder = DefaultPathfinder();
  if (!pathfinder) return LuaPushBoolean(L, false);
  IPath* path = pathfinder->FindPath(start, dests.data(), dests.data() + dests.size(), step, stepTime, radius,
                                     pfClass);
  if (!path) {
    lua_newtable(L);
    return 1;
  }
  struct Owner {
    IPath* path;
    ~Owner() { path->Destroy(1); }
  } owner{path};
  return PushPathAndPartial(L, *path);
}

// GetCurrentPath(obj): the object's path as a table and its partial flag.
int LuaGetCurrentPath(lua_State* L) {
  GameObject* object = nullptr;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::object>(L, &object);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  IPath* path = PathOf(object);
  if (!path) {
    lua_newtable(L);
    return 1;
  }
  return PushPathAndPartial(L, *path);
}

// GetPoint(obj, i): point i (from 1) of the object's path, or false.
int LuaGetPoint(lua_State* L) {
  GameObject* object = nullptr;
  i32 index = 0;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::object, LuaArg::number>(L, &object, &index);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return LuaPushNumber(L, kFailedState);
  }
  IPath* path = PathOf(object);
  if (!path) return LuaPushBoolean(L, false);
  const Point p = path->GetPoint(static_cast<i32>(static_cast<QTK::u32>(index) - 1u));
  if (p == Point::Invalid()) return LuaPushBoolean(L, false);
  return LuaPushPoint(L, p);
}

// The time of the move from `from` to `next`. The path's move time already
// scales its step time by the part of a step moved; scaling that again by the
// distance would count the distance twice, so with a positive step the move
// takes the step time (at the object's animation speed, 100 / modifier) per
// step of the 2D distance, in 64 bits. A modifier of 0 counts as 1.
i32 MoveTime(i32 moveTime, i32 modifier, const Point& from, const Point& next, i32 step, i32 stepTime) {
  if (modifier <= 0) modifier = 1;
  if (step <= 0) return static_cast<i32>(static_cast<i64>(moveTime) * 100 / modifier);
  const i64 perStep = static_cast<i64>(stepTime) * 100 / modifier;
  return static_cast<i32>(static_cast<i64>(PointDist2D(from, next)) * perStep / step);
}

// GetNextPoint(obj): advances the object's path; the state, the point to head
// for and the time the move takes at the object's animation speed.
int LuaGetNextPoint(lua_State* L) {
  GameObject* object = nullptr;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::object>(L, &object);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return LuaPushNumber(L, kFailedState);
  }
  IPath* path = PathOf(object);
  if (!path) {
    lua_pushinteger(L, kFailedState);
    lua_pushstring(L, "no path started");
    return 2;
  }
  Point next(0, 0, QTK::kNoHeight);
  i32 time = 0;
  const i32 state = path->Advance(next, time);
  if (state == kPathFailed) return LuaPushNumber(L, kFailedState);
  if (state != kPathInProgress) {
    // Finished or locked: the path gave no move.
    next = Point(0, 0, QTK::kNoHeight);
    time = 0;
  } else {
    i32 step = 0, stepTime = 0, radius = 0, pfClass = 0;
    path->GetParams(step, stepTime, radius, pfClass);
    time = MoveTime(time, object->GetAnimSpeedModifier(), object->GetPos(), next, step, stepTime);
  }
  lua_pushinteger(L, state);
  LuaPushPoint(L, next);
  lua_pushinteger(L, time);
  return 3;
}

// ClearPath(obj): the object loses its path; its data record becomes its own.
int LuaClearPath(lua_State* L) {
  GameObject* object = nullptr;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::object>(L, &object);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  object->EnsureOwnData();
  object->SetPath(nullptr);
  return 0;
}

const luaL_Reg kPfFunctions[] = {
    {"FilterReachable", LuaFilterReachable},
    {"GetPath", LuaGetPath},
    {"FindPath", LuaFindPath},
    {"FindPathSL", LuaFindPathSL},
    {"ClearPath", LuaClearPath},
    {"GetNextPoint", LuaGetNextPoint},
    {"GetPoint", LuaGetPoint},
    {"CheckCollision", LuaCheckCollision},
    {"RespondCollision", LuaRespondCollision},
    {"PlaceSample", LuaPlaceSample},
    {"GetCurrentPath", LuaGetCurrentPath},
    {nullptr, nullptr},
};

}  // namespace

Realm* GetLuaPfRealm() { return pfCurrentRealm(); }

bool ReadLuaDestinations(lua_State* L, int index, std::vector<Point>& out) {
  out.clear();
  if (index < 0) index = lua_gettop(L) + index + 1;
  const size_t n = lua_objlen(L, index);
  if (n == 0) return false;
  out.reserve(n);
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    const auto* p = static_cast<const Point*>(LuaToTaggedUserdata(L, -1, kLuaPointTag));
    if (!p) luaL_argerror(L, -1, "'point' expected");
    out.push_back(*p);
    lua_pop(L, 1);
    if (out.size() == n) {
      lua_pop(L, 1);
      break;
    }
  }
  return true;
}

int RegisterLuaPf(lua_State* L) {
  luaL_register(L, "pf", kPfFunctions);
  lua_pop(L, 1);
  LuaSetConst(L, "pfNotStarted", kPathNotStarted);
  LuaSetConst(L, "pfInProgress", kPathInProgress);
  LuaSetConst(L, "pfFinished", kPathFinished);
  LuaSetConst(L, "pfDestLocked", kPathDestLocked);
  LuaSetConst(L, "pfFailed", kPathFailed);
  return 1;
}

}  // namespace ZMB
