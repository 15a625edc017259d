// The engine's one Lua state: created over the script heap (a fixed-size
// two-level segregated-fit pool sized by [Engine] LuaMemory), with the engine's
// fixed set of libraries opened in a fixed order, and the global Lua lock that
// serialises every use of the state across threads.
#pragma once
#include <cstddef>

#include "qtk/sys/crException.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/mem/memTlsf.h"
#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/stats/crStats.h"

namespace QTK {
class IIni;
}

#include "lauxlib.h"
#include "lua.h"

namespace ZMB {

// The one state; null before LuaInit and after LuaDone.
extern lua_State* g_LuaState;
// The global Lua lock (re-entrant). Held by every thread that runs Lua code or
// touches script-visible state outside a call from Lua.
extern QTK::CriticalSection g_LuaLock;
// While non-zero, the lexer drops every assert(...) call of the chunks it
// compiles. Zero at start; nothing in the engine sets it.
extern int g_LuaStripAsserts;

// The script heap: its memory block (from the process allocator) and the pool
// over it. The allocator callback reads the pool pointer.
extern void* g_LuaHeapBlock;
extern QTK::TlsfPool* g_LuaHeapPool;

// The Lua memory line of the statistics report (order key 1200). The script
// allocator keeps its counters while it exists.
class CLuaStatsSender : public QTK::StatsSender {
 public:
  static constexpr QTK::i32 kOrderKey = 1200;
  CLuaStatsSender() : QTK::StatsSender(kOrderKey) {}
  void Update() override {}
  // "Lua memory: %dK of %dK (%dK peak), %0.2f allocations per second\n"; resets
  // the allocation counter.
  std::string GetStats(float seconds, int frames) override;

  QTK::i32 allocations = 0;  // served requests for a new block since the last report
  QTK::i32 bytesInUse = 0;
  QTK::i32 peakBytes = 0;

 private:
  int m_memoryMiB = -1;  // the LuaMemory setting, read on the first report
};
// Exists from the first LuaInit until the last LuaDone (null when its
// allocation failed).
extern CLuaStatsSender* g_pLuaStatsSender;

// The [Engine] "LuaMemory" setting in MiB, as LuaInit(config) reads it from the
// configuration. LuaInit() without a configuration uses the last value set,
// by default the one of the shipped config.ini.
constexpr int kDefaultLuaMemoryMiB = 32;
void SetLuaMemorySetting(int mebibytes);
int GetLuaMemorySetting();
// The script heap's size in bytes while a state exists, else 0.
size_t GetLuaHeapSize();

// Raised when the state cannot be built: the LuaMemory setting outside 1..1024,
// the heap block or the state could not be created, or a library failed to open.
class ExLuaInit : public QTK::Exception {
 public:
  explicit ExLuaInit(std::string message) : m_message(std::move(message)) {}
  std::string What() const override { return m_message; }

 private:
  std::string m_message;
};

// Creates and configures the state and stores it in g_LuaState (see luaBase.cpp
// for the steps). Throws ExLuaInit when it cannot, leaving nothing behind.
// The first form reads [Engine] LuaMemory from the configuration (a missing
// key reads as 0 and is refused); the second takes the last value set.
lua_State* LuaInit(QTK::IIni& config);
lua_State* LuaInit();
// Closes the state and returns the script heap's block. Does nothing without a state.
void LuaDone();

// The allocator callback of the state (user data is always null, unread).
void* LuaAlloc(void* ud, void* block, size_t oldSize, size_t newSize);
// The panic function: reports the error and the Lua stack; Lua then exits(1).
int LuaPanic(lua_State* L);

// Writes the stack of L from its top down, one line per slot, to stderr.
void LuaDumpStackToStderr(lua_State* L);

// Pushes the global table of that name, first making an empty one when the
// global is not a table (libraries adding functions to "game" use it).
void LuaPushGlobalTable(lua_State* L, const char* name);

}  // namespace ZMB
