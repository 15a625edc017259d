// The engine object over the recording back-end: SDL's dummy window, a memory
// file system with the interface and post-processing effects of the demo tree,
// the script state, render-hook and render-queue doubles that write into the
// device's call record, and a terrain set double that reports water.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/view/reRenderView.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/vars/luaVars.h"

namespace EngineTest {

namespace Gfx = Platform::Gfx;

inline Gfx::Profile g_profile;
inline Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(g_profile, &s);
  return s;
}

inline std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline Gfx::Recorder& Rec() { return *VNX::RenderDevice::GetDevice()->GetRecorder(); }
inline void Mark(const std::string& what) { Rec().calls.push_back(what); }

// Writes "hook <pass>" into the call record.
class HookDouble : public VNX::IRenderHook {
 public:
  void Render(QTK::i32 pass) override { Mark("hook " + std::to_string(pass)); }
};

// A queue that only says which of its draws ran.
class QueueDouble : public VNX::IRenderQueue {
 public:
  QueueDouble(std::string name, QTK::u32 ops) : m_name(std::move(name)), m_ops(ops) {}
  QTK::i32 SetPass(QTK::i32 pass) override { return pass; }
  void Clear() override { ++clears; }
  void Add(VNX::IRenderOp*) override {}
  void DrawOpaque(bool objectBlending) override { Mark(m_name + (objectBlending ? " opaque 1" : " opaque 0")); }
  void DrawZPass() override { Mark(m_name + " zpass"); }
  void DrawSorted() override { Mark(m_name + " additive"); }
  QTK::u32 GetOpCount() override { return m_ops; }
  void SetOption(VNX::IRenderQueueHook*) override {}
  int clears = 0;

 private:
  std::string m_name;
  QTK::u32 m_ops;
};

// A terrain set with water at a level the test sets; counts its collections.
class TerrainDouble : public VNX::TerrainSet {
 public:
  static inline float s_level = 0.0f;
  static inline int s_collects = 0;
  void CollectVisible(VNX::FrameView& view) override {
    ++s_collects;
    VNX::TerrainSet::CollectVisible(view);
  }
  float GetNearestWaterLevel(const VNX::FrameView&) override { return s_level; }
  void DrawTerrain(VNX::FrameView&) override { Mark("terrain"); }
};
inline VNX::TerrainSet* MakeTerrainDouble() { return new TerrainDouble(); }

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    g_profile = Gfx::Profile{};
    disk = QTK::CreateMemFS();
    dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(disk.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    for (const char* f : {"shaders/VNX/UIL.fx", "shaders/VNX/ErrorShader.fx", "shaders/VNX/common.fh",
                          "shaders/VNX/PostFrame.fx", "Common/ui/system/ppframe.dds"})
      WriteText(f, ReadSource(std::string("data/") + f));
    Gfx::SetSystemFactory(&RecordingFactory);
    ZMB::LuaInit();
    ResetVars();
    TerrainDouble::s_level = 0.0f;
    TerrainDouble::s_collects = 0;
    VNX::SetTerrainSetFactory(&MakeTerrainDouble);
  }
  void TearDown() override {
    delete engine;
    engine = nullptr;
    VNX::SetTerrainSetFactory(nullptr);
    Gfx::SetSystemFactory(nullptr);
    ZMB::LuaDone();
    ResetVars();
    VNX::ResetRenderSettings();
    dispatch = nullptr;
    disk = nullptr;
    QTK::FS::Done();
  }
  static void ResetVars() {
    VNX::Var::EnablePostprocess.Set(0);
    VNX::Var::Postprocess.Set("");
    VNX::Var::Postprocess.changed = false;
    VNX::Var::PostprocessBeforeTransparents.Set(0);
    VNX::Var::WaterReflection.Set(0);
    VNX::Var::WaterRefraction.Set(0);
    VNX::Var::ObjectBlending.Set(0);
    VNX::Var::PauseRQ.Set(0);
    VNX::Var::RenderMT.Set(0);
    VNX::Var::InterfaceInScreenshot.Set(0);
    VNX::Var::RenderPath.Set("");
  }

  // The engine on a window of the size, both start-up steps, a placed camera
  // and a terrain set (without a realm); the device's record emptied.
  bool Start(int width = 1024, int height = 768) {
    engine = new VNX::Engine();
    VNX::RenderSettings s;
    s.width = width;
    s.height = height;
    s.deviceFlags = VNX::kDeviceDepth24 | VNX::kDeviceColor32;
    if (!engine->Init(s)) return false;
    engine->InitScene();
    view.InitDefaults();
    view.frame.LookAt({10, 10, 0}, {10, 0, 10}, {0, 0, 1});
    engine->SetCamera(&view);
    engine->SetRealmTerrain(nullptr, 1, 0);
    Rec().calls.clear();
    return true;
  }
  // Replaces the main and blended queues of every view with doubles; the
  // blended ones hold `blendedOps` operations.
  void UseQueueDoubles(QTK::u32 blendedOps = 1) {
    for (int i = 0; i < 2; ++i) {
      VNX::ViewSlot* slot = engine->GetSlot(i);
      for (VNX::FrameView* v : {&slot->main, &slot->reflection}) {
        const std::string prefix = v->rv == slot->main.rv ? "" : "reflection ";
        delete v->rv->queues[0];
        delete v->rv->queues[1];
        v->rv->queues[0] = new QueueDouble(prefix + "main", 0);
        v->rv->queues[1] = new QueueDouble(prefix + "blended", blendedOps);
      }
    }
  }
  // The settings the frame copies from their variables.
  static void ApplyVars() {
    VNX::RequestApplyAllRenderVars();
    VNX::ApplyChangedRenderVars();
  }

  static void WriteText(const std::string& path, const std::string& text) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) QTK::FS::CreatePath(path.substr(0, slash).c_str());
    QTK::RCPtr<QTK::IBlock> block =
        QTK::FS::Open(path.c_str(), QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    block->SetSize(QTK::u32(text.size()));
    if (!text.empty()) block->Write(0, text.data(), QTK::u32(text.size()));
  }

  QTK::RCPtr<QTK::CMemFS> disk;
  QTK::RCPtr<QTK::IDispatchFS> dispatch;
  VNX::Engine* engine = nullptr;
  VNX::View view;
};

}  // namespace EngineTest
