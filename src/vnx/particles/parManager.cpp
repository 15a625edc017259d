/*
 * Loads particle files into prototypes, clones live instances from them and steps those at a fixed
 * rate. Parsing calls back into ReadElement and EndRead, which build up the system that LoadSystem
 * has put in currentSystem. Create registers a clone in the live set, Update decides when a step
 * is due, and StepAll frees the queued instances before it simulates the rest. The free functions
 * work on one global manager and cope with its absence. CreateManager has to run before the loader
 * steps, which otherwise passes over the files without loading them.
 */
#include "vnx/particles/parManager.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/util/fsFolderEnum.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/math/crPoint.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/particles/parNames.h"
#include "zmb/lua/luaBase.h"

namespace VNX {
namespace Particles {

namespace Detail {
i32 g_stepRate = 8;
float g_stepSeconds = 0.125f;
i32 g_shutdownMs = 1500;
}  // namespace Detail

namespace {

using ParticleLock = std::lock_guard<std::recursive_mutex>;

ManagerImpl* g_manager = nullptr;
IClockSource* g_clockSource = nullptr;
CameraViewSource g_cameraViewSource = nullptr;
// The view matrices the renderer orients quads with: previous and latest step.
QTK::Matrix4F g_stepView[2];
i32 g_stepAnimTimeMs = 0;

// Thrown when a file holds more behaviours than a system can group.
class ExTooManyBehaviors : public QTK::Exception {
 public:
  std::string What() const override { return "ExTooManyBehaviors"; }
};

std::recursive_mutex& LiveLock() { return GetParticleSystemCreateLock(); }
std::recursive_mutex& ParticlesLock() { return GetParticlesLock(); }

bool NameIs(QTK::IXmlElement* e, NameIndex n) {
  QTK::StringId id;
  e->GetNameId(id);
  return id == Name(n);
}

}  // namespace

void SetStepTiming(i32 stepsPerSecond, i32 shutdownMs) {
  if (stepsPerSecond < 1) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "vnx.ParticlesFPS %d is below 1: particles step 8 times a second", stepsPerSecond);
    stepsPerSecond = 8;
  }
  // The rate and its inverse are set together because SecondsToSteps divides by the seconds: 8
  // steps give 0.125 s, 20 steps give 0.05 s.
  Detail::g_stepRate = stepsPerSecond;
  Detail::g_stepSeconds = static_cast<float>(1.0 / stepsPerSecond);
  Detail::g_shutdownMs = shutdownMs;
}

i32 SecondsToSteps(float seconds) {
  // -1 is a marker and passes through unchanged; at 8 steps a second the division would turn it
  // into -8. Other values lose their fraction: 1.3 s / 0.125 is 10.4, which gives 10 steps.
  if (seconds == -1.0f) return -1;
  const float steps = seconds / Detail::g_stepSeconds;
  return QTK::SaturatingTrunc(steps);
}

void SetClockSource(IClockSource* source) { g_clockSource = source; }

namespace {
// Atomic because the pointer is set and read without a lock.
std::atomic<StepClock*> g_stepClock{nullptr};
}  // namespace

void SetStepClock(StepClock* clock) { g_stepClock.store(clock); }
StepClock* GetStepClock() { return g_stepClock.load(); }
void SetCameraViewSource(CameraViewSource source) { g_cameraViewSource = source; }

// "Particles/Fire.par.xml" becomes "particles/fire". The ending is cut by length without being
// compared, so a path must really end in ".par.xml"; one shorter than 8 characters is kept whole,
// and null counts as an empty path.
QTK::StringId KeyOfPath(const char* path) {
  std::string key = path ? path : "";
  if (key.size() >= 8) key.resize(key.size() - 8);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return QTK::StringId(key.c_str());
}

// --- ManagerImpl ------------------------------------------------------------------

ManagerImpl::ManagerImpl() = default;

ManagerImpl::~ManagerImpl() {
  for (auto& entry : prototypes) delete entry.second;
  for (RenderObj* r : replaced) delete r;
  for (IRenderObj* r : pendingDelete) {
    // Taken out of the live set first, or the loop below would delete the same instance a second
    // time.
    live.erase(r);
    delete r;
  }
  for (IRenderObj* r : live) delete r;
  delete currentBehavior;
  delete currentSystem;
}

void ManagerImpl::ReadElement(QTK::IXmlElement* element) {
  if (NameIs(element, kNameBehavior)) {
    // A behaviour nested in another replaces the one still open.
    delete currentBehavior;
    // Cleared before the steps that can throw, since LoadSystem deletes whatever this pointer
    // holds once it has caught the exception.
    currentBehavior = nullptr;
    if (currentSystem && currentSystem->GetBehaviorCount() >= RenderObj::kMaxBehaviors)
      QTK_THROW(ExTooManyBehaviors());
    currentBehavior = CreateBehavior(element->GetAttribute(Name(kNameType)));
  } else if (currentBehavior) {
    currentBehavior->ReadXml(element);
  }
}

void ManagerImpl::EndRead(QTK::IXmlElement* element) {
  if (!NameIs(element, kNameBehavior) || !currentBehavior) return;
  Behavior* done = currentBehavior;
  // Prepare runs here because only at the closing tag have all the nested elements reached
  // ReadXml, so derived values see the final parameters.
  currentBehavior = nullptr;
  done->Prepare();
  if (currentSystem)
    currentSystem->AddBehavior(done);
  else
    delete done;
}

RenderObj* ManagerImpl::LoadSystem(const char* path) {
  delete currentBehavior;
  currentBehavior = nullptr;
  currentSystem = new RenderObj();
  // Declared outside the try so that the parse-error handler can ask it for the position.
  QTK::RCPtr<QTK::IXmlParser> parser;
  try {
    QTK::RCPtr<QTK::IBlock> block =
        QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fShareRead | QTK::FS::fShareWrite);
    parser = QTK::CreateXmlParser();
    parser->Parse(block, this);
  } catch (const QTK::XML::ExXmlException&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Error parsing xml file: %s (%d : %d) - %s", path,
                  parser ? parser->GetErrorLine() : -1, parser ? parser->GetErrorColumn() : -1,
                  parser && parser->GetErrorString() ? parser->GetErrorString() : "");
  } catch (const ExInvalidBehavior&) {
    if (QTK::g_dcDebug.enabled) QTK::Debug::PrintError(&QTK::g_dcDebug, "%s(%d): Invalid behavior", path, 0);
  } catch (const ExTooManyBehaviors&) {
    // ExTooManyBehaviors derives from QTK::Exception, so its handler has to stay ahead of the
    // general one below.
    QTK_LOG_ERROR(QTK::g_dcDebug, "%s: more than %d behaviors, the rest is not read", path,
                  RenderObj::kMaxBehaviors);
  } catch (const QTK::Exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Error processing xml file: %s file: %s line: %d", path,
                  e.GetFile() ? e.GetFile() : "", e.GetLine());
  }
  // An error inside a behaviour leaves it open here. It was neither prepared nor added to the
  // system, so it is dropped.
  delete currentBehavior;
  currentBehavior = nullptr;
  RenderObj* system = currentSystem;
  // Reached after a caught error too, so a partly read system gets the same finishing calls as a
  // complete one.
  system->AssignRenderGroups();
  system->NotifyBehaviors();
  currentSystem = nullptr;
  return system;
}

void ManagerImpl::LoadFile(const char* path) {
  RenderObj* system = LoadSystem(path);
  // A new key gets a null slot here. Paths that differ only in case share a key, and the file
  // loaded last wins.
  RenderObj*& slot = prototypes[KeyOfPath(path)];
  // The earlier prototype of the key stays alive (instances may point at it)
  // until the manager goes.
  if (slot) replaced.push_back(slot);
  slot = system;
}

void ManagerImpl::Reload(QTK::StringId key, RenderObj* prototype) {
  const std::string path = std::string(key.c_str()) + ".par.xml";
  RenderObj* fresh = LoadSystem(path.c_str());
  if (!fresh) {
    if (QTK::g_dcDebug.enabled) QTK::Debug::Fatal("Reloading of particle system %s failed", path.c_str());
    return;
  }
  // Copied into the existing object instead of swapping pointers, because the map and instances
  // may point at it.
  prototype->CopyFrom(*fresh);
  delete fresh;
}

RenderObj* ManagerImpl::Create(QTK::StringId key) {
  // Held from the lookup through the cloning, so that a reload cannot change the prototype
  // halfway. The live lock comes second, as the lock order demands.
  ParticleLock hold(ParticlesLock());
  auto it = prototypes.find(key);
  if (it == prototypes.end()) return nullptr;
  RenderObj* instance = it->second->Clone();
  // Set before the instance enters the live set, from which StepAll could pick it up at once.
  instance->SetStartStep(stepCount.load());
  ParticleLock holdLive(LiveLock());
  live.insert(instance);
  return instance;
}

const RenderObj* ManagerImpl::GetPrototype(QTK::StringId key) const {
  auto it = prototypes.find(key);
  return it == prototypes.end() ? nullptr : it->second;
}

// Runs one step in three separately locked stages: free and snapshot, read the outside world,
// simulate. The locks are taken one after another instead of nested, which keeps their order
// intact.
void ManagerImpl::StepAll(i32 timeMs) {
  {
    ParticleLock hold(LiveLock());
    for (IRenderObj* r : pendingDelete) {
      live.erase(r);
      delete r;
    }
    pendingDelete.clear();
    // Simulating from a copy lets the live lock go before the particle lock is taken. An instance
    // queued for deletion meanwhile stays valid, as the queue is emptied only at the start of a
    // step or with the manager.
    scratch.assign(live.begin(), live.end());
  }
  // The camera and the session clock move under the Lua lock on the main thread.
  QTK::Matrix4F view;
  bool haveView = false;
  i32 animNow = 0;
  {
    QTK::CriticalSection::Scoped hold(ZMB::g_LuaLock);
    if (g_cameraViewSource) haveView = g_cameraViewSource(view);
    if (g_clockSource) animNow = g_clockSource->GetAnimTimeMs();
  }
  {
    ParticleLock hold(ParticlesLock());
    // Stored before the simulation, so GetStepAnimTime returns this step's value to code called
    // from Simulate.
    g_stepAnimTimeMs = animNow;
    const i32 step = stepCount.load();
    for (IRenderObj* r : scratch) r->Simulate(step, timeMs);
    // Shifted after the simulation, so code inside Simulate still sees the matrices of the two
    // steps before. Without a camera the latest matrix stays, and both entries become equal.
    g_stepView[0] = g_stepView[1];
    if (haveView) g_stepView[1] = view;
  }
  stepCount.store(QTK::Detail::WrapAdd(stepCount.load(), 1));
}

void ManagerImpl::ReloadAll() {
  // Prototypes are re-read before the instances refresh from them. The caller already holds this
  // lock, which works because the mutex is recursive.
  ParticleLock hold(ParticlesLock());
  for (auto& entry : prototypes) Reload(entry.first, entry.second);
  ParticleLock holdLive(LiveLock());
  for (IRenderObj* r : live) r->RefreshFromPrototype();
}

void ManagerImpl::QueueDelete(IRenderObj* instance) {
  ParticleLock hold(LiveLock());
  // Queue an instance once only: the vector keeps duplicates, and StepAll deletes every entry.
  pendingDelete.push_back(instance);
}

void ManagerImpl::ClearLive() {
  ParticleLock hold(LiveLock());
  live.clear();
}

int ManagerImpl::GetLiveCount() {
  ParticleLock hold(LiveLock());
  return static_cast<int>(live.size());
}

// --- The loader ---------------------------------------------------------------------

void ParticleProgressiveLoad::Begin() { CreateManager(); }

void ParticleProgressiveLoad::Step() {
  if (done) return;
  if (!started) {
    started = true;
    try {
      paths = QTK::FS::ListFiles("Particles", "*.par.xml");
    } catch (const QTK::Exception&) {
      paths.clear();
    }
    // A fixed order also settles which file wins when two share a key.
    std::sort(paths.begin(), paths.end());
    next = 0;
  } else if (next < paths.size()) {
    if (g_manager) g_manager->LoadFile(paths[next].c_str());
    // Advances even without a manager, so that the loading job still comes to an end. With no
    // files at all, the first call already sets done.
    next += 1;
  }
  if (next >= paths.size()) done = true;
}

// --- Module operations ----------------------------------------------------------------

QTK::IProgressiveLoad* CreateProgressiveLoad() { return new ParticleProgressiveLoad(); }

ManagerImpl* GetManager() { return g_manager; }

void CreateManager() {
  SetStepTiming(Var::ParticlesFPS.Get(), Var::PartShutdownTime.Get());
  delete g_manager;
  g_manager = new ManagerImpl();
  ParticleLock hold(ParticlesLock());
  // Identity stands in for both views until a step has read a camera.
  g_stepView[0] = g_stepView[1] = QTK::Matrix4F::Identity();
}

RenderObj* Create(QTK::StringId key) { return g_manager ? g_manager->Create(key) : nullptr; }
bool Exists(QTK::StringId key) { return g_manager && g_manager->Exists(key); }

void Update(StepClock& clock) {
  if (!g_manager) return;
  const i32 stepMs = QTK::SaturatingTrunc(1000.0 * GetStepSeconds());
  i32 now = 0;
  {
    QTK::CriticalSection::Scoped hold(ZMB::g_LuaLock);
    now = GetClockMs();
  }
  // A step is due after stepMs, or at once if the clock has jumped back. With the last step at
  // 1000 and 125 ms a step, 1124 returns and 1125 steps. The 64-bit sum cannot overflow near the
  // end of the clock's range.
  if (now >= clock.lastStepMs && static_cast<i64>(now) < static_cast<i64>(clock.lastStepMs) + stepMs) return;
  // Set to now, not to the last step plus 125, so missed steps are not made up: after a call at
  // 1400 the next is due at 1525. It also moves while simulation is switched off, so no step falls
  // due early later on.
  clock.lastStepMs = now;
  if (Var::SimulateParticles.Get() != 0) g_manager->StepAll(Saturate32(static_cast<i64>(now) + stepMs));
}

void StepAll(i32 timeMs) {
  if (g_manager) g_manager->StepAll(timeMs);
}

void ReloadAll() {
  if (g_manager) g_manager->ReloadAll();
}

void QueueDelete(IRenderObj* instance) {
  if (!instance) return;
  // Without a manager no later step would free the instance, so it is deleted right away.
  if (g_manager)
    g_manager->QueueDelete(instance);
  else
    delete instance;
}

void ClearLive() {
  if (g_manager) g_manager->ClearLive();
}

// The detail lives in the manager: a value set before one exists is lost, and a new manager starts
// at 100 again.
i32 GetDetail() { return g_manager ? g_manager->detail.load() : 100; }

void SetDetail(i32 percent) {
  if (g_manager) g_manager->detail.store(percent);
}

int GetLiveCount() { return g_manager ? g_manager->GetLiveCount() : 0; }

void DestroyManager() {
  delete g_manager;
  g_manager = nullptr;
  DestroyBehaviorFactory();
}

void GetStepViewMatrices(QTK::Matrix4F& previous, QTK::Matrix4F& current) {
  ParticleLock hold(ParticlesLock());
  previous = g_stepView[0];
  current = g_stepView[1];
}

i32 GetStepAnimTime() { return g_stepAnimTimeMs; }

i32 GetClockMs() {
  if (!g_clockSource) return 0;
  return Var::ParticlesGameTime.Get() != 0 ? g_clockSource->GetGameTimeMs() : g_clockSource->GetAnimTimeMs();
}

}  // namespace Particles
}  // namespace VNX
