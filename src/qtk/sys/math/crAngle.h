// Angles in integers: whole degrees with fixed-point sines (4096 = 1.0) for point
// math, arc-minutes (21600 per turn) for object orientations, plus the double
// arctangent family, rotations about axes and the composition of rotations.
#pragma once
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

class IPersistStream;

inline constexpr double kPi = 3.14159265358979;
inline constexpr double kHalfPi = 1.570796326794895;
inline constexpr double kDegToRad = 0.017453292519943278;
inline constexpr float kDegToRadF = 0.017453292f;
// Arc-minutes to half-angle radians (pi / 21600) and back (21600 / pi).
inline constexpr float kArcMinToHalfRad = 0.00014544411f;
inline constexpr float kHalfRadToArcMin = 6875.494140625f;
inline constexpr float kArcMinToDeg = 0.016666668f;

// One entry of the quarter-wave tables, sine first.
struct SinCos16 {
  i16 sine;
  i16 cosine;
};
struct SinCosF {
  float sine;
  float cosine;
};
// The whole degrees 0 to 90. The integer cosine is floor(sqrt(4096^2 - sine^2)).
extern const SinCos16 g_sinCosTable[91];
extern const SinCosF g_sinCosTableF[91];

// An object's orientation: an axis (4096 = 1.0) and an angle in arc-minutes.
struct Orientation {
  i16 x = 0;
  i16 y = 0;
  i16 z = 4096;
  i16 angle = 0;
};

// Writes or reads the four fields (x, y, z, angle) with Int16; reading changes the
// record only when all four were read.
void PersistOrientation(IPersistStream* stream, Orientation* orientation);

void SinCosDeg(i32 angle, i32& sine, i32& cosine);
i32 SinDeg(i32 angle);
i32 CosDeg(i32 angle);
void SinCosDegF(i32 angle, float& sine, float& cosine);
// Whole degrees -90 to 90 of a sine value (4096 = 1.0), from the integer table.
i32 ArcSinDeg(i32 sine);

double Atan(double x);
// Angle of (x, y) in radians, -pi to pi; 0 for a vector shorter than 1e-8.
double Atan2(double y, double x);
double ArcSin(double x);
double ArcCos(double x);

// Direction from b to a in whole degrees, 0 to 359.
i32 CalcOrientationAngle(const Point& a, const Point& b);

float FastInvSqrt(float x);

// Rotates p about the axis by the angle whose sine and cosine are given.
Point RotateAroundAxis(const Point& axis, const Point& p, float sine, float cosine);
Point RotateAroundAxisDeg(const Point& p, const Point& axis, i32 angle);

// Rotation 1 followed by rotation 2, angles in arc-minutes. The result axis has
// length 4096 and a z of 0 or more; the sense of rotation is in the angle's sign.
void ComposeRotations(const Point& axis1, i32 angle1, const Point& axis2, i32 angle2, Point& axisOut,
                      i32& angleOut);
void ComposeAnglesDeg(i32 angle1, i32 angle2, const Point& axis1, const Point& axis2, i32& angleOut,
                      Point& axisOut);
// B expressed in A's frame: the rotation that applies B first, then A
// (ComposeRotations(B, A)). Angles in arc-minutes.
void RelativeOrientation(const Point& axisA, i32 angleA, const Point& axisB, i32 angleB, Point& axisOut,
                         i32& angleOut);
// The orientation of an axis and an angle from a composition; an angle beyond
// the 16-bit field drops its whole turns, which leaves the rotation the same.
Orientation MakeOrientation(const Point& axis, i32 angle);
// o2 followed by o1.
Orientation ComposeOrientations(const Orientation& o1, const Orientation& o2);

// Spherical interpolation between two axes; t is 0 to 4096.
Point SlerpAxis(const Point& a, const Point& b, i32 t);
Point NormalizeTo4096(const Point& v);

}  // namespace QTK
