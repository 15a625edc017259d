/*
 * Delivers console lines to the interface scripts, or queues them with their kind while the
 * console is not ready. ConsolePrint, ConsolePrintError and ConsoleEchoLog flush the queue before
 * handling their own line, so older lines come out first. The calls into the "UI" table go through
 * CallUI, which restores the Lua stack.
 */
#include "zmb/lua/console/luaConsole.h"

#include <deque>
#include <string>
#include <utility>

#include "qtk/sys/regex/dtRegex.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

QTK::DebugCategory g_dcConsole(0, "Console");

namespace {

// The kind decides the route at flush time: the first two also go to the debug log, while the echo
// kinds came from that log and go to the console alone.
enum LineKind { kError = 0, kPlain = 1, kEchoLog = 2, kEchoError = 3 };

std::deque<std::pair<int, std::string>> g_pending;
bool g_hasGameContext = false;

// Calls UI[function] with the pushed arguments, protected, with one result;
// the stack is restored. True when the call succeeded and its result is true.
bool CallUI(lua_State* L, const char* function, int nargs) {
  // The height below the arguments. With two arguments at 5 and 6, top is 4: UI lands at 7, the
  // function at 8 and is then moved to 5, so the final lua_settop clears everything on either
  // path.
  const int top = lua_gettop(L) - nargs;
  lua_getglobal(L, "UI");
  bool result = false;
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, function);
    lua_insert(L, top + 1);  // function below the arguments
    lua_pop(L, 1);           // UI
    if (lua_pcall(L, nargs, 1, 0) == 0) result = lua_toboolean(L, -1) != 0;
  }
  lua_settop(L, top);
  return result;
}

// The flag is tested first, so UI.IsInited is not called without a game context.
bool IsReady() { return g_hasGameContext && ConsoleIsInited(); }

// The debug log echo of a line printed now: a leading script location becomes
// the line's location.
void EchoToLog(const std::string& text) {
  if (!g_dcConsole.enabled) return;
  // Compiled once, on the first echo with the category enabled. A line "Data/unit.lua:12: bad"
  // matches the second pattern and is logged as "Data/unit.lua(12): bad".
  static const QTK::RCPtr<QTK::Regex> parens =
      QTK::Regex::Create("^([\\s\\w\\d\\\\/]+?\\.lua)\\((\\d+)\\)", QTK::Regex::kIgnoreCase);
  static const QTK::RCPtr<QTK::Regex> colon =
      QTK::Regex::Create("^([\\s\\w\\d\\\\/]+?\\.lua):(\\d+)", QTK::Regex::kIgnoreCase);
  for (const QTK::RCPtr<QTK::Regex>* regex : {&parens, &colon}) {
    QTK::RCPtr<QTK::Regex::MatchResults> results;
    (*regex)->FindAll(results, text.c_str());
    if (results->GetCount() == 0) continue;
    QTK::RCPtr<QTK::Regex::Match> match;
    results->GetMatch(match, 0);
    const std::string file = QTK::Regex::SubMatchToString(match->GetGroup(1));
    const int line = QTK::Regex::SubMatchToInt(match->GetGroup(2));
    // Points into text just behind the whole match, so it is valid only while text is.
    const char* rest = match->GetGroup(0).second;
    QTK::Debug::Print(&g_dcConsole, "%s(%d)%s", file.c_str(), line, rest);
    return;
  }
  QTK::Debug::Print(&g_dcConsole, "%s", text.c_str());
}

void PrintNow(const std::string& text) {
  ConsoleAddLog(text.c_str());
  EchoToLog(text);
}

}  // namespace

// Does not flush by itself; queued lines wait for the next print or flush.
void SetConsoleGameContext(bool exists) { g_hasGameContext = exists; }

bool ConsoleIsInited() {
  lua_State* L = g_LuaState;
  if (!L) return false;
  return CallUI(L, "IsInited", 0);
}

void ConsoleAddLog(const char* text) {
  if (!text) text = "";
  lua_State* L = g_LuaState;
  if (!L) return;
  lua_pushstring(L, text);
  lua_pushboolean(L, 1);
  CallUI(L, "AddConsoleLog", 2);
}

size_t GetPendingConsoleLineCount() { return g_pending.size(); }

void FlushConsoleLines() {
  if (g_pending.empty() || !IsReady()) return;
  while (!g_pending.empty()) {
    // Taken off first: a script called below may print and flush again.
    std::pair<int, std::string> entry = std::move(g_pending.front());
    g_pending.pop_front();
    if (entry.first == kError || entry.first == kPlain)
      PrintNow(entry.second);
    else
      ConsoleAddLog(entry.second.c_str());
  }
}

void ConsolePrint(const char* text) {
  if (!text) text = "";
  FlushConsoleLines();
  if (IsReady()) {
    PrintNow(text);
    return;
  }
  // The queue keeps its own copy, so the caller's buffer need not outlive the call.
  g_pending.emplace_back(kPlain, text);
  if (g_dcConsole.enabled) QTK::Debug::PrintError(&g_dcConsole, "%s", text);
}

void ConsolePrintError(const char* text) {
  if (!text) text = "";
  FlushConsoleLines();
  if (IsReady()) {
    PrintNow(text);
    return;
  }
  g_pending.emplace_back(kError, text);
  if (g_dcConsole.enabled) QTK::Debug::Print(&g_dcConsole, "%s", text);
}

void ConsoleEchoLog(const char* text) {
  if (!text) text = "";
  FlushConsoleLines();
  if (IsReady())
    ConsoleAddLog(text);
  else
    g_pending.emplace_back(kEchoLog, text);
}

void ConsoleEchoError(const char* text) {
  if (!text) text = "";
  if (IsReady())
    ConsoleAddLog(text);
  else
    g_pending.emplace_back(kEchoError, text);
}

}  // namespace ZMB
