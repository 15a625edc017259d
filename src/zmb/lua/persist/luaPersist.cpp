#include "zmb/lua/persist/luaPersist.h"

#include <cstring>
#include <exception>

#include "lauxlib.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/persist/pluto.h"

namespace ZMB {
namespace {

QTK::IPersistStream* g_saveStream = nullptr;
QTK::IPersistStream* g_loadStream = nullptr;

// The functions that ipairs and pairs return; found at registration.
lua_CFunction g_ipairsAux = nullptr;
lua_CFunction g_pairsNext = nullptr;

const char* const kLibraries[] = {"os",     "debug",  "profiler",  "coroutine", "table",
                                  "string", "g_CObjectFuncs", "terrain", "camera", "camera3p",
                                  "cameraFly", "cameraRTS", "io", "XInput", "game"};

// Enters the entries of the table on top into the permanents table at index
// perms (C functions, or tables when tables is set) and pops the walked table.
void AddEntries(lua_State* L, int perms, const std::string& prefix, bool tables, bool save) {
  const int t = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t)) {
    const int keyType = lua_type(L, -2);
    const bool pass = tables ? lua_istable(L, -1) : lua_iscfunction(L, -1);
    if (pass && (keyType == LUA_TSTRING || keyType == LUA_TNUMBER)) {
      std::string name = prefix + ".";
      if (keyType == LUA_TSTRING) {
        size_t n;
        const char* s = lua_tolstring(L, -2, &n);
        name.append(s, n);
      } else {
        name += std::to_string(static_cast<int>(lua_tonumber(L, -2)));  // not in place: keeps next working
      }
      if (save) {
        lua_pushvalue(L, -1);
        lua_pushlstring(L, name.data(), name.size());
      } else {
        lua_pushlstring(L, name.data(), name.size());
        lua_pushvalue(L, -2);
      }
      lua_settable(L, perms);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// The class entries, refreshed before every save and load.
void AddClasses(lua_State* L, int perms, bool save) {
  lua_getglobal(L, "game");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "g_Classes");
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, -1);
    AddEntries(L, perms, "g_Classes", true, save);
    if (save) {
      lua_pushvalue(L, -1);
      lua_pushliteral(L, "g_Classes");
    } else {
      lua_pushliteral(L, "g_Classes");
      lua_pushvalue(L, -2);
    }
    lua_rawset(L, perms);
  }
  lua_pop(L, 2);
}

int SaveFallback(lua_State* L) {
  if (lua_iscfunction(L, 2)) {
    const lua_CFunction f = lua_tocfunction(L, 2);
    if (f && f == g_ipairsAux) {
      lua_pushliteral(L, "__ipairsaux__");
      return 1;
    }
    if (f && f == g_pairsNext) {
      lua_pushliteral(L, "__luaB_next__");
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

int LoadFallback(lua_State* L) {
  if (lua_type(L, 2) == LUA_TSTRING) {
    const char* key = lua_tostring(L, 2);
    if (g_ipairsAux && std::strcmp(key, "__ipairsaux__") == 0) {
      lua_pushcfunction(L, g_ipairsAux);
      return 1;
    }
    if (g_pairsNext && std::strcmp(key, "__luaB_next__") == 0) {
      lua_pushcfunction(L, g_pairsNext);
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

// Pushes a new permanents table.
void PushPermanents(lua_State* L, bool save) {
  lua_newtable(L);
  const int perms = lua_gettop(L);
  lua_getglobal(L, "game");
  const int game = lua_gettop(L);
  if (save) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushliteral(L, "_G");
    lua_settable(L, perms);
    if (!lua_isnil(L, game)) {
      lua_pushvalue(L, game);
      lua_pushliteral(L, "game");
      lua_settable(L, perms);
    }
  } else {
    lua_pushliteral(L, "_G");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_settable(L, perms);
    lua_pushliteral(L, "game");
    lua_pushvalue(L, game);
    lua_settable(L, perms);
  }
  lua_pop(L, 1);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  AddEntries(L, perms, "", false, save);
  for (const char* library : kLibraries) {
    lua_getglobal(L, library);
    if (lua_istable(L, -1))
      AddEntries(L, perms, library, false, save);
    else
      lua_pop(L, 1);
  }
  luaL_newmetatable(L, save ? "ZMB.Persist.PermanentsSave" : "ZMB.Persist.PermanentsLoad");
  lua_pushliteral(L, "__index");
  lua_pushcfunction(L, save ? SaveFallback : LoadFallback);
  lua_rawset(L, -3);
  lua_setmetatable(L, perms);
}

// The C function that the iterator factory returns for an empty table.
lua_CFunction IteratorOf(lua_State* L, const char* factory) {
  lua_getglobal(L, factory);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return nullptr;
  }
  lua_newtable(L);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    lua_pop(L, 1);
    return nullptr;
  }
  const lua_CFunction f = lua_tocfunction(L, -1);
  lua_pop(L, 1);
  return f;
}

int GetObjectPersistHandle(lua_State* L) {
  if (!g_saveStream) {
    LuaReportError(L, "the function can be used only when the game is persisted(saved)");
    lua_pushnumber(L, 0);
    return 1;
  }
  // Anything but a full userdata holding an object pointer counts as not written.
  if (lua_type(L, 1) != LUA_TUSERDATA || lua_objlen(L, 1) < sizeof(void*)) {
    lua_pushnumber(L, -2);
    return 1;
  }
  void* object;
  std::memcpy(&object, lua_touserdata(L, 1), sizeof object);
  lua_pushnumber(L, QTK::FindWrittenObjectIndex(static_cast<const QTK::IPersistent*>(object)));
  return 1;
}

int GetCObjectFromPersistHandle(lua_State* L) {
  int index = 0;
  const LuaCheckResult check = LuaCheckArgs<LuaArg::number>(L, &index);
  if (!check.message.empty()) {
    LuaReportError(check.state, check.message);
    return 0;
  }
  if (!g_loadStream) {
    LuaReportError(L, "the function can be used only when the game is persisted(loaded)");
    return 0;
  }
  QTK::IPersistent* object = index >= 0 ? QTK::FindReadObject(static_cast<QTK::u32>(index)) : nullptr;
  void* block = lua_newuserdata(L, sizeof object);
  std::memcpy(block, &object, sizeof object);
  luaL_getmetatable(L, "ZMB.object");
  if (lua_istable(L, -1))
    lua_setmetatable(L, -2);
  else
    lua_pop(L, 1);
  return 1;
}

// Clears the stream pointers (and the current persistence reader or writer)
// however the save or load ends.
class StreamScope {
 public:
  StreamScope(QTK::IPersistStream* stream, bool save) : m_save(save) {
    if (save) {
      g_saveStream = stream;
      m_oldWriter = QTK::GetCurrentPersistWriter();
      if (auto* w = dynamic_cast<QTK::CStreamPSWrite*>(stream)) QTK::SetCurrentPersistWriter(w);
    } else {
      g_loadStream = stream;
      m_oldReader = QTK::GetCurrentPersistReader();
      if (auto* r = dynamic_cast<QTK::CStreamPSRead*>(stream)) QTK::SetCurrentPersistReader(r);
    }
  }
  ~StreamScope() { End(); }
  void End() {
    if (m_ended) return;
    m_ended = true;
    if (m_save) {
      g_saveStream = nullptr;
      QTK::SetCurrentPersistWriter(m_oldWriter);
    } else {
      g_loadStream = nullptr;
      QTK::SetCurrentPersistReader(m_oldReader);
    }
  }

 private:
  bool m_save;
  bool m_ended = false;
  QTK::CStreamPSWrite* m_oldWriter = nullptr;
  QTK::CStreamPSRead* m_oldReader = nullptr;
};

// Calls the raw field of the global table "game" in protected mode when it is
// not nil; errors are dropped.
void CallGameHook(lua_State* L, const char* name) {
  lua_getglobal(L, "game");
  if (lua_istable(L, -1)) {
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
      if (lua_pcall(L, 0, 0, 0) != 0) lua_pop(L, 1);
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}

[[noreturn]] void Fail(const std::string& message) {
  if (QTK::g_dcDebug.enabled) QTK::Debug::PrintError(&QTK::g_dcDebug, "%s", message.c_str());
  QTK_THROW(ExLuaPersist(message));
}

std::string ErrorText(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  return text ? text : "(no message)";
}

int StringWriter(lua_State* L, const void* data, size_t size, void* ud) {
  auto* out = static_cast<std::string*>(ud);
  if (size > 0x7FFFFFFFu - out->size()) luaL_error(L, "memory allocation error: block too big");
  bool ok = true;
  try {
    out->append(static_cast<const char*>(data), size);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) luaL_error(L, "not enough memory");
  return 1;
}

struct SaveContext {
  std::string bytes;
  std::string path;
};

// Stack: the save permanents table, the table "game".
int SaveBody(lua_State* L) {
  auto* ctx = static_cast<SaveContext*>(lua_touserdata(L, lua_upvalueindex(1)));
  AddClasses(L, 1, true);
  PlutoPersist(L, StringWriter, &ctx->bytes, &ctx->path, "game", SaveFallback);
  return 0;
}

// The section has no length of its own. When the stream can lend the rest of
// its input, the check reads the section straight from the lent bytes and the
// rebuild reads the same bytes again; only what the check used is consumed.
// Otherwise the check reads the stream piece by piece, keeping a copy for the
// rebuild.
struct LoadContext {
  LuaPersistReaderBuffer buffer;
  QTK::CStreamPSRead* lender = nullptr;
  const char* lent = nullptr;  // while lending: the stream's rest
  size_t lentSize = 0;
  bool lentGiven = false;
  size_t unread = 0;  // lent bytes the check did not use
  std::string bytes;  // else: the section's stream as the check read it
  const char* replay = nullptr;
  size_t replaySize = 0;
};

const char* RecordingReader(lua_State* L, void* ud, size_t* size) {
  auto* ctx = static_cast<LoadContext*>(ud);
  const char* data = LuaPersistReader(L, &ctx->buffer, size);
  ctx->bytes.append(data, *size);
  return data;
}

const char* CheckReader(lua_State* L, void* ud, size_t* size) {
  auto* ctx = static_cast<LoadContext*>(ud);
  if (ctx->lent) {
    if (!ctx->lentGiven) {
      ctx->lentGiven = true;
      *size = ctx->lentSize;
      return ctx->lent;
    }
    // The section goes on past the lent bytes: they are consumed, and reading
    // goes on from the stream (which reports its own end).
    ctx->bytes.assign(ctx->lent, ctx->lentSize);
    ctx->lender->Skip(static_cast<QTK::u32>(ctx->lentSize));
    ctx->lent = nullptr;
  }
  return RecordingReader(L, ud, size);
}

const char* ReplayReader(lua_State*, void* ud, size_t* size) {
  auto* ctx = static_cast<LoadContext*>(ud);
  *size = ctx->replaySize;
  const char* data = ctx->replay;
  ctx->replay = nullptr;
  ctx->replaySize = 0;
  return *size ? data : nullptr;
}

// Stack: the load permanents table. Adds the classes, then reads and checks the
// whole section without calling rebuild functions.
int CheckBody(lua_State* L) {
  auto* ctx = static_cast<LoadContext*>(lua_touserdata(L, lua_upvalueindex(1)));
  AddClasses(L, 1, false);
  PlutoUnpersist(L, CheckReader, ctx, true, &ctx->unread);
  return 0;
}

// Stack: the load permanents table. Returns the rebuilt table.
int RebuildBody(lua_State* L) {
  auto* ctx = static_cast<LoadContext*>(lua_touserdata(L, lua_upvalueindex(1)));
  PlutoUnpersist(L, ReplayReader, ctx, false);
  return 1;
}

}  // namespace

QTK::IPersistStream* GetLuaSaveStream() { return g_saveStream; }
QTK::IPersistStream* GetLuaLoadStream() { return g_loadStream; }

int LuaPersistWriter(lua_State*, const void* data, size_t size, void* stream) {
  static_cast<QTK::IPersistStream*>(stream)->Bytes(const_cast<void*>(data), static_cast<QTK::u32>(size));
  return 1;
}

const char* LuaPersistReader(lua_State* L, void* buffer, size_t* size) {
  auto* b = static_cast<LuaPersistReaderBuffer*>(buffer);
  size_t n = *size;
  if (n > sizeof b->data) n = sizeof b->data;
  if (n == 0) n = 1;
  std::string failure;
  try {
    b->stream->Bytes(b->data, static_cast<QTK::u32>(n));
  } catch (const QTK::Exception& e) {
    failure = e.What();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) luaL_error(L, "%s", failure.c_str());
  *size = n;
  return b->data;
}

void RegisterLuaPersist() {
  lua_State* L = g_LuaState;
  lua_register(L, "GetCObjectFromPersistHandle", GetCObjectFromPersistHandle);
  lua_register(L, "GetObjectPersistHandle", GetObjectPersistHandle);
  g_ipairsAux = IteratorOf(L, "ipairs");
  g_pairsNext = IteratorOf(L, "pairs");
  PushPermanents(L, true);
  lua_setglobal(L, "PlutoPermanentTableSave");
  PushPermanents(L, false);
  lua_setglobal(L, "PlutoPermanentTableLoad");
}

void LuaSaveState(QTK::IPersistStream* stream) {
  lua_State* L = g_LuaState;
  if (!L) Fail("saving the scripts' state failed: there is no Lua state");
  CallGameHook(L, "OnSave");
  StreamScope scope(stream, true);
  SaveContext ctx;
  ctx.bytes.assign("LUA\0\0\0\0\0", 8);  // tag, then the reserved word as zero
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_settop(L, 0);
  lua_pushlightuserdata(L, &ctx);
  lua_pushcclosure(L, SaveBody, 1);
  lua_getglobal(L, "PlutoPermanentTableSave");
  lua_getglobal(L, "game");
  if (!lua_istable(L, -2)) {
    lua_settop(L, 0);
    Fail("saving the scripts' state failed: PlutoPermanentTableSave is not a table");
  }
  // The section is built whole in memory first: a value that cannot be
  // written leaves the stream as it was.
  if (lua_pcall(L, 2, 0, 0) != 0) {
    std::string message = ErrorText(L);
    lua_settop(L, 0);
    if (!ctx.path.empty()) message += " (at " + ctx.path + ")";
    Fail("saving the scripts' state failed: " + message);
  }
  stream->Bytes(ctx.bytes.data(), static_cast<QTK::u32>(ctx.bytes.size()));
}

void LuaLoadState(QTK::IPersistStream* stream) {
  lua_State* L = g_LuaState;
  if (!L) Fail("loading the scripts' state failed: there is no Lua state");
  StreamScope scope(stream, false);
  char tag[4];
  stream->Bytes(tag, 4);
  if (std::memcmp(tag, "LUA\0", 4) != 0) return;
  char reserved[4];
  stream->Bytes(reserved, 4);
  lua_settop(L, 0);
  lua_getglobal(L, "PlutoPermanentTableLoad");
  if (!lua_istable(L, 1)) {
    lua_settop(L, 0);
    Fail("loading the scripts' state failed: PlutoPermanentTableLoad is not a table");
  }
  LoadContext ctx;
  ctx.buffer.stream = stream;
  ctx.lender = dynamic_cast<QTK::CStreamPSRead*>(stream);
  if (ctx.lender) {
    const void* rest = nullptr;
    ctx.lentSize = ctx.lender->Lend(&rest);
    if (ctx.lentSize) ctx.lent = static_cast<const char*>(rest);
  }
  // The whole section is read and checked before the scripts' state changes.
  lua_pushlightuserdata(L, &ctx);
  lua_pushcclosure(L, CheckBody, 1);
  lua_pushvalue(L, 1);
  if (lua_pcall(L, 1, 0, 0) != 0) {
    const std::string message = ErrorText(L);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    Fail("loading the scripts' state failed: " + message);
  }
  if (ctx.lent) {
    const size_t used = ctx.lentSize - ctx.unread;
    ctx.lender->Skip(static_cast<QTK::u32>(used));
    ctx.replay = ctx.lent;
    ctx.replaySize = used;
  } else {
    ctx.replay = ctx.bytes.data();
    ctx.replaySize = ctx.bytes.size();
  }
  lua_getglobal(L, "ClearLuaNonPermanent");
  lua_pushvalue(L, 1);
  if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_pushlightuserdata(L, &ctx);
  lua_pushcclosure(L, RebuildBody, 1);
  lua_pushvalue(L, 1);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    const std::string message = ErrorText(L);
    lua_settop(L, 0);
    Fail("loading the scripts' state failed: " + message);
  }
  scope.End();
  lua_getglobal(L, "ApplySavedGameTable");
  lua_pushvalue(L, 2);
  if (lua_pcall(L, 1, 0, 0) != 0) {
    const std::string message = ErrorText(L);
    lua_settop(L, 0);
    Fail("loading the scripts' state failed: ApplySavedGameTable: " + message);
  }
  lua_settop(L, 1);
  lua_getglobal(L, "GlobalOnLoad");
  if (lua_pcall(L, 0, 0, 0) != 0) lua_pop(L, 1);
  CallGameHook(L, "OnLoad");
  lua_settop(L, 0);
}

}  // namespace ZMB
