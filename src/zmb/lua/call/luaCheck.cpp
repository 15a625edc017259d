/*
 * Turns values on the Lua stack into C++ values and produces the text that tells a script author
 * what was wrong. The single-value checks return an empty string on success, so a caller can join
 * several results and test the sum for emptiness. The container checks wrap the table readers,
 * which convert a relative index to an absolute one before pushing anything. Reports combine a
 * position prefix, the message and a walk over the call levels. The one piece of shared state is
 * the flag that stops a stack dump from starting inside another.
 */
#include "zmb/lua/call/luaCheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/console/luaConsole.h"

namespace ZMB {

namespace {

// Formats into a fixed 1 KB buffer; a text that does not fit is cut and says so.
std::string Format1K(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Returns an empty string when vsnprintf reports an encoding error.
std::string Format1K(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  std::string text(buffer);
  // n is the full length without the terminator: 1023 characters still fit, while 1024 leave the
  // first 1023 in the buffer and get the mark.
  if (static_cast<size_t>(n) >= sizeof buffer) text += "...(cut)";
  return text;
}

// Whether the value at index is a number or a string the number rule converts.
bool ToNumber(lua_State* L, int index, int& out) {
  // lua_isnumber also accepts a numeric string, so 12 and "12" both give 12. lua_tonumber does not
  // change the stack slot, which ReadIntMap relies on for its keys.
  if (!lua_isnumber(L, index)) return false;
  out = static_cast<int>(lua_tonumber(L, index));
  return true;
}

// The GameObject pointer held by the userdata at index (tested against the
// object metatable), or null.
GameObject* ObjectOfUserdata(lua_State* L, int index) {
  // The metatable test leaves the stack balanced, so a relative index such as -1 still names the
  // same value in the tests after it. Light userdata is refused because its address is itself the
  // value and holds no stored pointer.
  void* data = LuaToUserdataOfMeta(L, index, kLuaObjectMeta);
  if (!data || lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(GameObject*)) return nullptr;
  GameObject* object = nullptr;
  std::memcpy(&object, data, sizeof object);
  return object;
}

bool g_dumping = false;

// A negative index shifts with each push, so it is fixed first: with 5 values on the stack, -1
// becomes 5 + (-1) + 1 = 5. Pseudo-indices, which lie at or below LUA_REGISTRYINDEX, are not stack
// positions and pass through unchanged.
int Absolute(lua_State* L, int index) {
  return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

}  // namespace

// ---------------------------------------------------------------------------

static void* UserdataIfMetatable(lua_State* L, int index) {
  // Expects the wanted metatable on top; pops it.
  void* data = lua_touserdata(L, index);
  // With no metatable registered, nil lies on top and equals no metatable, so the result is null.
  bool match = false;
  if (data && lua_getmetatable(L, index)) {
    match = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 1);
  }
  // Drops the wanted metatable on the matching and the failing path alike, which brings the stack
  // back to the caller's level.
  lua_pop(L, 1);
  return match ? data : nullptr;
}

void* LuaToTaggedUserdata(lua_State* L, int index, int tag) {
  if (!lua_isuserdata(L, index)) return nullptr;
  // Must precede the push of the metatable, which would make a relative index point one slot too
  // high.
  index = Absolute(L, index);
  lua_rawgeti(L, LUA_REGISTRYINDEX, tag);
  return UserdataIfMetatable(L, index);
}

void* LuaToUserdataOfMeta(lua_State* L, int index, const char* typeName) {
  if (!lua_isuserdata(L, index)) return nullptr;
  index = Absolute(L, index);
  lua_getfield(L, LUA_REGISTRYINDEX, typeName);
  return UserdataIfMetatable(L, index);
}

bool LuaCheckArgCount(lua_State* L, int n, std::string& message) {
  const int got = lua_gettop(L);
  if (got == n) return true;
  message = Format1K("Invalid number of arguments - %d expected, got %d", n, got);
  return false;
}

// The leading newline puts each message on its own line when LuaCheckArgTypes joins them. For a
// nil second argument the text is "arg 2 - 'number' expected, got 'nil'." after that newline.
std::string LuaArgTypeError(lua_State* L, int index, const char* expected) {
  return Format1K("\narg %d - '%s' expected, got '%s'.", index, expected, lua_typename(L, lua_type(L, index)));
}

std::string LuaCheckNumber(lua_State* L, int index, int& out) {
  out = 0;
  if (lua_type(L, index) != LUA_TNUMBER) return LuaArgTypeError(L, index, "number");
  // The cast drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3.
  out = static_cast<int>(lua_tonumber(L, index));
  return std::string();
}

std::string LuaCheckBoolean(lua_State* L, int index, bool& out) {
  out = false;
  if (lua_type(L, index) != LUA_TBOOLEAN) return LuaArgTypeError(L, index, "boolean");
  out = lua_toboolean(L, index) != 0;
  return std::string();
}

std::string LuaCheckString(lua_State* L, int index, const char*& out) {
  out = nullptr;
  // Testing the type first also keeps lua_tostring from turning a number on the stack into a
  // string in place.
  if (lua_type(L, index) != LUA_TSTRING) return LuaArgTypeError(L, index, "string");
  out = lua_tostring(L, index);
  return std::string();
}

std::string LuaCheckStrId(lua_State* L, int index, QTK::StringId& out) {
  out = QTK::StringId();
  if (lua_type(L, index) != LUA_TSTRING) return LuaArgTypeError(L, index, "string (strid)");
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  // The length is passed along, so the text is not measured by its first zero byte.
  out = QTK::StringId(text, length);
  return std::string();
}

std::string LuaCheckNone(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TNONE) return LuaArgTypeError(L, index, "none");
  return std::string();
}

std::string LuaCheckPoint(lua_State* L, int index, QTK::Point*& out) {
  out = nullptr;
  void* data = LuaToTaggedUserdata(L, index, kLuaPointTag);
  // The size is tested for full userdata only, since lua_objlen gives 0 for light userdata, whose
  // pointer is taken as the address of the point.
  if (!data || (lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) < sizeof(QTK::Point)))
    return LuaArgTypeError(L, index, "point");
  // Points straight into the userdata: writes through it change the script's own value, and it
  // must not be used once Lua may have collected that value.
  out = static_cast<QTK::Point*>(data);
  return std::string();
}

std::string LuaCheckBox(lua_State* L, int index, QTK::Box*& out) {
  out = nullptr;
  void* data = LuaToTaggedUserdata(L, index, kLuaBoxTag);
  if (!data || (lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) < sizeof(QTK::Box)))
    return LuaArgTypeError(L, index, "box");
  out = static_cast<QTK::Box*>(data);
  return std::string();
}

std::string LuaCheckGameObject(lua_State* L, int index, GameObject*& out) {
  out = nullptr;
  if (lua_type(L, index) == LUA_TTABLE) {
    // The key pushed next would shift a relative index, so the table's position is fixed first.
    const int table = Absolute(L, index);
    lua_pushstring(L, "__cobject");
    // Read raw, so an object pointer that could be reached only through a metatable does not
    // count.
    lua_rawget(L, table);
    out = ObjectOfUserdata(L, -1);
    lua_pop(L, 1);
  }
  // Also reached when the userdata holds a null pointer, as it does after ~CLuaClassInstance has
  // cleared it; a script still holding that table gets this error.
  if (!out) return LuaArgTypeError(L, index, "luaGameObject");
  return std::string();
}

std::string LuaCheckObjList(lua_State* L, int index, std::vector<GameObject*>& out) {
  if (!LuaToObjectList(L, index, out)) return LuaArgTypeError(L, index, "objlist");
  return std::string();
}

std::string LuaCheckNumberVector(lua_State* L, int index, std::vector<int>& out) {
  // Fails for a non-table only. Elements that are not numbers pass as 0: {1, "2", {}} gives 1, 2,
  // 0.
  if (!ReadIntVector(L, index, out)) return LuaArgTypeError(L, index, "vector<number>");
  return std::string();
}

std::string LuaCheckIntMap(lua_State* L, int index, std::map<int, int>& out) {
  if (!ReadIntMap(L, index, out)) return LuaArgTypeError(L, index, "map<int, int>");
  return std::string();
}

// ---------------------------------------------------------------------------

bool ReadIntVector(lua_State* L, int index, std::vector<int>& out) {
  if (!lua_istable(L, index)) return false;
  index = Absolute(L, index);
  const int length = static_cast<int>(lua_objlen(L, index));
  // Runs after the table test, so a non-table leaves the caller's vector as it was, and an empty
  // table gives an empty vector and true.
  out.assign(length, 0);
  for (int i = 1; i <= length; ++i) {
    lua_pushinteger(L, i);
    lua_gettable(L, index);
    int value;
    if (ToNumber(L, -1, value)) out[i - 1] = value;
    lua_pop(L, 1);
  }
  return true;
}

bool ReadStringVector(lua_State* L, int index, std::vector<std::string>& out) {
  if (!lua_istable(L, index)) return false;
  index = Absolute(L, index);
  const int length = static_cast<int>(lua_objlen(L, index));
  out.assign(length, std::string());
  for (int i = 1; i <= length; ++i) {
    lua_pushinteger(L, i);
    lua_gettable(L, index);
    const int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
      size_t n = 0;
      // Converts a number to text in the stack slot; that slot is a copy, so the table keeps its
      // number. The characters are copied out before the pop.
      const char* text = lua_tolstring(L, -1, &n);
      out[i - 1].assign(text, n);
    }
    lua_pop(L, 1);
  }
  return true;
}

bool ReadIntMap(lua_State* L, int index, std::map<int, int>& out) {
  out.clear();
  if (!lua_istable(L, index)) return false;
  index = Absolute(L, index);
  const int top = lua_gettop(L);
  lua_pushnil(L);
  // lua_next takes the key from the top and pushes the next key and value, so the loop pops the
  // value alone. After the last entry it pushes nothing and the stack is back at its old level.
  while (lua_next(L, index)) {
    int key, value;
    if (!ToNumber(L, -2, key) || !ToNumber(L, -1, value)) {
      // Two values, key and value, are still on the stack here.
      lua_settop(L, top);
      return false;
    }
    // Different Lua keys can meet in one integer: 1 and "1" both store under 1, and the one
    // visited later wins.
    out[key] = value;
    lua_pop(L, 1);
  }
  return true;
}

bool ReadPointVector(lua_State* L, int index, std::vector<QTK::Point>& out) {
  if (!lua_istable(L, index)) return false;
  index = Absolute(L, index);
  const int length = static_cast<int>(lua_objlen(L, index));
  out.assign(length, QTK::Point(0, 0, 0x7fffffff));
  for (int i = 1; i <= length; ++i) {
    lua_pushinteger(L, i);
    lua_gettable(L, index);
    QTK::Point* p = nullptr;
    // The point is copied out, so the vector does not depend on Lua's memory; for other elements
    // the error text is dropped and the preset value stays.
    if (LuaCheckPoint(L, -1, p).empty()) out[i - 1] = *p;
    lua_pop(L, 1);
  }
  return true;
}

bool LuaToObjectList(lua_State* L, int index, std::vector<GameObject*>& out) {
  out.clear();
  if (!lua_istable(L, index)) return false;
  index = Absolute(L, index);
  lua_getfield(L, index, "userdatatype__");
  // The type test keeps strcmp from receiving null when the field is missing.
  const bool marked = lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "objlist") == 0;
  lua_pop(L, 1);
  if (!marked) return false;
  const int length = static_cast<int>(lua_objlen(L, index));
  out.assign(length, nullptr);
  for (int i = 1; i <= length; ++i) {
    lua_pushinteger(L, i);
    lua_gettable(L, index);
    // Only tables are indexed: indexing another value could raise an error.
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "__cobject");
      // Positions are kept: the script's element i lands at i - 1, with null where there is no
      // object, so callers must expect null entries.
      out[i - 1] = ObjectOfUserdata(L, -1);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  return true;
}

// ---------------------------------------------------------------------------

std::string LuaErrorPrefix(lua_State* L, const std::string& message) {
  std::string line;
  lua_Debug ar;
  // Level 0 is the running function and level 1 its caller. A C function has the current line -1,
  // so no position is written for it.
  if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && ar.currentline > 0)
    line += Format1K("%s:%d: ", ar.short_src, ar.currentline);
  lua_Debug self;
  if (lua_getstack(L, 0, &self) && lua_getinfo(L, "Sn", &self) && self.what && std::strcmp(self.what, "C") == 0 &&
      self.name) {
    line += "function '";
    line += self.name;
    line += "' - ";
  }
  line += message;
  return line;
}

void LuaReportError(lua_State* L, const std::string& message) {
  const std::string line = LuaErrorPrefix(L, message);
  ConsolePrint(line.c_str());
  // Level 1 already stands in the report line, so the dump goes on with its caller.
  LuaDumpStack(L, 2);
}

void LuaDumpStack(lua_State* L, int firstLevel) {
  // Tested before Reset exists; otherwise a nested call would clear the flag of the dump that is
  // still printing.
  if (g_dumping) return;
  g_dumping = true;
  // Clears the flag on leaving the function, also when an exception passes through.
  struct Reset {
    ~Reset() { g_dumping = false; }
  } reset;
  ConsolePrint("--- Called from : ---");
  LuaPrintCallStack(L, firstLevel);
  ConsolePrint("--- End of stack dump ---");
  ConsolePrint("\n");
}

namespace {

// Calls line(text) for each call level from firstLevel up.
template <class F>
void WalkCallStack(lua_State* L, int firstLevel, F line) {
  lua_Debug ar;
  // A negative level ends the walk before it starts; otherwise it ends where lua_getstack finds no
  // more levels.
  for (int level = firstLevel; level >= 0 && lua_getstack(L, level, &ar); ++level) {
    if (!lua_getinfo(L, "Sl", &ar)) break;
    // source may point into ar, which the next level overwrites, so the callback must use or copy
    // it at once. A C function shows up as "C function caller(-1)".
    const char* source = std::strcmp(ar.short_src, "[C]") == 0 ? "C function caller" : ar.short_src;
    line(source, ar.currentline);
  }
}

}  // namespace

void LuaPrintCallStack(lua_State* L, int firstLevel) {
  WalkCallStack(L, firstLevel, [](const char* source, int currentLine) {
    const std::string text = Format1K("%s(%d)", source, currentLine);
    ConsoleEchoLog(text.c_str());
    // Formatted again for the log, so this line does not pass through the 1 KB buffer.
    if (QTK::g_dcDebug.enabled) QTK::Debug::Print(&QTK::g_dcDebug, "%s(%d)", source, currentLine);
  });
}

std::string LuaGetStackString(lua_State* L, int firstLevel) {
  std::string text;
  WalkCallStack(L, firstLevel, [&text](const char* source, int currentLine) {
    text += Format1K("%s(%d)", source, currentLine);
    text += "\n";
  });
  return text;
}

}  // namespace ZMB
