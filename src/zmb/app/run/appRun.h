// The program's main road: start-up, the engine set-up and teardown, the session
// loop with the main-thread frame loop and the game-logic thread, the requests
// carried out between frames, and the ordered shutdown.
//
// The game's application class (a CGameApp) calls AppInit from its Init, AppRun
// from its Run and AppShutdown from its destructor; the factory slots of the
// application object supply the game state, the session, the realms and the
// in-game interface.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/app/game/appGame.h"

#include "qtk/sys/input/xInput.h"

struct lua_State;

namespace ZMB {

// The gamepads (null while [Engine] XInput is 0 or before start-up).
extern QTK::RCPtr<QTK::IXInput> g_XInput;

// The unclean-exit marker: tested by its bare name, written and deleted with the
// folder "write/" in front; the mounts make both reach the same file.
inline constexpr const char* kUncleanExitMarker = "vsdata._cl";
inline constexpr const char* kUncleanExitMarkerPath = "write/vsdata._cl";
inline constexpr u32 kUncleanExitMarkerSize = 1024;
inline constexpr const char* kGlobalAutorun = "Data/ZMB/Global/autorun.lua";
inline constexpr const char* kGlobalAutodone = "Data/ZMB/Global/autodone.lua";
// The logic thread's stack (raised to the platform minimum when that is larger).
inline constexpr size_t kLogicThreadStack = 262144;

// ---------------------------------------------------------------------------
// Start-up and shutdown.

// Init of the application object: the application name, the debug folders, the
// process-wide application object, then the init body (inside the crash guard
// unless a debugger is attached). False when a mandatory component (the script
// state) could not be built; the reason has been shown.
bool AppInit(CGameApp& app, const char* appName);
// Run: the run body inside the crash guard unless a debugger is attached. False
// when the renderer could not be initialised (the reason has been shown and the
// engine torn down again without entering the session loop).
bool AppRun(CGameApp& app);
// The destructor's work: the global shutdown script, the change monitor, the
// log, the script state, the translation table, the unclean-exit marker, the
// mounts, the gamepads, the game state and the in-game interface.
void AppShutdown(CGameApp& app);

// The engine's script libraries in their fixed order (those this build has),
// then the global start-up script. The game's RegisterLuaLibraries calls it
// after registering its own functions.
void RegisterEngineLuaLibraries();

// Ends the process when start-up cannot go on: the box, the log line, then exit
// code 1 (the run failed; 0 would report success). The log is closed first;
// nothing else runs, so the unclean-exit marker stays.
[[noreturn]] void StopStartup(const char* title, const std::string& text);

// The steps of the init body, for the game layer and the tests.
void InitDebugFolders();
void InitBaseFileSystem();
void CheckUncleanExit();
// The command line as an argument vector (QTK::GetArgCount / GetArg).
std::vector<std::string> GetArguments();
// "-world <name>" / "-test" into the context (the first that applies wins).
void ParseWorldArguments(GameContext& context, const std::vector<std::string>& args);
// True when a debugger is attached to the process (TracerPid in /proc).
bool IsDebuggerAttached();

// ---------------------------------------------------------------------------
// Requests (callable from any thread) and the flags behind them.

void RequestLoadGame(const char* path);
void RequestSaveGame(const char* path);
void RequestChangeWorld(const char* world, const char* realm);
void RequestStartRealm(QTK::StringId realm);
void RequestQuit();
bool IsGameLoading();
bool IsChangingWorld();
bool IsQuitInProcess();
// Clears every request flag and name (a new run in the same process).
void ResetRequests();

void RequestScreenshot(const char* fileName);
// The first free "MyDocuments/shot%04d.jpg" (0 to 8999); nothing when all exist.
void RequestNextScreenshot();
bool IsScreenshotWritten();
// The file name of the pending screenshot ("" when none is pending).
std::string GetPendingScreenshot();

// ---------------------------------------------------------------------------
// Loops and the logic thread.

void SessionLoop();
void FrameLoop(GameContext& context);
void GameLogicLoop(GameContext& context);
void StartGameLogicThread(GameContext& context);
void StopGameLogicThread(GameContext& context);
void RenderGameFrame();
void RenderInterfaceFrame();
// terminal.OnRender() in protected mode; a string or number error goes to the
// console as an error line. The stack is restored.
void CallTerminalOnRender();
// UI.ShowLoadingScreen / HideLoadingScreen / ShowSplashEnding, protected, errors
// ignored, stack restored.
void ShowLoadingScreen();
void HideLoadingScreen();
void ShowSplashEnding();

// The script functions of the requests: quit, LoadGame, QuickLoad, SaveGame,
// QuickSave, ChangeWorld, StartRealm, IsGameLoading, IsChangingWorld,
// IsQuitInProcess, WriteScreenshot.
void RegisterLuaRunFunctions(lua_State* L);

}  // namespace ZMB
