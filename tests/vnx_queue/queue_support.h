// The render queue's test fixture: a temporary working folder with small
// effects, the disk file system over it, the render device on the recording
// back-end (or GL), the shader cache over "shaders/", and operations whose
// geometry, depth and answers the tests set.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "support/TempFolder.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx_render/harness.h"

namespace QueueTest {

namespace Gfx = Platform::Gfx;
using QTK::u32;

using RenderTest::RecordingFactory;

// Notes its calls among the device's recorded calls, so that one list shows
// the order of everything.
class Op : public VNX::IRenderOp {
 public:
  // Both buffers are borrowed and have to outlive the operation.
  Op(std::string name, VNX::VertexBuffer* vb, VNX::IndexBuffer* ib) : name(std::move(name)), vb(vb), ib(ib) {}
  void Setup(VNX::Shader*, u32) override { Note("Setup "); }
  void BeginInstances(VNX::Shader*, u32) override { Note("BeginInstances "); }
  void AddInstance(VNX::Shader*, u32) override { Note("AddInstance "); }
  void GetIndexData(u32* vertexCount, VNX::IndexBuffer** indices, u32* start, u32* count, u32* type) override {
    *vertexCount = vertices;
    *indices = ib;
    *start = startIndex;
    *count = indexCount;
    *type = primitiveType;
  }
  void GetVertexData(VNX::VertexBuffer** out, u32* start) override {
    *out = vb;
    *start = startVertex;
  }
  Gfx::VertexDeclaration* GetVertexDeclaration() override { return declaration; }
  // The key is built from the fields at the moment of asking, so a test may still change the start
  // vertex or index after MakeOp, up to the time the queue asks.
  void GetSortKey(QTK::u64* key) override {
    VNX::RenderOp::MakeSortKey(this, vb, ib, startVertex, startIndex);
    *key = m_sortKey;
  }
  u32 GetMaxInstances() override { return maxInstances; }
  // Owner references do nothing because the fixture's ops vector owns the operations.
  void AddOwnerRef() override {}
  void ReleaseOwnerRef() override {}
  bool IsBlended() override { return blended; }

  // Every pass draws with the shader.
  void UseShader(VNX::Shader* s) {
    for (VNX::Shader*& pass : m_shaders) pass = s;
  }
  // The call's name followed by the operation's (nothing is made while the
  // recorder keeps nothing).
  void Note(const char* call) const {
    if (recorder && recorder->keep) recorder->calls.push_back(call + name);
  }

  std::string name;
  VNX::VertexBuffer* vb;
  VNX::IndexBuffer* ib;
  // The defaults describe one quad: two triangles, six indices over four vertices.
  u32 startVertex = 0, startIndex = 0, indexCount = 6, vertices = 4, primitiveType = Gfx::kTriangleList;
  u32 maxInstances = 1;
  bool blended = false;
  Gfx::VertexDeclaration* declaration = nullptr;
  Gfx::Recorder* recorder = nullptr;
};

class Hook : public VNX::IRenderQueueHook {
 public:
  void BeforeDraw() override { ++calls; }
  int calls = 0;
};

class Fixture : public ::testing::Test {
 protected:
  // Effect files (path below the working folder, text) besides the error shader.
  virtual std::vector<std::pair<std::string, std::string>> Effects() {
    // An override replaces the whole list. I.fx is the one that declares instancing support, for
    // four instances.
    return {{"shaders/A.fx", RenderTest::Effect("float4x4 WorldViewProjection;")},
            {"shaders/B.fx", RenderTest::Effect("float4x4 World;")},
            {"shaders/I.fx", RenderTest::Effect("int InstancesSupported = 4;")}};
  }
  // Tests call this themselves because each picks its back-end. As it returns nothing, the outcome
  // is in opened, which a test checks before using the device; after a failed Init the cache and
  // the buffers have not been made.
  void Open(bool gl) {
    // The final 0 keeps a value already present in the environment.
    setenv("LP_NUM_THREADS", "2", 0);
    m_cwd = std::filesystem::current_path();
    // Comes before the writes and the file system, since the paths used from here on are relative
    // to the working folder.
    std::filesystem::current_path(m_tmp.Path());
    Write("shaders/VNX/ErrorShader.fx", RenderTest::Effect("float4x4 WorldViewProjection;"));
    for (const auto& [path, text] : Effects()) Write(path, text);
    QTK::FS::Init(QTK::CreateOSFileSystem());
    // Chosen before the device is initialised; null selects the default back-end, which is GL
    // here.
    Gfx::SetSystemFactory(gl ? nullptr : &RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    opened = device->Init(16, 16, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60);
    if (!opened) return;
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    // These variables are global, so values from an earlier test are overwritten. The change
    // handlers are called by hand after Set.
    VNX::Var::RenderPath.Set("");
    VNX::OnRenderPathChanged(VNX::Var::RenderPath);
    VNX::Var::UseShaderCache.Set(0);
    VNX::Var::ZPassRenderOps.Set(0);
    VNX::Var::ZPassThreshold.Set(0.0f);
    SetInstanceCap(1);
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache.get();
    ASSERT_TRUE(vb.Create(4096, 16, VNX::kVBStatic));
    ASSERT_TRUE(vb2.Create(4096, 16, VNX::kVBStatic));
    ASSERT_TRUE(ib.Create(4096));
  }
  // Runs even if Open failed or was never called, hence the check on m_cwd. Operations and queue
  // go before the buffers, shaders before their cache, and the device after everything made on it.
  // The working folder is restored at the end, so the temporary folder is no longer current when
  // m_tmp is destroyed.
  void TearDown() override {
    ops.clear();
    queue.reset();
    vb.Release();
    vb2.Release();
    ib.Release();
    VNX::g_ShaderCache = nullptr;
    shaders.clear();
    cache.reset();
    VNX::Shader::InitStateCache(nullptr);
    device.reset();
    Gfx::SetSystemFactory(nullptr);
    SetInstanceCap(1);
    VNX::Var::ZPassRenderOps.Set(0);
    QTK::FS::Done();
    if (!m_cwd.empty()) std::filesystem::current_path(m_cwd);
  }
  static void SetInstanceCap(int cap) {
    VNX::Var::MaxInstanceCap.Set(cap);
    VNX::OnMaxInstanceCapChanged(VNX::Var::MaxInstanceCap);
  }
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  VNX::Shader* Shader(const char* key) {
    QTK::RCPtr<VNX::Shader> s;
    cache->GetShader(s, key);
    // Keeps a reference, so the raw pointer returned stays valid until TearDown clears the list.
    shaders.push_back(s);
    return s.Get();
  }
  VNX::RenderQueue& MakeQueue(int pass) {
    // Destroys the queue made before, so a reference from an earlier call is no longer usable.
    queue.reset(VNX::RenderQueue::Create(this));
    queue->SetPass(pass);
    return *queue;
  }
  Op& MakeOp(const std::string& name, VNX::Shader* s, float depth = 1.0f) {
    // Each operation has its own heap block, so references already handed out survive when the
    // vector grows.
    ops.push_back(std::make_unique<Op>(name, &vb, &ib));
    Op& op = *ops.back();
    op.UseShader(s);
    op.m_fDepth = depth;
    op.m_fSize = 1.0f;
    op.recorder = Recorder();
    return op;
  }
  // Goes through the current device, so it works only after Open has succeeded.
  Gfx::Recorder* Recorder() { return VNX::RenderDevice::GetDevice()->GetRecorder(); }
  std::vector<std::string>& Calls() { return Recorder()->calls; }
  // The recorded calls that start with one of the prefixes, in order.
  std::vector<std::string> Only(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& c : Calls())
      for (const char* p : prefixes)
        if (c.rfind(p, 0) == 0) {
          out.push_back(c);
          // One matching prefix is enough; without the break, a call matching two prefixes would
          // be listed twice.
          break;
        }
    return out;
  }

  // Declared first and so destroyed last, after the members that may still use files in it.
  TempFolder m_tmp;
  std::filesystem::path m_cwd;
  std::unique_ptr<VNX::RenderDevice> device;
  bool opened = false;
  std::unique_ptr<VNX::ShaderCache> cache;
  std::vector<QTK::RCPtr<VNX::Shader>> shaders;
  VNX::VertexBuffer vb, vb2;
  VNX::IndexBuffer ib;
  std::unique_ptr<VNX::RenderQueue> queue;
  std::vector<std::unique_ptr<Op>> ops;
};

}  // namespace QueueTest
