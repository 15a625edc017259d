/*
 * Times script function calls through Lua's call and return hooks and turns the sums into an HTML
 * report. Hook pushes a Frame on each call event; on a return Close pops it, hands its time to the
 * enclosing frame and adds it to the record in g_profile. Frames live only between start and stop,
 * while the records last until FinishScriptProfile has tried to write them out and deletes the
 * store. Records from several start and stop rounds therefore add up in one report.
 */
#include "zmb/lua/diag/luaProfiler.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "qtk/fs/blkStream.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"

namespace ZMB {

bool g_NativeProfileReportWritten = false;

namespace {

ScriptProfile* g_profile = nullptr;
QTK::DebugCategory g_dcScriptProfiler(0, "ScriptProfiler");

// ---------------------------------------------------------------------------
// Timing through the call and return hooks. Each thread of the state keeps its
// own stack of open calls.

struct Frame {
  double start;
  double children = 0;  // time spent in calls made from this one
  std::string source, name;
  int lineDefined;
};

// Keyed by thread because coroutines interleave: a return in one must not pop a frame that another
// opened.
std::unordered_map<lua_State*, std::vector<Frame>> g_stacks;
bool g_running = false;

// Seconds on a steady clock, so a change of the system time cannot distort a duration.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Clean(std::string s) {
  for (char& c : s) {
    if (c == '|' || c == '\n') c = ' ';
  }
  return s;
}

// The function's name as the report shows it: its own name, or for an unnamed C
// function "called from" its caller, for an unnamed Lua function source:line.
void Describe(lua_State* L, lua_Debug* ar, Frame& f) {
  lua_getinfo(L, "nS", ar);
  f.source = ar->source ? ar->source : "?";
  // Lua marks a chunk loaded from a file with a leading '@'. The "=[C]" of C functions stays as it
  // is, since Row searches for it.
  if (!f.source.empty() && f.source[0] == '@') f.source.erase(0, 1);
  f.lineDefined = ar->linedefined;
  if (ar->name) {
    f.name = Clean(ar->name);
  } else if (ar->what && std::strcmp(ar->what, "C") == 0) {
    lua_Debug caller;
    // Level 0 is the function being entered, so level 1 is its caller.
    if (lua_getstack(L, 1, &caller) && lua_getinfo(L, "n", &caller) && caller.name) {
      f.name = Clean(std::string("called from ") + caller.name);
    } else {
      f.name = "top level";
    }
  } else {
    f.name = Clean(QTK::FormatString("%s:%i", f.source.c_str(), ar->linedefined));
  }
  f.source = Clean(f.source);
}

// Needs a non-empty stack. With start 10, children 3 and now 15, total is 5 and local is 2, and
// the enclosing frame gets 5 more in children. It gets the full total, so deeper calls are already
// included and must not be added again.
void Close(std::vector<Frame>& stack, double now) {
  Frame f = std::move(stack.back());
  stack.pop_back();
  const double total = now - f.start;
  // The clamp keeps rounding in the summed child times from giving a negative local time.
  const double local = std::max(0.0, total - f.children);
  if (!stack.empty()) stack.back().children += total;
  AddScriptProfileCall(f.source.c_str(), f.name.c_str(), f.lineDefined, static_cast<float>(local),
                       static_cast<float>(total));
}

void Hook(lua_State* L, lua_Debug* ar) {
  const double now = Now();
  std::vector<Frame>& stack = g_stacks[L];
  if (ar->event == LUA_HOOKCALL) {
    Frame f;
    f.start = now;
    Describe(L, ar, f);
    stack.push_back(std::move(f));
  } else if (ar->event == LUA_HOOKRET || ar->event == LUA_HOOKTAILRET) {
    // A function entered before the hook was set has no frame; the first such return is that of
    // profiler.start itself.
    if (stack.empty()) return;
    // A tail return stands for a caller replaced by its tail call. Lua has no function information
    // for it, so the top frame is closed unchecked.
    if (ar->event == LUA_HOOKRET) {
      // Calls left open by an error close when an enclosing function returns.
      lua_getinfo(L, "S", ar);
      std::string source = ar->source ? ar->source : "?";
      if (!source.empty() && source[0] == '@') source.erase(0, 1);
      source = Clean(source);
      // If A called B, B called C and the return of A arrives next, C and B are closed here and A
      // below. The bottom frame is never compared, so one is always left for the last Close.
      while (stack.size() > 1 &&
             (stack.back().source != source || stack.back().lineDefined != ar->linedefined)) {
        Close(stack, now);
      }
    }
    Close(stack, now);
  }
}

int ProfilerStart(lua_State* L) {
  if (!g_running) {
    CreateScriptProfile();
    g_stacks.clear();
    // A coroutine created from now on inherits the hook from the thread that creates it.
    lua_sethook(L, Hook, LUA_MASKCALL | LUA_MASKRET, 0);
    g_running = true;
  }
  lua_pushboolean(L, 1);
  return 1;
}

int ProfilerStop(lua_State* L) {
  if (g_running) {
    lua_sethook(L, nullptr, 0, 0);
    // Calls still open (the one running stop itself among them) are closed now.
    const double now = Now();
    // Innermost frames go first, so each total reaches its caller before that caller is closed.
    for (auto& [thread, stack] : g_stacks) {
      while (!stack.empty()) Close(stack, now);
    }
    g_stacks.clear();
    g_running = false;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The report.

std::string TimeText(float seconds) {
  // Picks the largest unit that gives at least 1: 1.5 becomes "1.500s", 0.0025 "2.500ms", and 0
  // falls through to "0ns".
  const double t = seconds;
  if (t >= 1) return QTK::FormatString("%.3fs", t);
  if (t * 1000 >= 1) return QTK::FormatString("%.3fms", t * 1000);
  if (t * 1e6 >= 1) return QTK::FormatString("%.0fus", t * 1e6);
  return QTK::FormatString("%.0fns", t * 1e9);
}

class Writer {
 public:
  explicit Writer(QTK::RCPtr<QTK::IWriteStream> stream) : m_stream(stream) {}
  void operator()(const std::string& text) { m_stream->Write(text.data(), static_cast<QTK::u32>(text.size())); }

 private:
  QTK::RCPtr<QTK::IWriteStream> m_stream;
};

const char* const kLinks =
    "<a href = \"#C\" >C functions  </a> <br/> <a href = \"#lua_local\" >lua script:local time  </a> <br/> "
    "<a href = \"#lua_total\" >lua script:total time</a><br/>";

// Leaves the table open; the caller adds the rows and the closing tag.
void TableHead(Writer& w, const char* title) {
  w("\t<table width=\"100%\" border=\"1\" cellpadding=\"2\">\n");
  w("\t\t<tr>\n");
  w("\t\t\t<th style=\"width:35%\" class=\"alleft\" rowspan=\"2\">Script Function Name\n\t\t\t</th>\n");
  w("<th style=\"width:10%\" rowspan=\"2\">Percent\n\t\t\t</th>\n");
  w("<th style=\"width:10%\" rowspan=\"2\">Function calls\n\t\t\t</th>\n");
  w("<th colspan=\"4\">");
  w(title);
  w("\n\t\t\t</th>\n");
  w("\t\t<tr>\n");
  w("\t\t\t<th style=\"width:15%\">Max\n\t\t\t</th>\n");
  w("\t\t\t<th style=\"width:15%\">Avg\n\t\t\t</th>\n");
  w("\t\t\t<th style=\"width:15%\">Total\n\t\t\t</th>\n");
  w("\t\t</tr>\n");
}

void TimeCell(Writer& w, float t) { w("\t\t\t<td align = \"right\">\n\t\t\t" + TimeText(t) + "\n\t\t\t</td>\n"); }

void Row(Writer& w, const std::string& key, const ScriptProfileRecord& r, bool local, double totalTime) {
  const float max = local ? r.maxLocal : r.maxTotal;
  const float sum = local ? r.sumLocal : r.sumTotal;
  std::string name = key;
  const size_t c = name.find("=[C]");
  // The key "print - =[C]" is shown as "print - C/C++ export"; the minimum keeps the replaced
  // length within the string.
  if (c != std::string::npos) name.replace(c, std::min<size_t>(5, name.size() - c), "C/C++ export");
  w("\t\t<tr>\n");
  w("\t\t\t<td align = \"left\">\n" + name + "\n\t\t\t</td>\n");
  // With no measurable time at all every share is shown as 0.
  const double percent = totalTime > 0 ? sum / totalTime * 100.0 : 0.0;
  w("\t\t\t<td align =\"right\">\n" + QTK::FormatString("\t\t\t%.2f%%\n", percent) + "\t\t\t</td>\n");
  w("\t\t\t<td align = \"right\">\n" + QTK::FormatString("%d", static_cast<int>(r.calls)) + "\t\t\t</td>\n");
  TimeCell(w, max);
  TimeCell(w, r.calls ? sum / static_cast<float>(r.calls) : 0.0f);
  TimeCell(w, sum);
  w("\t\t</tr>\n");
}

}  // namespace

ScriptProfile* GetScriptProfile() { return g_profile; }

void CreateScriptProfile() {
  // A failed allocation leaves the pointer null, so callers check it again.
  if (!g_profile) g_profile = new (std::nothrow) ScriptProfile();
}

void AddScriptProfileCall(const char* source, const char* function, QTK::i32 lineDefined, float localSeconds,
                          float totalSeconds) {
  CreateScriptProfile();
  if (!g_profile) return;
  // Lua gives C functions line -1, so their key has no line: "print - =[C]" against "update -
  // a.lua(12)". Calls with equal keys share one record.
  const std::string key = lineDefined == -1
                              ? std::string(function) + " - " + source
                              : std::string(function) + " - " + source + "(" + std::to_string(lineDefined) + ")";
  ScriptProfileRecord& r = g_profile->records[key];
  r.calls += 1;
  r.sumLocal += localSeconds;
  r.sumTotal += totalSeconds;
  r.maxLocal = std::max(r.maxLocal, localSeconds);
  r.maxTotal = std::max(r.maxTotal, totalSeconds);
}

void WriteScriptProfileReport() {
  if (!g_profile || g_profile->records.empty()) return;
  double totalTime = 0;
  // Local times do not overlap, so their sum counts nothing twice: A with 2 of its own calling B
  // for 3 gives 5. Shares in the total-time table can add up to more than 100%, here 100% and 60%.
  for (const auto& [key, r] : g_profile->records) totalTime += r.sumLocal;
  // A copy, because the map is fixed in key order and the rows are sorted twice.
  std::vector<std::pair<std::string, ScriptProfileRecord>> rows(g_profile->records.begin(),
                                                               g_profile->records.end());
  const char* path = "AppData/profile.html";
  // A file left by an earlier run is truncated, because the flag is false until the native report
  // is written in this one.
  const bool append = QTK::FS::Exists(path) && g_NativeProfileReportWritten;
  QTK::RCPtr<QTK::IBlock> file =
      QTK::FS::Open(path, append ? (QTK::FS::fWrite | QTK::FS::fShareWrite)
                                 : (QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate | QTK::FS::fShareWrite));
  QTK::RCPtr<QTK::IWriteStream> stream = QTK::CreateWriteStream(file);
  // Moves past the existing report, which would otherwise be overwritten from its start.
  if (append) stream->Skip(file->GetSize());
  Writer w(stream);
  if (append) {
    w("<br/>");
  } else {
    w("\t<head>\n\t\t<style type=\"text/css\">\n\t\t\tbody { font-family: Tahoma; font-size: 9pt; background-color: "
      "white; } table { font-family: Tahoma; font-size: 9pt; text-align=\"center\"; border: 1px solid; "
      "border-collapse: collapse; border-color: #333; } td { border: 1px solid;  border-color: #333;} th{ "
      "font-size: 11 pt; background-color: #EEEEEE; border-color: #333; }th.alleft { text-align=\"left\"; "
      "}</style>\n\t</head>\n");
  }
  for (bool local : {true, false}) {
    // Being stable, the first sort keeps equal rows in key order, and the second keeps them in
    // local-time order.
    std::stable_sort(rows.begin(), rows.end(), [local](const auto& a, const auto& b) {
      return local ? a.second.sumLocal > b.second.sumLocal : a.second.sumTotal > b.second.sumTotal;
    });
    w(kLinks);
    w(local ? "<a name = \"lua_local\"></a><br/>" : "<a name = \"lua_total\"></a><br/>");
    TableHead(w, local ? "Local time" : "Total time");
    for (const auto& [key, r] : rows) Row(w, key, r, local, totalTime);
    w("\t\t<pr/>\n");
    w("\t</table>\n");
    w("<br/><hr/><br/>\n");
  }
}

void FinishScriptProfile() {
  if (!g_profile) return;
  try {
    WriteScriptProfileReport();
  } catch (const QTK::Exception& e) {
    // Shutdown goes on: a report that cannot be written is not worth the run.
    QTK_LOG_ERROR(g_dcScriptProfiler, "Cannot write AppData/profile.html: %s\n", e.What().c_str());
  }
  // Reached after a logged write failure too, so the records are dropped either way.
  delete g_profile;
  g_profile = nullptr;
  g_running = false;
  g_stacks.clear();
}

int OpenProfilerLibrary(lua_State* L) {
  static const luaL_Reg functions[] = {{"start", ProfilerStart}, {"stop", ProfilerStop}, {nullptr, nullptr}};
  luaL_register(L, "profiler", functions);
  // luaL_register leaves the library table on the stack; popping it restores the caller's stack.
  lua_pop(L, 1);
  return 0;
}

}  // namespace ZMB
