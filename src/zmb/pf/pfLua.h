// The script library "pf": scripts send game objects along paths, read their
// points, step along them and ask for one-off routes (here), and ask the local
// questions of reachability, collisions and placement (pfLuaReach.h);
// const.pfNotStarted ... const.pfFailed name the path states. Bad arguments are reported through
// LuaReportError and answered with a fixed result, never with a Lua error.
// Everything runs under the global Lua lock on the thread running the script.
#pragma once
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

class IPath;
class Realm;

// Registers the global table "pf" (an existing one is reused) and the five
// path-state constants; returns 1.
int RegisterLuaPf(lua_State* L);

// The realm the functions work on: the current game session's, or null.
Realm* GetLuaPfRealm();

// Reads the destination table at the stack index (absolute or relative) into
// out: at most its length (#t) values, visited in traversal order; a value
// that is not a point raises the Lua argument error for index -1 with
// "'point' expected". False, with out empty, for a table of length 0.
bool ReadLuaDestinations(lua_State* L, int index, std::vector<QTK::Point>& out);

}  // namespace ZMB
