// The force and velocity behaviours: kicks at birth (random speed, spray cone,
// the initial velocities of gravity and the well) and per-step changes
// (gravity, a gravity well, friction, a tornado swirl, wind, sliding down the
// terrain slope). Velocities are renderer units per second.
#pragma once
#include <limits>

#include "vnx/particles/parLooks.h"

namespace ZMB {
class Terrain;
}

namespace VNX {
namespace Particles {

// The engine clock in milliseconds the wind is sampled at; installed by the engine.
using EngineClockSource = i32 (*)();
void SetEngineClockSource(EngineClockSource source);
// The terrain of the game session's current realm, or null; installed by the
// application and called inside a step.
using TerrainSource = const ZMB::Terrain* (*)();
void SetTerrainSource(TerrainSource source);
// The installed source's terrain when it has layers, else null.
const ZMB::Terrain* GetRealmTerrain();

// The wind at time T (ms) over the world point (x, y) in renderer units.
QTK::Vector3F WindField(i32 timeMs, float x, float y);

inline constexpr float kNoLimit = std::numeric_limits<float>::infinity();

class Gravity : public ParamsBehavior<Gravity> {
 public:
  int GetKind() const override { return kKindBirthAndUpdate; }
  const char* GetName() const override { return "gravity"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) override;
  void WorldFromLocal();
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    QTK::Vector3F direction;
    float acceleration = 0;
    float initialVelocity = 0;
    float maxVelocity = kNoLimit;  // a missing limit is no limit
    QTK::Vector3F accelStep;
    i32 global = 0;
    bool localFrame = true;
  } params;
  QTK::Vector3F worldDirection, worldAccelStep;
};

class GravityWell : public ParamsBehavior<GravityWell> {
 public:
  int GetKind() const override { return kKindBirthAndUpdate; }
  const char* GetName() const override { return "gravity-well"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) override;
  void WorldFromLocal();
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    QTK::Vector3F pos;
    float acceleration = 0;  // per step after Prepare
    float initialVelocity = 0;
    float maxVelocity = kNoLimit;
  } params;
  QTK::Vector3F worldPos;
};

class RandomSpeed : public ParamsBehavior<RandomSpeed> {
 public:
  int GetKind() const override { return kKindBirth; }
  const char* GetName() const override { return "random-speed"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  struct {
    float speedMin = 0, speedMax = 0;
  } params;
};

class RandomSpeedSpray : public ParamsBehavior<RandomSpeedSpray> {
 public:
  int GetKind() const override { return kKindBirth; }
  const char* GetName() const override { return "random-speed-spray"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) override;
  void WorldFromLocal();
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  struct {
    QTK::Vector3F direction, axisU, axisV;
    float sprayAngle = 0;
    float speedMin = 0, speedMax = 0;
  } params;
  QTK::Vector3F worldDirection, worldAxisU, worldAxisV;
};

class Friction : public ParamsBehavior<Friction> {
 public:
  int GetKind() const override { return kKindUpdate; }
  const char* GetName() const override { return "friction"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    float factor = 0;
  } params;
};

class Tornado : public ParamsBehavior<Tornado> {
 public:
  int GetKind() const override { return kKindUpdate; }
  const char* GetName() const override { return "tornado"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) override;
  void WorldFromLocal();
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    QTK::Vector3F pos, axis;
    float rpmStart = 0, rpmMid = 0, rpmEnd = 0, midPos = 0;
    QTK::Matrix4F stepRotations[21];
  } params;
  QTK::Vector3F worldPos;
};

class Wind : public ParamsBehavior<Wind> {
 public:
  int GetKind() const override { return kKindUpdate; }
  const char* GetName() const override { return "wind"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    float strength = 1.0f;
  } params;
  QTK::Vector3F windStep;
};

class TerrainGradient : public ParamsBehavior<TerrainGradient> {
 public:
  int GetKind() const override { return kKindUpdate; }
  const char* GetName() const override { return "terrain-gradient-velocity"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    float prevSpeedMul = 1.0f, gradSpeedMul = 0;
  } params;
};

}  // namespace Particles
}  // namespace VNX
