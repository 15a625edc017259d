// Which way particles face. By default a particle is a quad facing the camera;
// these behaviours orient it by its axis (along the motion, toward a point,
// along the terrain normal or a fixed direction), lay it along its velocity, or
// give whole emitters one constant direction. The integration clears the face
// flags every step, so the per-step behaviours set them again each step.
#pragma once
#include "vnx/particles/parForces.h"

namespace VNX {
namespace Particles {

// faceFlags bits: oriented by the axis; laid along the velocity.
inline constexpr u32 kFaceAxis = 1;
inline constexpr u32 kFaceAlongVelocity = 2;

// The unit vector along v; (0, 0, 1), the emitter's axis, for a zero vector.
QTK::Vector3F FacingAxis(const QTK::Vector3F& v);

class FaceMovement : public ParamsBehavior<FaceMovement> {
 public:
  int GetKind() const override { return kKindUpdate; }
  const char* GetName() const override { return "face-movement"; }
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
  } params;
};

class FacePoint : public ParamsBehavior<FacePoint> {
 public:
  int GetKind() const override { return kKindBirthAndUpdate; }
  const char* GetName() const override { return "face-point"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    QTK::Vector3F center;  // 0 when the file gives none
  } params;
};

class FaceTerrain : public ParamsBehavior<FaceTerrain> {
 public:
  int GetKind() const override { return kKindUpdate; }
  const char* GetName() const override { return "face-terrain"; }
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F&) override { worldMatrix = world; }
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
  } params;
  // Not copied by CopyFrom; the identity until the first TransformToWorld.
  QTK::Matrix4F worldMatrix;
};

class FaceDirection : public ParamsBehavior<FaceDirection> {
 public:
  int GetKind() const override { return kKindBirthAndUpdate; }
  const char* GetName() const override { return "face-direction"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override { params.direction = FacingAxis(params.direction); }
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
    QTK::Vector3F direction;
  } params;
};

// Touches no particle: once the system's behaviour list is complete it sets the
// constant direction in the render settings of the emitters of its bins.
class FaceAlongConstDir : public ParamsBehavior<FaceAlongConstDir> {
 public:
  int GetKind() const override { return kKindBirth; }
  const char* GetName() const override { return "face-along-const-dir"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override { params.direction = FacingAxis(params.direction); }
  void OnSystemEvent(RenderObj& system) override;
  struct {
    QTK::Vector3F direction;
  } params;
};

class FaceAlongMovement : public ParamsBehavior<FaceAlongMovement> {
 public:
  int GetKind() const override { return kKindUpdate; }
  const char* GetName() const override { return "face-along-movement"; }
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  struct {
  } params;
};

}  // namespace Particles
}  // namespace VNX
