// Loading a realm from its folder, its save-game record and the editor's
// moves of small objects between its two maps.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>

#include "qtk/fs/blkMem.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpSceneParams.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obDiplomacy.h"
#include "zmb/obj/obObject.h"
#include "zmb/pf/grid/pfSettings.h"
#include "zmb_map_realm/RealmHarness.h"

namespace {

using namespace RealmTest;
using QTK::Point;

// Builds realms from small layer files in a memory file system and checks loading, saving,
// restoring and the editor's changes to them. The loading tests construct ZMB::Realm directly and
// look at its parts, its log lines or its exception. The tests that place objects first start the
// realm in the session, then work on its two maps. For a round trip, Describe turns the objects
// into sorted text before the save and after the restore, so the two realms can be compared
// without sharing any pointers.
class RealmLoadTest : public RealmFixture {};

TEST_F(RealmLoadTest, TheFolderGetsOneSlashAndTheLayersAreTheFiles) {
  const std::string folder = WriteSmallRealm("Coast");
  // The first spelling gains a slash and the second must not gain another, so both end up as the
  // same folder.
  for (const char* given : {"Coast", "Coast/"}) {
    SCOPED_TRACE(given);
    ZMB::Realm realm(given);
    EXPECT_EQ(realm.GetFolder(), "Coast/");
    ZMB::Terrain* t = realm.GetTerrain();
    ASSERT_NE(t, nullptr);
    // A freshly made terrain serves as the reference, so MakeSmallTerrain has to give the same
    // layers on every call.
    auto expected = MakeSmallTerrain();
    EXPECT_EQ(t->width, 17);
    EXPECT_EQ(std::memcmp(t->ground, expected->ground, t->HeightLayerBytes()), 0);
    EXPECT_EQ(std::memcmp(t->visible, expected->visible, t->HeightLayerBytes()), 0);
    EXPECT_EQ(std::memcmp(t->water, expected->water, t->HeightLayerBytes()), 0);
    EXPECT_EQ(std::memcmp(t->baseTypes, expected->baseTypes, t->TypeLayerBytes()), 0);
    for (ZMB::IMap* map : {realm.GetMainMap(), realm.GetSmallObjectsMap()}) {
      ASSERT_NE(map, nullptr);
      // 17 height points a side make 16 steps of 200 units, so both maps are 3200 wide.
      EXPECT_EQ(map->GetSize().x, 3200);
      EXPECT_EQ(map->GetSize().y, 3200);
    }
    EXPECT_NE(realm.GetSceneParams(), nullptr);
    EXPECT_NE(realm.GetDiplomacy(), nullptr);
    ASSERT_NE(realm.GetPathfindSettings(), nullptr);
    EXPECT_EQ(realm.GetPathfindSettings()->terrain, t);
    // Terrain and settings point at each other; whoever replaces one of them has to update the
    // link in the other.
    EXPECT_EQ(t->pathfindSettings, realm.GetPathfindSettings());
    // The straight-line pathfinder, and the grid search inside the destination lock.
    ASSERT_NE(realm.GetStraightLinePathfinder(), nullptr);
    ASSERT_NE(realm.GetDestlockPathfinder(), nullptr);
    EXPECT_EQ(realm.GetStraightLinePathfinder()->GetRealm(), &realm);
    EXPECT_EQ(realm.GetDestlockPathfinder()->GetRealm(), &realm);
    EXPECT_FALSE(realm.IsPassEditSuspended());
    EXPECT_FALSE(realm.IsShuttingDown());
    EXPECT_EQ(realm.GetClassName(), QTK::StringId("Realm"));
    EXPECT_EQ(realm.GetFileStem(), "Coast");
  }
}

TEST_F(RealmLoadTest, DataFilesAreFoundByTheirExactEnding) {
  // An ending runs from the first dot of a name and must match in full, including upper and lower
  // case. So Coast.old.terrain answers to .old.terrain but not to .terrain, and a.typex does not
  // answer to .type. Without a match the result is an empty string.
  const std::vector<std::string> names = {"notes", "x.visible.terrain", "Coast.Terrain", "Coast.old.terrain",
                                          "b.terrain", "a.type", "a.typex"};
  struct Case {
    const char* ending;
    const char* found;
  };
  const Case cases[] = {
      {".terrain", "b.terrain"},  // neither x.visible.terrain, Coast.Terrain nor Coast.old.terrain
      {".visible.terrain", "x.visible.terrain"},
      {".old.terrain", "Coast.old.terrain"},
      {".type", "a.type"},
      {".Terrain", "Coast.Terrain"},
      {".road", ""},
      {"notes", ""},  // a name without a '.' never matches
  };
  for (const Case& c : cases) EXPECT_EQ(ZMB::Realm::FindByEnding(names, c.ending), c.found) << c.ending;
}

TEST_F(RealmLoadTest, TheFirstListedTerrainWinsAndTheStemIsBeforeTheFirstDot) {
  mem->CreatePath("Two");
  // The different base heights let the first ground value tell which file was loaded.
  auto first = MakeSmallTerrain(1000);
  auto second = MakeSmallTerrain(3000);
  WriteRealmFiles(*first, "Two/", "Alpha");
  // Beta brings only a heights file; the other layers exist once, under Alpha, and serve whichever
  // heights win.
  second->SaveHeightsAndIni("Two/Beta.terrain", false);
  std::vector<std::string> listed = ZMB::Realm::ListFolder("Two/");
  ASSERT_FALSE(listed.empty());
  ZMB::Realm realm("Two");
  // The test does not assume an order of listing. It asks FindByEnding for the winner and expects
  // the realm to have picked the same file.
  const std::string winner = ZMB::Realm::FindByEnding(listed, ".terrain");
  EXPECT_EQ(realm.GetFileStem(), winner.substr(0, winner.find('.')));
  const ZMB::Terrain& loaded = *realm.GetTerrain();
  EXPECT_EQ(loaded.ground[0], winner == "Alpha.terrain" ? first->ground[0] : second->ground[0]);

  // A heights file of another ending loads nothing, yet names the stem.
  mem->CreatePath("Old");
  WriteRealmFiles(*first, "Old/", "Coast.old");
  EXPECT_THROW(ZMB::Realm("Old/"), QTK::Exception);
  // With a terrain handed in, the layer files are not needed, but the stem still comes from the
  // folder: Coast.old.terrain up to its first dot is Coast. The release leaves the terrain to the
  // realm.
  ZMB::Realm old("Old/", MakeSmallTerrain().release());
  EXPECT_EQ(old.GetFileStem(), "Coast");
}

TEST_F(RealmLoadTest, MissingFilesFailInTheirOrderAndTheVisibleHeightsAreOptional) {
  // Collects the realm's log lines, the only place where the name of the missing layer appears.
  LogCollector log({&ZMB::g_dcRealm});
  auto t = MakeSmallTerrain();
  struct Case {
    const char* folder;
    bool terrain, visible, type, road, water;
    const char* message;  // null: loads
  };
  const Case cases[] = {
      {"NoHeights", false, true, true, true, true, "Missing realm-heightmap file."},
      {"NoTypes", true, true, false, true, true, "Missing realm-typemap files."},
      // The road is missed before the water is looked up.
      {"NoRoad", true, true, true, false, false, "Missing realm-roadmap files."},
      {"NoWater", true, true, true, true, false, "Missing realm-watermap files."},
      {"NoVisible", true, false, true, true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // The collected lines are static and outlast a pass of the loop, so each case starts from an
    // empty list.
    LogCollector::s_lines.clear();
    const std::string folder = std::string(c.folder) + "/";
    mem->CreatePath(c.folder);
    // The last argument picks the layer to write: false for the ground heights here, true for the
    // visible heights below.
    if (c.terrain) t->SaveHeightsAndIni((folder + "r.terrain").c_str(), false);
    if (c.visible) t->SaveHeightsAndIni((folder + "r.visible.terrain").c_str(), true);
    if (c.type) t->SaveTypeMap((folder + "r.type").c_str());
    if (c.road) t->SaveRoadMap((folder + "r.road").c_str());
    if (c.water) t->SaveWaterHeightMap((folder + "r.water").c_str());
    if (c.message) {
      // The exception is caught by hand rather than with EXPECT_THROW because its text is checked
      // too.
      bool threw = false;
      try {
        ZMB::Realm realm(folder);
      } catch (const QTK::Exception& e) {
        threw = true;
        EXPECT_EQ(e.What().find("Missing"), std::string::npos);  // the text is in the log only
      }
      EXPECT_TRUE(threw);
      EXPECT_EQ(LogCollector::Count(std::string("[realm Error] (0) : ") + c.message), 1) << LogCollector::All();
      // The first count asks for the exact error; this one makes sure that loading stopped there
      // and reported no second missing file.
      EXPECT_EQ(LogCollector::Count("Missing"), 1) << LogCollector::All();
    } else {
      ZMB::Realm realm(folder);
      EXPECT_EQ(LogCollector::Count("(0) : Missing realm-visible-heightmap file."), 1) << LogCollector::All();
      // A missing visible layer costs one log line and nothing more.
      EXPECT_EQ(LogCollector::s_lines.size(), 1u);
      // The ground heights serve as the drawn heights.
      EXPECT_EQ(std::memcmp(realm.GetTerrain()->visible, t->ground, t->HeightLayerBytes()), 0);
    }
  }
}

TEST_F(RealmLoadTest, ABrokenLayerFileFailsTheConstructor) {
  WriteSmallRealm("Broken");
  // The folder is complete before the water file is overwritten, so the failure comes from reading
  // a file that exists, not from missing one.
  mem->WriteFile("Broken/Broken.water", "not a layer");
  EXPECT_THROW(ZMB::Realm realm("Broken"), ZMB::ExTerrain);
}

// The objects of both maps, by position, with their class, flags and state.
std::vector<std::string> Describe(ZMB::Realm& realm) {
  std::vector<std::string> out;
  for (ZMB::IMap* map : {realm.GetMainMap(), realm.GetSmallObjectsMap()}) {
    ZMB::ObjectVector objects;
    map->CollectAll(objects, 0, 0xFFFFFFFFu);
    for (ZMB::GameObject* o : objects) {
      char line[256];
      // Map, enum flags and handle are part of the text, so an object that changes map or gets a
      // new handle shows up as a difference. The dirty flags are masked out because they are not
      // part of what is compared.
      std::snprintf(line, sizeof line, "%s %s %d,%d,%d flags %x enum %x handle %d",
                    map == realm.GetMainMap() ? "main" : "small", o->GetClassName().c_str(), o->GetPos().x,
                    o->GetPos().y, o->GetPos().z, o->GetFlags() & ~ZMB::kDirtyFlags, map->GetEnumFlags(o),
                    o->GetHandle());
      out.push_back(line);
    }
  }
  // Sorting makes the result independent of the order in which a map hands out its objects.
  std::sort(out.begin(), out.end());
  return out;
}

ZMB::GameObject* Place(const char* cls, const Point& at) {
  ZMB::GameObject* o = ZMB::GameObject::Create(QTK::StringId(cls));
  EXPECT_NE(o, nullptr);
  o->SetPosInstant(at);
  return o;
}

TEST_F(RealmLoadTest, EditorEnterAndLeaveMoveTheSmallObjectsWithTheirFlags) {
  WriteSmallRealm("Coast");
  auto* realm = new ZMB::Realm("Coast");
  session->Start(realm);
  ZMB::GameObject* bush = Place("Small", Point(500, 600, 1000));
  ZMB::GameObject* stone = Place("Small", Point(2500, 100, 1000));
  ZMB::GameObject* house = Place("Big", Point(1700, 1700, 1000));
  // Gives the stone enum flags of its own, so a move that reset them would be noticed.
  stone->SetEnumFlags(0x100);
  ZMB::IMap* main = realm->GetMainMap();
  ZMB::IMap* small = realm->GetSmallObjectsMap();
  const QTK::u32 stoneFlags = small->GetEnumFlags(stone);

  // The editor moves the objects once it has become active, and back once it
  // is no longer.
  static bool s_editorActive = false;
  // A lambda without captures can still read a static, so the hook follows the flag each time the
  // test flips it.
  ZMB::GetObjectHooks().editorActive = [] { return s_editorActive; };
  s_editorActive = true;
  realm->OnEditorEnter();
  ZMB::ObjectVector inMain, inSmall;
  main->CollectAll(inMain, 0, 0xFFFFFFFFu);
  small->CollectAll(inSmall, 0, 0xFFFFFFFFu);
  // The two small objects have joined the one big object.
  EXPECT_EQ(inMain.size(), 3u);
  EXPECT_TRUE(inSmall.empty());
  // Entering also clears the small mark. Without that, leaving could not tell the objects to be
  // sorted back from the rest.
  EXPECT_FALSE(bush->IsSmallObject());
  EXPECT_FALSE(stone->IsSmallObject());
  EXPECT_EQ(main->GetEnumFlags(stone), stoneFlags);
  EXPECT_EQ(bush->GetPos(), Point(500, 600, 1000));
  // The move must set the position at once and not start a glide towards it.
  EXPECT_FALSE(bush->IsInterpolating());

  // The editor marks what it wants sorted back; leaving moves only those.
  bush->SetSmallObject(true);
  stone->SetSmallObject(true);
  s_editorActive = false;
  realm->OnEditorLeave();
  // CollectAll appends to its vector, so the results of the first check have to be cleared.
  inMain.clear();
  inSmall.clear();
  main->CollectAll(inMain, 0, 0xFFFFFFFFu);
  small->CollectAll(inSmall, 0, 0xFFFFFFFFu);
  EXPECT_EQ(inMain, ZMB::ObjectVector{house});
  EXPECT_EQ(inSmall.size(), 2u);
  EXPECT_TRUE(bush->IsSmallObject());
  EXPECT_EQ(small->GetEnumFlags(stone), stoneFlags);
  EXPECT_EQ(stone->GetPos(), Point(2500, 100, 1000));
  // The hook outlives this test, so it is taken out before another one runs.
  ZMB::GetObjectHooks().editorActive = nullptr;
}

TEST_F(RealmLoadTest, ARealmRoundTripsWithItsMapsObjectsAndRecords) {
  WriteSmallRealm("Coast");
  auto* realm = new ZMB::Realm("Coast");
  session->Start(realm);
  Place("Small", Point(500, 600, 1000));
  Place("Big", Point(1700, 1700, 1000))->SetEnumFlags(0x100);
  Place("Big", Point(3100, 200, 1000));
  // This and the next few changes give the realm values a fresh one would not have, so a field
  // left out of the record is noticed after the restore.
  realm->SuspendPassEdits();
  realm->GetDiplomacy()->SetRelation(1, 2, 1);
  // The folder text is kept exactly, whatever it holds.
  realm->SetFolder("Coast/with\ttab");
  realm->GetTerrain()->pass[5] = 0x3C;
  // The height is asked for before saving, yet the restored terrain must hold kNoWaterBodyHeight
  // again: the value is not carried over in the record.
  realm->GetTerrain()->GetWaterBodyHeight();
  const std::vector<std::string> before = Describe(*realm);
  const std::vector<QTK::u8> bytes = Save(*realm);
  // The heights are copied because the terrain does not survive session->Stop. The layer size is
  // in bytes, so it is halved to count u16 values.
  std::vector<QTK::u16> ground(realm->GetTerrain()->ground,
                              realm->GetTerrain()->ground + realm->GetTerrain()->HeightLayerBytes() / 2);
  // A restore runs without a current realm: the old one is gone, its handles free.
  session->Stop();

  ZMB::Realm* restored = Restore(bytes);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->GetFolder(), "Coast/with\ttab");
  // The text includes the handles, so each object must come back under the number it had.
  EXPECT_EQ(Describe(*restored), before);
  EXPECT_TRUE(restored->IsPassEditSuspended());
  EXPECT_FALSE(restored->IsShuttingDown());
  EXPECT_EQ(restored->GetDiplomacy()->GetRelation(1, 2), 1);
  ASSERT_NE(restored->GetSceneParams(), nullptr);
  ZMB::Terrain* t = restored->GetTerrain();
  EXPECT_EQ(t->pass[5], 0x3C);
  EXPECT_EQ(std::memcmp(t->ground, ground.data(), t->HeightLayerBytes()), 0);
  EXPECT_EQ(t->waterBodyHeight, ZMB::Terrain::kNoWaterBodyHeight);
  ASSERT_NE(restored->GetPathfindSettings(), nullptr);
  // The links are rebuilt, not copied: the settings must point to the new terrain and both
  // pathfinders to the new realm.
  EXPECT_EQ(restored->GetPathfindSettings()->terrain, t);
  ASSERT_NE(restored->GetStraightLinePathfinder(), nullptr);
  ASSERT_NE(restored->GetDestlockPathfinder(), nullptr);
  EXPECT_EQ(restored->GetStraightLinePathfinder()->GetRealm(), restored);
  EXPECT_EQ(restored->GetDestlockPathfinder()->GetRealm(), restored);
  // Its handles resolve again, and a second save is the same bytes.
  for (ZMB::IMap* map : {restored->GetMainMap(), restored->GetSmallObjectsMap()}) {
    ZMB::ObjectVector objects;
    map->CollectAll(objects, 0, 0xFFFFFFFFu);
    for (ZMB::GameObject* o : objects) {
      ZMB::Handle h = o->GetHandle();
      EXPECT_EQ(ZMB::g_pHandleManager->Resolve(h), o);
    }
  }
  // Equal bytes mean that the record depends neither on addresses nor on the order in which
  // objects were restored. A field added to saving needs its counterpart in restoring, or this
  // fails.
  EXPECT_EQ(Save(*restored), bytes);
  // The restored realm was never started in the session, so the test has to end it itself.
  restored->Destroy(1);
}

TEST_F(RealmLoadTest, ASavedRealmWhoseMapsDoNotFitItsTerrainOrWhoseFolderIsCutFails) {
  WriteSmallRealm("Coast");
  ZMB::Realm realm("Coast");
  // Maps of another size than the terrain's.
  realm.GetMainMap()->Init(Point(1600, 3200), 4);
  // Saving accepts a main map 1600 wide over a terrain 3200 wide; the mismatch is only refused on
  // restoring.
  std::vector<QTK::u8> bytes = Save(realm);
  EXPECT_THROW(Restore(bytes), QTK::Persist::ExInvalidValue);

  // The fitting size is put back so that the second failure can come only from the folder's
  // length.
  realm.GetMainMap()->Init(Point(3200, 3200), 4);
  realm.SetFolder("Coast/");
  bytes = Save(realm);
  // The folder's length is found after the two map records: make it huge and cut the file there.
  const std::string folder = "Coast/";
  size_t at = 0;
  // Looks for the length as four bytes, lowest first, followed by the text: 6, 0, 0, 0 and then
  // Coast/. The loop bound keeps the comparison inside the buffer, and the last match wins.
  for (size_t i = 0; i + 4 + folder.size() <= bytes.size(); ++i)
    if (bytes[i] == folder.size() && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 0 &&
        std::memcmp(&bytes[i + 4], folder.data(), folder.size()) == 0)
      at = i;
  // Zero stands for no match, in which case the next line would damage an unrelated byte.
  ASSERT_NE(at, 0u);
  // This is the highest byte of the length, so 6 becomes 0x7F000006, over two thousand million
  // characters, and reading the text runs past the end of the record.
  bytes[at + 3] = 0x7F;
  EXPECT_THROW(Restore(bytes), QTK::Persist::ExTruncated);
}

}  // namespace
