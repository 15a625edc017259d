// The script library "vnx": Reload, RecalcShaderVersion, ReloadShaders and
// ReloadTextures. Each ignores its arguments and returns nothing.
#pragma once
#include "zmb/lua/luaBase.h"

namespace VNX {

// Registers the library table "vnx" in the globals of the state.
void RegisterLuaVnx(lua_State* L);

// The shader cache's recomputation of its include digest, installed by the
// shader cache while it exists (null: nothing to recompute).
using ShaderDigestUpdate = void (*)();
void SetShaderDigestUpdate(ShaderDigestUpdate update);

}  // namespace VNX
