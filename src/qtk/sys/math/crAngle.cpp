/*
 * Reads sines and cosines from two constant quarter-wave tables, folds other angles onto them by
 * symmetry, and builds arctangent, arcsine and arccosine from short series. Point rotation uses
 * the integer table, while rotations about a free axis and their composition go through floats:
 * axes are normalized with FastInvSqrt, combined as half-angle quaternions, and truncated back to
 * integers. The composing functions for degrees, relative orientations and Orientation records end
 * in ComposeRotations, so its sign and identity rules apply to them too. Results depend on the
 * arguments alone; there is no state to set up and no order of calls to keep.
 */
#include "qtk/sys/math/crAngle.h"

#include <bit>
#include <cmath>
#include <cstdlib>

namespace QTK {

// ArcSinDeg searches the sine column and divides by differences of its entries, so that column
// must stay strictly increasing. The columns are not exact mirror images: the cosine entry for 89
// is 90, while the sine entry for 1 is 71. SinCosDeg(89) therefore gives a cosine of 90, but
// CosDeg(89), which reads the sine column through SinDeg(179), gives 71.
const SinCos16 g_sinCosTable[91] = {
    {0, 4096}, {71, 4095}, {143, 4093}, {214, 4090}, {286, 4086}, {357, 4080}, {428, 4073}, {499, 4065},
    {570, 4056}, {641, 4045}, {711, 4033}, {782, 4020}, {852, 4006}, {921, 3991}, {991, 3974}, {1060, 3956},
    {1129, 3937}, {1198, 3916}, {1266, 3895}, {1334, 3872}, {1401, 3848}, {1468, 3823}, {1534, 3797}, {1600, 3770},
    {1666, 3741}, {1731, 3712}, {1796, 3681}, {1860, 3649}, {1923, 3616}, {1986, 3582}, {2048, 3547}, {2110, 3510},
    {2171, 3473}, {2231, 3435}, {2290, 3396}, {2349, 3355}, {2408, 3313}, {2465, 3271}, {2522, 3227}, {2578, 3182},
    {2633, 3137}, {2687, 3091}, {2741, 3043}, {2793, 2996}, {2845, 2946}, {2896, 2896}, {2946, 2845}, {2996, 2793},
    {3044, 2740}, {3091, 2687}, {3138, 2632}, {3183, 2577}, {3228, 2521}, {3271, 2465}, {3314, 2407}, {3355, 2349},
    {3396, 2290}, {3435, 2231}, {3474, 2169}, {3511, 2109}, {3547, 2048}, {3582, 1986}, {3617, 1922}, {3650, 1858},
    {3681, 1796}, {3712, 1731}, {3742, 1665}, {3770, 1601}, {3798, 1533}, {3824, 1467}, {3849, 1400}, {3873, 1333},
    {3896, 1264}, {3917, 1197}, {3937, 1130}, {3956, 1061}, {3974, 992}, {3991, 921}, {4006, 853}, {4021, 780},
    {4034, 709}, {4046, 638}, {4056, 571}, {4065, 502}, {4074, 423}, {4080, 361}, {4086, 286}, {4090, 221},
    {4094, 127}, {4095, 90}, {4096, 0},
};
// Same layout as the integer table, with values to six decimals, so the one folding scheme serves
// both.
const SinCosF g_sinCosTableF[91] = {
    {0.000000f, 1.000000f}, {0.017452f, 0.999848f}, {0.034899f, 0.999391f}, {0.052336f, 0.998630f},
    {0.069756f, 0.997564f}, {0.087156f, 0.996195f}, {0.104528f, 0.994522f}, {0.121869f, 0.992546f},
    {0.139173f, 0.990268f}, {0.156434f, 0.987688f}, {0.173648f, 0.984808f}, {0.190809f, 0.981627f},
    {0.207912f, 0.978148f}, {0.224951f, 0.974370f}, {0.241922f, 0.970296f}, {0.258819f, 0.965926f},
    {0.275637f, 0.961262f}, {0.292372f, 0.956305f}, {0.309017f, 0.951057f}, {0.325568f, 0.945519f},
    {0.342020f, 0.939693f}, {0.358368f, 0.933580f}, {0.374607f, 0.927184f}, {0.390731f, 0.920505f},
    {0.406737f, 0.913545f}, {0.422618f, 0.906308f}, {0.438371f, 0.898794f}, {0.453990f, 0.891007f},
    {0.469472f, 0.882948f}, {0.484810f, 0.874620f}, {0.500000f, 0.866025f}, {0.515038f, 0.857167f},
    {0.529919f, 0.848048f}, {0.544639f, 0.838671f}, {0.559193f, 0.829038f}, {0.573576f, 0.819152f},
    {0.587785f, 0.809017f}, {0.601815f, 0.798636f}, {0.615661f, 0.788011f}, {0.629320f, 0.777146f},
    {0.642788f, 0.766044f}, {0.656059f, 0.754710f}, {0.669131f, 0.743145f}, {0.681998f, 0.731354f},
    {0.694658f, 0.719340f}, {0.707107f, 0.707107f}, {0.719340f, 0.694658f}, {0.731354f, 0.681998f},
    {0.743145f, 0.669131f}, {0.754710f, 0.656059f}, {0.766044f, 0.642788f}, {0.777146f, 0.629320f},
    {0.788011f, 0.615661f}, {0.798636f, 0.601815f}, {0.809017f, 0.587785f}, {0.819152f, 0.573576f},
    {0.829038f, 0.559193f}, {0.838671f, 0.544639f}, {0.848048f, 0.529919f}, {0.857167f, 0.515038f},
    {0.866025f, 0.500000f}, {0.874620f, 0.484810f}, {0.882948f, 0.469472f}, {0.891007f, 0.453991f},
    {0.898794f, 0.438371f}, {0.906308f, 0.422618f}, {0.913545f, 0.406737f}, {0.920505f, 0.390731f},
    {0.927184f, 0.374607f}, {0.933580f, 0.358368f}, {0.939693f, 0.342020f}, {0.945519f, 0.325568f},
    {0.951057f, 0.309017f}, {0.956305f, 0.292372f}, {0.961262f, 0.275637f}, {0.965926f, 0.258819f},
    {0.970296f, 0.241922f}, {0.974370f, 0.224951f}, {0.978148f, 0.207912f}, {0.981627f, 0.190809f},
    {0.984808f, 0.173648f}, {0.987688f, 0.156434f}, {0.990268f, 0.139173f}, {0.992546f, 0.121869f},
    {0.994522f, 0.104528f}, {0.996195f, 0.087156f}, {0.997564f, 0.069756f}, {0.998630f, 0.052336f},
    {0.999391f, 0.034900f}, {0.999848f, 0.017452f}, {1.000000f, 0.000000f},
};

namespace {

// Reduces a whole-degree angle to 0..359.
i32 Reduce360(i32 angle) {
  // The remainder keeps the sign of the dividend: -30 stays -30 here and becomes 330 by the
  // correction below.
  i32 a = angle % 360;
  if (a < 0) a += 360;
  return a;
}

struct Vec3F {
  float x, y, z;
};

Vec3F ToFloat(const Point& p) { return Vec3F{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}; }

float Dot(const Vec3F& a, const Vec3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3F Scale(const Vec3F& a, float s) { return Vec3F{a.x * s, a.y * s, a.z * s}; }

Vec3F Normalized(const Point& axis) {
  const Vec3F v = ToFloat(axis);
  // A zero axis stays zero instead of turning into NaN, because FastInvSqrt(0) is large but
  // finite.
  return Scale(v, FastInvSqrt(Dot(v, v)));
}

// Keeps std::acos inside its domain when rounding pushes a cosine slightly past 1 or -1. NaN
// passes through.
float ClampUnit(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }

}  // namespace

// Folds twice. A half turn flips both signs, which brings the angle to 0..179; above 90, the
// mirror angle 180 - a has the same sine and the opposite cosine. For 300: a = 120 with sign -1,
// entry 60 gives 3547 and -2048, and the sign makes them -3547 and 2048.
void SinCosDeg(i32 angle, i32& sine, i32& cosine) {
  i32 a = Reduce360(angle);
  i32 sign = 1;
  if (a >= 180) {
    sign = -1;
    a -= 180;
  }
  if (a <= 90) {
    sine = g_sinCosTable[a].sine;
    cosine = g_sinCosTable[a].cosine;
  } else {
    sine = g_sinCosTable[180 - a].sine;
    cosine = -g_sinCosTable[180 - a].cosine;
  }
  sine *= sign;
  cosine *= sign;
}

// The sine half of SinCosDeg, with the same folding; CosDeg relies on it by shifting the angle a
// quarter turn.
i32 SinDeg(i32 angle) {
  i32 a = Reduce360(angle);
  i32 sign = 1;
  if (a >= 180) {
    sign = -1;
    a -= 180;
  }
  return sign * (a <= 90 ? g_sinCosTable[a].sine : g_sinCosTable[180 - a].sine);
}

// Reduced first, so that angles near the ends of the 32-bit range do not wrap.
i32 CosDeg(i32 angle) { return SinDeg(Reduce360(angle) + 90); }

// Must fold exactly as SinCosDeg does, so that the two versions agree on quadrant and sign.
void SinCosDegF(i32 angle, float& sine, float& cosine) {
  i32 a = Reduce360(angle);
  float sign = 1.0f;
  if (a >= 180) {
    sign = -1.0f;
    a -= 180;
  }
  if (a <= 90) {
    sine = g_sinCosTableF[a].sine;
    cosine = g_sinCosTableF[a].cosine;
  } else {
    sine = g_sinCosTableF[180 - a].sine;
    cosine = -g_sinCosTableF[180 - a].cosine;
  }
  sine *= sign;
  cosine *= sign;
}

i32 ArcSinDeg(i32 v) {
  // Widened before taking the magnitude, since the magnitude of the lowest 32-bit value does not
  // fit in 32 bits.
  const i64 w = std::llabs(static_cast<i64>(v));
  i32 result;
  if (w >= 4096) {
    result = 90;
  } else {
    // Interpolation search over the strictly increasing sine column.
    i32 lo = 0, hi = 90;
    result = -1;
    while (hi > lo + 1) {
      const i64 slo = g_sinCosTable[lo].sine, shi = g_sinCosTable[hi].sine;
      // Guesses the position by assuming the sine is linear between lo and hi. For 2048 the
      // guesses are 45 (2896, too high), 31 (2110, too high) and 30, which matches.
      i64 mid = lo + (w - slo) * (hi - lo) / (shi - slo);
      // Keeping mid strictly between lo and hi shrinks the interval on each pass, so the loop ends
      // even when the guess lands on a bound.
      if (mid <= lo) mid = lo + 1;
      if (mid >= hi) mid = hi - 1;
      const i64 s = g_sinCosTable[mid].sine;
      if (s == w) {
        result = static_cast<i32>(mid);
        break;
      }
      if (s > w)
        hi = static_cast<i32>(mid);
      else
        lo = static_cast<i32>(mid);
    }
    // No exact entry: lo and hi are now neighbours and the nearer one wins, a tie going to the
    // larger angle. 100 lies 29 above entry 1 and 43 below entry 2, so it gives 1; 107 is 36 from
    // both and gives 2.
    if (result < 0) {
      const i64 dlo = w - g_sinCosTable[lo].sine, dhi = g_sinCosTable[hi].sine - w;
      result = dhi <= dlo ? hi : lo;
    }
  }
  return v <= 0 ? -result : result;
}

namespace {

// Taylor coefficients of arctan(1 + y) around y = 0, from y^1 to y^19.
constexpr double kAtanAroundOne[20] = {
    0.0,           1.0 / 2,     -1.0 / 4,     1.0 / 12,   0.0,          -1.0 / 40,   1.0 / 48,
    -1.0 / 112,    0.0,         1.0 / 288,    -1.0 / 320, 1.0 / 704,    0.0,         -1.0 / 1664,
    1.0 / 1792,    -1.0 / 3840, 0.0,          1.0 / 8704, -1.0 / 9216,  1.0 / 19456,
};
constexpr double kQuarterPi = 0.7853981633974475;

}  // namespace

// Reduces the argument to 0..1 by odd symmetry and by arctan(x) = pi/2 - arctan(1/x). NaN fails
// both comparisons and is returned as it is; infinity becomes an argument of 0 and yields pi/2.
double Atan(double x) {
  if (x < 0) return -Atan(-x);
  if (x > 1) return kHalfPi - Atan(1 / x);
  if (!(x == x)) return x;
  double sum;
  // The series around 0 converges slowly near 1, so from 0.5 upwards the series around 1 takes
  // over. Either way the expansion variable is at most 0.5 in size, and the first term left out
  // below 0.5 is under about 2.3e-8.
  if (x < 0.5) {
    sum = 0;
    const double x2 = x * x;
    double p = x;
    for (int k = 1; k <= 19; k += 2) {
      const double term = p / k;
      // Signs alternate over the odd powers: k = 1, 5, 9 are added, k = 3, 7, 11 subtracted.
      sum = (k % 4 == 1) ? sum + term : sum - term;
      p *= x2;
    }
  } else {
    const double y = x - 1;
    sum = kQuarterPi;
    double p = 1;
    for (int k = 1; k <= 19; ++k) {
      p *= y;
      sum += kAtanAroundOne[k] * p;
    }
  }
  return sum;
}

double Atan2(double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  if (ax < 1e-8 && ay < 1e-8) return 0;
  // Dividing the smaller magnitude by the larger keeps the ratio in 0..1 and the divisor away from
  // zero. The first-quadrant angle a is then moved by the signs: for x = -1, y = 1, a is pi/4 and
  // the result 3 pi/4.
  const double a = ax > ay ? Atan(ay / ax) : kHalfPi - Atan(ax / ay);
  double r;
  if (x < 0 && y < 0)
    r = a - kPi;
  else if (x < 0)
    r = kPi - a;
  else if (y < 0)
    r = -a;
  else
    r = a;
  if (r < -kPi) r = -kPi;
  if (r > kPi) r = kPi;
  return r;
}

double ArcSin(double x) {
  // The ends are answered first because the formula below would divide by zero at 1 and take the
  // root of a negative number beyond it.
  if (x <= -1) return -kHalfPi;
  if (x >= 1) return kHalfPi;
  return Atan(x / std::sqrt(1 - x * x));
}

double ArcCos(double x) { return kHalfPi - ArcSin(x); }

i32 CalcOrientationAngle(const Point& a, const Point& b) {
  const double dy = Detail::WrapSub(a.y, b.y);
  const double dx = Detail::WrapSub(a.x, b.x);
  // The fraction is cut toward zero before the wrap: -45.5 becomes -45 and then 315, and -0.5
  // becomes 0, not 359. Coinciding points give 0.
  i32 d = SaturatingTrunc(Atan2(dy, dx) / kDegToRad);
  if (d < 0) d += 360;
  return d;
}

Point Point::Rotate(i32 angle) const {
  i32 s, c;
  SinCosDeg(angle, s, c);
  // 64-bit products: the same result as 32-bit ones wherever those fit.
  const i64 nx = (static_cast<i64>(x) * c - static_cast<i64>(y) * s) / 4096;
  const i64 ny = (static_cast<i64>(x) * s + static_cast<i64>(y) * c) / 4096;
  return Point(static_cast<i32>(nx), static_cast<i32>(ny), z);
}

i32 Point::Angle(const Point& a, const Point& b) {
  // The dot product and the length product in 64 bits, so that vectors longer
  // than 46340 units still give their true angle.
  i64 dot = static_cast<i64>(a.x) * b.x + static_cast<i64>(a.y) * b.y;
  // Height takes part in the dot product just when both vectors have one; otherwise the product is
  // horizontal.
  if (a.HasZ() && b.HasZ()) dot += static_cast<i64>(a.z) * b.z;
  const i64 lengths = static_cast<i64>(a.Len()) * b.Len();
  if (lengths == 0) return 0;  // a zero vector has no direction
  const double ratio = static_cast<double>(dot) / static_cast<double>(lengths);
  // Arccosine by way of ArcSin, which answers ratios at or beyond 1 and -1 with its end values, so
  // a ratio slightly out of range still gives 0 or 180 degrees.
  return SaturatingTrunc((kHalfPi - ArcSin(ratio)) / kDegToRad);
}

// Shifting the float's bits right halves its exponent, and subtracting from the constant negates
// it, which gives a first estimate of 1/sqrt(x). One Newton step refines it: for x = 4, from about
// 0.4831 to 0.4992. The result stays within about 0.2 percent, and axes normalized with it inherit
// that error.
float FastInvSqrt(float x) {
  const i32 i = std::bit_cast<i32>(x);
  const float y = std::bit_cast<float>(static_cast<i32>(0x5F375A86 - (i >> 1)));
  return (1.5f - ((x * 0.5f) * y) * y) * y;
}

Point RotateAroundAxis(const Point& axis, const Point& p, float s, float c) {
  const Vec3F u = Normalized(axis);
  const float k = 1.0f - c;
  const Vec3F v = ToFloat(p);
  // The rows of the axis-angle rotation matrix applied to p; they assume u has unit length and
  // that s and c belong to the same angle.
  const float rx = (k * u.x * u.x + c) * v.x + (k * u.x * u.y - s * u.z) * v.y + (k * u.x * u.z + s * u.y) * v.z;
  const float ry = (k * u.x * u.y + s * u.z) * v.x + (k * u.y * u.y + c) * v.y + (k * u.y * u.z - s * u.x) * v.z;
  const float rz = (k * u.x * u.z - s * u.y) * v.x + (k * u.y * u.z + s * u.x) * v.y + (k * u.z * u.z + c) * v.z;
  return Point(SaturatingTrunc(rx), SaturatingTrunc(ry), SaturatingTrunc(rz));
}

// Takes the point before the axis, the reverse of RotateAroundAxis.
Point RotateAroundAxisDeg(const Point& p, const Point& axis, i32 angle) {
  const float rad = static_cast<float>(angle) * kDegToRadF;
  return RotateAroundAxis(axis, p, std::sin(rad), std::cos(rad));
}

void ComposeRotations(const Point& axis1, i32 angle1, const Point& axis2, i32 angle2, Point& axisOut,
                      i32& angleOut) {
  // Two vertical axes are handled in integers, so repeated turns of upright objects gather no
  // rounding error. The result keeps axis1.z as given; opposite axes subtract, so 600 about 4096
  // followed by 200 about -4096 gives 400.
  if (axis1.x == 0 && axis1.y == 0 && axis2.x == 0 && axis2.y == 0) {
    axisOut = Point(0, 0, axis1.z);
    const bool same = static_cast<i64>(axis1.z) * axis2.z > 0;
    angleOut = same ? Detail::WrapAdd(angle1, angle2) : Detail::WrapSub(angle1, angle2);
    return;
  }
  if (angle1 == 0 && angle2 == 0) {
    axisOut = Point(0, 0, 4096);
    angleOut = 0;
    return;
  }
  const Vec3F u1 = Normalized(axis1);
  const Vec3F u2 = Normalized(axis2);
  // Quaternions use half the turn: 5400 arc-minutes, a right angle, becomes pi/4.
  const float h1 = static_cast<float>(angle1) * kArcMinToHalfRad;
  const float h2 = static_cast<float>(angle2) * kArcMinToHalfRad;
  const float c1 = std::cos(h1), s1 = std::sin(h1);
  const float c2 = std::cos(h2), s2 = std::sin(h2);
  // The quaternion product q2 * q1.
  const float w = c2 * c1 - Dot(u2, u1) * s2 * s1;
  const Vec3F cross{u2.y * u1.z - u2.z * u1.y, u2.z * u1.x - u2.x * u1.z, u2.x * u1.y - u2.y * u1.x};
  const float a = c2 * s1, b = c1 * s2, ss = s2 * s1;
  const Vec3F v{a * u1.x + b * u2.x + ss * cross.x, a * u1.y + b * u2.y + ss * cross.y,
                a * u1.z + b * u2.z + ss * cross.z};
  // Rounding may put w a little outside [-1, 1].
  float h = std::acos(ClampUnit(w));
  // Negating h makes sh and the scale below negative, which flips the axis to a positive z and
  // puts the direction into the angle. With h = 0.5 and v.z < 0 the angle comes out as -3437.
  if (v.z < 0) h = -h;
  const float sh = std::sin(h);
  if (sh != 0.0f) {
    const float scale = 4096.0f / sh;
    axisOut = Point(SaturatingTrunc(v.x * scale), SaturatingTrunc(v.y * scale), SaturatingTrunc(v.z * scale));
    angleOut = SaturatingTrunc(h * kHalfRadToArcMin);
    // An axis that truncates to zero falls through to the identity below.
    if (axisOut.x != 0 || axisOut.y != 0 || axisOut.z != 0) return;
  }
  // No rotation is left (for example two opposite turns about one horizontal
  // axis): the axis would be undefined, so the identity orientation is returned.
  axisOut = Point(0, 0, 4096);
  angleOut = 0;
}

void ComposeAnglesDeg(i32 angle1, i32 angle2, const Point& axis1, const Point& axis2, i32& angleOut,
                      Point& axisOut) {
  i32 minutes = 0;
  ComposeRotations(axis1, static_cast<i32>(static_cast<i64>(angle1) * 60), axis2,
                   static_cast<i32>(static_cast<i64>(angle2) * 60), axisOut, minutes);
  // kArcMinToDeg lies slightly above 1/60, so 5400 minutes gives 90 and is not cut to 89. Parts of
  // a degree are dropped: 90 minutes gives 1.
  angleOut = SaturatingTrunc(static_cast<float>(minutes) * kArcMinToDeg);
}

void RelativeOrientation(const Point& axisA, i32 angleA, const Point& axisB, i32 angleB, Point& axisOut,
                         i32& angleOut) {
  ComposeRotations(axisB, angleB, axisA, angleA, axisOut, angleOut);
}

Orientation ComposeOrientations(const Orientation& o1, const Orientation& o2) {
  Point axis;
  i32 angle = 0;
  ComposeRotations(Point(o2.x, o2.y, o2.z), o2.angle, Point(o1.x, o1.y, o1.z), o1.angle, axis, angle);
  // Two turns about the vertical axis add up and may leave the 16-bit field.
  return MakeOrientation(axis, angle);
}

Orientation MakeOrientation(const Point& axis, i32 angle) {
  // The remainder lies within -21599..21599 and so fits the field: 40000 becomes 18400. Angles
  // that already fit are left alone, even beyond one turn.
  if (angle > 32767 || angle < -32768) angle %= 21600;
  Orientation r;
  r.x = static_cast<i16>(axis.x);
  r.y = static_cast<i16>(axis.y);
  r.z = static_cast<i16>(axis.z);
  r.angle = static_cast<i16>(angle);
  return r;
}

Point SlerpAxis(const Point& a, const Point& b, i32 t) {
  const Vec3F fa = Scale(ToFloat(a), 1.0f / 4096.0f);
  const Vec3F fb = Scale(ToFloat(b), 1.0f / 4096.0f);
  // The product of both squared lengths, so one inverse root below normalizes the cosine for both
  // axes.
  const float n = Dot(fa, fa) * Dot(fb, fb);
  if (n == 0.0f) return a;
  const float theta = std::acos(ClampUnit(Dot(fa, fb) * FastInvSqrt(n)));
  // Equal directions would make the weights below divide by sin(0).
  if (theta == 0.0f) return a;
  const float st = std::sin(theta);
  const float ft = static_cast<float>(t) / 4096.0f;
  // The weights are 1 and 0 at t = 0, and 0 and 1 at t = 4096. Halfway between (4096, 0, 0) and
  // (0, 4096, 0) both are 0.7071, giving (2896, 2896, 0).
  const float wa = std::sin((1.0f - ft) * theta) / st;
  const float wb = std::sin(ft * theta) / st;
  return Point(SaturatingTrunc((wb * fb.x + wa * fa.x) * 4096.0f), SaturatingTrunc((wb * fb.y + wa * fa.y) * 4096.0f),
               SaturatingTrunc((wb * fb.z + wa * fa.z) * 4096.0f));
}

Point NormalizeTo4096(const Point& v) {
  const Vec3F f = ToFloat(v);
  // The zero vector stays zero. Other lengths may come out up to about 0.2 percent short of 4096,
  // the error of FastInvSqrt.
  const float s = 4096.0f * FastInvSqrt(Dot(f, f));
  return Point(SaturatingTrunc(f.x * s), SaturatingTrunc(f.y * s), SaturatingTrunc(f.z * s));
}

}  // namespace QTK
