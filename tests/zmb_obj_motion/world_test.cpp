// Motion in a realm: heights from the terrain (ground, water, bridges from the
// scripts' bridge points), objects on the ground under a parent, moves between
// map cells and enum flags kept by the map.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/luaBase.h"

namespace {

using namespace MotionTest;

// The script side that the realm tests need. PlaceObject hands out a new handle number per call,
// GetBridgePoints returns whatever table a test has put into `bridge`, and `asked` counts the
// calls so that a test can tell a kept record from a repeated request.
constexpr const char* kBridgeScript = R"(
game = game or {}
local nextHandle = 500
function game.PlaceObject(className, _, cobject)
  nextHandle = nextHandle + 1
  return { class = className }, nextHandle
end
bridge = nil
asked = 0
function game.GetBridgePoints(object)
  asked = asked + 1
  return bridge
end
)";

// The height is optional in the script's point(x, y, z). When it is left out the point carries
// kNoHeight, which is different from a height of 0.
int NewPoint(lua_State* L) {
  ZMB::LuaPushPoint(L, static_cast<int>(luaL_checkinteger(L, 1)), static_cast<int>(luaL_checkinteger(L, 2)),
                    static_cast<int>(luaL_optinteger(L, 3, QTK::kNoHeight)));
  return 1;
}

// A Lua C function receives nothing but the state, so the object goes through this global. Set it
// before a script calls ground(), and clear it before the object is destroyed.
GameObject* g_asked = nullptr;
// ground(x, y): the asked object's ground height there, from a script call.
int GroundFromScript(lua_State* L) {
  lua_pushinteger(L, g_asked->GetGroundHeight(Point(static_cast<i32>(luaL_checkinteger(L, 1)),
                                                    static_cast<i32>(luaL_checkinteger(L, 2)))));
  return 1;
}

class WorldTest : public MotionFixture {
 protected:
  void SetUp() override {
    // The base fixture has to come first, as it makes the handle table and the session. The class
    // added below is released by the base TearDown.
    MotionFixture::SetUp();
    lua_State* L = ZMB::g_LuaState;
    lua_newtable(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, ZMB::kLuaPointTag);
    lua_register(L, "point", NewPoint);
    lua_register(L, "ground", GroundFromScript);
    ASSERT_TRUE(world->Run(kBridgeScript));
    AddClass("OnBridge", nullptr);
    // AddClass has no parameter for this flag, so it is set in the registered record. That has to
    // happen before a test asks for a ground height.
    ZMB::GetClassInfoMap()[StringId("OnBridge")]->place_on_bridge = true;
  }
  // Marks the pass cells under x0 .. x1 along y as bridge cells.
  static void StampBridge(ZMB::Terrain& t, i32 x0, i32 x1, i32 y) {
    // One step per pass cell, with the cell under x1 included. Start x0 on a cell border,
    // otherwise the last cell can be missed.
    for (i32 x = x0; x <= x1; x += ZMB::Terrain::kPassSpacing)
      t.SetPassCell(x / ZMB::Terrain::kPassSpacing, y / ZMB::Terrain::kPassSpacing, 0x2);
  }
  // The cast gives access to FindCellOf and IsDetached. `realm` is null until StartRealm has run,
  // so call that first.
  ZMB::CMap& Main() { return *static_cast<ZMB::CMap*>(realm->GetMainMap()); }
};

TEST_F(WorldTest, WithoutARealmHeightsAreMissing) {
  GameObject* o = Make("Plain");
  // With no terrain to ask, the height is the marker kNoGroundZ, and a position without a height
  // stays without one when drawn.
  EXPECT_EQ(o->GetGroundHeight(Point(10, 10)), GameObject::kNoGroundZ);
  o->SetPosInstant(Point(10, 10));
  EXPECT_FALSE(o->GetVisualPosNow().HasZ());
  o->Destroy(1);
}

TEST_F(WorldTest, GroundAndWater) {
  ZMB::Terrain& t = StartRealm(100);
  std::fill(t.water, t.water + static_cast<size_t>(t.width) * t.height, QTK::u16{300});
  GameObject* land = Make("Plain");
  GameObject* boat = Make("Plain");
  // The same spot gives two heights: the plain object stands on the ground at 100, the flagged one
  // on the water at 300.
  boat->SetHierarchyFlags(ZMB::gofOnWater);
  land->SetPosInstant(Point(1000, 1000));
  boat->SetPosInstant(Point(1000, 1000));
  EXPECT_EQ(land->GetVisualPosNow(), Point(1000, 1000, 100));
  EXPECT_EQ(boat->GetVisualPosNow(), Point(1000, 1000, 300)) << "on the water above the ground";
  // A move between two positions without height follows the ground.
  land->SetPos(Point(2000, 1000), 0, 1000);
  // Neither end has a height to interpolate, so x is taken halfway and z is looked up in the
  // terrain under that point.
  EXPECT_EQ(land->GetVisualPos(500), Point(1500, 1000, 100));
}

TEST_F(WorldTest, ChildrenOnTheGroundUnderARaisedParent) {
  StartRealm(100);
  GameObject* p = Make("Base");
  GameObject* child = Make("Plain");
  child->SetHierarchyFlags(ZMB::gofOnGround);
  p->SetPosInstant(Point(1000, 1000, 500));
  // The Worker spot adds (50, 0) to the parent's x and y, but the ground flag keeps the child from
  // taking over the parent's height of 500.
  p->Attach(child, FirstSpot(p, "Worker"));
  EXPECT_FALSE(child->GetPos().HasZ()) << "its own height is unset";
  EXPECT_EQ(child->GetVisualPosNow(), Point(1050, 1000, 100)) << "drawn at ground height, not at 500";
  // A relative height of 30 while attached becomes 130 when detached.
  child->SetPosInstant(Point(1050, 1000, 30));
  // While the child is attached its stored height counts from the ground: 100 + 30. Detaching
  // turns it into the absolute 130, so the object stays where it was drawn.
  EXPECT_EQ(child->GetVisualPosNow().z, 130);
  EXPECT_EQ(p->Detach(child), child);
  EXPECT_EQ(child->GetPos(), Point(1050, 1000, 130));
  child->Destroy(1);
}

TEST_F(WorldTest, MovesChangeMapCellsAndFlagsStayWithTheMap) {
  StartRealm(0);
  GameObject* o = Make("Base");
  GameObject* child = Make("Plain");
  o->SetPosInstant(Point(100, 100));
  // The map files an object under the cell of its target position. The cell is noted here so that
  // the long move below can be seen to change it at once, before the drawn position has moved.
  const QTK::i64 first = Main().FindCellOf(o);
  ASSERT_GE(first, 0);
  o->SetPos(Point(3000, 3000), 0, 1000);
  EXPECT_NE(Main().FindCellOf(o), first) << "the cell changes at once";
  EXPECT_EQ(o->GetVisualPos(0).x, 100) << "while the drawn position starts where it was";
  o->SetEnumFlags(ZMB::efVisibleAfterFCR);
  // Attaching hands the parent's visibility flag to the child. The hierarchy calls below then
  // clear and set flags on both, and here they take effect because the map keeps them.
  o->Attach(child, FirstSpot(o, "Worker"));
  EXPECT_NE(child->GetEnumFlags() & ZMB::efVisibleAfterFCR, 0u) << "the child takes the parent's flag";
  o->ClearHierarchyEnumFlags(ZMB::efVisibleAfterFCR);
  EXPECT_EQ(child->GetEnumFlags() & ZMB::efVisibleAfterFCR, 0u);
  o->SetHierarchyEnumFlags(0x100);
  EXPECT_NE(child->GetEnumFlags() & 0x100, 0u);
  // The move begun above is still running at time 0. Leaving the map has to end it together with
  // the position, or the object would go on being drawn between places it no longer holds.
  o->DetachFromMap();
  EXPECT_EQ(o->GetPos(), Point::Invalid());
  EXPECT_FALSE(o->IsInterpolating());
  EXPECT_TRUE(Main().IsDetached(o));
}

TEST_F(WorldTest, BridgesRaiseObjectsOfBridgeClasses) {
  ZMB::Terrain& t = StartRealm(100);
  StampBridge(t, 800, 1200, 1000);
  // Four points make three segments: a ramp up from 800 to 900, the level deck to 1100 and a ramp
  // down to 1200. `segment` in the record is the index of the one last used.
  ASSERT_TRUE(world->Run("bridge = { point(800, 1000, 100), point(900, 1000, 300),"
                         " point(1100, 1000, 300), point(1200, 1000, 100) }"));
  GameObject* o = Make("OnBridge");
  GameObject* plain = Make("Plain");
  EXPECT_EQ(o->GetGroundHeight(Point(1000, 1000)), 300) << "on the deck";
  ASSERT_NE(o->Data().m_pBridgePoints, nullptr);
  EXPECT_EQ(o->Data().m_pBridgePoints->segment, 1);
  // 850 is halfway between 800 and 900, so the height is 100 + (300 - 100) / 2 = 200.
  EXPECT_EQ(o->GetGroundHeight(Point(850, 1000)), 200) << "half up the ramp";
  EXPECT_EQ(o->Data().m_pBridgePoints->segment, 0);
  EXPECT_EQ(o->GetGroundHeight(Point(1200, 1000)), 100) << "the ramp's foot is no higher than the ground";
  EXPECT_EQ(world->Int("asked"), 1) << "the record is kept";
  EXPECT_EQ(plain->GetGroundHeight(Point(1000, 1000)), 100) << "not a bridge class";
  // Leaving the bridge cells frees the kept record, so the next query on the bridge, made by the
  // placement below, has to fetch the points again.
  EXPECT_EQ(o->GetGroundHeight(Point(2000, 2000)), 100) << "off the bridge cells";
  EXPECT_EQ(o->Data().m_pBridgePoints, nullptr) << "the record is freed there";
  o->SetPosInstant(Point(1000, 1000));
  EXPECT_EQ(o->GetVisualPosNow().z, 300);
}

TEST_F(WorldTest, ShortDegenerateAndBrokenBridgeTables) {
  ZMB::Terrain& t = StartRealm(100);
  StampBridge(t, 800, 1200, 1000);
  // A result of 100 is the bare ground. Four equal points still make a record, but their height of
  // 50 lies below the ground and the ground wins. A table that is too short or holds something
  // other than points makes no record.
  const struct {
    const char* table;
    i32 expect;
    bool record;
  } cases[] = {
      {"{ point(1000, 1000, 500) }", 100, false},  // one point: no bridge
      {"{ point(800, 1000, 50), point(800, 1000, 50), point(800, 1000, 50), point(800, 1000, 50) }", 100, true},
      {"{ point(800, 1000, 100), point(800, 1000, 300), point(1100, 1000, 300), point(1200, 1000, 100) }", 300,
       true},  // an up ramp of length 0 counts as passed
      {"{ point(800, 1000, 100), point(900, 1000, 300), point(1200, 1000, 300), point(1200, 1000, 100) }", 300,
       true},  // so does a down ramp of length 0
      {"{ point(800, 1000, 100), 7, point(1100, 1000, 300), point(1200, 1000, 100) }", 100, false},
      {"7", 100, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(world->Run(std::string("bridge = ") + c.table));
    // A new object per case, since an object keeps its record and would answer from the previous
    // table.
    GameObject* o = Make("OnBridge");
    EXPECT_EQ(o->GetGroundHeight(Point(1000, 1000)), c.expect) << c.table;
    EXPECT_EQ(o->Data().m_pBridgePoints != nullptr, c.record) << c.table;
    o->Destroy(1);
  }
  // The failing conversions must also remove what they pushed, otherwise each query of a broken
  // table would leave values behind on the shared stack.
  EXPECT_EQ(lua_gettop(ZMB::g_LuaState), 0) << "the stack is left as it was";
}

TEST_F(WorldTest, ABrokenBridgeTableRaisesInsideAScriptCall) {
  ZMB::Terrain& t = StartRealm(100);
  StampBridge(t, 800, 1200, 1000);
  ASSERT_TRUE(world->Run("bridge = { point(800, 1000, 100), 7 }"));
  GameObject* o = Make("OnBridge");
  g_asked = o;
  // Asked from C++, a broken table just gives the ground height. Asked from within a script call
  // it raises a Lua error instead, which pcall turns into `ok` and `message`. The 7 in second
  // place is what fails.
  ASSERT_TRUE(world->Run("ok, message = pcall(ground, 1000, 1000)"));
  EXPECT_EQ(world->Int("ok and 1 or 0"), 0);
  lua_State* L = ZMB::g_LuaState;
  lua_getglobal(L, "message");
  // The text is copied before the pop, because Lua may free the string once it is off the stack.
  const std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  EXPECT_NE(message.find("'point' expected"), std::string::npos) << message;
  // The error leaves the conversion midway, and no half-filled record may stay on the object.
  EXPECT_EQ(o->Data().m_pBridgePoints, nullptr);
  g_asked = nullptr;
  o->Destroy(1);
}

}  // namespace
