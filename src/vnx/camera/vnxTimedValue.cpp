/*
 * Evaluates and restarts straight-line moves between two values on a tick clock. Set samples the
 * running move with ValueAt before it stores the new ends, so a retarget halfway goes on from the
 * current value without a jump.
 */
#include "vnx/camera/vnxTimedValue.h"

namespace VNX {

namespace {

// The clock may wrap: times are compared and subtracted as the session's 32-bit
// tick counts, the differences widened first.
i64 Span(i32 from, i32 to) { return static_cast<i64>(to) - static_cast<i64>(from); }

// Needs a span above zero, which ValueAt's two early returns ensure. The division truncates
// towards zero: from 10 to 0 with 1 of 3 ticks elapsed, -10 * 1 / 3 gives -3 and the result is 7.
i32 Between(i32 from, i32 to, i64 elapsed, i64 span) {
  const i64 offset = Span(from, to) * elapsed / span;
  return static_cast<i32>(static_cast<QTK::u32>(static_cast<i64>(from) + offset));
}

i32 EndAfter(i32 now, i32 duration) {
  return static_cast<i32>(static_cast<QTK::u32>(now) + static_cast<QTK::u32>(duration));
}

}  // namespace

float TimedFloat::ValueAt(i32 now) const {
  // Tested first, so a zero duration yields the target at once.
  if (now >= endTime) return to;
  if (now <= startTime) return from;
  const float elapsed = static_cast<float>(Span(startTime, now));
  const float span = static_cast<float>(Span(startTime, endTime));
  return from + (to - from) * elapsed / span;
}

void TimedFloat::Set(float target, i32 duration, i32 now) {
  from = ValueAt(now);
  to = target;
  startTime = now;
  endTime = EndAfter(now, duration);
}

QTK::Point TimedPoint::ValueAt(i32 now) const {
  if (now >= endTime) return to;
  if (now <= startTime) return from;
  const i64 elapsed = Span(startTime, now);
  const i64 span = Span(startTime, endTime);
  QTK::Point p(Between(from.x, to.x, elapsed, span), Between(from.y, to.y, elapsed, span), from.z);
  if (from.HasZ() && to.HasZ()) p.z = Between(from.z, to.z, elapsed, span);
  return p;
}

void TimedPoint::Set(const QTK::Point& target, i32 duration, i32 now) {
  from = ValueAt(now);
  to = target;
  startTime = now;
  endTime = EndAfter(now, duration);
}

}  // namespace VNX
