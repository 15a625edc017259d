// The script library "nav" through a real Lua state over a current realm:
// the fixed answers, the point lookup (tile borders, stacked polygons, the
// no-height z), its argument error, and a script that builds the lake
// terrain's mesh and finds every dry cell.
#include <string>

#include "navReference.h"
#include "support/PassPicture.h"
#include "support/TestRealm.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/pf/nav/pfLuaNav.h"
#include "zmb/pf/nav/pfPolygon.h"

using namespace ZMB;
using namespace navtest;
using PassPicture::Landscape;

namespace {

// Scripts run in a real Lua state and their results are compared as text, so the tests see what a
// script author would see. This function gives scripts a point constructor whose z may be left
// out, in which case it becomes 0x7fffffff. The fixture registers it beside the nav library, and a
// test calls Start when it needs a landscape. Meshes are then built from Lua in a fixed order:
// generate, restore the base meshes, rebuild the neighbourhood information, and only then look up
// polygons.
int NewPoint(lua_State* L) {
  LuaPushPoint(L, static_cast<int>(luaL_checkinteger(L, 1)), static_cast<int>(luaL_checkinteger(L, 2)),
               static_cast<int>(luaL_optinteger(L, 3, 0x7fffffff)));
  return 1;
}

class LuaNavTest : public NavTest {
 protected:
  void SetUp() override {
    NavTest::SetUp();
    L = LuaInit();
    lua_newtable(L);
    // lua_rawseti pops the new table, so the stack is back where LuaInit left it.
    lua_rawseti(L, LUA_REGISTRYINDEX, kLuaPointTag);
    lua_register(L, "point", NewPoint);
    RegisterLuaNav(L);
  }
  void TearDown() override {
    LuaDone();
    // Released here and not left to the destructor, which would run only after the base TearDown.
    m_realm.reset();
    NavTest::TearDown();
  }
  // The realm is 64 by 64 cells. Until this is called m_realm is null, which is how the first test
  // runs without a realm.
  void Start(Landscape kind) { m_realm = std::make_unique<TestRealm>(PassPicture::MakeLandscape(kind, 64, 64)); }
  // Runs the chunk; its results as text joined by ",", or "error: <message>".
  std::string Run(const std::string& chunk) {
    const int top = lua_gettop(L);
    // A chunk that fails to compile is not run. Either kind of failure leaves its message on top
    // of the stack, so one branch serves both.
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
      std::string message = std::string("error: ") + lua_tostring(L, -1);
      lua_settop(L, top);
      return message;
    }
    std::string out;
    // The results lie above the old top. The limit is read again on each round, so the body must
    // leave the stack height unchanged, which the pop at its end ensures.
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
      if (!out.empty()) out += ",";
      // lua_tostring alone yields a null pointer for nil and booleans, so Lua's own tostring
      // converts the value first.
      lua_getglobal(L, "tostring");
      lua_pushvalue(L, i);
      lua_call(L, 1, 1);
      out += lua_tostring(L, -1);
      lua_pop(L, 1);
    }
    lua_settop(L, top);
    return out;
  }
  static pfNavMesh& Mesh() { return g_NavMeshes[0]; }

  lua_State* L = nullptr;
  std::unique_ptr<TestRealm> m_realm;
};

TEST_F(LuaNavTest, TheTableAndItsFixedAnswers) {
  EXPECT_EQ(Run("local n = 0 for k, v in pairs(nav) do n = n + 1 end return n"), "10");
  EXPECT_EQ(Run("return nav.IsPFGeometric()"), "false");
  EXPECT_EQ(Run("return nav.GetNumPFClasses()"), "1");
  // There is one class, yet 3, a string and no argument are all accepted below: the answers do not
  // depend on the argument.
  EXPECT_EQ(Run("return nav.GetPFClassRadius(3)"), "70");
  EXPECT_EQ(Run("return nav.GetPFClassHeight('x')"), "200");
  EXPECT_EQ(Run("return nav.GetPFClassHeight()"), "200");
  // Every builder is harmless without a realm.
  EXPECT_EQ(Run("nav.GenerateRealmMeshes() nav.RestoreRealmBaseMeshes() nav.ApplyAllObjects() nav.TryWings() "
                "nav.RebuildGlobalNeighbourhoodInformation() return select('#', nav.GetContainingPolygon(point(1, 1)))"),
            "0");
  const std::string error = Run("return nav.GetContainingPolygon(5)");
  EXPECT_NE(error.find("bad argument #1"), std::string::npos) << error;
  EXPECT_NE(error.find("'point' expected"), std::string::npos) << error;
}

TEST_F(LuaNavTest, ContainingPolygonBeforeGenerationOnBordersAndStacked) {
  Start(Landscape::Flat);
  // select('#') counts results, so 0 means that nothing at all was returned, not even nil.
  EXPECT_EQ(Run("return select('#', nav.GetContainingPolygon(point(100, 100, 0)))"), "0");
  EXPECT_EQ(Run("nav.GenerateRealmMeshes() nav.RestoreRealmBaseMeshes() "
                "nav.RebuildGlobalNeighbourhoodInformation()"),
            "");
  // Tile 0 is polygon 0, tile 16 (the next along x) is polygon 16.
  EXPECT_EQ(Run("return nav.GetContainingPolygon(point(400, 400, 1000))"), "0");
  EXPECT_EQ(Run("return nav.GetContainingPolygon(point(1200, 400, 1000))"), "16");
  // Tiles are 800 wide, so x = 800 is the border of tiles 0 and 16, and the earlier polygon wins.
  EXPECT_EQ(Run("return nav.GetContainingPolygon(point(800, 400, 1000))"), "0");
  EXPECT_EQ(Run("return nav.GetContainingPolygon(point(400, 400))"), "0");  // z 0x7fffffff
  // 64 cells of 200 end at 12800, so this point is off the map.
  EXPECT_EQ(Run("return select('#', nav.GetContainingPolygon(point(13000, 400, 0)))"), "0");

  // A raised deck at 1600 over tile 0's terrain polygon (ground 1000): the
  // nearer in height wins, the earlier on a tie (at 1300).
  Mesh().m_Tiles[0].push_back(
      MakePolygon({{100, 100, 1600}, {700, 100, 1600}, {700, 700, 1600}, {100, 700, 1600}}, -4));
  // The deck was pushed straight into the tile, so the flag is set by hand before the rebuild. Ids
  // are read only afterwards.
  g_NavNeighbourhoodDirty = true;
  EXPECT_EQ(Run("nav.RebuildGlobalNeighbourhoodInformation()"), "");
  const std::string deck = std::to_string(Mesh().m_Tiles[0][1].m_Id);
  const std::string ground = std::to_string(Mesh().m_Tiles[0][0].m_Id);
  // The deck is 100 away and the ground 500; at 1100 it is the other way round, and at 1300 both
  // are 300 away.
  EXPECT_EQ(Run("return nav.GetContainingPolygon(point(400, 400, 1500))"), deck);
  EXPECT_EQ(Run("return nav.GetContainingPolygon(point(400, 400, 1100))"), ground);
  EXPECT_EQ(Run("return nav.GetContainingPolygon(point(400, 400, 1300))"), ground);
  // The deck starts at x = 100, so its matching height does not help it here.
  EXPECT_EQ(Run("return nav.GetContainingPolygon(point(50, 400, 1600))"), ground);
}

TEST_F(LuaNavTest, AScriptFindsEveryDryCellOfTheLake) {
  Start(Landscape::Lake);
  // The tables dry and wet are globals so that they outlive this chunk and later Run calls can
  // read them. Each lookup uses a cell centre, and a missing polygon is stored as 0.
  ASSERT_EQ(Run(R"lua(
    nav.GenerateRealmMeshes()
    nav.RestoreRealmBaseMeshes()
    nav.RebuildGlobalNeighbourhoodInformation()
    dry, wet = {}, {}
    for x = 0, 63 do
      for y = 0, 63 do
        local id = nav.GetContainingPolygon(point(200 * x + 100, 200 * y + 100, 1000))
        dry[#dry + 1] = id ~= nil and 1 or 0
      end
    end
  )lua"),
            "");
  const Terrain& terrain = m_realm->Terrain();
  int checked = 0;
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) {
      // Lua arrays start at 1 and y is the inner loop, so cell (1, 2) is entry 64 + 2 + 1 = 67.
      const std::string found = Run("return dry[" + std::to_string(x * 64 + y + 1) + "]");
      EXPECT_EQ(found, PassPicture::IsUnderwaterCell(terrain, x, y) ? "0" : "1") << x << ", " << y;
      ++checked;
    }
  EXPECT_EQ(checked, 4096);
}

}  // namespace
