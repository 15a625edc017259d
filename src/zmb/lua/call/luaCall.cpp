/*
 * Runs script text and files, converts values between Lua and C++, and calls global functions by
 * name. Scripts are loaded, optionally given another environment and run in protected mode, so
 * that a script error ends as one value on top of the stack, which LuaErrorText turns into text.
 * The LuaEval variants share Eval, which uses the global state and takes the global lock itself;
 * the other functions work on the state passed in and take no lock, so holding it is up to their
 * callers.
 */
#include "zmb/lua/call/luaCall.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/memAlloc.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/console/luaConsole.h"

namespace ZMB {

namespace {

// Makes the table of the global `environment` the environment of the chunk on
// top. When it is no table, the chunk is replaced by an error message: false.
bool ApplyEnvironment(lua_State* L, const char* environment) {
  lua_getglobal(L, environment);
  if (!lua_istable(L, -1)) {
    // Pops the wrong value and the chunk, so the message takes the chunk's slot and callers see
    // the same stack as after a failed load.
    lua_pop(L, 2);
    lua_pushstring(L, QTK::FormatString("the environment '%s' is not a table", environment).c_str());
    return false;
  }
  lua_setfenv(L, -2);
  return true;
}

// Frees a buffer of the process allocator.
struct FreeBuffer {
  void operator()(char* p) const { QTK::Free(p); }
};

}  // namespace

// Leaves the value on the stack; the caller pops it. A number is turned into a string in its slot
// by lua_tolstring.
std::string LuaErrorText(lua_State* L) {
  const int type = lua_type(L, -1);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    size_t n = 0;
    const char* text = lua_tolstring(L, -1, &n);
    return std::string(text, n);
  }
  return QTK::FormatString("(error object is a %s value)", lua_typename(L, type));
}

// The text doubles as the chunk name. Results are dropped and the error message popped, so the
// stack ends at its old height either way.
bool LuaRunString(const char* text, const char* environment, lua_State* L) {
  int status = luaL_loadbuffer(L, text, std::strlen(text), text);
  if (status == 0 && environment && !ApplyEnvironment(L, environment)) status = LUA_ERRRUN;
  if (status == 0) status = lua_pcall(L, 0, 0, 0);
  if (status == 0) return true;
  ConsolePrint(LuaErrorText(L).c_str());
  lua_pop(L, 1);
  return false;
}

bool LuaRunFile(const char* path, lua_State* L, const char* environment, bool popError) {
  QTK::RCPtr<QTK::IBlock> block;
  // File-system exceptions from here and from the read below are not caught; they reach the caller
  // before anything has been pushed. The file is opened by its lower-cased path, while the chunk
  // name keeps the path as given.
  QTK::FS::Open(block, QTK::ToLower(path).c_str(), QTK::FS::fRead | QTK::FS::fShareRead);
  const QTK::u32 size = block->GetSize();
  std::unique_ptr<char, FreeBuffer> buffer(static_cast<char*>(QTK::Alloc(static_cast<size_t>(size) + 1)));
  int status;
  if (!buffer) {
    lua_pushstring(L, QTK::FormatString("%s: no memory for %u bytes", path, size).c_str());
    status = LUA_ERRMEM;
  } else {
    if (size) block->Read(0, buffer.get(), size);
    // The terminator is the extra byte allocated above and is not part of the length handed to
    // Lua. An empty file thus loads as an empty chunk and succeeds.
    buffer.get()[size] = 0;
    status = luaL_loadbuffer(L, buffer.get(), size, path);
  }
  if (status == 0 && environment && !ApplyEnvironment(L, environment)) status = LUA_ERRRUN;
  // All results of the chunk stay on the stack for the caller to use and remove.
  if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (status == 0) return true;
  ConsolePrint(LuaErrorText(L).c_str());
  if (popError) lua_pop(L, 1);
  return false;
}

// ---------------------------------------------------------------------------

bool LuaToInt(lua_State* L, int index, int& out) {
  // On failure the output is left untouched, which LuaEval relies on to keep its default. Numbers
  // lose their fraction: 2.9 gives 2 and -2.9 gives -2.
  switch (lua_type(L, index)) {
    case LUA_TNUMBER:
      out = static_cast<int>(lua_tonumber(L, index));
      return true;
    case LUA_TBOOLEAN:
      out = lua_toboolean(L, index) ? 1 : 0;
      return true;
    case LUA_TSTRING: {
      const char* text = lua_tostring(L, index);
      // Hexadecimal text is read as unsigned, so "0xFFFFFFFF" gives -1. Other text is decimal and
      // may have a tail: "12abc" gives 12, "abc" fails.
      if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        unsigned value = 0;
        if (std::sscanf(text, "%x", &value) != 1) return false;
        out = static_cast<int>(value);
        return true;
      }
      int value = 0;
      if (std::sscanf(text, "%d", &value) != 1) return false;
      out = value;
      return true;
    }
    default:
      return false;
  }
}

// Unlike LuaToInt, this refuses booleans.
bool LuaToFloat(lua_State* L, int index, float& out) {
  switch (lua_type(L, index)) {
    case LUA_TNUMBER:
      out = static_cast<float>(lua_tonumber(L, index));
      return true;
    case LUA_TSTRING: {
      float value = 0;
      if (std::sscanf(lua_tostring(L, index), "%f", &value) != 1) return false;
      out = value;
      return true;
    }
    default:
      return false;
  }
}

// Numbers are refused, since lua_tostring would convert them in their slot. The pointer belongs to
// Lua and holds only while the string is still referenced there.
bool LuaToCString(lua_State* L, int index, const char*& out) {
  if (lua_type(L, index) != LUA_TSTRING) return false;
  out = lua_tostring(L, index);
  return true;
}

// ---------------------------------------------------------------------------

namespace {

constexpr size_t kEvalBufferSize = 1024;

// Formats the expression, loads and runs it with one result under the global
// Lua lock and hands the result slot to convert. False when anything failed.
template <class F>
bool Eval(const char* format, va_list args, F convert) {
  char buffer[kEvalBufferSize] = {};
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  // vsnprintf returns the full length needed: 1023 characters fit beside the terminator, 1024 do
  // not. A cut expression could mean something else, so it is not run.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) {
    if (QTK::g_dcDebug.enabled)
      QTK::Debug::Print(&QTK::g_dcDebug, "LuaEval %s", "expression longer than 1023 bytes, not run");
    return false;
  }
  lua_State* L = g_LuaState;
  if (!L) return false;
  QTK::CriticalSection::Scoped lock(g_LuaLock);
  const int top = lua_gettop(L);
  bool ok = false;
  int status = luaL_loadbuffer(L, buffer, static_cast<size_t>(n), buffer);
  // Exactly one result is requested, so "return 2+3" yields 5 while a chunk that returns nothing
  // yields nil, which the converters refuse.
  if (status == 0) status = lua_pcall(L, 0, 1, 0);
  if (status != 0) {
    if (QTK::g_dcDebug.enabled) QTK::Debug::Print(&QTK::g_dcDebug, "LuaEval %s", LuaErrorText(L).c_str());
  } else {
    // The conversion must copy what it needs now, as the slot is cleared and the lock released
    // right after.
    ok = convert(L);
  }
  lua_settop(L, top);
  return ok;
}

}  // namespace

// The result starts as the default and changes only when the conversion succeeds, so Eval's return
// value can be ignored.
template <>
int LuaEval<int>(int def, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = def;
  Eval(format, args, [&result](lua_State* L) { return LuaToInt(L, -1, result); });
  va_end(args);
  return result;
}

template <>
float LuaEval<float>(float def, const char* format, ...) {
  va_list args;
  va_start(args, format);
  float result = def;
  Eval(format, args, [&result](lua_State* L) { return LuaToFloat(L, -1, result); });
  va_end(args);
  return result;
}

template <>
std::string LuaEval<std::string>(std::string def, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = std::move(def);
  Eval(format, args, [&result](lua_State* L) {
    size_t n = 0;
    const char* text = nullptr;
    if (!LuaToCString(L, -1, text)) return false;
    // Fetched again for its length, so that embedded zero bytes survive.
    text = lua_tolstring(L, -1, &n);
    result.assign(text, n);
    return true;
  });
  va_end(args);
  return result;
}

// ---------------------------------------------------------------------------

int LuaPushNumber(lua_State* L, int value) {
  // The returned 1 is the number of values pushed, so a C function can return this call directly.
  lua_pushinteger(L, value);
  return 1;
}

int LuaPushBoolean(lua_State* L, bool value) {
  lua_pushboolean(L, value ? 1 : 0);
  return 1;
}

int LuaPushString(lua_State* L, const char* text) {
  lua_pushstring(L, text);
  return 1;
}

namespace {

// A new userdata of `size` bytes with the metatable registry[tag] (when set).
void* NewTaggedUserdata(lua_State* L, size_t size, int tag) {
  void* data = lua_newuserdata(L, size);
  lua_rawgeti(L, LUA_REGISTRYINDEX, tag);
  // Either branch removes the value fetched from the registry, leaving just the userdata on top.
  if (lua_istable(L, -1))
    lua_setmetatable(L, -2);
  else
    lua_pop(L, 1);
  return data;
}

}  // namespace

void LuaPushPoint(lua_State* L, int x, int y, int z) {
  const QTK::i32 values[3] = {x, y, z};
  std::memcpy(NewTaggedUserdata(L, sizeof values, kLuaPointTag), values, sizeof values);
}

int LuaPushPoint(lua_State* L, const QTK::Point& p) {
  LuaPushPoint(L, p.x, p.y, p.z);
  return 1;
}

void LuaPushBox(lua_State* L, int minX, int minY, int minZ, int maxX, int maxY, int maxZ) {
  const QTK::i32 values[6] = {minX, minY, minZ, maxX, maxY, maxZ};
  std::memcpy(NewTaggedUserdata(L, sizeof values, kLuaBoxTag), values, sizeof values);
}

int LuaPushBox(lua_State* L, const QTK::Box& b) {
  LuaPushBox(L, b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
  return 1;
}

void LuaSetConst(lua_State* L, const char* name, int value) {
  lua_pushstring(L, "const");
  // Raw access keeps metamethods of the globals table out of it. If "const" holds something other
  // than a table or nil, nothing is stored.
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "const");
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
  }
  if (lua_istable(L, -1)) {
    lua_pushstring(L, name);
    lua_pushinteger(L, value);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

// The value, or nil when a step of the lookup fails, ends on top with the tables passed on the way
// still below it. The old height is returned so the caller can restore the stack: from height 4
// the value lands in slot 8 and 4 is returned.
int LuaPushClassProp(lua_State* L, const char* className, QTK::StringId property) {
  const int top = lua_gettop(L);
  lua_pushstring(L, "game");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, "g_Classes");
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, className);
      if (lua_istable(L, -1)) {
        lua_pushstring(L, property.c_str());
        lua_rawget(L, -2);
        return top;
      }
    }
  }
  lua_pushnil(L);
  return top;
}

// ---------------------------------------------------------------------------

LuaNamedCall::LuaNamedCall(lua_State* L, const char* table, const char* function)
    : m_L(L), m_function(function), m_top(lua_gettop(L)) {
  // Fixes the layout the other methods count on: the error handler, or nil, at m_top + 1 and the
  // function at m_top + 2. Arguments are pushed above by the caller.
  lua_pushstring(L, kLuaErrorHandlerName);
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (table) {
    lua_pushstring(L, table);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
      lua_pushstring(L, function);
      lua_rawget(L, -2);
    } else {
      lua_pushnil(L);
    }
    lua_remove(L, -2);
  } else {
    lua_pushstring(L, function);
    lua_rawget(L, LUA_GLOBALSINDEX);
  }
}

// Drops the result too, so it must be read before this object goes out of scope.
LuaNamedCall::~LuaNamedCall() { lua_settop(m_L, m_top); }

bool LuaNamedCall::IsFunction() const { return !m_called && lua_isfunction(m_L, m_top + 2); }

bool LuaNamedCall::Call(int nargs) {
  if (m_called) return false;
  m_called = true;
  const int handler = m_top + 1;
  const int status = lua_pcall(m_L, nargs, 1, lua_isnil(m_L, handler) ? 0 : handler);
  // Removing the handler moves the result, or the error value, down to m_top + 1. With m_top 5 and
  // two arguments, the handler is in 6, the function in 7 and the arguments in 8 and 9; the result
  // arrives in 7 and ends in 6.
  lua_remove(m_L, handler);
  return status == 0;
}

}  // namespace ZMB
