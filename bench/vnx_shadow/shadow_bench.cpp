// The shadow map's per-frame work: fitting the trapezoid around 40 points (a
// frame with few casters) against 500 (the reserved capacity), and sampling
// the demo realm's terrain with all five columns against only the two outer
// ones, reporting the ray tests each sampling makes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/math/vnxView.h"
#include "vnx/shadow/reShadowmap.h"
#include "vnx/view/reRenderView.h"
#include "zmb/map/mpTerrain.h"

using QTK::Matrix4F;
using QTK::Vector3F;

namespace {

// A ground trapezoid seen from the origin, then points scattered inside it.
std::vector<Vector3F> Points(size_t n) {
  std::vector<Vector3F> p = {{-10, 10, 0}, {-40, 100, 0}, {10, 10, 0}, {40, 100, 0}};
  QTK::u32 seed = 12345;
  auto next = [&seed] {
    seed = seed * 214013u + 2531011u;
    return static_cast<float>((seed >> 16) & 0x7FFF) / 32767.0f;
  };
  while (p.size() < n) {
    const float t = next();
    const float half = 10.0f + 30.0f * t;
    p.push_back({(next() * 2.0f - 1.0f) * half, 10.0f + 90.0f * t, next() * 5.0f});
  }
  return p;
}

void FitTrapezoid(benchmark::State& state) {
  const std::vector<Vector3F> points = Points(static_cast<size_t>(state.range(0)));
  const Matrix4F light = QTK::MatrixLookAtLH({0, 40, 140}, {0, 40, 0}, {0, 1, 0});
  VNX::View view;
  view.frame.position = {0, 0, 20};
  for (auto _ : state) {
    Vector3F quad[4];
    VNX::Shadowmap::FitTrapezoid(light, points, view, quad);
    Matrix4F align, warp;
    VNX::Shadowmap::BuildAlignMatrix(quad, align);
    VNX::Shadowmap::BuildWarpMatrix(quad, warp);
    benchmark::DoNotOptimize(warp);
  }
}
BENCHMARK(FitTrapezoid)->Arg(40)->Arg(500);

// The demo realm's meadow, loaded once.
ZMB::Terrain* Meadow() {
  static std::unique_ptr<ZMB::Terrain> terrain = [] {
    QTK::FS::Init(QTK::CreateTransFS(std::string(VOSTREL_SOURCE_DIR) + "/data/", QTK::CreateOSFileSystem()));
    auto t = std::make_unique<ZMB::Terrain>();
    const std::string folder = "missions/demo/Meadow/meadow";
    t->Load((folder + ".terrain").c_str(), (folder + ".visible.terrain").c_str(), (folder + ".water").c_str(),
            (folder + ".type").c_str(), (folder + ".road").c_str());
    return t;
  }();
  return terrain.get();
}

void TerrainSampling(benchmark::State& state) {
  ZMB::Terrain* terrain = Meadow();
  const int outerOnly = static_cast<int>(state.range(0));
  const int old = VNX::Var::NoAdditionalShadowPrecision.Get();
  VNX::Var::NoAdditionalShadowPrecision.Set(outerOnly);
  VNX::Shadowmap map(nullptr);
  VNX::RenderView view;
  view.params->SetVector(VNX::RenderParams::kSunDirWorld, {0.5f, 0.3f, -0.8f, 1.0f});
  // The game's usual camera: above the middle of the map, looking ahead and
  // down.
  const float mid = static_cast<float>(terrain->width - 1) * 2.0f * 0.5f;
  view.view.frame.LookAt({mid, mid, 0}, {mid, mid - 30, 35}, {0, 0, 1});
  std::vector<Vector3F> points;
  long samplings = 0;
  const int before = map.GetRayTests();
  for (auto _ : state) {
    if (!map.CollectTerrainPoints(terrain, view, 120.0f, points)) state.SkipWithError("the camera sees no ground");
    benchmark::DoNotOptimize(points.data());
    ++samplings;
  }
  state.counters["ray tests"] =
      benchmark::Counter(static_cast<double>(map.GetRayTests() - before) / static_cast<double>(samplings));
  state.counters["points"] = static_cast<double>(points.size());
  VNX::Var::NoAdditionalShadowPrecision.Set(old);
}
BENCHMARK(TerrainSampling)->ArgName("outer only")->Arg(0)->Arg(1);

}  // namespace
