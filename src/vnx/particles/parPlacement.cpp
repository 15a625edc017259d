/*
 * Chooses where newborn particles start, holds some of them to terrain or water height, and lets
 * particles copy from or turn into others. ReadXml collects parameters, Prepare orders them and
 * derives axes, TransformToWorld refreshes the values for world-space particles, and InitParticle
 * then edits the newborn's state block buf. The shape displacers add to the position, so several
 * on one particle accumulate, while the height displacers replace z. Per-step work reads block buf
 * and writes block 1 - buf, matching StepParticle.
 */
#include "vnx/particles/parPlacement.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/math/crIntersect.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/math/crRandom.h"
#include "vnx/particles/parNames.h"
#include "vnx/particles/parRenderObj.h"
#include "zmb/map/mpTerrain.h"

namespace VNX {
namespace Particles {

namespace {

using QTK::Vector3F;

constexpr float kTwoPi = 6.28318530717958647692f;

// The upper 3x3 of the matrix applied to an offset or a direction.
Vector3F Direction(const Vector3F& v, const QTK::Matrix4F& m) { return QTK::TransformNormal(v, m); }

// The radii in order and not below 0.
void OrderRadii(float& inner, float& outer) {
  // Inner 5 and outer -2 are swapped to -2 and 5, then clamped to 0 and 5, so the callers can
  // interpolate from inner to outer.
  if (inner > outer) std::swap(inner, outer);
  inner = std::max(inner, 0.0f);
  outer = std::max(outer, 0.0f);
}

// Adds centre + dir x r to the newborn's position; a world-space particle takes
// the world centre and the radius divided by the system's scale.
void PlaceAround(Particle& p, int buf, const Vector3F& centre, const Vector3F& worldCentre, const Vector3F& dir,
                 float r, float invScale) {
  if (p.worldSpace) r *= invScale;
  p.state[buf].pos += (p.worldSpace ? worldCentre : centre) + dir * r;
}

// A renderer coordinate as integer world units.
i32 WorldUnits(float v) { return QTK::SaturatingTrunc(static_cast<double>(v * 100.0f + 0.1f)); }

}  // namespace

// Measures only the first row, so it stands for the whole matrix when the scale is uniform: a row
// (0, 2, 0) has squared length 4 and gives about 0.5. A zero row gives 0, which avoids the
// division and puts world-space particles on the centre itself.
float InverseRowScale(const QTK::Matrix4F& m) {
  const float sq = QTK::Dot3(m.Row3(0), m.Row3(0));
  return sq > 0 ? QTK::FastInvSqrt(sq) : 0.0f;
}

// --- Circle ------------------------------------------------------------------------------

void DisplacerCircle::ReadXml(QTK::IXmlElement* e) {
  // ManagerImpl::ReadElement passes in the nested elements one by one, so each line below offers
  // the same element to a different parameter.
  Behavior::ReadXml(e);
  ReadVectorParam(e, Name(kNamePos), params.pos);
  ReadVectorParam(e, Name(kNameNormal), params.normal);
  ReadFloatParam(e, Name(kNameRadiusInner), params.radiusInner);
  ReadFloatParam(e, Name(kNameRadius), params.radius);
}

void DisplacerCircle::Prepare() {
  // A zero vector has no direction to normalise, so the circle falls back to lying flat around the
  // z axis.
  if (QTK::Dot3(params.normal, params.normal) == 0) params.normal = {0, 0, 1};
  params.normal = QTK::Normalize3(params.normal);
  // The helper must not be parallel to the normal, or the cross product would vanish; near the x
  // axis, y is used instead. For normal (0, 0, 1) the helper is (1, 0, 0), which gives axisU (0,
  // 1, 0) and axisV (-1, 0, 0).
  const Vector3F h = std::fabs(std::fabs(params.normal.x) - 1) < 0.01f ? Vector3F{0, 1, 0} : Vector3F{1, 0, 0};
  params.axisU = QTK::Normalize3(QTK::Cross3(params.normal, h));
  params.axisV = QTK::Normalize3(QTK::Cross3(params.normal, params.axisU));
  OrderRadii(params.radiusInner, params.radius);
  invScale = 1.0f;
}

void DisplacerCircle::TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F&) {
  worldKnown = true;
  // Rotated and scaled but not translated, because PlaceAround adds it to a position instead of
  // setting one.
  worldPos = Direction(params.pos, world);
  invScale = InverseRowScale(world);
}

void DisplacerCircle::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  float a = RandomFloat(-1, 1);
  const float b = RandomFloat(-1, 1);
  // Both draws being 0 would leave a zero vector that cannot be normalised.
  if (a == 0 && b == 0) a = 0.2f;
  // The circle's plane stays the local one, also for world-space particles.
  const Vector3F dir = QTK::Normalize3(params.axisU * a + params.axisV * b);
  // Radii 2 and 5 with a draw of 0.5 give 3.5; equal radii put every particle on the rim.
  const float r = params.radiusInner + (params.radius - params.radiusInner) * RandomUnit();
  PlaceAround(p, buf, params.pos, worldPos, dir, r, invScale);
}

// --- Regular polygon ---------------------------------------------------------------------

void DisplacerCircleRegular::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadVectorParam(e, Name(kNamePos), params.pos);
  ReadFloatParam(e, Name(kNameRadiusInner), params.radius);
  ReadIntParam(e, Name(kNameSegments), params.segments);
}

void DisplacerCircleRegular::TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F&) {
  worldKnown = true;
  worldPos = Direction(params.pos, world);
  invScale = InverseRowScale(world);
}

void DisplacerCircleRegular::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  // Zero segments would divide by zero in the angle and in the remainder below, so the particle
  // keeps its position.
  if (params.segments == 0) return;
  // Successive particles take successive corners. With 4 segments the angles are 0, 90, 180 and
  // 270 degrees, then 0 again; the corners lie in the local xy plane.
  const float angle = static_cast<float>(segmentCounter) * kTwoPi / static_cast<float>(params.segments);
  // 64 bits: the counter + 1 cannot overflow, and a negative count keeps a
  // remainder of the same sign as in 32-bit C arithmetic.
  segmentCounter = static_cast<i32>((static_cast<i64>(segmentCounter) + 1) % params.segments);
  PlaceAround(p, buf, params.pos, worldPos, Vector3F{std::cos(angle), std::sin(angle), 0}, params.radius, invScale);
}

// --- Sphere ----------------------------------------------------------------------------

void DisplacerSphere::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadVectorParam(e, Name(kNamePos), params.pos);
  ReadFloatParam(e, Name(kNameRadiusInner), params.radiusInner);
  ReadFloatParam(e, Name(kNameRadius), params.radius);
}

void DisplacerSphere::Prepare() {
  OrderRadii(params.radiusInner, params.radius);
  // World-space radii stay unscaled until TransformToWorld supplies the system's scale.
  invScale = 1.0f;
}

void DisplacerSphere::TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F&) {
  worldKnown = true;
  worldPos = Direction(params.pos, world);
  invScale = InverseRowScale(world);
}

void DisplacerSphere::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  float x = RandomFloat(-1, 1);
  const float y = RandomFloat(-1, 1);
  const float z = RandomFloat(-1, 1);
  // Any non-zero vector will do here; it only keeps the normalisation below from meeting length 0.
  if (x == 0 && y == 0 && z == 0) x = 1;
  const Vector3F dir = QTK::Normalize3({x, y, z});
  const float r = params.radiusInner + (params.radius - params.radiusInner) * RandomUnit();
  PlaceAround(p, buf, params.pos, worldPos, dir, r, invScale);
}

// --- Line ----------------------------------------------------------------------------------

void DisplacerLine::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadVectorParam(e, Name(kNamePos1), params.pos1);
  ReadVectorParam(e, Name(kNamePos2), params.pos2);
}

// Makes the world ends equal to the local ones; a later TransformToWorld overwrites them.
void DisplacerLine::WorldFromLocal() {
  worldPos1 = params.pos1;
  worldPos2 = params.pos2;
}

void DisplacerLine::TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F&) {
  worldKnown = true;
  worldPos1 = Direction(params.pos1, world);
  worldPos2 = Direction(params.pos2, world);
}

void DisplacerLine::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  const float t = RandomUnit();
  const Vector3F& a = p.worldSpace ? worldPos1 : params.pos1;
  const Vector3F& b = p.worldSpace ? worldPos2 : params.pos2;
  // A draw of 0.25 lands a quarter of the way from the first end to the second. As with the other
  // shapes, the result is added to the position.
  p.state[buf].pos += a + (b - a) * t;
}

// --- Height displacers -----------------------------------------------------------------------

QTK::u16 TGetTerrainHeight::Get(const ZMB::Terrain& t, const QTK::Point& p) { return t.GetGroundHeight(p); }
QTK::u16 TGetWaterHeight::Get(const ZMB::Terrain& t, const QTK::Point& p) { return t.GetWaterHeight(p); }
QTK::u16 TGetSurfaceHeight::Get(const ZMB::Terrain& t, const QTK::Point& p) { return t.GetTopHeight(p); }

template <class H, class P>
void Displacer<H, P>::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadRangeParam(e, Name(kNameDistance), params.distanceMin, params.distanceMax);
}

template <class H, class P>
void Displacer<H, P>::TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F&) {
  // The whole matrix is kept, translation included, since Snap needs the particle's true place on
  // the map and not just an offset.
  params.worldMatrix = world;
}

// Looks up the height under the position in block buf and writes only z, into block 1 - buf. A
// height of 250 with an offset of 0.1 gives 2.5 + 0.1 = 2.6. Returns false and changes nothing
// when there is no terrain.
template <class H, class P>
bool Displacer<H, P>::Snap(Particle& p, int buf) const {
  const ZMB::Terrain* terrain = GetRealmTerrain();
  if (!terrain) return false;
  Vector3F at = p.state[buf].pos;
  if (!p.worldSpace) {
    const QTK::Vector4F w = QTK::Transform(at, params.worldMatrix);
    at = {w.x, w.y, w.z};
  }
  // WorldUnits adds 0.1 before truncating, so 1.23 becomes 123.1 and then 123; a product that
  // rounding left just under 123 would otherwise become 122.
  const QTK::u16 h = H::Get(*terrain, QTK::Point(WorldUnits(at.x), WorldUnits(at.y), 0));
  // The height goes into the particle's own coordinates as it is, also for a
  // local-space particle.
  p.state[1 - buf].pos.z = static_cast<float>(h) * 0.01f + p.surfaceOffset;
  return true;
}

template <class H, class P>
void Displacer<H, P>::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  // Drawn once and kept in the particle, so later snaps hold the same distance instead of
  // jittering.
  p.surfaceOffset = RandomFloat(params.distanceMin, params.distanceMax);
  // Snap writes the other block, but a newborn's state is in buf, so z is copied back. Without
  // terrain the position stays as it was.
  if (Snap(p, buf)) p.state[buf].pos.z = p.state[1 - buf].pos.z;
}

template <class H, class P>
void Displacer<H, P>::UpdateParticle(Particle& p, int buf, RenderObj&) {
  // Birth-only kinds compile to an empty body. For the others this has to come after StepParticle,
  // which copies the whole block 1 - buf and would wipe out the new z.
  if constexpr (P::kKind == kKindBirthAndUpdate) Snap(p, buf);
}

// The member templates are defined in this source file, so other files can link only against the
// combinations listed here; a new one needs its own line.
template class Displacer<TGetTerrainHeight, TBirthOnly>;
template class Displacer<TGetWaterHeight, TBirthOnly>;
template class Displacer<TGetSurfaceHeight, TBirthOnly>;
template class Displacer<TGetTerrainHeight, TLifeTime>;
template class Displacer<TGetWaterHeight, TLifeTime>;
template class Displacer<TGetSurfaceHeight, TLifeTime>;

// --- Emanate ---------------------------------------------------------------------------------

void Emanate::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadBinsParam(e, Name(kNameTargetBins), params.targetBins);
  ReadBoolParam(e, Name(kNameEmanateCopyPos), params.copyPos);
  ReadBoolParam(e, Name(kNameEmanateCopyRot), params.copyRot);
  ReadBoolParam(e, Name(kNameEmanateCopySize), params.copySize);
  ReadBoolParam(e, Name(kNameEmanateCopyVel), params.copyVel);
  ReadBoolParam(e, Name(kNameEmanateCopyRotvel), params.copyRotVel);
  ReadBoolParam(e, Name(kNameEmanateCopyColor), params.copyColor);
  ReadBoolParam(e, Name(kNameEmanateCopyAlpha), params.copyAlpha);
}

void Emanate::InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior*) {
  const i32 n = static_cast<i32>(std::min<size_t>(particles.size(), 0x7FFFFFFF));
  const Particle* source = nullptr;
  if (n > 0) {
    // The number of draws is bounded, so a system with few or no matching particles cannot stall
    // the emission; a match may be missed as a result.
    for (int draw = 0; draw < kMaxDraws; ++draw) {
      // Range gives 0 .. n - 2 (0 for a single particle): the last one is never drawn.
      const Particle& candidate = particles[static_cast<size_t>(QTK::RandomRange(0, n - 1))];
      // One shared bin is enough: bins 011 match target bins 110.
      if (candidate.bins & params.targetBins) {
        source = &candidate;
        break;
      }
    }
  }
  if (!source) {
    // Marks the newborn as expired: with a life of 20 steps its age becomes 21, and StepParticle
    // reports it as used up at its next call.
    p.ageSteps = QTK::Detail::WrapAdd(p.lifeSteps, 1);
    return;
  }
  const ParticleState& from = source->state[buf];
  ParticleState& to = p.state[buf];
  if (params.copyPos) to.pos = from.pos;
  if (params.copyRot) to.angle = from.angle;
  if (params.copySize) to.size = from.size;
  if (params.copyVel) to.vel = from.vel;
  if (params.copyRotVel) to.angVel = from.angVel;
  // Colour and alpha share one word, so each copy keeps the other's bits. Copying colour from
  // 0xFF445566 into 0x80112233 gives 0x80445566; copying alpha as well gives 0xFF445566.
  if (params.copyColor) to.color = (to.color & 0xFF000000u) | (from.color & 0x00FFFFFFu);
  if (params.copyAlpha) to.color = (to.color & 0x00FFFFFFu) | (from.color & 0xFF000000u);
}

// --- Rename ------------------------------------------------------------------------------------

void Rename::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadFloatParam(e, Name(kNameLifetime), params.lifeFraction);
  ReadBinsParam(e, Name(kNameRemoveBins), params.removeBins);
  ReadBinsParam(e, Name(kNameAddBins), params.addBins);
  i32 reset = 0;
  // Read through a local integer, so resetAge keeps its earlier value unless the element supplies
  // one.
  if (ReadIntParam(e, Name(kNameResetNewFlag), reset)) params.resetAge = reset != 0;
}

void Rename::Prepare() {
  // Written so that NaN becomes 0 as well.
  params.lifeFraction = params.lifeFraction > 0 ? std::min(params.lifeFraction, 1.0f) : 0.0f;
}

void Rename::UpdateParticle(Particle& p, int buf, RenderObj& system) {
  const float x = static_cast<float>(p.lifeSteps) * params.lifeFraction;
  const float age = static_cast<float>(p.ageSteps);
  // True for the one whole step at which the age reaches x. Life 20 and fraction 0.33 give 6.6:
  // age 6 is too early, 7 fires, and at 8 the second test fails.
  if (!(age >= x && x > age - 1)) return;
  p.bins = (p.bins & ~params.removeBins) | params.addBins;
  // Restarts the particle's life count, so it lives its full lifeSteps again from here.
  if (params.resetAge) p.ageSteps = 0;
  // Called last so that the system sees the new bins and age, and given 1 - buf because that block
  // holds the state this step is producing.
  system.OnParticleBorn(p, 1 - buf);
}

}  // namespace Particles
}  // namespace VNX
