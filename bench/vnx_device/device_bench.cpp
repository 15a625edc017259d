// Draws of a small indexed mesh, each with one render-state change and one
// uniform change: through the layer's GL back-end, the same calls in plain GL
// on the same context, and the layer's recording back-end.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxRawPeer.h"

using namespace Platform::Gfx;

namespace {

// VNX_POSITION0 here and vnx_Color in the pixel source are not declared in either string, so
// CreateProgram has to supply them.
const char* kVertex = "layout(location = VNX_POSITION0) in vec4 pos;\nvoid main() { gl_Position = pos; }\n";
const char* kPixel = "uniform vec4 tint;\nvoid main() { vnx_Color = tint; }\n";

// Owns every object a benchmark needs. The pointers start null, so the destructor can run after an
// Open that stopped at any step.
struct Scene {
  System* system = nullptr;
  Device* device = nullptr;
  Program* program = nullptr;
  VertexDeclaration* declaration = nullptr;
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  int tint = -1;

  bool Open(bool recording) {
    // The last argument 0 keeps a value already set in the environment. The variable limits the
    // threads of Mesa's software rasteriser, so it has to be set before the context is created.
    setenv("LP_NUM_THREADS", "2", 0);
    std::string error;
    if (recording ? Failed(CreateRecordingSystem(Profile{}, &system)) : Failed(CreateGLSystem(nullptr, &system, &error)))
      return false;
    PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 64;
    pp.backBufferFormat = kFmtA8R8G8B8;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = kFmtD24S8;
    if (Failed(system->CreateDevice(0, kDevTypeHal, nullptr, kCreateHardwareVertexProcessing, &pp, &device))) return false;
    if (Failed(device->CreateProgram(kVertex, kPixel, &program, &error))) return false;
    const VertexElement e[] = {{0, 0, kDeclFloat4, 0, kUsagePosition, 0}, kDeclEnd};
    device->CreateVertexDeclaration(e, &declaration);
    device->CreateVertexBuffer(sizeof(kRawMeshPositions), kUsageWriteOnly, 0, kPoolManaged, &vb);
    device->CreateIndexBuffer(sizeof(kRawMeshIndexData), kUsageWriteOnly, kFmtIndex16, kPoolManaged, &ib);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, kRawMeshPositions, sizeof(kRawMeshPositions));
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, kRawMeshIndexData, sizeof(kRawMeshIndexData));
    ib->Unlock();
    device->SetProgram(program);
    device->SetVertexDeclaration(declaration);
    // The stride of 16 is one kDeclFloat4 position, four floats of 4 bytes, and must agree with
    // the declaration above.
    device->SetStreamSource(0, vb, 0, 16);
    device->SetIndices(ib);
    device->SetRenderState(kRsCullMode, kCullNone);
    // Looked up once here, so that Draw pays for setting the uniform and not for finding it by
    // name.
    tint = program->GetUniform("tint");
    return true;
  }
  void Draw(uint32_t i) {
    // The low bit of i flips the comparison, so consecutive draws never ask for the same state: 0
    // gives less-equal, 1 gives less, 2 gives less-equal again.
    device->SetRenderState(kRsZFunc, (i & 1) ? kCmpLess : kCmpLessEqual);
    // Red steps through 256 values and wraps: i = 51 gives 0.2, i = 256 gives 0 again.
    const float color[4] = {float(i & 255) / 255.0f, 0.5f, 0.25f, 1.0f};
    program->SetVectors(tint, color, 1);
    device->DrawIndexedPrimitive(kTriangleList, 0, 0, kRawMeshVertices, 0, 2);
  }
  ~Scene() {
    // The bindings are cleared before the objects behind them are released.
    if (device) {
      device->SetStreamSource(0, nullptr, 0, 0);
      device->SetIndices(nullptr);
      device->SetProgram(nullptr);
    }
    // The device goes after the objects made from it and the system goes last. Null entries are
    // skipped.
    for (Object* o : {static_cast<Object*>(vb), static_cast<Object*>(ib), static_cast<Object*>(declaration),
                      static_cast<Object*>(program), static_cast<Object*>(device), static_cast<Object*>(system)})
      if (o) o->Release();
  }
};

void BM_LayerGL(benchmark::State& state) {
  Scene scene;
  if (!scene.Open(false)) {
    state.SkipWithError("no EGL/OpenGL 3.3 context");
    return;
  }
  uint32_t i = 0;
  for (auto _ : state) scene.Draw(i++);
  std::vector<uint32_t> pixels;
  Surface* back = nullptr;
  scene.device->GetBackBuffer(0, 0, 0, &back);
  // The read-back stands after the loop, so the wait is not part of the measured time.
  scene.device->ReadPixels(back, pixels);  // waits for the draws
  back->Release();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayerGL)->MinTime(0.5);

void BM_RawGL(benchmark::State& state) {
  Scene scene;
  if (!scene.Open(false)) {
    state.SkipWithError("no EGL/OpenGL 3.3 context");
    return;
  }
  // Declared after scene, so it is destroyed first, while the device it was built on still exists.
  RawGLDraws raw(*scene.device);
  if (!raw.Ok()) {
    state.SkipWithError("raw GL set-up failed");
    return;
  }
  uint32_t i = 0;
  for (auto _ : state) raw.Draw(i++);
  raw.Finish();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawGL)->MinTime(0.5);

void BM_LayerRecording(benchmark::State& state) {
  Scene scene;
  if (!scene.Open(true)) {
    state.SkipWithError("recording device failed");
    return;
  }
  uint32_t i = 0;
  for (auto _ : state) {
    scene.Draw(i++);
    // Each draw adds to the call record, which would otherwise grow for the whole run. i is
    // already incremented, so the first clear follows draw 1,024.
    if ((i & 1023) == 0) scene.device->GetRecorder()->calls.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayerRecording)->MinTime(0.5);

}  // namespace
