// A script workload plain, with the line hook recording every line, and with the
// script profiler timing every call.
#include <benchmark/benchmark.h>

#include "zmb/lua/diag/luaLineHistory.h"
#include "zmb/lua/diag/luaProfiler.h"

namespace {

const char* kWorkload =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "local t = {} for i = 1, 200 do t[i] = fib(12) + #tostring(i) end return t\n";

void Run(benchmark::State& state, const char* before, const char* after) {
  lua_State* L = ZMB::LuaInit();
  ZMB::RegisterLuaDebugHook();
  luaL_dostring(L, before);
  for (auto _ : state) {
    luaL_dostring(L, kWorkload);
    lua_settop(L, 0);
  }
  luaL_dostring(L, after);
  // No report is written: the store goes without one.
  if (ZMB::ScriptProfile* p = ZMB::GetScriptProfile()) p->records.clear();
  ZMB::LuaDone();
}

}  // namespace

static void BM_Plain(benchmark::State& s) { Run(s, "", ""); }
static void BM_LineHook(benchmark::State& s) {
  Run(s, "debug.sethook(function(e, l) LuaLineDebugHook(nil, e, l, '') end, 'l')", "debug.sethook()");
}
static void BM_Profiler(benchmark::State& s) { Run(s, "profiler.start()", "profiler.stop()"); }
BENCHMARK(BM_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineHook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Profiler)->Unit(benchmark::kMillisecond);
