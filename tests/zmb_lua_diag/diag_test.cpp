/*
 * Checks the Lua line history and the script profiler by what they print. The fixture makes an
 * in-memory tree the global file system, then opens Lua and registers the hook functions; teardown
 * closes them in reverse. History tests record lines directly or through a hook and compare the
 * dump, whose text comes from the script files in the tree. Profiler tests feed in timings or
 * profile a real script, then search the HTML report, which is also written when Lua shuts down
 * with a profile held.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "zmb/lua/diag/luaLineHistory.h"
#include "zmb/lua/diag/luaProfiler.h"

using namespace ZMB;
using QTK::RCPtr;

namespace {

// An in-memory tree as the global file system, and the engine's Lua state.
class Diag : public ::testing::Test {
 protected:
  // The history is reached without a Lua state and would carry lines over from an earlier test, so
  // it is cleared here.
  void SetUp() override {
    m_mem = QTK::CreateMemFS();
    RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(m_mem.Get(), "");
    QTK::FS::Init(dispatch.Get());
    Put("scripts/a.lua", "local x = 1\r\nlocal y = 2\nreturn x + y\n");
    ClearLuaLineHistory();
    L = LuaInit();
    RegisterLuaDebugHook();
  }
  void TearDown() override {
    LuaDone();
    QTK::FS::Done();
  }
  void Put(const std::string& path, const std::string& text) {
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) m_mem->CreatePath(path.substr(0, slash).c_str());
    RCPtr<QTK::IBlock> b;
    m_mem->Open(b, path.c_str(), QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    b->SetSize(static_cast<QTK::u32>(text.size()));
    if (!text.empty()) b->Write(0, text.data(), static_cast<QTK::u32>(text.size()));
  }
  std::string Get(const std::string& path) {
    RCPtr<QTK::IBlock> b;
    m_mem->Open(b, path.c_str(), QTK::FS::fRead);
    std::string s(b->GetSize(), '\0');
    if (!s.empty()) b->Read(0, s.data(), b->GetSize());
    return s;
  }
  // A failed ASSERT_EQ returns from Run only; the calling test goes on with the failure recorded.
  void Run(const std::string& code) { ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1); }
  std::string DumpFromLua(int n) {
    lua_getglobal(L, "LuaBacktraceDump");
    lua_pushinteger(L, n);
    lua_call(L, 1, 1);
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
  }
  static std::vector<std::string> Dump(int n) {
    std::vector<std::string> out;
    DumpLuaLineHistory(n, [&](const char* t) { out.push_back(t); });
    return out;
  }
  RCPtr<QTK::CMemFS> m_mem;
  lua_State* L = nullptr;
};

}  // namespace

TEST_F(Diag, TheRingKeepsTheLastHundredLinesOldestFirst) {
  EXPECT_EQ(DumpFromLua(5), "");
  // 150 records are 50 more than the ring holds, so chunks 1 to 50 drop out and 51 to 150 stay.
  for (int i = 1; i <= 150; ++i) RecordLuaLine(("=chunk" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(GetLuaLineCount(), 100);
  std::vector<std::string> all = Dump(1000);
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all.front(), "[Inline source] =chunk51");
  EXPECT_EQ(all.back(), "[Inline source] =chunk150");
  // A count of 0 still gives one line, the newest, while the 1000 above is cut to the 100 held.
  EXPECT_EQ(Dump(0), std::vector<std::string>{"[Inline source] =chunk150"});
}

TEST_F(Diag, LinesAreReadBackFromTheirSourceFiles) {
  RecordLuaLine("@scripts/a.lua", 1);
  RecordLuaLine("@scripts/a.lua", 3);
  RecordLuaLine("@scripts/a.lua", 9);
  RecordLuaLine("@scripts/gone.lua", 4);
  RecordLuaLine("@scripts/a.lua", -1);
  EXPECT_EQ(Dump(5), (std::vector<std::string>{"scripts/a.lua (1): local x = 1\r", "scripts/a.lua (3): return x + y",
                                               "scripts/a.lua (9): [Line number outside of file range]",
                                               "scripts/gone.lua (4): [File read error]",
                                               "scripts/a.lua (-1): [Line number outside of file range]"}));
  EXPECT_EQ(DumpFromLua(2),
            "scripts/gone.lua (4): [File read error]\nscripts/a.lua (-1): [Line number outside of file range]\n");
}

TEST_F(Diag, TheLineHookRecordsAndPassesEventsOn) {
  Run("calls = {} function f(e, l) calls[#calls + 1] = e .. ':' .. tostring(l) end");
  // Called, as from a hook function, one level below the running code.
  Run("function hook(...) LuaLineDebugHook(...) end\n"
      "hook(f, 'line', 10, 'l')\nhook(f, 'line', 11, 'cr')\nhook(f, 'count', 12, 'lcr')\nhook(f, 'call', 13, 'c')");
  Run("result = table.concat(calls, ',')");
  lua_getglobal(L, "result");
  EXPECT_STREQ(lua_tostring(L, -1), "line:10,call:13");
  lua_pop(L, 1);
  EXPECT_EQ(GetLuaLineCount(), 2);
  // A real line hook over a script read from the virtual file system.
  ClearLuaLineHistory();
  Run("debug.sethook(function(e, l) LuaLineDebugHook(nil, e, l, '') end, 'l')");
  ASSERT_EQ(luaL_loadbuffer(L, "local x = 1\nlocal y = 2\nreturn x + y\n", 36, "@scripts/a.lua"), 0);
  lua_call(L, 0, 1);
  lua_pop(L, 1);
  Run("debug.sethook()");
  // Four records are the three script lines and the line that removed the hook, so the dump is
  // searched, not compared whole.
  const std::string dump = DumpFromLua(4);
  EXPECT_NE(dump.find("scripts/a.lua (1): local x = 1\r\nscripts/a.lua (2): local y = 2\n"
                      "scripts/a.lua (3): return x + y\n"),
            std::string::npos)
      << dump;
}

TEST_F(Diag, ProfileRowsAndTimes) {
  // The last two arguments are local and total seconds. Local times of 1, 2 and 3 ms give the sum
  // 6.000ms, the mean 2.000ms and the largest 3.000ms over 3 calls.
  AddScriptProfileCall("x.lua", "Update", 12, 0.001f, 0.001f);
  AddScriptProfileCall("x.lua", "Update", 12, 0.002f, 0.004f);
  AddScriptProfileCall("x.lua", "Update", 12, 0.003f, 0.006f);
  AddScriptProfileCall("=[C]", "print", -1, 0.0000005f, 1.5f);
  m_mem->CreatePath("AppData");
  WriteScriptProfileReport();
  const std::string html = Get("AppData/profile.html");
  EXPECT_EQ(html.rfind("\t<head>\n", 0), 0u);
  const size_t local = html.find("<a name = \"lua_local\"></a><br/>");
  const size_t total = html.find("<a name = \"lua_total\"></a><br/>");
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(total, std::string::npos);
  // Cut out between the two anchors, so that a match cannot come from the table of totals.
  const std::string localTable = html.substr(local, total - local);
  EXPECT_NE(localTable.find("<th colspan=\"4\">Local time\n"), std::string::npos);
  EXPECT_NE(localTable.find("Update - x.lua(12)\n\t\t\t</td>\n"), std::string::npos);
  EXPECT_NE(localTable.find("<td align = \"right\">\n3\t\t\t</td>\n"), std::string::npos);
  for (const char* t : {"3.000ms", "2.000ms", "6.000ms", "500ns"}) {
    EXPECT_NE(localTable.find("\t\t\t" + std::string(t) + "\n"), std::string::npos) << t;
  }
  EXPECT_NE(localTable.find("print - C/C++ export\n"), std::string::npos);
  EXPECT_NE(html.substr(total).find("1.500s"), std::string::npos);
  EXPECT_NE(html.find("<br/><hr/><br/>\n"), std::string::npos);
}

TEST_F(Diag, ProfilerFromScriptsAndTheReportAtShutdown) {
  m_mem->CreatePath("AppData");
  Run("function work(n) local s = 0 for i = 1, n do s = s + i end return s end");
  Run("profiler.start() for i = 1, 3 do work(1000) end tostring(1) profiler.stop()");
  // LuaDone drops the profile, so the records have to be read before it.
  ScriptProfile* p = GetScriptProfile();
  ASSERT_NE(p, nullptr);
  bool sawWork = false, sawC = false;
  for (const auto& [key, r] : p->records) {
    if (key.find("work - ") == 0) {
      sawWork = true;
      EXPECT_EQ(r.calls, 3u);
      EXPECT_GE(r.sumTotal, r.sumLocal);
    }
    if (key.find("=[C]") != std::string::npos) sawC = true;
  }
  EXPECT_TRUE(sawWork);
  EXPECT_TRUE(sawC);
  LuaDone();
  EXPECT_NE(Get("AppData/profile.html").find("work - "), std::string::npos);
  L = LuaInit();
}

TEST_F(Diag, NoProfilingNoReportAndFailuresAreOnlyLogged) {
  LuaDone();
  EXPECT_FALSE(m_mem->Exists("AppData/profile.html"));
  L = LuaInit();
  AddScriptProfileCall("x.lua", "f", 1, 0.0f, 0.0f);  // zero time: shares print as 0
  LuaDone();  // no AppData folder: the failure is logged, shutdown goes on
  EXPECT_EQ(GetScriptProfile(), nullptr);
  L = LuaInit();
  m_mem->CreatePath("AppData");
  Put("AppData/profile.html", "<a name=\"C\"></a>native");
  // With this flag set, the script report goes after the text already in the file instead of
  // replacing it.
  g_NativeProfileReportWritten = true;
  AddScriptProfileCall("x.lua", "f", 1, 0.0f, 0.0f);
  WriteScriptProfileReport();
  // The flag is global, and TearDown closes Lua with a profile still held, so it is reset before
  // that.
  g_NativeProfileReportWritten = false;
  const std::string html = Get("AppData/profile.html");
  EXPECT_EQ(html.rfind("<a name=\"C\"></a>native<br/>", 0), 0u) << html.substr(0, 80);
  EXPECT_NE(html.find("\t\t\t0.00%\n"), std::string::npos);
}
