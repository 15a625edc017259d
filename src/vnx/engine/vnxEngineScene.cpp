// The scene environment of each build: the realm's light settings evaluated at
// the render time into the main parameter block and the camera, and the two
// wind vectors that animate trees and grass.
#include <cmath>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/sky/skSkyCylinder.h"
#include "vnx/math/vnxGeometry.h"
#include "zmb/app/game/appGame.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpSceneParams.h"
#include "zmb/obj/obGameSession.h"

namespace VNX {

namespace {

Vector4F ColorVector(u32 argb) {
  const float k = 1.0f / 255.0f;
  return {float((argb >> 16) & 0xFF) * k, float((argb >> 8) & 0xFF) * k, float(argb & 0xFF) * k,
          float(argb >> 24) * k};
}

// (sin a / 4096, cos a / 4096, -sin a / 4096, 0) for a = period x T (a 32-bit
// product that wraps) x 0.001; zero when the wind is off.
Vector4F WindVector(bool on, i32 period, i32 t) {
  if (!on) return {0.0f, 0.0f, 0.0f, 0.0f};
  const i32 product = static_cast<i32>(static_cast<u32>(period) * static_cast<u32>(t));
  const float a = static_cast<float>(product) * 0.001f;
  const float s = std::sin(a) / 4096.0f;
  return {s, std::cos(a) / 4096.0f, -s, 0.0f};
}

}  // namespace

void Engine::ApplySceneParams() {
  ZMB::Realm* realm = GetCurrentRealm();
  ZMB::SceneParams* sp = realm ? realm->GetSceneParams() : nullptr;
  if (!sp || !params) return;
  const i32 x = renderTime;
  QTK::CriticalSection::Scoped hold(sp->GetLock());
  RenderParams& p = *params;
  const float d = Var::DistanceModifier.Get() * 0.0001f;
  // 1. Whether the height fog moved since the last build.
  const float hfStart = static_cast<float>(sp->heightFogStart.Get(x)) * 0.01f;
  const float hfEnd = static_cast<float>(sp->heightFogEnd.Get(x)) * 0.01f;
  const float hfDensity = static_cast<float>(sp->heightFogDensity.Get(x)) * 0.01f;
  heightFogChanged = p.GetFloat(RenderParams::kHeightFogStart) != hfStart ||
                     p.GetFloat(RenderParams::kHeightFogEnd) != hfEnd ||
                     p.GetFloat(RenderParams::kHeightFogDensity) != hfDensity;
  // 2.
  p.SetFloat(RenderParams::kFogStart, static_cast<float>(sp->fogStart.Get(x)) * d);
  p.SetFloat(RenderParams::kFogEnd, static_cast<float>(sp->fogEnd.Get(x)) * d);
  const float farZ = static_cast<float>(sp->farZ.Get(x)) * d;
  p.SetFloat(RenderParams::kFarZ, farZ);
  // 3. The remainder keeps the dividend's sign.
  p.SetFloat(RenderParams::kTime, static_cast<float>(GetSessionAnimTime() % 8192) / 8192.0f);
  // 4.
  p.SetFloat(RenderParams::kShadowDarkness, static_cast<float>(sp->shadowDarkness.Get(x)) * 0.01f);
  // 5.
  const u32 fog = sp->fogColor.Get(x);
  p.SetColor(RenderParams::kFogColor, fog);
  // 6.
  p.SetFloat(RenderParams::kHeightFogStart, hfStart);
  p.SetFloat(RenderParams::kHeightFogEnd, hfEnd);
  p.SetFloat(RenderParams::kHeightFogDensity, hfDensity);
  // 7.
  p.SetColor(RenderParams::kHeightFogColor, sp->heightFogColor.Get(x));
  // 8.
  p.SetVector(RenderParams::kDebugConst,
              {static_cast<float>(sp->shaderDebug[0].Get(x)) * 0.001f,
               static_cast<float>(sp->shaderDebug[1].Get(x)) * 0.001f,
               static_cast<float>(sp->shaderDebug[2].Get(x)) * 0.001f,
               static_cast<float>(sp->shaderDebug[3].Get(x)) * 0.001f});
  // 9.
  const Vector4F sun = ColorVector(Var::DisableSunColor.Get() ? 0u : sp->sunColor.Get(x));
  const Vector4F back = ColorVector(Var::DisableBackColor.Get() ? 0u : sp->sunBackColor.Get(x));
  const Vector4F sky = ColorVector(Var::DisableSkyColor.Get() ? 0u : sp->skyColor.Get(x));
  p.SetVector(RenderParams::kSunColor, sun);
  p.SetVector(RenderParams::kSunBackColor, back);
  p.SetVector(RenderParams::kSkyColor, sky);
  // 10.
  p.SetVector(RenderParams::kSunRealColor,
              {2.0f * sun.x - sky.x, 2.0f * sun.y - sky.y, 2.0f * sun.z - sky.z, 2.0f * sun.w - sky.w});
  p.SetVector(RenderParams::kSunRealBackColor, {back.x - sky.x, back.y - sky.y, back.z - sky.z, back.w - sky.w});
  // 11.
  Vector4F dir;
  SunDirection(static_cast<float>(sp->sunWidthAngle.Get(x)) * 0.001f,
               static_cast<float>(sp->sunHeightAngle.Get(x)) * 0.001f, dir);
  p.SetVector(RenderParams::kSunDirWorld, dir);
  // 12. The clear colour is the fog's.
  SetClearColor(fog);
  // 13. The camera's planes and fields of view.
  if (camera) {
    camera->zFar = farZ;
    camera->zNear = Var::NearZ.Get();
    const float h = Var::FovAngle.Get() * 3.14159265358979f / 180.0f;
    i32 w = 0, ht = 0;
    GetOutputSize(w, ht);
    const float aspect = ht != 0 ? static_cast<float>(w) / static_cast<float>(ht) : 1.0f;
    camera->fovX = h;
    camera->aspect = aspect;
    camera->fovY = 2.0f * std::atan(std::tan(h * 0.5f) / aspect);
    camera->UpdateProjection();
  }
  // 14. A changed sky name goes to the sky and to the water's surface texture.
  if (sp->skyboxChanged) {
    if (this->sky) this->sky->SetTexture(sp->skybox.c_str(), sp->skyboxFadeTime);
    if (terrain) terrain->SetWaterTexture(sp->skybox.c_str(), sp->skyboxFadeTime);
    sp->skyboxChanged = false;
  }
  // 15. The pending texture of the parameter block.
  if (sp->cubeMapSwitchTime != 0 && sp->cubeMapSwitchTime <= x) {
    p.SetTexture(sp->cubeMap.c_str());
    sp->cubeMapSwitchTime = 0;
  }
}

void Engine::UpdateWind() {
  if (!params) return;
  const i32 t = Var::WindGameTime.Get() != 0 ? GetSessionGameTime() : GetSessionAnimTime();
  params->SetVector(RenderParams::kSceneGrassWindSinCos,
                    WindVector(Var::GrassWind.Get() != 0, Var::GrassWindPeriod.Get(), t));
  params->SetVector(RenderParams::kSceneTreeWindSinCos,
                    WindVector(Var::TreeWind.Get() != 0, Var::TreeWindPeriod.Get(), t));
}

}  // namespace VNX
