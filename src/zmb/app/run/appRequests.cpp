// The requests that scripts raise from any thread and the frame loop carries out
// between frames, and the script functions that raise them.
#include <atomic>
#include <mutex>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crUtil.h"
#include "zmb/app/run/appRequestState.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "zmb/app/run/appRun.h"
#include "zmb/app/run/appRunLinks.h"
#include "zmb/lua/call/luaCheck.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace ZMB {

// Turns each script call into a stored argument plus a raised flag, so that the caller returns at
// once and the work waits for the main thread. FrameLoop looks at the flags after drawing and
// carries out at most one per pass: load, then save, then world change, then realm start. The
// names are stored before their flag is raised, so a loop that sees the flag finds them in place.
// Screenshots take another path and go straight to the renderer.
RequestState g_Requests;

namespace {
// Guards g_screenshotName and the names in g_Requests. The mutex is not recursive, so code holding
// it must not call the accessors or another request.
std::mutex g_namesLock;
std::string g_screenshotName;
}  // namespace

// Returns a copy made under the lock, so a later request cannot change the string while the caller
// uses it.
std::string RequestState::SavePath() {
  std::lock_guard<std::mutex> hold(g_namesLock);
  return savePath;
}

std::string RequestState::World() {
  std::lock_guard<std::mutex> hold(g_namesLock);
  return world;
}

std::string RequestState::RealmName() {
  std::lock_guard<std::mutex> hold(g_namesLock);
  return realmName;
}

QTK::StringId RequestState::RealmId() {
  std::lock_guard<std::mutex> hold(g_namesLock);
  return realmId;
}

void RequestLoadGame(const char* path) {
  {
    std::lock_guard<std::mutex> hold(g_namesLock);
    g_Requests.savePath = path ? path : "";
  }
  // Raised before load: in the other order the frame loop could finish the load and clear
  // gameLoading first, and this line would leave it set.
  g_Requests.gameLoading = true;
  g_Requests.load = true;
}

void RequestSaveGame(const char* path) {
  {
    std::lock_guard<std::mutex> hold(g_namesLock);
    g_Requests.savePath = path ? path : "";
  }
  g_Requests.save = true;
}

void RequestChangeWorld(const char* world, const char* realm) {
  {
    std::lock_guard<std::mutex> hold(g_namesLock);
    g_Requests.world = world ? world : "";
    // "Maps/A" becomes "Maps/A/". An empty world stays empty, which CarryOutChangeWorld takes as
    // ending the running game without starting another.
    if (!g_Requests.world.empty() && g_Requests.world.back() != '/') g_Requests.world += '/';
    g_Requests.realmName = realm ? realm : "";
  }
  // Set before changeWorld for the same reason as gameLoading before load.
  g_Requests.changingWorld = true;
  g_Requests.changeWorld = true;
}

void RequestStartRealm(QTK::StringId realm) {
  {
    std::lock_guard<std::mutex> hold(g_namesLock);
    g_Requests.realmId = realm;
  }
  g_Requests.startRealm = true;
}

void RequestQuit() { g_Requests.quit = true; }
// Stays true until CarryOutLoad ends, also when the file does not exist.
bool IsGameLoading() { return g_Requests.gameLoading; }
bool IsChangingWorld() { return g_Requests.changingWorld; }
// Also true while StopGameLogicThread raises quit to join the logic thread, as it does before a
// load.
bool IsQuitInProcess() { return g_Requests.quit; }

void ResetRequests() {
  g_Requests.quit = g_Requests.load = g_Requests.gameLoading = g_Requests.save = false;
  g_Requests.changeWorld = g_Requests.changingWorld = g_Requests.startRealm = false;
  std::lock_guard<std::mutex> hold(g_namesLock);
  g_Requests.savePath.clear();
  g_Requests.world.clear();
  g_Requests.realmName.clear();
  g_Requests.realmId = QTK::StringId();
  g_screenshotName.clear();
}

// --- Screenshots ------------------------------------------------------------------

void RequestScreenshot(const char* fileName) {
  {
    std::lock_guard<std::mutex> hold(g_namesLock);
    g_screenshotName = fileName ? fileName : "";
  }
  // Called after the names lock is released, with the caller's own text, not the shared copy.
  if (g_RenderEngine)
    g_RenderEngine->RequestScreenshot(fileName ? fileName : "", VNX::Var::InterfaceInScreenshot.Get() != 0);
}

void RequestNextScreenshot() {
  for (int n = 0; n < 9000; ++n) {
    // The lowest free number wins, so gaps are filled: with shot0000 and shot0002 present, n = 1
    // gives "MyDocuments/shot0001.jpg".
    const std::string name = QTK::FormatString("%sshot%04d.jpg", "MyDocuments/", n);
    if (!QTK::FS::Exists(name.c_str())) {
      RequestScreenshot(name.c_str());
      return;
    }
  }
}

// Without a renderer this is true, so no screenshot counts as pending.
bool IsScreenshotWritten() { return !g_RenderEngine || g_RenderEngine->IsScreenshotWritten(); }

std::string GetPendingScreenshot() {
  if (IsScreenshotWritten()) return std::string();
  std::lock_guard<std::mutex> hold(g_namesLock);
  return g_screenshotName;
}

// --- Script functions ---------------------------------------------------------------

namespace {

int LuaQuit(lua_State*) {
  RequestQuit();
  return 0;
}

// LoadGame(path), QuickLoad(path), SaveGame(path), QuickSave(path).
template <void (*Request)(const char*)>
int LuaPathRequest(lua_State* L) {
  const char* path = nullptr;
  LuaCheckResult r = LuaCheckArgs<LuaArg::string>(L, &path);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  // The request copies the text, so the pointer need only last for this call.
  Request(path);
  return 0;
}

// ChangeWorld(world[, realm]).
int LuaChangeWorld(lua_State* L) {
  const char* world = nullptr;
  // Kept when the script gives no realm; the empty name makes the world change use NewGame instead
  // of NewGameById.
  const char* realm = "";
  LuaCheckResult r = lua_gettop(L) >= 2 ? LuaCheckArgs<LuaArg::string, LuaArg::string>(L, &world, &realm)
                                        : LuaCheckArgs<LuaArg::string>(L, &world);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  RequestChangeWorld(world, realm);
  return 0;
}

int LuaStartRealm(lua_State* L) {
  QTK::StringId realm;
  LuaCheckResult r = LuaCheckArgs<LuaArg::strid>(L, &realm);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  RequestStartRealm(realm);
  return 0;
}

// The query is a template argument, so each instance is a plain function that Lua can call without
// an upvalue.
template <bool (*Query)()>
int LuaFlag(lua_State* L) {
  lua_pushboolean(L, Query() ? 1 : 0);
  return 1;
}

int LuaWriteScreenshot(lua_State* L) {
  // Without a renderer the arguments are not even checked.
  if (!g_RenderEngine) return 0;
  if (lua_gettop(L) == 0) {
    RequestNextScreenshot();
    return 0;
  }
  const char* name = nullptr;
  LuaCheckResult r = LuaCheckArgs<LuaArg::string>(L, &name);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  RequestScreenshot(name);
  return 0;
}

}  // namespace

void RegisterLuaRunFunctions(lua_State* L) {
  if (!L) return;
  static const luaL_Reg functions[] = {
      {"quit", &LuaQuit},
      {"LoadGame", &LuaPathRequest<&RequestLoadGame>},
      {"QuickLoad", &LuaPathRequest<&RequestLoadGame>},
      {"SaveGame", &LuaPathRequest<&RequestSaveGame>},
      {"QuickSave", &LuaPathRequest<&RequestSaveGame>},
      {"ChangeWorld", &LuaChangeWorld},
      {"StartRealm", &LuaStartRealm},
      {"IsGameLoading", &LuaFlag<&IsGameLoading>},
      {"IsChangingWorld", &LuaFlag<&IsChangingWorld>},
      {"IsQuitInProcess", &LuaFlag<&IsQuitInProcess>},
      {"WriteScreenshot", &LuaWriteScreenshot},
  };
  // Each function becomes a global, replacing one already set under that name.
  for (const luaL_Reg& f : functions) {
    lua_pushcfunction(L, f.func);
    lua_setglobal(L, f.name);
  }
}

}  // namespace ZMB
