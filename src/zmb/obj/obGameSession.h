// The game session: the running game's clocks (game, real, local and animation
// time), its speed and three pauses, the game's own random generator, the
// current realm, and the mission scripts that run when a game starts and ends.
// The game time belongs to the scripts: each advance asks game.Advance to move
// the game towards a target time, and the scripts report the time they reached
// through the set-time function handed to them.
//
// Advance runs on the game-logic thread under the global Lua lock; Start, Stop
// and Persist run on the main thread while the game-logic thread is stopped.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "qtk/sys/math/crRandom.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/obj/obSessionIface.h"

struct lua_State;

namespace ZMB {

using QTK::i32;
using QTK::u32;

// The game time and the advanced time are read by the main thread's frame and
// by the shell while the logic thread advances them: those two fields go
// through single relaxed loads and stores.
inline i32 ClockLoad(i32& field) { return std::atomic_ref<i32>(field).load(std::memory_order_relaxed); }
inline void ClockStore(i32& field, i32 value) { std::atomic_ref<i32>(field).store(value, std::memory_order_relaxed); }

// All times in milliseconds.
struct SessionClock {
  i32 gameTime = 0;          // set by the scripts during an advance, and by the resets
  i32 advancedTime = 0;      // tick count up to which the session has been advanced
  i32 scriptRealTime = 0;    // real time handed to the scripts' global Advance
  i32 animBaseTime = 0;      // real time that runs unless the animation clock is paused
  i32 localTime = 0;         // real time that runs unless the local clock is paused
  i32 timeFactor = 0;        // game speed, 1000 = normal
  i32 animTimeFactor = 0;    // speed of the animation clock, 10000 = 1.0
  i32 animAnchor = 0;        // base time at the last change of the factor away from 10000
  bool paused = false;       // stops the game clock
  bool localPaused = false;  // stops the local clock
  bool animPaused = false;   // stops the animation clock
  i32 overrideTimeStep = 0;  // when not 0, the step of every advance
};

// What the session needs of its realm. Realms live above the objects, so the
// realm code installs these; without them a realm is neither destroyed nor
// saved by the session.
class IMap;
struct RealmOps {
  void (*destroy)(Realm* realm) = nullptr;
  // The realm as the persistent object the save holds, and back (null when the
  // object read is not a realm).
  QTK::IPersistent* (*toPersistent)(Realm* realm) = nullptr;
  Realm* (*fromPersistent)(QTK::IPersistent* object) = nullptr;
  // The realm's name text.
  std::string (*name)(Realm* realm) = nullptr;
  // The realm's main object map, or with small its small-objects map.
  IMap* (*map)(Realm* realm, bool small) = nullptr;
  // The persistent records the realm owns (its maps, scene parameters,
  // diplomacy and pathfinders), appended to the list.
  void (*components)(Realm* realm, std::vector<QTK::IPersistent*>& out) = nullptr;
  // Whether a record read belongs to another record read with it (a path or
  // pathfinder inside a decorator, a pathfinder of a realm), which destroys it.
  bool (*heldByAnother)(QTK::IPersistent* object) = nullptr;
};
void SetRealmOps(const RealmOps& ops);
const RealmOps& GetRealmOps();

// The application's own game data, written and read between the handle table
// and the realm (null: the application adds nothing).
using GameDataPersister = void (*)(QTK::IPersistStream* stream);
void SetGameDataPersister(GameDataPersister persister);

// The mission scripts "data/ZMB/mission_autorun.lua" and
// "data/ZMB/mission_autodone.lua", run in the scripts' table "game"; an error is
// printed by the runner. A missing file runs nothing. False when nothing ran or
// the script failed. The caller holds the global Lua lock.
bool RunMissionAutorun();
bool RunMissionAutodone();

// The set-time function handed to game.Advance: sets the game time of the clock
// being advanced to its first argument as an integer (a numeric text converted,
// anything else 0).
int LuaSetGameTime(lua_State* L);

class GameSession : public IGameSession {
 public:
  static constexpr i32 kMinTimeFactor = 100;
  static constexpr i32 kMaxTimeFactor = 100000;
  static constexpr i32 kNormalTimeFactor = 1000;
  static constexpr i32 kNormalAnimTimeFactor = 10000;
  static constexpr i32 kMaxAnimTimeFactor = 1000000000;

  // A zeroed clock (both factors 0 until Start), no realm, a generator seeded 0.
  GameSession();
  // The realm is not destroyed here (Stop does that).
  ~GameSession() override;
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  bool Init() override { return true; }
  bool Done() override { return Stop(); }
  // Resets the clocks, reads the scripts' now() as the script real time, takes
  // the realm and runs the mission start script. Always true.
  bool Start(Realm* realm) override;
  // With a realm: runs the mission end script and destroys the realm. Always true.
  bool Stop() override;
  // One step of the game towards the tick count (see the source for the steps).
  void Advance(u32 tick) override;
  void SetAdvancedTime(u32 tick) override { ClockStore(m_clock->advancedTime, static_cast<i32>(tick)); }
  u32 GetAdvancedTime() override { return static_cast<u32>(ClockLoad(m_clock->advancedTime)); }

  // Speed: factor x 1.2 and x 0.8, clamped to 100 ... 100000; the new factor.
  i32 GameSpeedUp();
  i32 GameSpeedDown();
  // 10000 while the factor is at most 1000, else 1000.
  void ToggleHighSpeed();
  // 3000 when the factor is exactly 1000, else 1000.
  void ToggleSpeed();
  i32 GetTimeFactor() const { return m_clock->timeFactor; }
  i32 GetAnimTimeFactor() const { return m_clock->animTimeFactor; }
  // The factors of the global session (g_pGameSession; nothing without one):
  // the time factor clamped to 100 ... 100000; the animation factor clamped to
  // 1 ... 1000000000, re-anchoring the animation clock unless it is 10000.
  static void SetTimeFactor(i32 factor);
  static void SetAnimTimeFactor(i32 factor);

  i32 GetOverrideTimeStep() const { return m_clock->overrideTimeStep; }
  // 0 switches the override off.
  void SetOverrideTimeStep(i32 step) { m_clock->overrideTimeStep = step; }
  u32 GetFixedFrameStep() override { return static_cast<u32>(m_clock->overrideTimeStep); }

  void SetPaused(bool paused) override { m_clock->paused = paused; }
  bool IsPaused() override { return m_clock->paused; }
  void SetLocalPaused(bool paused) { m_clock->localPaused = paused; }
  bool IsLocalPaused() const { return m_clock->localPaused; }
  void SetAnimPaused(bool paused) { m_clock->animPaused = paused; }
  bool IsAnimPaused() const { return m_clock->animPaused; }

  u32 GetGameTime() override { return static_cast<u32>(ClockLoad(m_clock->gameTime)); }
  i32 GetLocalTime() const { return m_clock->localTime; }
  // The base time scaled by the factor around the anchor (the base time itself
  // at 10000).
  i32 GetAnimTime() const;
  void ResetGameTime() { ClockStore(m_clock->gameTime, 0); }
  void ResetLocalTime() { m_clock->localTime = 0; }
  void ResetAnimTime() { m_clock->animBaseTime = 0; }

  const SessionClock& GetClock() const { return *m_clock; }
  QTK::IRandomGenerator* GetRandomGenerator() const { return m_random.get(); }

  Realm* GetCurrentRealm() override { return m_realm; }
  // The realm's name, or empty without a realm.
  std::string GetCurrentRealmName() override;

  // The whole game in save order: the clock (25 bytes), the random generator,
  // the handle table, the application's game data and the realm.
  void Persist(QTK::IPersistStream* stream);
  // The realm as a persistent object or the null marker; a null read leaves
  // the current realm as it was.
  void PersistRealm(QTK::IPersistStream* stream);

  // The save-game file "AppData/Save/savegame.rlm" (obSaveGame.cpp): the whole
  // session (Persist) followed by the Lua state, made in memory before the file
  // is opened. False on any failure; an existing file is then left untouched.
  bool SaveGameSession() override;
  // Reads the file written by SaveGameSession; the session must hold no realm.
  // The handle table and the clocks are reset first, so a failed restore leaves
  // no usable game; everything it read is freed and the table is reset again.
  // A Lua section of another tag leaves the scripts' state as it is.
  bool RestoreGameSession(const char* path) override;

 private:
  std::unique_ptr<SessionClock> m_clock;
  Realm* m_realm = nullptr;
  std::unique_ptr<QTK::IRandomGenerator> m_random;
};

// The process-wide session: the application publishes the one it creates
// (null while none).
extern GameSession* g_pGameSession;

}  // namespace ZMB
