// The object map over objects of hand-made class records: standalone maps for
// the grid, the flag words and the stored form, and a realm handed to a game
// session where objects must find their map themselves (deletion, flushing,
// enumeration while deleting, enum flags given at construction).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "zmb_obj_session/harness.h"
#include "qtk/sys/math/crIntersect.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"

namespace {

using QTK::Box;
using QTK::Point;
using QTK::StringId;
using QTK::u32;
using ZMB::CMap;
using ZMB::GameObject;
using ZMB::Handle;
using ZMB::ObjectVector;

using ZMB::efVisible;
constexpr u32 efBuilding = 0x100;
constexpr u32 efUnit = 0x200;

bool SameBox(const Box& a, const Box& b) { return a.min == b.min && a.max == b.max; }

// Counts its calls; returns 2 on the given call.
struct Visitor : ZMB::IMapEnum {
  // An object is visited when its word has every bit of all and at least one bit of any. With
  // these defaults any nonzero word passes, while a word of 0 shares no bit with any and is left
  // out.
  u32 all = 0;
  u32 any = 0xFFFFFFFFu;
  // Number of the call, counted from 1, that answers 2 to end the walk. At 0 the walk is never
  // stopped, since seen already holds an entry when the two are compared.
  int stopAt = 0;
  int maskAsks = 0;
  std::function<void(GameObject*)> also;
  ObjectVector seen;
  // The object is recorded before the hook runs, so a hook that deletes it does not change what
  // was seen.
  int Visit(GameObject* o) override {
    seen.push_back(o);
    if (also) also(o);
    return static_cast<int>(seen.size()) == stopAt ? 2 : 1;
  }
  u32 GetAllFlags() override {
    ++maskAsks;
    return all;
  }
  u32 GetAnyFlags() override { return any; }
};

class MapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handle table has to exist before the first object is made, and TearDown destroys it
    // last, after the session and the class records.
    ZMB::HandleManager::Create(1 << 18, 1 << 17);
    AddClass("Thing", -1);
    AddClass("Fade90", 90);
    AddClass("Fade91", 91);
  }
  void TearDown() override {
    if (session) {
      session->Stop();
      ZMB::g_pGameSession = nullptr;
      delete session;
    }
    ZMB::FreeClassInfos();
    ZMB::HandleManager::Destroy();
  }
  // The record goes into the global class map under the name that Make later passes to Create.
  // TearDown clears that map, so SetUp registers the three classes again for each test.
  static void AddClass(const char* name, QTK::i32 fadeMax) {
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    info->enumFlags = 0xFFFFFFFFu;
    info->gameFlags = 0xFFFFFFFFu;
    info->fade_distance_max = fadeMax;
    ZMB::GetClassInfoMap()[StringId(name)] = info;
  }
  // A realm of (w - 1) x (h - 1) terrain steps, current in a new session.
  ZMB::Realm* StartRealm(int w, int h) {
    session = new ZMB::GameSession();
    ZMB::g_pGameSession = session;
    auto* terrain = new ZMB::Terrain();
    terrain->Allocate(w, h);
    realm = new ZMB::Realm("test/", terrain);
    session->Start(realm);
    return realm;
  }
  // Usable only after StartRealm, as realm is null until then.
  CMap& Main() { return *static_cast<CMap*>(realm->GetMainMap()); }
  static GameObject* Make(const char* cls = "Thing") { return GameObject::Create(StringId(cls)); }
  // Asks the handle table instead of the object, so it can be used after the object's memory is
  // gone.
  static bool Alive(Handle h) { return ZMB::g_pHandleManager->Resolve(h) != nullptr; }

  ZMB::GameSession* session = nullptr;
  ZMB::Realm* realm = nullptr;
};

// ---------------------------------------------------------------------------
// Standalone maps: the objects have no map of their own (no session).

TEST_F(MapTest, CellsCoverTheSizeRoundedUp) {
  // Cells are 1600 units wide, so a height of 1601 needs a second row for its last unit. That
  // row's cells keep their full size and reach to 3200, past the edge of the map.
  std::unique_ptr<CMap> map(static_cast<CMap*>(ZMB::CreateMap(Point(3200, 1601), 4)));
  EXPECT_EQ(map->GetCellsX(), 2u);
  EXPECT_EQ(map->GetCellsY(), 2u);
  EXPECT_TRUE(SameBox(map->GetCell(1, 1).box, Box(Point(1600, 1600), Point(3200, 3200))));
  GameObject* inside = Make();
  GameObject* outside = Make();
  // Without a session the object does not know this map, so the test has to insert it and set its
  // position in two steps. In the realm tests SetPosInstant does both.
  map->InsertObject(inside, Point(3199, 1600));
  inside->SetPosInstant(Point(3199, 1600));
  // Cells are numbered row by row: 3199 / 1600 = 1 and 1600 / 1600 = 1, so the index is 1 * 2 + 1
  // = 3.
  EXPECT_EQ(map->FindCellOf(inside), 3);
  // The far edge is exclusive: x = 3200 is the first position outside. Such an object ends up
  // neither in a cell nor among the detached ones, so the test destroys it itself.
  map->InsertObject(outside, Point(3200, 0));
  EXPECT_EQ(map->FindCellOf(outside), -1);
  EXPECT_FALSE(map->IsDetached(outside));
  outside->Destroy(1);
}

TEST_F(MapTest, RemovingAnEntryMovesTheLastIntoItsPlace) {
  std::unique_ptr<CMap> map(static_cast<CMap*>(ZMB::CreateMap(Point(3200, 3200), 4)));
  GameObject* o[3];
  for (int i = 0; i < 3; ++i) {
    o[i] = Make();
    map->InsertObject(o[i], Point(10 * i, 10));
    o[i]->SetPosInstant(Point(10 * i, 10));
    EXPECT_EQ(o[i]->GetMapIndex(), i);
  }
  // The last entry, o[2], fills the gap at 0, and its stored index must change from 2 to 0 with
  // it; a stale index would make a later removal take out the wrong entry. The order within a cell
  // is therefore not stable.
  map->RemoveObject(o[0]);
  o[0]->SetPosInstant(Point::Invalid());
  const ZMB::CMapSlot& cell = map->GetCell(0, 0);
  ASSERT_EQ(cell.entries.size(), 2u);
  EXPECT_EQ(cell.entries[0].object, o[2]);
  EXPECT_EQ(o[2]->GetMapIndex(), 0);
  EXPECT_TRUE(map->IsDetached(o[0]));
}

TEST_F(MapTest, FlagWordsTravelAndSummariesKeepLostBits) {
  std::unique_ptr<CMap> map(static_cast<CMap*>(ZMB::CreateMap(Point(3200, 3200), 4)));
  GameObject* a = Make();
  GameObject* b = Make();
  for (GameObject* o : {a, b}) {
    map->InsertObject(o, Point(100, 100));
    o->SetPosInstant(Point(100, 100));
  }
  // SetEnumFlags stores the whole word and does not add to the old one. A cell's summary gathers
  // the bits of its objects' words, so that a walk can pass over a cell without opening it.
  map->SetEnumFlags(a, efVisible | efBuilding);
  map->SetEnumFlags(b, efVisible);
  // Out and back in: the word travels through the detached set.
  map->RemoveObject(a);
  EXPECT_EQ(map->GetEnumFlags(a), efVisible | efBuilding);
  map->InsertObject(a, Point(2000, 100));
  a->SetPosInstant(Point(2000, 100));
  EXPECT_EQ(map->GetEnumFlags(a), efVisible | efBuilding);
  // A word that lost a bit leaves it in the summary until a rebuild.
  map->SetEnumFlags(a, efVisible);
  EXPECT_EQ(map->GetCell(1, 0).summary, efVisible | efBuilding);
  map->ReplaceEnumFlags(a, efVisible);
  EXPECT_EQ(map->GetCell(1, 0).summary, efVisible);
  // Leaves efUnit behind in the summary of cell (0, 0). As a has moved to the next cell, removing
  // b empties this one and the rebuilt summary is 0.
  map->SetEnumFlags(b, efUnit | efVisible);
  map->SetEnumFlags(b, efVisible);
  map->RemoveObject(b);  // a removal rebuilds the cell's summary too
  EXPECT_EQ(map->GetCell(0, 0).summary, 0u);
}

TEST_F(MapTest, DirtyBoxesStartWholeAndWritingMakesThemWholeAgain) {
  std::unique_ptr<CMap> map(static_cast<CMap*>(ZMB::CreateMap(Point(3200, 1601), 4)));
  Box box;
  // Taking a box also clears it, so the second call finds nothing. The box has the map's own size,
  // 3200 x 1601, not that of the rounded-up cells.
  ASSERT_TRUE(map->TakeMinimapDirtyBox(box));
  EXPECT_TRUE(SameBox(box, Box(Point(0, 0), Point(3200, 1601))));
  EXPECT_FALSE(map->TakeMinimapDirtyBox(box));
  ASSERT_TRUE(map->TakeBillboardDirtyBox(box));
  EXPECT_FALSE(map->TakeBillboardDirtyBox(box));
  // Both boxes were emptied above, so what the next calls find can only come from writing the map.
  ZMBTest::Write([&](QTK::IPersistStream* s) { s->ObjectRef(map.get()); });
  EXPECT_TRUE(map->TakeMinimapDirtyBox(box));
  EXPECT_TRUE(SameBox(box, Box(Point(0, 0), Point(3200, 1601))));
  EXPECT_TRUE(map->TakeBillboardDirtyBox(box));
  map->ExtendBillboardDirtyBox(Point(5000, 5));  // outside: nothing
  EXPECT_FALSE(map->TakeBillboardDirtyBox(box));
  map->ExtendBillboardDirtyBox(Point(5, 5));
  EXPECT_TRUE(map->TakeBillboardDirtyBox(box));
  // The upper corner is exclusive, so a single point becomes a box one unit wide.
  EXPECT_TRUE(SameBox(box, Box(Point(5, 5), Point(6, 6))));
}

TEST_F(MapTest, AreasClassifyCells) {
  const Box cell(Point(0, 0), Point(1600, 1600));
  // ClassifyBox answers 1 when the area covers the whole cell, 2 when it covers a part and 0 when
  // they do not meet. A right edge of 1599 misses the last column, hence 2; a box with equal
  // corners is empty, hence 0.
  EXPECT_EQ(ZMB::CMapAreaBox(Box(Point(0, 0), Point(1600, 1600))).ClassifyBox(cell), 1);
  EXPECT_EQ(ZMB::CMapAreaBox(Box(Point(0, 0), Point(1599, 1600))).ClassifyBox(cell), 2);
  EXPECT_EQ(ZMB::CMapAreaBox(Box(Point(5, 5), Point(5, 5))).ClassifyBox(cell), 0);
  // The width counts to each side and also past both ends, so x runs from -10 to 110. The heights
  // 7 and 9 play no part, and a point exactly 10 away still belongs to the line.
  ZMB::CMapAreaLine line(Point(0, 0, 7), Point(100, 0, 9), 10);
  EXPECT_TRUE(SameBox(line.GetBBox(), Box(Point(-10, -10), Point(110, 10))));
  EXPECT_TRUE(line.ContainsPoint(Point(50, 10)));
  EXPECT_FALSE(line.ContainsPoint(Point(50, 11)));
  // The circle is released through Destroy, so the pointer needs its own deleter. Radius 0 still
  // contains the centre.
  std::unique_ptr<ZMB::IMapArea, void (*)(ZMB::IMapArea*)> circle(ZMB::CreateMapAreaCircle(Point(10, 10, 5), 0),
                                                                  [](ZMB::IMapArea* a) { a->Destroy(1); });
  EXPECT_TRUE(circle->ContainsPoint(Point(10, 10)));
  EXPECT_FALSE(circle->ContainsPoint(Point(11, 10)));
}

TEST_F(MapTest, AWideLineFindsWhatABruteForceTestFinds) {
  std::unique_ptr<CMap> map(static_cast<CMap*>(ZMB::CreateMap(Point(102400, 102400), 4)));
  // The fixed seed gives the same positions on every run, so a failure can be repeated.
  // Coordinates stop at 102399, the last one inside the 64 x 64 cells.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coord(0, 102399);
  std::vector<GameObject*> all;
  for (int i = 0; i < 2000; ++i) {
    GameObject* o = Make();
    const Point p(coord(random), coord(random));
    map->InsertObject(o, p);
    o->SetPosInstant(p);
    all.push_back(o);
  }
  const Point p1(20000, 30000), p2(70000, 40000);
  // The square, 2.5e9, is beyond a signed 32-bit number, so the comparison below widens to 64 bits
  // before multiplying.
  const QTK::i32 width = 50000;
  ObjectVector found;
  map->CollectLine(p1, p2, width, found, 0, 0xFFFFFFFFu);
  std::set<GameObject*> expected;
  for (GameObject* o : all)
    if (QTK::SegmentDistSq2D(p1, p2, o->GetPos()) <= static_cast<QTK::i64>(width) * width) expected.insert(o);
  // Guards against a comparison of two nearly empty sets, which would prove little.
  EXPECT_GT(expected.size(), 500u);
  EXPECT_EQ(std::set<GameObject*>(found.begin(), found.end()), expected);
}

TEST_F(MapTest, AMapRoundTripsThroughAStream) {
  std::unique_ptr<CMap> map(static_cast<CMap*>(ZMB::CreateMap(Point(3200, 3200), 4)));
  GameObject* placed[3];
  const Point at[3] = {Point(10, 10), Point(20, 10), Point(1700, 1700)};
  for (int i = 0; i < 3; ++i) {
    placed[i] = Make();
    map->InsertObject(placed[i], at[i]);
    placed[i]->SetPosInstant(at[i]);
    // Each word differs in its low bits, so the copy shows whether words stayed with their
    // objects: the third object, alone in cell (1, 1), must come back with 2.
    map->SetEnumFlags(placed[i], efVisible | static_cast<u32>(i));
  }
  GameObject* detached = Make();
  // Removing an object that was never inserted puts it into the detached set, which is stored
  // along with the cells.
  map->RemoveObject(detached);
  map->SetEnumFlags(detached, efUnit);
  QTK::IPersistent* read = nullptr;
  const ZMBTest::Bytes bytes = ZMBTest::Write([&](QTK::IPersistStream* s) { s->ObjectRef(map.get()); });
  ZMBTest::Read(bytes, [&](QTK::IPersistStream* s) { read = s->ObjectRef(nullptr); });
  std::unique_ptr<CMap> copy(dynamic_cast<CMap*>(read));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetSize(), Point(3200, 3200));
  ASSERT_EQ(copy->GetCell(0, 0).entries.size(), 2u);
  ASSERT_EQ(copy->GetCell(1, 1).entries.size(), 1u);
  GameObject* far = copy->GetCell(1, 1).entries[0].object;
  EXPECT_EQ(far->GetPos(), Point(1700, 1700));
  EXPECT_EQ(copy->GetEnumFlags(far), efVisible | 2u);
  EXPECT_EQ(copy->GetCell(0, 0).summary, efVisible | 1u);
  ObjectVector out;
  copy->CollectDetached(out, 0, 0xFFFFFFFFu);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(copy->GetEnumFlags(out[0]), efUnit);
  // Written again, the copy gives the same bytes.
  EXPECT_EQ(ZMBTest::Write([&](QTK::IPersistStream* s) { s->ObjectRef(copy.get()); }), bytes);
}

TEST_F(MapTest, ABadStoredGridFailsBeforeAnythingIsAllocated) {
  auto header = [](QTK::i32 sx, QTK::i32 sy, QTK::i32 cell, u32 cx, u32 cy) {
    ZMBTest::Bytes b;
    ZMBTest::PutU32(b, CMap::kClassId);
    for (QTK::i32 v : {sx, sy, 0x7fffffff, cell, cell, 0}) ZMBTest::PutU32(b, static_cast<u32>(v));
    ZMBTest::PutU32(b, cx);
    ZMBTest::PutU32(b, cy);
    return b;
  };
  // Each header is meant to fail for one reason. In the first, 409401 / 1600 rounds up to the 256
  // cells given, so only the size is wrong; in the third, 4 x 4 cells of 800 do fit 3200. The last
  // header is valid but ends where the cells should follow.
  const ZMBTest::Bytes cases[] = {
      header(409401, 100, 1600, 256, 1),      // wider than any terrain
      header(-1, 100, 1600, 0, 1),            // negative
      header(3200, 3200, 800, 4, 4),          // another cell size
      header(3200, 3200, 1600, 0xFFFFFFF, 2),  // counts that do not fit the size
      header(3200, 3200, 1600, 2, 2),         // cells missing
  };
  for (const ZMBTest::Bytes& bytes : cases) {
    bool failed = false;
    ZMBTest::Read(bytes, [&](QTK::IPersistStream* s) {
      // Caught inside the callback, while the reader still exists and can delete the objects it
      // made. The delete is reached only if the read succeeds against expectation.
      try {
        delete s->ObjectRef(nullptr);
      } catch (const QTK::Persist::Exception&) {
        failed = true;
        dynamic_cast<QTK::CStreamPSRead*>(s)->DeleteObjectsRead();  // the map record made so far
      }
    });
    EXPECT_TRUE(failed);
  }
}

// ---------------------------------------------------------------------------
// Objects in a realm's maps.

TEST_F(MapTest, ObjectsLiveInTheirRealmsMaps) {
  StartRealm(17, 17);  // 3200 x 3200
  GameObject* o = Make();
  // A new object belongs to the realm's main map at once, but stays detached until it is given a
  // position.
  EXPECT_EQ(o->GetMap(), realm->GetMainMap());
  EXPECT_TRUE(Main().IsDetached(o));
  o->SetPosInstant(Point(100, 200));
  EXPECT_EQ(Main().FindCellOf(o), 0);
  o->SetPosInstant(Point(3000, 3000));
  EXPECT_EQ(Main().FindCellOf(o), 3);
  // Moved outside the map: the map keeps it where it had it, and its
  // destruction still leaves the map consistent.
  o->SetPosInstant(Point(90000, -5));
  EXPECT_EQ(Main().FindCellOf(o), 3);
  EXPECT_EQ(o->GetEnumFlags(), Main().GetEnumFlags(o));
  o->SetEnumFlags(efBuilding);
  EXPECT_NE(Main().GetCell(1, 1).summary & efBuilding, 0u);
  o->Destroy(1);
  EXPECT_TRUE(Main().GetCell(1, 1).entries.empty());
  EXPECT_EQ(Main().FindCellOf(o), -1);
  EXPECT_FALSE(Main().IsDetached(o));
}

TEST_F(MapTest, EnumFlagsGivenAtConstructionAndByClones) {
  StartRealm(17, 17);
  GameObject* thing = Make("Thing");  // fade_distance_max -1
  GameObject* f90 = Make("Fade90");
  GameObject* f91 = Make("Fade91");
  // A maximum of -1 or of 91 sets the flag and 90 does not, so 90 is the last distance without it.
  EXPECT_NE(thing->GetEnumFlags() & ZMB::efVisibleAfterFCR, 0u);
  EXPECT_EQ(f90->GetEnumFlags() & ZMB::efVisibleAfterFCR, 0u);
  EXPECT_NE(f91->GetEnumFlags() & ZMB::efVisibleAfterFCR, 0u);
  thing->SetPosInstant(Point(500, 500));
  GameObject* clone = GameObject::Clone(thing, StringId());
  ASSERT_NE(clone, nullptr);
  // A clone carries these two bits as well, and it enters the grid at the original's position
  // without a call from the test.
  EXPECT_EQ(clone->GetEnumFlags() & (ZMB::efNoGeometricSurf | ZMB::efNoSurfaces),
            ZMB::efNoGeometricSurf | ZMB::efNoSurfaces);
  EXPECT_EQ(clone->GetPos(), Point(500, 500));
  EXPECT_EQ(Main().FindCellOf(clone), 0);
}

TEST_F(MapTest, DeletedObjectsGoAtTheFlush) {
  StartRealm(17, 17);
  GameObject* parent = Make();
  GameObject* child = Make();
  parent->SetPosInstant(Point(100, 100));
  child->SetPosInstant(Point(120, 100));
  // Handles are taken now, since after the flush the pointers can no longer be followed.
  const Handle hp = parent->GetHandle(), hc = child->GetHandle();
  // The object leaves its position and is marked, but it lives on until FlushDeleted; the map
  // remembers where it stood.
  child->DeleteDeferred();
  EXPECT_TRUE(Main().IsDeleted(child));
  EXPECT_NE(child->GetFlags() & ZMB::gofDeleted, 0u);
  // Where it is drawn (on the ground, whose heights this test leaves unset).
  EXPECT_EQ(Main().GetDeletedPos(child).x, 120);
  EXPECT_EQ(Main().GetDeletedPos(child).y, 100);
  EXPECT_EQ(child->GetPos(), Point::Invalid());
  // Deleting again keeps one record, with the later position.
  child->SetPosInstant(Point(130, 100));
  child->DeleteDeferred();
  EXPECT_EQ(Main().GetDeletedPos(child).x, 130);
  EXPECT_EQ(Main().GetDeletedPos(child).y, 100);
  // Linked by hand after the position checks: an attached child is drawn at
  // its parent's spot, not at its own position.
  parent->EnsureOwnData();
  child->EnsureOwnData();
  // The link is made in both directions, the child in the parent's list and the parent in the
  // child's data.
  const_cast<ZMB::GameObjectData&>(parent->Data()).m_attaches.push_back(child);
  const_cast<ZMB::GameObjectData&>(child->Data()).m_pParent = parent;
  parent->DeleteDeferred();
  Visitor detached;
  Main().EnumDetached(detached);
  EXPECT_TRUE(detached.seen.empty()) << "objects waiting for the flush are hidden";
  // The realm stands in for an object that is not waiting for deletion, for which the answer is
  // the invalid point.
  EXPECT_EQ(Main().GetDeletedPos(realm), Point::Invalid());
  EXPECT_TRUE(Alive(hp) && Alive(hc));
  Main().FlushDeleted();
  EXPECT_FALSE(Alive(hp));
  EXPECT_FALSE(Alive(hc));
  EXPECT_FALSE(Main().IsDeleted(child));
  ObjectVector left;
  Main().CollectDetached(left, 0, 0xFFFFFFFFu);
  Main().CollectAll(left, 0, 0xFFFFFFFFu);
  EXPECT_TRUE(left.empty());
  // An owned object is not deleted.
  GameObject* owned = Make();
  owned->SetHierarchyFlags(ZMB::gofOwned);
  owned->DeleteDeferred();
  EXPECT_FALSE(Main().IsDeleted(owned));
}

TEST_F(MapTest, EnumerationFiltersStopsAndSurvivesDeletion) {
  StartRealm(17, 17);
  CMap& map = Main();
  // The word is set after the position and with ReplaceEnumFlags, which rebuilds the summary.
  // SetEnumFlags would leave the bits given at construction in it and so change which cells are
  // opened.
  auto place = [&](Point p, u32 word) {
    GameObject* o = Make();
    o->SetPosInstant(p);
    map.ReplaceEnumFlags(o, word);
    return o;
  };
  // The first three share cell 0, far is in cell 1 and exact in cell 3.
  GameObject* zero = place(Point(10, 10), 0);
  GameObject* building = place(Point(20, 10), efBuilding | efVisible);
  GameObject* visible = place(Point(30, 10), efVisible);
  GameObject* far = place(Point(1700, 10), efVisible);
  GameObject* exact = place(Point(2500, 2500), efUnit);

  Visitor base;
  map.EnumAll(base);
  EXPECT_EQ(std::count(base.seen.begin(), base.seen.end(), zero), 0) << "word 0 is never visited";
  EXPECT_EQ(base.seen.size(), 4u);

  Visitor both;
  both.all = efBuilding | efVisible;
  map.EnumAll(both);
  EXPECT_EQ(both.seen, ObjectVector{building});
  // Cell 0 holds three objects, so a count of 2 also shows that the masks are not asked for once
  // per object.
  EXPECT_EQ(both.maskAsks, 2) << "only the one cell whose summary has both bits is opened";

  Visitor circle;
  map.EnumCircle(Point(2500, 2500, 77), 0, circle);
  EXPECT_EQ(circle.seen, ObjectVector{exact});

  Visitor box;
  map.EnumBox(Box(Point(0, 0), Point(1600, 1600)), box);
  // The box covers all of cell 0, but zero is skipped there too, which leaves building and
  // visible.
  EXPECT_EQ(box.seen.size(), 2u);

  Visitor stop;
  stop.stopAt = 3;
  map.EnumAll(stop);
  EXPECT_EQ(stop.seen.size(), 3u);

  Visitor deleting;
  // Deleting takes the object out of its cell in the middle of the walk: when building goes,
  // visible moves into its place. A walk that simply stepped to the next index would miss it, so
  // four calls on four different objects show that none was skipped or repeated.
  deleting.also = [](GameObject* o) { o->DeleteDeferred(); };
  map.EnumAll(deleting);
  std::set<GameObject*> once(deleting.seen.begin(), deleting.seen.end());
  EXPECT_EQ(deleting.seen.size(), 4u);
  EXPECT_EQ(once, (std::set<GameObject*>{building, visible, far, exact}));
  map.FlushDeleted();
}

}  // namespace
