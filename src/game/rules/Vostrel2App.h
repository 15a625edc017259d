// The game's application and game-state classes: the engine's shell with the
// game's own start-up choices.
#pragma once
#include "zmb/app/game/appGame.h"
#include "zmb/app/game/appGameState.h"

// The game's application object: starts and runs the engine's main road and
// supplies the stand-ins of the parts that are not built yet (game session,
// realms).
class CVostrel2App : public ZMB::CGameApp {
 public:
  CVostrel2App() = default;
  // The engine's shutdown: the global shutdown script, the unclean-exit marker,
  // the mounts and the script state.
  ~CVostrel2App() override;
  bool Init(const char* appName) override;
  bool Run() override;
  // The game registers its own functions here before the engine's libraries.
  void RegisterLuaLibraries() override;
  ZMB::GameState* CreateGameState() override;
  ZMB::IGameSession* CreateGameSession() override;
  ZMB::Realm* CreateRealm(const char* folder) override;
};

// The game's game state: a loaded game starts with the camera locked.
class CVostrel2GameState : public ZMB::GameState {
 public:
  void LoadGame(const char* savePath) override;
};
