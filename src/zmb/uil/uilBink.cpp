/*
 * Exposes a video player to Lua as a userdata that holds one BinkWrapper pointer. LuaOpenBink
 * creates the userdata and opens the video, the methods reach the player through LuaCheckBink, and
 * garbage collection retires it. RegisterLuaBink has to run before the first open, since new
 * userdata take their methods from the metatable it fills.
 */
#include "zmb/uil/uilBink.h"

#include <new>
#include <string>

#include "vnx/ui/uiBink.h"
#include "vnx/ui/uiRenderer.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/console/luaConsole.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace ZMB {

using VNX::BinkWrapper;

namespace {

// A wrong argument of a method: the scripts' own print shows the message.
bool Printed(lua_State* L, const std::string& message) {
  if (message.empty()) return false;
  lua_getfield(L, LUA_GLOBALSINDEX, "print");
  lua_pushstring(L, message.c_str());
  // A failed call leaves its error message on the stack, so it is popped; the stack ends level
  // either way and a broken print doesn't stop the script.
  lua_pcall(L, 1, 0, 0) == 0 ? void() : lua_pop(L, 1);
  return true;
}

int Draw(lua_State* L) {
  BinkWrapper* video = LuaCheckBink(L);
  QTK::Box* box = nullptr;
  // The video is argument 1, so the method's own arguments start at 2.
  if (Printed(L, LuaCheckBox(L, 2, box))) return 0;
  VNX::UIL::DrawVideo(*box, video);
  return 0;
}

int Measure(lua_State* L) { return LuaPushPoint(L, LuaCheckBink(L)->Measure()); }

// A boolean argument gives the flag; anything else gives the default.
bool FlagOr(lua_State* L, bool otherwise) {
  // A wrong type is not reported here: Pause without a flag pauses, and SetLooping without one
  // turns looping off.
  bool flag = false;
  return LuaCheckBoolean(L, 2, flag).empty() ? flag : otherwise;
}

int Pause(lua_State* L) {
  BinkWrapper* video = LuaCheckBink(L);
  video->Pause(FlagOr(L, true));
  return 0;
}

int SetLooping(lua_State* L) {
  BinkWrapper* video = LuaCheckBink(L);
  video->SetLooping(FlagOr(L, false));
  return 0;
}

int SetVolume(lua_State* L) {
  BinkWrapper* video = LuaCheckBink(L);
  int percent = 0;
  if (Printed(L, LuaCheckNumber(L, 2, percent))) return 0;
  video->SetVolume(percent);
  return 0;
}

int GetVolume(lua_State* L) {
  lua_pushinteger(L, LuaCheckBink(L)->GetVolume());
  return 1;
}

int SetLoopPoints(lua_State* L) {
  BinkWrapper* video = LuaCheckBink(L);
  int start = 0, end = 0;
  std::string message = LuaCheckNumber(L, 2, start);
  // Both messages are joined, so two wrong arguments are reported together, and the loop points
  // change only if both are numbers.
  message += LuaCheckNumber(L, 3, end);
  if (Printed(L, message)) return 0;
  video->SetLoopPoints(start, end);
  return 0;
}

int GetLoopPoints(lua_State* L) {
  int start = 0, end = 0;
  LuaCheckBink(L)->GetLoopPoints(start, end);
  lua_pushinteger(L, start);
  lua_pushinteger(L, end);
  return 2;
}

int GetFrame(lua_State* L) {
  lua_pushinteger(L, LuaCheckBink(L)->GetFrame());
  return 1;
}

int GetFrameCount(lua_State* L) {
  lua_pushinteger(L, LuaCheckBink(L)->GetFrameCount());
  return 1;
}

int GetFrameRate(lua_State* L) {
  int rate = 0, divisor = 1;
  LuaCheckBink(L)->GetFrameRate(rate, divisor);
  // Rate and divisor go to the script as two integers, with no division that could lose the
  // fraction.
  lua_pushinteger(L, rate);
  lua_pushinteger(L, divisor);
  return 2;
}

// The player is closed now and destroyed by the interface renderer once no
// queued command can draw it.
int Collect(lua_State* L) {
  LuaCheckBink(L)->Retire();
  return 0;
}

const luaL_Reg kMethods[] = {
    {"Draw", &Draw},
    {"Measure", &Measure},
    {"Pause", &Pause},
    {"SetVolume", &SetVolume},
    {"GetVolume", &GetVolume},
    {"SetLooping", &SetLooping},
    {"SetLoopPoints", &SetLoopPoints},
    {"GetLoopPoints", &GetLoopPoints},
    {"GetFrame", &GetFrame},
    {"GetFrameCount", &GetFrameCount},
    {"GetFrameRate", &GetFrameRate},
    {"__gc", &Collect},
    {nullptr, nullptr},
};

}  // namespace

void RegisterLuaBink(lua_State* L) {
  luaL_newmetatable(L, kLuaBinkMeta);
  lua_pushvalue(L, -1);
  // The metatable is its own __index, so a method call on the userdata finds the functions
  // registered below.
  lua_setfield(L, -2, "__index");
  luaL_register(L, nullptr, kMethods);
  lua_pop(L, 1);
}

// Leaves the new userdata on top of the stack. The returned slot lies in Lua's memory and is valid
// only while that userdata lives.
BinkWrapper** NewLuaBink(lua_State* L) {
  auto** slot = static_cast<BinkWrapper**>(lua_newuserdata(L, sizeof(BinkWrapper*)));
  *slot = new (std::nothrow) BinkWrapper();
  // Without a player no metatable is set, so Collect is never run for a null slot.
  if (*slot) {
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaBinkMeta);
    lua_setmetatable(L, -2);
  }
  return slot;
}

BinkWrapper* LuaCheckBink(lua_State* L) {
  auto** slot = static_cast<BinkWrapper**>(LuaToUserdataOfMeta(L, 1, kLuaBinkMeta));
  // luaL_argerror does not return, so the methods use the result without a null test.
  if (!slot || !*slot) luaL_argerror(L, 1, "'bink' expected");
  return *slot;
}

int LuaOpenBink(lua_State* L) {
  BinkWrapper** slot = NewLuaBink(L);
  // The userdata is already pushed, so a call without arguments finds it at index 1; it is no
  // string, name is null and the script gets nil.
  const char* name = lua_tostring(L, 1);
  if (*slot && name && (*slot)->Open(name)) return 1;
  // The dropped userdata is left to the garbage collector, which retires a player that failed to
  // open.
  lua_pop(L, 1);
  lua_pushnil(L);
  return 1;
}

}  // namespace ZMB
