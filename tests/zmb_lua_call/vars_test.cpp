/*
 * Exercises engine variables that Lua scripts read, set and touch by name. The static variables
 * register themselves on construction; the tests change them through SetVar and TouchVar in script
 * or Set in C++, then compare value, changed flag and callback count. Failed calls are judged by
 * their console text. The variables outlive the single test, and the fixture resets the counter
 * and three flags but not the values, so a test hands its last values on to the next.
 */
#include "zmb/lua/vars/luaVars.h"

#include "zmb_lua_call/harness.h"

namespace ZMBTest {
namespace {

int g_calls = 0;
void Count(ZMB::LuaVar&) { ++g_calls; }

// Defined before main, as the engine's variables are.
ZMB::LuaInt s_int("test.Int", Count, 5);
// Differs from test.Int in case alone, which lets the lookup test show that names are
// case-sensitive.
ZMB::LuaInt s_intLower("test.int", nullptr, 6);
ZMB::LuaFloat s_float("test.Float", Count, 120.0f);
ZMB::LuaStr s_str("test.Str", Count, "abc");
ZMB::LuaInt s_other("other.X", nullptr, 1);

class VarsTest : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    ZMB::RegisterLuaVarFunctions();
    g_calls = 0;
    for (ZMB::LuaVar* v : {static_cast<ZMB::LuaVar*>(&s_int), static_cast<ZMB::LuaVar*>(&s_float),
                           static_cast<ZMB::LuaVar*>(&s_str)})
      v->changed = false;
  }
  bool Run(const char* code) { return ZMB::LuaRunString(code, nullptr, L); }
};

TEST_F(VarsTest, ScriptSideConversionsAndResults) { RunScript("vars.lua"); }

TEST_F(VarsTest, SetRuleChangedFlagAndCallback) {
  s_int.Set(5);
  // The and/or turns a truthy result into 1: setting an equal value still succeeds, though flag
  // and callback stay quiet.
  ASSERT_EQ(ZMB::LuaEval<int>(0, "return SetVar('test.Int', 5) and 1 or 0"), 1);
  EXPECT_FALSE(s_int.changed) << "an equal value changes nothing";
  EXPECT_EQ(g_calls, 0);
  // The string converts as hexadecimal, 0x10 to 16, which differs from 5 and so counts as a
  // change.
  ASSERT_EQ(ZMB::LuaEval<int>(0, "return SetVar('test.Int', '0x10') and 1 or 0"), 1);
  EXPECT_EQ(s_int.Get(), 16);
  EXPECT_TRUE(s_int.changed);
  EXPECT_EQ(g_calls, 1);
  s_int.changed = false;
  // TouchVar raises the flag and runs the callback without a new value. The flag was cleared just
  // before, so a true here comes from this call.
  ASSERT_TRUE(Run("TouchVar('test.Int')"));
  EXPECT_TRUE(s_int.changed);
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(s_int.Get(), 16);

  ASSERT_TRUE(Run("SetVar('test.Str', 'xyz')"));
  EXPECT_EQ(s_str.Get(), "xyz");
  EXPECT_EQ(g_calls, 3);
  s_str.Set("xyz");
  EXPECT_EQ(g_calls, 3) << "the string setter applies the set rule";
  s_str.Set("abc");
  EXPECT_EQ(g_calls, 4);

  // Two real changes, 120 to 2.5 and back to 120, take the count from 4 to 6.
  ASSERT_TRUE(Run("SetVar('test.Float', '2.5')"));
  EXPECT_FLOAT_EQ(s_float.Get(), 2.5f);
  ASSERT_TRUE(Run("SetVar('test.Float', 120)"));
  EXPECT_FLOAT_EQ(s_float.Get(), 120.0f);
  EXPECT_EQ(g_calls, 6);
}

TEST_F(VarsTest, FailuresReportAndChangeNothing) {
  struct Case {
    const char* code;
    const char* message;
  };
  // Each snippet gathers the call's results in r, so a length of 0 shows that the failed call
  // returned nothing, while the chunk itself still runs to its end.
  const Case cases[] = {
      {"r = {SetVar('test.Int')}", "SetVar(VarID, Value): Invalid number of arguments (2 expected)"},
      {"r = {SetVar('nope', 1)}", "SetVar(VarID, Value): Invalid VarID"},
      {"r = {SetVar(1, 1)}", "SetVar(VarID, Value): Invalid VarID"},
      {"r = {SetVar('test.Int', {})}", "SetVar(VarID, Value): Invalid Value"},
      {"r = {SetVar('test.Int', 'abc')}", "SetVar(VarID, Value): Invalid Value"},
      {"r = {SetVar('test.Str', 5)}", "SetVar(VarID, Value): Invalid Value"},
      {"r = {SetVar('test.Float', true)}", "SetVar(VarID, Value): Invalid Value"},
      {"r = {GetVar('nope')}", "GetVar(VarID): Invalid VarID"},
      {"r = {GetVar()}", "Invalid number of arguments - 1 expected, got 0"},
      {"r = {GetVar(5)}", "\narg 1 - 'string' expected, got 'number'."},
      {"r = {TouchVar('nope')}", "TouchVar(VarID): Invalid VarID"},
      {"r = {EnumVars({})}", "\narg 1 - 'string' expected, got 'table'."},
  };
  const std::string chunk = "[string \"r = {";
  for (const Case& c : cases) {
    // Throws away earlier output, so that lines[0] below belongs to this case.
    Console();
    ASSERT_TRUE(Run(c.code)) << c.code;
    EXPECT_EQ(ZMB::LuaEval<int>(-1, "return #r"), 0) << c.code;
    const auto lines = Console();
    ASSERT_GE(lines.size(), 4u) << c.code;
    const std::string& line = lines[0];
    EXPECT_EQ(line.compare(0, chunk.size(), chunk), 0) << line;
    const size_t at = line.find("\"]:1: function '");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string tail = line.substr(line.find("' - ", at) + 4);
    EXPECT_EQ(tail, c.message) << c.code;
    EXPECT_EQ(lines[1], "--- Called from : ---");
  }
  EXPECT_FALSE(s_int.changed);
  EXPECT_FALSE(s_str.changed);
  EXPECT_EQ(g_calls, 0);
}

TEST_F(VarsTest, RegistryLookupAndTakeOver) {
  EXPECT_EQ(ZMB::FindLuaVar("test.Int"), &s_int);
  EXPECT_EQ(ZMB::FindLuaVar("test.int"), &s_intLower);
  EXPECT_EQ(ZMB::FindLuaVar("TEST.INT"), nullptr);
  {
    ZMB::LuaInt first("test.Pair", nullptr, 0);
    {
      ZMB::LuaInt second("test.Pair", nullptr, 0);
      EXPECT_EQ(ZMB::FindLuaVar("test.Pair"), &second);
    }
    // The newer one's entry went with it; the older one's is not restored.
    EXPECT_EQ(ZMB::FindLuaVar("test.Pair"), nullptr);
  }
  {
    // Locals are destroyed in reverse order, so again goes first.
    ZMB::LuaInt temp("test.Temp", nullptr, 0);
    ZMB::LuaInt again("test.Temp", nullptr, 1);
  }
  EXPECT_EQ(ZMB::FindLuaVar("test.Temp"), nullptr) << "the older one left the newer entry alone, which then went";
}

}  // namespace
}  // namespace ZMBTest
