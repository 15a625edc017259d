// Chunk loading over the global file system, the engine's assert, loadfile,
// dofile and pc_dofile, and the module searcher of require.
#include "zmb/lua/base/luaBaseLib.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/io/luaLib.h"

namespace ZMB {

namespace {

constexpr QTK::u32 kReadChunk = 32768;

// The chunk reader's state. A failed read is recorded here instead of thrown:
// lua_load runs the reader in protected mode.
struct ChunkReader {
  QTK::IBlock* block;
  QTK::u32 position;
  QTK::u32 size;
  std::unique_ptr<char[]> buffer;
  std::string failure;
};

const char* ReadChunk(lua_State*, void* data, size_t* size) {
  auto* r = static_cast<ChunkReader*>(data);
  *size = 0;
  if (!r->failure.empty() || r->position >= r->size) return nullptr;
  QTK::u32 n = r->size - r->position;
  if (n > kReadChunk) n = kReadChunk;
  try {
    r->block->Read(r->position, r->buffer.get(), n);
  } catch (const QTK::FS::Exception& e) {
    r->failure = LuaFailureName(e);
    return nullptr;
  }
  r->position += n;
  *size = n;
  return r->buffer.get();
}

// One line of a failed assertion: on the console and in the "Debug" log.
template <class... A>
void AssertLine(const char* format, A... args) {
  const std::string text = QTK::FormatString(format, args...);
  ConsoleEchoLog(text.c_str());
  if (QTK::g_dcDebug.enabled) QTK::Debug::Print(&QTK::g_dcDebug, format, args...);
}

// Never raises for a false value: it logs the message and the call stack and
// returns all its arguments.
int Assert(lua_State* L) {
  luaL_checkany(L, 1);
  if (lua_toboolean(L, 1)) return lua_gettop(L);
  const char* message = luaL_optstring(L, 2, "");
  AssertLine("%s", "Assert failed");
  AssertLine("%s", message);
  AssertLine("%s", "......... Dumping stack .........");
  lua_Debug ar;
  for (int level = 1; lua_getstack(L, level, &ar); ++level) {
    if (!lua_getinfo(L, "Sl", &ar)) break;
    const char* source = std::strcmp(ar.short_src, "[C]") == 0 ? "C function caller" : ar.short_src;
    if (level == 1)
      AssertLine("%s(%d)   <--- Assertion failed here", source, ar.currentline);
    else
      AssertLine("%s(%d)", source, ar.currentline);
  }
  AssertLine("%s", "........ End of stack dump .......");
  return lua_gettop(L);
}

// The one-string check of loadfile and dofile; reports a failure.
bool CheckFileName(lua_State* L, const char*& name) {
  const LuaCheckResult check = LuaCheckArgs<LuaArg::string>(L, &name);
  if (check.message.empty()) return true;
  LuaReportError(check.state, check.message);
  return false;
}

int LoadFile(lua_State* L) {
  const char* name;
  if (!CheckFileName(L, name)) return 0;
  if (LuaLoadChunk(L, name) == 0) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// dofile and pc_dofile.
int DoFile(lua_State* L) {
  const char* name;
  if (!CheckFileName(L, name)) return 0;
  const int base = lua_gettop(L);
  if (LuaLoadChunk(L, name) != 0) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - base;
}

// package.loaders[2]: finds a module on the global file system through the
// templates of package.path. Its environment is the package table.
int SearchModule(lua_State* L) {
  const char* module = luaL_checkstring(L, 1);
  std::string name = module;
  for (char& c : name)
    if (c == '.') c = '/';
  lua_getfield(L, LUA_ENVIRONINDEX, "path");
  if (lua_type(L, -1) != LUA_TSTRING) return luaL_error(L, "'package.%s' must be a string", "path");
  const char* path = lua_tostring(L, -1);
  std::string tried;
  std::string found;
  for (const char* piece = path; *piece;) {
    const char* end = std::strchr(piece, ';');
    if (!end) end = piece + std::strlen(piece);
    if (end > piece) {
      std::string candidate;
      for (const char* p = piece; p < end; ++p) {
        if (*p == '?')
          candidate += name;
        else
          candidate += *p;
      }
      if (QTK::FS::Exists(candidate.c_str())) {
        found = candidate;
        break;
      }
      tried += "\n\tno file '";
      tried += candidate;
      tried += "'";
    }
    piece = *end ? end + 1 : end;
  }
  if (found.empty()) {
    lua_pushlstring(L, tried.data(), tried.size());
    return 1;
  }
  if (LuaLoadChunk(L, found.c_str()) != 0)
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", module, found.c_str(),
                      lua_tostring(L, -1));
  return 1;
}

const luaL_Reg kAdditions[] = {
    {"assert", Assert}, {"loadfile", LoadFile}, {"dofile", DoFile}, {nullptr, nullptr},
};

}  // namespace

int LuaLoadChunk(lua_State* L, const char* fileName) {
  std::string lower = fileName;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lua_pushfstring(L, "@%s", lower.c_str());
  const int nameIndex = lua_gettop(L);
  ChunkReader reader;
  reader.block = nullptr;
  reader.position = 0;
  reader.size = 0;
  QTK::RCPtr<QTK::IBlock> block;
  try {
    QTK::FS::Open(block, fileName, QTK::FS::fRead | QTK::FS::fShareRead);
    reader.size = block->GetSize();
  } catch (const QTK::FS::Exception& e) {
    reader.failure = LuaFailureName(e);
  }
  int status = LUA_ERRFILE;
  if (reader.failure.empty()) {
    reader.block = block.Get();
    reader.buffer.reset(new char[kReadChunk]);
    status = lua_load(L, ReadChunk, &reader, lua_tostring(L, nameIndex));
  }
  if (!reader.failure.empty()) {
    lua_settop(L, nameIndex);
    lua_pushfstring(L, "cannot read %s: %s", lower.c_str(), reader.failure.c_str());
    status = LUA_ERRFILE;
  }
  lua_remove(L, nameIndex);
  return status;
}

int LuaOpenBaseAdditions(lua_State* L) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  luaL_register(L, nullptr, kAdditions);
  // pc_dofile is the very function dofile is.
  lua_getfield(L, -1, "dofile");
  lua_setfield(L, -2, "pc_dofile");
  lua_pop(L, 1);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  lua_pushcfunction(L, SearchModule);
  lua_pushvalue(L, -3);
  lua_setfenv(L, -2);
  lua_rawseti(L, -2, 2);
  lua_pop(L, 2);
  return 0;
}

}  // namespace ZMB
