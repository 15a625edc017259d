// A particle system: an ordered list of behaviours with the particles they make
// and move. The same class is the prototype read from a file and the live
// instance cloned from it for one game object or script call.
#pragma once
#include <vector>

#include "qtk/sys/math/crMatrix.h"
#include "vnx/particles/parBehavior.h"

namespace VNX {
namespace Particles {

// What the owners and the renderer see of a particle system.
class IRenderObj {
 public:
  // Hands the system to the manager's deferred deletion; the owner must not use
  // it afterwards.
  virtual void Destroy() = 0;
  virtual ~IRenderObj() = default;
  virtual void AddBehavior(Behavior* behavior) = 0;
  virtual IRenderObj* Clone() const = 0;
  virtual void CopyFrom(const IRenderObj& other) = 0;
  virtual void RefreshFromPrototype() = 0;
  virtual void Simulate(i32 step, i32 timeMs) = 0;
  virtual void OnParticleBorn(Particle& particle, int bufferIndex) = 0;
  virtual void SetStartStep(i32 step) = 0;
  virtual void SetStartTime(i32 ms) = 0;
  virtual void Shutdown(bool fast) = 0;
  virtual std::vector<Particle>& GetParticles() = 0;
  virtual i32 GetTime() const = 0;
  virtual i32 GetPrevTime() const = 0;
  virtual int GetBufferIndex() const = 0;
  virtual int IsAlive() const = 0;
  virtual int GetBehaviorCount() const = 0;
  virtual Behavior* GetBehavior(int i) const = 0;
  virtual void NotifyBehaviors() = 0;
  virtual i32 GetState() const = 0;
  virtual void AckState() = 0;
  virtual int GetParticleCount() const = 0;
  virtual void SetWorldMatrix(const QTK::Matrix4F& world, const QTK::Matrix4F& view) = 0;
  virtual const QTK::Matrix4F& GetWorldMatrix() const = 0;
  virtual void AssignRenderGroups() = 0;
  virtual int GetRenderGroupCount() const = 0;
  virtual int GetBehaviorGroup(int i) const = 0;
  virtual int GetGroupOf(const Behavior* behavior) const = 0;
  virtual void SetBudget(i32 limit, i32 total) = 0;
  virtual void SetPlacement(float x, float y, float z) = 0;
  // The draws that hold the system (the renderer's operations raise and lower it).
  virtual void AddUse(i32 delta) = 0;
  virtual i32 GetUseCount() const = 0;
};

// Whether two emitters may share one render batch; installed by the renderer.
using BatchComparator = bool (*)(const Behavior& a, const Behavior& b);
void SetBatchComparator(BatchComparator comparator);

class RenderObj : public IRenderObj {
 public:
  // The largest number of behaviours a system holds (the grouping table's size).
  static constexpr int kMaxBehaviors = 80;
  // Values of GetState.
  static constexpr i32 kStateSteady = 3, kStateRefreshed = 4, kStateRebuilt = 5;

  RenderObj();
  ~RenderObj() override;

  void Destroy() override;
  void AddBehavior(Behavior* behavior) override;
  RenderObj* Clone() const override;
  void CopyFrom(const IRenderObj& other) override;
  void RefreshFromPrototype() override;
  void Simulate(i32 step, i32 timeMs) override;
  void OnParticleBorn(Particle& particle, int bufferIndex) override;
  void SetStartStep(i32 step) override { startStep = step; }
  void SetStartTime(i32 ms) override { startTimeMs = ms; }
  void Shutdown(bool fast) override;
  std::vector<Particle>& GetParticles() override { return particles; }
  i32 GetTime() const override { return timeMs; }
  i32 GetPrevTime() const override { return prevTimeMs; }
  int GetBufferIndex() const override { return bufferIndex; }
  int IsAlive() const override;
  int GetBehaviorCount() const override { return static_cast<int>(behaviors.size()); }
  Behavior* GetBehavior(int i) const override;
  void NotifyBehaviors() override;
  i32 GetState() const override { return state; }
  void AckState() override { state = kStateSteady; }
  int GetParticleCount() const override { return static_cast<int>(particles.size()); }
  void SetWorldMatrix(const QTK::Matrix4F& worldMatrix, const QTK::Matrix4F& view) override;
  const QTK::Matrix4F& GetWorldMatrix() const override { return world; }
  void AssignRenderGroups() override;
  int GetRenderGroupCount() const override { return groupCount; }
  int GetBehaviorGroup(int i) const override;
  int GetGroupOf(const Behavior* behavior) const override;
  void SetBudget(i32 limit, i32 total) override;
  void SetPlacement(float x, float y, float z) override { placement = {x, y, z}; }
  void AddUse(i32 delta) override { useCount = QTK::Detail::WrapAdd(useCount, delta); }
  i32 GetUseCount() const override { return useCount; }

  const RenderObj* GetPrototype() const { return prototype; }
  i32 GetStartStep() const { return startStep; }
  i32 GetAgeSteps() const { return ageSteps; }
  i32 GetWarmUpMs() const { return warmUpMs; }
  bool IsEmitting() const { return emitting; }
  const QTK::Vector3F& GetPlacement() const { return placement; }

 private:
  // Runs the system for ms milliseconds of the past before its first step.
  void PreSimulate(i32 timeMs, i32 ms);
  bool SameStructure(const RenderObj& other) const;
  void RemoveParticleOf(const Particle& p);
  void DeleteBehaviors();

  i32 useCount = 0;
  std::vector<Behavior*> behaviors;
  std::vector<Behavior*> emitList, birthList, updateList;
  const RenderObj* prototype = nullptr;
  std::vector<Particle> particles;
  int bufferIndex = 0;
  i32 startStep = 0;
  i32 startTimeMs = 0;
  i32 timeMs = 0, prevTimeMs = 0;
  i32 ageSteps = 0;
  bool emitting = true;
  i32 state = kStateSteady;
  i32 groupCount = 0;
  QTK::Matrix4F world;
  bool worldSet = false;
  i32 warmUpMs = 0;
  QTK::Vector3F placement;
};

}  // namespace Particles
}  // namespace VNX
