/*
 * Exercises running Lua text and files, evaluating expressions with a default, setting constants,
 * pushing class properties, calling named script functions and converting stack values. The tests
 * share the fixture's state L, made anew for each test and used under its lock, and they read
 * error text back through Console(), which also empties the captured list by default. Many checks
 * compare the Lua stack height, because a slot left behind by a helper would shift the indices of
 * later code.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "qtk/sys/log/crDebug.h"
#include "zmb_lua_call/harness.h"

namespace ZMBTest {
namespace {

using CallTest = LuaFixture;

TEST_F(CallTest, RunStringRunsAndReportsErrorsOnTheConsole) {
  EXPECT_TRUE(ZMB::LuaRunString("x = 41 + 1", nullptr, L));
  EXPECT_EQ(ZMB::LuaEval<int>(0, "return x"), 42);
  // Drops the lines captured so far, so that the next read holds just the error of the failing
  // chunk.
  Console();
  EXPECT_FALSE(ZMB::LuaRunString("local y = 1\nerror('boom')", nullptr, L));
  EXPECT_EQ(lua_gettop(L), 0);
  const auto lines = Console();
  ASSERT_EQ(lines.size(), 1u);
  // The chunk is named by its own text: Lua shows its first line.
  EXPECT_EQ(lines[0], "[string \"local y = 1...\"]:2: boom");
  // A chunk that does not even compile is reported like a runtime error: one console line and a
  // clean stack.
  EXPECT_FALSE(ZMB::LuaRunString("this is not lua", nullptr, L));
  EXPECT_EQ(Console().size(), 1u);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CallTest, EnvironmentTableOfTheChunk) {
  EXPECT_TRUE(ZMB::LuaRunString("game = {}", nullptr, L));
  // The second argument names the table that serves as the chunk's globals. The assignment
  // therefore lands in game.mission, while the real global stays nil and LuaEval falls back to -1.
  EXPECT_TRUE(ZMB::LuaRunString("mission = 7", "game", L));
  EXPECT_EQ(ZMB::LuaEval<int>(0, "return game.mission"), 7);
  EXPECT_EQ(ZMB::LuaEval<int>(-1, "return mission"), -1);
  Console();
  EXPECT_FALSE(ZMB::LuaRunString("mission = 8", "nosuchtable", L));
  const auto lines = Console();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "the environment 'nosuchtable' is not a table");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CallTest, RunFileFromTheMountedFolder) {
  // The path is opened in lower case and the chunk keeps the caller's spelling.
  ASSERT_TRUE(ZMB::LuaRunFile("Data/Scripts/Results.lua", L, nullptr, true));
  // The results of a successful run stay on the stack in order, here 1 and "two", and the caller
  // has to remove them.
  ASSERT_EQ(lua_gettop(L), 2);
  EXPECT_EQ(lua_tointeger(L, 1), 1);
  EXPECT_STREQ(lua_tostring(L, 2), "two");
  lua_settop(L, 0);

  Console();
  // The last argument matters on failure: false leaves the error message for the caller, true
  // drops it. A successful run keeps its results even with true, as above.
  EXPECT_FALSE(ZMB::LuaRunFile("data/scripts/fails.lua", L, nullptr, false));
  ASSERT_EQ(lua_gettop(L), 1) << "the error message stays";
  EXPECT_STREQ(lua_tostring(L, 1), "[string \"data/scripts/fails.lua\"]:3: failed on purpose");
  EXPECT_EQ(Console(), std::vector<std::string>{"[string \"data/scripts/fails.lua\"]:3: failed on purpose"});
  lua_settop(L, 0);
  EXPECT_FALSE(ZMB::LuaRunFile("data/scripts/fails.lua", L, nullptr, true));
  EXPECT_EQ(lua_gettop(L), 0);

  // A missing file throws instead of returning false, so callers need a handler besides the check
  // of the result.
  EXPECT_THROW(ZMB::LuaRunFile("data/scripts/missing.lua", L, nullptr, true), QTK::FS::ExNotFound);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CallTest, EvalTypedReads) {
  struct IntCase {
    const char* code;
    int expected;
  };
  // Nil, load errors, runtime errors, tables and text without a leading number give the default
  // -5. Booleans read as 1 and 0. Text is read up to the first unfit character, so '12abc' is 12,
  // and a 0x or 0X prefix selects hexadecimal, so '0x1F' is 31.
  const IntCase ints[] = {
      {"return nil", -5},    {"return (", -5},       {"error('x')", -5},     {"return true", 1},
      {"return false", 0},   {"return '0x1F'", 31},  {"return '12abc'", 12}, {"return 'abc'", -5},
      {"return 7 * 6", 42},  {"return {}", -5},      {"return '0XfF'", 255}, {"return '-3'", -3},
  };
  for (const IntCase& c : ints) EXPECT_EQ(ZMB::LuaEval<int>(-5, "%s", c.code), c.expected) << c.code;
  EXPECT_FLOAT_EQ(ZMB::LuaEval<float>(-1.0f, "return 3"), 3.0f);
  EXPECT_FLOAT_EQ(ZMB::LuaEval<float>(-1.0f, "return '2.5'"), 2.5f);
  // Unlike the int read, the float read does not turn booleans into numbers, so the default comes
  // back.
  EXPECT_FLOAT_EQ(ZMB::LuaEval<float>(-1.0f, "return true"), -1.0f);
  EXPECT_EQ(ZMB::LuaEval<std::string>("def", "return 5"), "def") << "numbers are not text here";
  // The expected string needs its explicit length 3, since a plain literal would end at the zero
  // byte.
  EXPECT_EQ(ZMB::LuaEval<std::string>("def", "return 'a\\0b'"), std::string("a\0b", 3));
  // The arguments are formatted first, giving "return t[1]". Indexing the undefined t raises an
  // error, which again ends in the default.
  EXPECT_EQ(ZMB::LuaEval<std::string>("def", "return t[%d]", 1), "def");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CallTest, EvalRefusesAnOverlongExpression) {
  // Exactly 1,023 bytes still fit the buffer; one more is refused, not cut.
  std::string code = "return 9 --";
  // The padding follows "--" and is a Lua comment, so the length grows without changing the
  // result: 11 bytes of code plus 1,012 of padding.
  std::string fits = code + std::string(1023 - code.size(), 'x');
  EXPECT_EQ(ZMB::LuaEval<int>(0, "%s", fits.c_str()), 9);
  // Had the text been cut to fit, it would still evaluate to 9; the default 0 proves that it was
  // refused.
  EXPECT_EQ(ZMB::LuaEval<int>(0, "%sx", fits.c_str()), 0);
}

TEST_F(CallTest, EvalWithoutAStateGivesTheDefault) {
  // Same order as in TearDown: the lock goes before the state. Both are made again at the end,
  // because TearDown deletes the lock and calls LuaDone once more.
  delete lock;
  lock = nullptr;
  ZMB::LuaDone();
  EXPECT_EQ(ZMB::LuaEval<int>(3, "return 1"), 3);
  L = ZMB::LuaInit();
  lock = new QTK::CriticalSection::Scoped(ZMB::g_LuaLock);
}

TEST_F(CallTest, SetConstCreatesAndReusesTheTable) {
  ZMB::LuaSetConst(L, "A", 1);
  EXPECT_EQ(lua_gettop(L), 0);
  ZMB::LuaSetConst(L, "B", -2);
  EXPECT_EQ(lua_gettop(L), 0);
  // 1 * 10 - 2 gives 8 only if the second call added B to the existing table and kept A.
  EXPECT_EQ(ZMB::LuaEval<int>(0, "return const.A * 10 + const.B"), 8);
}

TEST_F(CallTest, ClassPropertyOrNil) {
  ASSERT_TRUE(ZMB::LuaRunString("game = { g_Classes = { House = { size = 4 } } }", nullptr, L));
  // The 99 marks the caller's part of the stack. The returned height, 1, is the one before the
  // push, so lua_settop(L, top) removes the property and keeps the marker.
  lua_pushinteger(L, 99);
  int top = ZMB::LuaPushClassProp(L, "House", QTK::StringId("size"));
  EXPECT_EQ(top, 1);
  EXPECT_EQ(lua_tointeger(L, -1), 4);
  lua_settop(L, top);
  top = ZMB::LuaPushClassProp(L, "Nowhere", QTK::StringId("size"));
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_settop(L, top);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
  ASSERT_TRUE(ZMB::LuaRunString("game = nil", nullptr, L));
  top = ZMB::LuaPushClassProp(L, "House", QTK::StringId("size"));
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_settop(L, top);
}

TEST_F(CallTest, NamedCallsGoThroughTheScriptsErrorHandler) {
  ASSERT_TRUE(ZMB::LuaRunString(
      "handled = {}\n"
      "__pcall_error_handler = function(e) handled[#handled + 1] = e return 'handled: ' .. e end\n"
      "Input = { OnKey = function(k) if k < 0 then error('bad key', 0) end return k * 2 end }\n"
      "function Double(x) return x + x end",
      nullptr, L));
  {
    // The call object looks up the function first; arguments are pushed after it, and Call gets
    // their number. Each object has its own block because the end of its scope restores the stack,
    // which is why the height is 0 afterwards without a lua_settop.
    ZMB::LuaNamedCall call(L, "Input", "OnKey");
    ASSERT_TRUE(call.IsFunction());
    lua_pushinteger(L, 21);
    ASSERT_TRUE(call.Call(1));
    EXPECT_EQ(lua_tointeger(L, -1), 42);
    EXPECT_EQ(lua_gettop(L), 1) << "the handler is removed, the result on top";
  }
  EXPECT_EQ(lua_gettop(L), 0);
  {
    ZMB::LuaNamedCall call(L, "Input", "OnKey");
    lua_pushinteger(L, -1);
    // On failure the top of the stack holds what the handler returned, not the raw error. The
    // script raises with level 0, so no position is added to the text.
    EXPECT_FALSE(call.Call(1));
    EXPECT_STREQ(lua_tostring(L, -1), "handled: bad key");
  }
  EXPECT_EQ(ZMB::LuaEval<std::string>("", "return handled[1]"), "bad key");
  {
    // A null table name looks the function up among the globals.
    ZMB::LuaNamedCall call(L, nullptr, "Double");
    lua_pushinteger(L, 4);
    ASSERT_TRUE(call.Call(1));
    EXPECT_EQ(lua_tointeger(L, -1), 8);
  }
  {
    ZMB::LuaNamedCall call(L, "NoTable", "OnKey");
    EXPECT_FALSE(call.IsFunction());
    // Calling a function that was not found returns false and raises nothing.
    EXPECT_FALSE(call.Call(0));
  }
  // Without a handler the call still runs protected, without a message handler.
  ASSERT_TRUE(ZMB::LuaRunString("__pcall_error_handler = nil", nullptr, L));
  {
    ZMB::LuaNamedCall call(L, "Input", "OnKey");
    lua_pushinteger(L, -1);
    EXPECT_FALSE(call.Call(1));
    EXPECT_STREQ(lua_tostring(L, -1), "bad key");
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CallTest, ConversionsLeaveTheOutValueOnFailure) {
  lua_pushnil(L);
  lua_pushstring(L, "none");
  lua_pushinteger(L, 5);
  int i = 77;
  float f = 7.5f;
  const char* s = "keep";
  EXPECT_FALSE(ZMB::LuaToInt(L, 1, i));
  EXPECT_FALSE(ZMB::LuaToInt(L, 2, i));
  EXPECT_EQ(i, 77);
  EXPECT_FALSE(ZMB::LuaToFloat(L, 2, f));
  EXPECT_EQ(f, 7.5f);
  // Slot 3 holds the number 5. Lua could convert it to text, but this conversion accepts strings
  // only, like the text form of LuaEval.
  EXPECT_FALSE(ZMB::LuaToCString(L, 3, s));
  EXPECT_STREQ(s, "keep");
  EXPECT_TRUE(ZMB::LuaToCString(L, 2, s));
  EXPECT_STREQ(s, "none");
  lua_settop(L, 0);
}

}  // namespace
}  // namespace ZMBTest
