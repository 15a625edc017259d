// The nearest hit along a ray among candidate objects, with selection through
// ancestors, point lights and the editor's selection flag, as one table of
// cases over crates in a flat realm.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vnx/picking/vnxPicking.h"
#include "zmb_obj_motion/harness.h"

namespace {

using namespace MotionTest;
using VNX::Picking::PickRecord;

// A crate is a 100-unit box standing on the ground; a frame holds two crates
// on spots 400 units apart along x.
const char* kCrate = "<entity><state id='idle'><box min='-50,-50,0' max='50,50,100'/></state></entity>";
const char* kFrame =
    "<entity><state id='idle'><box min='-10,-10,0' max='10,10,10'/>"
    "<attach name='slot' spot_pos='-200,0,0'/><attach name='slot' spot_pos='200,0,0'/></state></entity>";

class Picking : public MotionFixture {
 protected:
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
    f->GetSpotRange(Idle(), SpotType("Slot"), first, end);
    for (i32 s = first; s < end; ++s) {
      GameObject* c = Make("Crate");
      f->Attach(c, s);
      crates.push_back(c);
    }
    return f;
  }
};

GameObject* const kPreset = reinterpret_cast<GameObject*>(0x10);

TEST_F(Picking, NearestHits) {
  struct Result {
    std::vector<GameObject*> candidates;
    bool selectableOnly = false;
    GameObject* nearest = kPreset;
    GameObject* nearestSelected = kPreset;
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
         r.candidates = {parts[1], parts[0]};
         r.selectableOnly = true;
         r.nearest = f;
         r.hit = Point(1250, 1000, 150);  // the near face of the nearer part
         r.hits = {f, f};
         return r;
       }},
      {"a point light is never picked as selectable",
       [&] {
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
         r.candidates = {farther, plain, chosen};
         r.nearest = plain;
         r.nearestSelected = chosen;
         r.hit = Point(450, 1000, 150);
         r.hits = {farther, plain, chosen};
         return r;
       }},
      {"equal distances keep the earlier candidate",
       [&] {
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
  parts[0]->SetEnumFlags(ZMB::efSelectable);
  EXPECT_EQ(VNX::Picking::FindSelectableObject(parts[0]), parts[0]) << "a selectable part picks itself";
  f->SetEnumFlags(ZMB::efDontSelectByChildren);
  EXPECT_EQ(VNX::Picking::FindSelectableObject(parts[1]), nullptr);
  GameObject* loose = Crate(300);
  EXPECT_EQ(VNX::Picking::FindSelectableObject(loose), nullptr);
  EXPECT_EQ(VNX::Picking::FindSelectableObject(nullptr), nullptr);
}

}  // namespace
