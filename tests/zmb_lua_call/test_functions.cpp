// The C functions the test scripts call: each runs one combined check and, when
// it passes, returns its out values so that the script can compare them.
#include <cstring>
#include <tuple>

#include "zmb_lua_call/harness.h"

namespace ZMBTest {

namespace {

// Stand-ins for game objects: only their addresses are used.
char g_objects[16];

// The id is an index into g_objects and must lie between 0 and 15. The resulting pointer must
// never be dereferenced.
ZMB::GameObject* ObjectPointer(int id) { return reinterpret_cast<ZMB::GameObject*>(&g_objects[id]); }
// Reverses ObjectPointer by subtracting the start of the array. Null also gives 0, so id 0 cannot
// be told from a missing object.
int ObjectId(ZMB::GameObject* object) {
  return object ? static_cast<int>(reinterpret_cast<char*>(object) - g_objects) : 0;
}

// EchoValues picks one of these overloads by the type of each out value. They have to stand before
// that template, or plain types such as int would not find them. A pointer type without its own
// overload would quietly convert to bool.
void Push(lua_State* L, int v) { lua_pushinteger(L, v); }
void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
void Push(lua_State* L, const char* v) { lua_pushstring(L, v); }
void Push(lua_State* L, const QTK::StringId& v) { lua_pushstring(L, v.c_str()); }
// Builds a Lua sequence: element i goes to index i + 1, with the table just below the pushed value
// at -2. With n equal to 0 the table stays empty.
void PushInts(lua_State* L, const QTK::i32* v, int n) {
  lua_newtable(L);
  for (int i = 0; i < n; ++i) {
    lua_pushinteger(L, v[i]);
    lua_rawseti(L, -2, i + 1);
  }
}
// Reads three integers starting at x, so y and z must follow it directly in Point.
void Push(lua_State* L, QTK::Point* p) { PushInts(L, &p->x, 3); }
void Push(lua_State* L, QTK::Box* b) {
  const QTK::i32 v[6] = {b->min.x, b->min.y, b->min.z, b->max.x, b->max.y, b->max.z};
  PushInts(L, v, 6);
}
void Push(lua_State* L, ZMB::GameObject* o) { lua_pushinteger(L, ObjectId(o)); }
void Push(lua_State* L, const std::vector<ZMB::GameObject*>& list) {
  lua_newtable(L);
  for (size_t i = 0; i < list.size(); ++i) {
    lua_pushinteger(L, ObjectId(list[i]));
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}
void Push(lua_State* L, const std::vector<int>& v) { PushInts(L, v.data(), static_cast<int>(v.size())); }
// The map's keys become the table's integer keys, so unlike the lists above the result may have
// gaps.
void Push(lua_State* L, const std::map<int, int>& m) {
  lua_newtable(L);
  for (const auto& [k, v] : m) {
    lua_pushinteger(L, v);
    lua_rawseti(L, -2, k);
  }
}

// An empty message means that the check passed. The values are then pushed from left to right and
// their number is returned, so Lua hands them to the script in argument order. On failure the
// message is reported and the script gets no results.
template <class... T>
int EchoValues(lua_State* L, const ZMB::LuaCheckResult& check, typename T::Out&... out) {
  if (!check.message.empty()) {
    ZMB::LuaReportError(check.state, check.message);
    return 0;
  }
  (Push(L, out), ...);
  return static_cast<int>(sizeof...(T));
}

// Each list of argument types yields its own plain function that Lua can register. The tuple holds
// one value-initialised out value per type, and std::apply spreads it so that the check receives
// the addresses. Echo<string, number>, for example, fills two values and returns 2.
template <class... T>
int Echo(lua_State* L) {
  std::tuple<typename T::Out...> out;
  return std::apply(
      [L](auto&... o) {
        const ZMB::LuaCheckResult check = ZMB::LuaCheckArgs<T...>(L, &o...);
        return EchoValues<T...>(L, check, o...);
      },
      out);
}

// Works like Echo but runs LuaCheckArgTypes in place of the combined check.
template <class... T>
int EchoTypes(lua_State* L) {
  std::tuple<typename T::Out...> out;
  return std::apply(
      [L](auto&... o) {
        const ZMB::LuaCheckResult check = ZMB::LuaCheckArgTypes<T...>(L, &o...);
        return EchoValues<T...>(L, check, o...);
      },
      out);
}

// lua_tointeger gives 0 for a missing argument, so NewPoint(1) makes the point 1, 0, 0.
int NewPoint(lua_State* L) {
  return ZMB::LuaPushPoint(L, QTK::Point(lua_tointeger(L, 1), lua_tointeger(L, 2), lua_tointeger(L, 3)));
}
int NewBox(lua_State* L) {
  return ZMB::LuaPushBox(L, QTK::Box(QTK::Point(lua_tointeger(L, 1), lua_tointeger(L, 2), lua_tointeger(L, 3)),
                                     QTK::Point(lua_tointeger(L, 4), lua_tointeger(L, 5), lua_tointeger(L, 6))));
}
// A userdata of a point's size without the point metatable.
int FakePoint(lua_State* L) {
  // The memory of a new userdata is not initialised, hence the memset. The userdata itself stays
  // on the stack as the result.
  std::memset(lua_newuserdata(L, 12), 0, 12);
  return 1;
}
// { __cobject = userdata holding the object pointer }
int NewObject(lua_State* L) {
  // The userdata stores the pointer, not the object. The metatable is attached while the userdata
  // is on top, then lua_setfield moves it into the table, which remains as the single result.
  ZMB::GameObject* object = ObjectPointer(static_cast<int>(lua_tointeger(L, 1)));
  lua_newtable(L);
  std::memcpy(lua_newuserdata(L, sizeof object), &object, sizeof object);
  luaL_getmetatable(L, ZMB::kLuaObjectMeta);
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, "__cobject");
  return 1;
}
// The object is gone: its userdata holds null.
int KillObject(lua_State* L) {
  // Needs a table made by NewObject. The pointer is cleared inside the shared userdata, so every
  // reference to that table sees the object as gone. The pushed field needs no pop, because Lua
  // drops the stack of a function that returns 0.
  lua_getfield(L, 1, "__cobject");
  std::memset(lua_touserdata(L, -1), 0, sizeof(void*));
  return 0;
}
int ReadStrings(lua_State* L) {
  std::vector<std::string> v;
  // A failed read returns nothing, which the script can tell from the empty table of an empty
  // list.
  if (!ZMB::ReadStringVector(L, 1, v)) return 0;
  lua_newtable(L);
  for (size_t i = 0; i < v.size(); ++i) {
    // The length is passed along, so text with zero bytes comes back whole.
    lua_pushlstring(L, v[i].data(), v[i].size());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}
int ReadPoints(lua_State* L) {
  std::vector<QTK::Point> v;
  if (!ZMB::ReadPointVector(L, 1, v)) return 0;
  std::vector<int> flat;
  // Flattens the points into one list: 1, 2, 3 and 4, 5, 6 become six numbers in a row.
  for (const QTK::Point& p : v) flat.insert(flat.end(), {p.x, p.y, p.z});
  Push(L, flat);
  return 1;
}
int GetStack(lua_State* L) {
  lua_pushstring(L, ZMB::LuaGetStackString(L, 1).c_str());
  return 1;
}
int DumpStack(lua_State* L) {
  ZMB::LuaDumpStack(L, 1);
  return 0;
}

void Register(lua_State* L, const char* name, lua_CFunction f) { lua_register(L, name, f); }

}  // namespace

// Runs once for each new Lua state, as neither registry entries nor globals outlive the state. The
// metatables are set up before the functions that rely on them can be called.
void RegisterTestFunctions(lua_State* L) {
  using namespace ZMB::LuaArg;
  // Point and box are told apart by integer registry keys, each holding its own empty table.
  lua_newtable(L);
  lua_rawseti(L, LUA_REGISTRYINDEX, ZMB::kLuaPointTag);
  lua_newtable(L);
  lua_rawseti(L, LUA_REGISTRYINDEX, ZMB::kLuaBoxTag);
  // luaL_newmetatable also leaves the table on the stack, so it is popped; NewObject fetches it
  // again by name.
  luaL_newmetatable(L, ZMB::kLuaObjectMeta);
  lua_pop(L, 1);
  // The template arguments state the signature that a script must satisfy, so a new check needs
  // just another line here.
  Register(L, "CheckNumber", Echo<number>);
  Register(L, "CheckNumNum", Echo<number, number>);
  Register(L, "CheckStrNum", Echo<string, number>);
  Register(L, "CheckBool", Echo<boolean>);
  Register(L, "CheckString", Echo<string>);
  Register(L, "CheckStrId", Echo<strid>);
  Register(L, "CheckPoint", Echo<point>);
  Register(L, "CheckBoxNum", Echo<box, number>);
  Register(L, "CheckObject", Echo<object>);
  Register(L, "CheckObjList", Echo<objlist>);
  Register(L, "CheckVector", Echo<numbers>);
  Register(L, "CheckIntMap", Echo<intmap>);
  Register(L, "CheckSix", Echo<number, number, number, number, number, number>);
  Register(L, "CheckTypesOnly", EchoTypes<point, number>);
  Register(L, "NewPoint", NewPoint);
  Register(L, "NewBox", NewBox);
  Register(L, "FakePoint", FakePoint);
  Register(L, "NewObject", NewObject);
  Register(L, "KillObject", KillObject);
  Register(L, "ReadStrings", ReadStrings);
  Register(L, "ReadPoints", ReadPoints);
  Register(L, "GetStack", GetStack);
  Register(L, "DumpStack", DumpStack);
}

}  // namespace ZMBTest
