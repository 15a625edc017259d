/*
 * Keeps the engine variables in one registry and lets scripts read, set, touch and list them by
 * name. A LuaVar enters itself in the map when constructed and leaves it when destroyed; the
 * script functions look it up and use its virtual methods to convert values in both directions. A
 * script that sets a different value stores it, raises the changed flag and runs the callback. The
 * registry is created on first use and its lock protects the map, while the values are atomics or
 * have a mutex of their own.
 */
#include "zmb/lua/vars/luaVars.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "qtk/sys/crUtil.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"

namespace ZMB {

namespace {

struct Registry {
  QTK::CriticalSection lock;
  std::map<std::string, LuaVar*> map;  // ordered by byte comparison
};
// Constant-initialised, so variables constructed before main find it null or set.
Registry* g_registry = nullptr;

void Report(lua_State* L, const char* message) { LuaReportError(L, message); }

int SetVar(lua_State* L) {
  if (lua_gettop(L) != 2) {
    Report(L, "SetVar(VarID, Value): Invalid number of arguments (2 expected)");
    return 0;
  }
  // The strict type test keeps lua_tostring from converting a numeric argument; a number as name
  // is reported as an invalid VarID.
  LuaVar* var = lua_type(L, 1) == LUA_TSTRING ? FindLuaVar(lua_tostring(L, 1)) : nullptr;
  if (!var) {
    Report(L, "SetVar(VarID, Value): Invalid VarID");
    return 0;
  }
  if (!var->SetFromLua(L, 2)) {
    Report(L, "SetVar(VarID, Value): Invalid Value");
    return 0;
  }
  // True means that the value was accepted, not that it changed: setting an equal value also ends
  // here, without a callback.
  lua_pushboolean(L, 1);
  return 1;
}

// The variable named by the one string argument; null after reporting a failed
// check or an unknown name (invalidIdMessage).
LuaVar* NamedVarArgument(lua_State* L, const char* invalidIdMessage) {
  const char* name = nullptr;
  const LuaCheckResult check = LuaCheckArgs<LuaArg::string>(L, &name);
  if (!check.message.empty()) {
    LuaReportError(check.state, check.message);
    return nullptr;
  }
  LuaVar* var = FindLuaVar(name);
  if (!var) Report(L, invalidIdMessage);
  return var;
}

// Returns the value and its type name: a LuaFloat holding 0.5 gives "0.50000" and "float".
int GetVar(lua_State* L) {
  LuaVar* var = NamedVarArgument(L, "GetVar(VarID): Invalid VarID");
  if (!var) return 0;
  var->PushToLua(L);
  lua_pushstring(L, var->TypeName());
  return 2;
}

int TouchVar(lua_State* L) {
  LuaVar* var = NamedVarArgument(L, "TouchVar(VarID): Invalid VarID");
  if (!var) return 0;
  var->Touch();
  return 0;
}

int EnumVars(lua_State* L) {
  const char* prefix = nullptr;
  const LuaCheckResult check = LuaCheckArgs<LuaArg::string>(L, &prefix);
  if (!check.message.empty()) {
    LuaReportError(check.state, check.message);
    return 0;
  }
  const size_t length = lua_objlen(L, 1);
  lua_newtable(L);
  EnsureLuaVarRegistry();
  QTK::CriticalSection::Scoped lock(g_registry->lock);
  for (const auto& [name, var] : g_registry->map) {
    // A name shorter than the prefix compares unequal and is skipped. An empty prefix has length 0
    // and lists every variable.
    if (name.compare(0, length, prefix, length) != 0) continue;
    lua_pushlstring(L, name.data(), name.size());
    // For a LuaStr this takes the value's mutex while the registry lock is held. Code that holds a
    // value's mutex must therefore not enter the registry, or the two could deadlock.
    var->PushToLua(L);
    lua_rawset(L, -3);
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------

LuaVar::LuaVar(const char* name, LuaVarChangeCallback callback) : m_name(name), m_callback(callback) {
  // Variables in different source files are constructed in no fixed order before main, so
  // whichever comes first has to create the registry.
  EnsureLuaVarRegistry();
  QTK::CriticalSection::Scoped lock(g_registry->lock);
  g_registry->map[name] = this;
}

LuaVar::~LuaVar() {
  if (!g_registry) return;
  QTK::CriticalSection::Scoped lock(g_registry->lock);
  auto it = g_registry->map.find(m_name);
  // When two variables share a name the entry points to the later one, and destroying the earlier
  // one must leave it in place.
  if (it != g_registry->map.end() && it->second == this) g_registry->map.erase(it);
}

void LuaVar::NotifyChanged() {
  // The flag goes up before the callback runs, so a callback that handles the change at once can
  // clear it again.
  changed.store(true);
  if (m_callback) m_callback(*this);
}

void LuaVar::Touch() { NotifyChanged(); }

LuaInt::LuaInt(const char* name, LuaVarChangeCallback callback, QTK::i32 value)
    : LuaVar(name, callback), m_value(value) {}

bool LuaInt::SetFromLua(lua_State* L, int index) {
  int value = 0;
  if (!LuaToInt(L, index, value)) return false;
  if (value != Get()) {
    // Stored before the notification, because a callback may read the new value through Get.
    Set(value);
    NotifyChanged();
  }
  return true;
}

void LuaInt::PushToLua(lua_State* L) { lua_pushinteger(L, Get()); }

LuaFloat::LuaFloat(const char* name, LuaVarChangeCallback callback, float value)
    : LuaVar(name, callback), m_value(value) {}

bool LuaFloat::SetFromLua(lua_State* L, int index) {
  float value = 0;
  if (!LuaToFloat(L, index, value)) return false;
  if (!(value == Get())) {
    Set(value);
    NotifyChanged();
  }
  return true;
}

void LuaFloat::PushToLua(lua_State* L) {
  char text[64];
  // Five decimals are kept, so a script that reads a value and sets it back can store a slightly
  // different number, which then counts as a change.
  const int n = std::snprintf(text, sizeof text, "%.5f", static_cast<double>(Get()));
  // Large values do not fit the buffer: push what fits rather than overrun it.
  lua_pushlstring(L, text, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
}

LuaStr::LuaStr(const char* name, LuaVarChangeCallback callback, const char* value)
    : LuaVar(name, callback), m_value(value ? value : "") {}

bool LuaStr::SetFromLua(lua_State* L, int index) {
  // lua_tolstring would turn a number into a string in its stack slot; the type test refuses
  // numbers before that can happen.
  if (lua_type(L, index) != LUA_TSTRING) return false;
  size_t n = 0;
  const char* text = lua_tolstring(L, index, &n);
  Set(std::string(text, n));
  return true;
}

void LuaStr::PushToLua(lua_State* L) {
  const std::string value = Get();
  lua_pushlstring(L, value.data(), value.size());
}

std::string LuaStr::Get() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_value;
}

void LuaStr::Set(const std::string& value) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_value == value) return;
    m_value = value;
  }
  // The callback may read the value: it runs outside the value's lock.
  NotifyChanged();
}

// ---------------------------------------------------------------------------

void EnsureLuaVarRegistry() {
  if (!g_registry) g_registry = new Registry;
}

// The lock covers the lookup alone. The caller uses the pointer after it is released, so the
// variable must outlive that use.
LuaVar* FindLuaVar(const char* name) {
  EnsureLuaVarRegistry();
  QTK::CriticalSection::Scoped lock(g_registry->lock);
  auto it = g_registry->map.find(name);
  return it == g_registry->map.end() ? nullptr : it->second;
}

// The map does not own the variables, so they survive this. A later lookup creates a new, empty
// registry in which they are not listed.
void FreeLuaVarRegistry() {
  delete g_registry;
  g_registry = nullptr;
}

void RegisterLuaVarFunctions() {
  lua_State* L = g_LuaState;
  if (!L) return;
  lua_register(L, "SetVar", SetVar);
  lua_register(L, "GetVar", GetVar);
  lua_register(L, "TouchVar", TouchVar);
  lua_register(L, "EnumVars", EnumVars);
}

}  // namespace ZMB
