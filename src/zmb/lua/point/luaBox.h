// Box values of the scripts: full userdata of six 32-bit integers (min x, y,
// z, max x, y, z) whose metatable is the registry entry under the box tag.
#pragma once
#include "qtk/sys/math/crPoint.h"

struct lua_State;

namespace ZMB {

// Pushes a new box with the box metatable and returns its memory to fill.
QTK::Box* LuaNewBox(lua_State* L);
// Creates the box metatable in the registry (its "__index" itself, with the
// corner readers minx, miny, maxx and maxy) and the
// global constructor `box`: box(x1, y1, z1, x2, y2, z2), box(x1, y1, x2, y2)
// without heights, or box(point, point); a failed check returns nothing.
void RegisterLuaBox(lua_State* L);

}  // namespace ZMB
