// The engine's Lua state for one test: the global file system with the
// fixtures folder mounted at "data/", the console scripts' stand-in (the table
// UI collecting every console line into the global table `console`), and the
// test functions that scripts use to drive the checks.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/luaBase.h"

namespace ZMBTest {

// Registers the check functions of the scripts (checks.lua) and the point,
// box and object types they are made of.
void RegisterTestFunctions(lua_State* L);

class LuaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::CreateOSFileSystem(), "");
    dispatch->Mount(QTK::CreateTransFS(std::string(VOSTREL_TEST_DATA) + "/", QTK::CreateOSFileSystem()), "data");
    QTK::FS::Init(dispatch.Get());
    L = ZMB::LuaInit();
    lock = new QTK::CriticalSection::Scoped(ZMB::g_LuaLock);
    ZMB::SetConsoleGameContext(true);
    ASSERT_TRUE(ZMB::LuaRunString(
        "console = {}\n"
        "ui_ready = true\n"
        "UI = { IsInited = function() return ui_ready end,\n"
        "       AddConsoleLog = function(text, flag) console[#console + 1] = text end }",
        nullptr, L));
    RegisterTestFunctions(L);
    // Lines left queued by an earlier test of this process go now.
    ZMB::FlushConsoleLines();
    Console();
  }
  void TearDown() override {
    ZMB::SetConsoleGameContext(false);
    delete lock;
    ZMB::LuaDone();
    QTK::FS::Done();
  }

  // The console lines so far; clears them when asked.
  std::vector<std::string> Console(bool clear = true) {
    lua_getglobal(L, "console");
    std::vector<std::string> lines;
    ZMB::ReadStringVector(L, -1, lines);
    lua_pop(L, 1);
    if (clear) ZMB::LuaRunString("console = {}", nullptr, L);
    return lines;
  }

  // Runs a script of fixtures/scripts; its failure (a script error) shows.
  void RunScript(const char* name) {
    const int top = lua_gettop(L);
    const std::string path = std::string("data/scripts/") + name;
    const bool ok = ZMB::LuaRunFile(path.c_str(), L, nullptr, false);
    std::string error;
    if (!ok) error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, top);
    EXPECT_TRUE(ok) << error;
  }

  lua_State* L = nullptr;
  QTK::CriticalSection::Scoped* lock = nullptr;
};

}  // namespace ZMBTest
