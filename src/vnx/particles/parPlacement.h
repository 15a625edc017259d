// Where particles are born and what becomes of them later: the displacers move
// a newborn away from its emitter's point (around a circle or a regular polygon,
// inside a spherical shell, along a segment, or onto the ground, the water or
// the higher of the two, optionally held there for life); emanate lets a newborn
// take the place and looks of a particle of other bins; rename moves a particle
// into other bins partway through its life and runs their birth behaviours.
#pragma once
#include "vnx/particles/parForces.h"

namespace VNX {
namespace Particles {

// The inverse of the length of the matrix's first row through the fast inverse
// square root; 0 for a zero row. A displacer divides world-space radii by the
// system's scale with it.
float InverseRowScale(const QTK::Matrix4F& m);

// World copies of the circle, the polygon and the sphere are zero until the
// first TransformToWorld; the line's follow its local ends.
class DisplacerCircle : public ParamsBehavior<DisplacerCircle> {
 public:
  int GetKind() const override { return kKindBirth; }
  const char* GetName() const override { return "displacer-circle"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  struct {
    QTK::Vector3F pos, normal, axisU, axisV;
    float radiusInner = 0, radius = 0;
  } params;
  QTK::Vector3F worldPos;
  float invScale = 1.0f;
};

class DisplacerCircleRegular : public ParamsBehavior<DisplacerCircleRegular> {
 public:
  int GetKind() const override { return kKindBirth; }
  const char* GetName() const override { return "displacer-circle-regular"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override { invScale = 1.0f; }
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  struct {
    QTK::Vector3F pos;
    float radius = 0;  // read from "my:radius-inner"
    i32 segments = 0;
  } params;
  QTK::Vector3F worldPos;
  i32 segmentCounter = 0;
  float invScale = 1.0f;
};

class DisplacerSphere : public ParamsBehavior<DisplacerSphere> {
 public:
  int GetKind() const override { return kKindBirth; }
  const char* GetName() const override { return "displacer-sphere"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  struct {
    QTK::Vector3F pos;
    float radiusInner = 0, radius = 0;
  } params;
  QTK::Vector3F worldPos;
  float invScale = 1.0f;
};

class DisplacerLine : public ParamsBehavior<DisplacerLine> {
 public:
  int GetKind() const override { return kKindBirth; }
  const char* GetName() const override { return "displacer-line"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override { WorldFromLocal(); }
  void WorldFromLocal();
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  struct {
    QTK::Vector3F pos1, pos2;
  } params;
  QTK::Vector3F worldPos1, worldPos2;
};

// --- Height displacers ----------------------------------------------------------------
// The height source reads integer world units at a world point of the realm's
// terrain; the policy decides only whether the particle is held every step.

struct TGetTerrainHeight {
  static constexpr int kIndex = 0;
  static QTK::u16 Get(const ZMB::Terrain& t, const QTK::Point& p);
};
struct TGetWaterHeight {
  static constexpr int kIndex = 1;
  static QTK::u16 Get(const ZMB::Terrain& t, const QTK::Point& p);
};
struct TGetSurfaceHeight {
  static constexpr int kIndex = 2;
  static QTK::u16 Get(const ZMB::Terrain& t, const QTK::Point& p);
};
struct TBirthOnly {
  static constexpr int kIndex = 0;
  static constexpr int kKind = kKindBirth;
};
struct TLifeTime {
  static constexpr int kIndex = 1;
  static constexpr int kKind = kKindBirthAndUpdate;
};

inline constexpr const char* kDisplacerNames[2][3] = {
    {"displacer-terrain-birth", "displacer-water-birth", "displacer-surface-birth"},
    {"displacer-terrain", "displacer-water", "displacer-surface"},
};

template <class HeightSource, class Policy>
class Displacer : public ParamsBehavior<Displacer<HeightSource, Policy>> {
 public:
  int GetKind() const override { return Policy::kKind; }
  const char* GetName() const override { return kDisplacerNames[Policy::kIndex][HeightSource::kIndex]; }
  void ReadXml(QTK::IXmlElement* e) override;
  void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  // Sets z of state 1 - buf from the surface under state buf's position; false
  // without a realm terrain (nothing changes).
  bool Snap(Particle& p, int buf) const;
  struct {
    QTK::Matrix4F worldMatrix;  // the identity until the first TransformToWorld
    float distanceMin = 0, distanceMax = 0;
  } params;
};

using DisplacerTerrainBirth = Displacer<TGetTerrainHeight, TBirthOnly>;
using DisplacerWaterBirth = Displacer<TGetWaterHeight, TBirthOnly>;
using DisplacerSurfaceBirth = Displacer<TGetSurfaceHeight, TBirthOnly>;
using DisplacerTerrain = Displacer<TGetTerrainHeight, TLifeTime>;
using DisplacerWater = Displacer<TGetWaterHeight, TLifeTime>;
using DisplacerSurface = Displacer<TGetSurfaceHeight, TLifeTime>;

// --- Emanate and rename -------------------------------------------------------------------

class Emanate : public ParamsBehavior<Emanate> {
 public:
  // The most sources drawn for one newborn.
  static constexpr int kMaxDraws = 1000;

  int GetKind() const override { return kKindBirth; }
  const char* GetName() const override { return "emanate"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void InitParticle(Particle& p, int buf, std::vector<Particle>& particles, Behavior* emitter) override;
  struct {
    u32 targetBins = kAllBins;  // a missing "my:target-bins" means every bin
    bool copyPos = true, copyRot = true, copySize = false, copyVel = false, copyRotVel = false;
    bool copyColor = false, copyAlpha = false;
  } params;
};

class Rename : public ParamsBehavior<Rename> {
 public:
  int GetKind() const override { return kKindUpdate; }
  const char* GetName() const override { return "rename"; }
  void ReadXml(QTK::IXmlElement* e) override;
  void Prepare() override;
  void UpdateParticle(Particle& p, int buf, RenderObj& system) override;
  // Missing parameters are 0.
  struct {
    float lifeFraction = 0;
    u32 removeBins = 0, addBins = 0;
    bool resetAge = false;
  } params;
};

}  // namespace Particles
}  // namespace VNX
