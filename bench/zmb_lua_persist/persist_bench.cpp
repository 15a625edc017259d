// Saving and loading a table "game" of 10^5 and 10^6 values through the whole
// save and load sequence: data only (numbers and strings) and closure-heavy
// (one closure with its own upvalue per entry). Reports bytes and values per second.
#include <benchmark/benchmark.h>

#include <string>

#include "lauxlib.h"
#include "qtk/fs/blkMem.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/persist/luaPersist.h"
#include "zmb/lua/persist/pluto.h"

namespace {

// Builds the state with n values in game.values; closures when closures is set.
lua_State* Build(int n, bool closures) {
  QTK::g_dcDebug.enabled = false;
  ZMB::SetLuaMemorySetting(1024);
  lua_State* L = ZMB::LuaInit();
  ZMB::OpenLuaPluto(L);
  lua_settop(L, 0);
  const std::string code =
      "game = { g_Classes = {} }\n"
      "function ApplySavedGameTable(saved) game.values = saved.values end\n"
      "local t = {}\n"
      "for i = 1, " + std::to_string(n) + " do\n" +
      (closures ? "  local v = i; t[i] = function() return v end\n"
                : "  if i % 2 == 0 then t[i] = i else t[i] = 'value ' .. i end\n") +
      "end\n"
      "game.values = t\n";
  if (luaL_dostring(L, code.c_str()) != 0) __builtin_trap();
  ZMB::RegisterLuaPersist();
  lua_settop(L, 0);
  return L;
}

std::string SaveToMemory() {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock(1 << 20);
  {
    QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(1, block);
    ZMB::LuaSaveState(stream.Get());
  }
  std::string bytes(block->GetSize(), '\0');
  block->Read(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  return bytes;
}

void BM_Save(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Build(n, state.range(1) != 0);
  size_t bytes = 0;
  for (auto _ : state) bytes = SaveToMemory().size();
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  state.counters["stream_bytes"] = static_cast<double>(bytes);
  ZMB::LuaDone();
}

void BM_Load(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Build(n, state.range(1) != 0);
  const std::string bytes = SaveToMemory();
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock(1 << 20);
  block->SetSize(static_cast<QTK::u32>(bytes.size()));
  block->Write(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  for (auto _ : state) {
    QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(0, block);
    ZMB::LuaLoadState(stream.Get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  ZMB::LuaDone();
}

// Arguments: value count, closures (1) or data only (0).
BENCHMARK(BM_Save)->ArgsProduct({{100000, 1000000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->ArgsProduct({{100000, 1000000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

