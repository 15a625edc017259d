// The particle record that the particle systems, their behaviours and the
// particle renderer share, and the fixed step that integrates one particle.
#pragma once
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/particles/parTime.h"

namespace VNX {
namespace Particles {

using QTK::i32;
using QTK::i64;
using QTK::u64;
using QTK::i8;
using QTK::u32;
using QTK::u8;

// One kinematic state of a particle: thirteen 4-byte fields.
struct ParticleState {
  QTK::Vector3F pos;   // renderer units, local space unless the particle is world-space
  QTK::Vector3F axis;  // facing axis (unit vector)
  QTK::Vector3F vel;   // renderer units per second
  float size = 0;      // quad edge length in renderer units
  float angle = 0;     // degrees
  float angVel = 0;    // degrees per second
  u32 color = 0;       // 0xAARRGGBB
};
static_assert(sizeof(ParticleState) == 52);

// One particle. The system's buffer index k names the state block holding the
// newest complete state between steps; a step writes block 1 - k.
struct Particle {
  ParticleState state[2];
  i32 birthStep = 0;    // system step at emission
  i32 lifeSteps = 0;    // life length in steps; 0 lives until removed
  i32 ageSteps = 0;     // steps lived
  float startSize = 0;  // size drawn at birth by the resize behaviour
  u32 birthColor = 0;   // colour kept from birth
  float angVelDelta = 0;
  u32 bins = 0;          // bins of the emitter (bits 0..8 for a..i)
  i8 emitterIndex = 0;   // index of the emitting behaviour in its system
  i8 group = 0;          // render group of the emitter
  i8 frameX = 0;         // texture-atlas column
  i8 frameY = 0;         // texture-atlas row
  u8 worldSpace = 0;     // pos is in world space
  float surfaceOffset = 0;
  u32 faceFlags = 0;     // 0 camera-facing quad; set again by facing behaviours every step
};

// Advances the particle by one fixed step from state c into state 1 - c: 1 when
// it has expired (its finite life is used up; nothing is changed), else 0.
inline int StepParticle(int c, Particle& p) {
  if (p.lifeSteps != 0 && p.ageSteps >= p.lifeSteps) return 1;
  const ParticleState& from = p.state[c];
  ParticleState& to = p.state[1 - c];
  to = from;
  to.pos = from.pos + from.vel * GetStepSeconds();
  to.angle = from.angle + from.angVel * GetStepSeconds();
  p.ageSteps = QTK::Detail::WrapAdd(p.ageSteps, 1);
  p.faceFlags = 0;
  return 0;
}

}  // namespace Particles
}  // namespace VNX
