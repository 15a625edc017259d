/*
 * Orients particles by writing an axis into their state and setting a face flag that says how to
 * use it. Birth methods write state buf, while per-step methods write state 1 - buf and set the
 * flag anew. One behaviour works on emitters instead, through their render settings.
 */
#include "vnx/particles/parFacing.h"

#include "qtk/sys/math/crIntersect.h"
#include "qtk/sys/math/crPoint.h"
#include "vnx/particles/parEmitter.h"
#include "vnx/particles/parNames.h"
#include "vnx/particles/parRenderObj.h"
#include "zmb/map/mpTerrain.h"

namespace VNX {
namespace Particles {

namespace {
// Position to whole hundredths, truncated: 1.5 gives 150. The added 0.1 keeps a product that lands
// just under a whole number from losing one.
i32 WorldUnits(float v) { return QTK::SaturatingTrunc(static_cast<double>(v * 100.0f + 0.1f)); }
}  // namespace

// The zero test comes first because a zero vector has no direction to normalise.
QTK::Vector3F FacingAxis(const QTK::Vector3F& v) {
  if (QTK::Dot3(v, v) == 0) return {0, 0, 1};
  return QTK::Normalize3(v);
}

// Uses the velocity as the behaviours run so far in this step have left it.
void FaceMovement::UpdateParticle(Particle& p, int buf, RenderObj&) {
  ParticleState& s = p.state[1 - buf];
  s.axis = FacingAxis(s.vel);
  p.faceFlags |= kFaceAxis;
}

void FacePoint::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadVectorParam(e, Name(kNameCenter), params.center);
}

void FacePoint::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  ParticleState& s = p.state[buf];
  s.axis = FacingAxis(params.center - s.pos);
  p.faceFlags |= kFaceAxis;
}

void FacePoint::UpdateParticle(Particle& p, int buf, RenderObj&) {
  // Toward the centre from where the particle was at the start of the step.
  p.state[1 - buf].axis = FacingAxis(params.center - p.state[buf].pos);
  p.faceFlags |= kFaceAxis;
}

void FaceTerrain::UpdateParticle(Particle& p, int buf, RenderObj&) {
  const ZMB::Terrain* terrain = GetRealmTerrain();
  // Without terrain neither axis nor flag is touched.
  if (!terrain) return;
  ParticleState& s = p.state[1 - buf];
  QTK::Vector3F at = s.pos;
  if (!p.worldSpace) {
    const QTK::Vector4F w = QTK::Transform(at, worldMatrix);
    at = {w.x, w.y, w.z};
  }
  // The normal is in world orientation, also for a local-space particle.
  s.axis = terrain->GetTopNormal(QTK::Point(WorldUnits(at.x), WorldUnits(at.y), WorldUnits(at.z)));
  p.faceFlags |= kFaceAxis;
}

void FaceDirection::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadVectorParam(e, Name(kNameDirection), params.direction);
}

void FaceDirection::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  p.state[buf].axis = params.direction;
  p.faceFlags |= kFaceAxis;
}

void FaceDirection::UpdateParticle(Particle& p, int buf, RenderObj&) {
  p.state[1 - buf].axis = params.direction;
  p.faceFlags |= kFaceAxis;
}

void FaceAlongConstDir::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadVectorParam(e, Name(kNameDirection), params.direction);
}

// Any shared bin is enough: masks 5 and 4 meet in bit 2. Behaviours without render settings return
// null and are passed over. Working on a copy keeps the emitter's other settings intact when
// SetRenderInfo replaces them all.
void FaceAlongConstDir::OnSystemEvent(RenderObj& system) {
  for (int i = 0; i < system.GetBehaviorCount(); ++i) {
    Behavior* b = system.GetBehavior(i);
    if (!(b->bins & bins)) continue;
    const EmitterRenderInfo* info = b->GetRenderInfo();
    if (!info) continue;
    EmitterRenderInfo copy = *info;
    copy.constDir = true;
    copy.constDirection = params.direction;
    b->SetRenderInfo(copy);
  }
}

// Only the flag is set; the axis stays as it was.
void FaceAlongMovement::UpdateParticle(Particle& p, int, RenderObj&) { p.faceFlags |= kFaceAlongVelocity; }

}  // namespace Particles
}  // namespace VNX
