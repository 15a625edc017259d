/*
 * Stacks an optional error handler, the function and then the caller's arguments for a protected
 * call, and afterwards restores the height noted before them.
 */
#include "zmb/app/options/appScriptCall.h"

#include "zmb/lua/call/luaCall.h"

namespace ZMB {

ScriptCall::ScriptCall(lua_State* L, const char* function) : m_L(L), m_top(lua_gettop(L)) {
  lua_pushstring(L, kLuaErrorHandlerName);
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_isfunction(L, -1))
    m_handler = lua_gettop(L);
  else
    lua_pop(L, 1);
  lua_pushstring(L, function);
  // An undefined function gives nil here, so the failure appears in Call as an error value.
  lua_rawget(L, LUA_GLOBALSINDEX);
}

ScriptCall::~ScriptCall() { lua_settop(m_L, m_top); }

bool ScriptCall::Call(int nargs, int nresults) { return lua_pcall(m_L, nargs, nresults, m_handler) == 0; }

std::string ScriptValueText(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
    size_t length = 0;
    // lua_tolstring converts a number in place, which would confuse lua_next if it were a key, so
    // a copy is converted.
    lua_pushvalue(L, index);
    const char* text = lua_tolstring(L, -1, &length);
    std::string result(text, length);
    lua_pop(L, 1);
    return result;
  }
  return lua_typename(L, lua_type(L, index));
}

}  // namespace ZMB
