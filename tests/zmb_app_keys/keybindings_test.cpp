// Key bindings over a real Lua state and the terminal's target list, with the
// Control and Shift state supplied by the test.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qtk/sys/terminal/crTerminal.h"
#include "zmb/app/keys/appKeybindings.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/luaBase.h"

namespace ZMB::Test {
namespace {

namespace T = QTK::Terminal;
using Names = std::vector<std::string>;

// The key codes reported as held down. The bindings ask for Control and Shift through
// FakeKeyState, so a test sets modifiers here without a real keyboard.
std::set<QTK::u32> g_held;
bool FakeKeyState(QTK::u32 key) { return g_held.count(key) != 0; }

// Every prefix the bindings know, and the names of the keys the cases press.
const char* const kPrefixes[] = {"+shift-ctrl-", "ctrl-shift-", "shift-ctrl-", "+ctrl-", "ctrl-", "+shift-",
                                 "shift-", "+", "",  "ctrl-shift--", "shift-ctrl--", "ctrl--", "shift--", "-"};
// Only candidates built from one of the prefixes above and one of these names can be logged; a new
// case with another key needs its name added here.
const char* const kNames[] = {"a", "A", "SNAPSHOT", "CONTROL", "RETURN", "ENTER", "COMMA", "<", ","};

class Keybindings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(LuaInit(), nullptr);
    Detail::SetKeyStateQuery(&FakeKeyState);
    g_held.clear();
    // Registration needs the Lua state, so it comes after LuaInit.
    RegisterLuaKeybindings(g_LuaState);
    bindings = CreateKeybindings();
    T::AddTarget(bindings);
    // Added after the bindings and therefore asked second, so its count covers just the events
    // that the bindings let through.
    T::AddTarget(&behind);
    SetKeybindingsActive(true);
  }
  void TearDown() override {
    // This also takes the bindings off the target list, which is why only the other target is
    // removed by hand. It comes before LuaDone, so the bindings do not outlive the state they call
    // into.
    DestroyKeybindings();
    T::RemoveTarget(&behind);
    Detail::SetKeyStateQuery(nullptr);
    LuaDone();
  }

  void Run(const std::string& text) {
    ASSERT_EQ(luaL_dostring(g_LuaState, text.c_str()), 0) << lua_tostring(g_LuaState, -1);
  }
  // Binds every known prefix and name to a function that logs its name and
  // then fails, so that the search goes on and the log shows every candidate
  // tried, in order.
  void BindEverythingFailing() {
    // Both tables are replaced, so each case starts with an empty log.
    Run("tried = {}; keybindings = {}");
    for (const char* prefix : kPrefixes)
      for (const char* name : kNames) {
        // The names go into Lua long brackets of level two, which take commas, '<' and '--' as
        // they are. The space after the first index bracket is needed, since two brackets in a row
        // would themselves begin a long string.
        const std::string full = std::string(prefix) + name;
        Run("keybindings[ [==[" + full + "]==] ] = function() tried[#tried + 1] = [==[" + full +
            "]==]; error('refused') end");
      }
  }
  Names Tried() {
    Names names;
    lua_getglobal(g_LuaState, "tried");
    // Lua lists start at 1, and the first nil marks the end.
    for (int i = 1;; ++i) {
      lua_rawgeti(g_LuaState, -1, i);
      if (lua_isnil(g_LuaState, -1)) break;
      names.emplace_back(lua_tostring(g_LuaState, -1));
      lua_pop(g_LuaState, 1);
    }
    // The loop breaks with the nil still on the stack above the table, so two values have to go.
    lua_pop(g_LuaState, 2);
    return names;
  }
  std::string Global(const char* name) {
    lua_getglobal(g_LuaState, name);
    // lua_isstring is also true for numbers, so a counter such as hits comes back as the text 0 or
    // 1.
    std::string value = lua_isstring(g_LuaState, -1) ? lua_tostring(g_LuaState, -1) : "nil";
    lua_pop(g_LuaState, 1);
    return value;
  }

  struct Behind : T::Target {
    QTK::i32 OnKeyboard(const T::KeyboardEvent&) override {
      ++keys;
      // Passing the event on keeps the result of the dispatch dependent on the bindings alone.
      return T::kContinue;
    }
    int keys = 0;
  } behind;
  CKeybindings* bindings = nullptr;
};

struct OrderCase {
  const char* what;
  std::set<QTK::u32> held;
  QTK::u32 kind;
  QTK::u32 key;
  QTK::u16 character;
  QTK::u8 repeat;
  // The full binding names in the order they are looked up, repeats included.
  Names expected;
};

// Candidates come in groups, one prefix at a time, with the key's names inside each group. The '+'
// group depends on a repeat count of 0, so releases have it too. After it come the plain forms for
// a press or those with an extra '-' for a release. Releasing Ctrl+A thus tries +ctrl-a and
// +ctrl-A, then ctrl--a and ctrl--A. With both modifiers held, the later forms are tried in both
// spellings, ctrl-shift first.
TEST_F(Keybindings, CandidateOrderFollowsModifiersAndEventKind) {
  const OrderCase cases[] = {
      {"first press of Ctrl+Shift+A",
       {0x10, 0x11},
       T::kKeyDown,
       0x41,
       'A',
       0,
       {"+shift-ctrl-a", "+shift-ctrl-A", "+shift-ctrl-A", "ctrl-shift-a", "ctrl-shift-A", "ctrl-shift-A",
        "shift-ctrl-a", "shift-ctrl-A", "shift-ctrl-A"}},
      {"auto-repeat of Ctrl+Shift+A skips the first-press form",
       {0x10, 0x11},
       T::kKeyDown,
       0x41,
       'A',
       1,
       {"ctrl-shift-a", "ctrl-shift-A", "ctrl-shift-A", "shift-ctrl-a", "shift-ctrl-A", "shift-ctrl-A"}},
      {"release of Ctrl+Shift+A",
       {0x10, 0x11},
       T::kKeyUp,
       0x41,
       'A',
       0,
       {"+shift-ctrl-a", "+shift-ctrl-A", "+shift-ctrl-A", "ctrl-shift--a", "ctrl-shift--A", "ctrl-shift--A",
        "shift-ctrl--a", "shift-ctrl--A", "shift-ctrl--A"}},
      {"release of Ctrl+A", {0x11}, T::kKeyUp, 0x41, 'A', 0, {"+ctrl-a", "+ctrl-A", "+ctrl-A", "ctrl--a", "ctrl--A", "ctrl--A"}},
      {"press of Shift+A", {0x10}, T::kKeyDown, 0x41, 'A', 0, {"+shift-a", "+shift-A", "+shift-A", "shift-a", "shift-A", "shift-A"}},
      {"auto-repeat of A", {}, T::kKeyDown, 0x41, 'A', 1, {"a", "A", "A"}},
      {"release of A", {}, T::kKeyUp, 0x41, 'A', 0, {"+a", "+A", "+A", "-a", "-A", "-A"}},
      {"Alt plays no part", {0x12}, T::kKeyDown, 0x41, 'A', 0, {"+a", "+A", "+A", "a", "A", "A"}},
      {"release of Print Screen has no '-'", {}, T::kKeyUp, 0x2C, 0, 0, {"+SNAPSHOT", "SNAPSHOT"}},
      {"Control alone is not Ctrl held", {0x11}, T::kKeyDown, 0x11, 0, 0, {"+CONTROL", "CONTROL"}},
      {"Return has two names in table order", {}, T::kKeyDown, 0x0D, '\r', 0, {"+RETURN", "+ENTER", "RETURN", "ENTER"}},
      {"a comma in the name list stays a name", {}, T::kKeyDown, 0xBC, ',', 0,
       {"+COMMA", "+<", "+,", "+,", "COMMA", "<", ",", ","}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    BindEverythingFailing();
    g_held = c.held;
    // Every candidate fails, so nothing handles the key and it passes on.
    EXPECT_EQ(T::DispatchKeyboardEvent(c.kind, c.key, c.character, c.repeat), T::kContinue);
    EXPECT_EQ(Tried(), c.expected);
  }
  // Each refused call raises an error, so an empty stack shows that the messages were removed too.
  EXPECT_EQ(lua_gettop(g_LuaState), 0);
}

TEST_F(Keybindings, FirstWorkingBindingHandlesTheKeyAndStopsIt) {
  Run("log = ''\n"
      "keybindings = { ['+a'] = function() log = log .. 'first;'; error('broken') end,\n"
      "                ['+A'] = function() log = log .. 'second;' end,\n"
      "                ['a'] = function() log = log .. 'never;' end,\n"
      "                ['RETURN'] = 5, ['ENTER'] = function() log = log .. 'enter;' end }");
  // Lines may already be waiting from earlier work, so the test looks for growth and not for a
  // fixed count.
  const size_t linesBefore = GetPendingConsoleLineCount();
  // The error in '+a' does not count as handling the key: the search goes on to '+A', which
  // succeeds and consumes the event, so the plain 'a' is not reached.
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyDown, 0x41, 'A', 0), T::kConsumed);
  EXPECT_EQ(Global("log"), "first;second;");
  EXPECT_EQ(behind.keys, 0);
  // The failing binding was reported on the console (queued while it is not ready).
  EXPECT_GT(GetPendingConsoleLineCount(), linesBefore);
  // Auto-repeat: the first-press forms are skipped and "a" is the first bound name.
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyDown, 0x41, 'A', 1), T::kConsumed);
  EXPECT_EQ(Global("log"), "first;second;never;");
  // A value that is not a function does not match; the next name does.
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyDown, 0x0D, '\r', 1), T::kConsumed);
  EXPECT_EQ(Global("log"), "first;second;never;enter;");
  // Unbound key and character events pass on.
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyDown, 0x42, 'B', 0), T::kContinue);
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyChar, T::kNoKey, 'a', 0), T::kContinue);
  // The two are the unbound B and the character event; the three presses consumed before them did
  // not get this far.
  EXPECT_EQ(behind.keys, 2);
  EXPECT_EQ(lua_gettop(g_LuaState), 0);
}

TEST_F(Keybindings, WithoutTableOrWhileInactiveEveryKeyPassesOn) {
  Run("keybindings = nil");
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyDown, 0x41, 'A', 0), T::kContinue);
  Run("keybindings = 'not a table'");
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyDown, 0x41, 'A', 0), T::kContinue);
  Run("hits = 0; keybindings = { A = function() hits = hits + 1 end }");
  SetKeybindingsActive(false);
  // With a repeat count of 1 the plain name A would match, so only the inactive state keeps the
  // function from running.
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyDown, 0x41, 'A', 1), T::kContinue);
  EXPECT_EQ(Global("hits"), "0");
  // Two events came while there was no usable table and one while the bindings were inactive.
  EXPECT_EQ(behind.keys, 3);
  EXPECT_FALSE(CallKeyBinding("missing"));
  // A direct call by name does not look at the active switch: the bindings are still off here, and
  // hits goes from 0 to 1.
  EXPECT_TRUE(CallKeyBinding("A"));
  EXPECT_EQ(Global("hits"), "1");
}

TEST_F(Keybindings, ScriptsSwitchTheBindings) {
  // The wrong calls are made while the bindings are off. Accepting 1 as true, or ignoring the
  // extra argument, would switch them on and turn r3 into true.
  Run("r1 = tostring(game.AreKeybindingsActive())\n"
      "game.KeybindingsActivate(false)\n"
      "r2 = tostring(game.AreKeybindingsActive())\n"
      // Wrong calls are reported and change nothing.
      "game.KeybindingsActivate()\n"
      "game.KeybindingsActivate(1)\n"
      "game.KeybindingsActivate(true, true)\n"
      "r3 = tostring(game.AreKeybindingsActive())\n"
      "game.KeybindingsActivate(true)\n"
      "r4 = tostring(game.AreKeybindingsActive())\n");
  EXPECT_EQ(Global("r1"), "true");
  EXPECT_EQ(Global("r2"), "false");
  EXPECT_EQ(Global("r3"), "false");
  EXPECT_EQ(Global("r4"), "true");
  EXPECT_TRUE(IsKeybindingsActive());
}

TEST(KeybindingsInstance, OneInstanceThatLeavesTheTargetList) {
  EXPECT_EQ(GetKeybindings(), nullptr);
  EXPECT_FALSE(IsKeybindingsActive());
  // The request is dropped and not kept for later, as the instance created next is still inactive.
  SetKeybindingsActive(true);  // nothing without an instance
  CKeybindings* k = CreateKeybindings();
  // A second create returns the existing instance, so a single destroy is enough at the end.
  EXPECT_EQ(CreateKeybindings(), k);
  EXPECT_EQ(GetKeybindings(), k);
  EXPECT_FALSE(IsKeybindingsActive());  // created inactive
  T::AddTarget(k);
  ASSERT_EQ(T::GetTargets().size(), 1u);
  // Without a Lua state nothing matches, also while active.
  SetKeybindingsActive(true);
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyDown, 0x41, 'A', 0), T::kContinue);
  EXPECT_EQ(k->OnMouse({}), T::kContinue);
  EXPECT_EQ(k->OnSystem(0), T::kContinue);
  // The test does not call RemoveTarget, so the empty list below shows that the instance removes
  // itself. Otherwise the next dispatch would go to a deleted object.
  DestroyKeybindings();
  EXPECT_TRUE(T::GetTargets().empty());
  EXPECT_EQ(GetKeybindings(), nullptr);
  DestroyKeybindings();  // nothing the second time
}

}  // namespace
}  // namespace ZMB::Test
