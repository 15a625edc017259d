// The ring of the last 100 script lines executed, fed by the scripts' line hook,
// and its dump with the text of each line read back from its source file.
#pragma once
#include <functional>

#include "zmb/lua/luaBase.h"

namespace ZMB {

constexpr int kLuaLineHistorySize = 100;

// Remembers one executed line (the chunk name as the interpreter gives it).
void RecordLuaLine(const char* chunkName, int line);
// Hands the last n lines, oldest first, to the output; n is clamped to 1..count.
void DumpLuaLineHistory(int n, const std::function<void(const char*)>& output);
// How many lines are held (0..100).
int GetLuaLineCount();
// Forgets every line (for tests).
void ClearLuaLineHistory();

// Registers "LuaLineDebugHook", "LuaBacktrace" and "LuaBacktraceDump" in the
// engine's state, and hands the ring to the crash report.
void RegisterLuaDebugHook();

}  // namespace ZMB
