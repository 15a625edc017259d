// Reachability and collisions for scripts: pf.FilterReachable over the pass
// cells, pf.CheckCollision and pf.RespondCollision against other units, and the
// bit grid and flood fill behind them.
#include "harness.h"
#include "zmb/pf/pfReach.h"

namespace PfLuaTest {
namespace {

using PassRealm::Centre;

// A pocket at (2, 2); a wall at x = 6 from the top down to row 3 (open below);
// a cell (11, 0) that touches the open cell (12, 1) only at a corner.
const char kReach[] =
    "......#...#.#...\n"
    ".###..#....#....\n"
    ".#.#..#.........\n"
    ".###..#.........\n"
    "................\n"
    "................\n"
    "................\n"
    "................\n";

class ReachTest : public PfLuaFixture {
 protected:
  // "x,y x,y ..." of the cells of the points the call answers.
  std::string Cells(const std::string& call) {
    return Eval("(function() local t = " + call +
                " local s = {} for i = 1, #t do s[i] = (t[i]:x() / 50) .. ',' .. "
                "(t[i]:y() / 50) end return table.concat(s, ' ') end)()");
  }
};

std::string P(i32 cx, i32 cy) {
  const Point c = Centre(cx, cy);
  return "point(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")";
}

TEST_F(ReachTest, FilterReachableKeepsWhatTheFloodReaches) {
  Make(kReach);
  const struct {
    std::string call;
    const char* cells;
  } cases[] = {
      // The pocket is closed; the open cell beside it is kept.
      {"pf.FilterReachable(" + P(0, 0) + ", {" + P(2, 2) + ", " + P(4, 2) + "}, 0)", "4,2"},
      // Past the wall: the way round leaves the rectangle unless the margin widens it.
      {"pf.FilterReachable(" + P(5, 0) + ", {" + P(7, 0) + "}, 0)", ""},
      {"pf.FilterReachable(" + P(5, 0) + ", {" + P(7, 0) + "}, 100)", ""},
      {"pf.FilterReachable(" + P(5, 0) + ", {" + P(7, 0) + "}, 150)", "7,0"},
      // Corners do not connect.
      {"pf.FilterReachable(" + P(12, 1) + ", {" + P(11, 0) + ", " + P(13, 1) + "}, 500)", "13,1"},
      // Order and duplicates stay; a non-point entry is tested as (0, 0).
      {"pf.FilterReachable(" + P(4, 4) + ", {" + P(9, 5) + ", " + P(2, 2) + ", " + P(4, 0) + ", " + P(9, 5) +
           ", 5}, 0)",
       "9,5 4,0 9,5 0,0"},
      {"pf.FilterReachable(" + P(4, 4) + ", {}, 0)", ""},
      // A start on a blocked cell reaches nothing, not even itself.
      {"pf.FilterReachable(" + P(1, 1) + ", {" + P(1, 1) + ", " + P(4, 4) + "}, 500)", ""},
      // A negative rectangle marks nothing.
      {"pf.FilterReachable(" + P(4, 4) + ", {" + P(4, 4) + "}, -200)", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cells(c.call), c.cells) << c.call;
    EXPECT_EQ(Report(), "") << c.call;
  }
  EXPECT_EQ(Eval("show(pf.FilterReachable(point(0, 0), {point(10, 10)}))"), "1: {}");
  EXPECT_NE(Report().find("function 'FilterReachable' - Invalid number of arguments - 3 expected, got 2"),
            std::string::npos);
  EXPECT_EQ(Eval("show(pf.FilterReachable(point(0, 0), 5, 0))"), "1: {}");
  EXPECT_NE(Report().find("\narg 2 - 'vector<QTK::Point>' expected, got 'number'."), std::string::npos);
}

// The flood never reads outside the pass layer and never allocates more than
// the map: points at and past the map's edges, and the widest margin.
TEST_F(ReachTest, TheEdgesOfTheMapAndTheWidestMarginStayInsideThePassGrid) {
  ZMB::Realm& r = Make(kReach);
  const ZMB::Terrain& t = *r.GetTerrain();
  const std::string far = "point(" + std::to_string(t.mapWidth - 1) + ", " + std::to_string(t.mapHeight - 1) + ")";
  const std::string past = "point(" + std::to_string(t.mapWidth + 75) + ", 25)";
  // The picture's fill around the drawn cells is blocked: open a path to the
  // far corner along the bottom row and the right column.
  ZMB::Terrain& edit = *r.GetTerrain();
  for (i32 i = 0; i < edit.passX; ++i) edit.SetPassCell(i, 7, 0);
  for (i32 j = 0; j < edit.passY; ++j) edit.SetPassCell(edit.passX - 1, j, 0);
  EXPECT_EQ(Cells("pf.FilterReachable(point(0, 0), {" + far + ", " + past + ", point(-60, 25)}, 2147483647)"),
            std::to_string(edit.passX - 1) + "," + std::to_string(edit.passY - 1));
  EXPECT_EQ(Cells("pf.FilterReachable(" + far + ", {point(0, 0), point(-2147483647, 2147483647)}, 2147483647)"),
            "0,0");
  EXPECT_EQ(Report(), "");
}

TEST_F(ReachTest, TheBitGridAnswersInsideAndOutside) {
  ZMB::BitGrid grid(Point(-3, 5, 0), Point(10, 2, 0), 1);
  EXPECT_TRUE(grid.Set(-3, 5));
  EXPECT_TRUE(grid.Set(6, 6));
  EXPECT_FALSE(grid.Set(7, 6));
  EXPECT_FALSE(grid.Set(-4, 5));
  EXPECT_EQ(grid.Test(-3, 5), 1);
  EXPECT_EQ(grid.Test(-2, 5), 0);
  EXPECT_EQ(grid.Test(6, 6), 1);
  EXPECT_EQ(grid.Test(6, 7), 1);  // outside: the outside value
  ZMB::BitGrid empty(Point(0, 0, 0), Point(-5, 3, 0), 0);
  EXPECT_FALSE(empty.Set(0, 0));
  EXPECT_EQ(empty.Test(0, 0), 0);
}

TEST_F(ReachTest, CheckCollisionSeesOtherUnitsWithinTheRadius) {
  Make(kReach);
  Put("Runner", Point(400, 300), "u");  // radius 30
  ASSERT_TRUE(Run("p = point(600, 300)"));
  EXPECT_EQ(Eval("pf.CheckCollision(u, point(400, 300))"), "false");
  GameObject* other = Put("Runner", Point(630, 300), "v");
  EXPECT_EQ(Eval("pf.CheckCollision(u, p)"), "true");
  other->SetPosInstant(Point(631, 300));
  EXPECT_EQ(Eval("pf.CheckCollision(u, p)"), "false");
  // An object that is no unit never counts.
  Put("Stone", Point(600, 300), "s");
  EXPECT_EQ(Eval("pf.CheckCollision(u, p)"), "false");
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(Eval("show(pf.CheckCollision(u))"), "1: false");
  EXPECT_NE(Report().find("function 'CheckCollision' - Invalid number of arguments - 2 expected, got 1"),
            std::string::npos);
}

TEST_F(ReachTest, RespondCollisionProposesTheFirstFreeSideStep) {
  Make(kReach);
  const struct {
    Point unit;
    Point blocker;  // another unit; (0, 0) for none
    const char* point;
    const char* answer;
  } cases[] = {
      // Heading east from (400, 300) to (500, 300): the side is (0, -30), and
      // the first candidate (500, 270) is free.
      {Point(400, 300), Point(0, 0), "point(500, 300)", "2: true, (500, 270)"},
      // Taken: the other side.
      {Point(400, 300), Point(500, 270), "point(500, 300)", "2: true, (500, 330)"},
      // The point is the unit's own position: the side is (0, 30), on the y axis.
      {Point(500, 300), Point(500, 330), "point(500, 300)", "2: true, (500, 270)"},
      // At the map's edge a candidate past it is never proposed.
      {Point(10, 40), Point(0, 0), "point(10, 10)", "2: true, (40, 10)"},
      // Heights follow the point.
      {Point(400, 300), Point(0, 0), "point(500, 300, 7)", "2: true, (500, 270, 7)"},
  };
  for (const auto& c : cases) {
    GameObject* u = Put("Runner", c.unit, "u");
    GameObject* b = c.blocker == Point(0, 0) ? nullptr : Put("Runner", c.blocker, "b");
    EXPECT_EQ(Eval(std::string("show(pf.RespondCollision(u, ") + c.point + "))"), c.answer) << c.point;
    u->DetachFromMap();
    if (b) b->DetachFromMap();
  }
  EXPECT_EQ(Report(), "");
}

TEST_F(ReachTest, RespondCollisionWithNoFreeCandidateAnswersThePointItself) {
  Make(kReach);
  // The pocket's wall: every candidate around (125, 125) heading north lies on
  // a blocked cell or has a unit on it.
  Put("Runner", Point(125, 300), "u");
  Put("Runner", Point(125, 125), "w");
  EXPECT_EQ(Eval("show(pf.RespondCollision(u, point(125, 125)))"), "2: true, (125, 125)");
  // A class outside the settings' seven is blocked everywhere.
  ASSERT_TRUE(Run("DefineClass('Odd', { 'Object' }, { radius = 30, pfclass = 9, __enumflags = 0x208 })\n"
                  "game.ReloadStaticClasses()"));
  Put("Odd", Point(400, 300), "odd");
  EXPECT_EQ(Eval("show(pf.RespondCollision(odd, point(500, 300)))"), "2: true, (500, 300)");
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(Eval("show(pf.RespondCollision(nil, point(500, 300)))"), "1: false");
  EXPECT_NE(Report().find("arg 1 - 'luaGameObject' expected, got 'nil'."), std::string::npos);
}

TEST_F(ReachTest, WithoutARealmTheQuestionsAnswerTheirFailures) {
  Put("Runner", Point(400, 300), "u");
  EXPECT_EQ(Eval("show(pf.FilterReachable(point(0, 0), {point(10, 10)}, 0))"), "1: {}");
  EXPECT_EQ(Eval("show(pf.CheckCollision(u, point(10, 10)))"), "1: false");
  EXPECT_EQ(Eval("show(pf.RespondCollision(u, point(10, 10)))"), "1: false");
  EXPECT_EQ(Report(), "");
}

}  // namespace
}  // namespace PfLuaTest
