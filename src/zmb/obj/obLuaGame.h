// The functions of the scripts' table "game" that the start of a game needs:
// the refresh of the engine's class records and the placement of map objects
// from plain numbers, the form map scripts are written in.
#pragma once

struct lua_State;

namespace ZMB {

// game.ReloadStaticClasses(): refreshes the class record of every class of
// game.g_Classes (each class's entity, flags and settings).
void RegisterLuaGameClassFunctions(lua_State* L);
// game.PlaceAndInit2(class, x, y, [z], [degrees], [scale], [axis x], [axis y],
// [axis z], [state name], [group id]): creates a permanent map object of the
// class and places it; an unknown class is reported and nothing is made.
void RegisterLuaGameObjectFunctions(lua_State* L);

}  // namespace ZMB
