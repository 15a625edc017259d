// Objects over entities loaded from a memory tree, a game session whose clock
// the tests set, and class records made by hand.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "zmb_obj_entload/harness.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityManager.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obObject.h"

namespace MotionTest {

using QTK::i32;
using QTK::Point;
using QTK::StringId;
using ZMB::GameObject;

// "base": Worker spots at (50, 0) turned 30 degrees and at (200, 0) scaled
// 50%, an Origin spot at (0, 100), a Flag on a bone. "originonly": two Origin
// spots. "decal": a terrain-decal state.
inline const char* kBaseEntity =
    "<entity><state id='idle'>"
    "<attach name='worker' spot_pos='50,0,0' spot_angle='30'/>"
    "<attach name='worker' spot_pos='200,0,0' spot_scale='50'/>"
    "<attach name='origin' spot_pos='0,100,0'/>"
    "<attach name='flag' bone='Bip01' spot_pos='0,0,0'/>"
    "</state></entity>";
inline const char* kOriginOnlyEntity =
    "<entity><state id='idle'><attach name='origin' spot_pos='0,100,0'/>"
    "<attach name='origin' spot_pos='0,-100,0'/></state></entity>";
inline const char* kDecalEntity = "<entity><state id='idle'><flags terraindecal='1'/></state></entity>";

class MotionFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world = new EntloadTest::World(EntloadTest::MemoryTree(mem));
    EntloadTest::LoadEntities(*mem, {{"base", kBaseEntity}, {"originonly", kOriginOnlyEntity}, {"decal", kDecalEntity}});
  }
  static void TearDownTestSuite() {
    ZMB::FreeEntities();
    delete world;
    mem = nullptr;
  }
  void SetUp() override {
    ZMB::HandleManager::Create(64, 8);
    AddClass("Base", "base");
    AddClass("OriginOnly", "originonly");
    AddClass("Decal", "decal");
    AddClass("Plain", nullptr);
    session = new ZMB::GameSession();
    ZMB::g_pGameSession = session;
    SetTime(0);
  }
  void TearDown() override {
    if (realm) session->Stop();
    realm = nullptr;
    ZMB::g_pGameSession = nullptr;
    delete session;
    session = nullptr;
    ZMB::FreeClassInfos();
    ZMB::HandleManager::Destroy();
  }
  static void AddClass(const char* name, const char* entity) {
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    info->fade_distance_max = -1;
    info->entity = entity ? ZMB::FindEntity(StringId(entity)) : nullptr;
    ZMB::GetClassInfoMap()[StringId(name)] = info;
  }
  // A realm of 3200 x 3200 units over flat ground at `ground`, dry, every
  // pass cell 0, current in the session.
  ZMB::Terrain& StartRealm(QTK::u16 ground) {
    auto* terrain = new ZMB::Terrain();
    terrain->Allocate(17, 17);
    const size_t vertices = static_cast<size_t>(terrain->width) * terrain->height;
    std::fill(terrain->ground, terrain->ground + vertices, ground);
    std::fill(terrain->visible, terrain->visible + vertices, ground);
    std::fill(terrain->water, terrain->water + vertices, QTK::u16{0});
    std::fill(terrain->pass, terrain->pass + terrain->PassLayerBytes(), QTK::u8{0});
    realm = new ZMB::Realm("test/", terrain);
    session->Start(realm);
    return *terrain;
  }
  void SetTime(i32 t) {
    auto& clock = const_cast<ZMB::SessionClock&>(session->GetClock());
    clock.gameTime = t;
  }
  static GameObject* Make(const char* cls) {
    GameObject* o = GameObject::Create(StringId(cls));
    EXPECT_NE(o, nullptr) << cls;
    return o;
  }
  static i32 SpotType(const char* name) { return ZMB::GetSpotTypeId(StringId(name)); }
  static i32 Idle() { return ZMB::GetDefaultState(); }
  // The first spot index of the type in the idle state.
  static i32 FirstSpot(GameObject* o, const char* type) {
    i32 first = -1, end = -1;
    o->GetSpotRange(Idle(), SpotType(type), first, end);
    return first;
  }

  static EntloadTest::World* world;
  static QTK::RCPtr<QTK::CMemFS> mem;
  ZMB::GameSession* session = nullptr;
  ZMB::Realm* realm = nullptr;
};
inline EntloadTest::World* MotionFixture::world = nullptr;
inline QTK::RCPtr<QTK::CMemFS> MotionFixture::mem;

}  // namespace MotionTest
