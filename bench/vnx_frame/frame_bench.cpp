// One empty game frame through VNX::Engine::Render (the scene build with its
// environment and views, the present side with the 2D interface and present)
// against the device layer's bare frame: BeginScene, Clear, EndScene and
// Present. Both run on the recording back-end with its call record off, on a
// window of SDL's dummy driver; the data tree's effects come from the source
// folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/math/vnxView.h"

namespace {

namespace Gfx = Platform::Gfx;

Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

struct Scene {
  std::unique_ptr<VNX::Engine> engine;
  VNX::View view;
  bool ok = false;

  Scene() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    QTK::FS::Init(QTK::CreateTransFS(std::string(VOSTREL_SOURCE_DIR) + "/data/", QTK::CreateOSFileSystem()));
    Gfx::SetSystemFactory(&RecordingFactory);
    engine = std::make_unique<VNX::Engine>();
    VNX::RenderSettings s;
    s.width = 1024;
    s.height = 768;
    s.deviceFlags = VNX::kDeviceDepth24 | VNX::kDeviceColor32;
    ok = engine->Init(s) && engine->InitScene();
    if (!ok) return;
    view.InitDefaults();
    view.frame.LookAt({100, 100, 0}, {100, 50, 40}, {0, 0, 1});
    engine->SetCamera(&view);
    engine->SetRealmTerrain(nullptr, 1, 0);
    VNX::RenderDevice::GetDevice()->GetRecorder()->keep = false;
  }
  ~Scene() {
    engine.reset();
    Gfx::SetSystemFactory(nullptr);
    QTK::FS::Done();
  }
};

Scene& GetScene() {
  static Scene scene;
  return scene;
}

void BM_EngineEmptyGameFrame(benchmark::State& state) {
  Scene& s = GetScene();
  if (!s.ok) {
    state.SkipWithError("the engine did not start");
    return;
  }
  for (auto _ : state) s.engine->Render(0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineEmptyGameFrame);

void BM_DeviceBareFrame(benchmark::State& state) {
  Scene& s = GetScene();
  if (!s.ok) {
    state.SkipWithError("the engine did not start");
    return;
  }
  VNX::RenderDevice& device = *s.engine->device;
  for (auto _ : state) {
    device.BeginScene();
    device.Clear(3);
    device.EndScene();
    device.Present();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceBareFrame);

}  // namespace

BENCHMARK_MAIN();
