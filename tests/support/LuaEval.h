// Test helper: the value of a Lua expression as text, through tostring
// ("nil" for nil, "error: ..." when it raises); the stack is left empty.
#pragma once
#include <string>

#include "lauxlib.h"
#include "lua.h"

inline std::string LuaEvalToString(lua_State* L, const std::string& expression) {
  const std::string code = "return tostring(" + expression + ")";
  std::string result;
  if (luaL_dostring(L, code.c_str()) != 0)
    result = std::string("error: ") + lua_tostring(L, -1);
  else
    result = lua_tostring(L, -1);
  lua_settop(L, 0);
  return result;
}
