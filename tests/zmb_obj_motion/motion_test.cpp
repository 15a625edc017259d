// Transform setters and the visual getters: angles wrap and turn the shorter
// way, windows show the old value before and the new after, a duration-0 move
// leaves a running turn alone, terrain decals ignore axes.
#include <gtest/gtest.h>

#include "harness.h"
#include "qtk/sys/math/crAngle.h"

namespace {

using namespace MotionTest;

using MotionTest_Angles = MotionFixture;
using MotionTest_Moves = MotionFixture;

// Angles are in arc-minutes, with 21600 to a full turn. The stored angle is the remainder of the
// given one, while the drawn angle runs from the old value to the new one the shorter way round.
TEST_F(MotionTest_Angles, StoredAnglesAndInterpolatedAngles) {
  GameObject* o = Make("Plain");
  o->SetPosInstant(Point(1000, 1000, 0));
  o->SetAngle(-60, 100, 0);
  EXPECT_EQ(o->GetOrientation().angle, -60) << "the remainder keeps the sign";
  EXPECT_EQ(o->GetVisualAngleDeg(100), -1);
  // 21725 is a full turn and 125 more, so 125 is stored.
  o->SetAngle(21600 + 125, 100, 0);
  EXPECT_EQ(o->GetOrientation().angle, 125);

  // From 21000 to 600 the short way is +1200, so halfway is 21600, which reads as 0. From 600 to 0
  // a quarter of the way is 600 - 150 = 450.
  const struct {
    i32 from, to, at;  // from -> to over 1000 ms from t = 0, asked at `at`
    i32 expect;
  } cases[] = {
      {21000, 600, 500, 0},      // crosses the full turn the short way
      {21000, 600, 0, 21000},    // start time: the old angle
      {21000, 600, -50, 21000},  // before the window
      {21000, 600, 5000, 600},   // after the window: the target
      {0, 10800, 500, 5400},     // exactly half a turn turns positively
      {0, -10800, 500, -5400},   // and negatively for -10800
      {600, 0, 250, 450},
  };
  for (const auto& c : cases) {
    GameObject* a = Make("Plain");
    a->SetPosInstant(Point(10, 10, 0));
    // The duration-0 call sets the value that the second call then starts from. Without it the
    // turn would start from the new object's angle.
    a->SetAngle(c.from, 0, 0);
    a->SetAngle(c.to, 0, 1000);
    EXPECT_EQ(a->GetVisualAngle(c.at), c.expect) << c.from << " -> " << c.to << " at " << c.at;
    EXPECT_EQ(a->GetOrientation().angle, c.to % 21600) << "the target changes at once";
    a->Destroy(1);
  }
  o->Destroy(1);
}

TEST_F(MotionTest_Moves, PositionWindowShowsOldThenNew) {
  GameObject* o = Make("Plain");
  const Point from(1000, 2000, 50), to(3000, -2000, 250);
  o->SetPosInstant(from);
  EXPECT_FALSE(o->IsInterpolating());
  const i32 t0 = 10000;
  o->SetPos(to, t0, 1000);
  EXPECT_TRUE(o->IsInterpolating());
  EXPECT_EQ(o->GetPos(), to);
  EXPECT_EQ(o->GetVisualPos(t0 - 5), from);
  // Halfway, each coordinate is the mean of its ends: (1000 + 3000) / 2, (2000 - 2000) / 2 and (50
  // + 250) / 2.
  EXPECT_EQ(o->GetVisualPos(t0 + 500), Point(2000, 0, 150));
  EXPECT_EQ(o->GetVisualPos(t0 + 2000), to);
  EXPECT_NE(o->GetFlags() & GameObject::kDirtyPosition, 0u);
  // The visual getters above are given their time, but the remaining time is measured against the
  // session clock: 11000 - 10250 = 750. The end time below is absolute and does not depend on the
  // clock.
  SetTime(t0 + 250);
  EXPECT_EQ(o->GetTimeToPosInterpolationEnd(), 750);
  EXPECT_EQ(o->GetInterpolationEndTime(), t0 + 1000);
  Point v;
  o->GetVelocityVector(v);
  EXPECT_EQ(v.x, 2000) << "2000 units in one second";

  // A move started halfway starts from where the object is drawn.
  SetTime(t0 + 500);
  // The new window starts from the drawn point (2000, 0, 150) and not from the old target (3000,
  // -2000, 250), so the object does not jump. Half a second later y is halfway from 0 to 1000.
  o->SetPos(Point(2000, 1000, 150), t0 + 500, 1000);
  EXPECT_EQ(o->GetVisualPos(t0 + 500), Point(2000, 0, 150));
  EXPECT_EQ(o->GetVisualPos(t0 + 1000), Point(2000, 500, 150));
  o->Destroy(1);
}

TEST_F(MotionTest_Moves, LongWindowsOverLongDistancesDoNotOverflow) {
  GameObject* o = Make("Plain");
  o->SetPosInstant(Point(0, 0, 0));
  // The product of distance and elapsed time is 400000 * 1000000000 = 4 * 10^14, far beyond 32
  // bits, so the interpolation needs a wider type.
  o->SetPos(Point(400000, 400000, 0), 0, 2000000000);
  EXPECT_EQ(o->GetVisualPos(1000000000), Point(200000, 200000, 0));
  o->SetAngle(20000, 0, 2000000000);
  // 20000 is more than half a turn away, so the turn goes by 20000 - 21600 = -1600, and half of
  // that is -800.
  EXPECT_EQ(o->GetVisualAngle(1000000000), -800) << "20000 is reached the short way, through 0";
  o->Destroy(1);
}

TEST_F(MotionTest_Moves, InstantMoveDuringATurnKeepsTheTurn) {
  GameObject* o = Make("Plain");
  o->SetPosInstant(Point(100, 100, 0));
  o->SetAngle(6000, 0, 1000);
  ASSERT_TRUE(o->IsInterpolating());
  // A duration of 0 ends the position window but must not reset the shared interpolation state, or
  // the turn would snap to 6000 at once.
  o->SetPos(Point(500, 500, 0), 200, 0);
  EXPECT_TRUE(o->IsInterpolating()) << "the angle window runs on";
  EXPECT_EQ(o->GetVisualAngle(500), 3000);
  EXPECT_EQ(o->GetVisualPos(300), Point(500, 500, 0)) << "the position window ended";
  // Once the other start values equal their targets, a duration-0 setter
  // ends the whole interpolation.
  o->SetAngle(6000, 1000, 0);
  EXPECT_FALSE(o->IsInterpolating());
  // 500 lies inside the old turn, where 3000 was drawn before. Once the interpolation has ended
  // its start values are gone, and earlier times answer with the target as well.
  EXPECT_EQ(o->GetVisualAngle(500), 6000);
  GameObject* b = Make("Plain");
  b->SetPosInstant(Point(100, 100, 0));
  b->SetPos(Point(900, 100, 0), 0, 1000);
  b->SetPos(Point(900, 100, 0), 10, 0);
  EXPECT_FALSE(b->IsInterpolating()) << "no turn was running: the state is reset";
  b->Destroy(1);
  o->Destroy(1);
}

TEST_F(MotionTest_Moves, AxisInterpolatesAndNormalises) {
  GameObject* o = Make("Plain");
  o->SetPosInstant(Point(100, 100, 0));
  // Axes are scaled to a length of 4096 whatever length they are given, here 7. The result is
  // approximate, hence the tolerance.
  o->SetAxis(Point(0, 0, 7), 0, 0);
  EXPECT_NEAR(o->GetVisualAxis(0).z, 4096, 8) << "one Newton step of the fast inverse root";
  EXPECT_EQ(o->GetVisualAxis(0).x, 0);
  // A zero vector has no direction to scale, and it must come back as zero.
  o->SetAxis(Point(0, 0, 0), 0, 0);
  EXPECT_EQ(o->GetVisualAxis(0), Point(0, 0, 0));
  o->SetAxis(Point(0, 0, 4096), 0, 0);
  o->SetAxis(Point(4096, 0, 0), 0, 1000);
  const Point half = o->GetVisualAxis(500);
  // The halfway mean (2048, 0, 2048) has a length of only about 2896. It is scaled back to 4096,
  // which makes x and z 4096 / sqrt(2) = 2896.
  EXPECT_NEAR(half.x, 2896, 8);
  EXPECT_NEAR(half.z, 2896, 8);
  EXPECT_EQ(half.y, 0);
  EXPECT_NEAR(o->GetVisualAxis(-1).z, 4096, 8);
  EXPECT_EQ(o->GetVisualAxis(-1).x, 0);
  o->Destroy(1);
}

TEST_F(MotionTest_Moves, TerrainDecalIgnoresAxesAndHeights) {
  GameObject* o = Make("Decal");
  ASSERT_NE(o->GetEntity(), nullptr);
  o->SetPosInstant(Point(100, 100, 300));
  EXPECT_FALSE(o->GetPos().HasZ()) << "a decal lies on the ground";
  // The flags and the orientation are recorded after the placement, which may itself set dirty
  // bits, so that the comparison shows the effect of SetAxis alone.
  const QTK::u32 flags = o->GetFlags();
  const auto orientation = o->GetOrientation();
  o->SetAxis(Point(4096, 0, 0), 0, 1000);
  EXPECT_EQ(o->GetFlags(), flags) << "not even the dirty bits";
  EXPECT_EQ(o->GetOrientation(), orientation);
  EXPECT_FALSE(o->IsInterpolating());
  o->Destroy(1);
}

TEST_F(MotionTest_Moves, ScaleMirrorAndRotate) {
  GameObject* o = Make("Plain");
  o->SetPosInstant(Point(0, 0, 0));
  // The dirty bit is cleared first, since a new object starts with it set. Otherwise the check
  // that an equal scale leaves it alone could not pass.
  o->ClearHierarchyFlags(GameObject::kDirtyScale);
  o->SetScale(100);
  EXPECT_EQ(o->GetFlags() & GameObject::kDirtyScale, 0u) << "the same scale changes nothing";
  o->SetScale(150);
  EXPECT_EQ(o->GetScale(), 150);
  EXPECT_NE(o->GetFlags() & GameObject::kDirtyScale, 0u);
  o->SetMirrored(true);
  EXPECT_TRUE(o->IsMirrored());
  EXPECT_EQ(o->GetFlags() & ZMB::kDirtyFlags, ZMB::kDirtyFlags);
  o->SetAngleDeg(45, 0, 0);
  o->Rotate(30, Point(0, 0, 4096), 0, 0);
  // Both turns are about z, so they add up: 45 + 30 = 75 degrees. The mirror flag set above does
  // not change the stored angle.
  EXPECT_EQ(o->GetOrientation().angle, 75 * 60);
  o->Destroy(1);
}

TEST_F(MotionTest_Moves, LocalToWorldTurnsScalesAndMoves) {
  GameObject* o = Make("Plain");
  o->SetPosInstant(Point(1000, 1000, 10));
  o->SetAngleDeg(90, 0, 0);
  o->SetScale(200);
  // Scale first, then turn, then move: (100, 0) becomes (200, 0), then (0, 200), then (1000,
  // 1200). The height is added without a turn, as the axis is z.
  const Point w = o->LocalToWorld(Point(100, 0, 0));
  EXPECT_NEAR(w.x, 1000, 1);
  EXPECT_NEAR(w.y, 1200, 1);
  EXPECT_EQ(w.z, 10);
  // The result is the upright box around the turned one. Local y of 0 to 50 becomes world x of
  // 1000 down to 900, so min and max are found anew and not carried over corner by corner.
  const QTK::Box b = o->LocalBoxToWorld(QTK::Box(Point(0, 0), Point(100, 50)));
  EXPECT_NEAR(b.min.x, 900, 1);
  EXPECT_NEAR(b.max.y, 1200, 1);
  o->Destroy(1);
}

// RelativeOrientation(A, B) has to equal ComposeRotations(B, A), with the arguments swapped. The
// cases with two different axes matter most, because there the order changes the result.
TEST(RelativeOrientation, IsTheCompositionOfBThenA) {
  const struct {
    Point axisA;
    i32 angleA;
    Point axisB;
    i32 angleB;
  } cases[] = {
      {Point(0, 0, 4096), 1800, Point(0, 0, 4096), 600},
      {Point(4096, 0, 0), 5400, Point(0, 0, 4096), 1800},
      {Point(0, 2896, 2896), -3000, Point(0, 0, 4096), 10800},
  };
  for (const auto& c : cases) {
    Point axis1, axis2;
    i32 angle1 = 0, angle2 = 0;
    QTK::RelativeOrientation(c.axisA, c.angleA, c.axisB, c.angleB, axis1, angle1);
    QTK::ComposeRotations(c.axisB, c.angleB, c.axisA, c.angleA, axis2, angle2);
    EXPECT_EQ(axis1, axis2);
    EXPECT_EQ(angle1, angle2);
  }
}

}  // namespace
