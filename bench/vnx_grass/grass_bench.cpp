// Grass cell builds per second: one cell of 1,000 or 10,000 packed instances
// of a nine-vertex tuft released and built again (density filter, unpacking,
// quantisation frame, vertices, upload, render objects filed in the patch
// tree), against showing the same cell once it is built, the work every frame
// does for a cell that stays. On the recording back-end.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/grass/grGrassRenderer.h"
#include "vnx/material/reMaterial.h"
#include "vnx/terrain/trPatchTree.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainGrass.h"

namespace {

namespace Gfx = Platform::Gfx;
using QTK::i32;
using QTK::u32;

// Each benchmark builds its own Scene: a recording device, a small terrain with a patch tree, and
// a grass renderer with one class of geometry and one filled cell. PrepareCell does the work under
// test in both. BM_GrassCellBuild releases the cell before each call so that it is built anew,
// while BM_GrassCellShow prepares it once ahead of the loop and then repeats the same call. The
// factory here must be installed before the device is initialised, and the slot and buffer
// settings are made before the renderer is constructed.
Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

struct Scene {
  std::unique_ptr<VNX::RenderDevice> device;
  std::unique_ptr<ZMB::Terrain> terrain;
  std::unique_ptr<VNX::TerrainPatchTree> tree;
  std::unique_ptr<VNX::GrassRenderer> grass;

  explicit Scene(int instances) {
    Gfx::SetSystemFactory(&RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    device->Init(64, 64, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60);
    VNX::RegisterRenderer();
    VNX::Var::DefaultGrassSlots.Set(4);
    VNX::Var::MaxGrassSlots.Set(8);
    VNX::Var::GrassVertexBufferSize.Set(1024);
    VNX::Var::GrassIndexBufferSize.Set(256);
    terrain = std::make_unique<ZMB::Terrain>();
    terrain->Allocate(33, 33);
    const size_t n = static_cast<size_t>(terrain->width) * terrain->height;
    for (size_t i = 0; i < n; ++i) {
      // Heights run from 100 to 159 in a scattered but repeatable order: samples 0, 1 and 2 get
      // 100, 137 and 114.
      terrain->ground[i] = terrain->visible[i] = static_cast<QTK::u16>(100 + (i * 37) % 60);
      terrain->water[i] = 0;
    }
    tree = std::make_unique<VNX::TerrainPatchTree>(terrain.get());
    grass = std::make_unique<VNX::GrassRenderer>(terrain.get(), device.get());
    grass->SetPatchTree(tree.get());
    // One class: three upright triangles.
    auto g = std::make_unique<VNX::GrassGeometry>();
    for (int t = 0; t < 3; ++t)
      for (int k = 0; k < 3; ++k) {
        VNX::GeometryVertex v;
        v.position[0] = 0.1f * t + (k == 1 ? 0.1f : 0.0f);
        v.position[2] = k == 2 ? 0.5f : 0.0f;
        v.normal[1] = -1.0f;
        v.texCoord[0] = 0.5f * k;
        g->vertices.push_back(v);
        // Each index names the vertex just added, so the triangles share none and the indices run
        // from 0 to 8.
        g->indices.push_back(static_cast<QTK::u16>(g->vertices.size() - 1));
      }
    // The counts are kept apart from the arrays and must match them: three triangles of three
    // vertices.
    g->vertexCount = g->indexCount = 9;
    g->sphere[2] = 0.25f;
    g->sphere[3] = 0.6f;
    QTK::RCPtr<VNX::Material> m(new VNX::Material());
    m->flags = VNX::kMtlAlphaTest | VNX::kMtlTerrainShaded;
    VNX::GrassClassEntry entry;
    entry.material = grass->FindOrAddMaterial(m);
    // Ownership of the geometry passes to the entry, and g is empty from here on.
    entry.geometry = std::move(g);
    grass->GetClasses().push_back(std::move(entry));
    ZMB::GrassCell& cell = terrain->GetGrassCell(0, 0);
    // Bits 11 to 15 stay zero and bit 5 is set in every instance. i = 33 packs 197, 5, 1 and 1
    // into 0xC5050061. All the fields repeat after 256 instances, so larger cells hold duplicates.
    for (int i = 0; i < instances; ++i)
      cell.push_back((u32((i * 37) % 256) << 24) | (u32((i * 101) % 256) << 16) | (u32(i % 32) << 6) |
                     (1u << 5) | u32(i % 32));
  }
  ~Scene() {
    // The renderer was given raw pointers to the tree, terrain and device, so it goes first. The
    // terrain outlives the tree and is freed with the remaining members.
    grass.reset();
    tree.reset();
    device.reset();
    Gfx::SetSystemFactory(nullptr);
  }
};

void BM_GrassCellBuild(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    scene.grass->ReleaseCell(0, 0, false);
    scene.grass->PrepareCell(0, 0, 10.0f, 100.0f);
    benchmark::DoNotOptimize(scene.grass->GetCellSlots(0, 0).size());
  }
  // An item is one cell build, whatever the number of instances.
  state.SetItemsProcessed(state.iterations());
  state.counters["slots"] = static_cast<double>(scene.grass->GetCellSlots(0, 0).size());
}
BENCHMARK(BM_GrassCellBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_GrassCellShow(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  // Builds the cell outside the timed loop, so that the calls inside find it already there.
  scene.grass->PrepareCell(0, 0, 10.0f, 100.0f);
  for (auto _ : state) {
    scene.grass->PrepareCell(0, 0, 10.0f, 100.0f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GrassCellShow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

