// The engine's additions to the scripts' base functions: chunks are loaded
// from the global file system (assert, loadfile, dofile, pc_dofile), and
// require finds Lua modules there. Everything here runs under the global Lua
// lock on the thread running Lua.
#pragma once
#include "zmb/lua/luaBase.h"

namespace ZMB {

// Registers assert, loadfile, dofile and pc_dofile into the globals table and
// puts the engine's module searcher at package.loaders[2]. Called as a C
// function, last of the state's openers.
int LuaOpenBaseAdditions(lua_State* L);

// Loads the file from the global file system as a chunk named "@" and its
// lower-cased name; pushes the function, or the error message. Returns the
// lua_load status, or LUA_ERRFILE with "cannot read <name>: <failure>" when the
// file cannot be opened or read. Never raises for file-system failures.
int LuaLoadChunk(lua_State* L, const char* fileName);

}  // namespace ZMB
