#include "vnx/device/cfg/reSceneVars.h"

#include "vnx/device/cfg/reRenderVars.h"
#include "zmb/map/mpSceneParams.h"

namespace VNX {

namespace {

// Wrapping multiplication: a variable is any 32-bit value a script set.
QTK::i32 Times(QTK::i32 v, QTK::i32 k) {
  return static_cast<QTK::i32>(static_cast<QTK::u32>(v) * static_cast<QTK::u32>(k));
}

ColorRamp Channels(QTK::i32 color) {
  const auto c = static_cast<QTK::u32>(color);
  return ColorRamp::Constant(static_cast<QTK::i32>((c >> 16) & 0xFF), static_cast<QTK::i32>((c >> 8) & 0xFF),
                             static_cast<QTK::i32>(c & 0xFF), static_cast<QTK::i32>(c >> 24));
}

}  // namespace

void FillSceneRenderParams(ZMB::SceneParams& p) {
  QTK::CriticalSection::Scoped lock(p.GetLock());
  p.fogStart = IntRamp::Constant(Times(Var::FogStart.Get(), 100));
  p.fogEnd = IntRamp::Constant(Times(Var::FogEnd.Get(), 100));
  p.farZ = IntRamp::Constant(Times(Var::FarZ.Get(), 100));
  p.shadowDarkness = IntRamp::Constant(Var::ShadowDarkness.Get());
  p.sunWidthAngle = IntRamp::Constant(Times(Var::SunWidthAngle.Get(), 1000));
  p.sunHeightAngle = IntRamp::Constant(Times(Var::SunHeightAngle.Get(), 1000));
  p.fogColor = Channels(Var::FogColor.Get());
  p.sunColor = Channels(Var::SunColor.Get());
  p.sunBackColor = Channels(Var::SunBackColor.Get());
  p.skyColor = Channels(Var::SkyColor.Get());
  p.skybox = Var::Skybox.Get();
  // The engine hands a changed sky name to the sky: a new realm's is new.
  p.skyboxChanged = true;
}

}  // namespace VNX
