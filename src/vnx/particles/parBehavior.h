// The particle behaviour framework: the base class of every rule of a particle
// system, the parameter readers that take values from the elements of a
// particle-system file, the registry that creates a behaviour from its name,
// and the shared random-number forms.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/crException.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/xml/dtXMLParser.h"
#include "vnx/particles/parParticle.h"

namespace VNX {
namespace Particles {

class RenderObj;
struct EmitterRenderInfo;

// How a behaviour takes part in a step.
enum BehaviorKind : int {
  kKindEmitter = 0,         // Emit once per step
  kKindUpdate = 1,          // UpdateParticle for every live particle whose bins match
  kKindBirth = 2,           // InitParticle for every newborn particle whose bins match
  kKindBirthAndUpdate = 3,  // both
};

class Behavior {
 public:
  Behavior() = default;
  Behavior(const Behavior&) = delete;
  Behavior& operator=(const Behavior&) = delete;
  virtual ~Behavior() = default;

  virtual int GetKind() const = 0;
  // The behaviour's name in the files.
  virtual const char* GetName() const = 0;
  // A new behaviour of the same class with the constructor defaults, then
  // CopyFrom this one.
  virtual Behavior* Clone() const = 0;
  // Copies the time window, bins, index and group; derived classes copy their
  // parameters when the other behaviour is of their class.
  virtual void CopyFrom(const Behavior& other);
  // One element inside the behaviour's element: reads the parameter it names.
  virtual void ReadXml(QTK::IXmlElement* element);
  // After the behaviour's element ends: clamps and derives values.
  virtual void Prepare() {}
  // Emitters: appends the step's new particles.
  virtual void Emit(std::vector<Particle>& particles, int buf, i32 elapsed) {
    (void)particles, (void)buf, (void)elapsed;
  }
  // One particle, one step, on state 1 - buf.
  virtual void UpdateParticle(Particle& particle, int buf, RenderObj& system) {
    (void)particle, (void)buf, (void)system;
  }
  // One newborn particle on state buf; emitter is the behaviour that made it.
  virtual void InitParticle(Particle& particle, int buf, std::vector<Particle>& particles, Behavior* emitter) {
    (void)particle, (void)buf, (void)particles, (void)emitter;
  }
  // Called on the emitter whenever one of its particles is removed.
  virtual void OnParticleRemoved() {}
  // The system's new world matrix and the current view matrix.
  virtual void TransformToWorld(const QTK::Matrix4F& world, const QTK::Matrix4F& view) { (void)world, (void)view; }
  // Once the system's behaviour list is complete.
  virtual void OnSystemEvent(RenderObj& system) { (void)system; }
  // Emitters: milliseconds the system should be pre-simulated.
  virtual i32 GetWarmUpTime() const { return 0; }
  // Emitters: their render settings.
  virtual EmitterRenderInfo* GetRenderInfo() { return nullptr; }
  const EmitterRenderInfo* GetRenderInfo() const { return const_cast<Behavior*>(this)->GetRenderInfo(); }
  virtual void SetRenderInfo(const EmitterRenderInfo& info) { (void)info; }

  // Whether the time window is open t steps after the system started.
  bool IsActive(i32 t) const;
  // False exactly when the window neither repeats nor closes.
  bool IsTimeLimited() const { return !(timePeriod == 0 && timeStop == -1); }
  bool HasEnded(i32 t) const { return IsTimeLimited() && t > timeStop; }

  void SetOwner(RenderObj* system) { owner = system; }
  void SetIndex(i32 i) { index = i; }
  void SetGroup(i32 g) { group = g; }
  RenderObj* GetOwner() const { return owner; }
  i32 GetIndex() const { return index; }
  i32 GetGroup() const { return group; }

  i32 timeStart = 0;   // steps, inclusive
  i32 timeStop = -1;   // steps, exclusive; -1 open
  i32 timePeriod = 0;  // steps; 0 does not repeat
  u32 bins = kAllBins;

  // A behaviour whose element gives no bins acts on every bin.
  static constexpr u32 kAllBins = 0x1FF;

 protected:
  RenderObj* owner = nullptr;
  i32 index = 0;
  i32 group = -1;
};

// Gives a behaviour class its Clone.
template <class Derived>
class BehaviorOf : public Behavior {
 public:
  Behavior* Clone() const override {
    auto* copy = new Derived();
    copy->CopyFrom(*this);
    return copy;
  }
};

// --- The registry ------------------------------------------------------------

class ExInvalidBehavior : public QTK::Exception {
 public:
  std::string What() const override { return "ExInvalidBehavior"; }
};

using BehaviorCreator = Behavior* (*)();
// Enters the creator under the name; a second registration replaces the first.
void RegisterBehaviorCreator(const char* name, BehaviorCreator creator);
// A new behaviour of that name; throws ExInvalidBehavior for a name that is not
// registered (also for null).
Behavior* CreateBehavior(const char* name);
// Registers every behaviour class (called from the renderer's start-up
// registration, so that the classes are linked in).
void RegisterBehaviors();
// Frees the registry.
void DestroyBehaviorFactory();

// --- Parameter readers ---------------------------------------------------------
// Each reads only when the element's name is the parameter's name and returns
// whether it did; a missing attribute reads as 0, 0.0 or the empty text.

bool ReadFloatParam(QTK::IXmlElement* e, QTK::StringId name, float& out);
bool ReadIntParam(QTK::IXmlElement* e, QTK::StringId name, i32& out);
// True exactly when the integer value is 1.
bool ReadBoolParam(QTK::IXmlElement* e, QTK::StringId name, bool& out);
bool ReadStringParam(QTK::IXmlElement* e, QTK::StringId name, std::string& out);
// Seconds into steps (SecondsToSteps).
bool ReadTimeParam(QTK::IXmlElement* e, QTK::StringId name, i32& out);
bool ReadBinsParam(QTK::IXmlElement* e, QTK::StringId name, u32& out);
bool ReadVectorParam(QTK::IXmlElement* e, QTK::StringId name, QTK::Vector3F& out);
bool ReadRangeParam(QTK::IXmlElement* e, QTK::StringId name, float& min, float& max);
// "my:alpha": two integers.
bool ReadAlphaRangeParam(QTK::IXmlElement* e, i32& min, i32& max);
// "my:lifetime": two step counts.
bool ReadLifetimeParam(QTK::IXmlElement* e, i32& min, i32& max);
// An opaque colour, each channel taken modulo 256.
bool ReadColorParam(QTK::IXmlElement* e, QTK::StringId name, u32& out);

// The bin mask of a letter string: a..i in any case set bits 0..8; every other
// character is ignored.
u32 ParseBins(const char* text);

// --- Random numbers -------------------------------------------------------------
// From the process-wide generator.

// 0 <= u < 1 in steps of 2^-20.
float RandomUnit();
// lo + (hi - lo) * u.
float RandomFloat(float lo, float hi);
// lo + ((hi - lo) * Range(0, 2^20)) / 2^20, truncating toward zero.
i32 RandomInt(i32 lo, i32 hi);

}  // namespace Particles
}  // namespace VNX
