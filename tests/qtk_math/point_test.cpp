/*
 * Checks integer roots, points, boxes and circles, mostly with exact expected values. The roots
 * come first because lengths and distances build on them, and above 2^32 the length tests accept
 * the same shortfall. Two rules run through the rest: a point may have no height, which then
 * affects the result's height, and boxes are half-open, so max lies just outside.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qtk/sys/math/crPoint.h"

using namespace QTK;

namespace {
// Marks a missing height; it is what a Point built without z compares equal to.
constexpr i32 N = kNoHeight;
}

TEST(IntegerRoot, EdgesOfTheBands) {
  // The rows pair perfect squares with the value just below, where the root must step by one.
  // 65535^2 is the largest square that fits in 32 bits.
  struct Case {
    u32 x, root;
  } cases[] = {
      {0, 0},          {1, 1},          {3, 1},          {4, 2},          {255, 15},
      {256, 16},       {1023, 31},      {1024, 32},      {65535, 255},    {65536, 256},
      {0xFFFFFu, 1023}, {0x100000u, 1024}, {0x3FFFFFFFu, 32767}, {0x40000000u, 32768},
      {65535u * 65535u - 1, 65534}, {65535u * 65535u, 65535}, {0xFFFFFFFFu, 65535},
  };
  for (const Case& c : cases) EXPECT_EQ(ISqrt(c.x), c.root) << c.x;
}

TEST(IntegerRoot, ExactAroundEverySquare) {
  // Every k^2 - 1, k^2 and k^2 + 1: where a wrong estimate or correction shows.
  for (u32 k = 1; k <= 65535; ++k) {
    const u32 sq = k * k;
    // ASSERT ends the test at the first wrong root, where EXPECT could print thousands of
    // failures.
    ASSERT_EQ(ISqrt(sq), k);
    ASSERT_EQ(ISqrt(sq - 1), k - 1);
    if (sq != 0xFFFE0001u) {
      ASSERT_EQ(ISqrt(sq + 1), k);
    }
  }
  // And a spread of values across the whole range.
  for (u64 x = 0; x <= 0xFFFFFFFFu; x += 9973) {
    // x is 64 bits wide so that the loop can step past 0xFFFFFFFF and end; a 32-bit counter would
    // wrap around.
    const u32 r = ISqrt(static_cast<u32>(x));
    // r * r <= x < (r + 1)^2 defines the rounded-down root without a second root function. The
    // products are 64 bits wide because 65536^2 no longer fits in 32.
    ASSERT_LE(static_cast<u64>(r) * r, x);
    ASSERT_GT(static_cast<u64>(r + 1) * (r + 1), x);
  }
}

TEST(IntegerRoot, Sqrt64IsExactBelow2To32AndNeverAbove) {
  EXPECT_EQ(Sqrt64(0xFFFFFFFFull), 65535u);
  EXPECT_EQ(Sqrt64(1ull << 32), 65536u);
  // 2^32 + 2^17 + 1 = (2^16 + 1)^2: one shift by 2 loses the low bits.
  const u64 v = (65537ull * 65537ull);
  // v >> 2 is 2^30 + 2^15, whose root is 32768, and doubling gives 65536 although the true root is
  // 65537.
  EXPECT_EQ(Sqrt64(v), ISqrt(static_cast<u32>(v >> 2)) << 1);
  EXPECT_EQ(Sqrt64(v), 65536u);
  for (u64 x = 1ull << 32; x < (1ull << 62); x = x * 3 + 12345) {
    const u64 r = Sqrt64(x);
    // n is the number of shifts by 2 that bring x down to 32 bits. Shifting the root back by n can
    // lose less than 2^n, which is the error allowed below. For x = 2^32, with 33 bits, n is 1.
    const u64 n = static_cast<u64>(std::ceil((64 - __builtin_clzll(x) - 32) / 2.0));
    EXPECT_LE(r * r, x);
    EXPECT_GT((r + (1ull << n)) * (r + (1ull << n)), x) << x;
  }
}

TEST(PointMath, SumsAndDifferencesDropMissingHeight) {
  EXPECT_EQ(Point() + Point(5, 5, 7), Point(5, 5, N));
  EXPECT_EQ(Point(1, 2, 3) + Point(4, 5, 6), Point(5, 7, 9));
  EXPECT_EQ(Point(1, 2, 3) - Point(4, 5, 6), Point(-3, -3, -3));
  EXPECT_EQ(Point(1, 2, 3) - Point(4, 5), Point(-3, -3, N));
  Point p(1, 1, 3);
  // Adding in place keeps the left height when the right one is missing, unlike the subtraction
  // above, which drops it. A missing left height stays missing, as the next case shows.
  p += Point(1, 1, N);
  EXPECT_EQ(p, Point(2, 2, 3));
  Point q(1, 1);
  q += Point(1, 1, 5);
  EXPECT_EQ(q, Point(2, 2, N));
  Point r(1, 1, 3);
  r += Point(1, 1, 4);
  EXPECT_EQ(r, Point(2, 2, 7));
  // Wraps in 32 bits.
  EXPECT_EQ(Point(0x7ffffffe, 0, 0) + Point(2, 0, 0), Point(static_cast<i32>(0x80000000u), 0, 0));
}

TEST(PointMath, Division) {
  // Division by zero gives a zero point without height instead of trapping.
  EXPECT_EQ(Point(7, 8, 9) / 0, Point(0, 0, N));
  // Quotients truncate toward zero, -7 / 2 = -3, and a missing height is passed through undivided.
  EXPECT_EQ(Point(-7, 7, N) / 2, Point(-3, 3, N));
  EXPECT_EQ(Point(-7, 7, 9) / -2, Point(3, -3, -4));
  // The one quotient that traps in 32 bits wraps instead.
  const i32 minInt = static_cast<i32>(0x80000000u);
  EXPECT_EQ(Point(minInt, 4, N) / -1, Point(minInt, -4, N));
}

TEST(PointMath, MinMaxEqualityAndInvalid) {
  EXPECT_EQ(Point::Min(Point(1, 5, 3), Point(2, 4, 9)), Point(1, 4, 3));
  EXPECT_EQ(Point::Max(Point(1, 5, 3), Point(2, 4, 9)), Point(2, 5, 9));
  // One missing height is enough to leave the result without a height; the present one is not
  // taken over.
  EXPECT_EQ(Point::Min(Point(1, 5, 3), Point(2, 4)), Point(1, 4, N));
  EXPECT_TRUE(ZMB::PointEquals2D(Point(1, 2, 3), Point(1, 2)));
  EXPECT_TRUE(ZMB::PointDiffers2D(Point(1, 2, 3), Point(1, 3, 3)));
  EXPECT_NE(Point(1, 2, 3), Point(1, 2));
  // The invalid point has -1 in all three fields and so differs from a default point, which is the
  // origin without height.
  EXPECT_EQ(Point::Invalid(), Point(-1, -1, -1));
  EXPECT_EQ(Point(), Point(0, 0, N));
}

TEST(PointMath, LengthsAndDistances) {
  // A missing height adds nothing to the length: 9 + 16 = 25.
  EXPECT_EQ(Point(3, 4).Len2(), 25u);
  EXPECT_EQ(Point(3, 4, 12).Len2(), 169u);
  EXPECT_EQ(Point(3, 4, 12).Len2D2(), 25u);
  EXPECT_EQ(Point(3, 4, 12).Len(), 13);
  EXPECT_EQ(Point(3, 4, 12).Len2D(), 5);
  // With one height missing, the height of the other point is ignored and the distance is taken in
  // the plane.
  EXPECT_EQ(ZMB::PointDistSquared(Point(0, 0, 5), Point(3, 4, N)), 25u);
  EXPECT_EQ(ZMB::PointDistSquared(Point(0, 0, 0), Point(3, 4, 12)), 169u);
  EXPECT_EQ(ZMB::PointDist(Point(0, 0, 0), Point(3, 4, 12)), 13);
  EXPECT_EQ(ZMB::PointDist2D(Point(0, 0, 0), Point(3, 4, 12)), 5);
  // Map-sized distances need the 64-bit squares.
  EXPECT_EQ(ZMB::PointDistSquared(Point(0, 0), Point(60000, 80000)), 10000000000u);
  // The squares are 3.6e9 and 6.4e9. Their sum, 10^10, is above 2^32, yet its root comes out exact
  // here.
  EXPECT_EQ(ZMB::PointDist(Point(0, 0), Point(60000, 80000)), 100000);
  // Above 2^32 the root may fall short, never above: the true length is 65537.
  EXPECT_EQ(Point(65537, 0).Len(), 65536);
}

TEST(PointMath, SetLen) {
  // A zero vector has no direction, so without a height the length goes into y. Other vectors are
  // scaled and truncated toward zero: (-3, -4) to length 7 gives -4.2 and -5.6, stored as -4 and
  // -5.
  struct Case {
    Point in;
    i32 len;
    Point out;
  } cases[] = {
      {Point(0, 0, N), 10, Point(0, 10, N)}, {Point(0, 0, 5), 10, Point(0, 0, 10)},
      {Point(3, 4, N), 10, Point(6, 8, N)},  {Point(-3, 4, N), 5, Point(-3, 4, N)},
      {Point(3, 4, 12), 26, Point(6, 8, 24)}, {Point(-3, -4, N), 7, Point(-4, -5, N)},
  };
  for (const Case& c : cases) {
    Point p = c.in;
    p.SetLen(c.len);
    EXPECT_EQ(p, c.out) << c.in.x << "," << c.in.y;
  }
}

TEST(BoxMath, ContainsAndFromPoint) {
  const Box b(Point(0, 0), Point(10, 10));
  EXPECT_TRUE(b.Contains2D(Point(0, 0)));
  EXPECT_TRUE(b.Contains2D(Point(9, 9, 77)));
  // The max sides are excluded, so neighbouring boxes that share an edge do not both contain a
  // point on it.
  EXPECT_FALSE(b.Contains2D(Point(10, 5)));
  EXPECT_FALSE(b.Contains2D(Point(5, 10)));
  EXPECT_FALSE(b.Contains2D(Point(-1, 5)));
  const Box f = Box::FromPoint(Point(3, 4, 5));
  EXPECT_EQ(f.min, Point(3, 4, 5));
  // A point becomes a box of one by one unit, since an equal min and max would be empty. The max
  // corner has no height.
  EXPECT_EQ(f.max, Point(4, 5, N));
}

TEST(BoxMath, EmptyValidAndSize) {
  EXPECT_TRUE(Box().IsEmpty());
  EXPECT_TRUE(Box(Point(1, 2, 3), Point(1, 2, 3)).IsEmpty());
  // Emptiness compares the heights too: 3 against a missing one is a difference.
  EXPECT_FALSE(Box(Point(1, 2, 3), Point(1, 2)).IsEmpty());
  EXPECT_TRUE(Box(Point(0, 0, 5), Point(1, 1, 5)).IsValid());
  EXPECT_FALSE(Box(Point(0, 0, 6), Point(1, 1, 5)).IsValid());
  // With one height missing, the heights are not compared, so this box counts as valid.
  EXPECT_TRUE(Box(Point(0, 0, 6), Point(1, 1)).IsValid());
  EXPECT_FALSE(Box(Point(2, 0), Point(1, 1)).IsValid());
  EXPECT_EQ(Box(Point(0, 3), Point(1, 10)).SizeY(), 7);
  // Reversed sides give a size of 0, not -7.
  EXPECT_EQ(Box(Point(0, 10), Point(1, 3)).SizeY(), 0);
  EXPECT_EQ(Box(Point(2, 0), Point(9, 1)).SizeX(), 7);
}

TEST(BoxMath, GrowAndCenter) {
  Box b(Point(0, 0, 5), Point(10, 10));
  b.Grow(1, 2, 3);
  EXPECT_EQ(b.min, Point(-1, -2, 2));
  EXPECT_EQ(b.max, Point(11, 12, N));
  // N as the height amount leaves the height of min at 2, while x and y still grow.
  b.Grow(1, 1, N);
  EXPECT_EQ(b.min, Point(-2, -3, 2));
  // Halves truncate toward zero: (-5 + 2) / 2 = -1 and 7 / 2 = 3.
  EXPECT_EQ(ZMB::BoxCenter(Box(Point(-5, 0, 0), Point(2, 10, 7))), Point(-1, 5, 3));
  EXPECT_EQ(ZMB::BoxCenter(Box(Point(-5, 0, 0), Point(2, 10))), Point(-1, 5, N));
}

TEST(BoxMath, IntersectUnionInclude) {
  Box out;
  Box::Intersect(Box(Point(0, 0, 0), Point(10, 10, 10)), Box(Point(5, -5, 2), Point(20, 5, 20)), out);
  EXPECT_EQ(out.min, Point(5, 0, 2));
  EXPECT_EQ(out.max, Point(10, 5, 10));
  Box a(Point(0, 0, 0), Point(10, 10, 10));
  a &= Box(Point(20, 20, 0), Point(30, 30));  // not normalised; z dropped
  // Disjoint boxes leave min above max, so callers have to check the result with IsValid. The one
  // missing height in the second box removes the height from both corners.
  EXPECT_EQ(a.min, Point(20, 20, N));
  EXPECT_EQ(a.max, Point(10, 10, N));

  Box u(Point(0, 0), Point(5, 5));
  // An empty box adds nothing; otherwise its corner at the origin could stretch the result. An
  // empty box on the left takes over the other box instead.
  u.Union(Box());
  EXPECT_EQ(u.max, Point(5, 5));
  Box e;
  e.Union(Box(Point(1, 1, 1), Point(2, 2, 2)));
  EXPECT_EQ(e.min, Point(1, 1, 1));
  EXPECT_EQ(e.max, Point(2, 2, 2));
  e.Union(Box(Point(-1, 0, 0), Point(1, 5, 9)));
  EXPECT_EQ(e.min, Point(-1, 0, 0));
  EXPECT_EQ(e.max, Point(2, 5, 9));
  e.Union(Box(Point(0, 0), Point(1, 1, 1)));
  EXPECT_EQ(e.min, Point(-1, 0, N));

  Box g;
  g.Include(Point(3, 4, 5));
  EXPECT_EQ(g.min, Point(3, 4, 5));
  EXPECT_EQ(g.max, Point(4, 5, N));
  // The new max is one past the point, 8 + 1 = 9, so that the half-open box contains it. Since max
  // has no height, min ends up without one as well.
  g.Include(Point(8, 1, 2));
  EXPECT_EQ(g.min, Point(3, 1, N));
  EXPECT_EQ(g.max, Point(9, 5, N));
}

TEST(BoxMath, Overlap) {
  const Box a(Point(0, 0), Point(10, 10));
  // The result is 1 when b lies within a or equals it, 2 for other overlaps, including b enclosing
  // a, and 0 for none. Swapping the arguments can therefore change the result.
  struct Case {
    Box b;
    i32 expected;
  } cases[] = {
      {a, 1},
      {Box(Point(10, 0), Point(20, 10)), 0},  // touching
      {Box(Point(2, 2), Point(5, 5)), 1},
      {Box(Point(5, 5), Point(15, 15)), 2},
      {Box(Point(-5, -5), Point(15, 15)), 2},
      {Box(Point(3, 3), Point(3, 3)), 0},  // empty
  };
  for (const Case& c : cases) EXPECT_EQ(Box::Overlap(a, c.b), c.expected);
  EXPECT_EQ(Box::Overlap(Box(), a), 0);
}

TEST(BoxMath, IntersectsCircle) {
  const Box b(Point(0, 0), Point(10, 10));
  // Here 1 means the circle covers the whole box, so a small circle inside the box gives 2. Near a
  // corner the true distance counts: from (14, 14) it is 16 + 16 = 32, more than 25, and from (13,
  // 13) it is 18. Touching an edge counts as overlap.
  struct Case {
    Circle c;
    i32 expected;
  } cases[] = {
      {Circle(Point(5, 5), 100), 1}, {Circle(Point(5, 5), 1), 2},   {Circle(Point(20, 20), 5), 0},
      {Circle(Point(13, 5), 4), 2},  {Circle(Point(14, 14), 5), 0}, {Circle(Point(13, 13), 5), 2},
      {Circle(Point(-3, 5), 3), 2},  {Circle(Point(-3, 5), 2), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Box::IntersectsCircle(b, c.c), c.expected) << c.c.centre.x << "," << c.c.centre.y << " r" << c.c.radius;
}

TEST(CircleMath, ContainsOnBothSidesOfThe32BitLimit) {
  // 46340 is the largest radius whose square fits in a signed 32-bit value, so 46341 is the first
  // that needs wider arithmetic.
  for (i32 r : {46340, 46341, 100000}) {
    const Circle c(Point(7, -3), r);
    EXPECT_TRUE(c.Contains(Point(7 + r, -3))) << r;
    EXPECT_TRUE(c.Contains(Point(7, -3 - r))) << r;
    // One unit off the rim point the squared distance is r * r + 1, the smallest possible excess,
    // so rounding of large squares would show here.
    EXPECT_FALSE(c.Contains(Point(7 + r, -2))) << r;
  }
  EXPECT_TRUE(Circle(Point(0, 0), 5).Contains(Point(3, 4, 1000)));
  EXPECT_FALSE(Circle(Point(0, 0), 5).Contains(Point(4, 4)));
}
