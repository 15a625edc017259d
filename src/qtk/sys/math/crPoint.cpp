/*
 * Works out lengths, scaling, box combinations and overlap tests on integer coordinates without
 * floating point. Vector lengths and point distances form a 64-bit sum of squares and hand it to
 * Sqrt64, which scales it into the 32-bit range of ISqrt, so these results round down. The box
 * code treats max as exclusive in x and y, and combining two boxes keeps z bounds only when both
 * have them. Intersect may leave an inverted box, which IsValid rejects and SizeX and SizeY turn
 * into 0.
 */
#include "qtk/sys/math/crPoint.h"

#include <algorithm>
#include <array>

namespace QTK {

namespace {

// Counting up is enough here because this only fills the table at compile time. The largest input
// is 256 * 255 = 65280 with root 255, so every entry fits in u8.
constexpr u32 ExactRoot(u32 v) {
  u32 r = 0;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// T[i] = floor(16 * sqrt(i)) = floor(sqrt(256 * i)).
constexpr std::array<u8, 256> MakeRootTable() {
  std::array<u8, 256> t{};
  for (u32 i = 0; i < 256; ++i) t[i] = static_cast<u8>(ExactRoot(256 * i));
  return t;
}
constexpr std::array<u8, 256> kRootTable = MakeRootTable();

// Mean of r and x / r, rounded up. r must not be 0: ISqrt calls this only with table indexes of 64
// or more, where the entries are at least 128.
inline u32 Newton(u32 x, u32 r) { return (x / r + r + 1) >> 1; }

inline i32 Clamp32(i64 v) {
  // Results are stored back into 32-bit coordinates; wrap as the arithmetic does.
  return static_cast<i32>(static_cast<u32>(static_cast<u64>(v)));
}

}  // namespace

// From 256 up, the range of x picks an even shift that leaves an index of 64 to 255; half that
// shift, less the 4 bits already in the table, scales the root back. For 999999, T[244] = 249
// becomes 996, Newton gives (1004 + 996 + 1) >> 1 = 1000, and since 1000 * 1000 exceeds x the last
// step returns 999.
u32 ISqrt(u32 x) {
  const u8* T = kRootTable.data();
  u32 r;
  if (x >= 0x10000u) {
    if (x >= 0x1000000u) {
      if (x >= 0x10000000u) {
        if (x >= 0x40000000u) {
          // 0xFFFE0001 is 65535 squared. Without this exit 0xFFFFFFFF would reach r = 65536, whose
          // square wraps to 0 and slips past the final correction.
          if (x >= 0xFFFE0001u) return 65535;
          r = static_cast<u32>(T[x >> 24]) << 8;
        } else {
          r = static_cast<u32>(T[x >> 22]) << 7;
        }
      } else if (x >= 0x4000000u) {
        r = static_cast<u32>(T[x >> 20]) << 6;
      } else {
        r = static_cast<u32>(T[x >> 18]) << 5;
      }
      r = Newton(x, r);
      r = Newton(x, r);
    } else {
      if (x >= 0x100000u) {
        if (x >= 0x400000u)
          r = static_cast<u32>(T[x >> 16]) << 4;
        else
          r = static_cast<u32>(T[x >> 14]) << 3;
      } else if (x >= 0x40000u) {
        r = static_cast<u32>(T[x >> 12]) << 2;
      } else {
        r = static_cast<u32>(T[x >> 10]) << 1;
      }
      r = Newton(x, r);
    }
  } else {
    // Here the table needs no Newton step: adding 1 gives the root or one more, and the final test
    // settles which. 1000 gives 32, lowered to 31; 289 gives 17, which stays.
    if (x >= 0x100u) {
      if (x >= 0x1000u) {
        if (x >= 0x4000u)
          r = static_cast<u32>(T[x >> 8]) + 1;
        else
          r = (static_cast<u32>(T[x >> 6]) >> 1) + 1;
      } else if (x >= 0x400u) {
        r = (static_cast<u32>(T[x >> 4]) >> 2) + 1;
      } else {
        r = (static_cast<u32>(T[x >> 2]) >> 3) + 1;
      }
    } else {
      return static_cast<u32>(T[x]) >> 4;
    }
  }
  if (r * r > x) --r;
  return r;
}

// Dropping two bits halves the root, so shifting left by n restores the scale. 65537 squared is
// shifted once, ISqrt gives 32768 and the result is 65536, one short.
u32 Sqrt64(u64 v) {
  u32 n = 0;
  while (v >> 32) {
    v >>= 2;
    ++n;
  }
  return ISqrt(static_cast<u32>(v)) << n;
}

Point Point::operator/(i32 d) const {
  if (d == 0) return Point(0, 0, kNoHeight);
  // 64-bit division: INT_MIN / -1 wraps instead of trapping.
  auto div = [d](i32 v) { return Clamp32(static_cast<i64>(v) / d); };
  return Point(div(x), div(y), HasZ() ? div(z) : kNoHeight);
}

Point Point::Min(const Point& a, const Point& b) {
  return Point(std::min(a.x, b.x), std::min(a.y, b.y), a.HasZ() && b.HasZ() ? std::min(a.z, b.z) : kNoHeight);
}

Point Point::Max(const Point& a, const Point& b) {
  return Point(std::max(a.x, b.x), std::max(a.y, b.y), a.HasZ() && b.HasZ() ? std::max(a.z, b.z) : kNoHeight);
}

u64 Point::Len2D2() const { return static_cast<u64>(Detail::Sq(x)) + static_cast<u64>(Detail::Sq(y)); }

// Each square is at most 2^62, so three of them fit in u64 but not in i64; hence the casts before
// adding.
u64 Point::Len2() const { return Len2D2() + (HasZ() ? static_cast<u64>(Detail::Sq(z)) : 0u); }

i32 Point::Len() const { return static_cast<i32>(Sqrt64(Len2())); }

i32 Point::Len2D() const { return static_cast<i32>(Sqrt64(Len2D2())); }

void Point::SetLen(i32 len) {
  // Held in 64 bits so that the products below are divided in 64 bits too. z counts towards the
  // length when present.
  const i64 l = Len();
  if (l == 0) {
    y = len;  // a zero vector turns into (0, len)
    return;
  }
  // Multiplies before dividing to keep the fraction: (3, 4) set to length 10 gives 3 * 10 / 5 = 6,
  // while 3 / 5 first would give 0.
  x = Clamp32(static_cast<i64>(x) * len / l);
  y = Clamp32(static_cast<i64>(y) * len / l);
  if (HasZ()) z = Clamp32(static_cast<i64>(z) * len / l);
}

Box Box::FromPoint(const Point& p) {
  return Box(p, Point(Detail::WrapAdd(p.x, 1), Detail::WrapAdd(p.y, 1), kNoHeight));
}

// Equal bounds pass, so an empty box is valid.
bool Box::IsValid() const {
  if (min.x > max.x || min.y > max.y) return false;
  return !HasZRange() || min.z <= max.z;
}

void Box::Grow(i32 dx, i32 dy, i32 dz) {
  min.x = Detail::WrapSub(min.x, dx);
  min.y = Detail::WrapSub(min.y, dy);
  max.x = Detail::WrapAdd(max.x, dx);
  max.y = Detail::WrapAdd(max.y, dy);
  // kNoHeight as dz leaves z alone. Otherwise each bound is moved on its own, so a box from
  // FromPoint has only its min z lowered.
  if (dz != kNoHeight) {
    if (min.HasZ()) min.z = Detail::WrapSub(min.z, dz);
    if (max.HasZ()) max.z = Detail::WrapAdd(max.z, dz);
  }
}

i32 Box::SizeX() const {
  const i32 s = Detail::WrapSub(max.x, min.x);
  return s < 0 ? 0 : s;
}

i32 Box::SizeY() const {
  const i32 s = Detail::WrapSub(max.y, min.y);
  return s < 0 ? 0 : s;
}

void Box::Intersect(const Box& a, const Box& b, Box& out) {
  const bool z = a.HasZRange() && b.HasZRange();
  // Built in a local because out may be a or b, as it is in operator&=.
  Box r;
  // Boxes that lie apart give min above max: x ranges 0 to 10 and 20 to 30 give min 20, max 10.
  // IsEmpty is false for that result, so test it with IsValid.
  r.min = Point(std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y), z ? std::max(a.min.z, b.min.z) : kNoHeight);
  r.max = Point(std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y), z ? std::min(a.max.z, b.max.z) : kNoHeight);
  out = r;
}

Box& Box::operator&=(const Box& b) {
  Intersect(*this, b, *this);
  return *this;
}

void Box::Union(const Box& b) {
  // Empty boxes are skipped so that a default box at (0, 0) does not stretch the union to the
  // origin.
  if (b.IsEmpty()) return;
  if (IsEmpty()) {
    *this = b;
    return;
  }
  const bool z = HasZRange() && b.HasZRange();
  min = Point(std::min(min.x, b.min.x), std::min(min.y, b.min.y), z ? std::min(min.z, b.min.z) : kNoHeight);
  max = Point(std::max(max.x, b.max.x), std::max(max.y, b.max.y), z ? std::max(max.z, b.max.z) : kNoHeight);
}

void Box::Include(const Point& p) {
  if (IsEmpty()) {
    *this = FromPoint(p);
    return;
  }
  min.x = std::min(min.x, p.x);
  min.y = std::min(min.y, p.y);
  // max is exclusive, so it must lie one past p: including x = 5 in a box from 0 to 1 gives 0 to
  // 6.
  max.x = std::max(max.x, Detail::WrapAdd(p.x, 1));
  max.y = std::max(max.y, Detail::WrapAdd(p.y, 1));
  // A box begun by FromPoint has no max z, so the next point included clears its min z as well.
  if (!min.HasZ() || !max.HasZ() || !p.HasZ()) {
    min.z = kNoHeight;
    max.z = kNoHeight;
  } else {
    min.z = std::min(min.z, p.z);
    max.z = std::max(max.z, Detail::WrapAdd(p.z, 1));
  }
}

i32 Box::Overlap(const Box& a, const Box& b) {
  if (a.IsEmpty() || b.IsEmpty()) return 0;
  // Boxes that only share an edge are apart, since max is exclusive.
  if (a.min.x >= b.max.x || a.min.y >= b.max.y || a.max.x <= b.min.x || a.max.y <= b.min.y) return 0;
  // Tests the last unit inside b, max - 1, because b.max itself fails Contains2D when both boxes
  // end at the same edge. When b encloses a instead, the result is 2.
  if (a.Contains2D(b.min) && a.Contains2D(Point(Detail::WrapSub(b.max.x, 1), Detail::WrapSub(b.max.y, 1)))) return 1;
  return 2;
}

i32 Box::IntersectsCircle(const Box& box, const Circle& circle) {
  // Formed in 64 bits so that no sum or product wraps.
  const i64 cx = circle.centre.x, cy = circle.centre.y, r = circle.radius;
  const i64 minx = box.min.x, miny = box.min.y, maxx = box.max.x, maxy = box.max.y;
  // Quick rejection by the square around the circle. Reaching min counts as touching, reaching max
  // does not.
  if (cx + r < minx || cy + r < miny || cx - r >= maxx || cy - r >= maxy) return 0;
  const i64 ax = cx > minx ? cx - minx : minx - cx;
  const i64 bx = cx > maxx ? cx - maxx : maxx - cx;
  const i64 ay = cy > miny ? cy - miny : miny - cy;
  const i64 by = cy > maxy ? cy - maxy : maxy - cy;
  // Per axis, the distances to the nearer and farther edge; together they give the nearest and
  // farthest corner. If the farthest is within the radius, so is the whole box.
  const u64 nearX = static_cast<u64>(std::min(ax, bx)), farX = static_cast<u64>(std::max(ax, bx));
  const u64 nearY = static_cast<u64>(std::min(ay, by)), farY = static_cast<u64>(std::max(ay, by));
  const u64 r2 = static_cast<u64>(r * r);
  if (farX * farX + farY * farY <= r2) return 1;
  if (nearX * nearX + nearY * nearY <= r2) return 2;
  // The circle can cross an edge, or lie inside the box, without reaching a corner. Box 0 to 10 on
  // both axes, centre (-2, 5), radius 3: the nearest corner is at 4 + 25 = 29 > 9, but the centre
  // lies in the box's y band and within 3 of its x range, so the answer is 2.
  const bool inWideX = minx - r <= cx && cx < maxx + r && miny <= cy && cy < maxy;
  const bool inWideY = minx <= cx && cx < maxx && miny - r <= cy && cy < maxy + r;
  return inWideX || inWideY ? 2 : 0;
}

bool Circle::Contains(const Point& p) const {
  // 64-bit throughout: the same answer as the 32-bit form wherever that one fits.
  const i64 dx = static_cast<i64>(p.x) - centre.x;
  const i64 dy = static_cast<i64>(p.y) - centre.y;
  const i64 r = radius;
  return static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy) <= static_cast<u64>(r * r);
}

}  // namespace QTK

namespace ZMB {

using namespace QTK;

u64 PointDistSquared(const Point& a, const Point& b) {
  // The difference wraps before it is widened, unlike in Circle::Contains: x values 2147483647 and
  // -2147483648 count as 1 apart.
  const i64 dx = Detail::WrapSub(a.x, b.x);
  const i64 dy = Detail::WrapSub(a.y, b.y);
  u64 d = static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy);
  if (a.HasZ() && b.HasZ()) {
    const i64 dz = Detail::WrapSub(a.z, b.z);
    d += static_cast<u64>(dz * dz);
  }
  return d;
}

i32 PointDist(const Point& a, const Point& b) { return static_cast<i32>(Sqrt64(PointDistSquared(a, b))); }

i32 PointDist2D(const Point& a, const Point& b) {
  const i64 dx = Detail::WrapSub(a.x, b.x);
  const i64 dy = Detail::WrapSub(a.y, b.y);
  return static_cast<i32>(Sqrt64(static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy)));
}

Point BoxCenter(const Box& box) {
  const bool z = box.HasZRange();
  // Halves truncate toward zero: 5 and 8 give 6, -8 and -5 give -6.
  return Point(Detail::WrapAdd(box.min.x, box.max.x) / 2, Detail::WrapAdd(box.min.y, box.max.y) / 2,
               z ? Detail::WrapAdd(box.min.z, box.max.z) / 2 : kNoHeight);
}

}  // namespace ZMB
