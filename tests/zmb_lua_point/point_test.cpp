// The scripts' point values: the metatable under the point tag, the methods
// x, y and z, their comparison and text form, the global point and
// const.InvalidZ.
#include <gtest/gtest.h>

#include "lauxlib.h"
#include "lua.h"
#include "support/LuaEval.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/point/luaPoint.h"

namespace {

// Every test gets a new Lua state with the point functions registered in it, so globals such as p
// and q do not reach the next test.
class PointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = ZMB::LuaInit();
    ZMB::RegisterLuaPoint(L);
  }
  void TearDown() override { ZMB::LuaDone(); }
  std::string Eval(const std::string& expression) { return LuaEvalToString(L, expression); }
  lua_State* L = nullptr;
};

TEST_F(PointTest, PointsTheirCoordinatesAndTheMissingHeight) {
  const struct {
    const char* expression;
    const char* result;
  } cases[] = {
      {"point(100, -200):x()", "100"},
      {"point(100, -200):y()", "-200"},
      {"point(100, -200):z()", "nil"},
      {"point(1, 2, 3):z()", "3"},
      {"point(1, 2, const.InvalidZ):z()", "nil"},
      {"const.InvalidZ", "2147483647"},
      {"point('7', 2):x()", "7"},
      {"getmetatable(point(1, 2)).__index == getmetatable(point(1, 2))", "true"},
  };
  // The InvalidZ row shows that this number stands for a missing height: passing it as z gives
  // nil, just like leaving z out. Numeric strings are accepted as coordinates.
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
  // Bad arguments raise the argument errors.
  EXPECT_NE(Eval("point(1, 2, nil)").find("error:"), std::string::npos);
  // Leaving out z is allowed, but the explicit nil above is an error, and so is a missing y.
  EXPECT_NE(Eval("point(1)").find("error:"), std::string::npos);
  // The dot instead of a colon passes the empty table as self, so x has to check the type itself.
  EXPECT_NE(Eval("point(1, 2).x({})").find("'point' expected"), std::string::npos);
}

TEST_F(PointTest, PointsCompareAndPrintByTheirStoredCoordinates) {
  const struct {
    const char* expression;
    const char* result;
  } cases[] = {
      {"point(1, 2)", "(1, 2)"},
      {"point(1, 2, 0)", "(1, 2, 0)"},
      {"point(-5, 7, -9)", "(-5, 7, -9)"},
      {"point(1, 2, const.InvalidZ)", "(1, 2)"},
      {"point(1, 2) == point(1, 2)", "true"},
      {"point(1, 2, 3) == point(1, 2, 3)", "true"},
      {"point(1, 2) == point(1, 2, 0)", "false"},
      {"point(1, 2, 3) == point(1, 3, 3)", "false"},
      {"point(1, 2) ~= point(2, 2)", "true"},
      {"point(1, 2) == 5", "false"},
  };
  // A height of 0 is a real height: it is printed, and it makes the point differ from one without
  // a height. Comparing with 5 is simply false, because Lua never calls __eq for operands of
  // different types.
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
  ZMB::LuaPushPoint(L, QTK::Point(4, 5));
  lua_setglobal(L, "p");
  EXPECT_EQ(Eval("p == point(4, 5)"), "true");
}

TEST_F(PointTest, EnginePointsShareTheMetatableAndReadBack) {
  ZMB::LuaPushPoint(L, QTK::Point(5, 6, 7));
  lua_setglobal(L, "p");
  // 5 + 6 + 7 = 18, so a point pushed from C++ answers to the same methods as one made by a
  // script.
  EXPECT_EQ(Eval("p:x() + p:y() + p:z()"), "18");
  ASSERT_EQ(luaL_dostring(L, "q = point(8, 9)"), 0);
  lua_getglobal(L, "q");
  const QTK::Point* q = ZMB::LuaToPointArg(L, -1, false);
  // The pointer is null for anything that is not a point, as the integer below shows, so it has to
  // be checked before it is read.
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(*q, QTK::Point(8, 9));
  lua_pushinteger(L, 3);
  EXPECT_EQ(ZMB::LuaToPointArg(L, -1, false), nullptr);
  lua_settop(L, 0);
  // A second registration replaces the metatable; older points lose theirs.
  ZMB::RegisterLuaPoint(L);
  EXPECT_EQ(Eval("point(1, 2):x()"), "1");
}

}  // namespace
