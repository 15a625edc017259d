/*
 * Gives Lua scripts four render commands. Three only raise a flag or counter that the renderer
 * picks up later, while RecalcShaderVersion calls the installed function at once.
 */
#include "vnx/device/adapter/reLuaVnx.h"

#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"

namespace VNX {
namespace {

ShaderDigestUpdate g_digestUpdate = nullptr;

int LuaReload(lua_State*) {
  RequestApplyAllRenderVars();
  return 0;
}

int LuaRecalcShaderVersion(lua_State*) {
  if (g_digestUpdate) g_digestUpdate();
  return 0;
}

int LuaReloadShaders(lua_State*) {
  RaiseShaderReloadCounter();
  return 0;
}

// The next frame reloads every texture; the set's name stays as it is.
int LuaReloadTextures(lua_State*) {
  Var::TextureSet.Touch();
  return 0;
}

// The null pair ends the list for luaL_register.
const luaL_Reg kVnxFunctions[] = {
    {"Reload", LuaReload},
    {"RecalcShaderVersion", LuaRecalcShaderVersion},
    {"ReloadShaders", LuaReloadShaders},
    {"ReloadTextures", LuaReloadTextures},
    {nullptr, nullptr},
};

}  // namespace

void RegisterLuaVnx(lua_State* L) {
  // luaL_register leaves the table on the stack; the pop restores the caller's stack height.
  luaL_register(L, "vnx", kVnxFunctions);
  lua_pop(L, 1);
}

void SetShaderDigestUpdate(ShaderDigestUpdate update) { g_digestUpdate = update; }

}  // namespace VNX
