// The interface renderer set up for the benchmarks: a recording device, a
// memory file system with the interface, immediate-mode and minimap shaders,
// the shader cache.
#pragma once
#include <fstream>
#include <sstream>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/ui/uiState.h"

namespace UiBench {

namespace Gfx = Platform::Gfx;
namespace UIL = VNX::UIL;
using QTK::Box;
using QTK::Point;

// Matches the system factory's signature; the window handle is ignored, as nothing is shown.
inline Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// Reads in binary so the bytes arrive unchanged. A file that can't be opened gives an empty
// string, not an error.
inline std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The renderer over a recording device and a memory file system with its shader.
struct Interface {
  // Order matters: the file system and shader files come first, then the factory before the device
  // that is to use it, then the state cache and shader cache, and UIL::Init last, on top of them
  // all.
  Interface() {
    disk = QTK::CreateMemFS();
    dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(disk.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    QTK::FS::CreatePath("shaders/VNX");
    // Copied from the source tree's data folder to the same path without "data/", so
    // data/shaders/VNX/gr.fx becomes shaders/VNX/gr.fx.
    for (const char* f : {"shaders/VNX/UIL.fx", "shaders/VNX/ErrorShader.fx", "shaders/VNX/common.fh",
                          "shaders/VNX/gr.fx", "shaders/VNX/minimap.fx"}) {
      const std::string text = ReadSource(std::string("data/") + f);
      QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(f, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate);
      block->SetSize(QTK::u32(text.size()));
      block->Write(0, text.data(), QTK::u32(text.size()));
    }
    QTK::Terminal::SetMode(1024, 768, false);
    Gfx::SetSystemFactory(&RecordingFactory);
    device = new VNX::RenderDevice();
    device->Init(1024, 768, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60);
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    cache = new VNX::ShaderCache();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache;
    UIL::Init();
  }
  // Undoes the constructor roughly backwards: the interface goes while cache and device still
  // exist, and the global pointer is cleared before its cache is deleted. All this state is
  // process-wide, so only one Interface may live at a time.
  ~Interface() {
    UIL::Done();
    VNX::g_ShaderCache = nullptr;
    delete cache;
    VNX::Shader::InitStateCache(nullptr);
    delete device;
    Gfx::SetSystemFactory(nullptr);
    dispatch = nullptr;
    disk = nullptr;
    QTK::FS::Done();
  }
  // Only queues; the caller runs DrawQuads to build batches. Even commands are filled and odd ones
  // are lines, so neighbours always differ in kind.
  void Queue(int commands) {
    UIL::Invalidate();
    UIL::BuildFrame();
    for (int i = 0; i < commands; ++i) {
      // Spreads shapes without a random generator: command 30 lands at 1110 % 1000 = 110 and 1590
      // % 700 = 190. The pattern repeats after 7,000 commands.
      const int x = (i * 37) % 1000, y = (i * 53) % 700;
      switch (i % 4) {
        case 0: UIL::DrawSolidRect(Box(Point(x, y), Point(x + 20, y + 12)), 0xFF336699); break;
        case 1: UIL::DrawLine(Point(x, y), Point(x + 40, y + 30), 0xFFFFFFFF); break;
        case 2: UIL::DrawSolidTriangle(Point(x, y), Point(x + 30, y), Point(x, y + 30), 0x80FF0000); break;
        default: UIL::DrawLine(Point(x + 5, y), Point(x - 40, y + 30), 0xFF00FF00); break;
      }
    }
  }
  QTK::RCPtr<QTK::CMemFS> disk;
  QTK::RCPtr<QTK::IDispatchFS> dispatch;
  // Owned raw pointers, deleted by hand in the destructor to keep its order.
  VNX::RenderDevice* device = nullptr;
  VNX::ShaderCache* cache = nullptr;
};

}  // namespace UiBench
