/*
 * Keeps the latest executed Lua lines in a fixed ring and turns them into readable source text
 * only when they are dumped, so recording reads no files. Scripts feed it through
 * LuaLineDebugHook, which records the line and then passes the event on to the user's hook. The
 * debug log, the Lua string and the crash report are all served by DumpLuaLineHistory.
 * RegisterLuaDebugHook needs g_LuaState to be set; without it nothing is registered.
 */
#include "zmb/lua/diag/luaLineHistory.h"

#include <cstring>
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crash/crCrash.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/regex/dtRegex.h"
#include "zmb/lua/call/luaCheck.h"

namespace ZMB {

namespace {

struct LineRecord {
  std::string chunk;
  int line = 0;
  std::string text;  // built by the first dump that shows the record
};

// next is the slot written next; count grows to the ring size and stays there, after which each
// new line overwrites the oldest.
struct History {
  LineRecord records[kLuaLineHistorySize];
  int next = 0;
  int count = 0;
};

History& Ring() {
  static History* ring = new History();  // lives for the whole run
  return *ring;
}

// The remote debugger's engine script: its hook line is not the user's position.
constexpr const char* kRemoteDebuggerScript = "@data/zmb/external/remdebug/engine.lua";
constexpr int kRemoteDebuggerHookLine = 161;

// Reads a whole source file through the virtual file system into lines split at
// every line feed (a carriage return stays at the end of its line).
void ReadSourceLines(const std::string& file, std::vector<std::string>& lines) {
  QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(file.c_str(), QTK::FS::fRead | QTK::FS::fShareRead);
  const QTK::u32 size = block->GetSize();
  std::string text(size, '\0');
  if (size) block->Read(0, text.data(), size);
  text.resize(std::strlen(text.c_str()));  // the text ends at its first zero byte
  QTK::Regex::Split("\n", text, lines);
}

// lastFile and lastLines cache one source file during a dump, so neighbouring records from the
// same file read it once. They change only after a successful read; after a failure the next
// record of that file tries again.
void BuildText(LineRecord& r, std::string& lastFile, std::vector<std::string>& lastLines) {
  // Lua marks a chunk loaded from a file with a leading '@'; other names are shown as inline
  // source.
  if (!r.chunk.empty() && r.chunk[0] == '@') {
    const std::string file = r.chunk.substr(1);
    if (file != lastFile) {
      std::vector<std::string> lines;
      try {
        ReadSourceLines(file, lines);
      } catch (const QTK::FS::Exception&) {
        r.text = QTK::FormatString("%s (%d): [File read error]", file.c_str(), r.line);
        return;
      }
      lastFile = file;
      lastLines.swap(lines);
    }
    if (r.line >= 1 && static_cast<size_t>(r.line) <= lastLines.size()) {
      r.text = QTK::FormatString("%s (%d): %s", file.c_str(), r.line, lastLines[r.line - 1].c_str());
    } else {
      r.text = QTK::FormatString("%s (%d): [Line number outside of file range]", file.c_str(), r.line);
    }
  } else {
    r.text = "[Inline source] " + r.chunk;
  }
}

// "LuaLineDebugHook"(hook, event, line, mask)
int LuaLineDebugHook(lua_State* L) {
  const char* event = lua_tostring(L, 2);
  const char* mask = lua_tostring(L, 4);
  char letter = 0;
  if (event && std::strcmp(event, "line") == 0) {
    lua_Debug ar;
    // Level 0 is this C function and level 1 its caller, so level 2 is the code that caller was
    // called for.
    if (lua_getstack(L, 2, &ar) && lua_getinfo(L, "Sl", &ar)) {
      if (ar.currentline == kRemoteDebuggerHookLine && std::strcmp(ar.source, kRemoteDebuggerScript) == 0) {
        lua_Debug outer;
        // If there is no level 4, the debugger's own position is recorded.
        if (lua_getstack(L, 4, &outer) && lua_getinfo(L, "Sl", &outer)) ar = outer;
      }
      RecordLuaLine(ar.source, ar.currentline);
    }
    letter = 'l';
  } else if (event && std::strcmp(event, "call") == 0) {
    letter = 'c';
  } else if (event && (std::strcmp(event, "return") == 0 || std::strcmp(event, "tail return") == 0)) {
    letter = 'r';
  }
  // letter must be tested before strchr, which would find the terminating zero when asked for 0.
  // With mask "cr" a "line" event is still recorded above but not forwarded.
  if (lua_isfunction(L, 1) && letter && mask && std::strchr(mask, letter)) {
    // Drops the mask, leaving the hook with event and line as its two arguments.
    lua_settop(L, 3);
    lua_call(L, 2, 0);  // unprotected: the hook's errors reach the caller
  }
  return 0;
}

bool CheckCount(lua_State* L, int& n) {
  LuaCheckResult r = LuaCheckArgs<LuaArg::number>(L, &n);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return false;
  }
  return true;
}

int LuaBacktrace(lua_State* L) {
  int n = 0;
  if (!CheckCount(L, n)) return 0;
  // Leaves before any source file is read for output that would not be shown.
  if (!QTK::g_dcDebug.enabled) return 0;
  DumpLuaLineHistory(n, [](const char* text) { QTK::Debug::Print(&QTK::g_dcDebug, "%s", text); });
  return 0;
}

std::string g_dumpBuffer;

int LuaBacktraceDump(lua_State* L) {
  int n = 0;
  if (!CheckCount(L, n)) return 0;
  // The buffer outlives the call, so the previous dump is removed first; lua_pushlstring then
  // copies the new one into Lua.
  g_dumpBuffer.clear();
  DumpLuaLineHistory(n, [](const char* text) {
    g_dumpBuffer += text;
    g_dumpBuffer += "\n";
  });
  lua_pushlstring(L, g_dumpBuffer.data(), g_dumpBuffer.size());
  return 1;
}

void CrashHistory(QTK::u32 count, QTK::Debug::ScriptLineOutput output) {
  DumpLuaLineHistory(static_cast<int>(count), [output](const char* text) { output(text); });
}

}  // namespace

void RecordLuaLine(const char* chunkName, int line) {
  History& h = Ring();
  LineRecord& r = h.records[h.next];
  r.chunk = chunkName ? chunkName : "";
  r.line = line;
  // The slot may hold the text of an older line, which a dump would otherwise show for the new
  // one.
  r.text.clear();
  if (h.count < kLuaLineHistorySize) ++h.count;
  h.next = (h.next + 1) % kLuaLineHistorySize;
}

int GetLuaLineCount() { return Ring().count; }

void ClearLuaLineHistory() {
  History& h = Ring();
  for (LineRecord& r : h.records) r = LineRecord();
  h.next = h.count = 0;
}

void DumpLuaLineHistory(int n, const std::function<void(const char*)>& output) {
  History& h = Ring();
  if (h.count == 0) return;
  // A request below 1 shows the latest line, one above count shows all that is held.
  if (n < 1) n = 1;
  if (n > h.count) n = h.count;
  std::string lastFile;
  std::vector<std::string> lastLines;
  for (int i = h.next - n; i < h.next; ++i) {
    // Goes from oldest to newest across the wrap. In a ring of 100 with next 2 and n 5, i runs
    // from -3 to 1 and gives slots 97, 98, 99, 0, 1. Since n is at most the ring size, adding the
    // size once is enough to avoid a negative index.
    LineRecord& r = h.records[(i + kLuaLineHistorySize) % kLuaLineHistorySize];
    // Built text is kept, so a later dump repeats it even if the source file has changed since.
    if (r.text.empty()) BuildText(r, lastFile, lastLines);
    output(r.text.c_str());
  }
}

void RegisterLuaDebugHook() {
  lua_State* L = g_LuaState;
  if (!L) return;
  lua_register(L, "LuaLineDebugHook", LuaLineDebugHook);
  lua_register(L, "LuaBacktrace", LuaBacktrace);
  lua_register(L, "LuaBacktraceDump", LuaBacktraceDump);
  QTK::Debug::SetScriptLineHistory(&CrashHistory);
}

}  // namespace ZMB
