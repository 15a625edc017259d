#include "zmb/lua/luaBase.h"

#include "zmb/lua/diag/luaProfiler.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "lfs.h"
#include "lualib.h"
#include "luasocket.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/memAlloc.h"
#include "zmb/lua/base/luaBaseLib.h"
#include "zmb/lua/io/luaLib.h"

namespace ZMB {

lua_State* g_LuaState = nullptr;
QTK::CriticalSection g_LuaLock;
void* g_LuaHeapBlock = nullptr;
QTK::TlsfPool* g_LuaHeapPool = nullptr;
CLuaStatsSender* g_pLuaStatsSender = nullptr;

namespace {

int g_luaMemoryMiB = kDefaultLuaMemoryMiB;
size_t g_heapSize = 0;
QTK::i32 g_useCount = 0;

// The state block comes straight from the pool: it is not a counted request.
void* StateBlockFromHeap(size_t size) { return QTK::TlsfMalloc(g_LuaHeapPool, size); }

// Library slots that other parts of the engine fill; until then they open nothing.
int OpenOsAndIoSlot(lua_State* L) { return LuaOpenOsAndIo(L); }  // the engine's "os", then "io"
int OpenBaseAdditionsSlot(lua_State* L) { return LuaOpenBaseAdditions(L); }  // assert, loadfile, dofile, pc_dofile, searcher

// The libraries of the state, in their fixed order. Each opener is pushed as a
// C function and called with no arguments and no results.
const lua_CFunction kOpeners[] = {
    luaopen_base,       // base functions and "coroutine"
    luaopen_table,      // "table"
    luaopen_package,    // "package", require, module
    luaopen_string,     // "string"
    OpenProfilerLibrary,  // "profiler"
    OpenOsAndIoSlot,    // "os", "io"
    luaopen_debug,      // "debug"
    luaopen_lfs,        // "lfs"
    OpenBaseAdditionsSlot,
};

// Runs in protected mode so that a failure becomes an error result, not a panic.
int OpenLibraries(lua_State* L) {
  for (lua_CFunction opener : kOpeners) {
    lua_pushcfunction(L, opener);
    lua_call(L, 0, 0);
  }
  // package.preload["socket.core"]: LuaSocket loads when a script requires it.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_socket_core);
  lua_setfield(L, -2, "socket.core");
  lua_pop(L, 2);
  return 0;
}

// Uncounts one use; the last one takes the statistics line with it.
void Unuse() {
  if (--g_useCount == 0) {
    delete g_pLuaStatsSender;
    g_pLuaStatsSender = nullptr;
  }
}

void ReleaseHeap() {
  QTK::Free(g_LuaHeapBlock);
  g_LuaHeapBlock = nullptr;
  g_heapSize = 0;
}

}  // namespace

void SetLuaMemorySetting(int mebibytes) { g_luaMemoryMiB = mebibytes; }
int GetLuaMemorySetting() { return g_luaMemoryMiB; }
size_t GetLuaHeapSize() { return g_heapSize; }

std::string CLuaStatsSender::GetStats(float seconds, int /*frames*/) {
  if (m_memoryMiB < 0) m_memoryMiB = g_luaMemoryMiB;
  const std::string line =
      QTK::FormatString("Lua memory: %dK of %dK (%dK peak), %0.2f allocations per second\n",
                        bytesInUse / 1024, m_memoryMiB * 1024, peakBytes / 1024,
                        static_cast<double>(static_cast<float>(allocations) / seconds));
  allocations = 0;
  return line.substr(0, 511);
}

void* LuaAlloc(void* /*ud*/, void* block, size_t oldSize, size_t newSize) {
  CLuaStatsSender* c = g_pLuaStatsSender;
  if (newSize == 0) {
    if (block) {
      QTK::TlsfFree(g_LuaHeapPool, block);
      if (c) c->bytesInUse -= static_cast<QTK::i32>(oldSize);
    }
    return nullptr;
  }
  // Blocks are never shrunk or moved for a smaller size.
  if (block && newSize <= oldSize) return block;
  void* result;
  if (!block) {
    result = QTK::TlsfMalloc(g_LuaHeapPool, newSize);
    if (!result) return nullptr;  // Lua raises "not enough memory"
    if (c) {
      ++c->allocations;
      c->bytesInUse += static_cast<QTK::i32>(newSize);
    }
  } else {
    result = QTK::TlsfRealloc(g_LuaHeapPool, block, newSize);
    if (!result) return nullptr;
    if (c) c->bytesInUse += static_cast<QTK::i32>(newSize - oldSize);
  }
  if (c && c->bytesInUse > c->peakBytes) c->peakBytes = c->bytesInUse;
  return result;
}

void LuaDumpStackToStderr(lua_State* L) {
  for (int i = lua_gettop(L); i >= 1; --i) {
    const int type = lua_type(L, i);
    const char* text = nullptr;
    if (type == LUA_TSTRING || type == LUA_TNUMBER) text = lua_tostring(L, i);
    std::fprintf(stderr, "  [%d] %s %s\n", i, lua_typename(L, type), text ? text : "");
  }
}

int LuaPanic(lua_State* L) {
  const int type = lua_type(L, -1);
  const char* text = (type == LUA_TSTRING || type == LUA_TNUMBER) ? lua_tostring(L, -1) : nullptr;
  if (QTK::g_dcDebug.enabled)
    QTK::Debug::PrintError(&QTK::g_dcDebug, "Error while executing Lua code from C++: %s", text ? text : "(null)");
  // The process ends next: say it on standard error as well.
  std::fprintf(stderr, "Error while executing Lua code from C++: %s\n", text ? text : "(null)");
  LuaDumpStackToStderr(L);
  std::fflush(stderr);
  return 0;  // Lua ends the process with exit(EXIT_FAILURE)
}

lua_State* LuaInit(QTK::IIni& config) {
  SetLuaMemorySetting(config.GetInt("Engine", "LuaMemory"));
  return LuaInit();
}

// 1. Count the use (the first creates the statistics line). 2. Read LuaMemory (MiB). 3. Take the heap block from the
// process allocator. 4. Build the pool over it. 5. Create the state over the
// pool. 6. Install the panic function. 7. Open the libraries in their order.
// 8. Place LuaSocket's opener in package.preload. 9. Collector pause 100.
lua_State* LuaInit() {
  if (g_LuaState) QTK_THROW(ExLuaInit("the Lua state exists already"));
  if (g_useCount == 0) g_pLuaStatsSender = new (std::nothrow) CLuaStatsSender;
  ++g_useCount;
  auto fail = [](const std::string& why) {
    Unuse();
    QTK_THROW(ExLuaInit(why));
  };
  const int mib = g_luaMemoryMiB;
  if (mib < 1 || mib > 1024)
    fail(QTK::FormatString("[Engine] LuaMemory must lie between 1 and 1024 (MiB), not %d", mib));
  const size_t size = static_cast<size_t>(mib) << 20;
  g_LuaHeapBlock = QTK::Alloc(size);
  if (!g_LuaHeapBlock) fail(QTK::FormatString("no memory for a %d MiB script heap", mib));
  g_heapSize = size;
  g_LuaHeapPool = tlsf_create(g_LuaHeapBlock, size);
  if (!g_LuaHeapPool) {
    ReleaseHeap();
    fail("the script heap could not be created");
  }
  lua_setheap(LuaAlloc, StateBlockFromHeap);
  lua_State* L = lua_newstate();
  if (!L) {
    ReleaseHeap();
    fail("the Lua state could not be created");
  }
  lua_atpanic(L, LuaPanic);
  if (lua_cpcall(L, OpenLibraries, nullptr) != 0) {
    std::string why = QTK::FormatString("opening the Lua libraries failed: %s",
                                        lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
    lua_close(L);
    ReleaseHeap();
    fail(why);
  }
  lua_gc(L, LUA_GCSETPAUSE, 100);
  g_LuaState = L;
  CreateScriptProfile();
  return L;
}

// 1. The script profiler's report (a failure is logged). 2. Close the state.
// 3. Return the heap block; the pool pointer stays until the next LuaInit.
// 4. Uncount the use; the last one destroys the statistics line.
void LuaDone() {
  if (!g_LuaState) return;
  FinishScriptProfile();
  lua_close(g_LuaState);
  g_LuaState = nullptr;
  ReleaseHeap();
  Unuse();
}

void LuaPushGlobalTable(lua_State* L, const char* name) {
  lua_getglobal(L, name);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setglobal(L, name);
}

}  // namespace ZMB
