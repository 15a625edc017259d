// Per-frame skinning of 1,000 demo figures (two bones, the knee turning):
// each figure's clock moved, its skeleton sampled into a world pose and its
// mesh's palette built, as the model render object does before drawing;
// against a plain loop composing the same number of 4x4 matrices (two per
// bone: the pose's child-by-parent product and the palette's inverse world
// by world).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "meshWriter.h"
#include "platform/model/Model.h"
#include "platform/model/ModelPose.h"

namespace {

namespace M = Platform::Model;
constexpr int kFigures = 1000;

struct Figures {
  M::Model model;
  M::Animation walk;
  std::vector<std::unique_ptr<M::ModelInstance>> instances;
  std::vector<M::WorldPose> poses;
  std::vector<int32_t> toBone;
  M::LocalPose local{128};
  std::vector<float> palette;

  Figures() {
    std::string error;
    const std::vector<uint8_t> mesh = M::WriteGlb(MeshTool::MakeFigure());
    const std::vector<uint8_t> anim = M::WriteGlb(MeshTool::MakeFigureWalk(2.5f));
    M::Read(mesh.data(), mesh.size(), model, error);
    std::vector<M::Animation> anims;
    M::ReadAnimations(anim.data(), anim.size(), anims, error);
    walk = anims.at(0);
    for (int i = 0; i < kFigures; ++i) {
      instances.push_back(std::make_unique<M::ModelInstance>(model.name, model.skeleton));
      instances.back()->Play(walk, 0.001 * i)->SetLoopCount(0);
      poses.emplace_back(uint32_t(model.skeleton.size()));
    }
    for (size_t b = 0; b < model.skeleton.size(); ++b) toBone.push_back(int32_t(b));
    palette.resize(toBone.size() * 12);
  }
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void BM_SampleAndPalette1000Figures(benchmark::State& state) {
  Figures f;
  const uint32_t bones = uint32_t(f.model.skeleton.size());
  double t = 0;
  for (auto _ : state) {
    t += 0.016;
    for (int i = 0; i < kFigures; ++i) {
      f.instances[size_t(i)]->SetClock(t);
      f.instances[size_t(i)]->Sample(bones, kIdentity, f.local, f.poses[size_t(i)]);
      M::BuildPalette(f.model.skeleton, f.toBone.data(), bones, f.poses[size_t(i)], f.palette.data());
      benchmark::DoNotOptimize(f.palette.data());
    }
  }
  state.counters["skeletons/s"] = benchmark::Counter(double(state.iterations()) * kFigures, benchmark::Counter::kIsRate);
  state.counters["palettes/s"] = benchmark::Counter(double(state.iterations()) * kFigures, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleAndPalette1000Figures)->Unit(benchmark::kMicrosecond);

void BM_PlainMatrixProducts(benchmark::State& state) {
  Figures f;
  const size_t products = size_t(kFigures) * f.model.skeleton.size() * 2;
  std::vector<float> a(16 * 64), out(16);
  for (size_t i = 0; i < a.size(); ++i) a[i] = float(i % 7) * 0.25f;
  for (auto _ : state) {
    for (size_t k = 0; k < products; ++k) {
      M::MultiplyMatrices(&a[(k % 64) * 16], &a[((k + 1) % 64) * 16], out.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["products/s"] =
      benchmark::Counter(double(state.iterations()) * double(products), benchmark::Counter::kIsRate);
  state.counters["figures/s"] = benchmark::Counter(double(state.iterations()) * kFigures, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainMatrixProducts)->Unit(benchmark::kMicrosecond);

}  // namespace
