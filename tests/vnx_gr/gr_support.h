// The fixture of the immediate-mode tests: a temporary working folder with the
// data tree's immediate-mode, billboard and error effects under "shaders/",
// the disk file system over it, the render device on the recording back-end
// (or GL), the shader cache, a render parameter block with a camera, and an
// observer that keeps every primitive Gr draws.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "qtk/sys/terminal/crTerminalState.h"
#include "support/TempFolder.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/gr/vnxGr.h"
#include "vnx/math/vnxView.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx_render/harness.h"

namespace GrTest {

namespace Gfx = Platform::Gfx;
using QTK::i32;
using QTK::u32;
using QTK::Vector3F;

// One drawn primitive: its kind and its vertices' words.
struct Drawn {
  i32 primitive = 0;
  i32 count = 0;
  i32 stride = 0;
  std::vector<u32> words;
  bool zTest = false, zWrite = false;
  Vector3F Position(i32 i) const {
    return {Word(i, 0), Word(i, 1), Word(i, 2)};
  }
  float Word(i32 vertex, i32 word) const {
    float f;
    std::memcpy(&f, &words[static_cast<size_t>(vertex * stride + word)], 4);
    return f;
  }
};

inline std::vector<Drawn>& DrawnList() {
  static std::vector<Drawn> s_list;
  return s_list;
}

inline void Observe(i32 primitive, i32 count, const u32* words, i32 stride) {
  const auto& s = VNX::Gr::Detail::GetState();
  DrawnList().push_back({primitive, count, stride, std::vector<u32>(words, words + count * stride), s.zTest, s.zWrite});
}

class Env {
 public:
  static constexpr int kSize = 64;

  void Open(bool gl) {
    setenv("LP_NUM_THREADS", "2", 0);
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_tmp.Path());
    const std::string data = std::string(VOSTREL_SOURCE_DIR) + "/data/";
    for (const char* f : {"shaders/VNX/gr.fx", "shaders/VNX/billboard.fx", "shaders/VNX/ErrorShader.fx",
                          "shaders/VNX/common.fh", "Common/ui/courier.tga"}) {
      std::filesystem::create_directories(std::filesystem::path(f).parent_path());
      std::filesystem::copy_file(data + f, f);
    }
    QTK::FS::GetFileSystem(m_previousFs);
    QTK::FS::Init(QTK::CreateOSFileSystem());
    Gfx::SetSystemFactory(gl ? nullptr : &RenderTest::RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    opened = device->Init(kSize, kSize, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60);
    if (!opened) return;
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    VNX::Var::RenderPath.Set("");
    VNX::OnRenderPathChanged(VNX::Var::RenderPath);
    VNX::Var::UseShaderCache.Set(0);
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache.get();
    VNX::Shader::SetRenderParams(&params);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    auto& terminal = QTK::Terminal::Detail::GetState();
    terminal.width = kSize;
    terminal.height = kSize;
    // A camera at (0, 0, -10) looking along +z with a 90-degree view.
    view.InitDefaults();
    view.fovX = view.fovY = 1.5707964f;
    view.aspect = 1.0f;
    view.frame.LookAt({0, 0, 0}, {0, 0, -10}, {0, 1, 0});
    view.UpdateProjection();
    params.SetCamera(view);
    VNX::Gr::SetCurrentView(&view);
    VNX::Gr::Init();
    // A fresh process state: sources as before the first Reset.
    VNX::Gr::Detail::GetState().colorSource = VNX::Gr::Detail::GetState().alphaSource = 3;
    DrawnList().clear();
    VNX::Gr::Detail::SetDrawObserver(&Observe);
  }
  void Close() {
    if (m_cwd.empty()) return;
    VNX::Gr::Detail::SetDrawObserver(nullptr);
    VNX::Gr::Done();
    VNX::Gr::SetCurrentView(nullptr);
    if (opened) VNX::TextureManager::Destroy();
    VNX::g_ShaderCache = nullptr;
    VNX::Shader::SetRenderParams(nullptr);
    cache.reset();
    VNX::Shader::InitStateCache(nullptr);
    device.reset();
    Gfx::SetSystemFactory(nullptr);
    if (m_previousFs) QTK::FS::Init(m_previousFs);
    else QTK::FS::Done();
    m_previousFs.Release();
    auto& terminal = QTK::Terminal::Detail::GetState();
    terminal.width = 0;
    terminal.height = 0;
    std::filesystem::current_path(m_cwd);
    m_cwd.clear();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  Gfx::Device* D() { return VNX::RenderDevice::GetDevice(); }
  Gfx::Recorder* Recorder() { return D()->GetRecorder(); }
  // The recorded calls that start with the prefix, in order.
  std::vector<std::string> Only(const char* prefix) {
    std::vector<std::string> out;
    for (const std::string& c : Recorder()->calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  // Where a world point lands on the 64 x 64 target.
  void Project(const Vector3F& p, int& x, int& y) {
    const Vector3F c = QTK::TransformCoord(p, params.GetMatrix(VNX::RenderParams::kViewProjection));
    x = static_cast<int>((c.x + 1.0f) * 0.5f * kSize);
    y = static_cast<int>((1.0f - c.y) * 0.5f * kSize);
  }
  // The GL pixel tests: a cleared scene begun, and its pixels after it ends.
  void BeginPixels() {
    device->SetClearColor(0xFF000000);
    device->BeginScene();
    device->Clear(3);
  }
  std::vector<u32> Finish() {
    device->EndScene();
    return ReadBack();
  }
  static u32 At(const std::vector<u32>& p, int x, int y) { return p[static_cast<size_t>(y * kSize + x)] & 0xFFFFFF; }
  // Whether some pixel within `radius` of (x, y) has the colour.
  static bool Near(const std::vector<u32>& p, int x, int y, int radius, u32 rgb) {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        const int px = x + dx, py = y + dy;
        if (px >= 0 && py >= 0 && px < kSize && py < kSize && At(p, px, py) == rgb) return true;
      }
    return false;
  }
  std::vector<u32> ReadBack() {
    Gfx::Surface* back = nullptr;
    std::vector<u32> pixels;
    if (D()->GetBackBuffer(0, 0, 0, &back) != Gfx::kOk) return pixels;
    D()->ReadPixels(back, pixels);
    back->Release();
    return pixels;
  }

  TempFolder m_tmp;
  std::filesystem::path m_cwd;
  QTK::RCPtr<QTK::IFileSystem> m_previousFs;
  std::unique_ptr<VNX::RenderDevice> device;
  bool opened = false;
  std::unique_ptr<VNX::ShaderCache> cache;
  VNX::RenderParams params;
  VNX::View view;
};

class Fixture : public ::testing::Test, public Env {
 protected:
  void TearDown() override { Close(); }
};

}  // namespace GrTest
