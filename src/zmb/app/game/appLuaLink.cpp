/*
 * Implements the script link with calls into the global Lua state, which is looked up again on
 * each call. The UI calls and RunFile put a StackGuard in place before pushing anything, so early
 * returns and failures all restore the stack. Results and messages must therefore be taken from
 * the stack before the function returns.
 */
#include "zmb/app/game/appLuaLink.h"

#include "qtk/fs/fsInterfaces.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

namespace {

// Restores the stack height when it goes.
class StackGuard {
 public:
  explicit StackGuard(lua_State* L) : m_L(L), m_top(lua_gettop(L)) {}
  ~StackGuard() { lua_settop(m_L, m_top); }
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

 private:
  lua_State* m_L;
  int m_top;
};

// Pushes UI.<name>; false when it is not a function.
bool PushUIFunction(lua_State* L, const char* name) {
  lua_getglobal(L, "UI");
  // On failure the pushed values stay on the stack, so the caller needs a StackGuard in place.
  if (!lua_istable(L, -1)) return false;
  lua_getfield(L, -1, name);
  return lua_isfunction(L, -1);
}

}  // namespace

void CLuaScriptLink::CallUI(const char* name, bool on) {
  lua_State* L = g_LuaState;
  if (!L) return;
  StackGuard guard(L);
  if (!PushUIFunction(L, name)) return;
  lua_pushboolean(L, on ? 1 : 0);
  // The status is ignored, and the guard drops any error message left on the stack.
  lua_pcall(L, 1, 0, 0);
}

bool CLuaScriptLink::CallUIBool(const char* name) {
  lua_State* L = g_LuaState;
  if (!L) return false;
  StackGuard guard(L);
  if (!PushUIFunction(L, name)) return false;
  if (lua_pcall(L, 0, 1, 0) != 0) return false;
  return lua_toboolean(L, -1) != 0;
}

bool CLuaScriptLink::RunFile(const char* path, std::string& error) {
  lua_State* L = g_LuaState;
  if (!L) {
    error = "no Lua state";
    return false;
  }
  StackGuard guard(L);
  try {
    if (LuaRunFile(path, L, nullptr, false)) return true;
  } catch (const QTK::FS::Exception& e) {
    error = std::string(path) + ": " + e.What();
    return false;
  }
  const char* message = lua_tostring(L, -1);
  // Copies the text while the message is still on the stack, because Lua may free the string once
  // the guard has popped it.
  error = message ? message : "(error object is not a string)";
  return false;
}

void CLuaScriptLink::CreateClassManager() {
  IClassManager* previous = GetClassManager();
  // The new manager is installed before the old one is deleted, so the process-wide pointer does
  // not refer to a destroyed object in between.
  SetClassManager(CreateStaticClassManager());
  delete previous;
}

IScriptLink* GetLuaScriptLink() {
  static CLuaScriptLink link;
  return &link;
}

}  // namespace ZMB
