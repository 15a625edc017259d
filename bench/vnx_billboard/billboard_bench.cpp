// Far objects drawn per second: N boxes as billboard quads of one block of
// the billboard objects (one indexed draw of "VNX/bbobject.fx") against the
// same boxes as static meshes through a render queue ("Static.fx", instanced
// up to 16 copies a call), both seen by one camera from 150 m, each run
// ending with the device's finish (a read of one pixel) so that GL's queued
// work counts. EGL/llvmpipe where it opens, else the recording back-end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "meshWriter.h"
#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "support/TempFolder.h"
#include "vnx/billboard/vnxBillboardObjects.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/material/reMaterial.h"
#include "vnx/mesh/meMeshRenderObj.h"
#include "vnx/mesh/meStaticMesh.h"
#include "vnx/mesh/meStaticMeshFactory.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/view/reRenderView.h"

namespace {

namespace Gfx = Platform::Gfx;
namespace BB = VNX::BillboardObjects;
using QTK::u32;

// The window handle is ignored and the profile is the default one. The pointer starts as null, so
// the caller does not get a stray value if nothing is created.
Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// The device, shaders, mesh pools, one box mesh, a camera and the billboard
// block state, made once for the whole run.
struct World {
  // Declared first, the folder is destroyed last, after everything that may have read files from
  // it.
  TempFolder tmp;
  std::unique_ptr<VNX::RenderDevice> device;
  std::unique_ptr<VNX::ShaderCache> cache;
  std::unique_ptr<VNX::RenderParams> params;
  // The two pools below hand out ranges of these whole buffers, so the buffers are created before
  // the pools and released after them.
  VNX::VertexBuffer wholeVertices;
  VNX::IndexBuffer wholeIndices;
  std::unique_ptr<VNX::VertexBufferList> vertexPool;
  std::unique_ptr<VNX::IndexBufferList> indexPool;
  QTK::RCPtr<VNX::IMesh> box;
  QTK::RCPtr<VNX::Material> material;
  VNX::RenderView* views[2] = {};
  VNX::FrameView frame;
  // True when the device opened on the default back-end. It picks the label of each result, as
  // figures from the two back-ends do not compare.
  bool gl = false;

  World() {
    // The last argument is 0, so a thread count already set in the environment wins.
    setenv("LP_NUM_THREADS", "2", 0);
    // The working folder moves first, because the shader copies and "box.smsh" below are written
    // and read by relative paths.
    std::filesystem::current_path(tmp.Path());
    const std::filesystem::path data = std::filesystem::path(VOSTREL_SOURCE_DIR) / "data";
    for (const char* f : {"shaders/VNX/ErrorShader.fx", "shaders/VNX/common.fh", "shaders/VNX/bbobject.fx",
                          "shaders/Static.fx"}) {
      std::filesystem::create_directories(std::filesystem::path(f).parent_path());
      std::filesystem::copy_file(data / f, f);
    }
    QTK::FS::Init(QTK::CreateOSFileSystem());
    // The first try uses the default factory and the second the recording one. The loop stops at
    // the first device that initialises, so the recording back-end is used only when the first try
    // fails.
    for (bool useGl : {true, false}) {
      Gfx::SetSystemFactory(useGl ? nullptr : &RecordingFactory);
      device = std::make_unique<VNX::RenderDevice>();
      if (device->Init(256, 256, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60)) {
        gl = useGl;
        break;
      }
    }
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    // The handler is called by hand right after the variable is set, before any shader is asked
    // for.
    VNX::Var::RenderPath.Set("");
    VNX::OnRenderPathChanged(VNX::Var::RenderPath);
    VNX::Var::UseShaderCache.Set(0);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache.get();
    wholeVertices.Create(1u << 20, 4, VNX::kVBStatic);
    wholeIndices.Create(1u << 20);
    // The lists are built over the whole buffers, so those must already have their storage.
    vertexPool.reset(VNX::CreateVertexBufferList(wholeVertices));
    indexPool.reset(VNX::CreateIndexBufferList(wholeIndices));
    VNX::InitStaticMeshFactory(VNX::RenderDevice::GetDevice(), vertexPool.get(), indexPool.get());
    MeshTool::Mesh m;
    const float size[3] = {2, 2, 2}, at[3] = {0, 0, 0};
    MeshTool::AddBox(m, size, at);
    MeshTool::FinishFrames(m);
    const std::vector<uint8_t> bytes = MeshTool::WriteStaticMesh(m, 1, MeshTool::ComputeBounds(m));
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the next line loads it.
    std::ofstream("box.smsh", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      std::streamsize(bytes.size()));
    // The 16 copies asked for here match numInstances of the material below. The two have to
    // change together.
    box = VNX::LoadInstancedStaticMesh("box.smsh", 16);
    material = QTK::RCPtr<VNX::Material>(new VNX::Material());
    material->shaderName = "Static.fx";
    material->numInstances = 16;
    // The camera 150 m south of the objects, 40 m up.
    VNX::RenderView::Create(this, views);
    frame.rv = views[0];
    VNX::View& view = frame.rv->view;
    view.InitDefaults();
    // The first point is the target, the centre of the grid from Places, and the second is the
    // eye. From y = -50 to y = 100 is the distance of 150 m.
    view.frame.LookAt({100, 100, 0}, {100, -50, 40}, {0, 0, 1});
    // The projection is updated before the render parameters take the camera from this view.
    view.UpdateProjection();
    view.SetDistanceModifier(1.0f);
    params = std::make_unique<VNX::RenderParams>();
    params->SetCamera(view);
    VNX::Shader::SetRenderParams(params.get());
    VNX::Var::ObjectBillboards.Set(1);
  }
  // Things go in reverse order of use: first the block buffers, views and mesh, then the factory
  // and the pools, then the whole buffers, and the device near the end. Releasing the device
  // earlier would leave the others holding resources of a device that is gone.
  ~World() {
    BB::Done();
    VNX::RenderView::DestroyPair(views);
    VNX::Shader::SetRenderParams(nullptr);
    material.Release();
    box.Release();
    VNX::DoneStaticMeshFactory();
    vertexPool.reset();
    indexPool.reset();
    wholeVertices.Release();
    wholeIndices.Release();
    VNX::g_ShaderCache = nullptr;
    cache.reset();
    VNX::TextureManager::Destroy();
    VNX::Shader::InitStateCache(nullptr);
    device.reset();
    Gfx::SetSystemFactory(nullptr);
    QTK::FS::Done();
  }
  // Waits for the device's queued work: a one-pixel read of the back buffer.
  void Finish() {
    // The read may give no surface, hence the test. A surface that is returned belongs to the
    // caller and is released at once, as only the wait matters.
    if (Gfx::Surface* s = device->ReadBackBuffer()) s->Release();
  }
};

World& GetWorld() {
  static World world;
  return world;
}

// The objects on a square grid 4 m apart around (100, 100).
std::vector<QTK::Vector3F> Places(int n) {
  std::vector<QTK::Vector3F> out;
  // The smallest square that holds n objects: 1024 gives a side of 32 and 4096 gives 64.
  int side = 1;
  while (side * side < n) ++side;
  // The remainder picks the column and the quotient the row. With a side of 32, column 0 lies at
  // 100 - 16 * 4 = 36 m and column 31 at 100 + 15 * 4 = 160 m.
  for (int i = 0; i < n; ++i)
    out.push_back({100.0f + float(i % side - side / 2) * 4.0f, 100.0f + float(i / side - side / 2) * 4.0f, 0.0f});
  return out;
}

// One block of n quads over the whole grid, as a rebuild would write it.
void FillBlock(int n) {
  // The library may enter a benchmark several times for one size, so the state of an earlier fill
  // is ended before a new one is built.
  BB::Done();
  BB::State& m = BB::Get();
  m.initialised = true;
  m.n = 1;
  m.grid = BB::ComputeGrid(16, 16, 1, 3200);
  m.blocks.assign(1, BB::Block{0, n});
  m.drawn.assign(1, false);
  BB::CreateDeclaration();
  // A quad takes 4 vertices and 6 indices. For 4096 quads the highest index is 16383; 16-bit
  // indices reach their limit at 16384 quads.
  m.vertices.Create(u32(4 * n), sizeof(BB::Vertex), VNX::kVBStatic);
  m.indices.Create(u32(6 * n));
  auto* v = static_cast<BB::Vertex*>(m.vertices.Lock(0, u32(4 * n), 0));
  const std::vector<QTK::Vector3F> places = Places(n);
  for (int q = 0; q < n && v; ++q) {
    // Positions are stored in centimetres as 16-bit values, which reach about 327 m. The larger
    // grid spans -28 m to 224 m, so -2800 to 22400 fits.
    const QTK::i16 x = QTK::i16(places[size_t(q)].x * 100), y = QTK::i16(places[size_t(q)].y * 100);
    // Corners 0 and 1 share the low z and v = 512, and corners 2 and 3 the high z and v = 8. The
    // index order below relies on this numbering.
    const QTK::i16 u[4] = {0, 256, 0, 256}, vv[4] = {512, 512, 8, 8}, z[4] = {-100, -100, 97, 97};
    const QTK::i16 side[4] = {100, -100, -100, 100};
    for (int k = 0; k < 4; ++k)
      v[4 * q + k] = BB::Vertex{{x, y, 100, 0}, {u[k], vv[k], 7568, 3135}, 0xFF808080u, {0, 0, z[k], side[k]}};
  }
  m.vertices.Unlock();
  auto* idx = static_cast<QTK::u16*>(m.indices.Lock(0, u32(6 * n), 0));
  for (int q = 0; q < n && idx; ++q) {
    const QTK::u16 b = QTK::u16(4 * q);
    // Two triangles share the edge between corners 1 and 2 and run along it in opposite
    // directions, so both face the same way. Quad 1 gives 4, 5, 6 and 5, 7, 6.
    const QTK::u16 six[6] = {b, QTK::u16(b + 1), QTK::u16(b + 2), QTK::u16(b + 1), QTK::u16(b + 3), QTK::u16(b + 2)};
    std::copy(six, six + 6, idx + 6 * q);
  }
  m.indices.Unlock();
  // One patch goes with the single block and single drawn flag set above.
  GetWorld().frame.patches = {{0, 0, 1, 1, 0}};
}

void BM_Billboards(benchmark::State& state) {
  World& w = GetWorld();
  const int n = int(state.range(0));
  FillBlock(n);
  for (auto _ : state) {
    w.device->BeginScene();
    BB::Draw(w.frame);
    w.device->EndScene();
    w.Finish();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(w.gl ? "gl" : "recording");
}

void BM_Meshes(benchmark::State& state) {
  World& w = GetWorld();
  const int n = int(state.range(0));
  std::vector<std::unique_ptr<VNX::IRenderObj>> objects;
  for (const QTK::Vector3F& p : Places(n)) {
    std::unique_ptr<VNX::IRenderObj> o(w.box->CreateRenderObj());
    o->SetMesh(w.box);
    o->SetMaterial(w.material);
    o->SetFlags(0);
    // The position comes first, since the world matrix and then the bounds are worked out from it.
    o->m_transform.position = p;
    o->UpdateWorldMatrix();
    o->UpdateBounds();
    objects.push_back(std::move(o));
  }
  // Declared after the objects, the queue is destroyed before them.
  std::unique_ptr<VNX::RenderQueue> queue(VNX::RenderQueue::Create(nullptr));
  queue->SetPass(0);
  for (auto _ : state) {
    w.device->BeginScene();
    // The objects are submitted again in each frame because the queue is cleared after drawing.
    // Without the clear, the second frame would draw every box twice. With 16 copies a call, 1024
    // boxes take at least 64 calls.
    for (auto& o : objects) o->Submit(queue.get());
    queue->DrawOpaque(false);
    queue->Clear();
    w.device->EndScene();
    w.Finish();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(w.gl ? "gl" : "recording");
}

BENCHMARK(BM_Billboards)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Meshes)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
