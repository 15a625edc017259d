// pf.FilterReachable, called from Lua, against a plain breadth-first fill over
// a byte array, on a 2048 x 2048 pass grid with a quarter of its cells blocked
// at random (fixed seed). The filter's rectangle covers the whole grid (its
// points are two opposite corners, its start the centre). Counter: cells of
// the grid per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lauxlib.h"
#include "lua.h"
#include "support/PassPicture.h"
#include "support/TestRealm.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/point/luaPoint.h"
#include "zmb/pf/pfLua.h"

namespace {

using QTK::i32;
using QTK::u8;

constexpr i32 kSide = 2048;

std::unique_ptr<ZMB::Terrain> RandomGrid() {
  auto terrain = PassPicture::MakeTerrain(kSide, kSide);
  std::mt19937 random(20261227u);
  for (i32 j = 0; j < terrain->passY; ++j)
    for (i32 i = 0; i < terrain->passX; ++i) terrain->SetPassCell(i, j, random() % 4 == 0 ? 8 : 0);
  terrain->SetPassCell(kSide / 2, kSide / 2, 0);
  return terrain;
}

void FilterReachable(benchmark::State& state) {
  lua_State* L = ZMB::LuaInit();
  ZMB::RegisterLuaPoint(L);
  ZMB::RegisterLuaPf(L);
  {
    TestRealm realm(RandomGrid());
    const i32 edge = kSide * 50 - 1;
    const std::string call = "return #pf.FilterReachable(point(" + std::to_string(kSide * 25) + ", " +
                             std::to_string(kSide * 25) + "), {point(0, 0), point(" + std::to_string(edge) + ", " +
                             std::to_string(edge) + ")}, 0)";
    luaL_loadstring(L, call.c_str());
    const int chunk = lua_gettop(L);
    for (auto _ : state) {
      lua_pushvalue(L, chunk);
      lua_call(L, 0, 1);
      benchmark::DoNotOptimize(lua_tointeger(L, -1));
      lua_pop(L, 1);
    }
    lua_settop(L, 0);
  }
  ZMB::LuaDone();
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// The peer: open flags in a byte array, a visited byte array and an index
// queue, the same four edge neighbours.
void PlainBreadthFirst(benchmark::State& state) {
  const std::unique_ptr<ZMB::Terrain> terrain = RandomGrid();
  std::vector<u8> open(static_cast<size_t>(kSide) * kSide);
  for (i32 j = 0; j < kSide; ++j)
    for (i32 i = 0; i < kSide; ++i) open[static_cast<size_t>(j) * kSide + i] = (terrain->GetPassCell(i, j) & 8) == 0;
  std::vector<u8> visited(open.size());
  std::vector<QTK::u32> queue;
  queue.reserve(open.size());
  for (auto _ : state) {
    std::fill(visited.begin(), visited.end(), u8{0});
    queue.clear();
    const QTK::u32 start = static_cast<QTK::u32>(kSide / 2) * kSide + kSide / 2;
    queue.push_back(start);
    visited[start] = 1;
    for (size_t head = 0; head < queue.size(); ++head) {
      const QTK::u32 c = queue[head];
      const i32 x = static_cast<i32>(c % kSide), y = static_cast<i32>(c / kSide);
      const i32 nx[4] = {x, x + 1, x, x - 1}, ny[4] = {y - 1, y, y + 1, y};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= kSide || ny[k] >= kSide) continue;
        const QTK::u32 n = static_cast<QTK::u32>(ny[k]) * kSide + nx[k];
        if (visited[n] || !open[n]) continue;
        visited[n] = 1;
        queue.push_back(n);
      }
    }
    benchmark::DoNotOptimize(queue.size());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

BENCHMARK(FilterReachable)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainBreadthFirst)->Unit(benchmark::kMillisecond);

}  // namespace
