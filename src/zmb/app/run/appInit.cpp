// Start-up (the application object's Init) and the destructor's shutdown.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/monitor/fsChangeMonitor.h"
#include "qtk/sys/crMain.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/crash/crCrash.h"
#include "qtk/sys/input/xInput.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/system/crSystem.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/camera/vnxLuaCameras.h"
#include "vnx/device/adapter/reAdapter.h"
#include "vnx/device/adapter/reLuaVnx.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/ui/uiBink.h"
#include "vnx/ui/uiRenderer.h"
#include "zmb/app/config/appConfig.h"
#include "zmb/app/config/appHost.h"
#include "zmb/app/config/appMounts.h"
#include "zmb/app/game/appGameHooks.h"
#include "zmb/app/game/appGameState.h"
#include "zmb/app/keys/appKeybindings.h"
#include "zmb/app/options/appOptions.h"
#include "zmb/app/options/appRenderAdapter.h"
#include "zmb/app/profiles/appProfiles.h"
#include "zmb/app/run/appRun.h"
#include "zmb/app/run/appRunLinks.h"
#include "zmb/app/listener/appListenerWorld.h"
#include "zmb/app/tips/appTips.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/persist/luaPersist.h"
#include "zmb/lua/persist/pluto.h"
#include "zmb/lua/diag/luaLineHistory.h"
#include "zmb/lua/loc/qtkTranslate.h"
#include "zmb/obj/obLuaGame.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/point/luaBox.h"
#include "zmb/lua/point/luaPoint.h"
#include "zmb/lua/reload/luaReload.h"
#include "zmb/uil/uilLua.h"
#include "zmb/lua/vars/luaVars.h"
#include "zmb/map/mpCollide.h"
#include "zmb/obj/obBounce.h"
#include "zmb/obj/obHandle.h"
#include "zmb/pf/nav/pfLuaNav.h"
#include "zmb/pf/pfDebug.h"
#include "zmb/pf/pfLua.h"
#include "zmb/pf/pfRegister.h"
#include "vnx/device/texmgr/reTextureManager.h"

namespace ZMB {

QTK::RCPtr<QTK::IXInput> g_XInput;

namespace {

// The realms list and the realm's engine link, installed when nothing else
// provides them.
CRealmsBrowserList g_realmsList;
CRealmEngineLink g_realmEngineLink;
CSessionListenerWorld g_sessionListenerWorld;

// What ends the process when the engine's base script does not compile.
void BaseScriptFailed(const std::string& text) { StopStartup("Problem in classes!", text); }

std::string EnsureSlash(std::string path) {
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
  return path;
}

// Runs the body directly under a debugger, otherwise inside the crash guard,
// whose extra step logs the handle statistics after the report.
void Guarded(const std::function<void()>& body) {
  if (IsDebuggerAttached())
    body();
  else
    QTK::Debug::GuardedCall(body, &LogHandleStatsOnCrash);
}

bool InitBody(CGameApp& app) {
  RegisterPathfindingClasses();
  g_GameState = app.CreateGameState();
  InitBaseFileSystem();
  LoadConfigChain();
  g_Version = QTK::LoadVersion();
  SetVersionLongString(g_Version->GetString());
  // The options name the adapter by a hash that includes the program version.
  VNX::SetHardwareHashVersion(g_Version);
  SetRenderAdapter(&GetRendererAdapter());
  MountUserFolders();
  try {
    // Without the key (no "config.ini": the wrong folder) the heap keeps its
    // default size, so that start-up goes on as it does for every other setting.
    if (g_Config && g_Config->GetString("Engine", "LuaMemory"))
      LuaInit(*g_Config);
    else
      LuaInit();
  } catch (const ExLuaInit& e) {
    QTK::ErrorBox("Vostrel2", "The script state could not be created: %s", e.What().c_str());
    return false;
  }
  CheckUncleanExit();
  LoadOptions();
  // Built again so that the chain holds what the options read or wrote.
  LoadConfigChain();
  QTK::ResetTranslationTable();
  const char* xinput = g_Config ? g_Config->GetString("Engine", "XInput") : nullptr;
  if (!(xinput && g_Config->GetInt("Engine", "XInput") == 0)) {
    if (g_XInput) g_XInput->Done();
    g_XInput = QTK::CreateXInput();
    g_XInput->Init();
  }
  app.RegisterLuaLibraries();
  try {
    LoadUsers();
  } catch (const QTK::FS::Exception& e) {
    // Without a writable profile folder the game still runs, without profiles.
    QTK_LOG_ERROR(QTK::g_dcDebug, "Can't load the user profiles: %s", e.What().c_str());
  }
  if (g_Version) WriteRegistryEntries(*g_Version, kConfigFileName, GetAppName());
  // The wrong folder has no "config.ini" to read the categories from.
  if (QTK::FS::Exists(kConfigFileName)) QTK::Debug::ReadConfig();
  QTK::FileChangeMonitor::CreateGlobal(std::list<std::string>{"AppData/ShaderCache"});
  g_InGameInterface = app.CreateInGameInterface();
  return true;
}

}  // namespace

bool IsDebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 10, "TracerPid:") == 0) return std::atoi(line.c_str() + 10) != 0;
  return false;
}

std::vector<std::string> GetArguments() {
  std::vector<std::string> args;
  for (i32 i = 0; i < QTK::GetArgCount(); ++i) args.emplace_back(QTK::GetArg(i));
  return args;
}

void InitDebugFolders() {
  // Logs, crash reports and the dump live in the user's state folder.
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state && state[0] == '/') {
    folder = state;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home ? home : "/tmp") + "/.local/state";
  }
  folder = EnsureSlash(folder);
  folder = EnsureSlash(folder + QTK::GetAppName());
  // Create the folder and the ones above it that are missing.
  for (size_t at = 1; at < folder.size(); ++at)
    if (folder[at] == '/') ::mkdir(folder.substr(0, at).c_str(), 0755);
  QTK::Debug::Init((folder + "logs/").c_str(), (folder + "crashes/").c_str(), (folder + "default.dmp").c_str());
}

void InitBaseFileSystem() {
  CreateFileSystemLayers(CollectPackFolders());
  CheckConfigFilePresent();
}

void CheckUncleanExit() {
  if (QTK::FS::Exists(kUncleanExitMarker)) {
    g_SafeMode = true;
  } else {
    for (const std::string& arg : GetArguments())
      if (QTK::ToLower(arg) == "-safe") {
        g_SafeMode = true;
        break;
      }
  }
  try {
    QTK::RCPtr<QTK::IBlock> marker =
        QTK::FS::Open(kUncleanExitMarkerPath, QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    marker->SetSize(kUncleanExitMarkerSize);
  } catch (const QTK::FS::Exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Can't write %s: %s", kUncleanExitMarkerPath, e.What().c_str());
  }
}

void StopStartup(const char* title, const std::string& text) {
  QTK::ErrorBox(title, "%s", text.c_str());
  QTK_LOG(QTK::g_dcDebug, "%s", text.c_str());
  QTK::Debug::Done();
  std::fflush(nullptr);
  std::_Exit(1);
}

bool AppInit(CGameApp& app, const char* appName) {
  SetAppName(appName ? appName : "");
  SetAppNameId(QTK::StringId(appName ? appName : ""));
  InitDebugFolders();
  g_App = &app;
  if (!g_RealmsList) g_RealmsList = &g_realmsList;
  if (!g_EngineLink) g_EngineLink = &g_realmEngineLink;
  if (!g_ListenerWorld) g_ListenerWorld = &g_sessionListenerWorld;
  LuaGameAutorun::SetFatalAction(&BaseScriptFailed);
  // The game-logic thread's guard takes the same extra step.
  QTK::Debug::SetCrashCallback(&LogHandleStatsOnCrash);
  bool ok = false;
  Guarded([&]() { ok = InitBody(app); });
  return ok;
}

void RegisterEngineLuaLibraries() {
  MountScriptFolder();
  lua_State* L = g_LuaState;
  if (!L) return;
  lua_checkstack(L, 256);
  const int top = lua_gettop(L);
  // The engine's libraries in their order, as far as this build has them; the
  // request functions stand in for the system and engine globals.
  RegisterLuaRunFunctions(L);
  RegisterLuaPoint(L);
  RegisterLuaBox(L);
  RegisterLuaUIL(L);
  // Videos do not open in safe mode.
  VNX::BinkWrapper::SetSafeModeFlag(&g_SafeMode);
  RegisterLuaVarFunctions();
  RegisterLuaOptions(L);
  RegisterLuaDebugHook();
  RegisterLuaKeybindings(L);
  VNX::RegisterLuaCameras(L);
  RegisterLuaTips(L);
  VNX::RegisterLuaDtm(L);
  RegisterLuaReload(L);
  RegisterLuaBounceController(L);
  VNX::RegisterLuaSkyboxPrefetch(L);
  luaL_register(L, "nav", GetLuaNavFunctions());
  LuaSetConst(L, "ZMB_EDITOR", 1);
  RegisterLuaPf(L);
  RegisterLuaCollide(L);
  VNX::RegisterLuaVnx(L);
  VNX::RegisterRenderLua(L);
  RegisterLuaGameClassFunctions(L);
  RegisterLuaGameObjectFunctions(L);
  VNX::RegisterLuaObjectCounts(L);
  RegisterLuaPfDebug(L);
  OpenLuaPluto(L);
  RegisterLuaPersist();
  lua_settop(L, top);
  try {
    LuaRunFile(kGlobalAutorun, L, nullptr, true);
  } catch (const QTK::FS::Exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "%s: %s", kGlobalAutorun, e.What().c_str());
  }
  lua_settop(L, top);
}

void AppShutdown(CGameApp& app) {
  if (g_App == &app) g_App = nullptr;
  if (g_LuaState) {
    try {
      LuaRunFile(kGlobalAutodone, g_LuaState, nullptr, true);
    } catch (const QTK::FS::Exception& e) {
      QTK_LOG_ERROR(QTK::g_dcDebug, "%s: %s", kGlobalAutodone, e.What().c_str());
    }
  }
  QTK::FileChangeMonitor::DestroyGlobal();
  QTK::Debug::Done();
  // The interface layers the scripts registered call into this Lua state: they
  // go with it, also when the renderer never started and so never let them go.
  VNX::UIL::Done();
  LuaDone();
  QTK::DestroyTranslationTable();
  try {
    if (QTK::FS::Exists(kUncleanExitMarkerPath)) QTK::FS::Delete(kUncleanExitMarkerPath);
  } catch (const QTK::FS::Exception&) {
    // The next start will run in safe mode.
  }
  UnmountFolders();
  ReleasePreloadedPacks();
  QTK::FS::Done();
  if (g_XInput) {
    g_XInput->Done();
    g_XInput = nullptr;
  }
  delete g_GameState;
  g_GameState = nullptr;
  delete g_InGameInterface;
  g_InGameInterface = nullptr;
  if (g_EngineLink == &g_realmEngineLink) g_EngineLink = nullptr;
  if (g_ListenerWorld == &g_sessionListenerWorld) g_ListenerWorld = nullptr;
  if (g_RealmsList == &g_realmsList) {
    g_realmsList.Clear();
    g_RealmsList = nullptr;
  }
}

}  // namespace ZMB
