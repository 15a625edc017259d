#include "game/rules/Vostrel2App.h"

#include "zmb/app/game/appGameHooks.h"
#include "zmb/app/run/appRun.h"
#include "zmb/app/run/appRunLinks.h"

CVostrel2App::~CVostrel2App() { ZMB::AppShutdown(*this); }

bool CVostrel2App::Init(const char* appName) { return ZMB::AppInit(*this, appName); }

bool CVostrel2App::Run() { return ZMB::AppRun(*this); }

void CVostrel2App::RegisterLuaLibraries() { ZMB::RegisterEngineLuaLibraries(); }

ZMB::GameState* CVostrel2App::CreateGameState() { return new CVostrel2GameState(); }

ZMB::IGameSession* CVostrel2App::CreateGameSession() { return new ZMB::CScriptGameSession(); }

ZMB::Realm* CVostrel2App::CreateRealm(const char* folder) { return ZMB::CreateRealmStandIn(folder); }

void CVostrel2GameState::LoadGame(const char* savePath) {
  ZMB::GameState::LoadGame(savePath);
  ZMB::LockCurrentCamera();
}
