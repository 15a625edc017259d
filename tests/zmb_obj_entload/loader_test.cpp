// Loading the entities of a fixture tree through the progressive loader:
// registration by name, building records from descriptions, inheritance, the
// error entity, sounds, spots, surfaces and the published constants.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityManager.h"
#include "zmb/obj/obEntityReader.h"
#include "zmb/obj/obEntityReload.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obTerrainTypes.h"

using EntloadTest::World;
using QTK::i32;
using QTK::Point;
using QTK::StringId;
using ZMB::Entity;

namespace {

// Loads entity descriptions through the progressive loader and checks what the lookups answer
// afterwards. The fixture suite builds one world for its whole table of checks: the terrain tables
// go into Lua first, then files are registered folder by folder, loaded step by step and finished,
// while stderr is captured so that the checks can search the messages. The small helpers turn
// names into ids at each call, because a state name has no index until the loader has ended. The
// two tests at the end build worlds in memory instead, for unreadable descriptions and for too
// many spots.
Entity& Get(const char* name) {
  Entity* e = ZMB::FindEntity(StringId(name));
  if (!e) ADD_FAILURE() << "no entity " << name;
  static Entity none;
  return e ? *e : none;
}

// A name that is no state gives -1, the same number SpotNames passes to ask for the base record.
i32 State(const char* name) { return ZMB::GetStateIndex(name); }
i32 Spot(const char* name) { return ZMB::GetSpotTypeId(StringId(name)); }

std::pair<i32, i32> Range(const Entity& e, const char* state, const char* spot) {
  // No check expects (7, 7), so a lookup that leaves its outputs untouched shows up as a failure
  // instead of passing by chance.
  std::pair<i32, i32> r(7, 7);
  e.GetSpotRange(State(state), Spot(spot), r.first, r.second);
  return r;
}

// The range is half open, so first equal to end gives an empty list. A null state asks for the
// base record, which has the number -1. The indices go back to the same entity even when the spots
// are inherited.
std::vector<std::string> SpotNames(const Entity& e, const char* state) {
  i32 first = 0, end = 0;
  e.GetAllSpotsRange(state ? State(state) : -1, first, end);
  std::vector<std::string> names;
  for (i32 i = first; i < end; ++i) names.push_back(e.GetSpotName(i).c_str());
  return names;
}

// A null name becomes a visible text, which keeps a mesh that does not exist apart from one whose
// name is empty: in the checks below, "missing" has no mesh 1, while "missing2" has a mesh 0 named
// "".
std::string MeshName(const Entity& e, const char* state, i32 i) {
  const char* name = e.GetStateMeshName(State(state), i);
  return name ? name : "<none>";
}

// The fixture tree, loaded once for all checks of the table.
class EntityLoading : public testing::Test {
 protected:
  // Googletest runs this once before the first test of the suite. The world comes first because
  // all later steps need its file system and its Lua state.
  static void SetUpTestSuite() {
    world = new World(EntloadTest::FixtureTree());
    // The script table has to exist before LoadTerrainTypes reads it, and the types before the
    // entities load: the surface check expects sand to become 1, its key here.
    world->Run("TerrainTextures = { terrains = { [0] = { name = 'grass' }, [1] = { name = 'sand' } } }");
    ZMB::LoadTerrainTypes();

    auto manager = std::make_unique<ZMB::EntityManager>();
    for (const char* folder : {"Units", "Buildings", "Missing", "Test"}) ZMB::RegisterEntityFiles(*manager, folder);
    // The capture spans the steps and the end of the loading, so messages from both are in the
    // log.
    testing::internal::CaptureStderr();
    ZMB::EntityManagerProgressiveLoad* loader = ZMB::ResetEntityManager(std::move(manager));
    loader->Begin();
    while (!loader->IsDone()) loader->Step();
    // This has to be read between the last step and End. Once End has run, the same call gives a
    // valid index and the earlier answer can no longer be seen.
    indexBeforeFinish = ZMB::GetStateIndex("idle");
    loader->End();
    log = new std::string(testing::internal::GetCapturedStderr());
  }
  // The entities go first, while the Lua state and the file system still exist; deleting the world
  // closes both.
  static void TearDownTestSuite() {
    ZMB::FreeEntities();
    delete world;
    delete log;
  }

  // Finds the text anywhere in the captured output, so part of a message is enough, as with "leads
  // back".
  static bool Logged(const std::string& text) { return log->find(text) != std::string::npos; }

  // Googletest makes a new fixture object for each test, so what the suite shares has to be
  // static. The suite functions create and delete both pointers.
  static World* world;
  static std::string* log;
  static i32 indexBeforeFinish;
};

World* EntityLoading::world = nullptr;
std::string* EntityLoading::log = nullptr;
// Starts at 0 and not at the expected -1, so the check fails if the setup does not record a value.
i32 EntityLoading::indexBeforeFinish = 0;

// Adds nothing of its own: the reload check exercises what the base class provides.
struct ReloadHost : ZMB::EntityReloadHost {};

// One row of the table. The functions capture nothing and reach the loaded world through the
// fixture's static members, and the name labels the failures of its row.
struct Check {
  const char* name;
  std::function<void()> run;
};

TEST_F(EntityLoading, FixtureTree) {
  const Check checks[] = {
      {"the state names list exists only after the end",
       [] {
         EXPECT_EQ(indexBeforeFinish, -1);
         EXPECT_GE(State("idle"), 0);
         EXPECT_EQ(ZMB::GetDefaultState(), State("idle"));
         EXPECT_EQ(ZMB::GetWalkState(), State("walk"));
         EXPECT_STREQ(ZMB::GetStateName(-1), "--invalid state--");
         // This lookup takes the case as it stands, although a description's Idle and idle end up
         // as one state, as a later row shows.
         EXPECT_EQ(State("Idle"), -1);
       }},
      {"tower.old registers tower.old but names itself and its sounds tower",
       [] {
         const Entity& e = Get("tower.old");
         EXPECT_EQ(ZMB::FindEntity(StringId("tower")), nullptr);
         EXPECT_STREQ(e.m_idName.c_str(), "tower");
         EXPECT_EQ(e.GetDefaultSound(), StringId("tower"));
         // The sound is built from m_idName and not from the name used for FindEntity: tower and
         // idle give tower_idle.
         EXPECT_EQ(e.GetStateSound(State("idle")), StringId("tower_idle"));
         EXPECT_TRUE(e.GetStateSound(State("build")).IsEmpty());
       }},
      {"the last of two hut files loads, without a message",
       [] {
         const Entity& e = Get("hut");
         EXPECT_EQ(MeshName(e, "idle", 0), "Models/Hut/buildings_hut.glb");
         const Entity::StateRecord* r = e.GetState(State("idle"));
         ASSERT_NE(r, nullptr);
         ASSERT_EQ(r->m_meshes[0].materials.size(), 2u);
         EXPECT_EQ(r->m_meshes[0].materials[0].file, "Models/Hut/walls.mtl");  // found below the path
         EXPECT_EQ(r->m_meshes[0].materials[1].file, "roof.mtl");              // found as given
         EXPECT_EQ(e.GetStateMeshPart(State("idle"), 0, 1), StringId("roof"));
         EXPECT_EQ(r->m_strAnimFile, "Models/Hut/hut_idle.glb");
         EXPECT_EQ(r->m_tDuration, 1000);
         EXPECT_FALSE(Logged("'hut' meet twice"));
       }},
      {"a folder's own error entity stays; the fallback meets it twice",
       [] {
         EXPECT_TRUE(Logged("Entity 'error' meet twice (Common/ui/system/erroranimatedmesh/error.ent.xml)!"));
         ASSERT_NE(ZMB::GetErrorEntity(), nullptr);
         // The mesh tells which description won. The fallback's own mesh is error.glb, which the
         // next row finds in the broken entity.
         EXPECT_EQ(MeshName(*ZMB::GetErrorEntity(), "idle", 0), "folder_error.glb");
         EXPECT_EQ(ZMB::FindEntity(StringId("ghost")), nullptr);  // below a dot folder
       }},
      {"a broken file falls back to the error description",
       [] {
         EXPECT_TRUE(Logged("Entity 'Units/broken.ent.xml' can not be loaded!"));
         const Entity& e = Get("broken");
         // One record is what could be read before the file broke, walk with half.glb, and the
         // other is idle from the error description. The fallback adds to the records already read
         // and does not replace them.
         EXPECT_EQ(e.GetStateRecordCount(), 2);
         EXPECT_EQ(MeshName(e, "walk", 0), "half.glb");
         EXPECT_EQ(MeshName(e, "idle", 0), "error.glb");
       }},
      {"origin spots are added to states without one",
       [] {
         const Entity& e = Get("spots");
         EXPECT_EQ(SpotNames(e, "plain"), (std::vector<std::string>{"Origin", "Worker", "Worker"}));
         // Spots of one type lie next to each other, so a pair of indices can describe them: the
         // added Origin has index 0 and the two Workers have 1 and 2, which gives (1, 3).
         EXPECT_EQ(Range(e, "plain", "Worker"), std::make_pair(1, 3));
         EXPECT_EQ(SpotNames(e, "caps"), std::vector<std::string>{"Origin"});
         i32 first = 0, end = 0;
         e.GetAllSpotsRange(State("caps"), first, end);
         // The position shows that this Origin is the description's own and that no second one was
         // added.
         EXPECT_EQ(e.GetSpotPos(first), Point(1, 2, 3));
         EXPECT_EQ(Range(e, "caps", "Origin"), std::make_pair(first, first + 1));
         // A type the state lacks gives -1 twice, so a loop from first to end does not run at all.
         EXPECT_EQ(Range(e, "caps", "Worker"), std::make_pair(-1, -1));
         EXPECT_TRUE(SpotNames(e, nullptr).empty());  // the base record gets none
         EXPECT_EQ(ZMB::GetOriginSpotType(), Spot("Origin"));
       }},
      {"a mesh description's spots, with and without the state's own",
       [] {
         const Entity& e = Get("spots");
         // No Origin is added to md, although its mesh description brings none.
         EXPECT_EQ(SpotNames(e, "md"), (std::vector<std::string>{"Flag", "Worker"}));
         EXPECT_EQ(SpotNames(e, "mdover"), (std::vector<std::string>{"Flag", "Origin", "Worker"}));
         i32 first = 0, end = 0;
         e.GetAllSpotsRange(State("mdover"), first, end);
         const Entity::Spot* flag = e.GetSpot(first);
         ASSERT_NE(flag, nullptr);
         EXPECT_EQ(flag->m_idBone, StringId("bip01 spine"));
         EXPECT_EQ(flag->m_ptPos, Point(0, 0, 0));  // a spot on a bone keeps no position
         // The scale field and the matrix must not be taken for the same value: here the field
         // reads 100 while the matrix holds 0.5.
         EXPECT_EQ(flag->m_nScale, 100);
         EXPECT_NEAR(flag->m_matrix.m[0][0], 0.5f, 1e-6f);  // the matrix takes the description's values
         EXPECT_NEAR(flag->m_matrix.m[3][0], 0.03f, 1e-6f);
         // The spots lie in the order of the names listed above, Flag, Origin, Worker, so the
         // Worker is at first + 2.
         const Entity::Spot* worker = e.GetSpot(first + 2);
         ASSERT_NE(worker, nullptr);
         EXPECT_EQ(worker->m_ptPos, Point(7, 7, 7));
         EXPECT_EQ(worker->m_nAngle, 90);
         // The own mesh overrides, levels of detail and collision come from the description.
         const Entity::StateRecord* r = e.GetState(State("mdover"));
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->m_idMeshDescription, StringId("Hull"));
         ASSERT_EQ(r->m_meshes.size(), 3u);
         EXPECT_EQ(r->m_meshes[0].name, "Models/Spots/own.glb");
         EXPECT_EQ(r->m_meshes[1].name, "Models/Spots/hull_mid.glb");
         EXPECT_EQ(r->m_meshes[1].distance, 3000);
         // The index is the mesh's place in the merged list, where the state's own mesh is number
         // 0.
         EXPECT_EQ(r->m_meshes[1].index, 1);
         EXPECT_EQ(r->m_meshes[2].index, 2);
         EXPECT_EQ(r->m_meshes[0].materials[0].file, "hull.mtl");
         EXPECT_EQ(r->m_collisionSpheres.size(), 1u);
         EXPECT_EQ(r->m_nSphereRadius, 400);
         // The bounding box is the cube around a sphere of radius 400 at the origin, so it runs
         // from -400 to 400 on each axis. The collision box is kept apart from it and has its own
         // corners.
         EXPECT_EQ(r->m_boxBound.min, Point(-400, -400, -400));
         EXPECT_EQ(r->m_boxBound.max, Point(400, 400, 400));
         EXPECT_EQ(r->m_boxCollision.min, Point(-50, -50, 50));
         EXPECT_EQ(MeshName(e, "md", 0), "Models/Spots/hull.glb");
         EXPECT_EQ(e.m_nRadius, 400);
       }},
      {"a reference to a missing mesh description merges with an empty one",
       [] {
         const Entity& e = Get("spots");
         EXPECT_TRUE(SpotNames(e, "missing").empty());
         EXPECT_TRUE(SpotNames(e, "missing2").empty());
         EXPECT_EQ(MeshName(e, "missing", 0), "Models/Spots/kept.glb");
         // The merge happens although nothing was found, and the further levels of detail then
         // come from the empty description. The state keeps its mesh 0 but has no mesh 1, unlike
         // noref below.
         EXPECT_EQ(MeshName(e, "missing", 1), "<none>");
         EXPECT_EQ(MeshName(e, "missing2", 0), "");
         EXPECT_TRUE(e.GetState(State("missing"))->m_idMeshDescription.IsEmpty());
         EXPECT_TRUE(e.GetState(State("missing"))->m_collisionSpheres.empty());
         // Without a reference the state keeps its own levels of detail.
         EXPECT_EQ(MeshName(e, "noref", 1), "Models/Spots/");
         EXPECT_EQ(SpotNames(e, "noref"), std::vector<std::string>{"Origin"});
       }},
      {"a spot name not starting with a capital letter shows the box and stays",
       [] {
         EXPECT_TRUE(Logged("Error: Invalid attach name \"1st\" in entity \"Units/badspot.ent.xml\" state \"idle\""));
         EXPECT_EQ(SpotNames(Get("badspot"), "idle"), (std::vector<std::string>{"1st", "Origin"}));
       }},
      {"idle inheriting idle needs no table; a parent's second state makes one",
       [] {
         const Entity& c1 = Get("child1");
         EXPECT_FALSE(c1.HasStateTable());
         // Without a table the default state leads straight to the entity's first record.
         // Comparing addresses proves that it is the child's record and not the parent's.
         EXPECT_EQ(c1.GetState(State("idle")), &c1.m_states[0]);
         EXPECT_EQ(c1.m_inherit[0].pEntity, &Get("parent1"));
         const Entity& c2 = Get("child2");
         ASSERT_TRUE(c2.HasStateTable());
         // The entry is negative because child2 has no walk record itself; the lookup goes on to
         // the parent and returns the parent's own record, not a copy.
         EXPECT_EQ(c2.GetStateTableEntry(State("walk")), -1);
         EXPECT_EQ(c2.GetState(State("walk")), Get("parent2").GetState(State("walk")));
         EXPECT_EQ(c2.m_nValidStates, 2);
         // The record belongs to parent2, but the sound is still named after the entity that was
         // asked.
         EXPECT_EQ(c2.GetStateSound(State("walk")), StringId("child2_walk"));
         const auto flags = Range(c2, "walk", "Flag");
         // In the child's numbering the spots of its parent begin at 2000, so one number tells
         // both the owner and the place: 2001 is spot 1 of parent2. An entity keeps at most 1999
         // spots of its own, numbered up to 1998, so the two ranges cannot meet.
         EXPECT_EQ(flags.first, 2000 + 1);  // the parent's walk follows its idle's origin
         EXPECT_EQ(c2.GetSpotName(flags.first), StringId("Flag"));
       }},
      {"Idle and idle are one state; the later record answers",
       [] {
         const Entity& e = Get("names");
         EXPECT_EQ(MeshName(e, "idle", 0), "second.glb");
         EXPECT_EQ(e.GetStateRecordCount(), 2);
         // The constant is "es" and the state name with its first letter raised, so idle gives
         // esIdle. The name _shell starts with no letter and stays as it is.
         EXPECT_EQ(world->Int("const.esIdle"), State("idle"));
         EXPECT_EQ(world->Int("const.esWalk"), State("walk"));
         EXPECT_EQ(world->Int("const.es_shell"), State("_shell"));
       }},
      {"the first missing parent ends the inherit list",
       [] {
         EXPECT_TRUE(Logged("Could not load inherit entity: nosuch"));
         const Entity& e = Get("orphan");
         EXPECT_EQ(e.m_inherit[0].pEntity, nullptr);
         EXPECT_EQ(e.m_inherit[1].pEntity, nullptr);
         // Without parents its one state answers only the default state.
         EXPECT_FALSE(e.HasStateTable());
         EXPECT_EQ(e.GetState(State("walk")), nullptr);
         EXPECT_EQ(e.GetState(State("idle")), &e.m_states[0]);
       }},
      {"a single state named build answers the default state",
       [] {
         const Entity& e = Get("builder");
         EXPECT_FALSE(e.HasStateTable());
         // With a single record and no table, the record's own name plays no part in the lookup:
         // idle gets the scaffold, while build, the name in the description, gets null.
         EXPECT_EQ(MeshName(e, "idle", 0), "scaffold.glb");
         EXPECT_EQ(e.GetState(State("build")), nullptr);
       }},
      {"an override record answers the visual lookups of inherited states",
       [] {
         const Entity& e = Get("override");
         const Entity::StateRecord* shell = e.GetState(State("_shell"));
         ASSERT_NE(shell, nullptr);
         // The override is stored with the link to the parent. A visual lookup of the inherited
         // walk therefore gives the _shell record, while the plain lookup still gives the parent's
         // walk.
         EXPECT_EQ(e.m_inherit[0].pOverride, shell);
         EXPECT_EQ(e.GetState(State("walk"), true), shell);
         EXPECT_EQ(e.GetState(State("walk")), Get("parent2").GetState(State("walk")));
         EXPECT_EQ(MeshName(e, "_shell", 0), "shell.glb");
       }},
      {"inheritance cycles are cut and every lookup ends",
       [] {
         EXPECT_TRUE(Logged("leads back"));
         for (const char* name : {"cyc_a", "cyc_b", "self"}) {
           const Entity& e = Get(name);
           // Runs from one below the first state to one past the last, so numbers outside the list
           // are tried too. The results do not matter; a cycle left in place would keep a lookup
           // from returning.
           for (i32 s = -1; s <= ZMB::GetStateCount(); ++s) {
             (void)e.GetState(s);
             (void)e.GetState(s, true);
             (void)e.GetStateSound(s);
             i32 first = 0, end = 0;
             e.GetSpotRange(s, Spot("Origin"), first, end);
             e.GetAllSpotsRange(s, first, end);
           }
         }
         EXPECT_NE(Get("cyc_a").GetState(State("alpha")), nullptr);
       }},
      {"surfaces take terrain types and numbers; the bounds enclose them",
       [] {
         const Entity& e = Get("ground");
         const i32 idle = State("idle");
         ASSERT_EQ(e.GetSurfaceCount(idle, 0), 2);
         Entity::Surface s;
         e.GetSurface(idle, 0, 0, s);
         EXPECT_EQ(s.value, 1);  // SAND
         e.GetSurface(idle, 0, 1, s);
         EXPECT_EQ(s.value, 0);  // lava is no terrain type
         EXPECT_EQ(s.points[2], Point(200, 100, 40));
         EXPECT_TRUE(Logged("Error: Invalid terrain name \"lava\" in entity \"ground\""));
         ASSERT_EQ(e.GetSurfaceCount(idle, 9), 1);
         e.GetSurface(idle, 9, 0, s);
         EXPECT_EQ(s.value, 7);
         EXPECT_EQ(e.GetSurfaceCount(idle, 6), 0);  // two points: skipped
         const Entity::StateRecord* r = e.GetState(idle);
         EXPECT_NE(r->m_surfaceHash[0], 0);
         EXPECT_NE(r->m_surfaceHash[9], 0);
         // The hash is 0 for a kind without surfaces. The only surface of kind 6 was skipped, so
         // it counts as empty.
         EXPECT_EQ(r->m_surfaceHash[6], 0);
         // The box encloses the points of all the kinds together. They share the height 40, so it
         // is flat.
         EXPECT_EQ(r->m_boxCollision.min, Point(-50, -60, 40));
         EXPECT_EQ(r->m_boxCollision.max, Point(300, 100, 40));
         EXPECT_TRUE(e.HasCollisionBounds());
         // The farthest corner in the plane is (300, 100), and the root of 90000 + 10000 is about
         // 316.2, so the radius has to be at least 316.
         EXPECT_GE(ZMB::GetLargestSurfacesRadius(), 316);
         EXPECT_EQ(ZMB::GetLargestEntityRadius(), 400);
       }},
      {"the reload functions see the entities in load order with their states",
       [] {
         ReloadHost host;
         ASSERT_EQ(host.EntityCount(), static_cast<size_t>(ZMB::GetEntityNameCount()));
         size_t hut = 0;
         while (hut < host.EntityCount() && host.EntityName(hut) != "hut") ++hut;
         // If the name is not found the index stops at the count, and the test must end here
         // before using it.
         ASSERT_LT(hut, host.EntityCount());
         ASSERT_EQ(host.StateCount(hut), 1u);
         EXPECT_EQ(host.StateFileName(hut, 0), "Models/Hut/hut_idle.glb");
         EXPECT_EQ(host.MeshCount(hut, 0), 1u);
         EXPECT_EQ(host.MeshFileName(hut, 0, 0), "Models/Hut/buildings_hut.glb");
         EXPECT_TRUE(host.MeshAnimationFiles(hut, 0, 0).empty());
         // Numbers past the end are answered with 0 or an empty text: here the entity after the
         // last one, below it a state 5 where there is only one.
         EXPECT_EQ(host.StateCount(host.EntityCount()), 0u);
         EXPECT_EQ(host.MeshFileName(hut, 5, 0), "");
       }},
      {"spot constants",
       [] {
         EXPECT_EQ(world->Int("const.spOrigin"), ZMB::GetOriginSpotType());
         EXPECT_EQ(world->Int("const.spWorker"), Spot("Worker"));
         EXPECT_EQ(world->Int("const.spFlag"), Spot("Flag"));
         EXPECT_EQ(ZMB::GetSpotTypeName(Spot("Flag")), StringId("Flag"));
         // Spot ids start at kSpotTypeBase, so the last valid one is base + count - 1 and this is
         // the first without a name.
         EXPECT_TRUE(ZMB::GetSpotTypeName(ZMB::kSpotTypeBase + ZMB::GetSpotTypeCount()).IsEmpty());
       }},
  };
  // An ASSERT that fails inside a row returns from that row's function only, so the remaining rows
  // still run.
  for (const Check& c : checks) {
    SCOPED_TRACE(c.name);
    c.run();
  }
  EXPECT_EQ(ZMB::GetEntityNameByIndex(0), StringId("badspot"));
  EXPECT_TRUE(ZMB::GetEntityNameByIndex(ZMB::GetEntityNameCount()).IsEmpty());
}

TEST(EntityLoadingAlone, UnreadableEntitiesStayRegisteredEmpty) {
  QTK::RCPtr<QTK::CMemFS> mem;
  // MemoryTree fills mem while the world is being built, so files can be written through it only
  // after this line.
  World world(EntloadTest::MemoryTree(mem));
  // The tags are never closed, so the description breaks off before its end.
  mem->WriteFile("Units/gone.ent.xml", "<entity><state id='idle'>");
  auto manager = std::make_unique<ZMB::EntityManager>();
  ZMB::RegisterEntityFiles(*manager, "Units");
  // Registered by hand, because a search of the folder cannot find a file that was not written.
  manager->SetFile(StringId("absent"), "Units/absent.ent.xml");
  ZMB::EntityManagerProgressiveLoad* loader = ZMB::ResetEntityManager(std::move(manager));
  loader->Begin();
  while (!loader->IsDone()) loader->Step();
  loader->End();
  // Neither the file nor the error description reads: registered, empty.
  Entity* absent = ZMB::FindEntity(StringId("absent"));
  ASSERT_NE(absent, nullptr);
  EXPECT_EQ(absent->GetStateRecordCount(), 0);
  EXPECT_EQ(absent->GetState(0), nullptr);
  ASSERT_NE(ZMB::GetErrorEntity(), nullptr);
  ASSERT_NE(ZMB::FindEntity(StringId("gone")), nullptr);
  EXPECT_EQ(ZMB::FindEntity(StringId("gone"))->GetStateRecordCount(), 0);
  // A second end does nothing: the manager is gone.
  loader->End();
  // The three are gone, absent and the error entity, which is registered although its description
  // does not exist here either.
  EXPECT_EQ(ZMB::GetEntityNameCount(), 3);
  ZMB::FreeEntities();
  EXPECT_EQ(ZMB::FindEntity(StringId("absent")), nullptr);
  // The spot types go together with the entities, so the numbering starts afresh with the next
  // load.
  EXPECT_EQ(ZMB::GetSpotTypeCount(), 0);
}

TEST(EntityLoadingAlone, SpotsBeyondTheFirst1999AreDropped) {
  QTK::RCPtr<QTK::CMemFS> mem;
  World world(EntloadTest::MemoryTree(mem));
  std::string xml = "<entity><state id='idle'>";
  // The 2100 names are all different and start with a capital letter, so none draws the message
  // about invalid names. None of them is Origin.
  for (int i = 0; i < 2100; ++i) xml += "<attach name='S" + std::to_string(i) + "'/>";
  xml += "</state></entity>";
  mem->WriteFile("many.ent.xml", xml);
  ZMB::ResetEntityManager(nullptr);
  testing::internal::CaptureStderr();
  ZMB::LoadEntity(StringId("many"), "many.ent.xml");
  const std::string log = testing::internal::GetCapturedStderr();
  Entity* e = ZMB::FindEntity(StringId("many"));
  ASSERT_NE(e, nullptr);
  // Of the 2100 spots the last 101 are dropped.
  EXPECT_EQ(e->GetSpotCount(), 1999);
  EXPECT_NE(log.find("spots; the rest are dropped"), std::string::npos) << log;
  i32 first = 0, end = 0;
  // The entity was loaded on its own, without the loader's End, so it is resolved by hand before
  // its ranges are asked for.
  e->Resolve();
  e->GetAllSpotsRange(ZMB::GetDefaultState(), first, end);
  // The limit also holds after resolving, although the state names no Origin and such states
  // otherwise gain one.
  EXPECT_EQ(end - first, 1999);
  ZMB::FreeEntities();
}

}  // namespace
