/*
 * Creates an emitter's particles at a steady rate and gives them their birth values. ReadXml fills
 * the parameters and Prepare clamps them before the first Emit. Emit asks EmissionCount for the
 * step's share, which first refreshes the cached rate through UpdateEmissionRate; TransformToWorld
 * supplies the distance level behind that rate and the world emission point. liveCount carries the
 * cap from step to step: Emit raises it and OnParticleRemoved lowers it.
 */
#include "vnx/particles/parEmitter.h"

#include <algorithm>
#include <cmath>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/particles/parManager.h"
#include "vnx/particles/parNames.h"
#include "vnx/particles/parRenderObj.h"

namespace VNX {
namespace Particles {

// The cached rate goes over together with detailSeen, so a copy does not recompute it for the same
// detail setting. liveCount and the distance levels are left out, since they belong to each
// emitter's own particles and place.
void PlainEmitter::CopyFrom(const Behavior& other) {
  Behavior::CopyFrom(other);
  const auto* o = dynamic_cast<const PlainEmitter*>(&other);
  if (!o) return;
  enabled = o->enabled;
  lodModifier = o->lodModifier;
  detailSeen = o->detailSeen;
  maxLiveCount = o->maxLiveCount;
  detailRate = o->detailRate;
  partsPerSec = o->partsPerSec;
  wholePerSecond = o->wholePerSecond;
  fracPerSecond = o->fracPerSecond;
  fracAccum = o->fracAccum;
  lifetimeMin = o->lifetimeMin;
  lifetimeMax = o->lifetimeMax;
  pos = o->pos;
  renderInfo = o->renderInfo;
  sizeMin = o->sizeMin;
  sizeMax = o->sizeMax;
  alphaMin = o->alphaMin;
  alphaMax = o->alphaMax;
  angleMin = o->angleMin;
  angleMax = o->angleMax;
  // Until the first world matrix the emission point is the local one.
  if (!worldKnown) worldPos = pos;
}

void PlainEmitter::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadBoolParam(e, Name(kNameEnabled), enabled);
  ReadIntParam(e, Name(kNameMaxLiveCount), maxLiveCount);
  ReadFloatParam(e, Name(kNamePartsPerSec), partsPerSec);
  ReadLifetimeParam(e, lifetimeMin, lifetimeMax);
  ReadVectorParam(e, Name(kNamePos), pos);
  ReadRangeParam(e, Name(kNameSize), sizeMin, sizeMax);
  ReadAlphaRangeParam(e, alphaMin, alphaMax);
  ReadRangeParam(e, Name(kNameStartAngle), angleMin, angleMax);
  ReadStringParam(e, Name(kNameTexture), renderInfo.texture);
  ReadStringParam(e, Name(kNameNormalmap), renderInfo.normalMap);
  std::string shader;
  // The position in the table is the blendMode value, so the order must stay: "add" gives 1. An
  // unknown text leaves the mode unchanged.
  if (ReadStringParam(e, Name(kNameShader), shader)) {
    static const char* const kModes[] = {"blend", "add", "blend-and-add", "overlay"};
    for (int i = 0; i < 4; ++i) {
      if (shader == kModes[i]) renderInfo.blendMode = i;
    }
  }
  ReadIntParam(e, Name(kNameTexFramesX), renderInfo.framesX);
  ReadIntParam(e, Name(kNameTexFramesY), renderInfo.framesY);
  ReadIntParam(e, Name(kNameDrawOrder), renderInfo.drawOrder);
  ReadBoolParam(e, Name(kNameGlobal), renderInfo.global);
  ReadBoolParam(e, Name(kNameViewDependentOpacity), renderInfo.viewDependentOpacity);
  ReadFloatParam(e, Name(kNameLodModifier), lodModifier);
}

void PlainEmitter::Prepare() {
  UpdateEmissionRate();
  maxLiveCount = std::max(maxLiveCount, 0);
  if (!(partsPerSec > 0)) partsPerSec = 0;
  // Written so that NaN becomes 0.
  lodModifier = lodModifier > 0 ? std::min(lodModifier, 1.0f) : 0.0f;
  lifetimeMin = std::max(lifetimeMin, 0);
  lifetimeMax = std::max(lifetimeMax, 0);
  if (!(sizeMin > 0)) sizeMin = 0;
  if (!(sizeMax > 0)) sizeMax = 0;
  alphaMin = std::clamp(alphaMin, 0, 255);
  alphaMax = std::clamp(alphaMax, 0, 255);
  renderInfo.drawOrder = std::clamp(renderInfo.drawOrder, 0, 10);
  // Frame numbers are 8-bit fields of the particle.
  renderInfo.framesX = std::clamp(renderInfo.framesX, 1, 127);
  renderInfo.framesY = std::clamp(renderInfo.framesY, 1, 127);
  worldPos = pos;
}

// A rate of 2.5 becomes 2 whole particles and a fraction of 0.5 per second. An infinite rate makes
// the difference NaN, which the check turns into 0. The accumulator restarts with every new rate.
void PlainEmitter::SetRate(float rate) {
  const double whole = std::floor(static_cast<double>(rate));
  wholePerSecond = QTK::SaturatingTrunc(whole);
  fracPerSecond = static_cast<float>(rate - whole);
  if (!(fracPerSecond == fracPerSecond) || fracPerSecond < 0 || fracPerSecond >= 1) fracPerSecond = 0;
  fracAccum = fracPerSecond;
}

void PlainEmitter::UpdateEmissionRate() {
  const i32 detail = GetDetail();
  const i32 stepRate = GetStepRate();
  if (detailSeen != detail) {
    detailSeen = detail;
    float rate = partsPerSec;
    // The test estimates how many particles are alive at once; only above 12 does the detail
    // percentage thin them, and never below the rate that sustains about 12. At 20 steps a second,
    // a lifetime of 40 steps and 10 per second give 20 alive; detail 50 asks for 5 per second, but
    // the floor 20 * 12 / 40 raises it to 6.
    if (lifetimeMax != 0 && static_cast<float>(lifetimeMax) * partsPerSec / static_cast<float>(stepRate) > 12.0f) {
      rate = static_cast<float>(detail) * partsPerSec * 0.01f;
      const float floorRate = static_cast<float>((static_cast<i64>(stepRate) * 12) / lifetimeMax);
      if (rate < floorRate) rate = floorRate;
    }
    detailRate = rate;
    if (lodLevelSeen >= 0) rate = rate * lodLevelSeen;
    SetRate(rate);
  }
  // The distance step waits until the first TransformToWorld has given a level.
  if (lodLevel != -1.0f) {
    const float moved = lodLevelSeen - lodLevel;
    // Small changes of level are ignored, because each SetRate restarts the accumulator. Reaching
    // exactly 0 counts however small the change, or a distant emitter would keep its last low
    // rate. Level 0.4 with modifier 0.5 gives 1 - 0.6 * 0.5 = 0.7 of detailRate.
    if (moved > 0.1f || moved < -0.1f || (lodLevelSeen != lodLevel && lodLevel == 0) ||
        lodModifierSeen != lodModifier) {
      const float rate = (1.0f - (1.0f - lodLevel) * lodModifier) * detailRate;
      lodLevelSeen = lodLevel;
      lodModifierSeen = lodModifier;
      SetRate(rate);
    }
  }
}

// Spreads n particles over the steps of a second: the differences of n * phase / stepRate add up
// to n. With n = 3 and 20 steps they fall on phases 6, 13 and 19. The accumulator changes only at
// phase 0, so it must be called once per step; a fraction of 0.5 adds one particle in every other
// second.
i32 PlainEmitter::EmissionCount(i32 elapsed) {
  UpdateEmissionRate();
  const i64 stepRate = GetStepRate();
  const i64 phase = static_cast<i64>(elapsed) % stepRate;
  i64 n = wholePerSecond;
  if (fracAccum >= 1.0f) {
    if (phase == 0)
      fracAccum -= 1.0f;
    else
      n += 1;
  }
  if (phase == 0) fracAccum += fracPerSecond;
  i64 count = (n * (phase + 1)) / stepRate - (n * phase) / stepRate;
  // With 95 alive, 10 due and a cap of 100, 5 are made; a cap of 0 stops emission.
  if (static_cast<i64>(liveCount) + count >= maxLiveCount) count = static_cast<i64>(maxLiveCount) - liveCount;
  return count < 0 ? 0 : static_cast<i32>(count);
}

void PlainEmitter::InitNewParticle(Particle& p, int buf, i32 elapsed) const {
  p.emitterIndex = static_cast<i8>(index);
  p.group = static_cast<i8>(group);
  p.birthStep = elapsed;
  p.bins = bins;
  p.lifeSteps = RandomInt(lifetimeMin, lifetimeMax);
  p.frameX = 0;
  p.frameY = 0;
  p.worldSpace = renderInfo.global ? 1 : 0;
  ParticleState& s = p.state[buf];
  s.pos = renderInfo.global ? worldPos : pos;
  s.axis = {0, 0, 1};
  s.size = RandomFloat(sizeMin, sizeMax);
  const u32 alpha = static_cast<u32>(RandomInt(alphaMin, alphaMax)) & 0xFF;
  s.color = (alpha << 24) | 0x00FFFFFFu;
  s.angle = RandomFloat(angleMin, angleMax);
  s.vel = {0, 0, 0};
  s.angVel = 0;
  // Updates read state buf and write state 1 - buf, so both must start out with the birth values.
  p.state[1 - buf] = s;
  p.birthColor = s.color;
}

void PlainEmitter::Emit(std::vector<Particle>& particles, int buf, i32 elapsed) {
  if (!enabled) return;
  const i32 count = EmissionCount(elapsed);
  if (count == 0) return;
  const size_t first = particles.size();
  particles.resize(first + static_cast<size_t>(count));
  // The bound is fixed before the loop, so particles appended by birth behaviours are not
  // initialised again here.
  for (size_t i = first; i < first + static_cast<size_t>(count); ++i) {
    InitNewParticle(particles[i], buf, elapsed);
    // Birth behaviours may append particles; the record is found again by index.
    if (owner) owner->OnParticleBorn(particles[i], buf);
  }
  liveCount = Saturate32(static_cast<i64>(liveCount) + count);
}

void PlainEmitter::TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) {
  worldKnown = true;
  const QTK::Vector4F w = QTK::Transform(pos, world);
  worldPos = {w.x, w.y, w.z};
  const QTK::Vector3F t = view.Row3(3);
  // The camera position is the view translation taken back through the rotation, which holds for a
  // view matrix without scale.
  const QTK::Vector3F camera = {-(t.x * view.m[0][0] + t.y * view.m[0][1] + t.z * view.m[0][2]),
                                -(t.x * view.m[1][0] + t.y * view.m[1][1] + t.z * view.m[1][2]),
                                -(t.x * view.m[2][0] + t.y * view.m[2][1] + t.z * view.m[2][2])};
  const float d = QTK::Length3(camera - worldPos);
  const float modifier = Var::DistanceModifier.Get();
  const float nearDistance = modifier * Var::ParticleMinLODDistance.Get() * 0.01f;
  const float farDistance = Var::ParticleMaxLODDistance.Get() * modifier * 0.01f;
  const float f = (d - nearDistance) / (farDistance - nearDistance);
  // The level is 1 up to the near distance and 0 from the far one: with near 20 and far 60, a
  // distance of 30 gives 0.75.
  lodLevel = f < 0 ? 1.0f : 1.0f - std::min(f, 1.0f);
}

// One longest lifetime in milliseconds: 40 steps at 20 a second give 2000. The product is formed
// in 64 bits to avoid overflow.
i32 PlainEmitter::GetWarmUpTime() const {
  if (lifetimeMax == 0) return 3000;
  return Saturate32(static_cast<i64>(lifetimeMax) * 1000 / GetStepRate());
}

}  // namespace Particles
}  // namespace VNX
