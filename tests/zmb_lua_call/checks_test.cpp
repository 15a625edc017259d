/*
 * Checks the validation of Lua arguments, driven by a script as well as from C with a stack built
 * by hand. The C tests compare messages word for word and look at what happens to out values and
 * stack height when a check fails.
 */
#include "zmb_lua_call/harness.h"

namespace ZMBTest {
namespace {

using ChecksTest = LuaFixture;

TEST_F(ChecksTest, ScriptDrivenChecksReportAndReturnNothing) { RunScript("checks.lua"); }

TEST_F(ChecksTest, CountAndTypeMessagesFromC) {
  int a = 1, b = 2;
  ZMB::LuaCheckResult r = ZMB::LuaCheckArgs<ZMB::LuaArg::number>(L, &a);
  EXPECT_EQ(r.message, "Invalid number of arguments - 1 expected, got 0");
  EXPECT_EQ(r.state, L);
  EXPECT_EQ(a, 1) << "no type check runs after a count failure";

  lua_pushstring(L, "1");
  lua_newtable(L);
  // Both mismatches are gathered into one message, each on its own line. The string "1" is refused
  // although Lua itself would convert it to a number.
  r = ZMB::LuaCheckArgs<ZMB::LuaArg::number, ZMB::LuaArg::number>(L, &a, &b);
  EXPECT_EQ(r.message,
            "\narg 1 - 'number' expected, got 'string'.\narg 2 - 'number' expected, got 'table'.");
  // Once type checks run, a refused argument sets its out value to 0, whereas the count failure
  // above left a at 1.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(lua_gettop(L), 2) << "checks leave the stack as it was";
  lua_settop(L, 0);

  std::string message = "old";
  EXPECT_TRUE(ZMB::LuaCheckArgCount<0>(L, message));
  EXPECT_EQ(message, "old");
  lua_pushinteger(L, 1);
  EXPECT_FALSE(ZMB::LuaCheckArgCount<3>(L, message));
  EXPECT_EQ(message, "Invalid number of arguments - 3 expected, got 1");
  // Slot 2 lies above the top of the stack and so counts as none; slot 1 holds a number.
  EXPECT_EQ(ZMB::LuaCheckNone(L, 2), "");
  EXPECT_EQ(ZMB::LuaCheckNone(L, 1), "\narg 1 - 'none' expected, got 'number'.");
  lua_settop(L, 0);
}

TEST_F(ChecksTest, IntMapRefusesBadPairsAndRestoresTheStack) {
  ASSERT_EQ(luaL_dostring(L, "return {[1] = 2, [3] = 'x'}"), 0);
  // The pair 9, 9 shows that old content is cleared even on failure. One good pair may remain, as
  // Lua fixes no order for traversing a table.
  std::map<int, int> map{{9, 9}};
  EXPECT_FALSE(ZMB::ReadIntMap(L, -1, map));
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_LE(map.size(), 1u);
  EXPECT_EQ(map.count(9), 0u);
  lua_pushinteger(L, 4);
  EXPECT_FALSE(ZMB::ReadIntMap(L, -1, map)) << "a number is not a table";
  lua_settop(L, 0);
}

TEST_F(ChecksTest, TaggedUserdataNeedsTheRegisteredMetatable) {
  ZMB::LuaPushPoint(L, QTK::Point(1, 2, 3));
  EXPECT_NE(ZMB::LuaToTaggedUserdata(L, -1, ZMB::kLuaPointTag), nullptr);
  EXPECT_EQ(ZMB::LuaToTaggedUserdata(L, -1, ZMB::kLuaBoxTag), nullptr);
  EXPECT_EQ(ZMB::LuaToUserdataOfMeta(L, -1, ZMB::kLuaObjectMeta), nullptr);
  lua_pushinteger(L, 5);
  EXPECT_EQ(ZMB::LuaToTaggedUserdata(L, -1, ZMB::kLuaPointTag), nullptr);
  EXPECT_EQ(lua_gettop(L), 2);
  lua_settop(L, 0);
}

}  // namespace
}  // namespace ZMBTest
