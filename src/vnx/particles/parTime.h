// The particle clock's fixed step: steps per second, the step length and the
// fast-shutdown time, taken once from the engine variables when particle
// loading begins, and the conversions of file times into whole steps.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace VNX {
namespace Particles {

namespace Detail {
extern QTK::i32 g_stepRate;
extern float g_stepSeconds;
extern QTK::i32 g_shutdownMs;
}  // namespace Detail

// Steps per second (8 unless "vnx.ParticlesFPS" said otherwise at loading).
inline QTK::i32 GetStepRate() { return Detail::g_stepRate; }
// 1 / steps per second, in single precision.
inline float GetStepSeconds() { return Detail::g_stepSeconds; }
// Milliseconds a particle may still live after a fast shutdown.
inline QTK::i32 GetShutdownMs() { return Detail::g_shutdownMs; }

// Sets the step rate (a rate below 1 is logged and replaced by 8) and the
// shutdown time; the loader does this from the engine variables.
void SetStepTiming(QTK::i32 stepsPerSecond, QTK::i32 shutdownMs);

// A time in seconds as whole steps: exactly -1 stays -1 (not set, open);
// anything else is trunc(seconds / step length) in single precision, saturated
// to the 32-bit range (NaN gives 0).
QTK::i32 SecondsToSteps(float seconds);

// A 64-bit result narrowed to 32 bits, saturating at the limits.
inline QTK::i32 Saturate32(QTK::i64 v) {
  if (v > 2147483647LL) return 2147483647;
  if (v < -2147483648LL) return static_cast<QTK::i32>(0x80000000u);
  return static_cast<QTK::i32>(v);
}

}  // namespace Particles
}  // namespace VNX
