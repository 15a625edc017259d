// The cost of reading a typed property through a class instance (object
// table found through game.g_LuaObjRefs, raw field, class-table fallback,
// conversion, stack restored) against a direct lua_rawget on a table already
// on the stack; and of a kind-of test in the live and the snapshot managers.
#include <benchmark/benchmark.h>

#include <memory>

#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/class/luaClassManager.h"

namespace {

// Times property reads and kind-of tests on a two-class hierarchy defined in Lua. State runs this
// script after LuaInit and binds a class instance to object 1; its destructor takes both down
// again, so the benchmarks do not share an instance. hp lies in the object's own table and armor
// in the Unit class table, which gives one read for each path.
constexpr const char* kScript = R"(
game = { g_Classes = {}, g_LuaObjRefs = {} }
local Base = { class = 'Base', __parents = {}, __ancestors = {}, speed = 3 }
Base.__index = Base
local Unit = setmetatable({ class = 'Unit', __parents = { 'Base' }, __ancestors = { Base = true }, armor = 9 },
                          { __index = Base })
Unit.__index = Unit
game.g_Classes.Base, game.g_Classes.Unit = Base, Unit
game.g_LuaObjRefs[1] = setmetatable({ hp = 40 }, Unit)
)";

struct State {
  State() {
    L = ZMB::LuaInit();
    if (luaL_dostring(L, kScript) != 0) std::abort();
    // Handle 1 is the key under which the script stores the Unit object in game.g_LuaObjRefs; the
    // two must agree.
    instance.reset(ZMB::CreateLuaClassInstance(QTK::StringId("Unit"), 1));
  }
  ~State() {
    // The instance goes before LuaDone, while the Lua state still exists.
    instance->SetLuaHandle(-1);
    instance.reset();
    ZMB::FreeClassLists();
    ZMB::LuaDone();
  }
  lua_State* L;
  std::unique_ptr<ZMB::CLuaClassInstance> instance;
};

void BM_InstanceGetInt(benchmark::State& state) {
  State s;
  const QTK::StringId name("hp");
  for (auto _ : state) benchmark::DoNotOptimize(s.instance->GetInt(name));
}
BENCHMARK(BM_InstanceGetInt);

void BM_InstanceGetIntFromClassTable(benchmark::State& state) {
  State s;
  // The object has no armor of its own, so the 9 has to come from Unit's table.
  const QTK::StringId name("armor");
  for (auto _ : state) benchmark::DoNotOptimize(s.instance->GetInt(name));
}
BENCHMARK(BM_InstanceGetIntFromClassTable);

void BM_DirectRawget(benchmark::State& state) {
  State s;
  lua_State* L = s.L;
  lua_getglobal(L, "game");
  lua_getfield(L, -1, "g_LuaObjRefs");
  lua_rawgeti(L, -1, 1);
  // game, g_LuaObjRefs and the object sit at 1, 2 and 3. The absolute index 3 stays right while
  // the key is on top; lua_rawget replaces that key with the value, and the pop brings the stack
  // back to 3.
  const int table = lua_gettop(L);
  for (auto _ : state) {
    lua_pushstring(L, "hp");
    lua_rawget(L, table);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
}
BENCHMARK(BM_DirectRawget);

void BM_IsKindOfLive(benchmark::State& state) {
  State s;
  const QTK::StringId unit("Unit"), base("Base");
  for (auto _ : state) benchmark::DoNotOptimize(ZMB::GetLuaClassManager().IsKindOf(unit, base));
}
BENCHMARK(BM_IsKindOfLive);

void BM_IsKindOfSnapshot(benchmark::State& state) {
  State s;
  // Declared after s, so it is destroyed before State shuts Lua down.
  std::unique_ptr<ZMB::CLuaStaticClassManager> snapshot(ZMB::CreateStaticClassManager());
  const QTK::StringId unit("Unit"), base("Base");
  for (auto _ : state) benchmark::DoNotOptimize(snapshot->IsKindOf(unit, base));
}
BENCHMARK(BM_IsKindOfSnapshot);

}  // namespace
