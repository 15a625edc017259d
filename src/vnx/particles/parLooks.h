// The appearance behaviours: size, colour (RGB or hue, saturation and
// brightness), fading, spin and texture-atlas frames over a particle's life.
// A particle without a lifetime keeps its birth values.
#pragma once
#include <string>

#include "vnx/particles/parBehavior.h"

namespace VNX {
namespace Particles {

// "my:texture-anim": "random" 0, "cycle" 1, "pingpong" 2, "cycleonce" 3, any other text 0.
enum AnimMode : i32 { kAnimRandom = 0, kAnimCycle = 1, kAnimPingpong = 2, kAnimCycleOnce = 3 };
i32 ParseAnimMode(const std::string& text);

// "my:r" hue in degrees, "my:g" saturation and "my:b" brightness in percent,
// packed as hue << 20 | saturation << 10 | brightness (each 0..1023).
bool ReadHsbColorParam(QTK::IXmlElement* e, QTK::StringId name, u32& out);

// Copies the parameters of the same class on top of the base fields. World
// copies are not copied; until the behaviour's first TransformToWorld they
// follow the local values (WorldFromLocal).
template <class Derived>
class ParamsBehavior : public BehaviorOf<Derived> {
 public:
  void CopyFrom(const Behavior& other) override {
    Behavior::CopyFrom(other);
    if (const auto* o = dynamic_cast<const Derived*>(&other)) {
      auto* self = static_cast<Derived*>(this);
      self->params = o->params;
      if (!worldKnown) self->WorldFromLocal();
    }
  }
  void WorldFromLocal() {}

 protected:
  bool worldKnown = false;  // set by the first TransformToWorld
};

class Resize : public ParamsBehavior<Resize> {
 public:
  int GetKind() const override { return kKindBirthAndUpdate; }
  const char* GetName() const override { return "resize"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    float startSizeMin = 0, startSizeMax = 0;
    float midSize = 0;
    float midSizePos = -1;  // -1: no mid point
    float endSize = 0;
  } params;
};

class Colorize : public ParamsBehavior<Colorize> {
 public:
  int GetKind() const override { return kKindBirthAndUpdate; }
  const char* GetName() const override { return "colorize"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    u32 startColorMin = 0, startColorMax = 0, midColor = 0, endColor = 0;
    i32 colorType = 0;
    float midPos = 0;
    // Channels red, green, blue of min, max, mid and end.
    i32 minRgb[3] = {}, maxRgb[3] = {}, midRgb[3] = {}, endRgb[3] = {};
    i32 mode = 0;
    i32 midFixed = 1, restFixed = 2047;  // 2048 = the whole life
  } params;
};

class ColorizeHsb : public ParamsBehavior<ColorizeHsb> {
 public:
  int GetKind() const override { return kKindBirthAndUpdate; }
  const char* GetName() const override { return "colorize-hsb"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    u32 startColorMin = 0, startColorMax = 0, midColor = 0, endColor = 0;
    i32 colorType = 0;
    float midPos = 0;
    // Hue, saturation, brightness of min, max, mid and end.
    i32 minHsb[3] = {}, maxHsb[3] = {}, midHsb[3] = {}, endHsb[3] = {};
    i32 mode = 0;
  } params;
};

class FadeInOut : public ParamsBehavior<FadeInOut> {
 public:
  int GetKind() const override { return kKindBirthAndUpdate; }
  const char* GetName() const override { return "fade-in-out"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    float fadeInTime = 0, fadeOutTime = 0;  // seconds
    float fadeInAlpha = 0, fadeOutAlpha = 0;
    i32 fadeInSteps = 0, fadeOutSteps = 0, fadeSteps = 0;
    i32 inAlpha = 0, outAlpha = 0, alphaChange = 0;
  } params;
};

class Rotate : public ParamsBehavior<Rotate> {
 public:
  int GetKind() const override { return kKindBirthAndUpdate; }
  const char* GetName() const override { return "rotate"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    // Revolutions per minute as read, degrees per second after Prepare.
    float startRpmMin = 0, startRpmMax = 0, endRpmMin = 0, endRpmMax = 0;
  } params;
};

class TexturePickFrame : public ParamsBehavior<TexturePickFrame> {
 public:
  int GetKind() const override { return kKindBirth; }
  const char* GetName() const override { return "texture-pick-frame"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override { params.frameCounter = 0; }
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  struct {
    i32 animMode = kAnimRandom;
    i32 frameCounter = 0;
  } params;
};

class TextureAnimate : public ParamsBehavior<TextureAnimate> {
 public:
  int GetKind() const override { return kKindUpdate; }
  const char* GetName() const override { return "texture-animation"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    i32 animMode = kAnimRandom;
    i32 framesPerSecond = 0;
  } params;
};

}  // namespace Particles
}  // namespace VNX
