/*
 * Connects file changes to the scripts and lets the scripts reload what changed. OnChanges turns a
 * batch of changes into a Lua array and passes it to the script function FileSystemChanged. The
 * registered reload functions take a path, strip its "appdata/" prefix and ask the installed
 * IReloadHost to reload entity states or to drop images and textures. They share one host pointer,
 * null until SetReloadHost is called, and return no values to the script.
 */
#include "zmb/lua/reload/luaReload.h"

#include <strings.h>

#include <cstring>

#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/vars/luaVars.h"

namespace ZMB {

namespace {

QTK::DebugCategory g_dcReload(0, "Reload");
// Not owned here: SetReloadHost just stores the pointer, so a host must be replaced or reset to
// null before it is destroyed.
IReloadHost* g_host = nullptr;

// The change monitor's flush interval, tunable from the scripts.
void OnNotifyTimeChanged(LuaVar& var) {
  const QTK::i32 ms = static_cast<LuaInt&>(var).Get();
  // A negative number would wrap to a huge unsigned interval, so -1 is passed on as 0.
  QTK::FileChangeMonitor::SetNotifyInterval(ms < 0 ? 0u : static_cast<QTK::u32>(ms));
}
// Defining the variable does not run the callback; it runs when a script sets a different value or
// touches the variable.
LuaInt g_FSChangeNotifyTimeMs("const.FSChangeNotifyTimeMs", &OnNotifyTimeChanged, 2000);

const char* ChangeText(QTK::u32 kind) {
  switch (kind) {
    case QTK::FileChange::kCreated: return "Created";
    case QTK::FileChange::kModified: return "Modified";
    case QTK::FileChange::kDeleted: return "Deleted";
    default: return "Unknown";
  }
}

bool EqualNoCase(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// The path after "appdata/" (exactly these lower-case bytes), or false.
bool BelowAppData(const char* path, std::string& rest) {
  if (std::strncmp(path, "appdata/", 8) != 0) return false;
  // The 8 is the length of the prefix: "appdata/ui/a.tga" leaves "ui/a.tga", and "appdata/" alone
  // leaves an empty rest.
  rest = path + 8;
  return true;
}

// Both arguments are strings; the second is not used.
bool CheckTwoStrings(lua_State* L, const char*& path) {
  const char* unused = nullptr;
  LuaCheckResult r = LuaCheckArgs<LuaArg::string, LuaArg::string>(L, &path, &unused);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return false;
  }
  return true;
}

void ReloadState(size_t entity, size_t state, bool meshes, bool animations) {
  g_host->ReleaseDeferredRenderObjects();
  g_host->ReloadStateRenderData(entity, state, meshes, animations);
}

// Finds entities by name prefix, ignoring case, and reloads all their states. The directory and
// the last 15 characters, the length of ".ent.xml.reload", are cut from the path:
// "appdata/x/Tree.ent.xml.reload" gives the stem "Tree", which matches the entities "tree" and
// "TreeOld" alike.
int ReloadEntity(lua_State* L) {
  const char* path = nullptr;
  if (!CheckTwoStrings(L, path)) return 0;
  std::string rest;
  if (!BelowAppData(path, rest)) return 0;
  const size_t dot = rest.find_last_of('.');
  if (dot == std::string::npos || rest.compare(dot + 1, std::string::npos, "reload") != 0) return 0;
  const size_t slash = rest.find_last_of('/');
  const std::string file = slash == std::string::npos ? rest : rest.substr(slash + 1);
  if (file.size() < 15) return 0;  // shorter than ".ent.xml.reload": nothing matches
  const size_t stem = file.size() - 15;
  if (!g_host) {
    QTK_LOG(g_dcReload, "ReloadEntity %s: no entities to reload yet\n", path);
    return 0;
  }
  for (size_t e = 0; e < g_host->EntityCount(); ++e) {
    const std::string name = g_host->EntityName(e);
    if (name.size() < stem || ::strncasecmp(name.c_str(), file.c_str(), stem) != 0) continue;
    for (size_t s = 0; s < g_host->StateCount(e); ++s) ReloadState(e, s, true, true);
  }
  return 0;
}

// Compares the path, ignoring case, with the state file, the mesh files and the animation files of
// each state. A match on the state file reloads meshes and animations together, a match on a mesh
// or animation file just that part. The search does not stop at a match, so a state that uses the
// file in several meshes is reloaded once for each.
int ReloadEntityComponent(lua_State* L) {
  const char* path = nullptr;
  if (!CheckTwoStrings(L, path)) return 0;
  std::string rest;
  if (!BelowAppData(path, rest)) return 0;
  if (!g_host) {
    QTK_LOG(g_dcReload, "ReloadEntityComponent %s: no entities to reload yet\n", path);
    return 0;
  }
  for (size_t e = 0; e < g_host->EntityCount(); ++e) {
    for (size_t s = 0; s < g_host->StateCount(e); ++s) {
      if (EqualNoCase(g_host->StateFileName(e, s), rest)) ReloadState(e, s, true, true);
      for (size_t m = 0; m < g_host->MeshCount(e, s); ++m) {
        const bool meshes = EqualNoCase(g_host->MeshFileName(e, s, m), rest);
        bool animations = false;
        for (const std::string& a : g_host->MeshAnimationFiles(e, s, m)) {
          if (EqualNoCase(a, rest)) {
            animations = true;
            break;
          }
        }
        if (meshes || animations) ReloadState(e, s, meshes, animations);
      }
    }
  }
  return 0;
}

int ReloadTexture(lua_State* L) {
  const char* path = nullptr;
  if (!CheckTwoStrings(L, path)) return 0;
  std::string rest;
  if (!BelowAppData(path, rest)) return 0;
  if (!g_host) {
    QTK_LOG(g_dcReload, "ReloadTexture %s: no textures to reload yet\n", path);
    return 0;
  }
  // The interface image is tried first; the texture table is asked only when no such image was
  // cached.
  if (g_host->DropInterfaceImage(rest)) {
    g_host->RequestImagePlacement();
    return 0;
  }
  if (!rest.empty()) g_host->UnloadTexture(rest);
  return 0;
}

}  // namespace

void SetReloadHost(IReloadHost* host) { g_host = host; }

void CLuaChangeNotificationsMonitor::OnChanges(const std::list<QTK::FileChange>& changes) {
  lua_State* L = g_LuaState;
  if (!L) return;
  const int top = lua_gettop(L);
  // When no script defines the function this pushes nil, and the protected call below fails and
  // prints its error like any other.
  lua_getglobal(L, "FileSystemChanged");
  lua_newtable(L);
  int i = 1;
  for (const QTK::FileChange& c : changes) {
    lua_newtable(L);
    lua_pushstring(L, c.path.c_str());
    lua_setfield(L, -2, "filename");
    lua_pushstring(L, ChangeText(c.kind));
    lua_setfield(L, -2, "change");
    // Lua arrays start at 1, hence the start value of i. The call pops the finished entry and
    // leaves the outer array on top for the next one.
    lua_rawseti(L, -2, i++);
  }
  if (lua_pcall(L, 1, 0, 0) != 0) {
    const char* text = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
    const std::string line = std::string("Error while calling LUA function: FileSystemChanged\n") + (text ? text : "");
    ConsolePrint(line.c_str());
  }
  // Removes an error message left by a failed call, so the stack has its old height on both
  // outcomes.
  lua_settop(L, top);
}

void RegisterLuaReload(lua_State* L) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_pushcfunction(L, &ReloadEntity);
  lua_setfield(L, -2, "ReloadEntity");
  lua_pushcfunction(L, &ReloadTexture);
  lua_setfield(L, -2, "ReloadTexture");
  lua_pushcfunction(L, &ReloadEntityComponent);
  lua_setfield(L, -2, "ReloadEntityComponent");
}

}  // namespace ZMB
