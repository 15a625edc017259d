// Standard Lua workloads in the engine's state (integer numbers, the script
// heap, collector pause 100) beside Debian's stock lua5.1 (doubles, the C
// heap) in the same run. Each benchmark times the workload in the engine's
// state, then runs the same workload as often in lua5.1 (timed inside that
// process with os.clock, so its start-up does not count) and reports
// engine_us, stock_us (per run of the workload) and ratio = engine / stock.
// The *_Pause200 variants run the engine's state with stock Lua's collector pause.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "zmb/lua/luaBase.h"
#include "support/StockLua.h"


namespace {

// Each workload defines a global function work() in integer-only Lua that runs
// the same in both interpreters.
const char* const kTableChurn = R"lua(
function work()
  local t = {}
  for i = 1, 2000 do t[i] = {i, i + 1, name = "x"} end
  local h = {}
  for i = 1, 1000 do h["k" .. (i % 300)] = t[i] end
  for i = 2000, 1, -1 do t[i] = nil end
  local n = 0
  for k, v in pairs(h) do n = n + v[1] end
  return n
end)lua";

const char* const kStringBuilding = R"lua(
function work()
  local parts = {}
  for i = 1, 1000 do parts[#parts + 1] = "item" .. i end
  local s = table.concat(parts, ",")
  local u = ""
  for i = 1, 300 do u = u .. string.format("%d;", i) end
  local count = 0
  for w in string.gmatch(s, "item(%d+)") do count = count + 1 end
  return #s + #u + count + #string.gsub(s, "item", "it")
end)lua";

const char* const kFunctionCalls = R"lua(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local Point = {}
Point.__index = Point
function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:add(o) return Point.new(self.x + o.x, self.y + o.y) end
function work()
  local p = Point.new(0, 0)
  local d = Point.new(1, 2)
  for i = 1, 2000 do p = p:add(d) end
  local adder = function(a) return function(b) return a + b end end
  local s = 0
  for i = 1, 2000 do s = adder(i)(s) % 1000003 end
  return fib(20) + p.x + s
end)lua";

// Runs `src` plus a timing loop in lua5.1; gives the CPU seconds per run of
// work(), or a negative value when lua5.1 is not there.
double StockSecondsPerRun(const char* src, long runs) {
  std::string program = std::string(src) + "\nlocal t0 = os.clock()\nfor i = 1, " +
                        std::to_string(runs) + " do work() end\nio.write(os.clock() - t0)\n";
  const double seconds = RunStockLua(program);
  return seconds < 0 ? -1 : seconds / static_cast<double>(runs);
}

// pause 0 keeps the engine's collector pause (100); 200 is stock Lua's, to show
// how much of the difference is the engine's busier collector.
void Workload(benchmark::State& state, const char* src, int pause) {
  ZMB::SetLuaMemorySetting(64);
  lua_State* L = ZMB::LuaInit();
  if (pause) lua_gc(L, LUA_GCSETPAUSE, pause);
  if (luaL_loadstring(L, src) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    ZMB::LuaDone();
    return;
  }
  long runs = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    lua_getglobal(L, "work");
    if (lua_pcall(L, 0, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_settop(L, 0);
    ++runs;
  }
  const double engine =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(runs ? runs : 1);
  ZMB::LuaDone();
  state.counters["engine_us"] = engine * 1e6;
  const double stock = StockSecondsPerRun(src, runs < 20 ? 20 : runs);
  if (stock > 0) {
    state.counters["stock_us"] = stock * 1e6;
    state.counters["ratio"] = engine / stock;
  } else {
    state.counters["stock_us"] = -1;  // lua5.1 missing
  }
}

}  // namespace

BENCHMARK_CAPTURE(Workload, TableChurn, kTableChurn, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Workload, StringBuilding, kStringBuilding, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Workload, FunctionCalls, kFunctionCalls, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Workload, TableChurn_Pause200, kTableChurn, 200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Workload, StringBuilding_Pause200, kStringBuilding, 200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Workload, FunctionCalls_Pause200, kFunctionCalls, 200)->Unit(benchmark::kMicrosecond);
