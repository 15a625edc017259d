// The path functions of "pf": finding, reading, stepping along and clearing an
// object's path, one-off routes, their checks and reports, and the constants.
#include "harness.h"

namespace PfLuaTest {
namespace {

using PassRealm::Centre;

const char kOpen[] =
    "................\n"
    "................\n"
    "................\n"
    "................\n"
    "................\n"
    "................\n"
    "................\n"
    "................\n";

class PathFunctionsTest : public PfLuaFixture {};

TEST_F(PathFunctionsTest, RegistrationFillsTheTableAndTheConstants) {
  const struct {
    const char* expression;
    const char* result;
  } cases[] = {
      {"const.pfNotStarted", "0"}, {"const.pfInProgress", "1"}, {"const.pfFinished", "2"},
      {"const.pfDestLocked", "3"}, {"const.pfFailed", "4"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
  for (const char* name : {"GetPath", "FindPath", "FindPathSL", "ClearPath", "GetNextPoint", "GetPoint",
                           "GetCurrentPath"})
    EXPECT_EQ(Eval(std::string("type(pf.") + name + ")"), "function") << name;
  // An existing table is reused.
  ASSERT_TRUE(Run("pf.own = 1"));
  ZMB::RegisterLuaPf(L);
  EXPECT_EQ(Eval("pf.own"), "1");
  EXPECT_EQ(Eval("type(pf.FindPath)"), "function");
}

// Each call with what it answers and the report it prints ("" for none).
TEST_F(PathFunctionsTest, CallsAnswerAndReportAsTheyShould) {
  Make(kOpen);
  GameObject* unit = Put("Walker", Centre(1, 1), "u");
  Put("Walker", Centre(3, 6), "idle");
  ASSERT_TRUE(Run("p1 = point(525, 75) p2 = point(525, 275) far = point(-100, 50)"));
  ExpectCalls({
      {"pf.FindPath(u, {})", "1: false", ""},
      {"pf.FindPath(u, p1, 1)", "1: false",
       "function 'FindPath' - Invalid number of arguments - 2 expected, got 3"},
      {"pf.FindPath(u, {p1}, 1)", "1: false",
       "function 'FindPath' - Invalid number of arguments - 2 expected, got 3"},
      {"pf.FindPath(nil, {p1})", "1: false", "function 'FindPath' - \narg 1 - 'luaGameObject' expected, got 'nil'."},
      {"pf.FindPath(u, 5)", "1: false", "function 'FindPath' - \narg 2 - 'point' expected, got 'number'."},
      {"pf.FindPathSL(u)", "1: false", "function 'FindPathSL' - Invalid number of arguments - 2 expected, got 1"},
      {"pf.GetPath(u, far)", "1: {}", ""},
      {"pf.GetPath(u, {})", "1: false", ""},
      {"pf.GetPath(u, 7)", "1: false", "function 'GetPath' - \narg 2 - 'point' expected, got 'number'."},
      {"pf.GetPath(point(75, 75), 120, 500, 70, 0)", "1: false",
       "function 'GetPath' - \narg 6 - 'point' expected, got 'no value'."},
      {"pf.GetPath(point(75, 75), '120', 500, 70, 0, p1)", "1: false",
       "function 'GetPath' - \narg 2 - 'number' expected, got 'string'."},
      {"pf.GetPath(nil, 120, 500, 70, true, p1)", "1: false",
       "function 'GetPath' - \narg 1 - 'point' expected, got 'nil'.\narg 5 - 'number' expected, got 'boolean'."},
      {"pf.GetCurrentPath(nil)", "0: ", "function 'GetCurrentPath' - \narg 1 - 'luaGameObject' expected, got 'nil'."},
      {"pf.GetCurrentPath(idle)", "1: {}", ""},
      {"pf.GetPoint(nil, 1)", "1: 4", "function 'GetPoint' - \narg 1 - 'luaGameObject' expected, got 'nil'."},
      {"pf.GetPoint(idle)", "1: 4", "function 'GetPoint' - Invalid number of arguments - 2 expected, got 1"},
      {"pf.GetPoint(idle, 1)", "1: false", ""},
      {"pf.GetNextPoint(idle)", "2: 4, no path started", ""},
      {"pf.GetNextPoint({})", "1: 4", "function 'GetNextPoint' - \narg 1 - 'luaGameObject' expected, got 'table'."},
      {"pf.ClearPath()", "0: ", "function 'ClearPath' - Invalid number of arguments - 1 expected, got 0"},
      {"pf.ClearPath(idle)", "0: ", ""},
  });
  // None of these gave the unit a path.
  EXPECT_EQ(unit->GetPath(), nullptr);
}

TEST_F(PathFunctionsTest, FindPathTakesOneOrSeveralDestinationsAndKeepsThePathOnAnEmptyTable) {
  Make(kOpen);
  GameObject* unit = Put("Walker", Centre(1, 1), "u");
  ASSERT_TRUE(Run("p1 = point(525, 75) p2 = point(525, 275)"));
  EXPECT_EQ(Eval("pf.FindPath(u, p1)"), "true");
  ZMB::IPath* path = PathOf(unit);
  ASSERT_NE(path, nullptr);
  const Point* begin = nullptr;
  const Point* end = nullptr;
  path->GetDestinations(begin, end);
  EXPECT_EQ(end - begin, 1);
  // The walk parameters of the walker's walk state and class.
  i32 step = 0, stepTime = 0, radius = 0, pfClass = -1;
  path->GetParams(step, stepTime, radius, pfClass);
  EXPECT_EQ(step, 100);
  EXPECT_EQ(stepTime, 1000);
  EXPECT_EQ(radius, 30);
  EXPECT_EQ(pfClass, 0);

  EXPECT_EQ(Eval("pf.FindPath(u, {p1, p2})"), "true");
  path = PathOf(unit);
  ASSERT_NE(path, nullptr);
  path->GetDestinations(begin, end);
  ASSERT_EQ(end - begin, 2);
  EXPECT_EQ(begin[0], Point(525, 75));
  EXPECT_EQ(begin[1], Point(525, 275));

  // The empty table changes nothing, bridge points included.
  unit->EnsureOwnData();
  auto* bridge = new ZMB::BridgeRecord();
  const_cast<ZMB::GameObjectData&>(unit->Data()).m_pBridgePoints = bridge;
  EXPECT_EQ(Eval("pf.FindPath(u, {})"), "false");
  EXPECT_EQ(unit->GetPath(), path);
  EXPECT_EQ(unit->Data().m_pBridgePoints, bridge);
  // A value that is no point raises the argument error; the path stays.
  EXPECT_NE(Eval("pf.FindPath(u, {p1, 5})").find(":1: bad argument #-1 to 'FindPath' ('point' expected)"),
            std::string::npos);
  EXPECT_EQ(unit->GetPath(), path);
  EXPECT_EQ(unit->Data().m_pBridgePoints, bridge);
  EXPECT_EQ(Report(), "");
  // A search drops the bridge points; values past #t are not read.
  EXPECT_EQ(Eval("pf.FindPath(u, {p1, [5] = 'x'})"), "true");
  EXPECT_EQ(unit->Data().m_pBridgePoints, nullptr);
  path = PathOf(unit);
  ASSERT_NE(path, nullptr);
  path->GetDestinations(begin, end);
  EXPECT_EQ(end - begin, 1);
  // The straight-line pathfinder leaves the bridge points alone.
  unit->EnsureOwnData();
  const_cast<ZMB::GameObjectData&>(unit->Data()).m_pBridgePoints = new ZMB::BridgeRecord();
  EXPECT_EQ(Eval("pf.FindPathSL(u, p2)"), "true");
  EXPECT_NE(unit->Data().m_pBridgePoints, nullptr);
  EXPECT_EQ(PathOf(unit)->GetEndPoint(), Point(525, 275));
  // No way there: no path.
  EXPECT_EQ(Eval("pf.FindPath(u, point(-100, 50))"), "false");
  EXPECT_EQ(unit->GetPath(), nullptr);
}

TEST_F(PathFunctionsTest, OneOffPathsAndTheObjectsPathReadAsTables) {
  Make(kOpen);
  GameObject* unit = Put("Walker", Centre(1, 1), "u");
  ASSERT_TRUE(Run("p1 = point(525, 75)"));
  // With a way: a table of points from the start to the destination, and the
  // partial flag. The object's search starts at its visual position, on the
  // ground.
  EXPECT_EQ(Eval("show(pf.GetPath(u, p1))"), "2: {(75, 75, 0) (525, 75)}, false");
  EXPECT_EQ(Eval("show(pf.GetPath(point(75, 75), 120, 500, 70, 0, {p1}))"), "2: {(75, 75) (525, 75)}, false");
  // Nothing kept.
  EXPECT_EQ(unit->GetPath(), nullptr);

  ASSERT_EQ(Eval("pf.FindPath(u, point(525, 325))"), "true");
  ZMB::IPath* path = PathOf(unit);
  ASSERT_NE(path, nullptr);
  std::string expected = "{";
  for (i32 i = 0; i < path->GetPointCount(); ++i) {
    const Point p = path->GetPoint(i);
    expected += (i ? " (" : "(") + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
  }
  expected += "}, false";
  EXPECT_EQ(Eval("show(pf.GetCurrentPath(u))"), "2: " + expected);
  EXPECT_EQ(PathOf(unit), path);
  EXPECT_EQ(Eval("pf.GetPoint(u, 1)"), "(" + std::to_string(path->GetPoint(0).x) + ", " +
                                           std::to_string(path->GetPoint(0).y) + ")");
  EXPECT_EQ(Eval("pf.GetPoint(u, 99)"), "false");
  // Index 0 asks the path for -1, which it answers with the invalid point.
  EXPECT_EQ(Eval("pf.GetPoint(u, 0)"), "false");
}

TEST_F(PathFunctionsTest, GetNextPointStepsAtTheWalkPaceUntilFinished) {
  Make(kOpen);
  GameObject* unit = Put("Walker", Centre(1, 1), "u");
  ASSERT_EQ(Eval("pf.FindPath(u, point(475, 75))"), "true");
  // A full step of 100 takes the walk state's 1000 ms; half the animation
  // speed doubles it.
  ASSERT_TRUE(Run("s, p, t = pf.GetNextPoint(u)"));
  EXPECT_EQ(Eval("s .. ' ' .. tostring(p) .. ' ' .. t"), "1 (175, 75) 1000");
  unit->SetPosInstant(Point(175, 75));
  unit->SetAnimSpeedModifier(50);
  ASSERT_TRUE(Run("s, p, t = pf.GetNextPoint(u)"));
  EXPECT_EQ(Eval("s .. ' ' .. tostring(p) .. ' ' .. t"), "1 (275, 75) 2000");
  // A unit left behind takes the time of the whole distance to the point.
  unit->SetAnimSpeedModifier(100);
  ASSERT_TRUE(Run("s, p, t = pf.GetNextPoint(u)"));
  EXPECT_EQ(Eval("s .. ' ' .. tostring(p) .. ' ' .. t"), "1 (375, 75) 2000");
  unit->SetPosInstant(Point(375, 75));
  ASSERT_TRUE(Run("s, p, t = pf.GetNextPoint(u)"));
  EXPECT_EQ(Eval("s .. ' ' .. tostring(p) .. ' ' .. t"), "1 (475, 75) 1000");
  unit->SetPosInstant(Point(475, 75));
  // Arrived: finished, no move.
  EXPECT_EQ(Eval("show(pf.GetNextPoint(u))"), "3: 2, (0, 0), 0");
  // ClearPath removes it.
  EXPECT_EQ(Eval("show(pf.ClearPath(u))"), "0: ");
  EXPECT_EQ(unit->GetPath(), nullptr);
  EXPECT_EQ(Eval("show(pf.GetNextPoint(u))"), "2: 4, no path started");
}

TEST_F(PathFunctionsTest, AFailedPathAnswersItsStateAlone) {
  ZMB::Realm& r = Make(kOpen);
  GameObject* unit = Put("Walker", Centre(1, 1), "u");
  ASSERT_EQ(Eval("pf.FindPath(u, point(475, 75))"), "true");
  ZMB::IPath* path = PathOf(unit);
  ASSERT_NE(path, nullptr);
  // Everything blocked: the re-plan at the next step finds nothing.
  ZMB::Terrain& t = *r.GetTerrain();
  for (i32 j = 0; j < t.passY; ++j)
    for (i32 i = 0; i < t.passX; ++i) t.SetPassCell(i, j, 8);
  path->RequestReplan();
  EXPECT_EQ(Eval("show(pf.GetNextPoint(u))"), "1: 4");
  EXPECT_EQ(Eval("show(pf.GetNextPoint(u))"), "1: 4");
}

TEST_F(PathFunctionsTest, WithoutARealmTheFunctionsAnswerTheirFailures) {
  GameObject* unit = Put("Walker", Point(75, 75), "u");
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(Eval("show(pf.FindPath(u, point(10, 10)))"), "1: false");
  EXPECT_EQ(Eval("show(pf.FindPathSL(u, point(10, 10)))"), "1: false");
  EXPECT_EQ(Eval("show(pf.GetPath(u, point(10, 10)))"), "1: false");
  EXPECT_EQ(Eval("show(pf.GetCurrentPath(u))"), "1: {}");
  EXPECT_EQ(Report(), "");
}

TEST_F(PathFunctionsTest, ClearPathGivesTheObjectItsOwnRecord) {
  Make(kOpen);
  GameObject* unit = Put("Walker", Centre(1, 1), "u");
  ASSERT_FALSE(unit->HasOwnData());
  EXPECT_EQ(Eval("show(pf.ClearPath(u))"), "0: ");
  EXPECT_TRUE(unit->HasOwnData());
  EXPECT_EQ(unit->GetPath(), nullptr);
}

}  // namespace
}  // namespace PfLuaTest
