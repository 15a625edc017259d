// The destination lock on a realm that is current in a game session, with
// marker objects of a hand-made "Destlock" class and resting units.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/PassRealm.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obLuaGame.h"
#include "zmb/pf/grid/pfAStar.h"
#include "zmb/pf/grid/pfDestlock.h"
#include "zmb/pf/grid/pfGridPath.h"
#include "zmb/pf/pfRegister.h"
#include "zmb/pf/pfStats.h"

namespace {

using PassRealm::Centre;
using PassRealm::PathPtr;
using QTK::i32;
using QTK::Point;
using QTK::StringId;
using ZMB::DestlockPath;
using ZMB::GameObject;
using ZMB::IPath;

constexpr i32 kNoZ = QTK::kNoHeight;

class DestlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZMB::RegisterPathfindingClasses();
    // Class properties (an object's radius) are read through the script state.
    ZMB::LuaInit();
    ZMB::HandleManager::Create(256, 16);
    AddClass("Destlock", ZMB::efDestlock | ZMB::efVisible);
    AddClass("Rester", ZMB::efResting | ZMB::efVisible);
    AddClass("Walker", ZMB::efVisible);
    session = new ZMB::GameSession();
    ZMB::g_pGameSession = session;
  }
  void TearDown() override {
    paths.clear();
    session->Stop();
    ZMB::g_pGameSession = nullptr;
    delete session;
    ZMB::FreeClassInfos();
    ZMB::HandleManager::Destroy();
    ZMB::LuaDone();
  }
  static void AddClass(const char* name, QTK::u32 enumFlags) {
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    info->enumFlags = enumFlags;
    info->fade_distance_max = -1;
    ZMB::GetClassInfoMap()[StringId(name)] = info;
  }
  // A realm over the picture with its pathfinders, current in the session.
  ZMB::Realm& Make(const std::string& picture, i32 depth = -1) {
    session->Stop();
    realm = new ZMB::Realm("test/", PassPicture::FromPicture(picture).release());
    realm->SetPathfindSettings(PassRealm::MakeSettings(depth));
    realm->CreatePathfinders();
    session->Start(realm);
    return *realm;
  }
  GameObject* Place(const char* cls, const Point& at) {
    GameObject* o = GameObject::Create(StringId(cls));
    EXPECT_NE(o, nullptr);
    if (o) o->SetPosInstant(at);
    return o;
  }
  DestlockPath* Send(const Point& from, const Point& to, i32 radius = 40) {
    paths.emplace_back(realm->GetDestlockPathfinder()->FindPathTo(from, to, 60, 600, radius, 0));
    return dynamic_cast<DestlockPath*>(paths.back().get());
  }
  std::vector<GameObject*> Markers() {
    ZMB::ObjectVector out;
    realm->GetMainMap()->CollectAll(out, ZMB::efDestlock, 0xFFFFFFFFu);
    return out;
  }
  static i32 Step(IPath& path, Point* pos = nullptr) {
    Point p = pos ? *pos : Point();
    i32 t = 0;
    const i32 s = path.Advance(p, t);
    if (pos) *pos = p;
    return s;
  }
  // Steps until the path is no longer in progress or has run `limit` steps.
  static i32 WalkOut(IPath& path, int limit = 200) {
    i32 s = ZMB::kPathInProgress;
    for (int i = 0; i < limit && s == ZMB::kPathInProgress; ++i) s = Step(path);
    return s;
  }

  ZMB::GameSession* session = nullptr;
  ZMB::Realm* realm = nullptr;
  std::vector<PathPtr> paths;
};

const char kOpen[] =
    "................\n................\n................\n................\n"
    "................\n................\n................\n................\n";

TEST_F(DestlockTest, TwoUnitsToOnePoint) {
  Make(kOpen);
  const Point dest = Centre(8, 4);
  DestlockPath* first = Send(Centre(0, 4), dest);
  DestlockPath* second = Send(Centre(15, 4), dest);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetDestlockObject(), nullptr);
  Step(*first);
  GameObject* marker = first->GetDestlockObject();
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->GetPos().x, dest.x);
  EXPECT_EQ(marker->GetPos().y, dest.y);
  // Hidden, and found by the free-spot test.
  EXPECT_EQ(marker->GetEnumFlags() & ZMB::efVisible, 0u);
  EXPECT_NE(marker->GetEnumFlags() & ZMB::efDestlock, 0u);
  EXPECT_FALSE(ZMB::IsDestlockFree(realm->GetMainMap(), dest, 10));
  EXPECT_FALSE(first->IsPartial());

  // The second finds the end taken: the first free sample walking back from
  // it, 50 units apart, lies 50 units toward its start.
  Step(*second);
  EXPECT_FALSE(second->IsLockFailed());
  EXPECT_TRUE(second->IsPartial());
  ASSERT_NE(second->GetDestlockObject(), nullptr);
  EXPECT_EQ(second->GetDestlockObject()->GetPos().x, dest.x + 50);
  EXPECT_EQ(second->GetEndPoint(), Point(dest.x + 50, dest.y, kNoZ));
  EXPECT_EQ(Markers().size(), 2u);

  // On arrival it re-plans from 50 units short: the end is still taken and
  // the new route's only sample is the end itself, so it stays there with a
  // fresh marker of its own and finishes with the lock failed.
  Point pos;
  for (int i = 0; i < 20 && !second->NeedsReplan(); ++i) Step(*second, &pos);
  ASSERT_TRUE(second->NeedsReplan());
  EXPECT_EQ(Step(*second), ZMB::kPathDestLocked);
  EXPECT_TRUE(second->IsLockFailed());
  EXPECT_EQ(second->GetStatus(), ZMB::kPathDestLocked);
  ASSERT_NE(second->GetDestlockObject(), nullptr);
  EXPECT_EQ(second->GetDestlockObject()->GetPos().x, dest.x + 50);
  EXPECT_EQ(Markers().size(), 2u);
  EXPECT_EQ(second->GetDestlockObject()->GetEnumFlags() & ZMB::efVisible, 0u);
  EXPECT_FALSE(ZMB::IsDestlockFree(realm->GetMainMap(), second->GetDestlockObject()->GetPos(), 5));

  // The first walks to its end and finishes.
  EXPECT_EQ(WalkOut(*first), ZMB::kPathFinished);
  // Destroying the paths takes their markers.
  paths.clear();
  EXPECT_TRUE(Markers().empty());
}

TEST_F(DestlockTest, TheAskingUnitAndItsOwnMarkerAreSkipped) {
  Make(kOpen);
  GameObject* unit = Place("Rester", Centre(2, 2));
  const Point dest = Centre(6, 2);
  IPath* path = realm->GetDestlockPathfinder()->FindPathTo(unit->GetPos(), dest, 60, 600, 40, 0);
  ASSERT_NE(path, nullptr);
  unit->SetPath(path);  // the unit owns it now
  Step(*path);
  ASSERT_NE(path->GetDestlockObject(), nullptr);
  EXPECT_TRUE(ZMB::IsDestlockFreeForObject(unit, dest));
  EXPECT_TRUE(ZMB::IsDestlockFreeForObject(unit, unit->GetPos()));
  GameObject* other = Place("Walker", Centre(12, 2));
  EXPECT_FALSE(ZMB::IsDestlockFreeForObject(other, dest));
  EXPECT_FALSE(ZMB::IsDestlockFreeForObject(other, unit->GetPos()));
  EXPECT_FALSE(ZMB::IsDestlockFreeForObject(nullptr, dest));
  EXPECT_FALSE(ZMB::IsDestlockFree(realm->GetMainMap(), dest, 10));
}

TEST_F(DestlockTest, OnePointRouteIsLockedWithoutATest) {
  Make(kOpen);
  const Point at = Centre(3, 3);
  Place("Rester", at);
  DestlockPath* path = Send(at, at);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(Step(*path), ZMB::kPathFinished);
  EXPECT_FALSE(path->IsLockFailed());
  ASSERT_NE(path->GetDestlockObject(), nullptr);
  EXPECT_EQ(path->GetDestlockObject()->GetPos().x, at.x);
}

TEST_F(DestlockTest, NoFreeSampleKeepsTheUnitWhereItIs) {
  Make(kOpen);
  Place("Rester", Centre(8, 4));
  const Point from = Centre(1, 4);
  // A radius that covers the whole route from the resting unit.
  DestlockPath* path = Send(from, Centre(12, 4), 2000);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetStatus(), ZMB::kPathNotStarted);
  Point pos(-7, -7, -7);
  EXPECT_EQ(Step(*path, &pos), ZMB::kPathDestLocked);
  EXPECT_EQ(pos, Point(-7, -7, -7));
  EXPECT_TRUE(path->IsLockFailed());
  EXPECT_FALSE(path->IsPartial());
  EXPECT_EQ(path->GetStatus(), ZMB::kPathDestLocked);
  EXPECT_EQ(path->GetPosition(), Point(from.x, from.y, kNoZ));
  ASSERT_NE(path->GetDestlockObject(), nullptr);
  EXPECT_EQ(path->GetDestlockObject()->GetPos().x, from.x);
}

TEST_F(DestlockTest, LockStatusShowsOnlyOnceTheInnerPathFinishes) {
  Make(kOpen);
  const Point dest = Centre(8, 4);
  DestlockPath* blocker = Send(Centre(8, 0), dest);
  Step(*blocker);
  // Taken at the end and no free sample within reach of this one's route:
  // every sample lies within 40 of the marker.
  DestlockPath* path = Send(Centre(8, 5), dest, 60);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetStatus(), ZMB::kPathNotStarted);
  const i32 first = Step(*path);
  EXPECT_TRUE(path->IsLockFailed());
  EXPECT_EQ(first, ZMB::kPathDestLocked);
  EXPECT_EQ(path->GetStatus(), ZMB::kPathDestLocked);
}

TEST_F(DestlockTest, TruncateToLength) {
  Make(kOpen, 4);
  // A partial route (depth 4) of [Centre(5, 0), Centre(0, 0)], 250 long.
  DestlockPath* path = Send(Centre(0, 0), Centre(12, 0));
  ASSERT_TRUE(path && path->IsPartial());
  const Point end = path->GetEndPoint();
  path->TruncateToLength(100000);
  EXPECT_FALSE(path->IsPartial());
  EXPECT_EQ(path->GetEndPoint(), end);
  EXPECT_EQ(path->GetPointCount(), 2);
  path->TruncateToLength(100);
  EXPECT_EQ(path->GetEndPoint(), Point(125, 25, kNoZ));
  // Once walking, nothing changes.
  Step(*path);
  path->TruncateToLength(10);
  EXPECT_EQ(path->GetEndPoint(), Point(125, 25, kNoZ));
}

TEST_F(DestlockTest, FailedReplanLeavesNoInnerPath) {
  Make(kOpen, 2);
  DestlockPath* path = Send(Centre(0, 0), Centre(12, 0));
  ASSERT_TRUE(path && path->IsPartial());
  Step(*path);
  ZMB::Terrain& terrain = *realm->GetTerrain();
  for (i32 y = 0; y < terrain.passY; ++y)
    for (i32 x = 0; x < terrain.passX; ++x) terrain.SetPassCell(x, y, 8);
  EXPECT_EQ(WalkOut(*path), ZMB::kPathFailed);
  EXPECT_EQ(path->GetInner(), nullptr);
  EXPECT_EQ(path->GetStatus(), ZMB::kPathFailed);
  EXPECT_EQ(path->GetDestlockObject(), nullptr);
  EXPECT_EQ(path->GetPointCount(), 0);
  EXPECT_EQ(path->GetPoint(0), Point::Invalid());
  EXPECT_TRUE(Markers().empty());
}

// The reservable-cell searches walk the rings of the nearest-cell search.
TEST_F(DestlockTest, ReservableCellsFollowTheRingOrder) {
  Make("........\n........\n.#......\n........\n........\n........\n........\n........");
  Place("Rester", Centre(2, 3));
  struct Case {
    const char* name;
    ZMB::PathCell start;
    i32 radius;
    bool passability;
    ZMB::PathCell expected;
  } cases[] = {
      {"free start", {5, 5}, 10, true, {5, 5}},
      // Taken at (2, 3): ring 1 starts at (1, 2), which is blocked, then (2, 2).
      {"first ring cell blocked", {2, 3}, 10, true, {2, 2}},
      {"blocked cells count without the pass test", {2, 3}, 10, false, {1, 2}},
      // Radius 60 also covers (2, 2) and (3, 2) (50 and 70 away: 70 is free).
      {"radius reaches the next cells", {2, 3}, 60, true, {3, 2}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZMB::PathGrid::FindNearestDestlockableCell(c.start, realm, c.radius, c.passability), c.expected)
        << c.name;
  // For an object its own position does not count against it.
  GameObject* unit = Place("Walker", Centre(6, 6));
  EXPECT_EQ(ZMB::PathGrid::FindNearestDestlockableCellForObject({6, 6}, unit, true, 0), ZMB::PathCell(6, 6));
  EXPECT_EQ(ZMB::PathGrid::FindNearestDestlockableCellForObject({2, 3}, unit, true, 0), ZMB::PathCell(2, 2));
}

// Object path requests: parameters from the object, repeated requests kept.
TEST_F(DestlockTest, ObjectRequestsKeepTheSameWalk) {
  Make(kOpen);
  // Counts the searches that reach the grid search.
  ZMB::StatsPathfinder counter(ZMB::AStarPathfinder::Create(realm));
  auto searches = [&] {
    QTK::u32 n = 0;
    for (QTK::u32 c : counter.GetHistogram()) n += c;
    return n;
  };
  GameObject* unit = Place("Walker", Centre(1, 1));
  const std::vector<Point> dests = {Centre(10, 1), Centre(10, 5)};
  ASSERT_TRUE(GameObject::RequestPath(unit, &counter, dests.data(), dests.data() + 2));
  auto* path = dynamic_cast<IPath*>(unit->GetPath());
  ASSERT_NE(path, nullptr);
  i32 step = 0, stepTime = 0, radius = -1, pfClass = -1;
  path->GetParams(step, stepTime, radius, pfClass);
  // No entity, so no walk state: the defaults.
  EXPECT_EQ(step, 120);
  EXPECT_EQ(stepTime, 500);
  EXPECT_EQ(radius, 0);
  EXPECT_EQ(pfClass, 0);
  // Not started: a repeat searches again.
  ASSERT_TRUE(GameObject::RequestPath(unit, &counter, dests.data(), dests.data() + 2));
  EXPECT_EQ(searches(), 2u);
  path = dynamic_cast<IPath*>(unit->GetPath());
  Point pos;
  i32 time = 0;
  ASSERT_EQ(path->Advance(pos, time), ZMB::kPathInProgress);
  unit->SetPosInstant(path->GetPosition());
  // Walking: the same destinations in another order, or with another z, keep it.
  const std::vector<Point> reordered = {Point(525, 275, 40), Centre(10, 1)};
  EXPECT_TRUE(GameObject::RequestPath(unit, &counter, reordered.data(), reordered.data() + 2));
  EXPECT_EQ(unit->GetPath(), path);
  EXPECT_EQ(searches(), 2u);
  // Another destination replaces it.
  const std::vector<Point> other = {Centre(12, 6)};
  EXPECT_TRUE(GameObject::RequestPath(unit, &counter, other.data(), other.data() + 1));
  EXPECT_EQ(searches(), 3u);
  // No way there: no path, false.
  const std::vector<Point> outside = {Point(-100, 50)};
  EXPECT_FALSE(GameObject::RequestPath(unit, &counter, outside.data(), outside.data() + 1));
  EXPECT_EQ(unit->GetPath(), nullptr);
  i32 rawStep = 0, rawTime = 0;
  unit->GetWalkStepParams(rawStep, rawTime);
  EXPECT_EQ(rawStep, -1);
  EXPECT_EQ(rawTime, 0);
}

// The demo's base script defines the marker class: a lock made over it places
// a marker that the free-spot test finds.
TEST_F(DestlockTest, TheDemoScriptsDefineTheMarkerClass) {
  ZMB::FreeClassInfos();
  std::ifstream file(std::string(VOSTREL_SOURCE_DIR) + "/data/Data/ZMB/autorun.lua");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  // The script ends by handing its classes to the engine.
  ZMB::RegisterLuaGameClassFunctions(ZMB::g_LuaState);
  ASSERT_TRUE(ZMB::LuaRunString(text.c_str(), nullptr, ZMB::g_LuaState));
  ZMB::ClassInfo* info = ZMB::GetClassInfo(StringId("Destlock"));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->enumFlags, ZMB::efDestlock);
  EXPECT_TRUE(info->no_luaobject);
  Make(kOpen);
  DestlockPath* path = Send(Centre(0, 0), Centre(6, 0));
  Step(*path);
  ASSERT_NE(path->GetDestlockObject(), nullptr);
  EXPECT_FALSE(ZMB::IsDestlockFree(realm->GetMainMap(), Centre(6, 0), 10));
}

}  // namespace
