/*
 * Implements the point value of the scripts: its constructor, coordinate readers, equality and
 * text form. The methods fetch their operands through LuaToPointArg, which recognises a point by
 * kLuaPointTag. A missing height is stored as the number QTK::kNoHeight, which the z reader turns
 * into nil and the text form leaves out.
 */
#include "zmb/lua/point/luaPoint.h"

#include "lauxlib.h"
#include "lua.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"

namespace ZMB {

namespace {

int PointX(lua_State* L) {
  lua_pushinteger(L, LuaToPointArg(L, 1, true)->x);
  return 1;
}

int PointY(lua_State* L) {
  lua_pushinteger(L, LuaToPointArg(L, 1, true)->y);
  return 1;
}

int PointZ(lua_State* L) {
  const QTK::Point* p = LuaToPointArg(L, 1, true);
  if (p->z == QTK::kNoHeight)
    lua_pushnil(L);
  else
    lua_pushinteger(L, p->z);
  return 1;
}

// Equal when x, y and z, as stored, are all equal.
int PointEq(lua_State* L) {
  // kNoHeight is compared like any other number, so point(1, 2) equals point(1, 2, const.InvalidZ)
  // but differs from point(1, 2, 0).
  const QTK::Point* p = LuaToPointArg(L, 1, true);
  const QTK::Point* q = LuaToPointArg(L, 2, true);
  lua_pushboolean(L, p->x == q->x && p->y == q->y && p->z == q->z);
  return 1;
}

// "(x, y, z)", or "(x, y)" for a point without height.
int PointToString(lua_State* L) {
  const QTK::Point* p = LuaToPointArg(L, 1, true);
  if (p->z == QTK::kNoHeight)
    lua_pushfstring(L, "(%d, %d)", p->x, p->y);
  else
    lua_pushfstring(L, "(%d, %d, %d)", p->x, p->y, p->z);
  return 1;
}

// point(x, y [, z]): with more than two arguments the third must be a number.
int NewPoint(lua_State* L) {
  const int x = static_cast<int>(luaL_checkinteger(L, 1));
  const int y = static_cast<int>(luaL_checkinteger(L, 2));
  // The argument count decides, not the value: point(1, 2) has no height, while point(1, 2, nil)
  // passes three arguments and raises an error on the nil.
  const int z = lua_gettop(L) > 2 ? static_cast<int>(luaL_checkinteger(L, 3)) : QTK::kNoHeight;
  LuaPushPoint(L, x, y, z);
  return 1;
}

}  // namespace

QTK::Point* LuaToPointArg(lua_State* L, int index, bool required) {
  auto* p = static_cast<QTK::Point*>(LuaToTaggedUserdata(L, index, kLuaPointTag));
  // The error call does not return, so a null result reaches the caller only when required is
  // false.
  if (!p && required) luaL_argerror(L, index, "'point' expected");
  return p;
}

void RegisterLuaPoint(lua_State* L) {
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_rawseti(L, LUA_REGISTRYINDEX, kLuaPointTag);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  const luaL_Reg methods[] = {{"x", &PointX}, {"y", &PointY}, {"z", &PointZ},
                            {"__eq", &PointEq}, {"__tostring", &PointToString}};
  for (const luaL_Reg& m : methods) {
    lua_pushcfunction(L, m.func);
    lua_setfield(L, -2, m.name);
  }
  lua_pop(L, 1);
  lua_register(L, "point", &NewPoint);
  LuaSetConst(L, "InvalidZ", QTK::kNoHeight);
}

}  // namespace ZMB
