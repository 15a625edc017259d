// Whole decal meshes and the shared buffers on a recording device over a
// 257 by 257 realm: BuildMesh of 4 m and 40 m decals (scan, strips, ranges,
// bounds) against the scan alone of the same rectangles, and the lazy packing
// of 1,000 decals into the shared buffers against rebuilding one decal of the
// 1,000 in place (the path every move takes).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "support/TestRealm.h"
#include "vnx/decal/dcTerrainDecal.h"
#include "vnx/device/reRenderDevice.h"

namespace {

namespace Gfx = Platform::Gfx;
using QTK::i32;
using VNX::TerrainDecalRenderObj;

Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// A realm of rolling ground in a started session and a recording device that
// keeps no calls.
struct World {
  World() {
    auto terrain = MakeFlatTerrain(257, 257, 0);
    std::mt19937 rng(5);
    for (size_t i = 0; i < size_t(257) * 257; ++i) terrain->ground[i] = terrain->visible[i] = QTK::u16(1000 + rng() % 400);
    realm = std::make_unique<TestRealm>(std::move(terrain));
    Gfx::SetSystemFactory(&RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    device->Init(64, 64, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60);
    VNX::RenderDevice::GetDevice()->GetRecorder()->keep = false;
  }
  ~World() {
    TerrainDecalRenderObj::OnDeviceLost();
    realm.reset();
    device.reset();
    Gfx::SetSystemFactory(nullptr);
  }
  std::unique_ptr<TestRealm> realm;
  std::unique_ptr<VNX::RenderDevice> device;
};

World& GetWorld() {
  static World w;
  return w;
}

// Packs once so that the decal's rebuilds take ranges of their own.
void Pack(TerrainDecalRenderObj& d) {
  QTK::u32 a, b, c, e;
  VNX::IndexBuffer* ib;
  d.GetIndexData(&a, &ib, &b, &c, &e);
}

void BM_BuildMesh(benchmark::State& state) {
  GetWorld();
  const i32 size = i32(state.range(0));
  TerrainDecalRenderObj decal;
  decal.BuildMesh(size, size, QTK::Point(25600, 25600), 0, 100);
  Pack(decal);
  i32 angle = 0;
  for (auto _ : state) {
    angle = (angle + 7) % 360;
    decal.BuildMesh(size, size, QTK::Point(25600, 25600), angle, 100);
    benchmark::DoNotOptimize(decal.GetIndexCount());
  }
  state.counters["vertices"] = double(decal.GetVertexCount());
}

// The scan alone of the same rectangle (no strips, ranges or bounds).
void BM_ScanOnly(benchmark::State& state) {
  ZMB::Terrain* terrain = &GetWorld().realm->Terrain();
  const float half = float(state.range(0)) * 0.0025f + TerrainDecalRenderObj::kMargin;
  VNX::DecalMeshBuild ctx;
  ctx.heights = terrain->visible;
  ctx.columns = terrain->width;
  ctx.rows = terrain->height;
  std::vector<i32> first(512), count(512);
  for (auto _ : state) {
    ctx.vertices.clear();
    i32 rows = 0, vertices = 0;
    const VNX::DecalEdge left{128 - half, -0.2f, -0.2f, 128 - half, -0.2f, 1.2f};
    const VNX::DecalEdge right{128 + half, 1.2f, -0.2f, 128 + half, 1.2f, 1.2f};
    VNX::DecalMeshBuild::ScanTrapezoid(ctx, 256, rows, 256, vertices, first.data(), count.data(), 128 - half,
                                       128 + half, left, right);
    benchmark::DoNotOptimize(ctx.vertices.data());
  }
  state.counters["vertices"] = double(ctx.vertices.size());
}

// 1,000 decals of 4 to 12 m over the realm.
std::vector<std::unique_ptr<TerrainDecalRenderObj>> ManyDecals() {
  std::vector<std::unique_ptr<TerrainDecalRenderObj>> out;
  std::mt19937 rng(11);
  for (int i = 0; i < 1000; ++i) {
    out.push_back(std::make_unique<TerrainDecalRenderObj>());
    out.back()->BuildMesh(400 + i32(rng() % 800), 400 + i32(rng() % 800),
                          QTK::Point(2000 + i32(rng() % 47000), 2000 + i32(rng() % 47000)), i32(rng() % 360), 100);
  }
  return out;
}

void BM_PackThousand(benchmark::State& state) {
  GetWorld();
  auto decals = ManyDecals();
  for (auto _ : state) {
    TerrainDecalRenderObj::OnDeviceLost();  // both rebuild flags set
    TerrainDecalRenderObj::RepackBuffers();
  }
  state.counters["vertices"] = double(VNX::GetDecalBufferInfo().vertexCapacity);
}

void BM_RebuildOneOfThousand(benchmark::State& state) {
  GetWorld();
  auto decals = ManyDecals();
  TerrainDecalRenderObj::RepackBuffers();
  TerrainDecalRenderObj& d = *decals[500];
  i32 x = 20000;
  for (auto _ : state) {
    x = x == 20000 ? 20100 : 20000;
    d.BuildMesh(800, 600, QTK::Point(x, 20000), 30, 100);
    TerrainDecalRenderObj::RepackBuffers();  // nothing to do unless a range ran out
  }
}

BENCHMARK(BM_BuildMesh)->Name("DecalBuildMesh/BuildMesh")->Arg(400)->Arg(4000);
BENCHMARK(BM_ScanOnly)->Name("DecalBuildMesh/ScanOnly")->Arg(400)->Arg(4000);
BENCHMARK(BM_PackThousand)->Name("DecalBuffers/PackThousand");
BENCHMARK(BM_RebuildOneOfThousand)->Name("DecalBuffers/RebuildOneOfThousand");

}  // namespace
