// The terrain drawing fixture: a temporary working folder with the data tree's
// terrain effects, solid-colour type textures, the disk file system over it,
// the render device (recording back-end or GL), the shader cache, the texture
// manager, a render parameter block and three terrain types naming the
// textures; a terrain of whole patches with its terrain system (and so its
// renderer), and a view whose records the test lists.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "support/TempFolder.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/terrain/trLayerTextures.h"
#include "vnx/terrain/trShaderData.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/terrain/trTerrainSystem.h"
#include "vnx/view/reRenderView.h"
#include "vnx_terrain/TerrainFixture.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obTerrainTypes.h"

namespace TerrainDrawTest {

namespace fs = std::filesystem;
namespace Gfx = Platform::Gfx;
using QTK::i32;
using QTK::u16;
using QTK::u32;
using QTK::u8;
using VNX::TerrainPatchRecord;

inline Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// An 8 x 8 uncompressed 24-bit TGA of one colour (0xRRGGBB).
inline void WriteSolidTga(const std::string& path, u32 rgb) {
  std::vector<u8> out(18, 0);
  out[2] = 2;
  out[12] = 8, out[14] = 8, out[16] = 24;
  for (int i = 0; i < 64; ++i) {
    out.push_back(u8(rgb)), out.push_back(u8(rgb >> 8)), out.push_back(u8(rgb >> 16));
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

using TerrainTest::Vars;

class DrawFixture : public ::testing::Test {
 protected:
  static constexpr u32 kTypeColours[3] = {0xC83C28u, 0x28A0DCu, 0x50B43Cu};

  // Opens everything; false when the device cannot be made.
  bool Open(bool gl, u32 size = 64) {
    setenv("LP_NUM_THREADS", "2", 0);
    m_cwd = fs::current_path();
    const fs::path data = fs::path(VOSTREL_SOURCE_DIR) / "data";
    fs::current_path(m_tmp.Path());
    for (const char* f : {"shaders/VNX/terrain.fx", "shaders/VNX/TerrainError.fx", "shaders/VNX/common.fh",
                          "shaders/VNX/ErrorShader.fx", "Common/ui/system/iso.tga"}) {
      fs::create_directories(fs::path(f).parent_path());
      fs::copy_file(data / f, f, fs::copy_options::overwrite_existing);
    }
    fs::create_directories("Terrain");
    for (int t = 0; t < 3; ++t) WriteSolidTga("Terrain/t" + std::to_string(t) + ".tga", kTypeColours[t]);
    QTK::FS::Init(QTK::CreateOSFileSystem());
    m_fsOpen = true;
    Gfx::SetSystemFactory(gl ? nullptr : &RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    if (!device->Init(size, size, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60)) return false;
    VNX::RegisterRenderer();
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    VNX::Var::UseShaderCache.Set(0);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache.get();
    VNX::Shader::SetRenderParams(&block);
    block.SetFloat(VNX::RenderParams::kFogStart, 5000.0f);
    block.SetFloat(VNX::RenderParams::kFogEnd, 6000.0f);
    block.SetVector(VNX::RenderParams::kSunDirWorld, {0, 0, -1, 0});
    block.SetVector(VNX::RenderParams::kSunColor, {1, 1, 1, 1});
    block.SetVector(VNX::RenderParams::kSkyColor, {0, 0, 0, 0});
    ZMB::LuaInit();
    ZMB::LuaRunString("TerrainTextures = { terrains = {"
                      " [0] = { name = 'a', texture = 'Terrain/t0.tga', tiles = 1 },"
                      " [1] = { name = 'b', texture = 'Terrain/t1.tga', tiles = 1 },"
                      " [2] = { name = 'c', texture = 'Terrain/t2.tga', tiles = 1 } },"
                      " cloudsshadow = { texture = 'Terrain/t2.tga', tiles = 2 } }",
                      nullptr, ZMB::g_LuaState);
    ZMB::LoadTerrainTypes();
    m_opened = true;
    return true;
  }

  // Drops the terrain, its renderer and system and the view's records (the
  // device, the shaders and the textures stay).
  void DropTerrain() {
    view.terrain.clear();
    renderer = nullptr;
    system.reset();
    terrain.reset();
  }

  void TearDown() override {
    DropTerrain();
    VNX::TerrainRenderer::ReleaseShaders();
    if (m_opened) {
      ZMB::LuaRunString("TerrainTextures = nil", nullptr, ZMB::g_LuaState);
      ZMB::LoadTerrainTypes();
      ZMB::LuaDone();
      VNX::Shader::SetRenderParams(nullptr);
      VNX::g_ShaderCache = nullptr;
      cache.reset();
      VNX::TextureManager::Destroy();
      VNX::Shader::InitStateCache(nullptr);
    }
    m_opened = false;
    device.reset();
    Gfx::SetSystemFactory(nullptr);
    if (m_fsOpen) QTK::FS::Done();
    m_fsOpen = false;
    if (!m_cwd.empty()) fs::current_path(m_cwd);
  }

  // A flat terrain of nx by ny patches at height 100, type 0 everywhere.
  void MakeTerrain(i32 nx, i32 ny) {
    terrain = std::make_unique<ZMB::Terrain>();
    terrain->Allocate(nx * 16 + 1, ny * 16 + 1);
    const size_t n = static_cast<size_t>(terrain->width) * terrain->height;
    for (size_t i = 0; i < n; ++i) terrain->ground[i] = terrain->visible[i] = 100, terrain->water[i] = 0;
    for (size_t i = 0; i < terrain->TypeLayerBytes(); ++i) terrain->types[i] = terrain->baseTypes[i] = 0;
    for (size_t i = 0; i < terrain->PassLayerBytes(); ++i) terrain->pass[i] = 0;
  }
  void Paint(i32 x0, i32 y0, i32 x1, i32 y1, u8 type) {
    for (i32 y = y0; y <= y1; ++y)
      for (i32 x = x0; x <= x1; ++x) terrain->types[static_cast<size_t>(y) * terrain->typesX + x] = type;
  }
  // The terrain system of the terrain, with its renderer; the view is the
  // renderer's current one, every record within the textured range.
  void Build() {
    system = std::make_unique<VNX::TerrainSystem>();
    system->Init(terrain.get(), nullptr, nullptr, device.get(), nullptr);
    renderer = system->GetRenderer();
    ASSERT_TRUE(renderer);
    renderer->BeginPass(&view);
    VNX::Shader::SetRenderParams(&block);
    renderer->m_bakedFarSq = 1.0e12f;
    renderer->m_bakedNearSq = 0.0f;
    renderer->m_drawRangeSq = 1.0e12f;
  }
  // A record of the view.
  TerrainPatchRecord& Add(i32 px, i32 py, u8 flags = TerrainPatchRecord::kVisible, float distanceSq = 0.0f,
                          i32 span = 1) {
    TerrainPatchRecord r;
    r.px = px, r.py = py, r.flags = flags, r.distanceSq = distanceSq, r.span = span;
    view.terrain.push_back(r);
    return view.terrain.back();
  }
  void AddAll() {
    for (i32 py = 0; py < terrain->height / 16; ++py)
      for (i32 px = 0; px < terrain->width / 16; ++px) Add(px, py);
  }

  // The back buffer's pixels (0xAARRGGBB), empty when it cannot be read.
  std::vector<u32> ReadBackBuffer() {
    Gfx::Device* d = VNX::RenderDevice::GetDevice();
    Gfx::Surface* back = nullptr;
    std::vector<u32> pixels;
    EXPECT_EQ(d->GetBackBuffer(0, 0, 0, &back), Gfx::kOk);
    if (back) {
      EXPECT_EQ(d->ReadPixels(back, pixels), Gfx::kOk);
      back->Release();
    }
    return pixels;
  }

  Gfx::Recorder& Rec() { return *VNX::RenderDevice::GetDevice()->GetRecorder(); }
  std::vector<std::string>& Calls() { return Rec().calls; }

  TempFolder m_tmp;
  fs::path m_cwd;
  bool m_fsOpen = false, m_opened = false;
  std::unique_ptr<VNX::RenderDevice> device;
  std::unique_ptr<VNX::ShaderCache> cache;
  VNX::RenderParams block;
  std::unique_ptr<ZMB::Terrain> terrain;
  std::unique_ptr<VNX::TerrainSystem> system;
  VNX::TerrainRenderer* renderer = nullptr;  // the system's
  VNX::RenderView view;
};

}  // namespace TerrainDrawTest
