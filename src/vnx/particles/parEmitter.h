// The plain emitter: the behaviour that creates particles at a rate scaled by
// the particle detail setting and the distance to the camera, with a cap on
// the particles alive, and the render settings of everything it emits.
#pragma once
#include <string>

#include "vnx/particles/parBehavior.h"

namespace VNX {
namespace Particles {

// What the particle renderer draws an emitter's particles with.
struct EmitterRenderInfo {
  i32 blendMode = 0;  // "blend" 0, "add" 1, "blend-and-add" 2, "overlay" 3
  std::string texture;
  std::string normalMap;
  i32 framesX = 1;  // texture-atlas columns, 1..127
  i32 framesY = 1;  // texture-atlas rows, 1..127
  bool global = false;  // particles live in world space
  bool constDir = false;
  bool viewDependentOpacity = false;
  QTK::Vector3F constDirection;
  i32 drawOrder = 0;  // 0..10
};

class PlainEmitter : public BehaviorOf<PlainEmitter> {
 public:
  int GetKind() const override { return kKindEmitter; }
  const char* GetName() const override { return "emitter"; }
  void CopyFrom(const Behavior& other) override;
  void ReadXml(QTK::IXmlElement* element) override;
  void Prepare() override;
  void Emit(std::vector<Particle>& particles, int buf, i32 elapsed) override;
  void OnParticleRemoved() override { liveCount -= 1; }
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) override;
  i32 GetWarmUpTime() const override;
  EmitterRenderInfo* GetRenderInfo() override { return &renderInfo; }
  void SetRenderInfo(const EmitterRenderInfo& info) override { renderInfo = info; }

  // Recomputes the cached rate when the detail setting, the distance level or
  // the modifier changed.
  void UpdateEmissionRate();
  // How many particles the step `elapsed` steps after the system started makes
  // (advances the fraction accumulator).
  i32 EmissionCount(i32 elapsed);
  // Gives one new particle its birth values in state buf (and copies it to the
  // other state).
  void InitNewParticle(Particle& p, int buf, i32 elapsed) const;

  bool enabled = true;
  i32 liveCount = 0;
  i32 maxLiveCount = 0;
  float partsPerSec = 0;
  float detailRate = 0;
  i32 detailSeen = -1;
  float lodModifier = 1.0f;
  float lodModifierSeen = 1.0f;
  float lodLevel = -1.0f;
  float lodLevelSeen = -1.0f;
  i32 wholePerSecond = 0;
  float fracPerSecond = 0;
  float fracAccum = 0;
  i32 lifetimeMin = 0;
  i32 lifetimeMax = 0;
  QTK::Vector3F pos;
  float sizeMin = 0, sizeMax = 0;
  i32 alphaMin = 0, alphaMax = 0;
  float angleMin = 0, angleMax = 0;
  QTK::Vector3F worldPos;
  EmitterRenderInfo renderInfo;

 private:
  void SetRate(float rate);
  bool worldKnown = false;  // set by the first TransformToWorld
};

}  // namespace Particles
}  // namespace VNX
