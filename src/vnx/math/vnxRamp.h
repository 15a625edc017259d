// Value ramps: an integer that runs from one value to another between two
// times (milliseconds in the users' hands), and a colour as four such ramps.
// Setters start a ramp at the value reached and the current time; readers ask
// for the value at the current time.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace VNX {

struct IntRamp {
  QTK::i32 from = 0;  // the value at and before x0
  QTK::i32 to = 0;    // the value at and after x1
  QTK::i32 x0 = 0;
  QTK::i32 x1 = 0;

  // A constant ramp {v, v, 0, 0}.
  static constexpr IntRamp Constant(QTK::i32 v) { return IntRamp{v, v, 0, 0}; }

  // from when x0 = x1; otherwise from + (to - from)(clamp(x) - x0) / (x1 - x0),
  // the product and the quotient in 64 bits, the differences wrapping in 32.
  QTK::i32 Get(QTK::i32 x) const;
  // Runs from the value at now to v over the duration (at once when it is 0).
  void SetTarget(QTK::i32 v, QTK::i32 duration, QTK::i32 now);
};

// Red, green, blue, alpha; each channel 0 to 255.
struct ColorRamp {
  IntRamp r, g, b, a;

  static constexpr ColorRamp Constant(QTK::i32 red, QTK::i32 green, QTK::i32 blue, QTK::i32 alpha) {
    return ColorRamp{IntRamp::Constant(red), IntRamp::Constant(green), IntRamp::Constant(blue),
                     IntRamp::Constant(alpha)};
  }
  // alpha << 24 | red << 16 | green << 8 | blue, each channel's low byte (alpha's
  // higher bits fall off).
  QTK::u32 Get(QTK::i32 x) const;
};

}  // namespace VNX
