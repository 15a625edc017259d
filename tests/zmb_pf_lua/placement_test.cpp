// Placement samples: pf.PlaceSample slides a formation along its depth axis to
// where most slots can be reached, pulls unreachable slots back toward the
// target, keeps the plan (as given or turned round) with the shorter mean walk
// and answers the walks as percentages of that mean.
#include "harness.h"

namespace PfLuaTest {
namespace {

// Twenty rows of sixteen cells; the first `blocked` rows are walls.
std::string Front(int blocked, const std::vector<std::pair<int, int>>& walls = {}) {
  std::vector<std::string> rows(20, std::string(16, '.'));
  for (int y = 0; y < blocked; ++y) rows[y] = std::string(16, '#');
  for (const auto& [x, y] : walls) rows[y][x] = '#';
  std::string picture;
  for (const std::string& row : rows) picture += row + "\n";
  return picture;
}

class PlacementTest : public PfLuaFixture {
 protected:
  // Units at the points, as the objlist `group`.
  void Group(const std::vector<Point>& at) {
    std::string list = "group = { userdatatype__ = 'objlist' }";
    for (size_t i = 0; i < at.size(); ++i) {
      const std::string name = "m" + std::to_string(i + 1);
      Put("Runner", at[i], name.c_str());
      list += " group[" + std::to_string(i + 1) + "] = " + name;
    }
    ASSERT_TRUE(Run(list));
  }
};

TEST_F(PlacementTest, TheSampleSlidesToWhereItsSlotsCanBeReached) {
  const struct {
    int blocked;
    const char* centre;  // the slots' centre the answer shows
    std::vector<Point> at;
  } cases[] = {
      // The rear slot falls on the wall: forward by R / 4.
      {7, "R / 4", {Point(275, 425), Point(275, 525), Point(275, 625), Point(275, 725)}},
      // Both rear slots and then one more: forward by R / 2.
      {9, "R / 2", {Point(275, 525), Point(275, 625), Point(275, 725), Point(275, 825)}},
  };
  for (const auto& c : cases) {
    Make(Front(c.blocked));
    Group(c.at);
    // The units stand on the slots of the answer: they have no way to go.
    std::string expected = "2: {";
    for (size_t i = 0; i < c.at.size(); ++i)
      expected += (i ? " (" : "(") + std::to_string(c.at[i].x) + ", " + std::to_string(c.at[i].y) + ")";
    expected += "}, {100 100 100 100}";
    EXPECT_EQ(Eval("show(pf.PlaceSample(group, 0, {point(0, -150), point(0, -50), point(0, 50), point(0, 150)},"
                   " point(0, 400), point(275, 475), 0))"),
              expected)
        << c.centre;
  }
  EXPECT_EQ(Report(), "");
}

TEST_F(PlacementTest, TheSampleTurnsWithTheAngle) {
  Make(Front(7));
  // Turned by 90 degrees the column lies along x (offset (0, d) becomes (-d, 0)),
  // and the depth axis too: nothing is blocked along row 12.
  Group({Point(425, 625), Point(325, 625), Point(225, 625), Point(125, 625)});
  EXPECT_EQ(Eval("show(pf.PlaceSample(group, 0, {point(0, -150), point(0, -50), point(0, 50), point(0, 150)},"
                 " point(0, 400), point(275, 625), 90))"),
            "2: {(425, 625) (325, 625) (225, 625) (125, 625)}, {100 100 100 100}");
}

TEST_F(PlacementTest, SlotsInAWallArePulledBackTowardTheTarget) {
  Make(Front(9, {{8, 9}, {9, 9}}));
  // (475, 475) and (425, 475) lie in the wall, (375, 475) does not; every
  // point from (275, 275) back to the target is in the wall, so that slot gets
  // the target itself.
  Group({Point(375, 475), Point(275, 475)});
  EXPECT_EQ(Eval("show(pf.PlaceSample(group, 0, {point(200, 0), point(0, -200)}, point(400, 0),"
                 " point(275, 475), 0))"),
            "2: {(375, 475) (275, 475)}, {100 100}");
}

TEST_F(PlacementTest, EqualMeansChooseTheTurnedPlan) {
  Make(Front(9));
  Group({Point(275, 475)});
  EXPECT_EQ(Eval("show(pf.PlaceSample(group, 0, {point(100, 0)}, point(400, 0), point(275, 475), 0))"),
            "2: {(175, 475)}, {100}");
}

TEST_F(PlacementTest, WalksAreAnsweredAsPercentagesOfTheMean) {
  Make(Front(7));
  // Walks of 0, 10 and 290 to the target: a mean of 100.
  Group({Point(275, 675), Point(285, 675), Point(565, 675)});
  const std::string answer = "2: {(275, 675) (275, 675) (275, 675)}, {100 50 150}";
  for (const char* number : {"0", "12345", "-7"})
    EXPECT_EQ(Eval(std::string("show(pf.PlaceSample(group, ") + number +
                   ", {point(0, 0), point(0, 0), point(0, 0)}, point(400, 0), point(275, 675), 0))"),
              answer)
        << number;
}

TEST_F(PlacementTest, ATargetOnAWallLeavesEveryUnitWhereItIs) {
  Make(Front(7));
  Group({Point(275, 475)});
  EXPECT_EQ(Eval("show(pf.PlaceSample(group, 0, {point(0, 0)}, point(400, 0), point(275, 125), 0))"),
            "2: {(275, 475, 0)}, {100}");
}

TEST_F(PlacementTest, BadCallsAnswerFalseOrNothing) {
  Make(Front(7));
  Group({Point(275, 475), Point(375, 475)});
  ASSERT_TRUE(Run("empty = { userdatatype__ = 'objlist' }\n"
                  "stale = { userdatatype__ = 'objlist', m1, 5 }\n"
                  "plain = { m1, m2 }"));
  ExpectCalls({
      {"pf.PlaceSample(empty, 0, {}, point(400, 0), point(275, 475), 0)", "0: ", ""},
      {"pf.PlaceSample(group, 0, {point(0, 0)}, point(400, 0), point(275, 475), 0)", "1: false",
       "function 'PlaceSample' - \narg 3 - 2 offsets expected, got 1."},
      {"pf.PlaceSample(stale, 0, {point(0, 0), point(0, 0)}, point(400, 0), point(275, 475), 0)", "1: false",
       "function 'PlaceSample' - \narg 1 - entry 2 is no game object."},
      {"pf.PlaceSample(plain, 0, {point(0, 0), point(0, 0)}, point(400, 0), point(275, 475), 0)", "1: false",
       "function 'PlaceSample' - \narg 1 - 'objlist' expected, got 'table'."},
      {"pf.PlaceSample(group, 0, {}, point(400, 0), point(275, 475))", "1: false",
       "function 'PlaceSample' - Invalid number of arguments - 6 expected, got 5"},
      {"pf.PlaceSample(group, 'x', {}, 5, point(275, 475), 0)", "1: false",
       "function 'PlaceSample' - \narg 2 - 'number' expected, got 'string'.\narg 4 - 'point' expected, got 'number'."},
  });
}

}  // namespace
}  // namespace PfLuaTest
