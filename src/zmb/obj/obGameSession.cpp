#include "zmb/obj/obGameSession.h"

#include <time.h>

#include <algorithm>

#include "qtk/fs/fsInterfaces.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/obj/obTickCount.h"

extern "C" {
#include "lua.h"
}

namespace ZMB {

GameSession* g_pGameSession = nullptr;

u32 GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<u32>(static_cast<QTK::u64>(now.tv_sec) * 1000u + static_cast<QTK::u64>(now.tv_nsec) / 1000000u);
}

namespace {

RealmOps g_realmOps;
GameDataPersister g_gameDataPersister = nullptr;

// The thousandths of a millisecond that the last advance could not hand on;
// shared by every session of the process and never saved.
i32 g_speedRemainder = 0;
// The clock whose advance is running (the set-time function writes its game time).
SessionClock* g_advancingClock = nullptr;

// Sums that wrap in 32 bits as the clocks do.
i32 Add(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }

i32 ClampTimeFactor(QTK::i64 factor) {
  return static_cast<i32>(std::clamp<QTK::i64>(factor, GameSession::kMinTimeFactor, GameSession::kMaxTimeFactor));
}

bool RunMissionScript(const char* path) {
  lua_State* L = g_LuaState;
  if (!L || !QTK::FS::Exists(path)) return false;
  const int top = lua_gettop(L);
  const bool ok = LuaRunFile(path, L, "game", true);
  lua_settop(L, top);
  return ok;
}

// game.Advance(target, set-time function), protected, no results; a failure is
// printed on the console.
void CallGameAdvance(lua_State* L, i32 target) {
  const int top = lua_gettop(L);
  lua_getglobal(L, "game");
  if (lua_istable(L, -1))
    lua_getfield(L, -1, "Advance");
  else
    lua_pushnil(L);  // fails in the protected call below, which prints it
  lua_remove(L, -2);
  lua_pushinteger(L, static_cast<lua_Integer>(target));
  lua_pushcfunction(L, &LuaSetGameTime);
  if (lua_pcall(L, 2, 0, 0) != 0) ConsolePrint(LuaErrorText(L).c_str());
  lua_settop(L, top);
}

// The global Advance(real time), protected, no results; a failure is printed on
// the console's error channel.
void CallGlobalAdvance(lua_State* L, i32 realTime) {
  const int top = lua_gettop(L);
  lua_getglobal(L, "Advance");
  lua_pushinteger(L, static_cast<lua_Integer>(realTime));
  if (lua_pcall(L, 1, 0, 0) != 0) ConsolePrintError(LuaErrorText(L).c_str());
  lua_settop(L, top);
}

// now() with one result, converted as the set-time function converts; a failed
// call gives 0.
i32 CallScriptNow(lua_State* L) {
  if (!L) return 0;
  const int top = lua_gettop(L);
  lua_getglobal(L, "now");
  lua_pcall(L, 0, 1, 0);
  const i32 value = static_cast<i32>(lua_tointeger(L, -1));
  lua_settop(L, top);
  return value;
}

}  // namespace

void SetRealmOps(const RealmOps& ops) { g_realmOps = ops; }
const RealmOps& GetRealmOps() { return g_realmOps; }
void SetGameDataPersister(GameDataPersister persister) { g_gameDataPersister = persister; }

bool RunMissionAutorun() { return RunMissionScript("data/ZMB/mission_autorun.lua"); }
bool RunMissionAutodone() { return RunMissionScript("data/ZMB/mission_autodone.lua"); }

int LuaSetGameTime(lua_State* L) {
  if (g_advancingClock) ClockStore(g_advancingClock->gameTime, static_cast<i32>(lua_tointeger(L, 1)));
  return 0;
}

GameSession::GameSession() : m_clock(new SessionClock()), m_random(QTK::CreateMersenneTwister()) {}

GameSession::~GameSession() {
  if (g_advancingClock == m_clock.get()) g_advancingClock = nullptr;
  if (g_pGameSession == this) g_pGameSession = nullptr;
}

bool GameSession::Start(Realm* realm) {
  SessionClock& c = *m_clock;
  ClockStore(c.gameTime, 0);
  c.localTime = 0;
  c.animBaseTime = 0;
  const i32 now = CallScriptNow(g_LuaState);
  ClockStore(c.advancedTime, static_cast<i32>(GetTickCount()));
  c.paused = false;
  c.overrideTimeStep = 0;
  c.scriptRealTime = now;
  c.timeFactor = kNormalTimeFactor;
  c.animTimeFactor = kNormalAnimTimeFactor;
  m_realm = realm;
  RunMissionAutorun();
  return true;
}

bool GameSession::Stop() {
  if (m_realm) {
    RunMissionAutodone();
    if (g_realmOps.destroy) g_realmOps.destroy(m_realm);
    m_realm = nullptr;
  }
  return true;
}

void GameSession::Advance(u32 tick) {
  SessionClock& c = *m_clock;
  i32 step = static_cast<i32>(tick - static_cast<u32>(ClockLoad(c.advancedTime)));
  step = std::min(step, g_MaxGameTimeDelta.Get());
  if (c.overrideTimeStep != 0) step = c.overrideTimeStep;
  lua_State* L = g_LuaState;
  if (!c.paused) {
    // The product in 64 bits; what is handed on stays within 32.
    const QTK::i64 x = static_cast<QTK::i64>(c.timeFactor) * step + g_speedRemainder;
    const QTK::i64 q = x / 1000;
    g_speedRemainder = static_cast<i32>(x - q * 1000);
    const i32 target = Add(ClockLoad(c.gameTime), static_cast<i32>(q));
    g_advancingClock = &c;
    if (L) CallGameAdvance(L, target);
  }
  if (!c.localPaused) c.localTime = Add(c.localTime, step);
  // The renderer reads the animation clock on the main thread while this runs.
  if (!c.animPaused) ClockStore(c.animBaseTime, Add(ClockLoad(c.animBaseTime), step));
  if (L) CallGlobalAdvance(L, Add(c.scriptRealTime, step));
  ClockStore(c.advancedTime, Add(ClockLoad(c.advancedTime), step));
  c.scriptRealTime = Add(c.scriptRealTime, step);
}

i32 GameSession::GameSpeedUp() {
  m_clock->timeFactor = ClampTimeFactor(static_cast<QTK::i64>(m_clock->timeFactor) * 1200 / 1000);
  return m_clock->timeFactor;
}

i32 GameSession::GameSpeedDown() {
  m_clock->timeFactor = ClampTimeFactor(static_cast<QTK::i64>(m_clock->timeFactor) * 800 / 1000);
  return m_clock->timeFactor;
}

void GameSession::ToggleHighSpeed() {
  m_clock->timeFactor = m_clock->timeFactor <= kNormalTimeFactor ? 10000 : kNormalTimeFactor;
}

void GameSession::ToggleSpeed() {
  m_clock->timeFactor = m_clock->timeFactor == kNormalTimeFactor ? 3000 : kNormalTimeFactor;
}

void GameSession::SetTimeFactor(i32 factor) {
  if (g_pGameSession) g_pGameSession->m_clock->timeFactor = ClampTimeFactor(factor);
}

void GameSession::SetAnimTimeFactor(i32 factor) {
  if (!g_pGameSession) return;
  SessionClock& c = *g_pGameSession->m_clock;
  if (factor != kNormalAnimTimeFactor) ClockStore(c.animAnchor, ClockLoad(c.animBaseTime));
  ClockStore(c.animTimeFactor, std::clamp(factor, 1, kMaxAnimTimeFactor));
}

i32 GameSession::GetAnimTime() const {
  // Called from the render thread while the logic thread advances the clock:
  // each field is read once, through a relaxed atomic access.
  SessionClock& c = *m_clock;
  const i32 base = ClockLoad(c.animBaseTime);
  const i32 factor = ClockLoad(c.animTimeFactor);
  if (factor == kNormalAnimTimeFactor) return base;
  const i32 anchor = ClockLoad(c.animAnchor);
  // The product in 64 bits; the result wraps into 32.
  const QTK::i64 scaled = (static_cast<QTK::i64>(base) - anchor) * factor / kNormalAnimTimeFactor;
  return Add(anchor, static_cast<i32>(scaled));
}

std::string GameSession::GetCurrentRealmName() {
  if (!m_realm || !g_realmOps.name) return std::string();
  return g_realmOps.name(m_realm);
}

void GameSession::Persist(QTK::IPersistStream* stream) {
  SessionClock& c = *m_clock;
  stream->Section("SessionClock");
  stream->Int32(&c.gameTime);
  stream->Int32(&c.timeFactor);
  stream->Bool(&c.paused);
  stream->Int32(&c.localTime);
  stream->Int32(&c.animBaseTime);
  stream->Int32(&c.animAnchor);
  stream->Int32(&c.animTimeFactor);
  m_random->Persist(stream);
  if (!g_pHandleManager) QTK_THROW(QTK::ExCritical("the game session is persisted without a handle table"));
  g_pHandleManager->Persist(stream);
  if (g_gameDataPersister) g_gameDataPersister(stream);
  PersistRealm(stream);
}

void GameSession::PersistRealm(QTK::IPersistStream* stream) {
  if (stream->IsWriting()) {
    QTK::IPersistent* object = nullptr;
    if (m_realm) {
      if (!g_realmOps.toPersistent) QTK_THROW(QTK::ExCritical("the realm cannot be saved"));
      object = g_realmOps.toPersistent(m_realm);
    }
    stream->ObjectRef(object);
    return;
  }
  QTK::IPersistent* read = stream->ObjectRef(nullptr);
  if (!read) return;
  Realm* realm = g_realmOps.fromPersistent ? g_realmOps.fromPersistent(read) : nullptr;
  if (!realm) QTK_THROW(QTK::Persist::ExWrongClass(read->GetClassId()));
  m_realm = realm;
}

}  // namespace ZMB
