// luarun: runs a script file in the engine's Lua state (the engine's number
// type, heap and libraries) and exits non-zero when the script fails.
//
//   luarun [--strip-asserts] [--lua-memory=MiB] script.lua [arguments...]
//
// --strip-asserts turns the lexer's assert filter on for every chunk compiled
// in the run (the script file included). --lua-memory sets the script heap's
// size in MiB in place of the configuration's [Engine] LuaMemory. The script
// sees its arguments in the global table arg (arg[0] is the script's path).
// Exit codes: 0 success, 1 script error, 2 bad command line or no state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zmb/lua/luaBase.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: luarun [--strip-asserts] [--lua-memory=MiB] script.lua [arguments...]\n");
  return 2;
}

// Message handler: the error with a traceback.
int Traceback(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  if (!message) message = "(error object is not a string)";
  lua_getglobal(L, "debug");
  if (!lua_istable(L, -1)) {
    lua_pushstring(L, message);
    return 1;
  }
  lua_getfield(L, -1, "traceback");
  lua_pushstring(L, message);
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const char* option = argv[i];
    if (std::strcmp(option, "--strip-asserts") == 0) {
      ZMB::g_LuaStripAsserts = 1;
    } else if (std::strncmp(option, "--lua-memory=", 13) == 0) {
      char* end = nullptr;
      const long mib = std::strtol(option + 13, &end, 10);
      if (end == option + 13 || *end || mib < 0 || mib > 1 << 20) return Usage();
      ZMB::SetLuaMemorySetting(static_cast<int>(mib));
    } else {
      return Usage();
    }
  }
  if (i >= argc) return Usage();
  const char* script = argv[i];

  lua_State* L = nullptr;
  try {
    L = ZMB::LuaInit();
  } catch (const QTK::Exception& e) {
    std::fprintf(stderr, "luarun: %s\n", e.What().c_str());
    return 2;
  }

  int status;
  {
    QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
    lua_newtable(L);
    for (int a = i; a < argc; ++a) {
      lua_pushstring(L, argv[a]);
      lua_rawseti(L, -2, a - i);
    }
    lua_setglobal(L, "arg");
    lua_pushcfunction(L, Traceback);
    status = luaL_loadfile(L, script);
    if (status == 0) status = lua_pcall(L, 0, 0, -2);
    if (status != 0) {
      const char* message = lua_tostring(L, -1);
      std::fprintf(stderr, "luarun: %s\n", message ? message : "(error object is not a string)");
    }
    lua_settop(L, 0);
  }
  ZMB::LuaDone();
  return status == 0 ? 0 : 1;
}
