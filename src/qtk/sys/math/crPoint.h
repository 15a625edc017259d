// Integer world positions: points, boxes and circles of signed 32-bit world
// units, and the exact integer square root that every integer length uses.
//
// A z of kNoHeight (0x7fffffff) means "no height": it never takes part in sums,
// differences or intersections as a number. Coordinate sums and differences wrap
// in 32-bit two's complement; squares and squared lengths are 64-bit.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace QTK {

inline constexpr i32 kNoHeight = 0x7fffffff;

// Floor of the square root, exact for every 32-bit value.
u32 ISqrt(u32 x);
// The root used by all lengths: exact below 2^32; above, the value is shifted down
// by pairs of bits until it fits, so the result may be short by up to 2^n - 1 but
// never exceeds the true root.
u32 Sqrt64(u64 v);

// Float to integer truncating toward zero; saturates instead of leaving the range
// (NaN gives 0), since converting an out-of-range float is undefined. Every float
// that becomes an integer coordinate goes through it: such floats may come from
// files.
inline constexpr i32 SaturatingTrunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return static_cast<i32>(0x80000000u);
  return static_cast<i32>(v);
}

namespace Detail {
// Wrapping 32-bit arithmetic without signed-overflow undefined behaviour.
inline constexpr i32 WrapAdd(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline constexpr i32 WrapSub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
inline constexpr i64 Sq(i64 v) { return v * v; }
}  // namespace Detail

struct Point {
  i32 x = 0;
  i32 y = 0;
  i32 z = kNoHeight;

  constexpr Point() = default;
  constexpr Point(i32 px, i32 py) : x(px), y(py) {}
  constexpr Point(i32 px, i32 py, i32 pz) : x(px), y(py), z(pz) {}

  // The position of something that is not on the map.
  static constexpr Point Invalid() { return Point(-1, -1, -1); }

  constexpr bool HasZ() const { return z != kNoHeight; }

  constexpr bool operator==(const Point& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const Point& o) const { return !(*this == o); }

  constexpr Point operator+(const Point& o) const {
    return Point(Detail::WrapAdd(x, o.x), Detail::WrapAdd(y, o.y),
                 HasZ() && o.HasZ() ? Detail::WrapAdd(z, o.z) : kNoHeight);
  }
  constexpr Point operator-(const Point& o) const {
    return Point(Detail::WrapSub(x, o.x), Detail::WrapSub(y, o.y),
                 HasZ() && o.HasZ() ? Detail::WrapSub(z, o.z) : kNoHeight);
  }
  // Adds x and y; z only when both points have one (otherwise z stays as it was).
  constexpr Point& operator+=(const Point& o) {
    x = Detail::WrapAdd(x, o.x);
    y = Detail::WrapAdd(y, o.y);
    if (HasZ() && o.HasZ()) z = Detail::WrapAdd(z, o.z);
    return *this;
  }
  // Division truncating toward zero; by 0 gives (0, 0, none).
  Point operator/(i32 d) const;

  // Component-wise minimum / maximum; z is none when either z is none.
  static Point Min(const Point& a, const Point& b);
  static Point Max(const Point& a, const Point& b);

  // x^2 + y^2, plus z^2 when z is present.
  u64 Len2() const;
  u64 Len2D2() const;
  i32 Len() const;
  i32 Len2D() const;
  // Scales the vector to the length len (see the source for the zero vector).
  void SetLen(i32 len);

  // Rotation about the vertical axis by whole degrees; z is kept.
  Point Rotate(i32 angle) const;
  // Angle between two vectors in whole degrees, 0 to 180.
  static i32 Angle(const Point& a, const Point& b);
};

struct Circle;
struct LineArea;

// Min then max. Half-open in x and y: min.x <= x < max.x, min.y <= y < max.y.
struct Box {
  Point min;
  Point max;

  constexpr Box() = default;
  constexpr Box(const Point& pmin, const Point& pmax) : min(pmin), max(pmax) {}

  // The one-unit box at p: min = p (with its z), max = (p.x + 1, p.y + 1, none).
  static Box FromPoint(const Point& p);

  bool IsEmpty() const { return min == max; }
  bool IsValid() const;
  bool HasZRange() const { return min.HasZ() && max.HasZ(); }
  bool Contains2D(const Point& p) const { return min.x <= p.x && p.x < max.x && min.y <= p.y && p.y < max.y; }
  void Grow(i32 dx, i32 dy, i32 dz);
  i32 SizeX() const;
  i32 SizeY() const;

  // Component-wise max of the mins and min of the maxes; not normalised.
  static void Intersect(const Box& a, const Box& b, Box& out);
  Box& operator&=(const Box& b);
  void Union(const Box& b);
  void Include(const Point& p);
  // b against a in x and y: 0 apart, 1 b wholly inside a, 2 partial overlap.
  static i32 Overlap(const Box& a, const Box& b);
  // 0 apart, 1 the box lies wholly inside the circle, 2 partial overlap.
  static i32 IntersectsCircle(const Box& box, const Circle& circle);
  // 0 no overlap, 1 the box lies wholly inside the line area, 2 partial overlap.
  static i32 ClassifySegment(const Box& box, const LineArea& area);
};

struct Circle {
  Point centre;
  i32 radius = 0;

  constexpr Circle() = default;
  constexpr Circle(const Point& c, i32 r) : centre(c), radius(r) {}

  // dx^2 + dy^2 <= r^2 in the horizontal plane.
  bool Contains(const Point& p) const;
};

}  // namespace QTK

namespace ZMB {

inline bool PointEquals2D(const QTK::Point& a, const QTK::Point& b) { return a.x == b.x && a.y == b.y; }
inline bool PointDiffers2D(const QTK::Point& a, const QTK::Point& b) { return !PointEquals2D(a, b); }
// Squared distance: 32-bit differences, squared and summed in 64 bits; the z term
// only when both points have z.
QTK::u64 PointDistSquared(const QTK::Point& a, const QTK::Point& b);
QTK::i32 PointDist(const QTK::Point& a, const QTK::Point& b);
QTK::i32 PointDist2D(const QTK::Point& a, const QTK::Point& b);
// Per axis (min + max) / 2, the sum in 32 bits; z none unless both z bounds exist.
QTK::Point BoxCenter(const QTK::Box& box);

}  // namespace ZMB
