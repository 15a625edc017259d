// The navigation-mesh view's switches and probe settings as scripts set them.
#include <cstring>

#include "harness.h"
#include "zmb/pf/pfDebug.h"

namespace PfLuaTest {
namespace {

// Adds the debug functions to the script state of the base fixture. The base SetUp has to run
// first because it sets L. Registration also turns the switches off, so a test does not inherit
// them from the one before.
class DebugTest : public PfLuaFixture {
 protected:
  void SetUp() override {
    PfLuaFixture::SetUp();
    ZMB::RegisterLuaPfDebug(L);
  }
};

// The names are looked up by the StringId of their text, so the spelling has to match the
// registered one exactly, oddities included.
constexpr const char* kNames[] = {"Enabled",    "Passable", "Impassable",       "Walkable",   "CameraRay",
                                  "Neighbours", "Normals",  "Path",             "ImpassableVolumes",
                                  "WingsTest",  "SubstractionAutotests", "3DPolygonIntersectionTest",
                                  "Collide3DVis"};

TEST_F(DebugTest, RegistrationEntersEverySwitchAndTurnsItOff) {
  ASSERT_EQ(ZMB::g_NavDebugSwitches.size(), 13u);
  for (const char* name : kNames) {
    // Asserted before the access below, because [] on a missing key would add an entry and the
    // store would then go through its empty pointer.
    ASSERT_EQ(ZMB::g_NavDebugSwitches.count(StringId(name)), 1u) << name;
    // Switched on first, so that the "false" answers further down can only come from the second
    // registration.
    ZMB::g_NavDebugSwitches[StringId(name)]->store(true);
  }
  // The table holds pointers to the global switches, so a store through it shows up in the global.
  EXPECT_TRUE(ZMB::g_NavDebugCollide3DVis.load());
  ZMB::RegisterLuaPfDebug(L);
  // Registering twice reuses the entries instead of adding more.
  EXPECT_EQ(ZMB::g_NavDebugSwitches.size(), 13u);
  for (const char* name : kNames) EXPECT_EQ(Eval(std::string("pf.GetDebugDrawMode('") + name + "')"), "false") << name;
  // The path functions share the table.
  EXPECT_EQ(Eval("type(pf.FindPath) .. type(pf.SetDebugParams)"), "functionfunction");
}

// The calls run in order on shared state. Setting 'Path' leaves 'Passable' off, an unknown name is
// ignored without a report and not created, so it still reads nil, and the rejected number 1
// leaves 'Path' on.
TEST_F(DebugTest, SwitchesAreSetAndReadByName) {
  ExpectCalls({
      {"pf.GetDebugDrawMode('Path')", "1: false", ""},
      {"pf.SetDebugDrawMode('Path', true)", "0: ", ""},
      {"pf.GetDebugDrawMode('Path')", "1: true", ""},
      {"pf.GetDebugDrawMode('Passable')", "1: false", ""},
      {"pf.SetDebugDrawMode('Unknown', true)", "0: ", ""},
      {"pf.GetDebugDrawMode('Unknown')", "1: nil", ""},
      {"pf.SetDebugDrawMode('Path', 1)", "0: ",
       "function 'SetDebugDrawMode' - \narg 2 - 'boolean' expected, got 'number'."},
      {"pf.GetDebugDrawMode('Path')", "1: true", ""},
      {"pf.GetDebugDrawMode()", "0: ", "function 'GetDebugDrawMode' - Invalid number of arguments - 1 expected, got 0"},
      {"pf.SetDebugDrawMode('Path', false)", "0: ", ""},
      {"pf.GetDebugDrawMode('Path')", "1: false", ""},
  });
  EXPECT_FALSE(ZMB::g_NavDebugPath.load());
}

TEST_F(DebugTest, TheShownMeshIsOneOfTheSeven) {
  ZMB::g_NavDebugMesh = nullptr;
  EXPECT_EQ(Eval("show(pf.SetDebugNavMesh(3))"), "0: ");
  EXPECT_EQ(ZMB::g_NavDebugMesh, &ZMB::g_NavMeshes[3]);
  // The valid indexes are 0 to 6, so these are the nearest values outside on either side; both
  // keep mesh 3.
  for (const char* bad : {"7", "-1"}) {
    Eval(std::string("show(pf.SetDebugNavMesh(") + bad + "))");
    EXPECT_EQ(ZMB::g_NavDebugMesh, &ZMB::g_NavMeshes[3]) << bad;
  }
  // A numeric string is refused here, although Lua itself would convert it in arithmetic.
  Eval("show(pf.SetDebugNavMesh('2'))");
  EXPECT_EQ(ZMB::g_NavDebugMesh, &ZMB::g_NavMeshes[3]);
  // Report returns only the first line since the last look, so this also shows that 7 and -1 were
  // dropped without a message.
  EXPECT_NE(Report().find("arg 1 - 'number' expected, got 'string'."), std::string::npos);
  ZMB::g_NavDebugMesh = nullptr;
}

TEST_F(DebugTest, DebugPointsReplaceTheListUntilABadValue) {
  // Old points are put in so that the empty table has something to clear.
  ZMB::g_NavDebugVerts.assign(3, ZMB::pfVertex{1.0f, 1.0f, 1.0f});
  EXPECT_EQ(Eval("show(pf.SetDebugVerts({}))"), "0: ");
  EXPECT_TRUE(ZMB::g_NavDebugVerts.empty());
  EXPECT_EQ(Eval("show(pf.SetDebugVerts({point(1, 2, 3), point(-4, 5)}))"), "0: ");
  ASSERT_EQ(ZMB::g_NavDebugVerts.size(), 2u);
  EXPECT_EQ(ZMB::g_NavDebugVerts[0].x, 1.0f);
  EXPECT_EQ(ZMB::g_NavDebugVerts[0].z, 3.0f);
  EXPECT_EQ(ZMB::g_NavDebugVerts[1].x, -4.0f);
  // Called without show() because the bad element raises an error, which Eval returns as text. The
  // list is cleared first and filled as the table is read, so point(7, 8, 9) is already stored
  // when the 5 stops the call.
  EXPECT_NE(Eval("pf.SetDebugVerts({point(7, 8, 9), 5})").find("bad argument #-1 to 'SetDebugVerts' ('point' expected)"),
            std::string::npos);
  ASSERT_EQ(ZMB::g_NavDebugVerts.size(), 1u);
  EXPECT_EQ(ZMB::g_NavDebugVerts[0].y, 8.0f);
  // A value that is no table clears the list just like an empty one and raises nothing.
  EXPECT_EQ(Eval("show(pf.SetDebugVerts(5))"), "0: ");
  EXPECT_TRUE(ZMB::g_NavDebugVerts.empty());
  EXPECT_EQ(Report(), "");
}

// The two points are taken only together and only when the whole check passes, while each number
// is judged by itself. In the second call the good first point is dropped because of 'x', yet 4, 6
// and 0 are stored. In the third, both points are valid but the bad step still holds them back.
TEST_F(DebugTest, ProbeParametersTakeWhatPassesItsCheck) {
  ZMB::g_NavDebugProbeStart = ZMB::pfVertex{0.0f, 0.0f, 0.0f};
  EXPECT_EQ(Eval("show(pf.SetDebugParams(point(10, 20, 30), point(1, 2, 3), 2, 0, 1))"), "0: ");
  EXPECT_EQ(ZMB::g_NavDebugStep, 2);
  EXPECT_EQ(ZMB::g_NavDebugPolygon, 0);
  EXPECT_EQ(ZMB::g_NavDebugProbeKind, 1);
  EXPECT_EQ(ZMB::g_NavDebugProbeStart.y, 20.0f);
  EXPECT_EQ(ZMB::g_NavDebugProbeMotion.z, 3.0f);
  EXPECT_EQ(Report(), "");
  // A bad point: the numbers that pass are set, the points stay.
  EXPECT_EQ(Eval("show(pf.SetDebugParams(point(5, 5, 5), 'x', 4, 6, 0))"), "0: ");
  EXPECT_NE(Report().find("function 'SetDebugParams' - \narg 2 - 'point' expected, got 'string'."),
            std::string::npos);
  EXPECT_EQ(ZMB::g_NavDebugStep, 4);
  EXPECT_EQ(ZMB::g_NavDebugPolygon, 6);
  EXPECT_EQ(ZMB::g_NavDebugProbeKind, 0);
  EXPECT_EQ(ZMB::g_NavDebugProbeStart.x, 10.0f);
  // A bad number leaves that number alone.
  Eval("show(pf.SetDebugParams(point(5, 5, 5), point(1, 1, 1), true, 9, 1))");
  EXPECT_NE(Report().find("arg 3 - 'number' expected, got 'boolean'."), std::string::npos);
  EXPECT_EQ(ZMB::g_NavDebugStep, 4);
  EXPECT_EQ(ZMB::g_NavDebugPolygon, 9);
  EXPECT_EQ(ZMB::g_NavDebugProbeStart.x, 10.0f);
}

TEST_F(DebugTest, TheSnapPointComesOnlyFromAFullUserdataOfThreeWords) {
  // Known values that differ from those of any point used below, so a stray copy would show.
  std::uint32_t before[3] = {7, 8, 9};
  std::memcpy(ZMB::g_NavDebugSnapPoint, before, sizeof before);
  // Ends inside the argument list; each ending below adds its further arguments and closes both
  // calls.
  const std::string head = "show(pf.SetDebugParams(point(0, 0, 0), point(0, 0, 0), 0, 0, 0";
  // Ignored: a short userdata, a light userdata, a number, a seventh argument.
  ZMB::LuaPushPoint(L, Point(1, 2, 3));
  lua_setglobal(L, "snap");
  // The address points at twelve readable bytes, so the value is refused for being a light
  // userdata and not for its contents.
  lua_pushlightuserdata(L, before);
  lua_setglobal(L, "light");
  for (const char* sixth : {", newproxy(false)))", ", light))", ", 5))", ", snap, 1))", "))"}) {
    EXPECT_EQ(Eval(head + sixth), "0: ") << sixth;
    EXPECT_EQ(ZMB::g_NavDebugSnapPoint[0], 7u) << sixth;
    EXPECT_EQ(ZMB::g_NavDebugSnapPoint[2], 9u) << sixth;
  }
  // A point's three words are copied as they are.
  EXPECT_EQ(Eval(head + ", snap))"), "0: ");
  EXPECT_EQ(ZMB::g_NavDebugSnapPoint[0], 1u);
  EXPECT_EQ(ZMB::g_NavDebugSnapPoint[1], 2u);
  EXPECT_EQ(ZMB::g_NavDebugSnapPoint[2], 3u);
  // Covers the ignored calls above as well: an unsuitable sixth argument leaves no report.
  EXPECT_EQ(Report(), "");
  // Nothing is copied when a check fails.
  ZMB::LuaPushPoint(L, Point(4, 5, 6));
  lua_setglobal(L, "other");
  // The sixth argument is good here and only the second is wrong. Unlike the numbers, the snap
  // point depends on the whole check.
  Eval("show(pf.SetDebugParams(point(0, 0, 0), 1, 0, 0, 0, other))");
  EXPECT_NE(Report().find("arg 2 - 'point' expected, got 'number'."), std::string::npos);
  EXPECT_EQ(ZMB::g_NavDebugSnapPoint[0], 1u);
}

}  // namespace
}  // namespace PfLuaTest
