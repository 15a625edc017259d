// How engine code reaches the scripts: running script files and Lua text,
// evaluating expressions, converting and pushing values, and protected calls of
// named script functions through the scripts' error handler
// "__pcall_error_handler". Only LuaEval takes the global Lua lock itself; every
// other operation expects its caller to hold it (or to run while no other
// thread runs Lua).
#pragma once
#include <string>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crPoint.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

// Name of the scripts' global error handler.
constexpr const char* kLuaErrorHandlerName = "__pcall_error_handler";

// ---------------------------------------------------------------------------
// Running scripts. Chunks are named without '@' or '=', so Lua shows them in
// its form for string chunks ([string "..."]). When an environment name is
// given, the table in that global becomes the chunk's environment.

// Loads and runs the text (named by itself) with no results. An error, also a
// missing environment table, is printed on the console and popped: false.
bool LuaRunString(const char* text, const char* environment, lua_State* L);
// Loads the file from the global file system (opened by its lower-case path,
// named by the path as given) and runs it keeping all its results on the stack.
// On an error the message is printed on the console and left on the stack
// unless popError. A file that cannot be opened throws the file system's
// exception; nothing is pushed then.
bool LuaRunFile(const char* path, lua_State* L, const char* environment, bool popError);

// The error value on top of the stack as console text: a string or number as
// it stands, anything else as "(error object is a <type> value)".
std::string LuaErrorText(lua_State* L);

// ---------------------------------------------------------------------------
// Conversions of the value at index; false leaves out untouched.

// A number; a string read by "%x" after "0x"/"0X", else by "%d" (text after
// the digits is ignored); a boolean as 1 or 0.
bool LuaToInt(lua_State* L, int index, int& out);
// A number; a string read by "%f".
bool LuaToFloat(lua_State* L, int index, float& out);
// A string only (numbers fail): a pointer valid while the value stays on the stack.
bool LuaToCString(lua_State* L, int index, const char*& out);

// ---------------------------------------------------------------------------
// Expressions. The format (printf rules) must make a whole chunk, for example
// "return TerrainTextures.terrains[%i].name"; it is formatted into 1,024 bytes
// (an over-long text is logged and gives the default). Load and run errors are
// logged as "LuaEval %s" in the "Debug" category; the result is converted by
// its type and gives the default when anything fails. Callers format only
// their own code into it, never outside data.
template <class T>
T LuaEval(T def, const char* format, ...);
template <>
int LuaEval<int>(int def, const char* format, ...) __attribute__((format(printf, 2, 3)));
template <>
float LuaEval<float>(float def, const char* format, ...) __attribute__((format(printf, 2, 3)));
template <>
std::string LuaEval<std::string>(std::string def, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Pushing values; the forms returning int return 1 so that a C function can
// end with them.
int LuaPushNumber(lua_State* L, int value);
int LuaPushBoolean(lua_State* L, bool value);
int LuaPushString(lua_State* L, const char* text);
// A new point userdata with the registered point metatable (registry[kLuaPointTag]).
int LuaPushPoint(lua_State* L, const QTK::Point& p);
void LuaPushPoint(lua_State* L, int x, int y, int z);
// A new box userdata (min x, y, z, max x, y, z) with the registered box metatable.
int LuaPushBox(lua_State* L, const QTK::Box& b);
void LuaPushBox(lua_State* L, int minX, int minY, int minZ, int maxX, int maxY, int maxZ);
// const.name = value, creating the global table "const" when missing; the stack
// is left as it was.
void LuaSetConst(lua_State* L, const char* name, int value);
// Pushes game.g_Classes[className][property] (nil when the class is not a
// table) and returns the stack top from before the call; the caller restores it.
int LuaPushClassProp(lua_State* L, const char* className, QTK::StringId property);

// ---------------------------------------------------------------------------
// Protected call of a named script function with the scripts' error handler:
//
//   LuaNamedCall call(L, "UI", "OnKey");   // pushes the handler and UI.OnKey
//   lua_pushinteger(L, key);               // then the arguments
//   if (call.Call(1)) result = lua_tointeger(L, -1);
//   // the destructor restores the stack
//
// The handler is the raw global "__pcall_error_handler"; it is the message
// handler of the call when it is not nil.
class LuaNamedCall {
 public:
  // table: the name of a global table (read raw), or null for the globals
  // table; the function is read raw from it (nil when the table is missing).
  LuaNamedCall(lua_State* L, const char* table, const char* function);
  ~LuaNamedCall();
  LuaNamedCall(const LuaNamedCall&) = delete;
  LuaNamedCall& operator=(const LuaNamedCall&) = delete;

  // Whether the value to be called is a function.
  bool IsFunction() const;
  // Calls with the nargs values pushed since construction, protected, with one
  // result; then removes the handler. The result, or the error value, is on top.
  bool Call(int nargs);
  const char* GetName() const { return m_function; }

 private:
  lua_State* m_L;
  const char* m_function;
  int m_top;      // the stack top before the handler was pushed
  bool m_called = false;
};

}  // namespace ZMB
