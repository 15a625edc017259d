// Damaged "terrain.tpk" files for the vertex-buffer and splat-map cache
// loaders, on the recording device over a memory file system. Every vertex
// load either succeeds or is refused (the pack's own error or a missing or
// misfit file) and then leaves every buffer as it was; the splat maps load
// what decodes, and rebuilding every patch's splats over whatever was loaded
// writes only into maps of the realm's own size. The same bytes also go as
// "baked.dds" into a sound pack for the baked texture's load, which logs what
// does not decode and rebuilds the texture from its image. Nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/terrain/trTerrainBaked.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "zmb/map/mpTerrain.h"

namespace {

Platform::Gfx::System* Recording(Platform::Gfx::WindowHandle) {
  Platform::Gfx::System* s = nullptr;
  Platform::Gfx::CreateRecordingSystem(Platform::Gfx::Profile{}, &s);
  return s;
}

// Made on the first input and torn down at exit (the device's tables with it).
struct World {
  World() {
    Platform::Gfx::SetSystemFactory(&Recording);
    files = QTK::CreateMemFS();
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(files.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    files->CreatePath("realm");
    files->CreatePath("baked");
    device = new VNX::RenderDevice();
    if (!device->Init(64, 64, 0, 60)) std::abort();
    // A small baked texture keeps each rebuild quick.
    VNX::TerrainBaked::Init(64, 64);
    terrain.Allocate(65, 65);
    for (size_t i = 0; i < terrain.HeightLayerBytes() / 2; ++i) {
      terrain.visible[i] = terrain.ground[i] = static_cast<QTK::u16>(1000 + i % 97);
      terrain.water[i] = static_cast<QTK::u16>(i % 5 == 0 ? 1200 : 0);
    }
    renderer.CreatePatchBuffers(4, 4);
    renderer.CreateLodPatchBuffers(VNX::TerrainRenderer::LodSlotCount(4, 4));
    renderer.BuildAllPatches(terrain);
    for (size_t i = 0; i < terrain.TypeLayerBytes(); ++i) terrain.types[i] = static_cast<QTK::u8>(i % 7 == 0 ? i % 5 : 0);
    renderer.AllocateSplatTable(4);
    for (int py = 0; py < 4; ++py)
      for (int px = 0; px < 4; ++px) renderer.BuildSplatMap(px, py, true, true, terrain);
  }
  ~World() {
    VNX::TerrainBaked::Done();
    VNX::TerrainRenderer::ReleaseSplatTextures();
    renderer.ReleaseLodPatchBuffers();
    renderer.ReleasePatchBuffers();
    delete device;
    Platform::Gfx::SetSystemFactory(nullptr);
    QTK::FS::Done();
  }
  QTK::RCPtr<QTK::CMemFS> files;
  VNX::RenderDevice* device = nullptr;
  ZMB::Terrain terrain;
  VNX::TerrainRenderer renderer;
};

World& Get() {
  static World world;
  return world;
}

std::vector<uint8_t> Bytes(VNX::VertexBuffer& b) {
  std::vector<uint8_t> out;
  VNX::RenderDevice::GetDevice()->ReadBuffer(b.m_buffer, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = Get();
  {
    QTK::RCPtr<QTK::IBlock> file;
    w.files->Open(file, "realm/terrain.tpk", QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
    file->SetSize(static_cast<QTK::u32>(size));
    if (size > 0) file->Write(0, data, static_cast<QTK::u32>(size));
  }
  const std::vector<uint8_t> terrain = Bytes(w.renderer.GetTerrainData());
  const std::vector<uint8_t> water = Bytes(w.renderer.GetWaterData());
  std::vector<std::vector<uint8_t>> lod;
  for (QTK::u32 k = 0; k < w.renderer.GetLodPatchCount(); ++k) lod.push_back(Bytes(w.renderer.GetLodMesh(k).vertices));
  if (w.renderer.LoadVertexBuffers("realm/")) {
    w.renderer.BuildAllPatches(w.terrain);  // back to the computed buffers
  } else {
    if (Bytes(w.renderer.GetTerrainData()) != terrain || Bytes(w.renderer.GetWaterData()) != water) std::abort();
    for (QTK::u32 k = 0; k < w.renderer.GetLodPatchCount(); ++k)
      if (Bytes(w.renderer.GetLodMesh(k).vertices) != lod[k]) std::abort();
  }
  VNX::TerrainRenderer::LoadSplatTextures("realm/");
  for (int py = 0; py < 4; ++py)
    for (int px = 0; px < 4; ++px) w.renderer.BuildSplatMap(px, py, true, false, w.terrain);
  // The damaged pack may hold a "baked.dds" of its own.
  VNX::TerrainBaked::LoadTexture("realm/");
  {
    QTK::RCPtr<QTK::IFileSystem> pack = VNX::OpenTerrainPack("baked/");
    {
      QTK::RCPtr<QTK::IBlock> file;
      pack->Open(file, VNX::TerrainBaked::kFileName,
                 QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
      file->SetSize(static_cast<QTK::u32>(size));
      if (size > 0) file->Write(0, data, static_cast<QTK::u32>(size));
    }
    VNX::CloseTerrainPack();
  }
  VNX::TerrainBaked::LoadTexture("baked/");
  if (!VNX::TerrainBaked::GetTexture() || !VNX::TerrainBaked::GetImage(0)) std::abort();
  return 0;
}
