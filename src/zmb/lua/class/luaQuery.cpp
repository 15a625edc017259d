/*
 * Takes candidate objects one at a time through the native tests, then the script's filter, then
 * its evaluation function, and counts or collects what is left. Visit, for a map walk, and
 * ProcessObject, for a list, both go through Run, but only Visit passes a filter's "break" on. The
 * two script functions are found by their place at the top of the Lua stack, so ReadQueryFunctions
 * must run before the first candidate and each call must restore the stack height.
 */
#include "zmb/lua/class/luaQuery.h"

#include <cstring>
#include <string>

#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

namespace {

// The error value's text: a string or a number, else empty.
std::string ErrorText(lua_State* L) {
  const int type = lua_type(L, -1);
  // Other types must stop here: lua_tolstring gives null for them, and a std::string cannot be
  // built from null.
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return std::string();
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  return std::string(text, length);
}

}  // namespace

CLuaQuery::CLuaQuery(lua_State* L) : luaState(L) {}

GameObject* CLuaQuery::AcceptObject(GameObject* object) {
  if (object->GetFlags() & gofEditorCursorObj) return nullptr;
  if (!includeTemplates && (object->GetEnumFlags() & efTemplate)) return nullptr;
  if (luaObjectsOnly) {
    const IClassInstance* instance = object->GetClassInstance();
    const ClassInfo* info = instance ? instance->GetClass() : nullptr;
    if (info && info->no_luaobject) return nullptr;
  }
  return object;
}

bool CLuaQuery::MatchClass(GameObject* object) {
  if (classes.empty()) return true;
  IClassManager* manager = GetClassManager();
  if (!manager) manager = &GetLuaClassManager();
  return manager->IsKindOfAny(object->GetClassName(), classes);
}

void CLuaQuery::ReadQueryFunctions() {
  hasFilter = lua_isfunction(luaState, -2);
  hasEval = lua_isfunction(luaState, -1);
}

bool CLuaQuery::CallFilterFunction(GameObject* object, bool& breakWalk) {
  lua_State* L = luaState;
  const int top = lua_gettop(L);
  // A copy is called because lua_pcall consumes the function; the original stays in place for the
  // next candidate.
  lua_pushvalue(L, top - 1);
  LuaPushClassInstance(L, object);
  bool keep = true;
  // A failed call or an unrecognized result keeps the object; only false or nil drops it.
  if (lua_pcall(L, 1, 1, 0) != 0) {
    const std::string text = ErrorText(L);
    if (!text.empty()) LuaReportError(L, "error in filter function during query : " + text);
  } else if (lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "break") == 0) {
    breakWalk = true;
  } else if (lua_isboolean(L, -1) || lua_isnil(L, -1)) {
    keep = lua_toboolean(L, -1) != 0;
  } else {
    LuaReportError(L, "unrecognized return type in filter function during query");
  }
  lua_settop(L, top);
  return keep;
}

QTK::i32 CLuaQuery::CallEvalFunction(GameObject* object) {
  lua_State* L = luaState;
  const int top = lua_gettop(L);
  lua_pushvalue(L, top);
  LuaPushClassInstance(L, object);
  QTK::i32 value = 0;
  if (lua_pcall(L, 1, 1, 0) != 0) {
    const std::string text = ErrorText(L);
    if (!text.empty()) LuaReportError(L, "error in evaluation function during query: " + text);
  } else if (lua_isnumber(L, -1)) {
    // lua_isnumber also accepts a string that converts to a number, so "12" counts as 12.
    value = static_cast<QTK::i32>(lua_tointeger(L, -1));
  } else {
    LuaReportError(L, "unrecognized return type in evaluation function during query");
  }
  lua_settop(L, top);
  return value;
}

bool CLuaQuery::Run(GameObject* object, bool& breakWalk) {
  // The native tests come first, so no script runs for an object they drop.
  if (!object || !AcceptObject(object) || !MatchClass(object)) return false;
  if (hasFilter && !CallFilterFunction(object, breakWalk)) return false;
  ++matches;
  if (hasEval) {
    const QTK::i32 value = CallEvalFunction(object);
    // Strictly smaller: among equal values the first object met stays the best.
    if (value < bestValue) {
      bestValue = value;
      bestObject = object;
    }
  }
  if (countOnly)
    ++count;
  else
    results.push_back(object);
  return true;
}

void CLuaQuery::ProcessObject(GameObject* object) {
  // The flag goes no further: on "break" this object is kept, but the caller is not told to stop.
  bool breakWalk = false;
  Run(object, breakWalk);
}

int CLuaQuery::Visit(GameObject* object) {
  bool breakWalk = false;
  Run(object, breakWalk);
  return breakWalk ? kVisitBreak : 1;
}

}  // namespace ZMB
