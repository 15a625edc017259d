// The script profiler: while a script has switched it on ("profiler.start"),
// every Lua and C function call of the engine's state is timed; each return adds
// its own (local) and total time to the function's record. At Lua shutdown the
// records become "AppData/profile.html".
#pragma once
#include <map>
#include <string>

#include "zmb/lua/luaBase.h"

namespace ZMB {

struct ScriptProfileRecord {
  float maxLocal = -1.0f, maxTotal = -1.0f;
  float sumLocal = 0.0f, sumTotal = 0.0f;
  QTK::u32 calls = 0;
};

struct ScriptProfile {
  std::map<std::string, ScriptProfileRecord> records;
};

// The process-wide store, null until created.
ScriptProfile* GetScriptProfile();
void CreateScriptProfile();
void AddScriptProfileCall(const char* source, const char* function, QTK::i32 lineDefined, float localSeconds,
                          float totalSeconds);
// Writes the report to "AppData/profile.html"; nothing when no record exists.
// File-system failures are thrown.
void WriteScriptProfileReport();
// Lua shutdown: writes the report (a failure is logged, not thrown), then
// destroys the store.
void FinishScriptProfile();
// Set by the native code profiler when it wrote its HTML report in this run, so
// that the script report is appended to it.
extern bool g_NativeProfileReportWritten;

// The "profiler" library: start() and stop().
int OpenProfilerLibrary(lua_State* L);

}  // namespace ZMB
