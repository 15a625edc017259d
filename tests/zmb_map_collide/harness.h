// A flat realm at height 100 with walls (blockpass squares), soldiers (units
// with a radius) and rocks, script tables for the objects, points and a class
// tree in which Soldier descends from Unit.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpCollide.h"
#include "zmb/obj/obBounce.h"
#include "zmb_obj_motion/harness.h"

namespace CollideTest {

using namespace MotionTest;

// The two triangles share the diagonal from (-200,-200,0) to (200,200,100), so together they form
// one 400 by 400 sheet that climbs from height 0 at y -200 to height 100 at y 200.
inline const char* kWall =
    "<entity><state id='idle'>"
    "<surf type='blockpass' points='-200,-200,0;200,-200,0;200,200,100'/>"
    "<surf type='blockpass' points='-200,-200,0;200,200,100;-200,200,100'/>"
    "</state></entity>";
inline const char* kPost = "<entity><state id='idle'><bsphere value='0,0,0,50'/></state></entity>";

// The counter goes up before it is used, so the first object placed gets handle 501. Running the
// script again starts from 501 with an empty reference table, while an existing `game` table is
// kept.
inline const char* kScript = R"(
game = game or {}
game.g_LuaObjRefs = {}
game.g_Classes = { Soldier = { __ancestors = { Unit = true } }, Rock = { __ancestors = {} },
                   Wall = { __ancestors = {} } }
local nextHandle = 500
function game.PlaceObject(className, _, cobject)
  nextHandle = nextHandle + 1
  local t = { class = className, __cobject = cobject }
  game.g_LuaObjRefs[nextHandle] = t
  return t, nextHandle
end
)";

inline int NewPoint(lua_State* L) {
  // The height is optional: point(10, 20) carries kNoHeight, not 0. A missing x or y raises a Lua
  // error.
  ZMB::LuaPushPoint(L, static_cast<int>(luaL_checkinteger(L, 1)), static_cast<int>(luaL_checkinteger(L, 2)),
                    static_cast<int>(luaL_optinteger(L, 3, QTK::kNoHeight)));
  return 1;
}

// px(p), py(p), pz(p): a point's coordinates; -1 for anything else.
template <int Axis>
int PointCoordinate(lua_State* L) {
  QTK::Point* p = nullptr;
  // The check returns an error text, empty on success, so `p` is read only after it passes. The -1
  // given otherwise looks the same as a real coordinate of -1.
  if (!ZMB::LuaCheckPoint(L, 1, p).empty()) return lua_pushinteger(L, -1), 1;
  lua_pushinteger(L, Axis == 0 ? p->x : Axis == 1 ? p->y : p->z);
  return 1;
}

inline int LightUserdata(lua_State* L) {
  // Static, so the address handed to Lua stays valid after the return and is the same on each
  // call.
  static float cell[3];
  lua_pushlightuserdata(L, cell);
  return 1;
}

class CollideFixture : public MotionFixture {
 protected:
  static void SetUpTestSuite() {
    world = new EntloadTest::World(EntloadTest::MemoryTree(mem));
    EntloadTest::LoadEntities(*mem, {{"wall", kWall}, {"post", kPost}});
  }
  void SetUp() override {
    MotionFixture::SetUp();
    lua_State* L = ZMB::g_LuaState;
    lua_newtable(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, ZMB::kLuaPointTag);
    luaL_newmetatable(L, ZMB::kLuaObjectMeta);
    // luaL_newmetatable leaves the table on the stack whether or not it was new; the pop balances
    // it.
    lua_pop(L, 1);
    lua_register(L, "point", NewPoint);
    lua_register(L, "lightud", LightUserdata);
    lua_register(L, "px", PointCoordinate<0>);
    lua_register(L, "py", PointCoordinate<1>);
    lua_register(L, "pz", PointCoordinate<2>);
    ASSERT_TRUE(world->Run(kScript));
    ZMB::SetClassManager(&ZMB::GetLuaClassManager());
    // Soldier and Rock share the post entity and its radius of 50, so only the class tree tells
    // them apart.
    const char* const classes[][2] = {{"Wall", "wall"}, {"Soldier", "post"}, {"Rock", "post"}};
    for (const auto& c : classes) {
      AddClass(c[0], c[1]);
      // AddClass has to come first, because this line dereferences the map's entry for the class.
      ZMB::GetClassInfoMap()[StringId(c[0])]->no_luaobject = false;
    }
    ZMB::RegisterLuaCollide(L);
    ZMB::RegisterLuaBounceController(L);
    StartRealm(100);
  }
  void TearDown() override {
    ZMB::SetClassManager(nullptr);
    MotionFixture::TearDown();
  }
  // Places an object and names its script table as the global `name`.
  GameObject* Put(const char* cls, const Point& at, const char* name) {
    GameObject* o = Make(cls);
    o->SetPosInstant(at);
    lua_State* L = ZMB::g_LuaState;
    // The push leaves one value and lua_setglobal takes it off again, so the stack ends as it
    // began.
    ZMB::LuaPushClassInstance(L, o);
    lua_setglobal(L, name);
    return o;
  }
  static bool Run(const std::string& lua) { return world->Run(lua); }
  static int Int(const std::string& expression) { return world->Int(expression); }
  // The point the expression gives.
  static Point P(const std::string& e) {
    // The expression runs three times, so it must have no side effects. If it gives no point, the
    // result is (-1, -1, -1).
    return Point(Int("px(" + e + ")"), Int("py(" + e + ")"), Int("pz(" + e + ")"));
  }
};

}  // namespace CollideTest
