// Values that move linearly from one setting to the next over a span of a clock:
// the follow camera is built from them. The value at time t is `to` from the end
// time on, `from` up to the start time, and in between the straight line from
// one to the other. Setting a value to a target over a duration starts the line
// at the value it has now.
#pragma once
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

using QTK::i32;
using QTK::i64;

struct TimedFloat {
  float from = 0;
  float to = 0;
  i32 startTime = 0;
  i32 endTime = 0;

  // Float arithmetic; an end time equal to the start time never divides.
  float ValueAt(i32 now) const;
  void Set(float target, i32 duration, i32 now);
};

struct TimedPoint {
  QTK::Point from{0, 0, 0};
  QTK::Point to{0, 0, 0};
  i32 startTime = 0;
  i32 endTime = 0;

  // Per coordinate in integers, the division truncating. The product
  // (to - from) x (now - start) is formed in 64 bits, so long moves over long
  // spans do not overflow. A z that is missing on either end is not
  // interpolated: the point keeps from's z until the end time, then to's.
  QTK::Point ValueAt(i32 now) const;
  void Set(const QTK::Point& target, i32 duration, i32 now);
};

}  // namespace VNX
