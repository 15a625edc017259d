// The application object through which the game layer drives the engine, the game
// context that the running engine shares, and the process-wide shell objects.
#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/version/crVersion.h"
#include "zmb/app/game/appLinks.h"
#include "vnx/picking/vnxCursorRecord.h"
#include "zmb/obj/obTickCount.h"

namespace QTK {
class IPersistStream;
}
namespace EDIT {
class IEditor;
}
namespace VNX {
class View;
}

namespace ZMB {

class GameState;
class InGameInterface;
class GameKeyboard;
class Listener;
class CLuaTerminalTarget;
class CLuaChangeNotificationsMonitor;
class EntityManagerProgressiveLoad;
namespace Game {
class GameRenderHook;
}

// The application object. The game layer derives its own class, builds one object,
// calls Init and Run and destroys it.
class CGameApp {
 public:
  static constexpr const char* kDefaultWaitCursor = "Common/UI/waitcursor.tga";
  static constexpr const char* kDefaultAppCursor = "Common/UI/cursor.tga";

  CGameApp() = default;
  CGameApp(const CGameApp&) = delete;
  CGameApp& operator=(const CGameApp&) = delete;
  // For the process-wide application object: clears that pointer first, then
  // destroys the game context, the game session, the in-game interface and the
  // game state.
  virtual ~CGameApp();

  // Stores the object as the process-wide application object and the interned
  // application name, loads the version, then creates the game state and the
  // in-game interface.
  virtual bool Init(const char* appName);
  // Creates the game context and asks for the game session.
  virtual bool Run();
  // Registers the engine's script libraries and runs "Data/ZMB/Global/autorun.lua".
  virtual void RegisterLuaLibraries();
  // Persists the game layer's own data inside the save game; nothing by default.
  virtual void PersistGameData(QTK::IPersistStream* stream);
  // Asked once per frame: false ends the frame loop.
  virtual bool KeepRunning();
  // Factories; each returns a new object owned by the caller, or null.
  virtual GameState* CreateGameState();
  // No session exists until the game-object code provides one.
  virtual IGameSession* CreateGameSession();
  // No realm exists until the realm code provides one.
  virtual Realm* CreateRealm(const char* folder);
  virtual InGameInterface* CreateInGameInterface();

  // The cursor choice: the wait cursor while the wait flag is set, else the UI
  // cursor when one is named, else the application cursor. Each call hands the
  // effective name to the renderer's cursor.
  void SetWaitCursor(bool on);
  void SetUICursor(const char* name);
  void SetAppCursor(const char* name);
  const std::string& GetEffectiveCursor() const;
  bool IsWaitCursor() const { return m_wait; }

 private:
  void ApplyCursor();

  bool m_wait = false;
  std::string m_waitCursor = kDefaultWaitCursor;
  std::string m_uiCursor;
  std::string m_appCursor = kDefaultAppCursor;
};

// The record the running engine shares: created by Run, destroyed after the
// engine teardown. Pointers start null, flags false, the world name empty.
class GameContext {
 public:
  GameContext();
  // Frees the view record, the terrain-cursor record, a render hook still held and
  // the current camera controller.
  ~GameContext();
  GameContext(const GameContext&) = delete;
  GameContext& operator=(const GameContext&) = delete;

  // Orientation rows (identity), then the eye position (quiet NaN: none yet), 0, 0, 1.
  float* viewRecord = nullptr;
  EDIT::IEditor* editor = nullptr;
  VNX::View* view = nullptr;
  // Owned; replaced through SetCurrentCamera.
  ICameraController* currentCamera = nullptr;
  // Where the terrain cursor stands; its realm is set when a game starts.
  VNX::Picking::CursorRecord* terrainCursor = nullptr;
  Listener* listener = nullptr;
  CLuaTerminalTarget* luaTerminalTarget = nullptr;
  CLuaChangeNotificationsMonitor* changeMonitor = nullptr;
  GameKeyboard* gameKeyboard = nullptr;
  std::string world;
  bool test = false;
  bool runUnfocused = false;
  bool logicRunning = false;
  std::thread logicThread;
  // Written by the frame loop, read by the logic thread.
  std::atomic<u32> lastFrameTick{0};
  // Owned.
  Game::GameRenderHook* renderHook = nullptr;
  EntityManagerProgressiveLoad* entityLoader = nullptr;
};

// The process-wide shell objects (null while they do not exist).
extern CGameApp* g_App;
extern GameState* g_GameState;
extern InGameInterface* g_InGameInterface;
extern IGameSession* g_GameSession;
extern GameContext* g_GameContext;
// The program's version ("Version.txt", else the built-in one); loaded by Init.
extern QTK::RCPtr<QTK::IVersion> g_Version;
// Set by safe mode at start-up; read by the options and the video player.
extern bool g_SafeMode;

// The interned application name given to Init (the empty id before).
QTK::StringId GetAppNameId();
void SetAppNameId(QTK::StringId name);
// The program version as "%d.%02d.%03d": the loaded version's, else the built-in one's.
const std::string& GetVersionLongString();
void SetVersionLongString(const std::string& version);

}  // namespace ZMB
