// Static-mesh tests: a temporary working folder with the static-mesh effect of
// the data tree, the disk file system over it, the render device on the
// recording back-end (or GL), the shader cache over "shaders/", vertex and
// index pools over one buffer each, and the static- and vertex-mesh factories
// over them.
// Meshes are written by the mesh tool's writers.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "meshWriter.h"
#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/log/crDebug.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/material/reMaterial.h"
#include "vnx/math/vnxFrame.h"
#include "vnx/mesh/meMeshRenderObj.h"
#include "vnx/mesh/meStaticMesh.h"
#include "vnx/mesh/meStaticMeshFactory.h"
#include "vnx/mesh/meSkinMesh.h"
#include "vnx/mesh/meVertexMesh.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/render/reMaterialQuad.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx_render/harness.h"

namespace MeshTest {

namespace Gfx = Platform::Gfx;
using QTK::u16;
using QTK::u32;

// The tool's shape: a unit box standing on the origin, or the file bytes of
// one in a layout.
inline MeshTool::Mesh Box(float size = 1.0f) {
  MeshTool::Mesh m;
  const float s[3] = {size, size, size}, at[3] = {0, 0, 0};
  MeshTool::AddBox(m, s, at);
  MeshTool::FinishFrames(m);
  return m;
}
inline std::vector<uint8_t> Smsh(const MeshTool::Mesh& m, u32 layout) {
  return MeshTool::WriteStaticMesh(m, layout, MeshTool::ComputeBounds(m));
}

// Collects what the "VNX" and "Debug" categories print while it lives (both
// enabled and echoed meanwhile).
class LogLines : public LogCapture {
 public:
  LogLines() : LogCapture({&VNX::g_dcVNX, &QTK::g_dcDebug}) {}
};

class Fixture : public ::testing::Test {
 protected:
  void Open(bool gl, int size = 16) {
    setenv("LP_NUM_THREADS", "2", 0);
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_tmp.Path());
    const std::filesystem::path data = std::filesystem::path(VOSTREL_SOURCE_DIR) / "data";
    for (const char* f :
         {"shaders/VNX/ErrorShader.fx", "shaders/VNX/common.fh", "shaders/Static.fx", "shaders/VertexMesh.fx",
          "shaders/SkinMesh.fx"}) {
      std::filesystem::create_directories(std::filesystem::path(f).parent_path());
      std::filesystem::copy_file(data / f, f);
    }
    QTK::FS::Init(QTK::CreateOSFileSystem());
    Gfx::SetSystemFactory(gl ? nullptr : &RenderTest::RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    opened = device->Init(size, size, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60);
    if (!opened) return;
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    VNX::Var::RenderPath.Set("");
    VNX::OnRenderPathChanged(VNX::Var::RenderPath);
    VNX::Var::UseShaderCache.Set(0);
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache.get();
    ASSERT_TRUE(wholeVertices.Create(1u << 20, 4, VNX::kVBStatic));
    ASSERT_TRUE(wholeIndices.Create(1u << 20));
    vertexPool.reset(VNX::CreateVertexBufferList(wholeVertices));
    indexPool.reset(VNX::CreateIndexBufferList(wholeIndices));
    VNX::InitStaticMeshFactory(VNX::RenderDevice::GetDevice(), vertexPool.get(), indexPool.get());
    VNX::InitVertexMeshFactory(VNX::RenderDevice::GetDevice(), vertexPool.get(), indexPool.get());
    VNX::InitSkinMeshFactory(VNX::RenderDevice::GetDevice(), vertexPool.get(), indexPool.get());
    factory = true;
  }
  void TearDown() override {
    if (factory) {
      VNX::DoneSkinMeshFactory();
      VNX::DoneVertexMeshFactory();
      VNX::DoneStaticMeshFactory();
    }
    vertexPool.reset();
    indexPool.reset();
    wholeVertices.Release();
    wholeIndices.Release();
    VNX::g_ShaderCache = nullptr;
    cache.reset();
    VNX::Shader::InitStateCache(nullptr);
    device.reset();
    Gfx::SetSystemFactory(nullptr);
    QTK::FS::Done();
    if (!m_cwd.empty()) std::filesystem::current_path(m_cwd);
  }
  static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 std::streamsize(bytes.size()));
  }
  // The mesh file through the factory's cache (null when it does not load).
  QTK::RCPtr<VNX::IMesh> Get(const char* path, u32 copies = 1) { return VNX::LoadInstancedStaticMesh(path, copies); }
  static VNX::StaticMesh* Static(const QTK::RCPtr<VNX::IMesh>& m) { return static_cast<VNX::StaticMesh*>(m.Get()); }

  // A copy of the range's GPU contents.
  template <class T>
  static std::vector<T> Vertices(VNX::VertexBuffer& vb) {
    std::vector<T> out(vb.m_count);
    const void* p = vb.Lock(0, vb.m_count, 0);
    if (!p) return {};
    std::memcpy(out.data(), p, out.size() * sizeof(T));
    vb.Unlock();
    return out;
  }
  static std::vector<u16> Indices(VNX::IndexBuffer& ib) {
    std::vector<u16> out(ib.m_count);
    const void* p = ib.Lock(0, ib.m_count, 0);
    if (!p) return {};
    std::memcpy(out.data(), p, out.size() * 2);
    ib.Unlock();
    return out;
  }

  // The scene every drawing test uses: the plain scene of the stand-in quad,
  // seen from `eye` towards `target` (z up) through an orthographic projection
  // 4 units wide, the sun shining along `sun`, no sky light.
  static void OrthoScene(VNX::RenderParams& block, const QTK::Vector3F& eye, const QTK::Vector3F& target,
                         const QTK::Vector4F& sun) {
    VNX::MaterialQuad::SetPlainScene(block);
    VNX::Frame frame;
    frame.LookAt(target, eye, {0, 0, 1});
    block.SetMatrix(VNX::RenderParams::kView, frame.GetViewMatrix(true));
    QTK::Matrix4F ortho;
    ortho.m[0][0] = ortho.m[1][1] = 0.5f;
    ortho.m[2][2] = 0.1f;
    block.SetMatrix(VNX::RenderParams::kProjection, ortho);
    block.SetVector(VNX::RenderParams::kSunDirWorld, sun);
    block.SetVector(VNX::RenderParams::kSkyColor, {0, 0, 0, 1});
    block.SetVector3(VNX::RenderParams::kEyePosWorld, eye);
  }
  // Clears to blue, draws the queue's opaque operations and reads the back
  // buffer back (empty when it cannot).
  std::vector<uint32_t> DrawAndRead(VNX::RenderQueue& queue) {
    device->SetClearColor(0xFF0000FF);
    device->BeginScene();
    device->Clear(3);
    queue.DrawOpaque(false);
    device->EndScene();
    Gfx::Device* d = VNX::RenderDevice::GetDevice();
    Gfx::Surface* back = nullptr;
    std::vector<uint32_t> pixels;
    if (d->GetBackBuffer(0, 0, 0, &back) == Gfx::kOk) {
      d->ReadPixels(back, pixels);
      back->Release();
    }
    return pixels;
  }

  // Copies the named files of the demo models' folder into "Models/Demo/".
  static void CopyDemo(std::initializer_list<const char*> files) {
    const std::filesystem::path demo = std::filesystem::path(VOSTREL_SOURCE_DIR) / "data/Models/Demo";
    std::filesystem::create_directories("Models/Demo");
    for (const char* f : files) std::filesystem::copy_file(demo / f, std::filesystem::path("Models/Demo") / f);
  }
  // Gives the object a material over `effect`; true when its shader compiled.
  static bool Shade(VNX::MeshRenderObj& obj, const char* effect) {
    QTK::RCPtr<VNX::Material> material(new VNX::Material());
    material->shaderName = effect;
    obj.SetMaterial(material);
    obj.SetFlags(0);
    return obj.GetShader(0) && obj.GetShader(0)->GetEffect();
  }
  // Submits the object to a fresh queue in pass 0, draws and reads back.
  std::vector<uint32_t> SubmitAndRead(VNX::IRenderObj& obj) {
    std::unique_ptr<VNX::RenderQueue> queue(VNX::RenderQueue::Create(nullptr));
    queue->SetPass(0);
    obj.Submit(queue.get());
    return DrawAndRead(*queue);
  }
  static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
  }
  // Runs `load` (which checks its own result); a fatal error must come exactly
  // when `fatal` names one, and carry that text.
  template <class Load>
  static void LoadOrFatal(const char* fatal, Load load) {
    try {
      load();
      EXPECT_FALSE(fatal) << "no fatal error";
    } catch (const QTK::ExCritical& e) {
      ASSERT_TRUE(fatal) << e.What();
      EXPECT_NE(std::string(e.What()).find(fatal), std::string::npos) << e.What();
    }
  }
  // Both pools hold as many free bytes as before a load.
  void ExpectPoolsFree(u32 vertexFree, u32 indexFree) const {
    EXPECT_EQ(vertexPool->GetFreeSize(), vertexFree);
    EXPECT_EQ(indexPool->GetFreeSize(), indexFree);
  }

  TempFolder m_tmp;
  std::filesystem::path m_cwd;
  std::unique_ptr<VNX::RenderDevice> device;
  bool opened = false;
  bool factory = false;
  std::unique_ptr<VNX::ShaderCache> cache;
  VNX::VertexBuffer wholeVertices;
  VNX::IndexBuffer wholeIndices;
  std::unique_ptr<VNX::VertexBufferList> vertexPool;
  std::unique_ptr<VNX::IndexBufferList> indexPool;
};

// The fixture on GL with a 32 x 32 target; skipped where GL does not open.
class GlFixture : public Fixture {
 protected:
  void SetUp() override {
    Open(true, 32);
    if (!opened) GTEST_SKIP() << "no GL";
  }
};

}  // namespace MeshTest
