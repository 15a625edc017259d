// Test and benchmark helper: game objects with script tables on the engine's
// Lua state. Installs the script class manager and the engine's object
// services, creates the metatable of the objects' engine pointers (which the
// scripts' object binding owns), registers the point values, the library "pf"
// and game.ReloadStaticClasses, runs the demo's base script (its class system
// and classes) and then the given class definitions, and reloads the classes.
// False when a script fails.
#pragma once
#include <fstream>
#include <iterator>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/point/luaPoint.h"
#include "zmb/obj/obLuaGame.h"
#include "zmb/obj/obServices.h"
#include "zmb/pf/pfLua.h"

inline bool StartScriptObjects(lua_State* L, const std::string& classes) {
  ZMB::SetClassManager(&ZMB::GetLuaClassManager());
  ZMB::InstallEngineObjectServices();
  luaL_newmetatable(L, ZMB::kLuaObjectMeta);
  lua_pop(L, 1);
  ZMB::RegisterLuaPoint(L);
  ZMB::RegisterLuaPf(L);
  ZMB::RegisterLuaGameClassFunctions(L);
  std::ifstream file(std::string(VOSTREL_SOURCE_DIR) + "/data/Data/ZMB/autorun.lua");
  const std::string base((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (base.empty() || !ZMB::LuaRunString(base.c_str(), nullptr, L)) return false;
  const std::string reload = classes + "\ngame.ReloadStaticClasses()";
  return ZMB::LuaRunString(reload.c_str(), nullptr, L);
}
