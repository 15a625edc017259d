// The grass fixture: a temporary working folder with the data tree's grass
// effect, the disk file system over it, a render device (recording back-end
// or GL), the shader cache, the texture manager and a parameter block; a flat
// terrain of whole patches with its patch tree, a grass renderer over it with
// hand-made classes (geometry and material per class), and packed instances
// written straight into the grass cells.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
#include "vnx/grass/grGrassRenderer.h"
#include "vnx/material/reMaterial.h"
#include "vnx/queue/reRenderQueue.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/terrain/trPatchTree.h"
#include "vnx_terrain/TerrainFixture.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainGrass.h"

namespace GrassTest {

namespace fs = std::filesystem;
namespace Gfx = Platform::Gfx;
using QTK::i32;
using QTK::u32;
using QTK::u8;
using TerrainTest::Vars;

inline Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// A packed instance: position bytes, type, scale code (15: 100 %), upright
// and angle code.
inline u32 Pack(u32 xByte, u32 yByte, u32 type, u32 scaleCode = 15, u32 angleCode = 0) {
  return (xByte << 24) | (yByte << 16) | (type << 11) | (scaleCode << 6) | (1u << 5) | angleCode;
}

// A geometry of `triangles` upright triangles (normals along -y) of the given
// height, its sphere around them.
inline std::unique_ptr<VNX::GrassGeometry> Blades(int triangles, float height = 0.5f) {
  auto g = std::make_unique<VNX::GrassGeometry>();
  g->hasTangentFrame = VNX::kGrassKindPlain;
  for (int t = 0; t < triangles; ++t) {
    const float x = 0.1f * static_cast<float>(t);
    const float p[3][3] = {{x - 0.1f, 0, 0}, {x + 0.1f, 0, 0}, {x, 0, height}};
    for (int k = 0; k < 3; ++k) {
      VNX::GeometryVertex v;
      for (int a = 0; a < 3; ++a) v.position[a] = p[k][a];
      v.normal[1] = -1.0f;
      v.texCoord[0] = 0.5f * static_cast<float>(k);
      v.texCoord[1] = k == 2 ? 0.0f : 1.0f;
      g->vertices.push_back(v);
      g->indices.push_back(static_cast<QTK::u16>(g->vertices.size() - 1));
    }
  }
  g->vertexCount = static_cast<i32>(g->vertices.size());
  g->indexCount = static_cast<i32>(g->indices.size());
  g->sphere[0] = 0.1f * static_cast<float>(triangles - 1) / 2.0f;
  g->sphere[2] = height / 2.0f;
  g->sphere[3] = 0.1f * static_cast<float>(triangles) + height;
  return g;
}

class GrassFixture : public ::testing::Test {
 protected:
  // Opens everything; false when the device cannot be made.
  bool Open(bool gl, u32 size = 64) {
    setenv("LP_NUM_THREADS", "2", 0);
    m_cwd = fs::current_path();
    const fs::path data = fs::path(VOSTREL_SOURCE_DIR) / "data";
    fs::current_path(m_tmp.Path());
    for (const char* f : {"shaders/VNX/Grass.fx", "shaders/VNX/common.fh", "shaders/VNX/ErrorShader.fx",
                          "shaders/VNX/terrain.fx", "shaders/VNX/TerrainError.fx", "Common/ui/system/iso.tga"}) {
      fs::create_directories(fs::path(f).parent_path());
      fs::copy_file(data / f, f, fs::copy_options::overwrite_existing);
    }
    QTK::FS::Init(QTK::CreateOSFileSystem());
    m_fsOpen = true;
    Gfx::SetSystemFactory(gl ? nullptr : &RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    if (!device->Init(size, size, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60)) return false;
    VNX::RegisterRenderer();
    VNX::Shader::InitStateCache(VNX::RenderDevice::GetDevice());
    vars.Set(VNX::Var::UseShaderCache, 0);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache.get();
    VNX::Shader::SetRenderParams(&block);
    block.SetVector(VNX::RenderParams::kSunDirWorld, {0, 0, -1, 0});
    block.SetVector(VNX::RenderParams::kSunColor, {1, 1, 1, 1});
    block.SetVector(VNX::RenderParams::kSkyColor, {0, 0, 0, 0});
    block.SetFloat(VNX::RenderParams::kFogStart, 5000.0f);
    block.SetFloat(VNX::RenderParams::kFogEnd, 6000.0f);
    ZMB::Grass::BuildClassList();  // no class manager: an empty list
    m_opened = true;
    return true;
  }

  void TearDown() override {
    DropGrass();
    if (m_opened) {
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

  void DropGrass() {
    grass.reset();
    tree.reset();
    terrain.reset();
  }

  // A flat terrain of nx by ny patches (height 100), its patch tree and a
  // grass renderer over it with no classes yet.
  void MakeGrass(i32 nx, i32 ny) {
    terrain = TerrainTest::MakeTerrain(nx * 16 + 1, ny * 16 + 1);
    tree = std::make_unique<VNX::TerrainPatchTree>(terrain.get());
    grass = std::make_unique<VNX::GrassRenderer>(terrain.get(), device.get());
    grass->SetPatchTree(tree.get());
  }
  // A class drawn with the geometry and a material of these flags and blend
  // mode; returns its type number.
  u32 AddClass(std::unique_ptr<VNX::GrassGeometry> geometry, QTK::i32 flags = VNX::kMtlAlphaTest,
               QTK::i32 blend = VNX::kBlendNone, QTK::i32 diffuse = -1) {
    QTK::RCPtr<VNX::Material> m(new VNX::Material());
    m->flags = flags;
    m->blendMode = blend;
    m->textures[VNX::kSlotDiffuse] = diffuse;
    VNX::GrassClassEntry entry;
    entry.material = grass->FindOrAddMaterial(m);
    entry.geometry = std::move(geometry);
    grass->GetClasses().push_back(std::move(entry));
    return static_cast<u32>(grass->GetClasses().size() - 1);
  }
  void Put(i32 cx, i32 cy, const std::vector<u32>& packed) {
    ZMB::GrassCell& cell = terrain->GetGrassCell(cx, cy);
    cell.insert(cell.end(), packed.begin(), packed.end());
  }
  // The objects the patch tree files under patch (x, y).
  std::vector<VNX::IRenderObj*> Filed(i32 x, i32 y) {
    std::lock_guard<std::recursive_mutex> hold(tree->GetLock());
    return tree->GetObjects(x, y);
  }
  // Slots of 64 KB vertices and 16 KB indices, `slots` made at once, at most
  // `max`.
  void SlotVars(i32 slots, i32 max, i32 vertexKB = 64, i32 indexKB = 16) {
    vars.Set(VNX::Var::DefaultGrassSlots, slots)
        .Set(VNX::Var::MaxGrassSlots, max)
        .Set(VNX::Var::GrassVertexBufferSize, vertexKB)
        .Set(VNX::Var::GrassIndexBufferSize, indexKB);
  }
  Gfx::Recorder& Rec() { return *VNX::RenderDevice::GetDevice()->GetRecorder(); }

  Vars vars;
  TempFolder m_tmp;
  fs::path m_cwd;
  bool m_fsOpen = false, m_opened = false;
  std::unique_ptr<VNX::RenderDevice> device;
  std::unique_ptr<VNX::ShaderCache> cache;
  VNX::RenderParams block;
  std::unique_ptr<ZMB::Terrain> terrain;
  std::unique_ptr<VNX::TerrainPatchTree> tree;
  std::unique_ptr<VNX::GrassRenderer> grass;
};

}  // namespace GrassTest
