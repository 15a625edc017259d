// 1,000 coloured lines a frame: through VNX::Gr (vertices fed one at a time,
// the keyed "VNX/gr.fx" variant bound, the device state captured and given
// back), against the device layer drawing the same 2,000 vertices from one
// static vertex buffer with the same effect pass. The data tree's effects are
// read from the source folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/math/vnxView.h"
#include "vnx/shader/reShaderCache.h"

namespace {

namespace Gfx = Platform::Gfx;
// Both benchmarks draw the same array of line ends from one shared Scene, built on first use with
// a GL device or, if that does not start, a recording one. BM_GrLines passes the array through Gr
// call by call, while BM_DeviceVertexBufferLines draws the copy uploaded in the constructor. Each
// opens the device scene once around its whole loop, so beginning and ending a scene is not timed.
constexpr int kLines = 1000;

Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// The layout is tied to the vertex elements in Scene: position at byte 0, colour at byte 12, 16
// bytes in all. Change them together.
struct Vertex {
  float x, y, z;
  QTK::u32 color;
};

// The constructor hands out the addresses of params, view and the cache to the renderer's global
// state, so a Scene must stay where it was built.
struct Scene {
  std::unique_ptr<VNX::RenderDevice> device;
  std::unique_ptr<VNX::ShaderCache> cache;
  VNX::RenderParams params;
  VNX::View view;
  Vertex vertices[2 * kLines];
  VNX::VertexBuffer vb;
  Gfx::VertexDeclaration* declaration = nullptr;
  QTK::RCPtr<VNX::Shader> shader;
  bool gl = false;

  Scene() {
    setenv("LP_NUM_THREADS", "2", 0);
    QTK::FS::Init(QTK::CreateTransFS(std::string(VOSTREL_SOURCE_DIR) + "/data/", QTK::CreateOSFileSystem()));
    // A null factory is the GL attempt. If Init fails, the device is destroyed before the
    // recording factory is tried, and gl remembers which one succeeded for the label.
    for (bool tryGl : {true, false}) {
      Gfx::SetSystemFactory(tryGl ? nullptr : &RecordingFactory);
      device = std::make_unique<VNX::RenderDevice>();
      if (device->Init(256, 256, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60)) {
        gl = tryGl;
        break;
      }
      device.reset();
    }
    // Only a device with a recorder has a call record to switch off, hence the null test.
    if (Gfx::Recorder* r = VNX::RenderDevice::GetDevice()->GetRecorder()) r->keep = false;
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    VNX::Var::RenderPath.Set("");
    VNX::OnRenderPathChanged(VNX::Var::RenderPath);
    VNX::Var::UseShaderCache.Set(0);
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache.get();
    VNX::Shader::SetRenderParams(&params);
    view.InitDefaults();
    view.frame.LookAt({0, 0, 0}, {0, 0, -10}, {0, 1, 0});
    view.UpdateProjection();
    params.SetCamera(view);
    VNX::Gr::SetCurrentView(&view);
    VNX::Gr::Init();
    // A fan of lines around the centre.
    for (int i = 0; i < kLines; ++i) {
      const float a = static_cast<float>(i) * 0.00628f;
      vertices[2 * i] = {0, 0, 0, 0xFFFFFFFFu};
      vertices[2 * i + 1] = {5 * std::cos(a), 5 * std::sin(a), 0, 0xFF000000u | static_cast<QTK::u32>(i)};
    }
    vb.Create(2 * kLines, sizeof(Vertex), VNX::kVBStatic);
    if (void* p = vb.Lock(0, 2 * kLines, 0)) {
      // Copies 2,000 vertices of 16 bytes, 32,000 bytes, which is the range locked above.
      std::memcpy(p, vertices, sizeof(vertices));
      vb.Unlock();
    }
    const Gfx::VertexElement elements[] = {{0, 0, Gfx::kDeclFloat3, 0, Gfx::kUsagePosition, 0},
                                           {0, 12, Gfx::kDeclColor, 0, Gfx::kUsageColor, 0},
                                           Gfx::kDeclEnd};
    VNX::RenderDevice::GetDevice()->CreateVertexDeclaration(elements, &declaration);
    cache->GetShader(shader, "VNX/gr.fx|DIFFUSE|CLR_DIFF|ALPHA_DIFF");
  }
};

Scene& GetScene() {
  // Never deleted, so no Scene destructor runs at exit and the addresses given out stay valid.
  static Scene* scene = new Scene();
  return *scene;
}

void Finish(benchmark::State& state, const Scene& s) {
  // Counts lines, not frames: 10 iterations report 10,000 items.
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLines, benchmark::Counter::kIsRate);
  state.SetLabel(s.gl ? "GL" : "recording");
}

void BM_GrLines(benchmark::State& state) {
  Scene& s = GetScene();
  VNX::RenderDevice::GetDevice()->BeginScene();
  for (auto _ : state) {
    VNX::Gr::Reset();
    VNX::Gr::Begin(VNX::Gr::kColor, VNX::Gr::kLineList, true);
    for (const Vertex& v : s.vertices) {
      VNX::Gr::Color(v.color);
      VNX::Gr::Vertex(v.x, v.y, v.z);
    }
    VNX::Gr::End();
  }
  VNX::RenderDevice::GetDevice()->EndScene();
  Finish(state, s);
}

void BM_DeviceVertexBufferLines(benchmark::State& state) {
  Scene& s = GetScene();
  Gfx::Device* d = VNX::RenderDevice::GetDevice();
  d->BeginScene();
  for (auto _ : state) {
    d->SetVertexDeclaration(s.declaration);
    d->SetStreamSource(0, s.vb.m_buffer, 0, sizeof(Vertex));
    // The handle may be empty if the shader was not obtained. The draw then runs without an effect
    // pass.
    if (s.shader) {
      s.shader->BeginShader();
      s.shader->BeginPass(0);
      s.shader->SetWorld(QTK::Matrix4F::Identity(), nullptr, nullptr, 0, 0, 0);
      // The world matrix is set inside an open pass, so it has to be committed before the draw.
      s.shader->CommitChanges();
    }
    // The count is in primitives: 1,000 lines read all 2,000 vertices.
    d->DrawPrimitive(Gfx::kLineList, 0, kLines);
    if (s.shader) {
      s.shader->EndPass();
      s.shader->EndShader();
    }
  }
  d->EndScene();
  Finish(state, s);
}

BENCHMARK(BM_GrLines);
BENCHMARK(BM_DeviceVertexBufferLines);

}  // namespace
