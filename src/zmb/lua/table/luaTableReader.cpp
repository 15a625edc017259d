/*
 * Opens a Lua table by a dotted path and iterates over it with lua_next. The base constructor
 * walks the path and leaves the table and a nil start key on the stack; Step then keeps the
 * current key and value in the top two slots, and the Next methods repeat it until the value has
 * the wanted type. The factories turn a path that cannot be opened into a null pointer. The
 * position lives on the g_LuaState stack, so callers must pop whatever they push before stepping
 * on.
 */
#include "zmb/lua/table/luaTableReader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

namespace {

constexpr size_t kPathBufferSize = 256;

// Pushes the component as a key: an integer when it begins with one, else the text.
void PushKey(lua_State* L, const std::string& component) {
  int number = 0;
  // A leading integer is enough: "3" and "3rd" both give the integer key 3, while "Name" stays
  // text.
  if (std::sscanf(component.c_str(), "%d", &number) == 1)
    lua_pushinteger(L, number);
  else
    lua_pushlstring(L, component.data(), component.size());
}

}  // namespace

CBaseTableEnum::CBaseTableEnum(const char* path) {
  lua_State* L = g_LuaState;
  m_restoreTop = lua_gettop(L);
  const char* start = path;
  bool first = true;
  for (;;) {
    const char* dot = std::strchr(start, '.');
    const size_t length = dot ? static_cast<size_t>(dot - start) : std::strlen(start);
    const std::string component(start, length < kPathBufferSize ? length : kPathBufferSize - 1);
    // The first component is looked up in the globals as text even when it looks like a number;
    // the later ones go through PushKey into the table just found.
    if (first) {
      lua_pushlstring(L, component.data(), component.size());
      lua_rawget(L, LUA_GLOBALSINDEX);
      first = false;
    } else {
      PushKey(L, component);
      lua_rawget(L, -2);
    }
    if (!lua_istable(L, -1)) {
      // The destructor does not run for an object whose constructor throws, so the stack has to be
      // cut back here.
      lua_settop(L, m_restoreTop);
      QTK::SetThrowSite("luaTableReader.cpp", 143);
      throw CLuaTableReaderException();
    }
    if (!dot) break;
    start = dot + 1;
  }
  m_tableIndex = lua_gettop(L);
  // lua_next takes nil as the position before the first entry, and the false flag tells Step that
  // there is no value to pop yet.
  lua_pushnil(L);
  m_hasEntry = false;
}

CBaseTableEnum::~CBaseTableEnum() {
  if (g_LuaState) lua_settop(g_LuaState, m_restoreTop);
}

void CBaseTableEnum::Step() {
  lua_State* L = g_LuaState;
  // Only the value is popped, because lua_next needs the key to find the next entry. At the end it
  // removes that key too and pushes nothing, so Step must not be called again once m_hasEntry is
  // false.
  if (m_hasEntry) lua_pop(L, 1);
  m_hasEntry = lua_next(L, m_tableIndex) != 0;
}

std::string CBaseTableEnum::GetKey() const {
  if (!m_hasEntry) return std::string();
  lua_State* L = g_LuaState;
  const int type = lua_type(L, -2);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return std::string();
  // Converted in a copy: converting the key in place would confuse lua_next.
  lua_pushvalue(L, -2);
  size_t n = 0;
  const char* text = lua_tolstring(L, -1, &n);
  std::string key(text, n);
  lua_pop(L, 1);
  return key;
}

CTableEnum::CTableEnum(const char* path) : CBaseTableEnum(path) { Next(); }

void CTableEnum::Next() {
  do {
    Step();
  } while (m_hasEntry && !lua_istable(g_LuaState, -1));
}

CValueEnum::CValueEnum(const char* path) : CBaseTableEnum(path) { Next(); }

void CValueEnum::Next() {
  for (;;) {
    Step();
    if (!m_hasEntry) return;
    const int type = lua_type(g_LuaState, -1);
    if (type == LUA_TNUMBER || type == LUA_TSTRING) return;
  }
}

namespace {

template <class T>
QTK::RCPtr<T> Create(const char* format, va_list args) {
  char path[kPathBufferSize];
  const int n = std::vsnprintf(path, sizeof path, format, args);
  // vsnprintf returns the length the whole text needs, so a result of 256 or more means that the
  // path was cut.
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    if (QTK::g_dcDebug.enabled)
      QTK::Debug::Print(&QTK::g_dcDebug, "Table path longer than 255 characters: %s...", path);
    return QTK::RCPtr<T>();
  }
  if (!g_LuaState) return QTK::RCPtr<T>();
  try {
    return QTK::RCPtr<T>(new T(path));
  } catch (const CLuaTableReaderException&) {
    return QTK::RCPtr<T>();
  }
}

}  // namespace

QTK::RCPtr<CTableEnum> CreateTableEnum(const char* format, ...) {
  va_list args;
  va_start(args, format);
  QTK::RCPtr<CTableEnum> result = Create<CTableEnum>(format, args);
  va_end(args);
  return result;
}

QTK::RCPtr<CValueEnum> CreateValueEnum(const char* format, ...) {
  va_list args;
  va_start(args, format);
  QTK::RCPtr<CValueEnum> result = Create<CValueEnum>(format, args);
  va_end(args);
  return result;
}

std::string LuaTopToString() {
  lua_State* L = g_LuaState;
  if (!L) return std::string();
  const int type = lua_type(L, -1);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return std::string();
  size_t n = 0;
  const char* text = lua_tolstring(L, -1, &n);
  return std::string(text, n);
}

}  // namespace ZMB
