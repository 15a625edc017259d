// The scripts' side of the skybox prefetch, in the table "game".
#include "vnx/device/texmgr/reTextureManager.h"
#include "zmb/lua/call/luaCheck.h"

extern "C" {
#include "lua.h"
}

namespace VNX {

namespace {

// game.PrefetchSkybox(name): starts reading the sky's textures unless a
// prefetch is still pending.
int LuaPrefetchSkybox(lua_State* L) {
  const char* name = nullptr;
  ZMB::LuaCheckResult r = ZMB::LuaCheckArgs<ZMB::LuaArg::string>(L, &name);
  if (!r.message.empty()) {
    ZMB::LuaReportError(r.state, r.message);
    return 0;
  }
  PrefetchSkybox(name);
  return 0;
}

// game.IsSkyboxFetched() -> true when no prefetch is pending.
int LuaIsSkyboxFetched(lua_State* L) {
  lua_pushboolean(L, IsSkyboxFetched() ? 1 : 0);
  return 1;
}

}  // namespace

void RegisterLuaSkyboxPrefetch(lua_State* L) {
  ZMB::LuaPushGlobalTable(L, "game");
  lua_pushcfunction(L, &LuaPrefetchSkybox);
  lua_setfield(L, -2, "PrefetchSkybox");
  lua_pushcfunction(L, &LuaIsSkyboxFetched);
  lua_setfield(L, -2, "IsSkyboxFetched");
  lua_pop(L, 1);
}

}  // namespace VNX
