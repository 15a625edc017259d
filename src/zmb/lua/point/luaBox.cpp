/*
 * Gives scripts a box value: a global constructor that builds a QTK::Box from numbers or from two
 * points, and readers for the x and y of its corners. Registration stores the metatable in the
 * registry under kLuaBoxTag, and the readers accept only userdata that matches this tag. A new box
 * is first pushed with placeholder coordinates and then overwritten in place.
 */
#include "zmb/lua/point/luaBox.h"

#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace ZMB {

namespace {

// The argument count alone picks the form: five or more are read as six numbers, three or four as
// four numbers, fewer as two points. So box(1, 2, 3) goes to the four-number check and not to the
// point form.
int NewBox(lua_State* L) {
  const int n = lua_gettop(L);
  QTK::Box b;
  if (n > 4) {
    int v[6] = {};
    const LuaCheckResult r = LuaCheckArgs<LuaArg::number, LuaArg::number, LuaArg::number, LuaArg::number,
                                          LuaArg::number, LuaArg::number>(L, &v[0], &v[1], &v[2], &v[3], &v[4],
                                                                          &v[5]);
    if (!r.message.empty()) return LuaReportError(r.state, r.message), 0;
    b = QTK::Box(QTK::Point(v[0], v[1], v[2]), QTK::Point(v[3], v[4], v[5]));
  } else if (n >= 3) {
    int v[4] = {};
    const LuaCheckResult r =
        LuaCheckArgs<LuaArg::number, LuaArg::number, LuaArg::number, LuaArg::number>(L, &v[0], &v[1], &v[2], &v[3]);
    if (!r.message.empty()) return LuaReportError(r.state, r.message), 0;
    b = QTK::Box(QTK::Point(v[0], v[1]), QTK::Point(v[2], v[3]));
  } else {
    QTK::Point* p1 = nullptr;
    QTK::Point* p2 = nullptr;
    const LuaCheckResult r = LuaCheckArgs<LuaArg::point, LuaArg::point>(L, &p1, &p2);
    if (!r.message.empty()) return LuaReportError(r.state, r.message), 0;
    b = QTK::Box(*p1, *p2);
  }
  *LuaNewBox(L) = b;
  return 1;
}

QTK::Box* SelfBox(lua_State* L) {
  auto* b = static_cast<QTK::Box*>(LuaToTaggedUserdata(L, 1, kLuaBoxTag));
  // luaL_argerror raises a Lua error and does not return, so the readers can dereference the
  // result without a null test.
  if (!b) luaL_argerror(L, 1, "'box' expected");
  return b;
}

int BoxMinX(lua_State* L) { return lua_pushinteger(L, SelfBox(L)->min.x), 1; }
int BoxMinY(lua_State* L) { return lua_pushinteger(L, SelfBox(L)->min.y), 1; }
int BoxMaxX(lua_State* L) { return lua_pushinteger(L, SelfBox(L)->max.x), 1; }
int BoxMaxY(lua_State* L) { return lua_pushinteger(L, SelfBox(L)->max.y), 1; }

}  // namespace

QTK::Box* LuaNewBox(lua_State* L) {
  LuaPushBox(L, 0, 0, QTK::kNoHeight, 0, 0, QTK::kNoHeight);
  return static_cast<QTK::Box*>(lua_touserdata(L, -1));
}

void RegisterLuaBox(lua_State* L) {
  lua_newtable(L);
  // lua_rawseti pops the value it stores, so a copy goes into the registry and the table stays on
  // the stack to be filled.
  lua_pushvalue(L, -1);
  lua_rawseti(L, LUA_REGISTRYINDEX, kLuaBoxTag);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  const luaL_Reg methods[] = {{"minx", &BoxMinX}, {"miny", &BoxMinY}, {"maxx", &BoxMaxX}, {"maxy", &BoxMaxY}};
  for (const luaL_Reg& m : methods) {
    lua_pushcfunction(L, m.func);
    lua_setfield(L, -2, m.name);
  }
  lua_pop(L, 1);
  lua_register(L, "box", &NewBox);
}

}  // namespace ZMB
