// The game-state machine: whether a game runs, which world's realms list is loaded
// and which realm is played, and the checked order in which games are created,
// started, stopped, ended, saved and restored.
//
// States: 0 none, 1 initialised, 2 realms listed, 3 game loaded, 4 running. Every
// operation that requires a state throws UnexpectedException before doing
// anything when called in another; a failure of the work behind an operation
// throws the family's matching exception. An operation that fails part-way leaves
// the state where its last completed step put it.
#pragma once
#include <string>

#include "qtk/sys/crException.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/app/game/appLinks.h"
#include "zmb/app/save/appSaveGame.h"
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

class GameState {
 public:
  enum : i32 { kNone = 0, kInitialised = 1, kRealmsListed = 2, kGameLoaded = 3, kRunning = 4 };

  class Exception : public QTK::Exception {
   public:
    std::string What() const override { return "GameState::Exception"; }
  };
  class UnexpectedException : public Exception {
   public:
    std::string What() const override { return "GameState::UnexpectedException"; }
  };
  class InitException : public Exception {
   public:
    std::string What() const override { return "GameState::InitException"; }
  };
  class DoneException : public Exception {
   public:
    std::string What() const override { return "GameState::DoneException"; }
  };
  class LoadException : public Exception {
   public:
    std::string What() const override { return "GameState::LoadException"; }
  };
  class SaveException : public Exception {
   public:
    std::string What() const override { return "GameState::SaveException"; }
  };

  GameState();
  virtual ~GameState();
  GameState(const GameState&) = delete;
  GameState& operator=(const GameState&) = delete;

  virtual void Init();                                 // 0 -> 1
  virtual void Done();                                 // 1 -> 1
  virtual void LoadRealmsList(const char* world);      // 1 -> 2
  virtual void DoneRealmsList();                       // 2 -> 1
  virtual void NewGameById(const QTK::StringId* id);   // 2 -> 3
  virtual void NewGameByName(const char* name);        // 2 -> 3
  virtual void RestoreGame(const char* sessionPath);   // 2 -> 3
  virtual void NewGame();                              // 2 -> 3
  virtual void EndGame();                              // 3 -> 2
  virtual void StartGame();                            // 3 -> 4
  virtual void StopGame();                             // 4 -> 3
  virtual void LoadGame(const char* savePath);         // 1 -> 4
  // In any state. The new save is written beside the previous file at the path and
  // replaces it only once it has been written whole and mounts again; a failed
  // save leaves the previous file as it was.
  virtual void SaveGame(const char* savePath);
  virtual void FillSaveInfo(SaveGameInfo& info);
  virtual bool CheckSaveVersion(const SaveGameInfo& info);

  void GetWorld(std::string& world) const { world = m_world; }
  i32 GetState() const { return m_state; }
  const RealmsListEntry* GetCurrentRealm() const { return m_currentRealm; }

  // The save-game format version this program writes.
  static constexpr i32 kSaveVersion = 4;

 protected:
  void Require(i32 state) const;
  void StartRealm(const RealmsListEntry* entry);

 private:
  i32 m_state = kNone;
  std::string m_world;
  const RealmsListEntry* m_currentRealm = nullptr;
};

// g_LoadedSaveVersion (zmb/obj/obStartupGlobals.h) holds the format version of
// the save being read, else kSaveVersion.

}  // namespace ZMB
