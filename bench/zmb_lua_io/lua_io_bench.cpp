// Reading a 10 MB text file line by line through the engine's io library (the
// global file system, no buffering between calls: every line reads up to
// 32767 bytes at the handle's position) beside Debian's stock lua5.1 and its C
// stdio in the same run. Each benchmark times the loop in the engine's state,
// then runs the same loop as often in lua5.1 (timed inside that process with
// os.clock, so its start-up does not count) and reports engine_ms, stock_ms
// (CPU time per pass over the file) and ratio = engine / stock.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "zmb/lua/luaBase.h"
#include "support/StockLua.h"


namespace {

constexpr size_t kFileBytes = 10u << 20;

// The scratch file: lines of 1 to 120 characters, LF ends, kFileBytes long.
struct TextFile {
  std::string folder;
  std::string path;
  TextFile() {
    char pattern[] = "/tmp/zmb_lua_io_bench.XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    path = folder + "/lines.txt";
    std::string text;
    text.reserve(kFileBytes);
    unsigned seed = 12345;
    while (text.size() < kFileBytes) {
      seed = seed * 214013u + 2531011u;
      const size_t length = 1 + (seed >> 16) % 120;
      for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + (i + seed) % 26);
      text += '\n';
    }
    text.resize(kFileBytes);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~TextFile() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

const TextFile& File() {
  static TextFile file;
  return file;
}

// The loop over the file, the same text in both interpreters: work(path)
// counts the lines and their bytes.
const char* const kLines = R"lua(
function work(path)
  local n, bytes = 0, 0
  for line in io.lines(path) do n = n + 1 bytes = bytes + #line end
  return n + bytes
end)lua";

const char* const kHandleLines = R"lua(
function work(path)
  local f = io.open(path, "r")
  local n = 0
  for line in f:lines() do n = n + 1 end
  f:close()
  return n
end)lua";

// Runs the loop in lua5.1; gives the CPU seconds per pass, or a negative value
// when lua5.1 is not there.
double StockSecondsPerRun(const char* src, const std::string& path, long runs) {
  std::string program = std::string(src) + "\nlocal t0 = os.clock()\nfor i = 1, " + std::to_string(runs) +
                        " do work([[" + path + "]]) end\nio.write(os.clock() - t0)\n";
  const double seconds = RunStockLua(program);
  return seconds < 0 ? -1 : seconds / static_cast<double>(runs);
}

// The process's CPU time, as lua5.1's os.clock measures its own.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void ReadLines(benchmark::State& state, const char* src) {
  const TextFile& file = File();
  if (file.path.empty()) {
    state.SkipWithError("no scratch file");
    return;
  }
  {
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::CreateOSFileSystem(), "");
    QTK::FS::Init(dispatch.Get());
  }
  ZMB::SetLuaMemorySetting(64);
  lua_State* L = ZMB::LuaInit();
  if (luaL_loadstring(L, src) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    ZMB::LuaDone();
    QTK::FS::Done();
    return;
  }
  long runs = 0;
  const double t0 = CpuSeconds();
  for (auto _ : state) {
    lua_getglobal(L, "work");
    lua_pushstring(L, file.path.c_str());
    if (lua_pcall(L, 1, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_settop(L, 0);
    ++runs;
  }
  const double engine = (CpuSeconds() - t0) / double(runs ? runs : 1);
  ZMB::LuaDone();
  QTK::FS::Done();
  state.SetBytesProcessed(static_cast<int64_t>(runs) * static_cast<int64_t>(kFileBytes));
  state.counters["engine_ms"] = engine * 1e3;
  const double stock = StockSecondsPerRun(src, file.path, runs < 3 ? 3 : runs);
  if (stock > 0) {
    state.counters["stock_ms"] = stock * 1e3;
    state.counters["ratio"] = engine / stock;
  } else {
    state.counters["stock_ms"] = -1;  // lua5.1 missing
  }
}

}  // namespace

BENCHMARK_CAPTURE(ReadLines, IoLines, kLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadLines, HandleLines, kHandleLines)->Unit(benchmark::kMillisecond);
