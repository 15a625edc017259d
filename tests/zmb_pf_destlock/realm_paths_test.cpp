// A realm loaded from its folder builds its pathfinders: units walk with
// locked destinations, re-plan when surfaces are stamped again across their
// routes, and keep their markers and walks through a save and a load.
#include <gtest/gtest.h>

#include <vector>

#include "zmb_map_realm/RealmHarness.h"
#include "zmb/map/mpMap.h"
#include "zmb/pf/grid/pfDestlock.h"
#include "zmb/pf/grid/pfPath.h"
#include "zmb/pf/grid/pfSettings.h"

namespace {

using QTK::Point;
using ZMB::GameObject;
using ZMB::IPath;

// What one Advance call returned and wrote, kept so that two walks can be compared step by step.
struct Step {
  QTK::i32 status;
  Point pos;
  QTK::i32 time;
};

class RealmPathsTest : public RealmTest::RealmFixture {
 protected:
  void SetUp() override {
    // The base goes first, because `mem` is used right after it.
    RealmFixture::SetUp();
    mem->CreatePath("data");
    mem->WriteFile("data/pathfind.ini",
                   "[basedefs]\nhor=10\ndiag=14\npqInitSize=512\n[stat0]\ndepth=-1\nroad0=1\nroad1=1\nterrain=10\n");
    for (const char* name : {"Destlock", "Walker"}) {
      auto* info = new ZMB::ClassInfo();
      info->no_luaobject = true;
      info->fade_distance_max = -1;
      // The flags are chosen by first letter alone: a further class starting with 'D' would become
      // a marker class too.
      info->enumFlags = name[0] == 'D' ? (ZMB::efDestlock | ZMB::efVisible) : ZMB::efVisible;
      ZMB::GetClassInfoMap()[QTK::StringId(name)] = info;
    }
  }
  // The small realm, current in the session, with every pass cell open (its
  // sloping ground would block them all under the default slope limit).
  ZMB::Realm* Load() {
    WriteSmallRealm("Coast");
    auto* realm = new ZMB::Realm("Coast");
    ZMB::Terrain* t = realm->GetTerrain();
    // This has to come after the constructor, which loads the realm, and before any path is
    // requested, since the searches read these cells.
    std::fill(t->pass, t->pass + t->PassLayerBytes(), QTK::u8{0});
    session->Start(realm);
    return realm;
  }
  // Returns null only when no unit could be created. PathOf accepts that null, so a caller need
  // only check the path. SetPath gives the path to the unit, which is why no test here destroys
  // one.
  GameObject* Send(ZMB::Realm& realm, const Point& from, const Point& to) {
    GameObject* unit = GameObject::Create(QTK::StringId("Walker"));
    EXPECT_NE(unit, nullptr);
    if (!unit) return nullptr;
    unit->SetPosInstant(from);
    IPath* path = realm.GetDestlockPathfinder()->FindPathTo(from, to, 60, 600, 40, 0);
    EXPECT_NE(path, nullptr) << from.x << "," << from.y << " to " << to.x << "," << to.y;
    unit->SetPath(path);
    return unit;
  }
  static IPath* PathOf(GameObject* unit) { return unit ? dynamic_cast<IPath*>(unit->GetPath()) : nullptr; }
  // Records the step that ends the walk as well, so back() holds the final status; `limit` must be
  // at least 1 for that. Only the path advances: the unit itself is not moved.
  static std::vector<Step> Walk(IPath& path, int limit) {
    std::vector<Step> steps;
    for (int i = 0; i < limit; ++i) {
      Step s{0, Point(), 0};
      s.status = path.Advance(s.pos, s.time);
      steps.push_back(s);
      if (s.status != ZMB::kPathInProgress) break;
    }
    return steps;
  }
  // Passing 0 requires no flag, so units come back along with markers.
  static std::vector<GameObject*> Collect(ZMB::Realm& realm, QTK::u32 all) {
    ZMB::ObjectVector out;
    realm.GetMainMap()->CollectAll(out, all, 0xFFFFFFFFu);
    return out;
  }
};

TEST_F(RealmPathsTest, ReapplyingSurfacesMakesCrossingPathsReplan) {
  ZMB::Realm* realm = Load();
  const ZMB::PathfindSettings* settings = realm->GetPathfindSettings();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->classes[0].depth, -1);
  // The ini text has no mask entry; 9 is what loading yields without one.
  EXPECT_EQ(settings->classes[0].mask, 9);
  IPath* across = PathOf(Send(*realm, Point(300, 300), Point(300, 2900)));
  IPath* aside = PathOf(Send(*realm, Point(2000, 300), Point(2900, 300)));
  ASSERT_TRUE(across && aside);
  Walk(*across, 2);
  Walk(*aside, 2);
  // Two steps of 60 bring the first walker to about y = 420, so the box, at y 1400 to 1600, still
  // lies ahead on its line x = 300. The other walks along y = 300 from x = 2000, well outside.
  realm->ReapplySurfaces(0, QTK::Box(Point(100, 1400), Point(600, 1600)));
  EXPECT_TRUE(across->NeedsReplan());
  EXPECT_FALSE(aside->NeedsReplan());
  // A single Advance carries out the re-plan and clears the request.
  EXPECT_EQ(Walk(*across, 1).back().status, ZMB::kPathInProgress);
  EXPECT_FALSE(across->NeedsReplan());
  // The session's teardown destroys the realm with its units mid-walk.
}

TEST_F(RealmPathsTest, SavedAndLoadedWithLockedPaths) {
  ZMB::Realm* realm = Load();
  const Point dest(1500, 1500);
  GameObject* first = Send(*realm, Point(300, 1500), dest);
  GameObject* second = Send(*realm, Point(1500, 300), dest);
  // The lock is taken on the first Advance, so walking this unit first is what gives it the shared
  // point and makes the second stop short.
  Walk(*PathOf(first), 2);
  Walk(*PathOf(second), 2);
  ASSERT_EQ(Collect(*realm, ZMB::efDestlock).size(), 2u);
  EXPECT_TRUE(PathOf(second)->IsPartial());  // stopped short of the taken point
  const Point firstAt = first->GetPos();
  // Saved before the walk goes on: the bytes hold the path two steps in, and the rest of the
  // original walk becomes the reference for the restored one.
  const std::vector<QTK::u8> bytes = RealmTest::Save(*realm);
  const std::vector<Step> expected = Walk(*PathOf(first), 200);
  ASSERT_EQ(expected.back().status, ZMB::kPathFinished);
  session->Stop();

  ZMB::Realm* restored = RealmTest::Restore(bytes);
  ASSERT_NE(restored, nullptr);
  session->Start(restored);
  const std::vector<GameObject*> markers = Collect(*restored, ZMB::efDestlock);
  ASSERT_EQ(markers.size(), 2u);
  for (GameObject* m : markers) EXPECT_EQ(m->GetEnumFlags() & ZMB::efVisible, 0u);
  GameObject* unit = nullptr;
  // The unit still stands at its starting point, which tells it from the second one at (1500,
  // 300). Requiring a path leaves out objects without a walk.
  for (GameObject* o : Collect(*restored, 0))
    if (o->GetPos() == firstAt && PathOf(o)) unit = o;
  ASSERT_NE(unit, nullptr);
  IPath* path = PathOf(unit);
  // The order in which markers are collected is not relied on, so either may be the unit's own.
  EXPECT_TRUE(path->GetDestlockObject() == markers[0] || path->GetDestlockObject() == markers[1]);
  const std::vector<Step> walked = Walk(*path, 200);
  // The lengths must agree before the loop indexes both vectors.
  ASSERT_EQ(walked.size(), expected.size());
  for (size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(walked[i].status, expected[i].status) << i;
    EXPECT_EQ(walked[i].pos, expected[i].pos) << i;
    EXPECT_EQ(walked[i].time, expected[i].time) << i;
  }
}

}  // namespace
