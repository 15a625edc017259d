// The scripts' class refresh and map-object placement from plain numbers.
#include <gtest/gtest.h>

#include "lauxlib.h"
#include "lua.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/obj/obLuaGame.h"
#include "zmb_map_realm/RealmHarness.h"

namespace {

using namespace RealmTest;
using QTK::Point;

class PlaceTest : public RealmFixture {
 protected:
  void SetUp() override {
    RealmFixture::SetUp();
    L = ZMB::g_LuaState;
    ZMB::RegisterLuaGameClassFunctions(L);
    ZMB::RegisterLuaGameObjectFunctions(L);
    ZMB::FreeClassInfos();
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
  EXPECT_FALSE(tree->small_obj);
  EXPECT_TRUE(grass->small_obj);
}

TEST_F(PlaceTest, PlaceAndInit2PlacesPermanentObjectsWithItsDefaults) {
  Run("game.PlaceAndInit2('Tree', 100, 200)");
  Run("game.PlaceAndInit2('Tree', 1000, 2000, 1500, 90, 150, 0, 0, 4096)");
  Run("game.PlaceAndInit2('Grass', '300', 400)");
  // An unknown class, or one given as neither text nor number, makes nothing.
  Run("game.PlaceAndInit2('Nothing', 1, 2)");
  Run("game.PlaceAndInit2({}, 1, 2)");
  const ZMB::ObjectVector main = Objects(false);
  ASSERT_EQ(main.size(), 2u);
  ASSERT_EQ(Objects(true).size(), 1u);
  ZMB::GameObject* plain = main[0]->GetPos().x == 100 ? main[0] : main[1];
  ZMB::GameObject* turned = plain == main[0] ? main[1] : main[0];
  EXPECT_EQ(plain->GetPos(), Point(100, 200));
  EXPECT_EQ(plain->GetOrientation().angle, 0);
  EXPECT_EQ(plain->GetOrientation().z, 4089);
  EXPECT_EQ(plain->GetScale(), 100);
  EXPECT_TRUE(plain->GetFlags() & ZMB::gofPermanent);
  EXPECT_EQ(turned->GetPos(), Point(1000, 2000, 1500));
  EXPECT_EQ(turned->GetOrientation().angle, 90 * 60);
  EXPECT_EQ(turned->GetScale(), 150);
  EXPECT_EQ(Objects(true)[0]->GetPos(), Point(300, 400));
}

}  // namespace
