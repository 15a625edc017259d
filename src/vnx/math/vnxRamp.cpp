/*
 * Interpolates integers linearly between two times and packs four such ramps into one colour;
 * SetTarget restarts a ramp from wherever it stands.
 */
#include "vnx/math/vnxRamp.h"

namespace VNX {

using QTK::i32;
using QTK::i64;
using QTK::u32;

namespace {
inline i32 WrapSub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
}  // namespace

i32 IntRamp::Get(i32 x) const {
  if (x0 == x1) return from;
  if (x < x0)
    x = x0;
  else if (x > x1)
    x = x1;
  const i64 span = WrapSub(x1, x0);
  // From 0 to 255 over 1000 to 1500, x = 1250 gives 255 * 250 / 500 = 127.
  const i64 step = static_cast<i64>(WrapSub(to, from)) * WrapSub(x, x0) / span;
  return static_cast<i32>(static_cast<u32>(from) + static_cast<u32>(step));
}

void IntRamp::SetTarget(i32 v, i32 duration, i32 now) {
  // Get must run before the other fields are overwritten, as it reads the old ramp.
  from = duration == 0 ? v : Get(now);
  to = v;
  x0 = now;
  x1 = static_cast<i32>(static_cast<u32>(now) + static_cast<u32>(duration));
}

u32 ColorRamp::Get(i32 x) const {
  const u32 alpha = static_cast<u32>(a.Get(x)), red = static_cast<u32>(r.Get(x));
  const u32 green = static_cast<u32>(g.Get(x)), blue = static_cast<u32>(b.Get(x));
  return (alpha << 24) | ((red & 255) << 16) | ((green & 255) << 8) | (blue & 255);
}

}  // namespace VNX
