// The particle-system manager: loads the "*.par.xml" effect files into
// prototypes behind the loading screen, clones them into live instances,
// steps every live instance at a fixed rate on the game-logic thread, deletes
// released instances at the next step and re-reads the files on request.
//
// Locks, taken in this order: the global Lua lock, the particle lock (all
// particle data, behaviours, prototypes during a reload and the two step view
// matrices), the live lock (the live set and the deletion queue).
#pragma once
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qtk/sys/load/crProgressiveLoad.h"
#include "qtk/sys/math/crMatrix.h"
#include "qtk/sys/xml/dtXMLParser.h"
#include "vnx/particles/parRenderObj.h"

namespace VNX {
namespace Particles {

// The session clocks the particles follow; the application installs one. Its
// calls are made under the global Lua lock.
class IClockSource {
 public:
  virtual i32 GetGameTimeMs() = 0;
  virtual i32 GetAnimTimeMs() = 0;

 protected:
  ~IClockSource() = default;
};
void SetClockSource(IClockSource* source);

// Fills the current camera's view matrix and returns true, or false while there
// is none; called under the global Lua lock.
using CameraViewSource = bool (*)(QTK::Matrix4F& view);
void SetCameraViewSource(CameraViewSource source);

// The time of the last fixed step, kept by the caller of Update.
struct StepClock {
  i32 lastStepMs = 0;
};
// The clock the game-logic thread steps the systems with while the particle
// renderer exists (it holds one); null otherwise.
void SetStepClock(StepClock* clock);
StepClock* GetStepClock();

class ManagerImpl final : public QTK::IXmlReader {
 public:
  ManagerImpl();
  ~ManagerImpl();

  void ReadElement(QTK::IXmlElement* element) override;
  void EndRead(QTK::IXmlElement* element) override;

  // A new prototype of the file (never null); a broken file logs and keeps the
  // behaviours read before the error.
  RenderObj* LoadSystem(const char* path);
  // LoadSystem, stored under the file's key.
  void LoadFile(const char* path);
  // Re-reads the key's file into the prototype in place.
  void Reload(QTK::StringId key, RenderObj* prototype);

  RenderObj* Create(QTK::StringId key);
  bool Exists(QTK::StringId key) const { return prototypes.count(key) != 0; }
  void StepAll(i32 timeMs);
  void ReloadAll();
  void QueueDelete(IRenderObj* instance);
  void ClearLive();
  int GetLiveCount();
  i32 GetStepCount() const { return stepCount; }
  const RenderObj* GetPrototype(QTK::StringId key) const;
  size_t GetPrototypeCount() const { return prototypes.size(); }

  std::atomic<i32> detail{100};

 private:
  struct KeyLess {
    bool operator()(const QTK::StringId& a, const QTK::StringId& b) const {
      return std::string_view(a.c_str()) < std::string_view(b.c_str());
    }
  };

  Behavior* currentBehavior = nullptr;
  RenderObj* currentSystem = nullptr;
  std::map<QTK::StringId, RenderObj*, KeyLess> prototypes;
  std::set<IRenderObj*> live;
  std::vector<IRenderObj*> pendingDelete;
  std::atomic<i32> stepCount{0};
  // Prototypes replaced by a later file of the same key; freed with the manager.
  std::vector<RenderObj*> replaced;
  std::vector<IRenderObj*> scratch;
};

// The file's key: the path without its last 8 characters (".par.xml"),
// lower-cased, interned.
QTK::StringId KeyOfPath(const char* path);

// The loading-screen job: Begin makes the manager, the first Step lists the
// "Particles" folder, each later Step loads one file.
class ParticleProgressiveLoad : public QTK::IProgressiveLoad {
 public:
  void Begin() override;
  void Step() override;
  bool IsDone() override { return done; }
  void End() override {}
  int GetFileCount() const { return static_cast<int>(paths.size()); }

 private:
  bool started = false;
  std::vector<std::string> paths;
  size_t next = 0;
  bool done = false;
};

// --- Module operations ------------------------------------------------------------

QTK::IProgressiveLoad* CreateProgressiveLoad();
// The manager, null before loading begins and after DestroyManager.
ManagerImpl* GetManager();
// Makes the manager with the step timing of the engine variables (what the
// loader's Begin does); an existing manager is destroyed first.
void CreateManager();
RenderObj* Create(QTK::StringId key);
bool Exists(QTK::StringId key);
// The fixed-step clock: at most one step per call.
void Update(StepClock& clock);
void StepAll(i32 timeMs);
// The caller holds the particle lock.
void ReloadAll();
void QueueDelete(IRenderObj* instance);
void ClearLive();
i32 GetDetail();
void SetDetail(i32 percent);
int GetLiveCount();
void DestroyManager();
// The view matrices of the previous and of the latest step, under the particle lock.
void GetStepViewMatrices(QTK::Matrix4F& previous, QTK::Matrix4F& current);
// The session's animation clock as read for the step being run.
i32 GetStepAnimTime();
// The particle clock now: the game clock with "vnx.ParticlesGameTime", else the
// animation clock; 0 without a clock source. Takes no lock: the caller holds the
// global Lua lock (the frame build does).
i32 GetClockMs();

}  // namespace Particles
}  // namespace VNX
