// A realm's scene parameters: fog, far plane, shadow darkness, sun angles and
// colours, sky and height fog, post-processing and shader debug values, each a
// ramp on the game clock, and the skybox and environment cube map names. The
// scripts change them gradually; the renderer reads them every frame. Every
// access holds the record's lock (after the global Lua lock where both are held).
#pragma once
#include <string>

#include "qtk/sys/crUtil.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "vnx/math/vnxRamp.h"

namespace ZMB {

class SceneParams : public QTK::IPersistent {
 public:
  static constexpr QTK::u32 kClassId = QTK::FourCC("sprm");

  // The record of a new realm: its defaults (fog 50 to 200, far Z 500, shadow
  // darkness 50, sun height 70 degrees, height fog start 1, white colours).
  static SceneParams* CreateForRealm();
  // What fills a new realm's record after its defaults (the renderer installs
  // its variables); null leaves the defaults.
  using NewRealmFiller = void (*)(SceneParams&);
  static void SetNewRealmFiller(NewRealmFiller filler);
  // The reading constructor's record: every ramp 0 except the colour channels,
  // which are 255; empty names, times 0, flags false.
  SceneParams();
  ~SceneParams() override;

  // Registers 'sprm' with the persistence factory (done at start-up).
  static void RegisterClass();

  // Both directions. The fog, sun, sun back and sky colours are not part of the
  // saved record; the cube map name is only from save format version 2 on.
  // Reading sets the skybox-changed flag and clears the two times.
  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return kClassId; }

  QTK::CriticalSection& GetLock() { return m_lock; }

  // Stores the skybox name and the fade time and sets the skybox-changed flag.
  void SetSkybox(const std::string& name, QTK::i32 fadeTime);
  // Stores the cube map name; the renderer loads it at now + duration / 2.
  void SetCubeMap(const std::string& name, QTK::i32 duration, QTK::i32 now);

  VNX::IntRamp fogStart;
  VNX::IntRamp fogEnd;
  VNX::IntRamp farZ;
  VNX::IntRamp shadowDarkness;
  VNX::IntRamp sunWidthAngle;   // thousandths of a degree
  VNX::IntRamp sunHeightAngle;  // thousandths of a degree
  VNX::IntRamp heightFogStart;
  VNX::IntRamp heightFogEnd;
  VNX::IntRamp heightFogDensity;
  VNX::IntRamp postParams[4];
  VNX::IntRamp shaderDebug[4];
  VNX::ColorRamp fogColor;
  VNX::ColorRamp sunColor;
  VNX::ColorRamp sunBackColor;
  VNX::ColorRamp skyColor;
  VNX::ColorRamp heightFogColor;
  std::string skybox;
  QTK::i32 skyboxFadeTime = 0;
  bool skyboxChanged = false;
  std::string cubeMap;
  QTK::i32 cubeMapSwitchTime = 0;  // game time of the pending cube-map load; 0 none

 private:
  QTK::CriticalSection m_lock;
};

}  // namespace ZMB
