/*
 * Changes particle velocities: pulls, random launch speeds, damping, rotation, wind and terrain
 * slope. ReadXml takes the parameters, Prepare turns them into per-step or unit values, and
 * TransformToWorld refreshes the world-space copies that world-space particles use. Birth methods
 * work on state buf; per-step methods change the velocity in state 1 - buf, so the result depends
 * on the order in which behaviours run. Wind and terrain data come through two process-wide source
 * functions that must be set first to have an effect.
 */
#include "vnx/particles/parForces.h"

#include <algorithm>
#include <cmath>

#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/math/crRandom.h"
#include "vnx/particles/parNames.h"
#include "vnx/particles/parRenderObj.h"
#include "zmb/map/mpTerrain.h"

namespace VNX {
namespace Particles {

namespace {

using QTK::Vector3F;

// Both may stay null: the wind then uses time 0, and terrain behaviours leave particles alone.
EngineClockSource g_engineClock = nullptr;
TerrainSource g_terrainSource = nullptr;

// The upper 3x3 of the matrix applied to a direction.
Vector3F Direction(const Vector3F& v, const QTK::Matrix4F& m) { return QTK::TransformNormal(v, m); }
// The full transform of a point (w = 1, no division).
Vector3F Point(const Vector3F& v, const QTK::Matrix4F& m) {
  const QTK::Vector4F r = QTK::Transform(v, m);
  return {r.x, r.y, r.z};
}
// The vector scaled by the fast reciprocal of its length; zero stays zero.
Vector3F FastNormalize(const Vector3F& v) {
  const float sq = QTK::Dot3(v, v);
  return sq > 0 ? v * QTK::FastInvSqrt(sq) : Vector3F{};
}

}  // namespace

void SetEngineClockSource(EngineClockSource source) { g_engineClock = source; }
void SetTerrainSource(TerrainSource source) { g_terrainSource = source; }

// Asks the source on every call and keeps no pointer, so a terrain that is replaced or not yet
// allocated is noticed at the next use.
const ZMB::Terrain* GetRealmTerrain() {
  const ZMB::Terrain* terrain = g_terrainSource ? g_terrainSource() : nullptr;
  return terrain && terrain->IsAllocated() ? terrain : nullptr;
}

// Each axis is the difference of two waves that travel in opposite directions, repeating every 20
// seconds. At x = 512 and 5 s both x phases are frac((25 + 5) * 0.05) = 0.5. Negative sine terms
// are cut to 0 and the weights sum to 1, so each sum lies in 0..1 and each component within
// -0.1..0.1.
Vector3F WindField(i32 timeMs, float x, float y) {
  // The weights 5, 4, 2 and 5, 8, each set normalised to sum 1.
  static constexpr float kA[3][2] = {{1, 5.0f / 11}, {4, 4.0f / 11}, {7, 2.0f / 11}};
  static constexpr float kB[2][2] = {{3, 5.0f / 13}, {4, 8.0f / 13}};
  auto frac = [](float v) { return v - std::floor(v); };
  auto sumA = [&](float f) {
    float s = 0;
    for (const auto& k : kA) s += std::max(0.0f, k[1] * std::sin(k[0] * f));
    return s;
  };
  auto sumB = [&](float f) {
    float s = 0;
    for (const auto& k : kB) s += std::max(0.0f, k[1] * std::sin(k[0] * f));
    return s;
  };
  const float s = static_cast<float>(timeMs) * 0.001f;
  const float xs = x / 1024, ys = y / 1024;
  const float ua = frac((xs * 50 + s) * 0.05f), ub = frac(((1 - xs) * 50 + s) * 0.05f);
  const float va = frac((ys * 50 + s) * 0.05f), vb = frac(((1 - ys) * 50 + s) * 0.05f);
  return {(sumA(ua) - sumB(ub)) * 0.1f, (sumA(va) - sumB(vb)) * 0.1f, 0};
}

// --- Gravity ------------------------------------------------------------------------

void Gravity::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadVectorParam(e, Name(kNameDirection), params.direction);
  ReadFloatParam(e, Name(kNameAcceleration), params.acceleration);
  ReadFloatParam(e, Name(kNameInitialVelocity), params.initialVelocity);
  ReadFloatParam(e, Name(kNameMaxVelocity), params.maxVelocity);
  ReadIntParam(e, Name(kNameGlobal), params.global);
}

void Gravity::Prepare() {
  params.direction = QTK::Normalize3(params.direction);
  // A negative acceleration turns the limit round; no limit stays no limit.
  if (params.acceleration < 0 && params.maxVelocity != kNoLimit) params.maxVelocity = -params.maxVelocity;
  // The velocity change of one step: acceleration 10 at 0.05 s a step adds 0.5. The direction must
  // already be of unit length here.
  params.accelStep = params.direction * params.acceleration * GetStepSeconds();
  // With global 0 the direction turns with the system; otherwise world-space particles use it
  // exactly as given.
  params.localFrame = params.global == 0;
  WorldFromLocal();
}

// Stands in until the first TransformToWorld, so particles born earlier still get a usable
// direction.
void Gravity::WorldFromLocal() {
  worldDirection = params.direction;
  worldAccelStep = params.accelStep;
}

void Gravity::TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F&) {
  worldKnown = true;
  // Normalising after the transform removes the matrix's scale, so a scaled system does not change
  // the strength.
  worldDirection = QTK::Normalize3(Direction(params.direction, world));
  worldAccelStep = worldDirection * params.acceleration * GetStepSeconds();
}

void Gravity::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  if (params.initialVelocity == 0) return;
  const bool world = p.worldSpace && params.localFrame;
  p.state[buf].vel += (world ? worldDirection : params.direction) * params.initialVelocity;
}

void Gravity::UpdateParticle(Particle& p, int buf, RenderObj&) {
  const bool world = p.worldSpace && params.localFrame;
  Vector3F& v = p.state[1 - buf].vel;
  // The limit concerns only the speed along the direction and is tested before adding, so it can
  // be passed by up to one step: with limit 5, 4.8 becomes 5.3 and then stays. Sideways speed is
  // not limited.
  if (params.maxVelocity > QTK::Dot3(v, world ? worldDirection : params.direction))
    v += world ? worldAccelStep : params.accelStep;
}

// --- Gravity well ---------------------------------------------------------------------

void GravityWell::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadVectorParam(e, Name(kNamePos), params.pos);
  ReadFloatParam(e, Name(kNameAcceleration), params.acceleration);
  ReadFloatParam(e, Name(kNameInitialVelocity), params.initialVelocity);
  ReadFloatParam(e, Name(kNameMaxVelocity), params.maxVelocity);
}

void GravityWell::Prepare() {
  // Scaled in place to the velocity change of one step, so a second Prepare without a fresh read
  // would scale it again.
  params.acceleration *= GetStepSeconds();
  WorldFromLocal();
}

void GravityWell::WorldFromLocal() { worldPos = params.pos; }

void GravityWell::TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F&) {
  worldKnown = true;
  worldPos = Point(params.pos, world);
}

void GravityWell::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  if (params.initialVelocity == 0) return;
  ParticleState& s = p.state[buf];
  const Vector3F& centre = p.worldSpace ? worldPos : params.pos;
  // Replaces the velocity instead of adding to it, so whatever earlier birth behaviours gave the
  // particle is lost.
  s.vel = QTK::Normalize3(centre - s.pos) * params.initialVelocity;
}

void GravityWell::UpdateParticle(Particle& p, int buf, RenderObj&) {
  const Vector3F& centre = p.worldSpace ? worldPos : params.pos;
  // The pull is aimed from the position at the start of the step, while the limit tests the
  // velocity already changed in this step.
  const Vector3F d = QTK::Normalize3(centre - p.state[buf].pos);
  Vector3F& v = p.state[1 - buf].vel;
  if (params.maxVelocity > QTK::Dot3(v, d)) v += d * params.acceleration;
}

// --- Random speeds -----------------------------------------------------------------------

void RandomSpeed::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadRangeParam(e, Name(kNameVelocity), params.speedMin, params.speedMax);
}

void RandomSpeed::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  float x = static_cast<float>(QTK::RandomRange(-50, 50));
  const float y = static_cast<float>(QTK::RandomRange(-50, 50));
  const float z = static_cast<float>(QTK::RandomRange(-50, 50));
  // A zero vector has no direction, so it is replaced by one along x before the reciprocal length
  // is taken.
  if (x == 0 && y == 0 && z == 0) x = 1;
  const float s = RandomFloat(params.speedMin, params.speedMax);
  // Scaling by the reciprocal length leaves only the direction: (3, 4, 0) becomes about (0.6, 0.8,
  // 0) times the speed. Directions toward the corners of the cube come up more often than those
  // along the axes.
  p.state[buf].vel += Vector3F{x, y, z} * s * QTK::FastInvSqrt(x * x + y * y + z * z);
}

void RandomSpeedSpray::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadVectorParam(e, Name(kNameDirection), params.direction);
  ReadFloatParam(e, Name(kNameSprayAngle), params.sprayAngle);
  ReadRangeParam(e, Name(kNameVelocity), params.speedMin, params.speedMax);
}

void RandomSpeedSpray::Prepare() {
  // A direction shorter than 0.1, or one with NaN in it, is replaced by straight up.
  if (!(QTK::LengthSq3(params.direction) >= 0.01f)) params.direction = {0, 0, 1};
  params.direction = QTK::Normalize3(params.direction);
  // The helper must not be parallel to the direction, or the cross product would vanish; y takes
  // over when the direction lies nearly along x.
  const Vector3F h = std::fabs(std::fabs(params.direction.x) - 1) < 0.01f ? Vector3F{0, 1, 0} : Vector3F{1, 0, 0};
  params.axisU = QTK::Normalize3(QTK::Cross3(params.direction, h));
  params.axisV = QTK::Normalize3(QTK::Cross3(params.direction, params.axisU));
  params.sprayAngle = params.sprayAngle > 0 ? std::min(params.sprayAngle, 180.0f) : 0.0f;
  // Both side axes get the length tan(half the angle), so an angle of 90 gives 1 and an offset of
  // up to 45 degrees along either axis. Angle 0 leaves a straight jet.
  const float k = std::tan(params.sprayAngle * 0.5f * 3.14159265f / 180.0f);
  params.axisU *= k;
  params.axisV *= k;
  WorldFromLocal();
}

void RandomSpeedSpray::WorldFromLocal() {
  worldDirection = params.direction;
  worldAxisU = params.axisU;
  worldAxisV = params.axisV;
}

// The axes are not normalised again, because their length carries the spray angle.
void RandomSpeedSpray::TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F&) {
  worldKnown = true;
  worldDirection = Direction(params.direction, world);
  worldAxisU = Direction(params.axisU, world);
  worldAxisV = Direction(params.axisV, world);
}

// The two offsets are drawn independently, so the spray has a square cross-section: at 90 degrees
// its corners reach about 55 degrees from the centre. The sum is normalised so that the spread
// does not alter the drawn speed.
void RandomSpeedSpray::InitParticle(Particle& p, int buf, std::vector<Particle>&, Behavior*) {
  const float a = RandomFloat(-1, 1);
  const float b = RandomFloat(-1, 1);
  const bool world = p.worldSpace != 0;
  const Vector3F d = (world ? worldDirection : params.direction) + (world ? worldAxisU : params.axisU) * b +
                     (world ? worldAxisV : params.axisV) * a;
  const float s = RandomFloat(params.speedMin, params.speedMax);
  p.state[buf].vel += FastNormalize(QTK::Normalize3(d)) * s;
}

// --- Friction ---------------------------------------------------------------------------

void Friction::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadFloatParam(e, Name(kNameAcceleration), params.factor);
}

void Friction::Prepare() {
  if (!(params.factor > 0)) params.factor = 0;
}

// The factor is what remains after one step and is not scaled by step length: 0.9 leaves about 12
// percent after 20 steps. Factor 0 stops the particle, and above 1 it speeds up.
void Friction::UpdateParticle(Particle& p, int buf, RenderObj&) { p.state[1 - buf].vel *= params.factor; }

// --- Tornado -----------------------------------------------------------------------------

void Tornado::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadVectorParam(e, Name(kNamePos), params.pos);
  ReadVectorParam(e, Name(kNameDirection), params.axis);
  ReadFloatParam(e, Name(kNameRpm), params.rpmStart);
  ReadFloatParam(e, Name(kNameMidRpm), params.rpmMid);
  ReadFloatParam(e, Name(kNameFinalRpm), params.rpmEnd);
  ReadFloatParam(e, Name(kNameMidPos), params.midPos);
}

void Tornado::Prepare() {
  params.midPos = params.midPos > 0 ? std::min(params.midPos, 1.0f) : 0.0f;
  params.axis = QTK::Normalize3(params.axis);
  // Tabulates one step's rotation for 21 ages, 5 percent of the lifetime apart. With rpm 60, 120
  // and 0 and midPos 0.5, row 5 gets 90 and row 15 gets 60. midPos 0 skips the first branch and
  // midPos 1 never reaches the second, so neither division has a zero divisor.
  for (int i = 0; i <= 20; ++i) {
    const float t = static_cast<float>(i) * 0.05f;
    const float rpm = params.midPos > 0 && t <= params.midPos
                          ? params.rpmStart + (params.rpmMid - params.rpmStart) / params.midPos * t
                          : params.rpmMid + (t - params.midPos) / (1 - params.midPos) * (params.rpmEnd - params.rpmMid);
    // Revolutions per minute become radians per step: 60 rpm at 0.05 s a step turns 18 degrees.
    params.stepRotations[i] =
        QTK::MatrixRotationAxis(params.axis, GetStepSeconds() * rpm * 2 * 3.14159265f / 60);
  }
  WorldFromLocal();
}

void Tornado::WorldFromLocal() { worldPos = params.pos; }

void Tornado::TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F&) {
  worldKnown = true;
  worldPos = Point(params.pos, world);
}

void Tornado::UpdateParticle(Particle& p, int buf, RenderObj&) {
  ParticleState& s = p.state[1 - buf];
  const Vector3F& c = p.worldSpace ? worldPos : params.pos;
  const Vector3F d = s.pos - c;
  i64 row = 0;
  // Age 10 of 40 steps selects row 5. A lifetime of 0 stays on row 0, and the clamp holds an older
  // particle on the last row.
  if (p.lifeSteps != 0) row = std::clamp<i64>((static_cast<i64>(p.ageSteps) * 20) / p.lifeSteps, 0, 20);
  const Vector3F turned = Point(d, params.stepRotations[row]);
  const float step = GetStepSeconds();
  const float along = QTK::Dot3(s.vel, params.axis) * step;
  // Takes the offset the particle should have after the step, turned about the axis plus its own
  // travel along it, subtracts the offset its present velocity would lead to, and turns the gap
  // into velocity. Motion along the axis survives; motion across it is replaced by the rotation,
  // including what earlier behaviours added this step.
  s.vel += (turned + params.axis * along - (d + s.vel * step)) * static_cast<float>(GetStepRate());
}

// --- Wind ----------------------------------------------------------------------------------

void Wind::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadFloatParam(e, Name(kNameAcceleration), params.strength);
}

void Wind::Prepare() {
  windStep = {};
  params.strength = params.strength > 0 ? std::min(params.strength, 1.0f) : 0.0f;
}

// The wind is sampled once, at the system's origin, and shared by all its particles; it changes
// only when this is called again. Prepare must have limited the strength to 0..1 beforehand, which
// keeps each component within 0.1 per step.
void Wind::TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F&) {
  const i32 clock = g_engineClock ? g_engineClock() : 0;
  windStep = WindField(clock, world.m[3][0], world.m[3][1]) * params.strength;
}

void Wind::UpdateParticle(Particle& p, int buf, RenderObj&) {
  // Particles in local space are not blown, since windStep is a world-space vector.
  if (p.worldSpace) p.state[1 - buf].vel += windStep;
}

// --- Terrain gradient -------------------------------------------------------------------------

void TerrainGradient::ReadXml(QTK::IXmlElement* e) {
  Behavior::ReadXml(e);
  ReadFloatParam(e, Name(kNamePrevSpeedMul), params.prevSpeedMul);
  ReadFloatParam(e, Name(kNameGradSpeedMul), params.gradSpeedMul);
}

void TerrainGradient::Prepare() {
  if (params.prevSpeedMul < 0) params.prevSpeedMul = 0;
}

void TerrainGradient::UpdateParticle(Particle& p, int buf, RenderObj&) {
  // The lookup takes the stored position as a world position, so local-space particles are left
  // out.
  if (!p.worldSpace) return;
  const ZMB::Terrain* terrain = GetRealmTerrain();
  if (!terrain) return;
  ParticleState& s = p.state[1 - buf];
  // Whole hundredths, as the terrain lookup takes them: 1.5 gives 150.
  auto world = [](float v) { return QTK::SaturatingTrunc(static_cast<double>(v * 100.0f + 0.1f)); };
  const QTK::Vector3F n = terrain->GetNormal(QTK::Point{world(s.pos.x), world(s.pos.y), world(s.pos.z)});
  Vector3F g;
  // Builds a vector lying in the slope and pointing downhill: the normal (0.6, 0, 0.8) gives (0.6,
  // 0, -0.45), at right angles to it. On a vertical face n.z is near 0 and the division is
  // skipped, so only the damping below acts.
  if (!(n.z >= -0.0001f && n.z <= 0.0001f))
    g = Vector3F{n.x, n.y, -(n.x * n.x + n.y * n.y) / n.z} * params.gradSpeedMul;
  s.vel = s.vel * params.prevSpeedMul + g;
}

}  // namespace Particles
}  // namespace VNX
