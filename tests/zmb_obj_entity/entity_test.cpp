// Entity lookups over records built here, with state names and spot types of
// the registries: state tables, inheritance, spot indices and ranges, defaults
// for missing records, render data ownership, spot matrices and collision bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityRegistry.h"

using QTK::Box;
using QTK::i32;
using QTK::kNoHeight;
using QTK::Point;
using QTK::StringId;
using ZMB::Entity;

namespace {

// Builds entities by hand and follows a state id or a spot index to the record behind it. In a
// state table, entry n above 0 is the entity's own state n - 1, and -k passes the question on to
// the entity in inheritance slot k - 1. A spot index carries its owner the same way: 2000 * k + i
// is spot i of slot k - 1, with k = 0 for own spots. State ids and spot types come from registries
// shared by the process, so names are registered before tables and spot ranges are built.
class EntityLookups : public testing::Test {
 protected:
  // The order of registration fixes the order of the ids. The tests rely on idle, walk, build,
  // work and _shell ascending, for example where they list the valid states.
  void SetUp() override {
    ZMB::ResetStateNames();
    ZMB::ResetSpotTypes();
    idle = ZMB::RegisterStateName(StringId("idle"));
    walk = ZMB::RegisterStateName(StringId("walk"));
    build = ZMB::RegisterStateName(StringId("build"));
    work = ZMB::RegisterStateName(StringId("work"));
    shell = ZMB::RegisterStateName(StringId("_shell"));
    origin = ZMB::RegisterSpotType(StringId("Origin"));
    worker = ZMB::RegisterSpotType(StringId("Worker"));
    flag = ZMB::RegisterSpotType(StringId("Flag"));
  }
  // Leaves no names behind for other tests, since the registries outlive the fixture.
  void TearDown() override {
    ZMB::ResetStateNames();
    ZMB::ResetSpotTypes();
  }

  // Take the address of a record only after the last AddState for that entity, as the tests do,
  // since growing m_states may move the records.
  static Entity::StateRecord& AddState(Entity& e, const char* name) {
    e.m_states.emplace_back();
    e.m_states.back().m_idName = StringId(name);
    return e.m_states.back();
  }
  static Entity::Spot MakeSpot(const char* name, i32 x) {
    Entity::Spot s;
    s.m_idName = StringId(name);
    s.m_ptPos = Point(x, 0, 0);
    return s;
  }
  // Gives the state the spots [first, end) of the entity with their per-type
  // ranges, as the loader does.
  void SetSpots(Entity& e, Entity::StateRecord& r, i32 first, i32 end) {
    // The end is exclusive, so the number of spots is end - first.
    r.m_nFirstSpot = static_cast<QTK::u16>(first);
    r.m_nEndSpot = static_cast<QTK::u16>(end);
    // A lone spot is stored directly with its type and gets no range table; lookups for such a
    // state take another path, which answers (-1, -1) for a different type.
    if (end - first == 1) {
      r.m_nSingleSpot = first;
      r.m_nSingleSpotType = ZMB::GetSpotTypeId(e.m_spots[first].m_idName) - ZMB::kSpotTypeBase;
      return;
    }
    // The table has one slot per registered spot type, indexed by the type id less kSpotTypeBase,
    // so the types have to be registered before this runs.
    r.m_nSpotTypeRanges = ZMB::GetSpotTypeMapSize();
    r.m_pSpotTypeRanges = std::make_unique<Entity::SpotRange[]>(r.m_nSpotTypeRanges);
    for (i32 i = first; i < end; ++i) {
      auto& range = r.m_pSpotTypeRanges[ZMB::GetSpotTypeId(e.m_spots[i].m_idName) - ZMB::kSpotTypeBase];
      // An empty range marks the first spot of its type; later ones only move the end. Spots of
      // one type therefore have to be adjacent: Origin, Worker, Worker from 0 gives Worker the
      // range 1 to 3.
      if (range.first == range.end) range.first = static_cast<QTK::u16>(i);
      range.end = static_cast<QTK::u16>(i + 1);
    }
  }
  static void Table(Entity& e, std::initializer_list<std::pair<i32, i32>> entries) {
    // Sized by the states registered so far. A state without an entry below has no record in this
    // entity.
    e.AllocStateTable(ZMB::GetStateCount());
    for (auto [state, entry] : entries) e.SetStateTableEntry(state, entry);
  }
  static std::vector<i32> Valid(const Entity& e) {
    // The 99 has to be gone afterwards, which shows that the list is replaced and not extended.
    std::vector<i32> states = {99};
    e.GetValidStates(states);
    return states;
  }
  static std::pair<i32, i32> Range(const Entity& e, i32 state, i32 type) {
    // Starts at (7, 7) so that an output left unwritten would show up. The type is given relative
    // to kSpotTypeBase.
    std::pair<i32, i32> r(7, 7);
    e.GetSpotRange(state, ZMB::kSpotTypeBase + type, r.first, r.second);
    return r;
  }
  static std::pair<i32, i32> AllSpots(const Entity& e, i32 state) {
    std::pair<i32, i32> r(7, 7);
    e.GetAllSpotsRange(state, r.first, r.second);
    return r;
  }

  i32 idle = -1, walk = -1, build = -1, work = -1, shell = -1;
  i32 origin = -1, worker = -1, flag = -1;
};

TEST_F(EntityLookups, SingleStateWithoutTableAnswersTheDefaultStateOnly) {
  Entity e;
  e.m_idName = StringId("single");
  // The record is named build on purpose: without a table the name plays no part in the lookup,
  // and idle finds the record while build finds nothing.
  Entity::StateRecord& only = AddState(e, "build");
  ASSERT_FALSE(e.HasStateTable());
  EXPECT_EQ(e.GetState(idle), &only);
  EXPECT_EQ(e.GetState(idle, true), &only);
  EXPECT_EQ(e.GetState(build), nullptr);
  EXPECT_EQ(e.GetState(walk), nullptr);
  // -1 stands for the base state, which exists apart from m_states. HasState still answers false
  // for it.
  EXPECT_EQ(e.GetState(-1), e.m_pBaseState.get());
  EXPECT_STREQ(e.GetStateNameOrDefault(-1), "default");
  EXPECT_STREQ(e.GetStateNameOrDefault(idle), "build");
  EXPECT_EQ(e.GetStateNameOrDefault(build), nullptr);
  EXPECT_EQ(Valid(e), std::vector<i32>{idle});
  EXPECT_TRUE(e.HasState(idle));
  EXPECT_FALSE(e.HasState(build));
  EXPECT_FALSE(e.HasState(ZMB::GetStateCount()));
  EXPECT_FALSE(e.HasState(-1));
  // -1 starts the walk over the states, and -1 as a result ends it.
  EXPECT_EQ(e.GetNextState(-1), idle);
  EXPECT_EQ(e.GetNextState(idle), -1);
  EXPECT_FALSE(e.IsStateUndefined(idle));
  EXPECT_EQ(e.GetState(ZMB::GetStateCount()), nullptr);
}

TEST_F(EntityLookups, TableWalksOwnStatesInAscendingOrder) {
  Entity e;
  AddState(e, "work");
  AddState(e, "walk");
  // Entries count from 1, so work is m_states[0]. The records are in the opposite order to the
  // ids, which shows that the walk below goes by id.
  Table(e, {{work, 1}, {walk, 2}});
  EXPECT_EQ(e.GetState(work), &e.m_states[0]);
  EXPECT_EQ(e.GetState(walk), &e.m_states[1]);
  EXPECT_EQ(e.GetState(idle), nullptr);
  EXPECT_EQ(e.GetState(-2), nullptr);
  EXPECT_EQ(e.GetState(ZMB::GetStateCount()), nullptr);
  EXPECT_EQ(Valid(e), (std::vector<i32>{walk, work}));
  EXPECT_EQ(e.GetNextState(-1), walk);
  EXPECT_EQ(e.GetNextState(walk), work);
  EXPECT_EQ(e.GetNextState(work), -1);
  // Only -1 starts a walk; other ids outside the registered range end it at once.
  EXPECT_EQ(e.GetNextState(-5), -1);
  EXPECT_EQ(e.GetNextState(ZMB::GetStateCount()), -1);
  EXPECT_FALSE(e.HasState(idle));
  EXPECT_FALSE(e.IsStateUndefined(work));
}

TEST_F(EntityLookups, InheritedStatesShiftSpotsByTheirEntry) {
  Entity other, parent, child;
  other.m_idName = StringId("other");
  parent.m_idName = StringId("parent");
  child.m_idName = StringId("child");
  AddState(other, "build").m_idSound = StringId("other_build");
  Table(other, {{build, 1}});

  // The parent's idle has an origin and two workers, its work a single flag.
  parent.m_spots = {MakeSpot("Origin", 1), MakeSpot("Worker", 2), MakeSpot("Worker", 3), MakeSpot("Flag", 4)};
  AddState(parent, "idle");
  AddState(parent, "work").m_idSound = StringId("parent_work");
  const Entity::StateRecord* pIdle = &parent.m_states[0];
  const Entity::StateRecord* pWork = &parent.m_states[1];
  Table(parent, {{idle, 1}, {work, 2}});
  // The idle state gets a range table for its three spots, while work, with one spot, takes the
  // direct form. The checks below cover both through inheritance.
  SetSpots(parent, parent.m_states[0], 0, 3);
  SetSpots(parent, parent.m_states[1], 3, 4);

  AddState(child, "walk");
  AddState(child, "_shell");
  // Fetched after both states were added, because the inheritance slot below keeps this pointer.
  Entity::StateRecord* shellRecord = &child.m_states[1];
  child.m_spots = {MakeSpot("Origin", 9)};
  SetSpots(child, child.m_states[0], 0, 1);
  child.m_inherit[0].pEntity = &other;
  child.m_inherit[1].pEntity = &parent;
  // Visual lookups of states inherited through this slot answer with this record of the child.
  // Slot 0 is left without one.
  child.m_inherit[1].pOverride = shellRecord;
  // build goes to slot 0, the entity other, and idle and work go to slot 1, the parent.
  Table(child, {{walk, 1}, {shell, 2}, {build, -1}, {idle, -2}, {work, -2}});
  // A sound stored in the child wins over the parent's record for that state. work has none stored
  // and so falls through to the parent.
  child.m_stateSounds[idle] = StringId("child_idle");

  // Non-visual lookups follow the parents; visual ones answer the override.
  EXPECT_EQ(child.GetState(idle), pIdle);
  EXPECT_EQ(child.GetState(work), pWork);
  EXPECT_EQ(child.GetState(idle, true), shellRecord);
  EXPECT_EQ(child.GetState(build), &other.m_states[0]);
  // Slot 0 has no override, so a visual lookup finds nothing although the plain one does; surface
  // count and mesh name follow suit.
  EXPECT_EQ(child.GetState(build, true), nullptr);
  EXPECT_EQ(child.GetSurfaceCount(build, 0, true), 0);
  EXPECT_EQ(child.GetStateMeshName(build, 0, true), nullptr);
  // Means that the child has no record of its own for the state, not that the lookup fails.
  EXPECT_TRUE(child.IsStateUndefined(idle));
  EXPECT_FALSE(child.IsStateUndefined(walk));
  EXPECT_EQ(Valid(child), (std::vector<i32>{idle, walk, build, work, shell}));

  // Sounds: the stored id of an inherited state, else the record's own.
  EXPECT_EQ(child.GetStateSound(idle), StringId("child_idle"));
  EXPECT_EQ(child.GetStateSound(work), StringId("parent_work"));
  EXPECT_EQ(child.GetStateSound(build), StringId("other_build"));
  EXPECT_TRUE(child.GetStateSound(walk).IsEmpty());

  // Ranges of a state inherited through entry 2 are shifted by 4000.
  EXPECT_EQ(Range(child, idle, worker), std::make_pair(4001, 4003));
  EXPECT_EQ(Range(child, idle, origin), std::make_pair(4000, 4001));
  EXPECT_EQ(AllSpots(child, idle), std::make_pair(4000, 4003));
  // A multi-spot state without the type answers an empty range.
  const auto noFlag = Range(child, idle, flag);
  // Only emptiness is checked, because where an empty range lies carries no meaning.
  EXPECT_EQ(noFlag.first, noFlag.second);
  // A single-spot state asked for another type answers (-1, -1), unshifted.
  EXPECT_EQ(Range(child, work, worker), std::make_pair(-1, -1));
  // The parent's spot 3 becomes 3 + 2 * 2000 = 4003, with the end one past it.
  EXPECT_EQ(Range(child, work, flag), std::make_pair(4003, 4004));
  EXPECT_EQ(Range(child, walk, origin), std::make_pair(0, 1));
  EXPECT_EQ(Range(child, walk, flag), std::make_pair(-1, -1));
  // A type outside the registered range.
  EXPECT_EQ(Range(child, idle, 50), std::make_pair(4000, 4000));
  // The negative type cancels the base, so the lookup receives the id -5.
  EXPECT_EQ(Range(child, idle, -ZMB::kSpotTypeBase - 5), std::make_pair(4000, 4000));
  // An unknown state has no owner, so the empty range is not shifted.
  EXPECT_EQ(Range(child, walk + 100, origin), std::make_pair(0, 0));

  // Spot indices: own spots, parent k's spots at 2000 * k + i.
  for (i32 i = 0; i < 4; ++i) EXPECT_EQ(child.GetSpot(4000 + i), &parent.m_spots[i]) << i;
  EXPECT_EQ(child.GetSpot(0), &child.m_spots[0]);
  // 4002 splits into k = 2 and i = 2, the parent's third spot, built with x = 3.
  EXPECT_EQ(child.GetSpotPos(4002), Point(3, 0, 0));
  EXPECT_EQ(child.GetSpotName(4003), StringId("Flag"));
}

TEST_F(EntityLookups, InvalidSpotsAreReportedOncePerEntity) {
  Entity parent, child;
  parent.m_idName = StringId("spot_parent");
  child.m_idName = StringId("spot_child");
  parent.m_spots = {MakeSpot("Origin", 0)};
  child.m_spots = {MakeSpot("Origin", 0), MakeSpot("Worker", 1)};
  // Slot 0 stays empty so that index 2000 fails for lack of a parent, while 4000 resolves through
  // slot 1.
  child.m_inherit[1].pEntity = &parent;

  testing::internal::CaptureStderr();
  // -1 means no spot and is answered without a message, unlike the other bad indices below.
  EXPECT_EQ(child.GetSpot(-1), nullptr);
  EXPECT_EQ(child.GetSpotName(-1), StringId());
  std::string silent = testing::internal::GetCapturedStderr();
  EXPECT_EQ(silent.find("Invalid spot"), std::string::npos) << silent;

  testing::internal::CaptureStderr();
  EXPECT_EQ(child.GetSpot(-2), nullptr);
  // The child has two spots, so 2 is the first index past the end.
  EXPECT_EQ(child.GetSpot(2), nullptr);
  EXPECT_EQ(child.GetSpot(2000), nullptr);  // entry 1 has no parent
  EXPECT_EQ(child.GetSpot(4001), nullptr);  // beyond the parent's spots
  EXPECT_EQ(child.GetSpot(8000), nullptr);  // k = 4
  // Still k = 0, so it counts as the child's own spot 1999 and not as one of slot 0.
  EXPECT_EQ(child.GetSpot(1999), nullptr);
  // The accessors built on the spot lookup fall back to zero, an empty id or the identity matrix,
  // so callers need no null check.
  EXPECT_EQ(child.GetSpotAngle(-7), 0);
  EXPECT_EQ(child.GetSpotPos(-7), Point(0, 0, 0));
  EXPECT_TRUE(child.GetSpotBone(-7).IsEmpty());
  EXPECT_EQ(child.GetSpotMatrix(-7), QTK::Matrix4F::Identity());
  EXPECT_EQ(child.GetSpot(4000), &parent.m_spots[0]);
  // A second entity still gets its own message after the child has been reported.
  parent.GetSpot(-3);
  std::string logged = testing::internal::GetCapturedStderr();
  const std::string childLine = "Invalid spot accessed for entity spot_child";
  const size_t first = logged.find(childLine);
  // Fatal, because the search below starts at first + 1, and npos + 1 wraps to 0.
  ASSERT_NE(first, std::string::npos) << logged;
  EXPECT_EQ(logged.find(childLine, first + 1), std::string::npos) << logged;
  EXPECT_NE(logged.find("Invalid spot accessed for entity spot_parent"), std::string::npos) << logged;
}

TEST_F(EntityLookups, StateInheritedOverTwoLevelsAnswersEmptySpotRanges) {
  Entity grand, parent, child;
  grand.m_spots = {MakeSpot("Worker", 0), MakeSpot("Worker", 1)};
  AddState(grand, "idle");
  AddState(grand, "walk");
  Table(grand, {{idle, 1}, {walk, 2}});
  SetSpots(grand, grand.m_states[0], 0, 2);
  AddState(parent, "work");
  parent.m_inherit[0].pEntity = &grand;
  // The parent passes idle on to grand, so the child reaches the record over two slots.
  Table(parent, {{work, 1}, {idle, -1}});
  AddState(child, "build");
  child.m_inherit[0].pEntity = &parent;
  Table(child, {{build, 1}, {idle, -1}, {work, -1}});

  EXPECT_EQ(child.GetState(idle), &grand.m_states[0]);
  // The record is found two levels up, but a spot index has room for one slot only, so no valid
  // range could be given.
  EXPECT_EQ(Range(child, idle, worker), std::make_pair(0, 0));
  EXPECT_EQ(AllSpots(child, idle), std::make_pair(0, 0));
  EXPECT_EQ(Range(parent, idle, worker), std::make_pair(2000, 2002));
  // One level up the shift applies even to an empty range: 0 + 2000 on both ends.
  EXPECT_EQ(AllSpots(child, work), std::make_pair(2000, 2000));
}

TEST_F(EntityLookups, MissingRecordsAnswerTheDefaults) {
  Entity e;
  e.m_idName = StringId("defaults");
  Entity::StateRecord& r = AddState(e, "idle");
  Table(e, {{idle, 1}});
  r.m_ptStep = Point(1, 2, 3);
  r.m_boxBound = Box(Point(-1, -2, -3), Point(4, 5, 6));
  Entity::Surface s;
  s.value = 4;
  s.points[0] = Point(1, 2, 3);
  r.m_surfaces[3] = {s, s};
  r.m_meshes.push_back(Entity::MeshRecord{"house.glb", {{StringId("roof"), "roof.mtl"}}, 0, 0});

  EXPECT_EQ(e.GetStepVector(walk), Point(-1, -1, -1));
  EXPECT_EQ(e.GetStepVector(idle), Point(1, 2, 3));
  // Preset to 9 so that the zeros below must have been written by the call.
  Point min(9, 9, 9), max(9, 9, 9);
  e.GetBoundingBox(walk, min, max);
  EXPECT_EQ(min, Point(0, 0, 0));
  EXPECT_EQ(max, Point(0, 0, 0));
  e.GetBoundingBox(idle, min, max);
  EXPECT_EQ(max, Point(4, 5, 6));
  Point centre(9, 9, 9);
  i32 radius = 9;
  e.GetBSphere(walk, centre, radius);
  EXPECT_EQ(centre, Point(0, 0, 0));
  EXPECT_EQ(radius, 0);

  // Surfaces: a copy below the count, the empty surface at or past it.
  EXPECT_EQ(e.GetSurfaceCount(idle, 3), 2);
  // Surface types outside the table count as having no surfaces, on both sides.
  EXPECT_EQ(e.GetSurfaceCount(idle, 20), 0);
  EXPECT_EQ(e.GetSurfaceCount(idle, -1), 0);
  EXPECT_EQ(e.GetSurfaceCount(walk, 3), 0);
  Entity::Surface out;
  e.GetSurface(idle, 3, 1, out);
  EXPECT_EQ(out.value, 4);
  EXPECT_EQ(out.points[0], Point(1, 2, 3));
  // 2 equals the count and is the first index past the end; -1 is below the range.
  for (i32 i : {2, -1}) {
    e.GetSurface(idle, 3, i, out);
    EXPECT_EQ(out.value, 0) << i;
    for (const Point& p : out.points) EXPECT_EQ(p, Point(0, 0, kNoHeight)) << i;
  }
  // Fills the output with a real surface first, so the next call has to show that a missing state
  // resets it.
  e.GetSurface(idle, 3, 0, out);
  e.GetSurface(walk, 3, 0, out);
  EXPECT_EQ(out.points[0], Point(0, 0, kNoHeight));

  Box bounds(Point(1, 1, 1), Point(2, 2, 2));
  // A missing state leaves the box untouched, whereas the existing state below overwrites it even
  // though it has no bounds.
  e.GetSurfaceBounds(walk, bounds);
  EXPECT_EQ(bounds.max, Point(2, 2, 2));
  e.GetSurfaceBounds(idle, bounds);
  EXPECT_EQ(bounds.min, Point(0, 0, kNoHeight));
  EXPECT_FALSE(e.HasCollisionBounds());

  EXPECT_EQ(e.GetCollisionBoxes(walk), nullptr);
  // An existing state without boxes gives an empty list; null is kept for a missing state.
  ASSERT_NE(e.GetCollisionBoxes(idle), nullptr);
  EXPECT_TRUE(e.GetCollisionBoxes(idle)->empty());
  EXPECT_EQ(e.GetCollisionSpheres(walk), nullptr);
  EXPECT_STREQ(e.GetStateMeshName(idle, 0), "house.glb");
  EXPECT_EQ(e.GetStateMeshName(idle, 1), nullptr);
  EXPECT_EQ(e.GetStateMeshName(walk, 0), nullptr);
  EXPECT_EQ(e.GetStateMeshPart(idle, 0, 0), StringId("roof"));
  EXPECT_TRUE(e.GetStateSound(walk).IsEmpty());
  EXPECT_EQ(AllSpots(e, walk), std::make_pair(0, 0));
  EXPECT_EQ(Range(e, walk, worker), std::make_pair(0, 0));
  // A state with no spots at all answers (-1, -1): it has no range table.
  EXPECT_EQ(Range(e, idle, worker), std::make_pair(-1, -1));
}

// Counts living objects through a reference, so the counter has to outlive the data.
struct CountedData : Entity::StateRenderData {
  explicit CountedData(int& alive) : m_alive(alive) { ++m_alive; }
  ~CountedData() override { --m_alive; }
  int& m_alive;
};

TEST_F(EntityLookups, EntityOwnsTheRenderData) {
  // Declared outside the inner block because the entity's destructor still changes it.
  int alive = 0;
  {
    Entity e;
    AddState(e, "idle");
    e.SetStateRenderData(idle, false, std::make_unique<CountedData>(alive));
    EXPECT_EQ(alive, 1);
    EXPECT_NE(e.m_states[0].m_pRenderData, nullptr);
    // The new object replaces the old one, so the count returns to 1. Without an override the
    // visual lookup reaches the same record.
    e.SetStateRenderData(idle, true, std::make_unique<CountedData>(alive));
    EXPECT_EQ(alive, 1);
    // walk has no record here, so the data handed over is destroyed and does not leak.
    e.SetStateRenderData(walk, false, std::make_unique<CountedData>(alive));
    EXPECT_EQ(alive, 1);
    // Goes to the base state, which holds its data beside that of idle, hence 2.
    e.SetStateRenderData(-1, false, std::make_unique<CountedData>(alive));
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

TEST(SpotMatrix, RotationScaleAndTranslation) {
  // The scale is in percent and the position in hundredths: 200 gives the factor 2 and (100, 200,
  // -300) gives (1, 2, -3). The translation is in the last row, so points are row vectors and x
  // turns into +y.
  const QTK::Matrix4F m = ZMB::BuildSpotMatrix(QTK::Vector3F{0, 0, 1}, 90.0f, Point(100, 200, -300), 200);
  const float expected[4][4] = {{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {1, 2, -3, 1}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-5f) << r << "," << c;
  }
  // The axis need not be of unit length.
  const QTK::Matrix4F half = ZMB::BuildSpotMatrix(QTK::Vector3F{2, 0, 0}, 0.0f, Point(0, 0, 0), 50);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(half.m[r][c], r == c ? 0.5f : 0.0f, 1e-6f);
  }
}

TEST(CollisionBounds, SurfacesSpheresAndBoxes) {
  Entity::StateRecord surfaces;
  // Starts the box afresh and has to come before the first stretch.
  surfaces.BeginSurfaceBounds();
  for (const Point& p : {Point(0, 0), Point(100, 50, 20), Point(-10, 200)}) surfaces.StretchSurfaceBounds(p);
  // Points without a height widen x and y only, so the single z of 20 is both the lower and the
  // upper bound.
  EXPECT_EQ(surfaces.m_boxCollision.min, Point(-10, 0, 20));
  EXPECT_EQ(surfaces.m_boxCollision.max, Point(100, 200, 20));

  Entity::StateRecord spheres;
  // The first sphere sets the box to centre plus and minus radius: x from 10 - 5 to 10 + 5.
  spheres.AddCollisionSphere({10, 20, 30, 5});
  EXPECT_EQ(spheres.m_boxCollision.min, Point(5, 15, 25));
  EXPECT_EQ(spheres.m_boxCollision.max, Point(15, 25, 35));
  spheres.AddCollisionSphere({100, 0, 0, 10});
  EXPECT_EQ(spheres.m_boxCollision.min, Point(5, -10, -10));
  // Extending a box that already exists puts the far side one past the sphere: 100 + 10 + 1 = 111.
  // In y and z the first sphere reaches further, so 25 and 35 stay.
  EXPECT_EQ(spheres.m_boxCollision.max, Point(111, 25, 35));
  EXPECT_EQ(spheres.m_collisionSpheres.size(), 2u);

  // A sphere without height gives a box without height.
  Entity::StateRecord flat;
  flat.AddCollisionSphere({0, 0, kNoHeight, 10});
  EXPECT_EQ(flat.m_boxCollision.min, Point(-10, -10, kNoHeight));
  EXPECT_EQ(flat.m_boxCollision.max, Point(10, 10, kNoHeight));

  Entity::StateRecord boxes;
  Entity::CollisionBox b;
  b.centre[2] = 100;
  // Edges are full lengths around the centre: 200 in x reaches from -100 to 100, and the far side
  // is stored one past, at 101. In z, 100 plus and minus 25 gives 75 and 126.
  b.edges[0][0] = 200;
  b.edges[1][1] = 100;
  b.edges[2][2] = 50;
  boxes.AddCollisionBox(b);
  EXPECT_EQ(boxes.m_boxCollision.min, Point(-100, -50, 75));
  EXPECT_EQ(boxes.m_boxCollision.max, Point(101, 51, 126));
  EXPECT_EQ(boxes.m_collisionBoxes.size(), 1u);

  // Edges of an unset height map far away without overflowing.
  Entity::StateRecord huge;
  Entity::CollisionBox h;
  h.centre[2] = kNoHeight;
  h.edges[2][2] = kNoHeight;
  huge.AddCollisionBox(h);
  // The upper bound ends at kNoHeight itself and not at a sum that wrapped around.
  EXPECT_EQ(huge.m_boxCollision.max.z, kNoHeight);
}

}  // namespace
