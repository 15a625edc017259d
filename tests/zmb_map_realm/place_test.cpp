// The scripts' class refresh and map-object placement from plain numbers.
#include <gtest/gtest.h>

#include "lauxlib.h"
#include "lua.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/point/luaPoint.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obLuaGame.h"
#include "zmb/obj/obObject.h"
#include "zmb_obj_entload/harness.h"
#include "zmb_map_realm/RealmHarness.h"

namespace {

using namespace RealmTest;
using QTK::Point;

// Runs script calls against a live realm and reads the resulting objects back in C++. PlaceTest
// builds class tables in Lua, has game.ReloadStaticClasses turn them into class records and only
// then starts the realm. ParticlePlaceTest adds two classes, an entity and a PlaceObject function
// that keeps each Lua side in game.refs. Scripts go through Run, which reports any Lua error, so a
// call that is meant to be refused must return quietly. Results are read from the two maps through
// Objects, or from Lua globals through Global.
class PlaceTest : public RealmFixture {
 protected:
  void SetUp() override {
    RealmFixture::SetUp();
    L = ZMB::g_LuaState;
    ZMB::RegisterLuaGameClassFunctions(L);
    ZMB::RegisterLuaGameObjectFunctions(L);
    // Empties the class records first, so that the ones the tests see come from the script below.
    ZMB::FreeClassInfos();
    // Each class gets empty parent lists and functions returning empty tables, which gives the
    // reload a flat hierarchy. The flags are written as the number 1 and must arrive as true.
    Run(R"(
      local classes = {}
      game.g_Classes = classes
      local function class(name, fields)
        fields.class = name
        fields.__parents = {}
        fields.__ancestors = {}
        fields.GetChildren = function() return {} end
        fields.GetDescendents = function() return {} end
        classes[name] = fields
      end
      class("Tree", { no_luaobject = 1 })
      class("Grass", { no_luaobject = 1, small_obj = 1 })
      game.ReloadStaticClasses()
    )");
    session->Start(new ZMB::Realm(WriteSmallRealm("Coast")));
  }
  // A failed ASSERT_EQ leaves only Run, not the test that called it, so the test goes on after a
  // script error has been reported.
  void Run(const char* code) { ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1); }
  ZMB::ObjectVector Objects(bool small) {
    ZMB::ObjectVector out;
    ZMB::Realm* realm = session->GetCurrentRealm();
    (small ? realm->GetSmallObjectsMap() : realm->GetMainMap())->CollectAll(out, 0, 0xFFFFFFFFu);
    return out;
  }
  lua_State* L = nullptr;
};

TEST_F(PlaceTest, TheClassRecordsComeFromTheScripts) {
  ZMB::ClassInfo* tree = ZMB::GetClassInfo(QTK::StringId("Tree"));
  ZMB::ClassInfo* grass = ZMB::GetClassInfo(QTK::StringId("Grass"));
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(grass, nullptr);
  EXPECT_TRUE(tree->no_luaobject);
  // Tree has no small_obj field at all, and a missing field has to read as false.
  EXPECT_FALSE(tree->small_obj);
  EXPECT_TRUE(grass->small_obj);
}

TEST_F(PlaceTest, PlaceAndInit2PlacesPermanentObjectsWithItsDefaults) {
  // Only x and y are given, so the angle, axis and scale checked below are the defaults.
  Run("game.PlaceAndInit2('Tree', 100, 200)");
  Run("game.PlaceAndInit2('Tree', 1000, 2000, 1500, 90, 150, 0, 0, 4096)");
  // A numeric string is accepted as a coordinate, and small_obj sends the object to the small
  // objects' map.
  Run("game.PlaceAndInit2('Grass', '300', 400)");
  // An unknown class, or one given as neither text nor number, makes nothing.
  Run("game.PlaceAndInit2('Nothing', 1, 2)");
  Run("game.PlaceAndInit2({}, 1, 2)");
  const ZMB::ObjectVector main = Objects(false);
  ASSERT_EQ(main.size(), 2u);
  ASSERT_EQ(Objects(true).size(), 1u);
  // The order of the collected objects is not relied on; x tells the two apart, 100 against 1000.
  ZMB::GameObject* plain = main[0]->GetPos().x == 100 ? main[0] : main[1];
  ZMB::GameObject* turned = plain == main[0] ? main[1] : main[0];
  EXPECT_EQ(plain->GetPos(), Point(100, 200));
  EXPECT_EQ(plain->GetOrientation().angle, 0);
  // The default upright axis comes out 7 units short of the full length of 4096.
  EXPECT_EQ(plain->GetOrientation().z, 4089);
  EXPECT_EQ(plain->GetScale(), 100);
  EXPECT_TRUE(plain->GetFlags() & ZMB::gofPermanent);
  EXPECT_EQ(turned->GetPos(), Point(1000, 2000, 1500));
  // The script's 90 is stored in sixtieths: 90 * 60 = 5400.
  EXPECT_EQ(turned->GetOrientation().angle, 90 * 60);
  EXPECT_EQ(turned->GetScale(), 150);
  EXPECT_EQ(Objects(true)[0]->GetPos(), Point(300, 400));
}

// The particle objects and the two object methods the demo script uses, with
// Lua sides made by a stand-in of the scripts' game.PlaceObject.
class ParticlePlaceTest : public PlaceTest {
 protected:
  void SetUp() override {
    PlaceTest::SetUp();
    ZMB::RegisterLuaPoint(L);
    // The entity has to be loaded before FindEntity looks it up at the end of this method.
    EntloadTest::LoadEntities(*mem, {{"hut", "<entity><state id=\"idle\"><attach name=\"Chimney\" "
                                            "spot_pos=\"0,0,500\"/></state></entity>"}});
    // PlaceObject receives the engine object as its third argument, wraps it in a table under
    // __cobject and returns the table with its index. As new tables go to the end of game.refs, a
    // test can reach the latest one as game.refs[#game.refs].
    Run(R"(
      game.refs = {}
      game.g_LuaObjRefs = game.refs
      function game.PlaceObject(className, _, cobject)
        local o = { __cobject = cobject, className = className }
        game.refs[#game.refs + 1] = o
        return o, #game.refs
      end
      local classes = game.g_Classes
      for _, name in ipairs({ "ParSystem", "Hut" }) do
        classes[name] = { class = name, __parents = {}, __ancestors = {},
                          GetChildren = function() return {} end, GetDescendents = function() return {} end }
      end
      game.ReloadStaticClasses()
    )");
    // The script's class table names no entity, so the record is tied to one by hand. This must
    // follow the reload, which makes the record.
    ZMB::GetClassInfo(QTK::StringId("Hut"))->entity = ZMB::FindEntity(QTK::StringId("hut"));
    ASSERT_NE(ZMB::GetClassInfo(QTK::StringId("Hut"))->entity, nullptr);
  }
  // The engine object of a global's table.
  ZMB::GameObject* Global(const char* name) {
    lua_getglobal(L, name);
    ZMB::GameObject* o = nullptr;
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "__cobject");
      // The userdata holds a pointer to the object, hence the second dereference. The result stays
      // null if the field is no such userdata, and the pops leave the Lua stack as it was.
      if (auto* p = static_cast<ZMB::GameObject**>(ZMB::LuaToUserdataOfMeta(L, -1, ZMB::kLuaObjectMeta))) o = *p;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return o;
  }
};

TEST_F(ParticlePlaceTest, PlaceParticlesNamesTheEffectWithoutItsFileEnding) {
  // Names are lowered and lose a final .par.xml in whatever case, so Fire.PAR.XML becomes fire. A
  // name that is nothing but the ending is kept, and a folder stays part of the name.
  Run("fire = game.PlaceParticles('Fire.PAR.XML') bare = game.PlaceParticles('.par.xml')"
      " nested = game.PlaceParticles('Particles/Smoke')");
  struct Case {
    const char* global;
    const char* name;
  } cases[] = {{"fire", "fire"}, {"bare", ".par.xml"}, {"nested", "particles/smoke"}};
  for (const Case& c : cases) {
    ZMB::GameObject* o = Global(c.global);
    ASSERT_NE(o, nullptr) << c.global;
    EXPECT_STREQ(o->GetParticlesName().c_str(), c.name) << c.global;
    EXPECT_EQ(o->GetClassName(), QTK::StringId("ParSystem")) << c.global;
  }
  // An empty name or a wrong argument makes nothing.
  Run("none = game.PlaceParticles('') wrong = game.PlaceParticles(5)");
  EXPECT_EQ(Global("none"), nullptr);
  EXPECT_EQ(Global("wrong"), nullptr);
}

TEST_F(ParticlePlaceTest, SetPosMovesInsideTheMapAndAttachHangsOnASpot) {
  Run("hut = game.PlaceParticles('a') smoke = game.PlaceParticles('b')");
  Run("g_CObjectFuncs.SetPos(hut, point(100, 200, 30))");
  ZMB::GameObject* hut = Global("hut");
  ASSERT_NE(hut, nullptr);
  EXPECT_EQ(hut->GetPos(), Point(100, 200, 30));
  // Outside the map, or with a bad argument, it stays.
  Run("g_CObjectFuncs.SetPos(hut, point(-1, 10)) g_CObjectFuncs.SetPos(hut, point(100000, 10))"
      " g_CObjectFuncs.SetPos(hut, 5) g_CObjectFuncs.SetPos(hut, point(1, 1), 0, 0)");
  // Four calls were refused: a negative x, an x far beyond the map, a number in place of the
  // point, and two surplus arguments.
  EXPECT_EQ(hut->GetPos(), Point(100, 200, 30));

  Run("game.PlaceAndInit2('Hut', 500, 500)");
  ZMB::GameObject* smoke = Global("smoke");
  ASSERT_NE(smoke, nullptr);
  // The Hut just placed is the last entry of game.refs; storing it in a global lets Global find
  // its engine object.
  Run("local h = game.refs[#game.refs] g_CObjectFuncs.Attach(h, smoke, 0) parent = h");
  ZMB::GameObject* parent = Global("parent");
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(smoke->GetParent(), parent);
  // A parent without an entity takes nothing.
  Run("g_CObjectFuncs.Attach(hut, game.PlaceParticles('d'), 0)");
  // Despite its name, the variable hut holds a ParSystem object, and that class was given no
  // entity.
  EXPECT_EQ(hut->GetAttachCount(), 0);
}

}  // namespace
