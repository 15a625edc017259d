// Grass between its two forms in a running realm: objects packed into cell
// instances and instances turned back into objects.
#include <gtest/gtest.h>

#include <algorithm>

#include "qtk/sys/math/crRandom.h"
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrainGrass.h"
#include "zmb_map_realm/RealmHarness.h"

namespace {

using namespace RealmTest;
using QTK::Box;
using QTK::Point;
using QTK::StringId;
namespace Grass = ZMB::Grass;

// Packs placed grass into cell instances, turns instances back into objects, and checks what each
// step leaves on the maps. The fixture registers three classes, starts a realm and clears the
// dirty cells, so a test sees only the cells its own calls marked. Both tests follow the same
// path: place objects, call into Grass, then read the cells, the dirty list and the objects of
// both maps. Flush has to run between packing and collecting. The editor state is a global read by
// the hook function, so a test can flip it between two packs.
bool g_editorActive = false;
bool EditorActive() { return g_editorActive; }

// A flat 6400 x 6400 realm (2 x 2 grass cells), ground at 1000. "Grass" is the
// listed grass class; "Moss" is grass but not listed; "Stone" is no grass.
class GrassObjectsTest : public RealmFixture {
 protected:
  void SetUp() override {
    RealmFixture::SetUp();
    // Room for every object made here at once.
    ZMB::HandleManager::Destroy();
    ZMB::HandleManager::Create(256, 64);
    // Packing shuffles the cells.
    QTK::CreateRandomGenerator();
    // The fixed seed makes the shuffle come out the same in every run.
    QTK::SeedRandom(7);
    for (const char* name : {"Grass", "Moss", "Stone"}) {
      auto* info = new ZMB::ClassInfo();
      info->no_luaobject = true;
      // Stone differs in both flags. Since small and other objects live in different maps,
      // Objects() has to collect from both.
      info->small_obj = std::string(name) != "Stone";
      info->is_bakegrass = std::string(name) != "Stone";
      info->fade_distance_max = -1;
      ZMB::GetClassInfoMap()[StringId(name)] = info;
    }
    mem->CreatePath("Flat");
    // 33 height points a side make 32 steps of 200 units, which gives the 6400; with cells of 3200
    // that is two cells per axis.
    auto t = TerrainTest::MakeTerrain(33, 33, 1000);
    WriteRealmFiles(*t, "Flat/", "Flat");
    ASSERT_TRUE(session->Start(new ZMB::Realm("Flat/")));
    realm = session->GetCurrentRealm();
    // The load built the class list from the (empty) class manager.
    Grass::AddClass(StringId("Grass"));
    terrain = realm->GetTerrain();
    ASSERT_EQ(terrain->grassX, 2);
    // The tests compare exact numbers of dirty cells, so they have to begin with none.
    Grass::ClearDirtyCells(*terrain);
    g_editorActive = false;
    ZMB::GetObjectHooks().editorActive = &EditorActive;
  }
  void TearDown() override {
    ZMB::GetObjectHooks().editorActive = nullptr;
    g_editorActive = false;
    // Rebuilding the list drops the entry that SetUp added by hand, so it does not reach the next
    // test.
    Grass::BuildClassList();
    RealmFixture::TearDown();
    QTK::DestroyRandomGenerator();
  }
  ZMB::GameObject* Place(const char* cls, Point pos, QTK::u32 flags = 0) {
    ZMB::GameObject* o = ZMB::GameObject::Create(StringId(cls));
    EXPECT_NE(o, nullptr);
    o->SetPosInstant(pos);
    o->SetEnumFlags(ZMB::efVisible);
    if (flags) o->AddFlags(flags);
    return o;
  }
  // The live objects of both maps.
  ZMB::ObjectVector Objects() {
    ZMB::ObjectVector out;
    realm->GetMainMap()->CollectAll(out, 0, 0xFFFFFFFFu);
    realm->GetSmallObjectsMap()->CollectAll(out, 0, 0xFFFFFFFFu);
    return out;
  }
  std::vector<ZMB::GrassCellCoord> Dirty() {
    std::vector<ZMB::GrassCellCoord> out;
    Grass::GetDirtyCells(*terrain, out);
    return out;
  }
  // Deleted objects wait in their map until they are flushed, so this goes between a pack and the
  // next look at the live objects.
  void Flush() {
    realm->GetMainMap()->FlushDeleted();
    realm->GetSmallObjectsMap()->FlushDeleted();
  }

  ZMB::Realm* realm = nullptr;
  ZMB::Terrain* terrain = nullptr;
};

// Three listed grasses on the ground go into cell (0, 0) and five other objects stay; converting
// must then give back class, position and scale of the three.
TEST_F(GrassObjectsTest, PackingKeepsWhatItCannotHoldAndConvertingBringsTheRestBack) {
  Place("Grass", {1000, 1000, 1000})->SetScale(100);
  Place("Grass", {2000, 500, 1000})->SetScale(50);
  Place("Grass", {500, 2000, 1000});
  ZMB::GameObject* high = Place("Grass", {1500, 1500, 1020});
  ZMB::GameObject* cursor = Place("Grass", {1200, 1200, 1000}, ZMB::gofEditorCursorObj);
  ZMB::GameObject* stone = Place("Stone", {1300, 1300, 1000});
  ZMB::GameObject* moss = Place("Moss", {1400, 1400, 1000});
  ZMB::GameObject* outside = Place("Grass", {5000, 5000, 1000});

  Box box(Point(100, 100, 0), Point(3000, 3000, 0));
  // The box is also an output: it grows to whole cells, here from 100..3000 to 0..3200 on both
  // axes.
  Grass::PackFromObjects(*terrain, box);
  EXPECT_EQ(box.min, Point(0, 0, 0));
  EXPECT_EQ(box.max.x, 3200);
  EXPECT_EQ(box.max.y, 3200);
  EXPECT_EQ(terrain->GetGrassCell(0, 0).size(), 3u);
  // The grass at 5000 belongs to this cell, as 5000 / 3200 is 1 on both axes, so an empty cell
  // shows that it was not packed.
  EXPECT_TRUE(terrain->GetGrassCell(1, 1).empty());
  const auto dirty = Dirty();
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0], (ZMB::GrassCellCoord{0, 0}));
  Flush();
  ZMB::ObjectVector left = Objects();
  // Both lists are sorted by pointer, because the order in which the maps hand out objects does
  // not matter here.
  std::sort(left.begin(), left.end());
  ZMB::ObjectVector expected = {high, cursor, stone, moss, outside};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected) << "20 units above the ground, the cursor object, no grass, unlisted grass and "
                               "grass outside the box stay objects";

  // One instance of a class no longer listed stays where it is.
  const QTK::u32 foreign = (80u << 24) | (80u << 16) | (5u << 11) | (15u << 6) | 32u;
  Grass::AddInstance(*terrain, 0, 0, foreign);
  Grass::AddInstance(*terrain, 1, 1, terrain->GetGrassCell(0, 0)[0]);
  // Wipes the marks left by adding the two instances, so the one dirty cell found below comes from
  // the conversion.
  Grass::ClearDirtyCells(*terrain);
  Grass::ConvertToObjects(Box(Point(0, 0, 0), Point(3199, 3199, 0)), *terrain);
  EXPECT_EQ(terrain->GetGrassCell(0, 0), (ZMB::GrassCell{foreign}));
  EXPECT_EQ(terrain->GetGrassCell(1, 1).size(), 1u) << "a cell outside the box";
  ASSERT_EQ(Dirty().size(), 1u);
  std::vector<Point> placed;
  for (ZMB::GameObject* o : Objects()) {
    // The five survivors of the pack are still on the maps; only the newly made objects are looked
    // at.
    if (std::find(expected.begin(), expected.end(), o) != expected.end()) continue;
    EXPECT_EQ(o->GetClassName(), StringId("Grass"));
    EXPECT_TRUE(o->GetFlags() & ZMB::gofPermanent);
    const Point p = o->GetVisualPosNow();
    placed.push_back(p);
    if (p.x == 2000) {
      EXPECT_EQ(o->GetWorldScale(), 50);
    }
    if (p.x == 1000) {
      EXPECT_EQ(o->GetWorldScale(), 100);
    }
    // Upright; the rotation composition's fast inverse square root leaves the
    // axis a few units short of 4096.
    EXPECT_EQ(o->GetOrientation().x, 0);
    EXPECT_EQ(o->GetOrientation().y, 0);
    EXPECT_NEAR(o->GetOrientation().z, 4096, 10);
  }
  std::sort(placed.begin(), placed.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
  ASSERT_EQ(placed.size(), 3u);
  // The positions return exactly because they are multiples of 12.5, the step of one position byte
  // across a cell (3200 / 256): 500, 1000 and 2000 are steps 40, 80 and 160. Other coordinates
  // would come back rounded.
  EXPECT_EQ(placed[0], Point(500, 2000, 1000));
  EXPECT_EQ(placed[1], Point(1000, 1000, 1000));
  EXPECT_EQ(placed[2], Point(2000, 500, 1000));
}

TEST_F(GrassObjectsTest, DuplicatesGoOnlyWhileTheEditorIsActive) {
  for (bool editor : {false, true}) {
    g_editorActive = editor;
    Place("Grass", {1000, 1000, 1000});
    // 1003 / 12.5 is 80.24 and 1002 / 12.5 is 80.16, so both fall on step 80, just like 1000.
    Place("Grass", {1003, 1002, 1000});  // the same position bytes
    Box box(Point(0, 0, 0), Point(6399, 6399, 0));
    Grass::PackFromObjects(*terrain, box);
    EXPECT_EQ(terrain->GetGrassCell(0, 0).size(), editor ? 1u : 2u) << editor;
    EXPECT_EQ(Dirty().size(), 4u) << "every cell of the box";
    Flush();
    // Both objects are gone in either pass, even the one whose instance was dropped as a
    // duplicate.
    EXPECT_TRUE(Objects().empty());
    // The cell is emptied by hand so that the second pass counts only its own instances.
    terrain->GetGrassCell(0, 0).clear();
    Grass::ClearDirtyCells(*terrain);
  }
}

}  // namespace
