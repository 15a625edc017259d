// Point values of the scripts: full userdata of three 32-bit integers (x, y, z;
// z 0x7fffffff means no height) whose metatable is the registry entry under
// the point tag. New points are made by LuaPushPoint (zmb/lua/call/luaCall.h).
#pragma once
#include "qtk/sys/math/crPoint.h"

struct lua_State;

namespace ZMB {

// Creates the point metatable in the registry (raw set: a second call
// replaces it), its "__index" itself, the methods x, y and z, the
// comparison __eq and the text form __tostring, the global
// `point` and const.InvalidZ.
void RegisterLuaPoint(lua_State* L);
// The point at the stack index, or null; when required, a value that is no
// point raises the argument error "'point' expected".
QTK::Point* LuaToPointArg(lua_State* L, int index, bool required);

}  // namespace ZMB
