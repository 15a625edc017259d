// Renderer tests over the recording back-end: a temporary working folder with
// effect files, the disk file system over it, a recording device and the
// engine's shader cache over "shaders/".
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "support/TempFolder.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/shader/reShaderCache.h"

namespace RenderTest {

namespace Gfx = Platform::Gfx;

inline Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// Effect text: the given declarations, then units and a technique that use
// nothing of them (parameters exist whether the stage code reads them or not).
inline std::string Effect(const std::string& declarations) {
  return declarations +
         "\nvertex VS { in vec4 pos : POSITION; void main() { gl_Position = pos; } }\n"
         "pixel PS { out vec4 color : COLOR0; void main() { color = vec4(1.0); } }\n"
         "technique Main { pass P0 { VertexShader = VS; PixelShader = PS; } }\n";
}

class RecordingShaders : public ::testing::Test {
 protected:
  // Files (path below the working folder, text) written before the set-up.
  virtual std::map<std::string, std::string> Files() { return {}; }

  void SetUp() override {
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_tmp.Path());
    Write("shaders/VNX/ErrorShader.fx", Effect("float4x4 WorldViewProjection;"));
    for (const auto& [path, text] : Files()) Write(path, text);
    QTK::FS::Init(QTK::CreateOSFileSystem());
    Gfx::SetSystemFactory(&RecordingFactory);
    m_system = Gfx::CreateSystem(nullptr);
    ASSERT_TRUE(m_system);
    Gfx::PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 4;
    pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
    ASSERT_EQ(m_system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, 0, &pp, &m_device), Gfx::kOk);
    VNX::Shader::InitStateCache(m_device);
    VNX::Var::RenderPath.Set("");
    VNX::OnRenderPathChanged(VNX::Var::RenderPath);
    VNX::Var::UseShaderCache.Set(0);
    m_cache = std::make_unique<VNX::ShaderCache>();
    m_cache->SetFolder("shaders/");
    VNX::g_ShaderCache = m_cache.get();
  }
  void TearDown() override {
    VNX::g_ShaderCache = nullptr;
    m_cache.reset();
    VNX::Shader::InitStateCache(nullptr);
    if (m_device) m_device->Release();
    if (m_system) m_system->Release();
    Gfx::SetSystemFactory(nullptr);
    QTK::FS::Done();
    std::filesystem::current_path(m_cwd);
  }
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  QTK::RCPtr<VNX::Shader> GetShader(const char* key) {
    QTK::RCPtr<VNX::Shader> s;
    m_cache->GetShader(s, key);
    return s;
  }
  Gfx::Recorder& Calls() { return *m_device->GetRecorder(); }

  TempFolder m_tmp;
  std::filesystem::path m_cwd;
  Gfx::System* m_system = nullptr;
  Gfx::Device* m_device = nullptr;
  std::unique_ptr<VNX::ShaderCache> m_cache;
};

}  // namespace RenderTest
