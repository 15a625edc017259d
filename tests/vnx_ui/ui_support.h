// Helpers of the interface tests: a memory file system with the engine's
// interface shader, a render device (recording, or GL on headless EGL), the
// shader cache and the interface renderer set up over them, a fixed-metrics
// font face, and image files made by our encoders.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/image/ImageFile.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/ui/uiAtlas.h"
#include "vnx/ui/uiFontFace.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/ui/uiState.h"

namespace UiTest {

namespace Gfx = Platform::Gfx;
using QTK::Box;
using QTK::Point;

inline Box B(int x0, int y0, int x1, int y1) { return Box(Point(x0, y0), Point(x1, y1)); }

inline std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// Every character is 8 pixels wide and the line 12 high; the last glyph's ink
// reaches `overhang` pixels beyond its advance. Rasterize fills each glyph's
// cell but for a one-pixel margin.
class FixedFace : public VNX::IFontFace {
 public:
  explicit FixedFace(int overhang = 0) : m_overhang(overhang) {}
  void Measure(Box& box, const char* text, QTK::i32* overhang) override {
    int n = 0;
    for (const char* p = text; *p; ++p)
      if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
    box = B(0, 0, n * 8, 12);
    if (overhang && n > 0) *overhang = m_overhang;
  }
  void Rasterize(const char* text, QTK::u32* pixels, QTK::i32 pitch, QTK::i32 rows) override {
    int pen = 0;
    for (const char* p = text; *p; ++p, pen += 8)
      for (int y = 1; y < 11 && y < rows; ++y)
        for (int x = pen + 1; x < pen + 7 && x < pitch / 4; ++x) pixels[y * (pitch / 4) + x] = 0xFFFFFFFF;
  }

 private:
  int m_overhang;
};

// A PNG of w x h opaque pixels, the colour from the position.
inline std::vector<uint8_t> Png(uint32_t w, uint32_t h, uint32_t (*colour)(uint32_t, uint32_t) = nullptr) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = colour ? colour(x, y) : 0xFF808080;
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = uint8_t(c >> 24);
    }
  std::vector<uint8_t> file;
  EXPECT_TRUE(Platform::Image::EncodeImageFile(Platform::Image::FileType::kPng, rgba.data(), w, h, file));
  return file;
}

class Interface : public ::testing::Test {
 protected:
  // The device: the recording back-end unless a test asks for GL.
  virtual bool UseGL() const { return false; }

  void SetUp() override {
    disk = QTK::CreateMemFS();
    dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(disk.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    for (const char* f : {"shaders/VNX/UIL.fx", "shaders/VNX/ErrorShader.fx", "shaders/VNX/common.fh"})
      WriteText(f, ReadSource(std::string("data/") + f));
    QTK::Terminal::SetMode(width, height, false);
    // Videos' sound goes to OpenAL's null output unless a test chose another.
    setenv("ALSOFT_DRIVERS", "null", 0);
    if (UseGL()) {
      setenv("LP_NUM_THREADS", "2", 0);
      Gfx::SetSystemFactory(nullptr);
    } else {
      Gfx::SetSystemFactory(&RecordingFactory);
    }
    renderDevice = new VNX::RenderDevice();
    if (!renderDevice->Init(width, height, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60)) {
      delete renderDevice;
      renderDevice = nullptr;
      return;
    }
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    cache = new VNX::ShaderCache();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache;
    VNX::Var::UIL_DoGrow.Set(1);
    VNX::Var::UIL_NumVertices.Set(1024);
    VNX::UIL::Init();
  }
  void TearDown() override {
    VNX::UIL::Done();
    VNX::FontFaceCache::Clear();
    VNX::g_ShaderCache = nullptr;
    delete cache;
    cache = nullptr;
    VNX::Shader::InitStateCache(nullptr);
    delete renderDevice;
    renderDevice = nullptr;
    Gfx::SetSystemFactory(nullptr);
    VNX::Var::UIL_DoGrow.Set(1);
    VNX::Var::UIL_NumVertices.Set(1024);
    dispatch = nullptr;
    disk = nullptr;
    QTK::FS::Done();
  }

  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) QTK::FS::CreatePath(path.substr(0, slash).c_str());
    QTK::RCPtr<QTK::IBlock> block =
        QTK::FS::Open(path.c_str(), QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    block->SetSize(QTK::u32(bytes.size()));
    if (!bytes.empty()) block->Write(0, bytes.data(), QTK::u32(bytes.size()));
  }
  static void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
  }

  static VNX::UIL::Detail::State& S() { return VNX::UIL::Detail::GetState(); }
  static Gfx::Device* Device() { return VNX::RenderDevice::GetDevice(); }
  static Gfx::Recorder& Rec() { return *Device()->GetRecorder(); }
  // The vertices the shared buffer holds.
  static std::vector<VNX::UIL::Vertex> BufferVertices() {
    std::vector<VNX::UIL::Vertex> out;
    if (!S().vertexBuffer) return out;
    const std::vector<uint8_t>& bytes = S().vertexBuffer->GetBytes();
    out.resize(bytes.size() / sizeof(VNX::UIL::Vertex));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(VNX::UIL::Vertex));
    return out;
  }
  static std::vector<int> Kinds() {
    std::vector<int> kinds;
    for (const VNX::UIL::Batch& b : S().batches) kinds.push_back(b.kind);
    return kinds;
  }
  // The back buffer's pixels (GL), top row first; empty when it cannot be read.
  static std::vector<uint32_t> ReadBackBuffer() {
    Gfx::Surface* back = nullptr;
    std::vector<uint32_t> pixels;
    EXPECT_EQ(Device()->GetBackBuffer(0, 0, 0, &back), Gfx::kOk);
    if (!back) return pixels;
    EXPECT_EQ(Device()->ReadPixels(back, pixels), Gfx::kOk);
    back->Release();
    return pixels;
  }
  // Runs the frame's two interface steps inside the device's scene.
  void Frame() {
    VNX::UIL::BuildFrame();
    Device()->BeginScene();
    VNX::UIL::Render();
    Device()->EndScene();
  }

  int width = 1024, height = 768;
  QTK::RCPtr<QTK::CMemFS> disk;
  QTK::RCPtr<QTK::IDispatchFS> dispatch;
  VNX::RenderDevice* renderDevice = nullptr;
  VNX::ShaderCache* cache = nullptr;
};

}  // namespace UiTest
