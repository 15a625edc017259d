// The script link over the engine's Lua state: the interface scripts' calls and
// the running of script files, as the in-game interface and the base-script step
// use them.
#include "zmb/app/game/appLuaLink.h"

#include "zmb/lua/luaBase.h"
#include "zmb_app_game/doubles.h"

namespace ZMB::Test {
namespace {

// Puts a real CLuaScriptLink over a fresh Lua state in place of the link the shell fixture works
// with. The link is assigned last in SetUp, after the shell is ready and the state exists.
class LuaLinkTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_NE(LuaInit(), nullptr);
    g_ScriptLink = &lua;
  }
  void TearDown() override {
    LuaDone();
    ShellTest::TearDown();
  }
  // ASSERT_EQ in a helper returns from the helper only. A script that fails marks the test as
  // failed, but the test body goes on.
  void Run(const char* text) { ASSERT_EQ(luaL_dostring(g_LuaState, text), 0) << lua_tostring(g_LuaState, -1); }
  std::string Global(const char* name) {
    lua_getglobal(g_LuaState, name);
    // The text is copied before the pop, because lua_tostring points into memory that Lua may free
    // once the value has left the stack.
    std::string value = lua_isnil(g_LuaState, -1) ? "nil" : lua_tostring(g_LuaState, -1);
    lua_pop(g_LuaState, 1);
    return value;
  }

  CLuaScriptLink lua;
};

TEST_F(LuaLinkTest, InGameInterfaceCallsTheUITable) {
  // The variable starts as 'never', so both 'true' and 'false' prove that Show reached the script
  // with the right argument.
  Run("shown = 'never'\n"
      "UI = { ShowInGameInterface = function(on) shown = tostring(on) end,\n"
      "       IsShownInGameInterface = function() return shown == 'true' end }");
  InGameInterface ui;
  // The stack height is taken before the calls and compared after them: the link has to pop
  // whatever it pushed, or the stack would grow with each call.
  const int top = lua_gettop(g_LuaState);
  ui.Show(true);
  EXPECT_EQ(Global("shown"), "true");
  EXPECT_TRUE(ui.IsShown());
  ui.Show(false);
  EXPECT_EQ(Global("shown"), "false");
  EXPECT_FALSE(ui.IsShown());
  EXPECT_EQ(lua_gettop(g_LuaState), top);
}

// Whatever is wrong with the UI table, Show returns quietly, IsShown answers false, and the stack
// is back at its old height even after a script error.
TEST_F(LuaLinkTest, FailingOrMissingInterfaceScriptsAreIgnored) {
  InGameInterface ui;
  const int top = lua_gettop(g_LuaState);
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"no UI table", "UI = nil"},
      {"UI not a table", "UI = 5"},
      {"no functions", "UI = {}"},
      {"functions raise errors",
       "UI = { ShowInGameInterface = function() error('broken') end,"
       "       IsShownInGameInterface = function() error('broken') end }"},
      {"result is nil", "UI = { IsShownInGameInterface = function() return nil end }"},
  };
  for (const Case& c : cases) {
    Run(c.script);
    ui.Show(true);
    EXPECT_FALSE(ui.IsShown()) << c.name;
    EXPECT_EQ(lua_gettop(g_LuaState), top) << c.name;
  }
  Run("UI = { IsShownInGameInterface = function() return 0 end }");
  EXPECT_TRUE(ui.IsShown());  // any value but nil and false counts as shown
}

TEST_F(LuaLinkTest, BaseScriptRunsThroughTheFileSystem) {
  QTK::FS::CreatePath("data/ZMB");
  WriteFile("data/ZMB/autorun.lua", "autorun = 'ran'");
  // The step reaches the file through g_ScriptLink, which is the real link here, so the global set
  // by the script shows that the file was executed.
  LuaGameAutorun step;
  step.Begin();
  step.Step();
  EXPECT_TRUE(step.IsDone());
  EXPECT_EQ(Global("autorun"), "ran");

  std::string error;
  WriteFile("data/ZMB/autorun.lua", "this is not lua");
  EXPECT_FALSE(lua.RunFile("data/ZMB/autorun.lua", error));
  EXPECT_NE(error.find("data/ZMB/autorun.lua"), std::string::npos) << error;
  EXPECT_NE(error.find(":1:"), std::string::npos) << error;
  WriteFile("data/ZMB/autorun.lua", "error('stop here')");
  EXPECT_FALSE(lua.RunFile("data/ZMB/autorun.lua", error));
  EXPECT_NE(error.find("stop here"), std::string::npos) << error;
  EXPECT_FALSE(lua.RunFile("data/ZMB/missing.lua", error));
  EXPECT_NE(error.find("ExFileNotFound"), std::string::npos) << error;
  // Error messages arrive on the Lua stack, so an empty stack shows that they were removed as
  // well.
  EXPECT_EQ(lua_gettop(g_LuaState), 0);
}

// No fixture is used here, so the check also depends on earlier fixtures in the same process
// having put the link back.
TEST(LuaLinkWithoutState, IsTheLinkInstalledAtStart) { EXPECT_EQ(g_ScriptLink, GetLuaScriptLink()); }

// This test opens no Lua state. The call without a result has to return quietly, and the other two
// report the failure as false.
TEST(LuaLinkWithoutState, EveryCallFails) {
  CLuaScriptLink lua;
  std::string error;
  lua.CallUI("ShowInGameInterface", true);
  EXPECT_FALSE(lua.CallUIBool("IsShownInGameInterface"));
  EXPECT_FALSE(lua.RunFile("x.lua", error));
}

}  // namespace
}  // namespace ZMB::Test
