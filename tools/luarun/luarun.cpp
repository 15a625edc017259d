// luarun: runs a script file in the engine's Lua state (the engine's number
// type, heap and libraries) and exits non-zero when the script fails.
//
//   luarun [--strip-asserts] [--config=FILE] [--lua-memory=MiB] script.lua [arguments...]
//
// Files are read through the engine's global file system, with the disk's file
// system mounted at its root: paths are relative to the current folder (or
// absolute) and their components are matched without regard to letter case.
// --strip-asserts turns the lexer's assert filter on for every chunk compiled
// in the run (the script file included). --config names an ini file whose
// [Engine] LuaMemory sizes the script heap; --lua-memory gives the size in MiB
// directly; without either the default setting applies. The script sees its
// arguments in the global table arg (arg[0] is the script's path).
// Exit codes: 0 success, 1 script error, 2 bad command line, configuration or state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/sys/ini/crIni.h"
#include "zmb/lua/luaBase.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: luarun [--strip-asserts] [--config=FILE] [--lua-memory=MiB] script.lua [arguments...]\n");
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

// Reads a whole file through the global file system.
std::string ReadFile(const char* path) {
  QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fShareRead);
  std::string text(block->GetSize(), '\0');
  if (!text.empty()) block->Read(0, text.data(), static_cast<QTK::u32>(text.size()));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  {
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::CreateOSFileSystem(), "");
    QTK::FS::Init(dispatch.Get());
  }
  const char* config = nullptr;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const char* option = argv[i];
    if (std::strcmp(option, "--strip-asserts") == 0) {
      ZMB::g_LuaStripAsserts = 1;
    } else if (std::strncmp(option, "--config=", 9) == 0) {
      config = option + 9;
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
    if (config) {
      QTK::RCPtr<QTK::IIni> ini = QTK::LoadIni(config);
      L = ZMB::LuaInit(*ini);
    } else {
      L = ZMB::LuaInit();
    }
  } catch (const QTK::Exception& e) {
    std::fprintf(stderr, "luarun: %s%s%s\n", config ? config : "", config ? ": " : "", e.What().c_str());
    return 2;
  }

  std::string source;
  try {
    source = ReadFile(script);
  } catch (const QTK::Exception& e) {
    std::fprintf(stderr, "luarun: cannot open %s: %s\n", script, e.What().c_str());
    ZMB::LuaDone();
    return 1;
  }
  const std::string chunkName = std::string("@") + script;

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
    status = luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str());
    if (status == 0) status = lua_pcall(L, 0, 0, -2);
    if (status != 0) {
      const char* message = lua_tostring(L, -1);
      std::fprintf(stderr, "luarun: %s\n", message ? message : "(error object is not a string)");
    }
    lua_settop(L, 0);
  }
  ZMB::LuaDone();
  QTK::FS::Done();
  return status == 0 ? 0 : 1;
}
