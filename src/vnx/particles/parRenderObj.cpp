/*
 * Runs a particle system step by step and owns the behaviours that drive it. Simulate sorts the
 * active behaviours into emit, birth and update lists, calls the emitters, then ages each
 * particle, removes or updates it, and finally flips the state buffer. OnParticleBorn walks the
 * birth list that Simulate filled for the current step. The start step and start time belong
 * before the first Simulate, which derives the age and the warm-up from them.
 */
#include "vnx/particles/parRenderObj.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "vnx/device/reRegistrations.h"
#include "vnx/particles/parEmitter.h"
#include "vnx/particles/parManager.h"

namespace VNX {
namespace Particles {

namespace {
BatchComparator g_batchComparator = nullptr;

bool SharesBins(const Behavior* b, const Particle& p) { return (b->bins & p.bins) != 0; }
}  // namespace

void SetBatchComparator(BatchComparator comparator) { g_batchComparator = comparator; }

RenderObj::RenderObj() { particles.reserve(128); }

RenderObj::~RenderObj() { DeleteBehaviors(); }

void RenderObj::DeleteBehaviors() {
  for (Behavior* b : behaviors) delete b;
  behaviors.clear();
  emitList.clear();
  birthList.clear();
  updateList.clear();
}

void RenderObj::Destroy() { QueueDelete(this); }

// Takes ownership of what it adds. The index is the position in the list, and GetBehavior looks up
// a particle's emitterIndex by that position. The longest warm-up wins: emitters with 500 and 2000
// ms give 2000.
void RenderObj::AddBehavior(Behavior* behavior) {
  if (!behavior) return;
  const bool emitter = behavior->GetKind() == kKindEmitter;
  if (emitter && !behavior->GetRenderInfo()) return;
  behavior->SetOwner(this);
  behavior->SetIndex(static_cast<i32>(behaviors.size()));
  behaviors.push_back(behavior);
  if (emitter) warmUpMs = std::max(warmUpMs, behavior->GetWarmUpTime());
}

RenderObj* RenderObj::Clone() const {
  auto* copy = new RenderObj();
  for (const Behavior* b : behaviors) copy->AddBehavior(b->Clone());
  copy->prototype = this;
  copy->groupCount = groupCount;
  return copy;
}

bool RenderObj::SameStructure(const RenderObj& other) const {
  if (behaviors.size() != other.behaviors.size()) return false;
  for (size_t i = 0; i < behaviors.size(); ++i) {
    const Behavior* a = behaviors[i];
    const Behavior* b = other.behaviors[i];
    if (std::strcmp(a->GetName(), b->GetName()) != 0 || a->bins != b->bins) return false;
    if (a->GetKind() == kKindEmitter) {
      const EmitterRenderInfo* ra = a->GetRenderInfo();
      const EmitterRenderInfo* rb = b->GetRenderInfo();
      if (!ra || !rb) return false;
      if (ra->texture != rb->texture || ra->blendMode != rb->blendMode || ra->global != rb->global) return false;
    }
  }
  return true;
}

void RenderObj::CopyFrom(const IRenderObj& other) {
  const auto* o = dynamic_cast<const RenderObj*>(&other);
  if (!o || o == this) return;
  if (SameStructure(*o)) {
    for (size_t i = 0; i < behaviors.size(); ++i) behaviors[i]->CopyFrom(*o->behaviors[i]);
    state = kStateRefreshed;
  } else {
    // Particles refer to their emitter by index, which may mean another behaviour in the new list,
    // so they are dropped here; with the same structure they live on.
    DeleteBehaviors();
    for (const Behavior* b : o->behaviors) AddBehavior(b->Clone());
    NotifyBehaviors();
    state = kStateRebuilt;
    particles.clear();
  }
  groupCount = o->groupCount;
}

void RenderObj::RefreshFromPrototype() {
  if (prototype) CopyFrom(*prototype);
}

Behavior* RenderObj::GetBehavior(int i) const {
  return i >= 0 && i < static_cast<int>(behaviors.size()) ? behaviors[static_cast<size_t>(i)] : nullptr;
}

void RenderObj::OnParticleBorn(Particle& particle, int buf) {
  Behavior* emitter = GetBehavior(particle.emitterIndex);
  // Birth behaviours may grow the particle array; the particle is found again by
  // its position after each call.
  const bool inArray = !particles.empty() && &particle >= particles.data() && &particle < particles.data() + particles.size();
  const size_t at = inArray ? static_cast<size_t>(&particle - particles.data()) : 0;
  for (Behavior* b : birthList) {
    Particle& p = inArray ? particles[at] : particle;
    // The bins are read afresh for each behaviour, so one that changes them decides which later
    // ones run.
    if (SharesBins(b, p)) b->InitParticle(p, buf, particles, emitter);
  }
}

void RenderObj::RemoveParticleOf(const Particle& p) {
  if (Behavior* emitter = GetBehavior(p.emitterIndex)) emitter->OnParticleRemoved();
}

void RenderObj::Simulate(i32 step, i32 time) {
  if (warmUpMs != 0) {
    const i64 sinceStart = static_cast<i64>(GetStepAnimTime()) - startTimeMs;
    const i32 w = Saturate32(std::min<i64>(warmUpMs, sinceStart));
    // Cleared first because PreSimulate calls Simulate again, which would otherwise start another
    // warm-up. One no longer than a step is skipped: at 8 steps per second, 125 ms or less.
    warmUpMs = 0;
    if (w > 1000 / GetStepRate()) PreSimulate(time, w);
  }
  prevTimeMs = timeMs;
  ageSteps = QTK::Detail::WrapSub(step, startStep);
  timeMs = time;

  emitList.clear();
  birthList.clear();
  updateList.clear();
  for (Behavior* b : behaviors) {
    if (!b->IsActive(ageSteps)) continue;
    switch (b->GetKind()) {
      case kKindEmitter: emitList.push_back(b); break;
      case kKindUpdate: updateList.push_back(b); break;
      case kKindBirth: birthList.push_back(b); break;
      case kKindBirthAndUpdate:
        birthList.push_back(b);
        updateList.push_back(b);
        break;
      default: break;
    }
  }

  if (emitting) {
    for (Behavior* b : emitList) b->Emit(particles, bufferIndex, ageSteps);
  }

  size_t i = 0;
  while (i < particles.size()) {
    Particle& p = particles[i];
    // A finished particle is overwritten by the last one and i stays, so the moved particle gets
    // its step too. With five particles and number 1 finished, number 4 moves into slot 1. The
    // order of particles is not kept.
    if (StepParticle(bufferIndex, p)) {
      RemoveParticleOf(p);
      if (i + 1 != particles.size()) p = particles.back();
      particles.pop_back();
      continue;
    }
    for (Behavior* b : updateList) {
      // Indexed anew for each call, as an update may run birth behaviours that grow the array and
      // leave p dangling.
      if (SharesBins(b, particles[i])) b->UpdateParticle(particles[i], bufferIndex, *this);
    }
    ++i;
  }
  bufferIndex = 1 - bufferIndex;
}

// Moves the start back by n steps so that the ages run from 0 to n - 1, then restores it for the
// real step. At 8 steps per second, 1000 ms gives n = 8, with times from time - 1000 to time -
// 125.
void RenderObj::PreSimulate(i32 time, i32 ms) {
  const i64 rate = GetStepRate();
  const i32 n = Saturate32(rate * ms / 1000);
  startStep = QTK::Detail::WrapSub(startStep, n);
  for (i32 i = 0; i < n; ++i) {
    const i64 at = static_cast<i64>(time) + (static_cast<i64>(i - n) * 1000) / rate;
    Simulate(QTK::Detail::WrapAdd(startStep, i), Saturate32(at));
  }
  startStep = QTK::Detail::WrapAdd(startStep, n);
}

void RenderObj::Shutdown(bool fast) {
  std::lock_guard<std::recursive_mutex> hold(GetParticlesLock());
  emitting = false;
  const i32 s = Saturate32(static_cast<i64>(GetShutdownMs()) * GetStepRate() / 1000);
  for (Particle& p : particles) {
    if (p.lifeSteps == 0) {
      p.lifeSteps = 1;
      p.ageSteps = 1;
    } else if (fast && p.lifeSteps > s) {
      // Ages the particle so that at most s steps remain, and never makes it younger. With 500 ms
      // at 8 steps per second s is 4: a life of 40 at age 10 jumps to age 36, while age 38 stays.
      p.ageSteps = std::max(p.ageSteps, QTK::Detail::WrapSub(p.lifeSteps, s));
    }
  }
}

// Gives 2 for an endless emitter, 1 while an emitter or particles remain, 0 when done. The first
// emitter that qualifies decides, so list order matters.
int RenderObj::IsAlive() const {
  if (!emitting) return particles.empty() ? 0 : 1;
  for (const Behavior* b : behaviors) {
    if (b->GetKind() != kKindEmitter) continue;
    if (b->timePeriod == 0 && b->timeStop == -1) return 2;
    if (ageSteps <= b->timeStop) return 1;
  }
  return particles.empty() ? 0 : 1;
}

void RenderObj::NotifyBehaviors() {
  for (size_t i = 0; i < behaviors.size(); ++i) behaviors[i]->OnSystemEvent(*this);
}

void RenderObj::SetWorldMatrix(const QTK::Matrix4F& worldMatrix, const QTK::Matrix4F& view) {
  world = worldMatrix;
  worldSet = true;
  for (Behavior* b : behaviors) b->TransformToWorld(world, view);
}

// Each emitter not yet flagged opens a group and draws in later ones that match it; members are
// compared with that first emitter, not with each other. If only A and C of A, B, C match, A and C
// get 0 and B gets 1. Without a comparator every emitter stands alone.
void RenderObj::AssignRenderGroups() {
  bool flagged[kMaxBehaviors] = {};
  const size_t count = std::min<size_t>(behaviors.size(), kMaxBehaviors);
  for (size_t i = 0; i < count; ++i) {
    Behavior* b = behaviors[i];
    if (b->GetKind() != kKindEmitter || flagged[i]) continue;
    b->SetGroup(groupCount);
    if (g_batchComparator) {
      for (size_t j = i + 1; j < count; ++j) {
        Behavior* other = behaviors[j];
        if (other->GetKind() == kKindEmitter && !flagged[j] && g_batchComparator(*b, *other)) {
          flagged[j] = true;
          other->SetGroup(groupCount);
        }
      }
    }
    groupCount += 1;
  }
}

int RenderObj::GetBehaviorGroup(int i) const {
  const Behavior* b = GetBehavior(i);
  return b ? b->GetGroup() : -1;
}

int RenderObj::GetGroupOf(const Behavior* behavior) const { return behavior ? behavior->GetGroup() : -1; }

// Thins the particles evenly to limit out of total, keeping their order. With limit 2, total 5 and
// five particles, a runs 2, 4, 6, 8, 10 against b = 5, then 10, so numbers 2 and 4 stay.
void RenderObj::SetBudget(i32 limit, i32 total) {
  if (limit >= total) return;
  // 64-bit accumulators: the products stay exact for every particle count.
  const u64 step = static_cast<u64>(std::max(limit, 0));
  const u64 whole = static_cast<u64>(total);
  u64 a = step, b = whole;
  size_t w = 0;
  for (size_t i = 0; i < particles.size(); ++i) {
    if (a >= b) {
      if (w != i) particles[w] = particles[i];
      ++w;
      b += whole;
    } else {
      RemoveParticleOf(particles[i]);
    }
    a += step;
  }
  particles.resize(w);
}

}  // namespace Particles
}  // namespace VNX
