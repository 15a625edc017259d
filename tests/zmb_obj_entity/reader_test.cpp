// The entity description reader: value syntax, element routing and the
// forgiving handling of broken files.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mem_tree.h"
#include "zmb/obj/obEntityReader.h"

using QTK::kNoHeight;
using QTK::Point;
using ZMB::EntityPersist;

namespace {

// Drives the entity reader with small XML texts and checks the fields it fills. Most inputs sit in
// a table: each text is written to a fresh in-memory file system, loaded into a fresh description
// and handed to that case's check. The description is returned by value, so it outlives the file
// system it was read from. Separate tests cover files that fail to load, where the state left
// behind matters, and the point list and surface kind parsers called directly. Much of what is
// checked is routing: whether an element lands in the open state, the entity's base state or a
// mesh description.
EntityPersist ReadText(const std::string& xml) {
  MemTree tree;
  tree.Write("Data/Entities/test.ent.xml", xml);
  EntityPersist d;
  EXPECT_TRUE(d.Load("Data/Entities/test.ent.xml")) << xml;
  return d;
}

// Returns a reference into the description, which must therefore outlive it. A wrong count is
// recorded as a failure without stopping, because ASSERT macros need a void function; the static
// empty state gives the caller something valid to read when there is none.
const EntityPersist::State& OnlyState(const EntityPersist& d) {
  static const EntityPersist::State none;
  EXPECT_EQ(d.m_states.size(), 1u);
  return d.m_states.empty() ? none : d.m_states[0];
}

// The check runs on the loaded description. Since it is a void function it may use ASSERT before
// indexing into a list.
struct ReaderCase {
  const char* name;
  const char* xml;
  std::function<void(const EntityPersist&)> check;
};

const ReaderCase kCases[] = {
    {"state ids lower only the first letter",
     "<entity><state id='Idle'/><state id='IDLE'/><state id='walk'/></entity>",
     [](const EntityPersist& d) {
       ASSERT_EQ(d.m_states.size(), 3u);
       EXPECT_EQ(d.m_states[0].m_strName, "idle");
       // Only the first character changes, so IDLE becomes iDLE and stays distinct from idle.
       EXPECT_EQ(d.m_states[1].m_strName, "iDLE");
       EXPECT_EQ(d.m_states[2].m_strName, "walk");
     }},
    {"a state without id reads as an empty name",
     "<entity><state><mesh/></state></entity>",
     [](const EntityPersist& d) {
       EXPECT_EQ(OnlyState(d).m_strName, "");
       EXPECT_EQ(OnlyState(d).m_strMesh, "");
       // The bit records that a mesh element was present, not that it named a file.
       EXPECT_EQ(OnlyState(d).m_nGiven, EntityPersist::kGivenMesh);
     }},
    {"spot names",
     "<entity><state id='a'><attach name='ORIGIN'/><attach name='origin'/><attach name='wORKER'/>"
     "<attach bone='Bip01 Head'/></state></entity>",
     [](const EntityPersist& d) {
       const auto& spots = OnlyState(d).m_spots;
       ASSERT_EQ(spots.size(), 4u);
       // Spot names get an upper case first letter and lower case for the rest, unlike state ids,
       // so ORIGIN and origin meet in one spelling. Bone names are kept as written.
       EXPECT_EQ(spots[0].m_strName, "Origin");
       EXPECT_EQ(spots[1].m_strName, "Origin");
       EXPECT_EQ(spots[2].m_strName, "Worker");
       EXPECT_EQ(spots[3].m_strName, "");
       EXPECT_EQ(spots[3].m_strBone, "Bip01 Head");
       EXPECT_EQ(OnlyState(d).m_nGiven, EntityPersist::kGivenSpots);
     }},
    {"spot scale, position, angle and rotation",
     "<entity><state id='a'>"
     "<attach name='A' spot_scale='1.5'/><attach name='B' spot_scale='150'/>"
     "<attach name='C' spot_scale='0.004'/><attach name='D' spot_scale='-0.5'/>"
     "<attach name='E' spot_scale='-20'/><attach name='F'/>"
     "<attach name='G' spot_pos='10, 20,-30' spot_angle='45' spot_rot='0,0,1,90.5'/>"
     "<attach name='H' spot_pos='7,x,9' spot_rot='0.5,0.25'/>"
     "</state></entity>",
     [](const EntityPersist& d) {
       const auto& s = OnlyState(d).m_spots;
       ASSERT_EQ(s.size(), 8u);
       // Small positive scales are taken as factors and stored in hundredths: 1.5 gives 150, and
       // 0.004 gives 0.4, which ends as 0. The value 150 is stored as it is. Negative values are
       // not multiplied, so -0.5 ends as 0 and -20 stays -20. A missing scale means 100.
       const int scales[] = {150, 150, 0, 0, -20, 100, 100, 100};
       for (size_t i = 0; i < 8; ++i) EXPECT_EQ(s[i].m_nScale, scales[i]) << s[i].m_strName;
       EXPECT_EQ(s[6].m_ptPos[0], 10);
       EXPECT_EQ(s[6].m_ptPos[1], 20);
       EXPECT_EQ(s[6].m_ptPos[2], -30);
       EXPECT_EQ(s[6].m_nAngle, 45);
       EXPECT_FLOAT_EQ(s[6].m_rot[2], 1.0f);
       EXPECT_FLOAT_EQ(s[6].m_rot[3], 90.5f);
       // A tuple stops at the first mismatch; the fields after it stay fresh.
       EXPECT_EQ(s[7].m_ptPos[0], 7);
       EXPECT_EQ(s[7].m_ptPos[1], 0);
       EXPECT_EQ(s[7].m_ptPos[2], 0);
       EXPECT_FLOAT_EQ(s[7].m_rot[0], 0.5f);
       EXPECT_FLOAT_EQ(s[7].m_rot[1], 0.25f);
       EXPECT_FLOAT_EQ(s[7].m_rot[2], 0.0f);
       EXPECT_FLOAT_EQ(s[7].m_rot[3], 0.0f);
     }},
    {"noshadow 1 then 0 keeps no shadow; terraindecal",
     "<entity><state id='a'><flags noshadow='1'/><flags noshadow='0' terraindecal='1'/></state>"
     "<state id='b'><flags noshadow='2' terraindecal='0'/></state></entity>",
     [](const EntityPersist& d) {
       ASSERT_EQ(d.m_states.size(), 2u);
       // The flag can be switched on but not off again within a state: the later 0 has no effect.
       EXPECT_TRUE(d.m_states[0].m_bNoShadow);
       EXPECT_TRUE(d.m_states[0].m_bTerrainDecal);
       // The terrain decal flag is set too, yet has no bit of its own here.
       EXPECT_EQ(d.m_states[0].m_nGiven, EntityPersist::kGivenNoShadow);
       // The value 2 does not count as on, and a flags element that switches nothing on leaves the
       // given bits at 0.
       EXPECT_FALSE(d.m_states[1].m_bNoShadow);
       EXPECT_FALSE(d.m_states[1].m_bTerrainDecal);
       EXPECT_EQ(d.m_states[1].m_nGiven, 0u);
     }},
    {"anim timing",
     "<entity><state id='a'><anim file='a.glb' duration='1200'/></state>"
     "<state id='b'/><state id='c'><anim file='c.glb' duration='800' action_moment='300'/>"
     "<anim duration='900'/></state></entity>",
     [](const EntityPersist& d) {
       ASSERT_EQ(d.m_states.size(), 3u);
       // An anim without action_moment stores 0, while a state with no anim at all keeps -1, so
       // the two can be told apart.
       EXPECT_EQ(d.m_states[0].m_tActionMoment, 0);
       EXPECT_EQ(d.m_states[0].m_tDuration, 1200);
       EXPECT_EQ(d.m_states[0].m_strAnim, "a.glb");
       EXPECT_EQ(d.m_states[1].m_tActionMoment, -1);
       // A second anim without file keeps the file and takes the new timing.
       EXPECT_EQ(d.m_states[2].m_strAnim, "c.glb");
       EXPECT_EQ(d.m_states[2].m_tDuration, 900);
       // The earlier 300 is not kept: each anim element sets the moment anew, and a missing
       // attribute gives 0.
       EXPECT_EQ(d.m_states[2].m_tActionMoment, 0);
     }},
    {"step length 0 and an empty vector change nothing",
     "<entity><state id='a'><step length='50' vector='1,2,3'/><step length='0' vector=''/>"
     "<step vector='9'/></state></entity>",
     [](const EntityPersist& d) {
       const auto& s = OnlyState(d);
       EXPECT_EQ(s.m_nStepLength, 50);
       // The vector '9' holds one number, so it replaces the first component and leaves 2 and 3
       // from the earlier step.
       EXPECT_EQ(s.m_ptStep[0], 9);
       EXPECT_EQ(s.m_ptStep[1], 2);
       EXPECT_EQ(s.m_ptStep[2], 3);
     }},
    {"surface types",
     "<entity><state id='a'>"
     "<surf type='ROAD' points='0,0;1,0;0,1'/><surf points='0,0;1,0;0,1'/>"
     "<surf type='water' points='0,0;100,0;0,100' name='7'/>"
     "<surf type='Terrain' name='grass'/><surf type='blockpass' points='5,5;6,5;5,6'/>"
     "</state></entity>",
     [](const EntityPersist& d) {
       const auto& s = OnlyState(d).m_surfaces;
       // Five elements give three surfaces: ROAD is no known type and the second element has none,
       // so both are dropped.
       ASSERT_EQ(s.size(), 3u);
       EXPECT_EQ(s[0].m_nKind, 9);
       EXPECT_EQ(s[0].m_strText, "7");
       // Without points the previous surface's points stay.
       EXPECT_EQ(s[1].m_nKind, 0);
       // Type names match in any letter case, so Terrain gives kind 0.
       EXPECT_EQ(s[1].m_strText, "grass");
       ASSERT_EQ(s[1].m_points.size(), 3u);
       EXPECT_EQ(s[1].m_points[1], Point(100, 0));
       EXPECT_EQ(s[1].m_points[2], Point(0, 100));
       // Both water and blockpass read as kind 9.
       EXPECT_EQ(s[2].m_nKind, 9);
       // The text does not carry over from the surface before, although missing points do.
       EXPECT_EQ(s[2].m_strText, "");
       EXPECT_EQ(s[2].m_points[0], Point(5, 5));
     }},
    {"a lod in a state joins the state, its mesh and materials go to the state",
     "<entity><state id='a'><lod idx='1' distance='500'><mesh file='far.glb'/>"
     "<material id='body' file='far.mtl'/></lod></state></entity>",
     [](const EntityPersist& d) {
       const auto& s = OnlyState(d);
       ASSERT_EQ(s.m_lods.size(), 1u);
       EXPECT_EQ(s.m_lods[0].m_nIdx, 1);
       EXPECT_EQ(s.m_lods[0].m_nDistance, 500);
       EXPECT_EQ(s.m_lods[0].m_strMesh, "");
       EXPECT_TRUE(s.m_lods[0].m_materials.empty());
       // In a state the lod keeps only its index and distance. Inside a mesh description the same
       // child elements stay with the lod.
       EXPECT_EQ(s.m_strMesh, "far.glb");
       ASSERT_EQ(s.m_materials.size(), 1u);
       EXPECT_EQ(s.m_materials[0].m_strId, "body");
       EXPECT_EQ(s.m_materials[0].m_strFile, "far.mtl");
     }},
    {"a lod after a closed state still joins that state; one before any state is dropped",
     "<entity><lod idx='9'/><state id='a'/><lod idx='2' distance='300'/></entity>",
     [](const EntityPersist& d) {
       // The lod goes to the last state read, even though that state is closed; a mesh in the same
       // place would go to the base.
       const auto& s = OnlyState(d);
       ASSERT_EQ(s.m_lods.size(), 1u);
       EXPECT_EQ(s.m_lods[0].m_nIdx, 2);
       // The early lod with index 9 does not fall back to the base state either.
       EXPECT_TRUE(d.m_base.m_lods.empty());
     }},
    {"a mesh description inside a state takes mesh, materials, attaches and lods",
     "<entity><state id='a'><mesh_description id='Hull'><mesh file='hull.glb'/>"
     "<material id='m' file='hull.mtl'/><attach name='worker'/>"
     "<lod idx='1' distance='800'><mesh file='hull_lod.glb'/><material id='m' file='lod.mtl'/>"
     "<attach name='flag'/></lod>"
     "<mesh_ref ref='Hull'/><anim file='x.glb' duration='5'/><flags noshadow='1' terraindecal='1'/>"
     "<size width='3' height='4'/><bsphere value='1,2,3,4'/><box min='-1,-2,-3' max='1,2,3'/>"
     "<surf type='gate' points='0,0;1,0;0,1'/></mesh_description></state></entity>",
     [](const EntityPersist& d) {
       const auto& s = OnlyState(d);
       ASSERT_EQ(d.m_meshDescriptions.size(), 1u);
       const auto& m = d.m_meshDescriptions[0];
       EXPECT_EQ(m.m_strId, "Hull");
       EXPECT_EQ(m.m_strMesh, "hull.glb");
       ASSERT_EQ(m.m_materials.size(), 1u);
       EXPECT_EQ(m.m_materials[0].m_strFile, "hull.mtl");
       // The second spot comes from the attach inside the lod: spots belong to the description as
       // a whole, while the lod takes its own mesh and material.
       ASSERT_EQ(m.m_spots.size(), 2u);
       EXPECT_EQ(m.m_spots[1].m_strName, "Flag");
       ASSERT_EQ(m.m_lods.size(), 1u);
       EXPECT_EQ(m.m_lods[0].m_strMesh, "hull_lod.glb");
       ASSERT_EQ(m.m_lods[0].m_materials.size(), 1u);
       EXPECT_EQ(m.m_lods[0].m_materials[0].m_strFile, "lod.mtl");
       EXPECT_TRUE(m.m_bNoShadow);
       // The fourth number of a bsphere is the radius; the first three are the centre.
       EXPECT_EQ(m.m_nSphereRadius, 4);
       EXPECT_EQ(m.m_ptBoxMin[2], -3);
       EXPECT_EQ(m.m_ptBoxMax[1], 2);
       ASSERT_EQ(m.m_surfaces.size(), 1u);
       EXPECT_EQ(m.m_surfaces[0].m_nKind, 6);
       // What goes to the state even inside the description, and what is ignored there.
       EXPECT_EQ(s.m_strMeshRef, "Hull");
       EXPECT_EQ(s.m_strAnim, "x.glb");
       EXPECT_EQ(s.m_tDuration, 5);
       EXPECT_FALSE(s.m_bTerrainDecal);
       EXPECT_EQ(s.m_nDecalWidth, 0);
       EXPECT_FALSE(s.m_bNoShadow);
       EXPECT_EQ(s.m_nSphereRadius, 0);
       EXPECT_EQ(s.m_strMesh, "");
       EXPECT_TRUE(s.m_spots.empty());
       EXPECT_TRUE(s.m_materials.empty());
       EXPECT_TRUE(s.m_lods.empty());
       EXPECT_TRUE(s.m_surfaces.empty());
       // The anim and mesh reference written to the state set no given bit, and what the
       // description took is not counted for the state.
       EXPECT_EQ(s.m_nGiven, 0u);
     }},
    {"collision shapes only inside a mesh description",
     "<entity><collision_sphere value='1,2,3,4'/><state id='a'><collision_box value='1,2,3'/></state>"
     "<mesh_description id='m'><collision_sphere value='1,2'/>"
     "<collision_box value='1,2,3,4,5,6,7,8,9,10,11,12'/><collision_box value='5'/></mesh_description>"
     "</entity>",
     [](const EntityPersist& d) {
       ASSERT_EQ(d.m_meshDescriptions.size(), 1u);
       const auto& m = d.m_meshDescriptions[0];
       // The sphere at entity level and the box in the state are dropped without failing the load,
       // leaving the one sphere written here.
       ASSERT_EQ(m.m_collisionSpheres.size(), 1u);
       EXPECT_EQ(m.m_collisionSpheres[0].x, 1);
       EXPECT_EQ(m.m_collisionSpheres[0].y, 2);
       // A missing third number reads as no height, not 0, while the missing radius is 0. Short
       // boxes follow the same rule: with only '5' given, value 2 has no height and value 3 is 0.
       EXPECT_EQ(m.m_collisionSpheres[0].z, kNoHeight);
       EXPECT_EQ(m.m_collisionSpheres[0].radius, 0);
       ASSERT_EQ(m.m_collisionBoxes.size(), 2u);
       EXPECT_EQ(m.m_collisionBoxes[0].values[11], 12);
       EXPECT_EQ(m.m_collisionBoxes[1].values[0], 5);
       EXPECT_EQ(m.m_collisionBoxes[1].values[2], kNoHeight);
       EXPECT_EQ(m.m_collisionBoxes[1].values[3], 0);
     }},
    {"entity level: path, inherits and the base state",
     "<entity path='Models/House'><inherit entity='building' mesh_ref='_base'/><inherit/>"
     "<mesh file='house.glb'/><bsphere value='0,0,100,300'/><box max='5,6,7'/>"
     "<attach name='door'/></entity>",
     [](const EntityPersist& d) {
       EXPECT_EQ(d.m_strPath, "Models/House");
       // An inherit element without attributes still adds an entry, so users of the list must
       // expect empty entity names.
       ASSERT_EQ(d.m_inherits.size(), 2u);
       EXPECT_EQ(d.m_inherits[0].m_strEntity, "building");
       EXPECT_EQ(d.m_inherits[0].m_strMeshRef, "_base");
       EXPECT_EQ(d.m_inherits[1].m_strEntity, "");
       EXPECT_TRUE(d.m_states.empty());
       EXPECT_EQ(d.m_base.m_strMesh, "house.glb");
       EXPECT_EQ(d.m_base.m_ptSphereCentre[2], 100);
       EXPECT_EQ(d.m_base.m_nSphereRadius, 300);
       // Only max was given; min stays 0 and the box still counts as given.
       EXPECT_EQ(d.m_base.m_ptBoxMin[0], 0);
       EXPECT_EQ(d.m_base.m_ptBoxMax[2], 7);
       ASSERT_EQ(d.m_base.m_spots.size(), 1u);
       EXPECT_EQ(d.m_base.m_nGiven, EntityPersist::kGivenMesh | EntityPersist::kGivenSphere |
                                        EntityPersist::kGivenBox | EntityPersist::kGivenSpots);
     }},
    {"elements after a closed state go to the base; unknown names are ignored",
     "<entity><state id='a'><unknown mesh='x'/></state><mesh file='late.glb' extra='1'/>"
     "<step length='12'/></entity>",
     [](const EntityPersist& d) {
       EXPECT_EQ(OnlyState(d).m_strMesh, "");
       // Closing the state sends the following mesh and step to the base.
       EXPECT_EQ(d.m_base.m_strMesh, "late.glb");
       EXPECT_EQ(d.m_base.m_nStepLength, 12);
     }},
};

// An ASSERT that fails inside a check leaves only that check, so the remaining cases still run;
// the trace names the case in the failure message.
TEST(EntityReader, EdgeCases) {
  for (const ReaderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    c.check(ReadText(c.xml));
  }
}

// The path set beforehand shows that a failed open does not reset the description.
TEST(EntityReader, MissingFileLeavesTheDescription) {
  MemTree tree;
  EntityPersist d;
  d.m_strPath = "kept";
  EXPECT_FALSE(d.Load("Data/none.ent.xml"));
  EXPECT_EQ(d.m_strPath, "kept");
  EXPECT_TRUE(d.m_states.empty());
}

// Loading does not roll back: a false result can come with states already added, here a and the
// unfinished b.
TEST(EntityReader, BrokenFileKeepsWhatWasReadAndTheNextFileAdds) {
  MemTree tree;
  tree.Write("broken.ent.xml", "<entity><state id='a'><mesh file='a.glb'/></state><state id='b'>< oops");
  tree.Write("error.ent.xml", "<entity><state id='c'/></entity>");
  EntityPersist d;
  EXPECT_FALSE(d.Load("broken.ent.xml"));
  ASSERT_EQ(d.m_states.size(), 2u);
  EXPECT_EQ(d.m_states[0].m_strMesh, "a.glb");
  // The text breaks before b is closed, so the flag stays set and the next load has to clear it.
  EXPECT_TRUE(d.m_bInState);
  // The second file starts outside any state and adds to the description.
  EXPECT_TRUE(d.Load("error.ent.xml"));
  ASSERT_EQ(d.m_states.size(), 3u);
  EXPECT_EQ(d.m_states[2].m_strName, "c");
  EXPECT_FALSE(d.m_bInState);
}

// Text without any element is a failure, not an empty description.
TEST(EntityReader, EmptyOrNonXmlFilesFail) {
  MemTree tree;
  tree.Write("empty.ent.xml", "");
  tree.Write("text.ent.xml", "not xml at all");
  EntityPersist d;
  EXPECT_FALSE(d.Load("empty.ent.xml"));
  EXPECT_FALSE(d.Load("text.ent.xml"));
}

TEST(SurfacePoints, PointLists) {
  struct Case {
    const char* text;
    std::vector<Point> points;
  };
  // Parts with a single number are dropped, as the 7 and the 8 show. In '1 ,2' the space before
  // the first comma costs the y, which becomes 0, while a space before the second comma does no
  // harm. Numbers too large for 32 bits clamp to the nearest limit.
  const Case cases[] = {
      {"1,2;3,4,5", {Point(1, 2), Point(3, 4, 5)}},
      {"100,200;300,200,50;300,400", {Point(100, 200), Point(300, 200, 50), Point(300, 400)}},
      {"1,2;", {Point(1, 2)}},
      {"7;1,2;8", {Point(1, 2)}},
      {" -5, 6 ,9", {Point(-5, 6, 9)}},
      {"1 ,2", {Point(1, 0)}},
      {"", {}},
      {"99999999999,-99999999999", {Point(2147483647, -2147483647 - 1)}},
  };
  for (const Case& c : cases) {
    // The old point must vanish in each case, even for empty text: the list is replaced, not
    // extended.
    std::vector<Point> points = {Point(42, 42)};
    ZMB::ParseSurfacePoints(c.text, points);
    EXPECT_EQ(points, c.points) << c.text;
  }
}

TEST(SurfaceKinds, NamesAndParsing) {
  EXPECT_STREQ(ZMB::GetSurfaceKindName(0).c_str(), "terrain");
  EXPECT_STREQ(ZMB::GetSurfaceKindName(10).c_str(), "walk");
  // Kind 8 lies inside the range but has no name, and 20 is one past the last kind; both give an
  // empty string.
  EXPECT_TRUE(ZMB::GetSurfaceKindName(8).IsEmpty());
  EXPECT_TRUE(ZMB::GetSurfaceKindName(20).IsEmpty());
  QTK::i32 kind = -1;
  EXPECT_TRUE(ZMB::ParseSurfaceKind("Bridge_Arc", kind));
  EXPECT_EQ(kind, 1);
  EXPECT_TRUE(ZMB::ParseSurfaceKind("CLEAR_ROAD", kind));
  EXPECT_EQ(kind, 4);
  // Reset so that the last check proves a failed parse leaves the output untouched.
  kind = -1;
  EXPECT_FALSE(ZMB::ParseSurfaceKind("road", kind));
  EXPECT_FALSE(ZMB::ParseSurfaceKind("", kind));
  EXPECT_EQ(kind, -1);
}

}  // namespace
