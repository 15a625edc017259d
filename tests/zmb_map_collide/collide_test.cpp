// Collide, GetTeleportPoint and the real position containers, driven from a
// script as the game's movers call them.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

namespace {

using namespace CollideTest;
constexpr i32 kNoZ = QTK::kNoHeight;

class Collide : public CollideFixture {
 protected:
  // Collide(args) with its results in r, b, o and their count in n.
  static void Call(const std::string& args) {
    ASSERT_TRUE(Run("c = c or CollideRealPosContainer()\n"
                    "local t = { Collide(" + args + ") }\n"
                    "n = select('#', unpack(t))\n"
                    "r, b, o = t[1], t[2], t[3]"));
  }
};

TEST_F(Collide, StandingStillFarAwayAndNextToAWall) {
  Put("Wall", Point(1600, 1600), "wall");
  Call("point(500, 500), 20, point(0, 0), false, false, c");
  EXPECT_EQ(Int("n"), 1) << "nothing hit";
  EXPECT_EQ(P("r"), Point(500, 500, kNoZ));
  // Within radius + 5 of the wall's edge at x = 1800.
  Call("point(1820, 1600), 20, point(0, 0), false, false, c");
  EXPECT_EQ(Int("n"), 3);
  EXPECT_EQ(P("r"), Point(1820, 1600, kNoZ)) << "it stays";
  EXPECT_EQ(Int("b == true and o == wall and 1 or 0"), 1) << "a surface, and its object";
  // Walking into the wall stops short of it.
  Call("point(2200, 1600), 20, point(-600, 0), false, false, c");
  EXPECT_EQ(Int("b == true and o == wall and 1 or 0"), 1);
  EXPECT_GE(Int("px(r)"), 1800 + 20);
  EXPECT_LE(Int("px(r)"), 1800 + 20 + 15);
}

TEST_F(Collide, ObjectCirclesStopOneUnitShort) {
  Put("Soldier", Point(1300, 400), "soldier");
  Call("point(1000, 400), 20, point(300, 0), true, false, c");
  EXPECT_EQ(Int("n"), 3);
  EXPECT_EQ(P("r"), Point(1229, 400, kNoZ)) << "one unit before radius 20 + 50";
  EXPECT_EQ(Int("b == false and o == soldier and 1 or 0"), 1) << "an object, and which";
  ASSERT_TRUE(Run("c = CollideRealPosContainer()"));  // the last one kept 1229.x
  Call("point(1230, 400), 20, point(10, 0), true, false, c");
  EXPECT_EQ(P("r"), Point(1230, 400, kNoZ)) << "less than a unit left: it stays";
  // By class name; Rock is no Unit, and false collects no circles at all.
  Call("point(1000, 400), 20, point(300, 0), 'Unit', false, c");
  EXPECT_EQ(P("r"), Point(1229, 400, kNoZ));
  Call("point(1000, 400), 20, point(300, 0), false, false, c");
  EXPECT_EQ(Int("n"), 1);
  EXPECT_EQ(P("r"), Point(1300, 400, kNoZ));
  Put("Rock", Point(1300, 800), "rock");
  Call("point(1000, 800), 20, point(300, 0), true, false, c");
  EXPECT_EQ(Int("n"), 1) << "a rock is no unit";
  // A filter function rejects the soldier.
  Call("point(1000, 400), 20, point(300, 0), true, false, c, function(obj) return obj ~= soldier end");
  EXPECT_EQ(Int("n"), 1);
}

TEST_F(Collide, AnOverlappingCircleDoesNotHoldTheMoverBack) {
  Put("Soldier", Point(1300, 400), "soldier");
  Call("point(1290, 400), 20, point(-200, 0), true, false, c");
  EXPECT_EQ(Int("n"), 1);
  EXPECT_EQ(P("r"), Point(1090, 400, kNoZ));
}

TEST_F(Collide, SlidingAlongACircleFollowsItsTangent) {
  Put("Soldier", Point(1300, 400), "soldier");
  // Without sliding: where the circle stops it.
  Call("point(1000, 350), 20, point(300, 30), true, false, c");
  const Point t = P("r");
  Call("point(1000, 350), 20, point(300, 30), true, true, c");
  const Point slid = P("r");
  // s from the cosine between the tangent at t and the movement.
  const float dx = 1300.0f - t.x, dy = 400.0f - t.y;
  float tx = dy, ty = -dx;  // the tangent
  const float L = std::hypot(300.0f, 30.0f);
  const float d = std::hypot(t.x - 1000.0f, t.y - 350.0f);
  const float c = (tx * 300.0f + ty * 30.0f) / (L * std::hypot(tx, ty));
  const float disc = 4 * c * c * d * d - 4 * (d * d - L * L);
  const float s = std::max((std::sqrt(disc) - 2 * c * d) / 2, (-2 * c * d - std::sqrt(disc)) / 2);
  if (c < 0) tx = -tx, ty = -ty;
  const float n = std::hypot(tx, ty);
  EXPECT_NEAR(slid.x, t.x + s * tx / n, 3.0f);
  EXPECT_NEAR(slid.y, t.y + s * ty / n, 3.0f);
  EXPECT_LT(slid.y, t.y) << "round the circle's near side";
  EXPECT_EQ(Int("b == false and o == soldier and 1 or 0"), 1);
}

TEST_F(Collide, ArgumentFormsAndContainers) {
  // Without the slide flag neither form fits: (0, 0, 0) after the report.
  Call("point(500, 500), 20, point(10, 0), false");
  EXPECT_EQ(Int("n"), 1);
  EXPECT_EQ(P("r"), Point(0, 0, 0));
  // The container keeps the fractions of the result.
  Call("point(500, 500), 20, point(10, 0), false, false, c");
  ASSERT_TRUE(Run("d = CloneRealPosContainer(c); e = CloneRealPosContainer(c, c); f = CloneRealPosContainer(5)"));
  EXPECT_EQ(Int("type(d) == 'userdata' and 1 or 0"), 1);
  EXPECT_EQ(Int("e == nil and f == nil and 1 or 0"), 1) << "two arguments or no container: nothing";
  // Argument 6 that is no container of three floats: reported, and the call
  // goes on with a scratch container far away.
  Put("Rock", Point(2500, 2500), "rock");
  ASSERT_TRUE(Run("bc = game.CreateBounceController(rock, point(0, 0, 0), 0, 0, 0, 50)"));
  ASSERT_EQ(Int("type(bc) == 'userdata' and 1 or 0"), 1);
  for (const char* bad : {"5", "lightud()", "bc", "nil", "game.CreateBounceController"}) {
    Call(std::string("point(500, 500), 20, point(10, 0), false, false, ") + bad);
    EXPECT_EQ(P("r"), Point(510, 500, kNoZ)) << bad;
    ASSERT_TRUE(Run(std::string("d = CloneRealPosContainer(") + bad + ")"));
    EXPECT_EQ(Int("d == nil and 1 or 0"), 1) << bad;
  }
}

TEST_F(Collide, TeleportPointsStepBackBy500) {
  Put("Wall", Point(1600, 2400), "wall");       // 1,200 along: inside the wall
  Put("Soldier", Point(1100, 2400), "soldier");  // 700 along: on the soldier
  ASSERT_TRUE(Run("r = GetTeleportPoint(point(400, 2400), 20, point(1200, 0), true)"));
  EXPECT_EQ(P("r"), Point(200, 0, kNoZ)) << "200 along is free";
  ASSERT_TRUE(Run("r = GetTeleportPoint(point(400, 2400), 20, point(1200, 0), false)"));
  EXPECT_EQ(P("r"), Point(700, 0, kNoZ)) << "without circles 700 along is free";
  ASSERT_TRUE(Run("r = GetTeleportPoint(point(400, 2400), 20, point(0, 0), true)"));
  EXPECT_EQ(P("r"), Point(0, 0, kNoZ));
  ASSERT_TRUE(Run("r = GetTeleportPoint(point(400, 2400), 20, point(5000, 0), false)"));
  EXPECT_LT(Int("px(r)") + 400, 3200) << "never outside the map";
}

}  // namespace
