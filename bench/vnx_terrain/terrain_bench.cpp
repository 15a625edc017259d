// The patch tree's culling walk per view against a brute-force frustum test of
// every patch box, on 32 by 32 and 128 by 128 patches, over the same views;
// render objects filed and moved between patches; and the patch geometry
// computed against loading it from the caches; the whole renderer of a realm
// constructed without and with merged blocks; the baked texture baked whole
// against one cell rebaked.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/math/vnxFrustum.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/terrain/trPatchTree.h"
#include "vnx/terrain/trTerrainBaked.h"
#include "vnx/terrain/trTerrainRenderer.h"
#include "vnx/view/reRenderView.h"
#include "zmb/map/mpTerrain.h"

namespace {

using QTK::i32;
using QTK::u16;

struct World {
  std::unique_ptr<ZMB::Terrain> terrain;
  std::unique_ptr<VNX::TerrainPatchTree> tree;
  std::vector<QTK::BoxF> patchBoxes;
  std::vector<std::unique_ptr<VNX::RenderView>> views;
};

// Rolling hills with lakes, patches x patches, and 16 views looking across it
// from above at random.
World& GetWorld(i32 patches) {
  static std::unique_ptr<World> worlds[2];
  std::unique_ptr<World>& w = worlds[patches > 32 ? 1 : 0];
  if (w) return *w;
  w = std::make_unique<World>();
  // The terrain data allows 2048 vertices a side: 128 patches of the grid.
  const i32 n = std::min(patches * 16 + 1, ZMB::Terrain::kMaxVertices);
  w->terrain = std::make_unique<ZMB::Terrain>();
  ZMB::Terrain& t = *w->terrain;
  t.Allocate(n, n);
  for (i32 y = 0; y < n; ++y)
    for (i32 x = 0; x < n; ++x) {
      const size_t at = static_cast<size_t>(y) * n + x;
      t.ground[at] = t.visible[at] = static_cast<u16>(1500 + 1200 * std::sin(x * 0.05) * std::cos(y * 0.037));
      t.water[at] = (x / 100 + y / 70) % 3 == 0 ? 1400 : 0;
    }
  // Four painted types in irregular patches over the base layer 0.
  for (i32 y = 0; y < n - 1; ++y)
    for (i32 x = 0; x < n - 1; ++x)
      t.types[static_cast<size_t>(y) * (n - 1) + x] = t.baseTypes[static_cast<size_t>(y) * (n - 1) + x] =
          static_cast<QTK::u8>(((x / 7) * 3 + (y / 5) * 2) % 4);
  t.baseLayer = 0;
  w->tree = std::make_unique<VNX::TerrainPatchTree>(&t);
  for (i32 py = 0; py < patches; ++py)
    for (i32 px = 0; px < patches; ++px) {
      u16 lo = 65535, hi = 0;
      for (i32 y = 16 * py; y <= std::min(16 * py + 16, n - 1); ++y)
        for (i32 x = 16 * px; x <= std::min(16 * px + 16, n - 1); ++x) {
          const size_t at = static_cast<size_t>(y) * n + x;
          lo = std::min(lo, t.visible[at]);
          hi = std::max({hi, t.visible[at], t.water[at]});
        }
      w->patchBoxes.push_back({{32.0f * px, 32.0f * py, lo * 0.01f}, {32.0f * (px + 1), 32.0f * (py + 1), hi * 0.01f}});
    }
  std::mt19937 rng(3);
  const float side = 32.0f * patches;
  std::uniform_real_distribution<float> pos(0.0f, side), height(30.0f, 300.0f);
  for (int k = 0; k < 16; ++k) {
    auto v = std::make_unique<VNX::RenderView>();
    v->view.zFar = 2000.0f;
    v->view.frame.LookAt({pos(rng), pos(rng), 0.0f}, {pos(rng), pos(rng), height(rng)}, {0, 0, 1});
    v->view.UpdateProjection();
    v->frustum.Build(v->view);
    v->eye = v->view.frame.position;
    w->views.push_back(std::move(v));
  }
  return *w;
}

void CollectVisible(benchmark::State& state) {
  World& w = GetWorld(static_cast<i32>(state.range(0)));
  VNX::Var::BuildTerrainLOD.Set(0);
  size_t k = 0, listed = 0;
  for (auto _ : state) {
    VNX::RenderView& v = *w.views[k++ % w.views.size()];
    w.tree->CollectVisible(v);
    listed += v.terrain.size();
    benchmark::DoNotOptimize(v.terrain.data());
  }
  state.counters["records/view"] = benchmark::Counter(static_cast<double>(listed) / state.iterations());
}

// The peer: every patch box tested against all planes, a record per patch kept.
void BruteForce(benchmark::State& state) {
  World& w = GetWorld(static_cast<i32>(state.range(0)));
  const i32 patches = static_cast<i32>(state.range(0));
  size_t k = 0, listed = 0;
  for (auto _ : state) {
    VNX::RenderView& v = *w.views[k++ % w.views.size()];
    v.terrain.clear();
    for (size_t i = 0; i < w.patchBoxes.size(); ++i) {
      const i32 mask = v.frustum.CullBox(w.patchBoxes[i], VNX::kCullAllPlanes);
      if (mask == VNX::kCullOutside) continue;
      VNX::TerrainPatchRecord r;
      r.px = static_cast<i32>(i) % patches;
      r.py = static_cast<i32>(i) / patches;
      r.planeMask = static_cast<QTK::u32>(mask);
      r.flags = VNX::TerrainPatchRecord::kVisible;
      v.terrain.push_back(std::move(r));
    }
    listed += v.terrain.size();
    benchmark::DoNotOptimize(v.terrain.data());
  }
  state.counters["records/view"] = benchmark::Counter(static_cast<double>(listed) / state.iterations());
}

BENCHMARK(CollectVisible)->Arg(32)->Arg(128);
BENCHMARK(BruteForce)->Arg(32)->Arg(128);

class Obj : public VNX::IRenderObj {
 public:
  void SetMesh(QTK::RCPtr<VNX::IMesh>&) override {}
  void SetMaterial(QTK::RCPtr<VNX::Material>&) override {}
  void Submit(VNX::IRenderQueue*) override {}
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override { return m_values; }
  const float* GetLocalBox() override { return m_values; }
  QTK::u32 GetOpCount() override { return 0; }
  VNX::IRenderOp* GetOp(QTK::u32) override { return nullptr; }
  float GetOpacity() override { return 1.0f; }
  bool IsTransparent() override { return false; }
  QTK::u32 GetTypeId() override { return 0; }
  float m_values[6] = {};
};

// 4096 objects on a 32 by 32-patch map, each filed at a new random position
// every step (most change their patch), then all removed.
void Filings(benchmark::State& state) {
  World& w = GetWorld(32);
  std::vector<Obj> objects(4096);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> pos(0.0f, 1024.0f);
  std::vector<QTK::Vector3F> positions(1 << 16);
  for (QTK::Vector3F& p : positions) p = {pos(rng), pos(rng), 0.0f};
  size_t k = 0;
  for (auto _ : state) {
    for (Obj& o : objects) w.tree->UpdateObject(&o, positions[k++ & (positions.size() - 1)]);
  }
  for (Obj& o : objects) w.tree->RemoveObject(&o);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
}
BENCHMARK(Filings);

}  // namespace

// ---- patch geometry on the recording device: every patch's terrain words,
// water words, water triangles and splat maps and every merged block of a
// 32 by 32-patch map computed, against the same vertex buffers loaded from
// the terrain pack's caches.

namespace {

Platform::Gfx::System* Recording(Platform::Gfx::WindowHandle) {
  Platform::Gfx::System* s = nullptr;
  Platform::Gfx::CreateRecordingSystem(Platform::Gfx::Profile{}, &s);
  return s;
}

struct GeometryWorld {
  QTK::RCPtr<QTK::CMemFS> files;
  VNX::RenderDevice* device = nullptr;
  VNX::TerrainRenderer renderer;
};

GeometryWorld& GetGeometry() {
  static GeometryWorld* g = [] {
    auto* w = new GeometryWorld();
    Platform::Gfx::SetSystemFactory(&Recording);
    w->files = QTK::CreateMemFS();
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(w->files.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    w->files->CreatePath("realm");
    w->device = new VNX::RenderDevice();
    w->device->Init(64, 64, 0, 60);
    VNX::RenderDevice::GetDevice()->GetRecorder()->keep = false;
    VNX::Var::BuildTerrainLOD.Set(1);
    const ZMB::Terrain& t = *GetWorld(32).terrain;
    VNX::TerrainRenderer::CreateSharedPatchResources(t, VNX::RenderDevice::GetDevice());
    w->renderer.CreatePatchBuffers(32, 32);
    w->renderer.CreateLodPatchBuffers(VNX::TerrainRenderer::LodSlotCount(32, 32));
    w->renderer.AllocateSplatTable(4);
    w->renderer.BuildAllPatches(t);
    w->renderer.SaveVertexBuffers("realm/");
    return w;
  }();
  return *g;
}

void BuildGeometry(benchmark::State& state) {
  GeometryWorld& g = GetGeometry();
  const ZMB::Terrain& t = *GetWorld(32).terrain;
  VNX::Var::BuildTerrainLOD.Set(1);
  for (auto _ : state) {
    g.renderer.BuildAllPatches(t);
    for (i32 py = 0; py < 32; ++py)
      for (i32 px = 0; px < 32; ++px) g.renderer.BuildSplatMap(px, py, true, true, t);
  }
  state.SetItemsProcessed(state.iterations() * 32 * 32);
}

void LoadGeometryCache(benchmark::State& state) {
  GeometryWorld& g = GetGeometry();
  for (auto _ : state)
    if (!g.renderer.LoadVertexBuffers("realm/")) state.SkipWithError("the cache was refused");
  state.SetItemsProcessed(state.iterations() * 32 * 32);
}

BENCHMARK(BuildGeometry)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadGeometryCache)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- the whole renderer of a realm constructed (splat maps, geometry,
// water, the layer table and the shader table) on 32 by 32 and 128 by 128
// patches, without merged blocks against with them (arg 1).

namespace {

void ConstructRenderer(benchmark::State& state) {
  GetGeometry();  // the device and the file system
  const i32 patches = static_cast<i32>(state.range(0));
  ZMB::Terrain& t = *GetWorld(patches).terrain;
  VNX::Var::BuildTerrainLOD.Set(static_cast<i32>(state.range(1)));
  for (auto _ : state) {
    auto r = std::make_unique<VNX::TerrainRenderer>(&t, nullptr, GetWorld(patches).tree.get());
    benchmark::DoNotOptimize(r.get());
  }
  VNX::Var::BuildTerrainLOD.Set(1);
  state.SetItemsProcessed(state.iterations() * patches * patches);
}

BENCHMARK(ConstructRenderer)
    ->Args({32, 0})
    ->Args({32, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// ---- the baked texture of a 32 by 32-patch map on the recording device: a
// full 2048 by 2048 bake (64 tiles read back, every level refiltered and
// recompressed) against the rebake of one cell in the middle (one tile, each
// level's share of it). Without a shader cache the tiles draw nothing: what is
// measured is the bake's own work around the drawing.

namespace {

struct BakeWorld {
  std::unique_ptr<VNX::TerrainRenderer> renderer;
};

BakeWorld& GetBake() {
  static BakeWorld* b = [] {
    GetGeometry();  // the device and the file system
    auto* w = new BakeWorld();
    World& world = GetWorld(32);
    w->renderer = std::make_unique<VNX::TerrainRenderer>(world.terrain.get(), nullptr, world.tree.get());
    VNX::TerrainBaked::Init(2048, 2048);
    return w;
  }();
  return *b;
}

void BakeWholeMap(benchmark::State& state) {
  BakeWorld& b = GetBake();
  const ZMB::Terrain& t = *GetWorld(32).terrain;
  const QTK::Box map(QTK::Point(0, 0), QTK::Point(t.mapWidth, t.mapHeight));
  for (auto _ : state) VNX::TerrainBaked::Update(map, t, *b.renderer);
  state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}

void BakeOneCell(benchmark::State& state) {
  BakeWorld& b = GetBake();
  const ZMB::Terrain& t = *GetWorld(32).terrain;
  const i32 cx = t.mapWidth / 2, cy = t.mapHeight / 2;
  const QTK::Box cell(QTK::Point(cx, cy), QTK::Point(cx + 200, cy + 200));
  for (auto _ : state) VNX::TerrainBaked::Update(cell, t, *b.renderer);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BakeWholeMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BakeOneCell)->Unit(benchmark::kMicrosecond);

}  // namespace
