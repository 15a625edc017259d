// The first byte's low bit switches the assert filter; the rest is compiled as
// a chunk (never run) and converted as a number text.
#include <cstddef>
#include <cstdint>

#include "zmb/lua/luaBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* L = [] {
    ZMB::SetLuaMemorySetting(16);
    return ZMB::LuaInit();
  }();
  if (size == 0) return 0;
  ZMB::g_LuaStripAsserts = data[0] & 1;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  luaL_loadbuffer(L, text, length, "=fuzz");
  lua_settop(L, 0);
  lua_pushlstring(L, text, length);
  if (lua_isnumber(L, -1)) (void)lua_tointeger(L, -1);
  lua_settop(L, 0);
  ZMB::g_LuaStripAsserts = 0;
  return 0;
}
