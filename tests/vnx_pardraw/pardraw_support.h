// The particle drawing fixture: a temporary working folder with the particle
// effects of the data tree, the disk file system over it, the render device on
// the recording back-end (or GL), the shader cache, the texture manager, a
// render parameter block, the particle manager with a test clock and the
// particle renderer. Particle files are written into "Particles/" and loaded
// one by one; tests then place hand-made particles into the live systems.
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
#include "qtk/sys/math/crRandom.h"
#include "support/TempFolder.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/pardraw/parDraw.h"
#include "vnx/particles/parEmitter.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/shader/reShaderCache.h"

namespace ParDrawTest {

namespace Gfx = Platform::Gfx;
using QTK::i16;
using QTK::i32;
using QTK::u32;
using QTK::Vector3F;
using VNX::Particles::Particle;

// Builds the surroundings the particle renderer needs and takes them down again, so that a test
// can work with live systems and read the written vertices. Open() sets the variables first, then
// creates device, caches, clock, renderer, manager and queue, each relying on those before it;
// TearDown() releases them with the dependents first. In between, Load() writes and loads an
// effect, Make() creates an object of it, the test places particles, and Frame() runs one pass.
// Several globals point at objects the fixture owns, so they are cleared before their targets go.
inline Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// Tests set the two times directly, and time stands still unless they do. The manager side keeps a
// pointer to it, which TearDown clears before the fixture goes away.
class TestClock : public VNX::Particles::IClockSource {
 public:
  i32 GetGameTimeMs() override { return game; }
  i32 GetAnimTimeMs() override { return anim; }
  i32 game = 0, anim = 0;
};

class Fixture : public ::testing::Test {
 protected:
  // Opens everything; false when the device cannot be made (no GL).
  bool Open(bool gl, i32 maxParticles = 10000, int size = 16) {
    // Limits the threads of Mesa's software rasteriser; the final 0 keeps a value that the
    // environment already sets.
    setenv("LP_NUM_THREADS", "2", 0);
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_tmp.Path());
    // Resolved after the working folder has changed, so the source folder macro has to be an
    // absolute path.
    const std::filesystem::path data = std::filesystem::path(VOSTREL_SOURCE_DIR) / "data";
    for (const char* f : {"shaders/VNX/ParticleFC.fx", "shaders/VNX/ParticleFN.fx", "shaders/VNX/common.fh",
                          "shaders/VNX/ErrorShader.fx", "Common/ui/system/white.dds"}) {
      std::filesystem::create_directories(std::filesystem::path(f).parent_path());
      // Overwriting is needed because one test may call Open several times in the same temporary
      // folder.
      std::filesystem::copy_file(data / f, f, std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::create_directories("Particles");
    QTK::FS::Init(QTK::CreateOSFileSystem());
    // Tracked apart from `opened`: when the device fails below, Open returns early and TearDown
    // must still close the file system.
    fsOpen = true;
    Gfx::SetSystemFactory(gl ? nullptr : &RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    if (!device->Init(size, size, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60)) return false;
    VNX::RegisterRenderer();
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    VNX::Var::RenderPath.Set("");
    VNX::OnRenderPathChanged(VNX::Var::RenderPath);
    VNX::Var::UseShaderCache.Set(0);
    VNX::Var::ZPassRenderOps.Set(0);
    // Has to be set before the renderer is constructed, which sizes its buffers from it.
    VNX::Var::MaxParticles.Set(maxParticles);
    VNX::Var::RenderParticles.Set(1);
    VNX::Var::SimulateParticles.Set(1);
    VNX::Var::ParticlesFPS.Set(8);
    VNX::Var::ParticlesGameTime.Set(0);
    VNX::Var::RenderMT.Set(0);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache.get();
    params = std::make_unique<VNX::RenderParams>();
    VNX::Shader::SetRenderParams(params.get());
    QTK::CreateRandomGenerator();
    // A fixed seed makes random results repeat from run to run.
    QTK::SeedRandom(77);
    VNX::Particles::SetClockSource(&clock);
    renderer = std::make_unique<VNX::ParRenderer>(VNX::RenderDevice::GetDevice());
    VNX::Particles::CreateManager();
    queue.reset(VNX::RenderQueue::Create(this));
    queue->SetPass(0);
    opened = true;
    return true;
  }
  void TearDown() override {
    // Objects go first, because their destructors remove them from the renderer's lists and give
    // vertex ranges back to its stack.
    objects.clear();
    queue.reset();
    if (opened) {
      VNX::Particles::DestroyManager();
      renderer.reset();
      QTK::DestroyRandomGenerator();
      VNX::Particles::SetClockSource(nullptr);
      VNX::Shader::SetRenderParams(nullptr);
      params.reset();
      VNX::g_ShaderCache = nullptr;
      cache.reset();
      VNX::TextureManager::Destroy();
      VNX::Shader::InitStateCache(nullptr);
    }
    opened = false;
    device.reset();
    Gfx::SetSystemFactory(nullptr);
    // The variable is global, so the fixture's default is put back for whatever runs next in the
    // process.
    VNX::Var::MaxParticles.Set(10000);
    if (fsOpen) QTK::FS::Done();
    fsOpen = false;
    // An empty path means that Open has not run or was already undone, which makes a second
    // TearDown harmless.
    if (!m_cwd.empty()) std::filesystem::current_path(m_cwd);
    m_cwd.clear();
  }

  // Writes and loads "Particles/<name>.par.xml" holding the behaviours.
  void Load(const std::string& name, const std::string& behaviours) {
    const std::string path = "Particles/" + name + ".par.xml";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before LoadFile reads it.
    std::ofstream(path, std::ios::binary) << "<my:particle-system>" << behaviours << "</my:particle-system>";
    VNX::Particles::GetManager()->LoadFile(path.c_str());
  }
  // An emitter that emits nothing, with extra parameter elements.
  static std::string Emitter(const std::string& params) {
    // A rate of 0 keeps the emitter from adding particles, so tests know exactly which ones a
    // system holds. Each call yields one behaviour, and its place in the string is the emitter
    // index.
    return "<my:behavior my:type=\"emitter\"><my:parts-per-sec my:value=\"0\"/>" + params + "</my:behavior>";
  }
  static std::string Value(const char* name, const std::string& value) {
    // The value goes in unescaped, so it must not contain quotes or markup characters.
    return std::string("<my:") + name + " my:value=\"" + value + "\"/>";
  }
  VNX::ParRenderObj& Make(const std::string& name) {
    VNX::ParRenderObj* o = VNX::Particles::CreateRenderObj(QTK::StringId(("particles/" + name).c_str()), 0);
    EXPECT_TRUE(o) << name;
    // The fixture owns the object. Growing the vector moves only the pointers, so earlier
    // references stay valid until their object is erased.
    objects.emplace_back(o);
    o->m_transform.position = {0, 0, 0};
    return *o;
  }
  // A particle of the emitter (behaviour index) and group in both states.
  static Particle MakeParticle(const Vector3F& pos, float size, u32 color, int emitter = 0, int group = 0) {
    Particle p;
    // Equal states make the particle look the same at any tween; a test for motion changes one
    // state afterwards.
    for (auto& s : p.state) {
      s.pos = pos;
      s.size = size;
      s.color = color;
      s.axis = {0, 0, 1};
    }
    p.emitterIndex = QTK::i8(emitter);
    p.group = QTK::i8(group);
    return p;
  }
  // The vertices of an operation as written.
  static std::vector<VNX::ParVertex> Vertices(VNX::ParRenderObj::ParRenderOp& op) {
    std::vector<VNX::ParVertex> out;
    if (!op.vertices.m_buffer) return out;
    void* p = nullptr;
    // The start is already in bytes, while the count is in vertices and is multiplied by the 32
    // bytes of one vertex.
    if (Gfx::Failed(op.vertices.m_buffer->Lock(op.vertices.m_start, op.vertices.m_count * 32, &p,
                                               Gfx::kLockReadOnly)))
      return out;
    const auto* v = static_cast<const VNX::ParVertex*>(p);
    // Copied before Unlock, since the locked pointer must not be read afterwards.
    out.assign(v, v + op.vertices.m_count);
    op.vertices.m_buffer->Unlock();
    return out;
  }
  // One frame: bounds, submission, the particle pass.
  void Frame(std::initializer_list<VNX::ParRenderObj*> visible) {
    // Cleared first so that the operation count covers this frame alone.
    queue->Clear();
    for (VNX::ParRenderObj* o : visible) {
      o->UpdateBounds();
      o->Submit(queue.get());
    }
    VNX::Particles::UpdateAll();
  }

  TempFolder m_tmp;
  std::filesystem::path m_cwd;
  std::unique_ptr<VNX::RenderDevice> device;
  std::unique_ptr<VNX::ShaderCache> cache;
  std::unique_ptr<VNX::RenderParams> params;
  std::unique_ptr<VNX::ParRenderer> renderer;
  std::unique_ptr<VNX::RenderQueue> queue;
  std::vector<std::unique_ptr<VNX::ParRenderObj>> objects;
  TestClock clock;
  bool opened = false;
  bool fsOpen = false;
};

}  // namespace ParDrawTest
