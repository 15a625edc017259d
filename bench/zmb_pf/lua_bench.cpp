// The scripts' step along a path, pf.GetNextPoint called from Lua, against its
// peer, the path's own Advance called directly, on the same destination-lock
// path over an open corridor of 2048 pass cells. Both walk the corridor to its
// end and start again; the restart is not timed. Counter: steps per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "support/PassRealm.h"
#include "support/ScriptObjects.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpRealm.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/pf/grid/pfPath.h"
#include "zmb/pf/pfRegister.h"

namespace {

using QTK::Point;

// Also the walk's length: start and end are the centres of cells 0 and 2047 of row 1, so both
// benchmarks read it through Start and End.
constexpr QTK::i32 kCells = 2048;

// A session with a corridor realm, the demo's class system and one unit whose
// script table is the global `u`.
class Corridor {
 public:
  Corridor() {
    ZMB::RegisterPathfindingClasses();
    L = ZMB::LuaInit();
    ZMB::HandleManager::Create(1024, 16);
    session = new ZMB::GameSession();
    ZMB::g_pGameSession = session;
    StartScriptObjects(L, "DefineClass('Runner', { 'Object' }, { radius = 30, pfclass = 0, __enumflags = 0x208 })");
    std::string picture;
    // Four rows of 2048 open cells; the walk follows row 1, leaving open rows on both sides of it.
    for (int row = 0; row < 4; ++row) picture += std::string(kCells, '.') + "\n";
    realm = new ZMB::Realm("bench/", PassPicture::FromPicture(picture).release());
    realm->SetPathfindSettings(PassRealm::MakeSettings(-1));
    realm->CreatePathfinders();
    session->Start(realm);
    unit = ZMB::GameObject::Create(QTK::StringId("Runner"));
    ZMB::LuaPushClassInstance(L, unit);
    lua_setglobal(L, "u");
  }
  // Google Benchmark may call a benchmark function several times while it settles the iteration
  // count, and each call builds a new Corridor, so the globals set up by the constructor must be
  // undone here. The unit goes first, while the session and the Lua state still exist; Lua closes
  // last.
  ~Corridor() {
    unit->Destroy(1);
    session->Stop();
    ZMB::g_pGameSession = nullptr;
    delete session;
    ZMB::SetClassManager(nullptr);
    ZMB::FreeClassInfos();
    ZMB::HandleManager::Destroy();
    ZMB::LuaDone();
  }
  static Point Start() { return PassRealm::Centre(0, 1); }
  static Point End() { return PassRealm::Centre(kCells - 1, 1); }

  lua_State* L = nullptr;
  ZMB::GameSession* session = nullptr;
  ZMB::Realm* realm = nullptr;
  ZMB::GameObject* unit = nullptr;
};

void LuaGetNextPoint(benchmark::State& state) {
  Corridor c;
  // Only the unit and the destination are passed to pf.FindPath, so the unit is moved back to the
  // start before the call.
  auto restart = [&] {
    c.unit->SetPosInstant(Corridor::Start());
    const Point end = Corridor::End();
    const std::string send =
        "return pf.FindPath(u, point(" + std::to_string(end.x) + ", " + std::to_string(end.y) + "))";
    const int top = lua_gettop(c.L);
    // The result is read only when the chunk ran: after a failure the top holds the error message,
    // a string, which Lua counts as true.
    const bool sent = luaL_dostring(c.L, send.c_str()) == 0 && lua_toboolean(c.L, -1);
    // Drops the result or the error message alike, so the stack slots the timed loop relies on
    // stay put.
    lua_settop(c.L, top);
    return sent;
  };
  if (!restart()) {
    state.SkipWithError("the unit found no path");
    return;
  }
  lua_getglobal(c.L, "pf");
  lua_getfield(c.L, -1, "GetNextPoint");
  lua_getglobal(c.L, "u");
  const int function = lua_gettop(c.L) - 1, object = lua_gettop(c.L);
  for (auto _ : state) {
    lua_pushvalue(c.L, function);
    lua_pushvalue(c.L, object);
    // Asking for three results makes Lua pad or cut to exactly three, so the status is at -3 and
    // the pop of three balances the stack.
    lua_call(c.L, 1, 3);
    const int status = static_cast<int>(lua_tointeger(c.L, -3));
    lua_pop(c.L, 3);
    if (status != ZMB::kPathInProgress) {
      state.PauseTiming();
      if (!restart()) {
        state.SkipWithError("the unit found no path");
        break;
      }
      state.ResumeTiming();
    }
  }
  lua_settop(c.L, 0);
  state.SetItemsProcessed(state.iterations());
}

void DirectAdvance(benchmark::State& state) {
  Corridor c;
  // Declared after the corridor and so released before it, while the realm that made the path
  // still exists.
  PassRealm::PathPtr path;
  auto restart = [&] {
    // The new path is found before reset lets the old one go.
    path.reset(c.realm->GetDestlockPathfinder()->FindPathTo(Corridor::Start(), Corridor::End(), 120, 500, 30, 0));
  };
  restart();
  if (!path) {
    state.SkipWithError("no path");
    return;
  }
  Point next;
  QTK::i32 time = 0;
  for (auto _ : state) {
    const QTK::i32 status = path->Advance(next, time);
    benchmark::DoNotOptimize(next);
    benchmark::DoNotOptimize(time);
    // The call that ends the walk counts as a step too, as in the Lua loop.
    if (status != ZMB::kPathInProgress) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(LuaGetNextPoint);
BENCHMARK(DirectAdvance);

}  // namespace
