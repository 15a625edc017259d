// The local questions of the script library "pf": which points can be reached
// from a start (FilterReachable), whether another unit stands where an object
// steps (CheckCollision) and where it can side-step (RespondCollision), and
// where the members of a group stand in a formation (PlaceSample). The
// library's registration (pfLua.cpp) enters them into "pf".
#pragma once
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

int LuaFilterReachable(lua_State* L);
int LuaCheckCollision(lua_State* L);
int LuaRespondCollision(lua_State* L);
int LuaPlaceSample(lua_State* L);

// A new table t[1..n] of new point values; returns 1.
int LuaPushPointArray(lua_State* L, const std::vector<QTK::Point>& points);
// A new table t[1..n] of the numbers; returns 1.
int LuaPushNumberArray(lua_State* L, const std::vector<QTK::i32>& numbers);

}  // namespace ZMB
