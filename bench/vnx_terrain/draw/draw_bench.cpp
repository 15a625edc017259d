// Frames of the terrain's layer pass on EGL/llvmpipe: n by n patches (16, 64,
// 256 and 1024 visible) of flat ground seen from straight above, the base type
// over every patch and a second type painted in blocks over half of them, so
// that a patch takes one or two layer draws. The peer draws the same patches
// with plain GL calls: one indexed draw per patch, one texture, no layer
// passes. Each frame ends when the GL has finished it; the times are wall
// clock (llvmpipe rasterises on threads of its own).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxRawPeer.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "qtk/sys/math/crMatrix.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx/view/reRenderView.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obTerrainTypes.h"

namespace {

namespace fs = std::filesystem;
namespace Gfx = Platform::Gfx;
using QTK::i32;
using QTK::u32;
using QTK::u8;

constexpr u32 kSize = 256;  // the frame's width and height

// An 8 x 8 uncompressed 24-bit TGA of one colour (0xRRGGBB).
void WriteSolidTga(const std::string& path, u32 rgb) {
  std::vector<u8> out(18, 0);
  out[2] = 2;
  out[12] = 8, out[14] = 8, out[16] = 24;
  for (int i = 0; i < 64; ++i) out.push_back(u8(rgb)), out.push_back(u8(rgb >> 8)), out.push_back(u8(rgb >> 16));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// A working folder with the data tree's terrain effects and two type
// textures, the disk file system over it, the render device on GL, the shader
// cache, the texture manager and the terrain types; removed again at the end.
class TerrainScene {
 public:
  explicit TerrainScene(i32 perSide) {
    setenv("LP_NUM_THREADS", "2", 0);
    std::string pattern = (fs::temp_directory_path() / "vnxterrainbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    m_tmp = pattern;
    m_cwd = fs::current_path();
    fs::current_path(m_tmp);
    const fs::path data = fs::path(VOSTREL_SOURCE_DIR) / "data";
    for (const char* f : {"shaders/VNX/terrain.fx", "shaders/VNX/TerrainError.fx", "shaders/VNX/common.fh",
                          "shaders/VNX/ErrorShader.fx"}) {
      fs::create_directories(fs::path(f).parent_path());
      fs::copy_file(data / f, f, fs::copy_options::overwrite_existing);
    }
    fs::create_directories("Terrain");
    WriteSolidTga("Terrain/t0.tga", 0xC83C28u);
    WriteSolidTga("Terrain/t1.tga", 0x28A0DCu);
    QTK::FS::Init(QTK::CreateOSFileSystem());
    m_fs = true;
    Gfx::SetSystemFactory(nullptr);
    m_device = std::make_unique<VNX::RenderDevice>();
    if (!m_device->Init(kSize, kSize, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60)) return;
    VNX::RegisterRenderer();
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    VNX::Var::UseShaderCache.Set(0);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    m_cache = std::make_unique<VNX::ShaderCache>();
    m_cache->SetFolder("shaders/");
    VNX::g_ShaderCache = m_cache.get();
    VNX::Shader::SetRenderParams(&m_block);
    // Straight down on the map's centre, the whole map in view; an overhead
    // white sun.
    const float side = 32.0f * static_cast<float>(perSide), c = side * 0.5f;
    m_block.SetMatrix(VNX::RenderParams::kView, QTK::MatrixLookAtLH({c, c, 500.0f}, {c, c, 0.0f}, {0.0f, -1.0f, 0.0f}));
    m_block.SetMatrix(VNX::RenderParams::kProjection, QTK::MatrixOrthoLH(side, side, 1.0f, 1000.0f));
    m_block.SetVector(VNX::RenderParams::kEyePosWorld, {c, c, 500.0f, 1.0f});
    m_block.SetFloat(VNX::RenderParams::kFogStart, 5000.0f);
    m_block.SetFloat(VNX::RenderParams::kFogEnd, 6000.0f);
    m_block.SetVector(VNX::RenderParams::kSunDirWorld, {0, 0, -1, 0});
    m_block.SetVector(VNX::RenderParams::kSunColor, {1, 1, 1, 1});
    m_block.SetVector(VNX::RenderParams::kSkyColor, {0, 0, 0, 0});
    ZMB::LuaInit();
    m_lua = true;
    ZMB::LuaRunString("TerrainTextures = { terrains = {"
                      " [0] = { name = 'a', texture = 'Terrain/t0.tga', tiles = 1 },"
                      " [1] = { name = 'b', texture = 'Terrain/t1.tga', tiles = 1 } } }",
                      nullptr, ZMB::g_LuaState);
    ZMB::LoadTerrainTypes();
    // Flat ground; the second type in 4 by 4-cell blocks over every other
    // patch.
    m_terrain = std::make_unique<ZMB::Terrain>();
    m_terrain->Allocate(perSide * 16 + 1, perSide * 16 + 1);
    ZMB::Terrain& t = *m_terrain;
    const size_t n = static_cast<size_t>(t.width) * t.height;
    for (size_t i = 0; i < n; ++i) t.ground[i] = t.visible[i] = 100, t.water[i] = 0;
    for (size_t i = 0; i < t.TypeLayerBytes(); ++i) t.types[i] = t.baseTypes[i] = 0;
    for (size_t i = 0; i < t.PassLayerBytes(); ++i) t.pass[i] = 0;
    for (i32 y = 0; y < t.height - 1; ++y)
      for (i32 x = 0; x < t.width - 1; ++x)
        if (((x / 16 + y / 16) & 1) && (x & 4) && (y & 4)) t.types[static_cast<size_t>(y) * t.typesX + x] = 1;
    m_system = std::make_unique<VNX::TerrainSystem>();
    m_system->Init(m_terrain.get(), nullptr, nullptr, m_device.get(), nullptr);
    m_renderer = m_system->GetRenderer();
    if (!m_renderer) return;
    m_renderer->BeginPass(&m_view);
    VNX::Shader::SetRenderParams(&m_block);
    m_renderer->m_bakedFarSq = 1.0e12f;
    m_renderer->m_bakedNearSq = 0.0f;
    m_renderer->m_drawRangeSq = 1.0e12f;
    for (i32 py = 0; py < perSide; ++py)
      for (i32 px = 0; px < perSide; ++px) {
        VNX::TerrainPatchRecord r;
        r.px = px, r.py = py, r.flags = VNX::TerrainPatchRecord::kVisible;
        m_view.terrain.push_back(r);
      }
    // The layers are drawn (the default draws none), the splat maps blend.
    VNX::Var::TerrainTexture.Set(1);
    VNX::Var::RenderTerrainSplats.Set(1);
    VNX::Var::TerrainIsoRender.Set(0);
    m_ok = true;
  }
  ~TerrainScene() {
    m_view.terrain.clear();
    m_renderer = nullptr;
    m_system.reset();
    m_terrain.reset();
    VNX::TerrainRenderer::ReleaseShaders();
    if (m_lua) {
      ZMB::LuaRunString("TerrainTextures = nil", nullptr, ZMB::g_LuaState);
      ZMB::LoadTerrainTypes();
      ZMB::LuaDone();
    }
    if (m_cache) {
      VNX::Shader::SetRenderParams(nullptr);
      VNX::g_ShaderCache = nullptr;
      m_cache.reset();
      VNX::TextureManager::Destroy();
      VNX::Shader::InitStateCache(nullptr);
    }
    m_device.reset();
    if (m_fs) QTK::FS::Done();
    if (!m_cwd.empty()) fs::current_path(m_cwd);
    std::error_code ignored;
    if (!m_tmp.empty()) fs::remove_all(m_tmp, ignored);
  }
  bool Ok() const { return m_ok; }
  // One frame of the layer pass, finished.
  void DrawFrame() {
    m_device->BeginScene();
    m_device->Clear(3);
    m_renderer->DrawLayers(true);
    m_device->EndScene();
    Gfx::RawGLFinish(*VNX::RenderDevice::GetDevice());
  }
  size_t Patches() const { return m_view.terrain.size(); }
  // The frame's centre pixel (0xAARRGGBB).
  u32 CentrePixel() {
    Gfx::Device* d = VNX::RenderDevice::GetDevice();
    Gfx::Surface* back = nullptr;
    std::vector<u32> pixels;
    if (Gfx::Failed(d->GetBackBuffer(0, 0, 0, &back)) || !back) return 0;
    d->ReadPixels(back, pixels);
    back->Release();
    return pixels.size() == kSize * kSize ? pixels[(kSize / 2) * kSize + kSize / 2] : 0;
  }

 private:
  std::string m_tmp;
  fs::path m_cwd;
  bool m_fs = false, m_lua = false, m_ok = false;
  std::unique_ptr<VNX::RenderDevice> m_device;
  std::unique_ptr<VNX::ShaderCache> m_cache;
  VNX::RenderParams m_block;
  std::unique_ptr<ZMB::Terrain> m_terrain;
  std::unique_ptr<VNX::TerrainSystem> m_system;
  VNX::TerrainRenderer* m_renderer = nullptr;
  VNX::RenderView m_view;
};

// n x n visible patches for the argument's count.
i32 PerSide(benchmark::State& state) { return static_cast<i32>(std::lround(std::sqrt(double(state.range(0))))); }

void TerrainLayers(benchmark::State& state) {
  TerrainScene scene(PerSide(state));
  if (!scene.Ok()) {
    state.SkipWithError("no EGL/OpenGL 3.3 device or terrain");
    return;
  }
  scene.DrawFrame();  // the effects compile and the textures load
  if ((scene.CentrePixel() & 0xFFFFFFu) == 0) {
    state.SkipWithError("the terrain drew nothing");
    return;
  }
  for (auto _ : state) scene.DrawFrame();
  state.counters["patches/frame"] = benchmark::Counter(double(scene.Patches()));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.Patches()));
}
BENCHMARK(TerrainLayers)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainGL(benchmark::State& state) {
  setenv("LP_NUM_THREADS", "2", 0);
  Gfx::System* system = nullptr;
  Gfx::Device* device = nullptr;
  std::string error;
  Gfx::PresentParameters pp;
  pp.backBufferWidth = pp.backBufferHeight = kSize;
  pp.backBufferFormat = Gfx::kFmtA8R8G8B8;
  pp.enableAutoDepthStencil = true;
  pp.autoDepthStencilFormat = Gfx::kFmtD24S8;
  if (Gfx::Failed(Gfx::CreateGLSystem(nullptr, &system, &error)) ||
      Gfx::Failed(system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, Gfx::kCreateHardwareVertexProcessing, &pp, &device))) {
    if (system) system->Release();
    state.SkipWithError("no EGL/OpenGL 3.3 context");
    return;
  }
  const i32 perSide = PerSide(state);
  {
    Gfx::RawGLPatchDraws raw(*device, static_cast<u32>(perSide), kSize);
    if (!raw.Ok()) {
      state.SkipWithError("plain GL set-up failed");
    } else {
      raw.DrawFrame();
      for (auto _ : state) raw.DrawFrame();
      state.counters["patches/frame"] = benchmark::Counter(double(perSide * perSide));
      state.SetItemsProcessed(state.iterations() * perSide * perSide);
    }
  }
  device->Release();
  system->Release();
}
BENCHMARK(PlainGL)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
