/*
 * Passes start-up, running and shutdown on to the engine's shell functions and builds the game
 * state, session and realm objects.
 */
#include "game/rules/Vostrel2App.h"

#include "qtk/sys/log/crDebug.h"
#include "zmb/app/game/appGameHooks.h"
#include "zmb/app/run/appRun.h"
#include "zmb/app/run/appRunLinks.h"
#include "zmb/map/mpRealm.h"
#include "zmb/obj/obGameSession.h"

CVostrel2App::~CVostrel2App() { ZMB::AppShutdown(*this); }

bool CVostrel2App::Init(const char* appName) { return ZMB::AppInit(*this, appName); }

bool CVostrel2App::Run() { return ZMB::AppRun(*this); }

void CVostrel2App::RegisterLuaLibraries() { ZMB::RegisterEngineLuaLibraries(); }

ZMB::GameState* CVostrel2App::CreateGameState() { return new CVostrel2GameState(); }

ZMB::IGameSession* CVostrel2App::CreateGameSession() {
  auto* session = new ZMB::GameSession();
  // The global and the returned pointer name the same session.
  ZMB::g_pGameSession = session;
  return session;
}

// A null folder counts as an empty name. A QTK::Exception from the constructor is logged and
// turned into null, so the caller must test the result.
ZMB::Realm* CVostrel2App::CreateRealm(const char* folder) {
  try {
    return new ZMB::Realm(folder ? folder : "");
  } catch (const QTK::Exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Can't load the realm %s: %s", folder ? folder : "", e.What().c_str());
    return nullptr;
  }
}

void CVostrel2GameState::LoadGame(const char* savePath) {
  ZMB::GameState::LoadGame(savePath);
  ZMB::LockCurrentCamera();
}
