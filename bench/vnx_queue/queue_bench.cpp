// The render queue: operations added, sorted and drawn per second for 1,000
// to 50,000 operations over four shaders, the device calls going to a
// recording back-end that keeps nothing; against std::sort of the same
// (sort key, depth) pairs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/shader/reShaderCache.h"

namespace Gfx = Platform::Gfx;
using QTK::u32;
using QTK::u64;

namespace {

// Installed with SetSystemFactory, so the RenderDevice made afterwards runs on the recording
// back-end. It ignores the window handle, since nothing is shown.
Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// The smallest operation the queue accepts: 24 vertices and 36 indices, or 12 triangles, at a
// start that selects the mesh. Reference counting is empty because the scene owns the operations
// for the whole program.
class Op : public VNX::IRenderOp {
 public:
  void GetIndexData(u32* vertexCount, VNX::IndexBuffer** indices, u32* start, u32* count, u32* type) override {
    *vertexCount = 24;
    *indices = ib;
    *start = startIndex;
    *count = 36;
    *type = Gfx::kTriangleList;
  }
  void GetVertexData(VNX::VertexBuffer** out, u32* start) override {
    *out = vb;
    *start = startVertex;
  }
  Gfx::VertexDeclaration* GetVertexDeclaration() override { return nullptr; }
  // Returns the key computed once while the scene is built, so the benchmark does not time key
  // building.
  void GetSortKey(u64* key) override { *key = m_sortKey; }
  void AddOwnerRef() override {}
  void ReleaseOwnerRef() override {}
  bool IsBlended() override { return blended; }
  VNX::VertexBuffer* vb = nullptr;
  VNX::IndexBuffer* ib = nullptr;
  u32 startVertex = 0, startIndex = 0;
  bool blended = false;
};

// The device, four shaders and a scene of operations over a few meshes, made
// once for the whole program in a temporary working folder.
struct Scene {
  Scene() {
    char dir[] = "/tmp/vostrel-queue-bench-XXXXXX";
    folder = mkdtemp(dir);
    // Remembered so that the destructor can leave the temporary folder before deleting it.
    cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const char* effect =
        "float4x4 WorldViewProjection;\n"
        "vertex VS { in vec4 pos : POSITION; void main() { gl_Position = pos * WorldViewProjection; } }\n"
        "pixel PS { out vec4 color : COLOR0; void main() { color = vec4(1.0); } }\n"
        "technique Main { pass P0 { VertexShader = VS; PixelShader = PS; } }\n";
    std::filesystem::create_directories("shaders/VNX");
    // One effect text under five names, so the cache yields four separate shaders although their
    // code is identical.
    for (const char* name : {"shaders/VNX/ErrorShader.fx", "shaders/A.fx", "shaders/B.fx", "shaders/C.fx", "shaders/D.fx"})
      std::ofstream(name) << effect;
    QTK::FS::Init(QTK::CreateOSFileSystem());
    // Must be in place before the RenderDevice is made and initialised, as that is where a system
    // is created.
    Gfx::SetSystemFactory(&RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    device->Init(16, 16, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60);
    // Without this, the recorded calls would pile up in memory over many frames.
    VNX::RenderDevice::GetDevice()->GetRecorder()->keep = false;
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    VNX::Var::UseShaderCache.Set(0);
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    for (const char* key : {"A.fx", "B.fx", "C.fx", "D.fx"}) {
      QTK::RCPtr<VNX::Shader> s;
      cache->GetShader(s, key);
      // The vector holds the references that keep the shaders alive; the operations below store
      // only plain pointers to them.
      shaders.push_back(s);
    }
    // The 64 meshes need 64 * 24 = 1,536 vertices, or 49,152 bytes at 32 each, and 2,304 indices,
    // so both buffers are large enough.
    vb.Create(65536, 32, VNX::kVBStatic);
    ib.Create(65536);
    // The fixed seed gives the same scene in each run, which keeps results comparable.
    std::mt19937 random(7);
    ops = std::make_unique<Op[]>(kMaxOps);
    for (size_t i = 0; i < kMaxOps; ++i) {
      Op& op = ops[i];
      op.vb = &vb;
      op.ib = &ib;
      op.startVertex = u32(random() % 64) * 24;  // 64 meshes
      // Turns the vertex start back into a mesh number and steps 36 indices per mesh: mesh 3
      // starts at vertex 72 and index 108.
      op.startIndex = op.startVertex / 24 * 36;
      op.blended = random() % 10 == 0;
      // Comes after the buffers and starts are set, because the key is made from them.
      VNX::RenderOp::MakeSortKey(&op, &vb, &ib, op.startVertex, op.startIndex);
      // Depths lie between 1.00 and 100.99 in steps of 0.01, so with 50,000 operations many share
      // a depth.
      op.m_fDepth = 1.0f + float(random() % 10000) * 0.01f;
      op.m_fSize = 1.0f;
      // The loop variable is a reference to the pointer, so the assignment writes into the
      // operation. Each pass gets its own random choice among the four shaders.
      for (VNX::Shader*& pass : op.m_shaders) pass = shaders[random() % shaders.size()].Get();
    }
  }
  // Buffers, shaders and cache go before the device they were made on, and the factory is reset
  // only after the device is gone.
  ~Scene() {
    vb.Release();
    ib.Release();
    shaders.clear();
    cache.reset();
    VNX::Shader::InitStateCache(nullptr);
    device.reset();
    Gfx::SetSystemFactory(nullptr);
    QTK::FS::Done();
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder, cwd;
  std::unique_ptr<VNX::RenderDevice> device;
  std::unique_ptr<VNX::ShaderCache> cache;
  std::vector<QTK::RCPtr<VNX::Shader>> shaders;
  VNX::VertexBuffer vb;
  VNX::IndexBuffer ib;
  // Must be at least the largest Arg below, since a run with n operations uses the first n of this
  // array.
  static constexpr size_t kMaxOps = 50000;
  std::unique_ptr<Op[]> ops;
};

Scene& GetScene() {
  static Scene scene;
  return scene;
}

// One frame of the main view: clear, add every operation, draw the opaque
// buckets and the blended list.
void BM_QueueAddSortDraw(benchmark::State& state) {
  Scene& scene = GetScene();
  const size_t n = size_t(state.range(0));
  std::unique_ptr<VNX::RenderQueue> queue(VNX::RenderQueue::Create(nullptr));
  queue->SetPass(0);
  for (auto _ : state) {
    // The queue is reused, so without this each iteration would add to the previous frame's
    // operations.
    queue->Clear();
    for (size_t i = 0; i < n; ++i) queue->Add(&scene.ops[i]);
    // There is no separate sort call; whatever sorting the queue does falls inside Add and these
    // two draws, and so is timed.
    queue->DrawOpaque(false);
    queue->DrawSorted();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_QueueAddSortDraw)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000);

// The peer: std::sort of the same operations' (sort key, depth) pairs.
void BM_StdSortKeyDepth(benchmark::State& state) {
  Scene& scene = GetScene();
  const size_t n = size_t(state.range(0));
  std::vector<std::pair<u64, float>> source(n), pairs(n);
  for (size_t i = 0; i < n; ++i) source[i] = {scene.ops[i].m_sortKey, scene.ops[i].m_fDepth};
  for (auto _ : state) {
    // Sorting works in place, so the unsorted pairs are restored each time; otherwise later
    // iterations would sort sorted data. The copy is part of the measured time but allocates
    // nothing, as the sizes match.
    pairs = source;
    // Pairs compare by key first and by depth only when keys are equal, both ascending.
    std::sort(pairs.begin(), pairs.end());
    benchmark::DoNotOptimize(pairs.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_StdSortKeyDepth)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000);

}  // namespace
