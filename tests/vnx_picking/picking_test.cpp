// The nearest hit along a ray among candidate objects, with selection through
// ancestors, point lights and the editor's selection flag, as one table of
// cases over crates in a flat realm.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qtk/sys/terminal/crTerminalState.h"
#include "vnx/math/vnxView.h"
#include "vnx/picking/vnxPicking.h"
#include "zmb/app/game/appGame.h"
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/map/mpRealm.h"
#include "zmb_obj_motion/harness.h"

namespace {

using namespace MotionTest;
using VNX::Picking::PickRecord;

// A crate is a 100-unit box standing on the ground; a frame holds two crates
// on spots 400 units apart along x.
const char* kCrate = "<entity><state id='idle'><box min='-50,-50,0' max='50,50,100'/></state></entity>";
// Each slot puts a crate 200 units to either side of the frame's centre. The frame's own box is 10
// high, so on ground at 100 it ends at 110, under the rays these tests cast at 150.
const char* kFrame =
    "<entity><state id='idle'><box min='-10,-10,0' max='10,10,10'/>"
    "<attach name='slot' spot_pos='-200,0,0'/><attach name='slot' spot_pos='200,0,0'/></state></entity>";

class Picking : public MotionFixture {
 protected:
  // Cursor inherits this, so the entities are loaded once for each of the two suites. The classes
  // and the realm are made afresh for every test in SetUp.
  static void SetUpTestSuite() {
    world = new EntloadTest::World(EntloadTest::MemoryTree(mem));
    EntloadTest::LoadEntities(*mem, {{"crate", kCrate}, {"frame", kFrame}});
  }
  void SetUp() override {
    MotionFixture::SetUp();
    AddClass("Crate", "crate");
    AddClass("Frame", "frame");
    StartRealm(100);
  }
  // The crate spans 50 units either side of x, so one at 500 shows its near face to an eastward
  // ray at 450. A zero argument skips its setter and the object keeps what Make gave it.
  GameObject* Crate(i32 x, QTK::u32 enumFlags = 0, QTK::u32 flags = 0) {
    GameObject* o = Make("Crate");
    o->SetPosInstant(Point(x, 1000));
    if (enumFlags) o->SetEnumFlags(enumFlags);
    if (flags) o->AddFlags(flags);
    return o;
  }
  // A frame at x with its two crates; the frame's own box lies off the ray.
  GameObject* Frame(i32 x, QTK::u32 enumFlags, std::vector<GameObject*>& crates) {
    GameObject* f = Make("Frame");
    f->SetPosInstant(Point(x, 1000));
    f->SetEnumFlags(enumFlags);
    i32 first = -1, end = -1;
    // The range is half-open, and with both ends starting at -1 the loop attaches nothing if no
    // range is filled in. Crates are appended in spot order: for a frame at 1500, crates[0] stands
    // at 1300 and crates[1] at 1700.
    f->GetSpotRange(Idle(), SpotType("Slot"), first, end);
    for (i32 s = first; s < end; ++s) {
      GameObject* c = Make("Crate");
      f->Attach(c, s);
      crates.push_back(c);
    }
    return f;
  }
};

// A marker that is neither null nor one of the tests' objects. A result still equal to it was left
// alone, which a null preset could not tell apart from a result set to null.
GameObject* const kPreset = reinterpret_cast<GameObject*>(0x10);

TEST_F(Picking, NearestHits) {
  // The defaults are the values the loop passes in, so a case names only what the pick should
  // change. If nothing is hit, the pointers stay at kPreset and the hit list stays empty.
  struct Result {
    std::vector<GameObject*> candidates;
    bool selectableOnly = false;
    GameObject* nearest = kPreset;
    GameObject* nearestSelected = kPreset;
    // Has to match the point handed to PickNearestObject below, because the cases without a hit
    // expect that point back in hitPoint.
    Point hit = Point(7, 7, 7);
    std::vector<GameObject*> hits;
  };
  struct Case {
    const char* name;
    // Builds the objects and answers the candidates and what is expected.
    std::function<Result()> build;
  };
  const Case cases[] = {
      {"an empty list changes nothing", [&] { return Result{}; }},
      {"two parts of one selectable frame",
       [&] {
         std::vector<GameObject*> parts;
         GameObject* f = Frame(1500, ZMB::efSelectable, parts);
         Result r;
         // The farther part goes first, so taking the first candidate would fail. Both parts lead
         // to the same frame, and hits keeps one entry per part hit, without removing the
         // duplicate.
         r.candidates = {parts[1], parts[0]};
         r.selectableOnly = true;
         r.nearest = f;
         r.hit = Point(1250, 1000, 150);  // the near face of the nearer part
         r.hits = {f, f};
         return r;
       }},
      {"a point light is never picked as selectable",
       [&] {
         // The lamp is nearer and carries efSelectable, so only its point light flag can keep it
         // out. The hit then falls on the box's near face, 1000 - 50 = 950.
         GameObject* lamp = Crate(500, ZMB::efSelectable, ZMB::gofPointLight);
         GameObject* box = Crate(1000, ZMB::efSelectable);
         Result r;
         r.candidates = {lamp, box};
         r.selectableOnly = true;
         r.nearest = box;
         r.hit = Point(950, 1000, 150);
         r.hits = {box};
         return r;
       }},
      {"without selectableOnly the point light is nearest",
       [&] {
         // The same scene with selectableOnly left false: the lamp now counts, and its face at 450
         // beats the one at 950.
         GameObject* lamp = Crate(500, ZMB::efSelectable, ZMB::gofPointLight);
         GameObject* box = Crate(1000, ZMB::efSelectable);
         Result r;
         r.candidates = {lamp, box};
         r.nearest = lamp;
         r.hit = Point(450, 1000, 150);
         r.hits = {lamp, box};
         return r;
       }},
      {"a frame that its parts do not select",
       [&] {
         std::vector<GameObject*> parts;
         // The parts have no flag of their own and the frame refuses selection through them, so
         // neither hit leads to an object and all results keep their presets.
         Frame(1500, ZMB::efSelectable | ZMB::efDontSelectByChildren, parts);
         Result r;
         r.candidates = parts;
         r.selectableOnly = true;
         return r;
       }},
      {"only editor-selected objects become nearestSelected",
       [&] {
         GameObject* plain = Crate(500);
         GameObject* chosen = Crate(1000, 0, ZMB::gofEditorSelection);
         GameObject* farther = Crate(2000, 0, ZMB::gofEditorSelection);
         Result r;
         // The farthest comes first to show that hits keeps candidate order and is not sorted by
         // distance. The two nearest results are tracked apart: plain wins overall at 450, chosen
         // wins among the flagged ones at 950 against 1950, and hitPoint goes with plain.
         r.candidates = {farther, plain, chosen};
         r.nearest = plain;
         r.nearestSelected = chosen;
         r.hit = Point(450, 1000, 150);
         r.hits = {farther, plain, chosen};
         return r;
       }},
      {"equal distances keep the earlier candidate",
       [&] {
         // Both near faces lie at 750, so a later candidate has to be strictly nearer to replace
         // an earlier one, for nearest and nearestSelected alike.
         GameObject* a = Crate(800, 0, ZMB::gofEditorSelection);
         GameObject* b = Crate(800, 0, ZMB::gofEditorSelection);
         Result r;
         r.candidates = {a, b};
         r.nearest = a;
         r.nearestSelected = a;
         r.hit = Point(750, 1000, 150);
         r.hits = {a, b};
         return r;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result expected = c.build();
    PickRecord pick;
    // The ray runs at half the height of the crates, which stand from 100 to 200, and reaches x =
    // 3000, beyond the farthest crate at 2000.
    pick.rayStart = Point(0, 1000, 150);
    pick.rayVector = Point(3000, 0, 0);
    pick.nearest = kPreset;
    pick.nearestSelected = kPreset;
    std::vector<GameObject*> hits;
    VNX::Picking::PickNearestObject(pick, Point(7, 7, 7), expected.candidates, &hits, expected.selectableOnly,
                                    false);
    EXPECT_EQ(pick.nearest, expected.nearest);
    EXPECT_EQ(pick.nearestSelected, expected.nearestSelected);
    // Single precision truncated: a unit either way.
    EXPECT_NEAR(pick.hitPoint.x, expected.hit.x, 1);
    EXPECT_NEAR(pick.hitPoint.y, expected.hit.y, 1);
    EXPECT_NEAR(pick.hitPoint.z, expected.hit.z, 1);
    EXPECT_EQ(hits, expected.hits);
    // Each case's objects leave the realm before the next.
    realm->GetMainMap()->Init(realm->GetMapBox().max, 4);
  }
}

TEST_F(Picking, SelectableAncestors) {
  std::vector<GameObject*> parts;
  GameObject* f = Frame(1500, ZMB::efSelectable, parts);
  EXPECT_EQ(VNX::Picking::FindSelectableObject(parts[0]), f);
  EXPECT_EQ(VNX::Picking::FindSelectableObject(f), f);
  // The search starts at the object itself, so the part's own flag wins before its frame is
  // considered.
  parts[0]->SetEnumFlags(ZMB::efSelectable);
  EXPECT_EQ(VNX::Picking::FindSelectableObject(parts[0]), parts[0]) << "a selectable part picks itself";
  f->SetEnumFlags(ZMB::efDontSelectByChildren);
  // Asks about parts[1] because parts[0] has been made selectable and would answer with itself.
  EXPECT_EQ(VNX::Picking::FindSelectableObject(parts[1]), nullptr);
  GameObject* loose = Crate(300);
  EXPECT_EQ(VNX::Picking::FindSelectableObject(loose), nullptr);
  EXPECT_EQ(VNX::Picking::FindSelectableObject(nullptr), nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// The terrain cursor and the cursor hit, with a 640 x 480 client area and a
// camera of the game context.

namespace {

class Cursor : public Picking {
 protected:
  void SetUp() override {
    Picking::SetUp();
    // This state is shared by the whole process, so TearDown sets it back. The mouse sits at the
    // centre of the client area, which makes its ray the camera's viewing direction; the window
    // has to be active or UpdateTerrainCursor gives no point.
    auto& t = QTK::Terminal::Detail::GetState();
    t.width = 640;
    t.height = 480;
    t.active = true;
    t.lastMouseX = 320;
    t.lastMouseY = 240;
    context = std::make_unique<ZMB::GameContext>();
    // The context borrows the fixture's view and does not own it; TearDown takes the pointer back
    // before destroying the context.
    context->view = &view;
    ZMB::g_GameContext = context.get();
    record.SetRealm(realm, realm->GetTerrain());
  }
  void TearDown() override {
    context->view = nullptr;
    context.reset();
    auto& t = QTK::Terminal::Detail::GetState();
    t.width = 0;
    t.height = 0;
    t.active = false;
    t.lastMouseX = 0;
    t.lastMouseY = 0;
    Picking::TearDown();
  }
  // The camera at the eye (renderer units) looking along the direction.
  void Look(const QTK::Vector3F& eye, const QTK::Vector3F& direction, const QTK::Vector3F& up = {0, 0, 1}) {
    // One renderer unit is 100 game units, so an eye at z = 30 is at 3000 in the realm. LookAt
    // takes the target first and then the eye. A view straight up or down needs an up vector other
    // than the default z, which would be parallel to it. The projection is updated last, once
    // aspect and frame are set.
    view.InitDefaults();
    view.aspect = 640.0f / 480.0f;
    view.frame.LookAt(eye + direction, eye, up);
    view.UpdateProjection();
  }
  Point Pick(i32 x, i32 y) { return VNX::Picking::ScreenToTerrain(record, view.frame, view, x, y); }

  std::unique_ptr<ZMB::GameContext> context;
  VNX::View view;
  VNX::Picking::CursorRecord record;
};

TEST_F(Cursor, ScreenToTerrain) {
  ZMB::Terrain& terrain = *realm->GetTerrain();
  // The water array holds one height per terrain vertex, so this is the count to fill.
  const size_t vertices = static_cast<size_t>(terrain.width) * terrain.height;
  struct Case {
    const char* name;
    QTK::u16 water;
    QTK::Vector3F eye, direction, up;
    i32 x, y;
    Point expected;
  };
  // Eyes are in renderer units, expected points in game units. In the third case the ray never
  // comes down to the ground, so the answer is taken at the map's east edge, x = 3200, at ground
  // height. In the fourth it points at the sky and the answer is the ground below the eye.
  const Case cases[] = {
      {"straight down on open ground", 0, {16, 16, 30}, {0, 0, -1}, {0, 1, 0}, 320, 240, Point(1600, 1600, 100)},
      {"water above the ground is hit first", 150, {16, 16, 30}, {0, 0, -1}, {0, 1, 0}, 320, 240,
       Point(1600, 1600, 150)},
      {"above the horizon towards the east edge, from outside the map", 0, {-10, 16, 5}, {1, 0, 0}, {0, 0, 1}, 320,
       100, Point(3200, 1600, 100)},
      {"straight up: under the height limit", 0, {16, 16, 5}, {0, 0, 1}, {0, 1, 0}, 320, 240, Point(1600, 1600, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled for each case so that the water at 150 does not carry over; at 0 it lies below the
    // ground at 100 and has no effect.
    std::fill(terrain.water, terrain.water + vertices, c.water);
    Look(c.eye, c.direction, c.up);
    EXPECT_EQ(Pick(c.x, c.y), c.expected);
  }
  // The ray vector: the pixel's direction on the near plane (near 1) times 50,000.
  Look({16, 16, 30}, {0, 0, -1}, {0, 1, 0});
  // The returned point is dropped; the call is made for the ray it leaves in the record.
  Pick(320, 240);
  EXPECT_EQ(record.rayVector, Point(0, 0, -50000));
  std::fill(terrain.water, terrain.water + vertices, QTK::u16{0});
}

TEST_F(Cursor, InactiveWindowMarksTheCursor) {
  Look({16, 16, 30}, {0, 0, -1}, {0, 1, 0});
  VNX::Picking::UpdateTerrainCursor(record, view.frame, view);
  EXPECT_EQ(record.GetCursorPoint(), Point(1600, 1600, 100));
  EXPECT_EQ(record.cameraPosition, Point(1600, 1600, 3000));
  // With the window inactive the cursor point becomes the largest i32 in each coordinate, which
  // callers can tell from a real terrain point.
  QTK::Terminal::Detail::GetState().active = false;
  VNX::Picking::UpdateTerrainCursor(record, view.frame, view);
  EXPECT_EQ(record.GetCursorPoint(), Point(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF));
  // A realm without terrain leaves the record without one.
  record.SetRealm(nullptr, realm->GetTerrain());
  EXPECT_EQ(record.GetTerrain(), nullptr);
  record.Init();
  EXPECT_EQ(record.cameraPosition, Point(0, 0, QTK::kNoHeight));
}

TEST_F(Cursor, CursorHitWalksToTheSelectableAncestor) {
  // Looking east along y = 1000 at a height of 150 over the crates.
  Look({0, 10, 1.5f}, {1, 0, 0});
  // The hit queries below receive the record but no view, so the camera has to be stored in it
  // first.
  VNX::Picking::UpdateTerrainCursor(record, view.frame, view);
  std::vector<GameObject*> parts;
  GameObject* frame = Frame(1500, ZMB::efSelectable | ZMB::efVisible, parts);
  // Frame gives flags to the frame alone. The parts are made visible but not selectable, so a
  // selectable answer has to come from their parent.
  for (GameObject* part : parts) part->SetEnumFlags(ZMB::efVisible);
  // Starting from the marker shows that GetCursorHit itself writes null when no hit is
  // editor-selected, whereas PickNearestObject leaves the preset.
  GameObject* selected = kPreset;
  Point hit;
  GameObject* nearest = VNX::Picking::GetCursorHit(record, 320, 240, &selected, &hit, nullptr, false, 0);
  EXPECT_EQ(nearest, parts[0]) << "the nearer part itself";
  EXPECT_EQ(selected, nullptr);
  EXPECT_NEAR(hit.x, 1250, 1);
  EXPECT_EQ(VNX::Picking::GetObjectAt(record, 320, 240), frame);
  EXPECT_EQ(VNX::Picking::GetSelectableObjectAtMouse(record), frame);
  std::vector<GameObject*> hits;
  EXPECT_EQ(VNX::Picking::GetObjectsAtMouse(record, &hits), parts[0]);
  EXPECT_EQ(hits.size(), 2u);
  // Both parts are still under the cursor, but they no longer lead to the frame, so the answer is
  // null.
  frame->SetEnumFlags(ZMB::efDontSelectByChildren);
  EXPECT_EQ(VNX::Picking::GetObjectAt(record, 320, 240), nullptr);
  // Nothing hit: the hit point is the terrain point under the cursor.
  const Point cursor = Pick(320, 470);
  // Row 470 is near the bottom of the 480 rows, so the ray meets the ground before any crate. Null
  // is accepted for the outputs the caller does not want.
  EXPECT_EQ(VNX::Picking::GetCursorHit(record, 320, 470, nullptr, &hit, nullptr, true, 0), nullptr);
  EXPECT_EQ(hit, cursor);
}

TEST_F(Cursor, ProjectionOfTheMainView) {
  Look({16, 16, 30}, {0, 0, -1}, {0, 1, 0});
  i32 x = 0, y = 0;
  // The reverse of the first ScreenToTerrain case: the ground point below the eye returns to the
  // centre pixel. The view comes from the game context, so without one the projection fails.
  EXPECT_TRUE(ZMB::ProjectGameToScreen(Point(1600, 1600, 100), x, y));
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  EXPECT_FALSE(ZMB::ProjectGameToScreen(Point(1600, 1600, 4000), x, y)) << "behind the camera";
  context->view = nullptr;
  EXPECT_FALSE(ZMB::ProjectGameToScreen(Point(1600, 1600, 100), x, y));
  context->view = &view;
}

}  // namespace
