/*
 * Checks trigonometry on integers where 4096 stands for 1.0, its float counterpart, a series
 * arctangent, and the point and axis rotations built on such values. Expected numbers are exact
 * where the integer steps, truncation included, fix the result. ExpectNear takes over where a fast
 * inverse square root or other rounding makes the last units uncertain. Angles are whole degrees
 * in most calls, but ComposeRotations and Orientation count 60 units to the degree, so 5400 is a
 * quarter turn and 21600 a full one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "qtk/sys/math/crAngle.h"

using namespace QTK;

namespace {
constexpr i32 N = kNoHeight;
// Kept apart from the library's kPi, so the expected values do not depend on the constant under
// test.
constexpr double kTruePi = 3.14159265358979323846;

// The tolerance applies to each coordinate on its own, in point units, not to the distance between
// the points. A failure is reported at these lines, so the printed values are the clue to which
// caller failed.
void ExpectNear(const Point& got, const Point& want, i32 tolerance) {
  EXPECT_LE(std::abs(got.x - want.x), tolerance) << got.x << " vs " << want.x;
  EXPECT_LE(std::abs(got.y - want.y), tolerance) << got.y << " vs " << want.y;
  EXPECT_LE(std::abs(got.z - want.z), tolerance) << got.z << " vs " << want.z;
}
}  // namespace

TEST(SineTables, IntegerTableFollowsItsDefinition) {
  for (int i = 0; i <= 90; ++i) {
    const i32 s = g_sinCosTable[i].sine;
    EXPECT_EQ(s, std::lround(4096.0 * std::sin(i * kTruePi / 180.0))) << i;
    // The cosine column comes from the rounded sine, not from the angle. At 89 degrees the sine is
    // 4095, 16777216 - 4095 * 4095 leaves 8191, and its integer root is 90, while the true cosine
    // would round to 71.
    EXPECT_EQ(g_sinCosTable[i].cosine, static_cast<i32>(ISqrt(16777216u - static_cast<u32>(s * s)))) << i;
    if (i > 0) {
      // The sines must rise strictly, or two degrees would share a value and the ArcSinDeg round
      // trip could not tell them apart.
      EXPECT_GT(s, g_sinCosTable[i - 1].sine);
    }
  }
  struct Entry {
    int deg, sine, cosine;
  } named[] = {{0, 0, 4096},   {30, 2048, 3547}, {45, 2896, 2896}, {60, 3547, 2048},
               {80, 4034, 709}, {88, 4094, 127},  {89, 4095, 90},   {90, 4096, 0}};
  for (const Entry& e : named) {
    EXPECT_EQ(g_sinCosTable[e.deg].sine, e.sine) << e.deg;
    EXPECT_EQ(g_sinCosTable[e.deg].cosine, e.cosine) << e.deg;
  }
}

TEST(SineTables, FloatTableHasSixDecimals) {
  for (int i = 0; i <= 90; ++i) {
    const double rad = i * kTruePi / 180.0;
    // Rounding to six decimals costs up to 5e-7, and the rest of the margin covers float
    // precision. The cosine column gets twice the room.
    EXPECT_NEAR(g_sinCosTableF[i].sine, std::sin(rad), 6e-7) << i;
    EXPECT_NEAR(g_sinCosTableF[i].cosine, std::cos(rad), 1.2e-6) << i;
  }
  EXPECT_EQ(g_sinCosTableF[1].sine, 0.017452f);
  EXPECT_EQ(g_sinCosTableF[45].sine, 0.707107f);
  EXPECT_EQ(g_sinCosTableF[45].cosine, 0.707107f);
  // The cosine of 63 and the sine of 27 are equal in theory, yet the two columns differ in the
  // last decimal. Replacing one column with the other read backwards would break these checks.
  EXPECT_EQ(g_sinCosTableF[63].cosine, 0.453991f);
  EXPECT_EQ(g_sinCosTableF[27].sine, 0.453990f);
  EXPECT_EQ(g_sinCosTableF[88].cosine, 0.0349f);
}

TEST(SineCosine, WholeDegrees) {
  struct Case {
    i32 angle, sine, cosine;
  } cases[] = {
      {0, 0, 4096},       {-90, -4096, 0},  {450, 4096, 0},    {135, 2896, -2896}, {180, 0, -4096},
      {89, 4095, 90},     {270, -4096, 0},  {-30, -2048, 3547}, {210, -2048, -3547}, {359, -71, 4095},
      {720 + 60, 3547, 2048}, {-720 - 60, -3547, 2048}, {2147483647, g_sinCosTable[180 - 127].sine, -g_sinCosTable[180 - 127].cosine},
  };
  // Angles outside one turn are reduced first: 450 becomes 90, -780 becomes -60, and 2147483647
  // leaves 127, which folds to 53 with a negative cosine.
  for (const Case& c : cases) {
    i32 s = 0, co = 0;
    SinCosDeg(c.angle, s, co);
    EXPECT_EQ(s, c.sine) << c.angle;
    EXPECT_EQ(co, c.cosine) << c.angle;
    EXPECT_EQ(SinDeg(c.angle), c.sine) << c.angle;
    // The cosine function is the shifted sine, not the derived cosine column.
    EXPECT_EQ(CosDeg(c.angle), SinDeg((c.angle % 360) + 90)) << c.angle;
    float fs = 0, fc = 0;
    SinCosDegF(c.angle, fs, fc);
    const double rad = (c.angle % 360) * kTruePi / 180.0;
    EXPECT_NEAR(fs, std::sin(rad), 1.5e-6) << c.angle;
    EXPECT_NEAR(fc, std::cos(rad), 1.5e-6) << c.angle;
  }
  // SinCosDeg gives 90 for this same angle, from the derived column. The two functions are not
  // interchangeable to the last unit.
  EXPECT_EQ(CosDeg(89), 71);  // sine of 179
  EXPECT_EQ(CosDeg(0), 4096);
  EXPECT_EQ(CosDeg(-90), 0);
  float fs = 0, fc = 0;
  SinCosDegF(-135, fs, fc);
  EXPECT_EQ(fs, -0.707107f);
  EXPECT_EQ(fc, -0.707107f);
}

TEST(SineCosine, ArcSinDeg) {
  struct Case {
    i32 sine, degrees;
  } cases[] = {{0, 0},    {2048, 30},  {-2048, -30}, {4096, 90},   {5000, 90},   {-5000, -90}, {2050, 30},
               {2078, 30}, {2079, 31},  {35, 0},     {36, 1},      {4095, 89},   {-4095, -89}, {4096 - 1, 89},
               {static_cast<i32>(0x80000000u), -90}};
  // The nearest table entry wins and a tie goes to the larger angle: 30 degrees is 2048 and 31 is
  // 2110, so 2078 gives 30 but the midpoint 2079 gives 31. Inputs beyond 4096 either way clamp to
  // 90 or -90, including the lowest 32-bit value, which has no positive counterpart.
  for (const Case& c : cases) EXPECT_EQ(ArcSinDeg(c.sine), c.degrees) << c.sine;
  // Round trip over the table.
  for (i32 d = -90; d <= 90; ++d) EXPECT_EQ(ArcSinDeg(SinDeg(d)), d) << d;
}

TEST(Arctangent, SeriesMatchesTheLibraryInEveryOctant) {
  EXPECT_EQ(Atan2(0, 0), 0.0);
  // Coordinates this small count as the origin and give 0, although the direction itself would be
  // three quarters of pi.
  EXPECT_EQ(Atan2(1e-9, -1e-9), 0.0);
  EXPECT_EQ(Atan2(0, -1), kPi);
  EXPECT_EQ(Atan2(0, 1), 0.0);
  EXPECT_NEAR(Atan2(-1, -1), -3 * kTruePi / 4, 1e-13);
  // An exact comparison on purpose: the series ends a few units in the last digits below a quarter
  // of pi, so changing a coefficient or the order of the sums can show here.
  EXPECT_EQ(Atan(1), 0.7853981633974475);
  EXPECT_EQ(Atan(0), 0.0);
  struct Case {
    double y, x;
  } octants[] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2},
                 {0.3, 1}, {0.49, 1}, {0.5, 1}, {0.51, 1}, {1, 1}, {1, 0}, {-1, 0}, {5, -1e6}};
  // The pairs cover both signs of each coordinate, both cases of which one is larger, and ratios
  // just below, at and just above 0.5.
  for (const Case& c : octants) EXPECT_NEAR(Atan2(c.y, c.x), std::atan2(c.y, c.x), 3e-8) << c.y << "," << c.x;
  // The step is a power of two, so x stays exact and the loop reaches 0 and 20 precisely.
  for (double x = -20; x <= 20; x += 0.0625) EXPECT_NEAR(Atan(x), std::atan(x), 3e-8) << x;
}

TEST(Arctangent, ArcSinAndArcCos) {
  EXPECT_EQ(ArcSin(1), kHalfPi);
  // An argument beyond 1, as rounding can produce, is clamped instead of giving NaN.
  EXPECT_EQ(ArcSin(1.5), kHalfPi);
  EXPECT_EQ(ArcSin(-1), -kHalfPi);
  EXPECT_EQ(ArcSin(0), 0.0);
  EXPECT_EQ(ArcCos(1), 0.0);
  for (double x = -0.99; x < 1; x += 0.03) {
    EXPECT_NEAR(ArcSin(x), std::asin(x), 3e-8) << x;
    EXPECT_NEAR(ArcCos(x), std::acos(x), 3e-8) << x;
  }
}

TEST(Directions, CalcOrientationAngle) {
  struct Case {
    Point a, b;
    i32 degrees;
  } cases[] = {
      {Point(0, 10), Point(0, 0), 90},     {Point(-10, -1), Point(0, 0), 186}, {Point(5, 5), Point(5, 5), 0},
      {Point(0, -10), Point(0, 0), 270},   {Point(10, 0), Point(0, 0), 0},     {Point(-10, 0), Point(0, 0), 180},
      {Point(10, 10), Point(0, 0), 45},    {Point(110, 90), Point(100, 100), 315},
      {Point(51200, 51199), Point(0, 0), 44},
  };
  // The direction runs from b to a. The signed angle is cut toward zero before negatives gain 360:
  // (-10, -1) lies at -174.3, which becomes -174 and then 186. The last case is just under 45 and
  // gives 44.
  for (const Case& c : cases) EXPECT_EQ(CalcOrientationAngle(c.a, c.b), c.degrees) << c.a.x << "," << c.a.y;
}

TEST(Directions, RotatePoint) {
  struct Case {
    Point p;
    i32 angle;
    Point out;
  } cases[] = {
      {Point(4096, 0, 7), 90, Point(0, 4096, 7)},
      {Point(4096, 0, 7), -90, Point(0, -4096, 7)},
      {Point(4096, 0), 180, Point(-4096, 0)},
      {Point(4096, 0), 30, Point(3547, 2048)},
      {Point(100, 0), 45, Point(70, 70)},
      // Ten kilometres: the products leave 32 bits and are formed in 64.
      {Point(1000000, 0), 90, Point(0, 1000000)},
      {Point(1000000, 1000000, N), 180, Point(-1000000, -1000000, N)},
  };
  // Products are divided by 4096 and cut, so 100 * 2896 / 4096 = 70.7 gives 70. The height passes
  // through unchanged, the kNoHeight marker included.
  for (const Case& c : cases) EXPECT_EQ(c.p.Rotate(c.angle), c.out) << c.angle;
}

TEST(Directions, AngleBetweenVectors) {
  struct Case {
    Point a, b;
    i32 degrees;
  } cases[] = {
      {Point(10, 0, N), Point(0, 10, N), 90},
      {Point(10, 0, N), Point(10, 0, 5), 24},
      {Point(10, 0), Point(-10, 0), 180},
      {Point(10, 0), Point(10, 0), 0},
      {Point(3, 4, 12), Point(3, 4, 12), 0},
      {Point(10, 0, 5), Point(10, 0, 5), 0},  // integer lengths put the ratio above 1
      {Point(100000, 0), Point(0, 100000), 90},
      {Point(100000, 0), Point(100000, 100000), 44},
      {Point(0, 0), Point(10, 0), 0},  // a zero vector has no direction
  };
  // With one height missing, the dot product uses x and y only, but the other vector's length
  // still includes its z: 100 / (10 * 11) is 0.909, or 24 degrees. Integer lengths also explain 44
  // in place of 45, since 141421 is slightly short of the true diagonal.
  for (const Case& c : cases) EXPECT_EQ(Point::Angle(c.a, c.b), c.degrees) << c.b.x << "," << c.b.y;
}

TEST(Rotations, FastInvSqrtIsCloseAndDeterministic) {
  for (float x : {0.25f, 1.0f, 2.0f, 4.0f, 100.0f, 16777216.0f}) {
    EXPECT_NEAR(FastInvSqrt(x) * std::sqrt(x), 1.0f, 2e-3f) << x;
    // The error is one-sided for these samples: the result does not exceed the true value, so
    // vectors scaled by it come out slightly short, not long.
    EXPECT_LE(FastInvSqrt(x) * std::sqrt(x), 1.0f) << x;
  }
}

TEST(Rotations, AroundAxis) {
  struct Case {
    Point p, axis;
    i32 angle;
    Point out;
  } cases[] = {
      {Point(4096, 0, 0), Point(0, 0, 4096), 90, Point(0, 4096, 0)},
      {Point(4096, 0, 0), Point(0, 0, 1), -90, Point(0, -4096, 0)},
      {Point(0, 4096, 0), Point(4096, 0, 0), 90, Point(0, 0, 4096)},
      {Point(0, 0, 4096), Point(0, 4096, 0), 90, Point(4096, 0, 0)},
      {Point(1000, 2000, 3000), Point(1, 1, 1), 120, Point(3000, 1000, 2000)},
      {Point(1000, 2000, 3000), Point(7, -3, 2), 0, Point(1000, 2000, 3000)},
  };
  // Axes of length 1 and 4096 must act alike, so the axis is normalised inside. Positive angles
  // turn x toward y about z, and 120 degrees about (1, 1, 1) moves each coordinate on by one
  // place.
  for (const Case& c : cases) ExpectNear(RotateAroundAxisDeg(c.p, c.axis, c.angle), c.out, 8);
}

TEST(Rotations, ComposeAboutTheVerticalAxis) {
  struct Case {
    Point axis1;
    i32 angle1;
    Point axis2;
    i32 angle2;
    Point axis;
    i32 angle;
  } cases[] = {
      {Point(0, 0, 4096), 600, Point(0, 0, 4096), 300, Point(0, 0, 4096), 900},
      {Point(0, 0, 4096), 600, Point(0, 0, -4096), 300, Point(0, 0, 4096), 300},
      {Point(0, 0, -4096), 600, Point(0, 0, -4096), 300, Point(0, 0, -4096), 900},
      {Point(4096, 0, 0), 0, Point(0, 4096, 0), 0, Point(0, 0, 4096), 0},
      {Point(1, 2, 3), 0, Point(-3, 0, 1), 0, Point(0, 0, 4096), 0},
      // Opposite turns about a horizontal axis cancel: the identity comes back.
      {Point(4096, 0, 0), 600, Point(4096, 0, 0), -600, Point(0, 0, 4096), 0},
  };
  for (const Case& c : cases) {
    Point axis;
    // No case expects -1, so an angle that is left unwritten fails the comparison.
    i32 angle = -1;
    ComposeRotations(c.axis1, c.angle1, c.axis2, c.angle2, axis, angle);
    // Vertical axes are compared exactly because their angles simply add, with the sign flipped
    // for an opposite axis. Two downward axes keep the downward axis, and a zero rotation comes
    // back as the upward axis with angle 0.
    EXPECT_EQ(axis, c.axis);
    EXPECT_EQ(angle, c.angle);
  }
}

TEST(Rotations, ComposeAboutTiltedAxes) {
  // The axes are normalised with the fast inverse square root, whose error of up
  // to 0.2% shows in the results; the tolerances allow for it.
  Point axis;
  i32 angle = 0;
  // Two quarter turns about x make a half turn about x.
  ComposeRotations(Point(4096, 0, 0), 5400, Point(4096, 0, 0), 5400, axis, angle);
  ExpectNear(axis, Point(4096, 0, 0), 8);
  EXPECT_NEAR(angle, 10800, 20);
  // A quarter turn about x, then one about y: the quaternion (1/2)(1, 1, 1, -1),
  // 120 degrees about (1, 1, -1). The axis is turned to z >= 0, so the angle is
  // negative.
  ComposeRotations(Point(4096, 0, 0), 5400, Point(0, 4096, 0), 5400, axis, angle);
  // Each component of a unit axis along (1, 1, 1) is 4096 / sqrt(3), about 2365, and 120 degrees
  // is 7200 units.
  ExpectNear(axis, Point(-2365, -2365, 2365), 12);
  EXPECT_NEAR(angle, -7200, 20);
  // The other order: 120 degrees about (1, 1, 1).
  ComposeRotations(Point(0, 4096, 0), 5400, Point(4096, 0, 0), 5400, axis, angle);
  ExpectNear(axis, Point(2365, 2365, 2365), 12);
  EXPECT_NEAR(angle, 7200, 20);
  EXPECT_GE(axis.z, 0);
  // Agrees with rotating a point twice: (1000, -2000, 500) about x gives
  // (1000, -500, -2000), then about y (-2000, -500, -1000).
  const Point p(1000, -2000, 500);
  // The inner call runs first, matching ComposeRotations, whose first axis and angle are applied
  // first.
  const Point twice = RotateAroundAxisDeg(RotateAroundAxisDeg(p, Point(4096, 0, 0), 90), Point(0, 4096, 0), 90);
  ExpectNear(twice, Point(-2000, -500, -1000), 16);
  ExpectNear(RotateAroundAxisDeg(p, Point(1, 1, -1), 120), Point(-2000, -500, -1000), 16);

  i32 degrees = 0;
  // Here both angles come before the axes and the angle result before the axis result, unlike
  // ComposeRotations. Angles are whole degrees.
  ComposeAnglesDeg(90, 90, Point(4096, 0, 0), Point(0, 4096, 0), degrees, axis);
  EXPECT_NEAR(degrees, -120, 1);
  ExpectNear(axis, Point(-2365, -2365, 2365), 12);
}

TEST(Rotations, ComposeOrientations) {
  Orientation o1, o2;
  o1.z = 4096;
  o1.angle = 600;
  o2.z = 4096;
  o2.angle = 300;
  Orientation r = ComposeOrientations(o1, o2);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.z, 4096);
  EXPECT_EQ(r.angle, 900);
  // Two turns about the vertical axis that add past the 16-bit field keep the
  // rotation: whole turns are dropped.
  o1.angle = 21000;
  o2.angle = 21000;
  r = ComposeOrientations(o1, o2);
  // 42000 does not fit a signed 16-bit field, so one turn is dropped and 20400 remains.
  EXPECT_EQ(r.angle, 42000 % 21600);
  o1.angle = 12000;
  o2.angle = 12000;
  r = ComposeOrientations(o1, o2);
  // 24000 is more than a full turn but still fits the field, so it is kept as it is.
  EXPECT_EQ(r.angle, 24000);
  // o2 first, then o1: x then y, as above.
  Orientation qx, qy;
  // z is set to 0 explicitly so that the axis lies along x whatever the default holds.
  qx.x = 4096, qx.z = 0, qx.angle = 5400;
  qy.y = 4096, qy.z = 0, qy.angle = 5400;
  // The second argument is applied first, the reverse of ComposeRotations, so qx goes last to get
  // x then y.
  r = ComposeOrientations(qy, qx);
  EXPECT_NEAR(r.x, -2365, 12);
  EXPECT_NEAR(r.z, 2365, 12);
  EXPECT_NEAR(r.angle, -7200, 20);
}

TEST(Rotations, SlerpAndNormalize) {
  const Point a(4096, 0, 0), b(0, 4096, 0);
  EXPECT_EQ(SlerpAxis(a, b, 0), a);
  // The weight runs from 0 to 4096. Halfway between perpendicular axes each component is 4096 *
  // cos(45), about 2896.
  ExpectNear(SlerpAxis(a, b, 4096), b, 1);
  ExpectNear(SlerpAxis(a, b, 2048), Point(2896, 2896, 0), 8);
  EXPECT_EQ(SlerpAxis(a, a, 0), a);
  // Equal axes enclose a zero angle, whose sine cannot serve as a divisor, so this case must still
  // return the axis.
  ExpectNear(SlerpAxis(a, a, 2048), a, 2);
  EXPECT_EQ(SlerpAxis(Point(0, 0, 0), b, 2048), Point(0, 0, 0));
  ExpectNear(NormalizeTo4096(Point(3, 4, 0)), Point(2457, 3276, 0), 8);
  ExpectNear(NormalizeTo4096(Point(0, 0, -100)), Point(0, 0, -4096), 8);
  EXPECT_EQ(NormalizeTo4096(Point(0, 0, 0)), Point(0, 0, 0));
}
