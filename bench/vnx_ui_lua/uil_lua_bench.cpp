// UIL.DrawSolidRect called from a Lua loop (argument checks, the box, the
// queued command) against the same loop calling an empty C function.
#include <benchmark/benchmark.h>

#include "ui_bench_support.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/point/luaBox.h"
#include "zmb/lua/point/luaPoint.h"
#include "zmb/uil/uilLua.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

using namespace UiBench;

namespace {

// Runs a Lua chunk of 1000 calls under lua_pcall, once per benchmark iteration, so the gap between
// the two benchmarks shows what DrawSolidRect adds to a bare C call. RunLoop sets up the UI and
// Lua, registers the types the chunk uses and times the compiled chunk. kCalls has to match the
// 1000 written in both chunks, or the items per second are off.
constexpr int kCalls = 1000;

int Empty(lua_State*) { return 0; }

void RunLoop(benchmark::State& state, const char* chunk) {
  Interface ui;
  ZMB::LuaInit();
  lua_State* L = ZMB::g_LuaState;
  ZMB::RegisterLuaPoint(L);
  ZMB::RegisterLuaBox(L);
  ZMB::RegisterLuaUIL(L);
  lua_register(L, "empty", &Empty);
  if (luaL_loadstring(L, chunk) != 0) {
    state.SkipWithError("chunk");
    return;
  }
  // Compiled once and held in the registry: lua_pcall takes the function off the stack, so
  // lua_rawgeti has to push it again for the next iteration.
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    UIL::Detail::GetState().commands.clear();
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
  UIL::Done();
  ZMB::LuaDone();
}

void BM_LuaDrawSolidRect(benchmark::State& state) {
  RunLoop(state, "local b = box(10, 10, 50, 30) for i = 1, 1000 do UIL.DrawSolidRect(b, -1) end");
}
BENCHMARK(BM_LuaDrawSolidRect);

void BM_LuaEmptyCFunction(benchmark::State& state) {
  RunLoop(state, "local b = box(10, 10, 50, 30) for i = 1, 1000 do empty(b, -1) end");
}
BENCHMARK(BM_LuaEmptyCFunction);

}  // namespace
