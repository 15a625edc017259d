// Argument checks of the engine functions that scripts call, and their error
// reports. An engine function never raises a Lua error for a bad argument: it
// runs its combined check, and when the message is not empty it reports it with
// LuaReportError (script position, function name, message, stack dump on the
// console) and returns 0 results:
//
//   QTK::Point* p; int n;
//   LuaCheckResult r = LuaCheckArgs<LuaArg::point, LuaArg::number>(L, &p, &n);
//   if (!r.message.empty()) { LuaReportError(r.state, r.message); return 0; }
//
// Everything here runs under the global Lua lock on the thread executing Lua.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

class GameObject;

// Registry keys of the point and box metatables (integer keys of the registry).
constexpr int kLuaPointTag = static_cast<int>(0xB8000001u);
constexpr int kLuaBoxTag = static_cast<int>(0xB8000002u);
// The registry metatable name of the userdata that holds a GameObject pointer.
constexpr const char* kLuaObjectMeta = "ZMB.object";

static_assert(sizeof(QTK::Point) == 12, "a point userdata holds three 32-bit integers");
static_assert(sizeof(QTK::Box) == 24, "a box userdata holds six 32-bit integers");

// The outcome of a combined check: an empty message means every argument is valid.
struct LuaCheckResult {
  std::string message;
  lua_State* state = nullptr;
};

// ---------------------------------------------------------------------------
// Userdata tests (no Lua error; the stack is left as it was).

// The data of the value at index when it is a (full or light) userdata whose
// metatable is raw-equal to registry[tag]; null otherwise.
void* LuaToTaggedUserdata(lua_State* L, int index, int tag);
// The same against registry[typeName] (a metatable made by luaL_newmetatable).
void* LuaToUserdataOfMeta(lua_State* L, int index, const char* typeName);

// ---------------------------------------------------------------------------
// Count checks: true when exactly n values are on the stack, else the message
// becomes "Invalid number of arguments - %d expected, got %d".
bool LuaCheckArgCount(lua_State* L, int n, std::string& message);
template <int N>
inline bool LuaCheckArgCount(lua_State* L, std::string& message) {
  return LuaCheckArgCount(L, N, message);
}

// "\narg %d - '%s' expected, got '%s'." with the actual type name of the value
// ("no value" past the top).
std::string LuaArgTypeError(lua_State* L, int index, const char* expected);

// ---------------------------------------------------------------------------
// Per-type checks: each sets the out value to its failed value, then gives ""
// and fills it on success, or the argument-type error.
std::string LuaCheckNumber(lua_State* L, int index, int& out);              // "number"; strings fail
std::string LuaCheckBoolean(lua_State* L, int index, bool& out);            // "boolean"; nil fails
std::string LuaCheckString(lua_State* L, int index, const char*& out);      // "string"; numbers fail
std::string LuaCheckStrId(lua_State* L, int index, QTK::StringId& out);     // "string (strid)"
std::string LuaCheckNone(lua_State* L, int index);                          // "none"
std::string LuaCheckPoint(lua_State* L, int index, QTK::Point*& out);       // "point"
std::string LuaCheckBox(lua_State* L, int index, QTK::Box*& out);           // "box"
std::string LuaCheckGameObject(lua_State* L, int index, GameObject*& out);  // "luaGameObject"
std::string LuaCheckObjList(lua_State* L, int index, std::vector<GameObject*>& out);  // "objlist"
std::string LuaCheckNumberVector(lua_State* L, int index, std::vector<int>& out);   // "vector<number>"
std::string LuaCheckIntMap(lua_State* L, int index, std::map<int, int>& out);       // "map<int, int>"

// ---------------------------------------------------------------------------
// Table readers behind the container checks; each gives false when the value
// at the index is not a table. Elements are read with metamethods.

// Sized to the table's length with 0; numbers and convertible strings are stored.
bool ReadIntVector(lua_State* L, int index, std::vector<int>& out);
// Sized with empty strings; strings and numbers are stored as text.
bool ReadStringVector(lua_State* L, int index, std::vector<std::string>& out);
// Every key and value must be a number or a convertible string, else false at
// once (the map keeps what was stored so far). The stack is restored.
bool ReadIntMap(lua_State* L, int index, std::map<int, int>& out);
// Sized with (0, 0, 0x7fffffff); point userdata elements are copied.
bool ReadPointVector(lua_State* L, int index, std::vector<QTK::Point>& out);
// A table marked userdatatype__ = "objlist": each element's "__cobject" object
// pointer, or null for an element without one.
bool LuaToObjectList(lua_State* L, int index, std::vector<GameObject*>& out);

// ---------------------------------------------------------------------------
// Combined checks. The argument kinds are the tags below; each names its out type.
namespace LuaArg {
struct number {
  using Out = int;
  static std::string Check(lua_State* L, int i, Out& o) { return LuaCheckNumber(L, i, o); }
};
struct boolean {
  using Out = bool;
  static std::string Check(lua_State* L, int i, Out& o) { return LuaCheckBoolean(L, i, o); }
};
struct string {
  using Out = const char*;
  static std::string Check(lua_State* L, int i, Out& o) { return LuaCheckString(L, i, o); }
};
struct strid {
  using Out = QTK::StringId;
  static std::string Check(lua_State* L, int i, Out& o) { return LuaCheckStrId(L, i, o); }
};
struct point {
  using Out = QTK::Point*;
  static std::string Check(lua_State* L, int i, Out& o) { return LuaCheckPoint(L, i, o); }
};
struct box {
  using Out = QTK::Box*;
  static std::string Check(lua_State* L, int i, Out& o) { return LuaCheckBox(L, i, o); }
};
struct object {
  using Out = GameObject*;
  static std::string Check(lua_State* L, int i, Out& o) { return LuaCheckGameObject(L, i, o); }
};
struct objlist {
  using Out = std::vector<GameObject*>;
  static std::string Check(lua_State* L, int i, Out& o) { return LuaCheckObjList(L, i, o); }
};
struct numbers {  // vector<number>
  using Out = std::vector<int>;
  static std::string Check(lua_State* L, int i, Out& o) { return LuaCheckNumberVector(L, i, o); }
};
struct intmap {  // map<int, int>
  using Out = std::map<int, int>;
  static std::string Check(lua_State* L, int i, Out& o) { return LuaCheckIntMap(L, i, o); }
};
}  // namespace LuaArg

// Only the type checks, argument i against the i-th kind; every argument is
// checked, so the message can hold one line per bad argument. For functions
// whose trailing arguments are optional.
template <class... T>
LuaCheckResult LuaCheckArgTypes(lua_State* L, typename T::Out*... out) {
  LuaCheckResult result;
  result.state = L;
  int index = 0;
  ((result.message += T::Check(L, ++index, *out)), ...);
  return result;
}

// The count check for the number of kinds first (alone in the message when it
// fails), then the type checks.
template <class... T>
LuaCheckResult LuaCheckArgs(lua_State* L, typename T::Out*... out) {
  LuaCheckResult result;
  result.state = L;
  if (!LuaCheckArgCount(L, static_cast<int>(sizeof...(T)), result.message)) return result;
  return LuaCheckArgTypes<T...>(L, out...);
}

// ---------------------------------------------------------------------------
// Reports and stack text.

// The report line: "<short source>:<line>: " of the calling script (when it
// has a current line above 0), "function '<name>' - " of the running C function
// (when Lua knows its name), then the message.
std::string LuaErrorPrefix(lua_State* L, const std::string& message);
// Prints the report line on the console, then the stack dump from call level 2.
// Raises no Lua error.
void LuaReportError(lua_State* L, const std::string& message);
// "--- Called from : ---", the call stack, "--- End of stack dump ---" and an
// empty line on the console. A dump asked for while one prints does nothing.
void LuaDumpStack(lua_State* L, int firstLevel);
// One "%s(%d)" line (source, current line) per call level from firstLevel up,
// through ConsoleEchoLog, and into the "Debug" log when it is on.
void LuaPrintCallStack(lua_State* L, int firstLevel);
// The same lines, each followed by "\n", without printing.
std::string LuaGetStackString(lua_State* L, int firstLevel);

}  // namespace ZMB
