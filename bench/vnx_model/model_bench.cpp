// Model animation files from memory: GrannyAnim's load (parse, accessor
// checks, the first animation's duration) against tinygltf's bare
// LoadBinaryFromMemory of the same file, for the figure's walk with 3 to 300
// keys. Loads per second and MB/s of file.
#include <benchmark/benchmark.h>

#include <tiny_gltf.h>

#include <string>
#include <vector>

#include "meshWriter.h"
#include "vnx/mesh/meGranny.h"

namespace {

std::vector<uint8_t> Walk(int keys) {
  Platform::Model::WriteModel model = MeshTool::MakeFigureWalk(2.5f);
  std::vector<float> times;
  for (int k = 0; k < keys; ++k) times.push_back(2.5f * float(k) / float(keys - 1));
  model.animations[0].second = times;
  return Platform::Model::WriteGlb(model);
}

void Report(benchmark::State& state, size_t bytes) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["file_bytes"] = double(bytes);
}

void BM_ModelAnimLoad(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Walk(int(state.range(0)));
  for (auto _ : state) {
    QTK::RCPtr<VNX::GrannyAnim> anim(new VNX::GrannyAnim());
    if (!anim->Load(bytes.data(), bytes.size(), "bench.glb")) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(anim->m_duration);
  }
  Report(state, bytes.size());
}
BENCHMARK(BM_ModelAnimLoad)->Arg(3)->Arg(30)->Arg(300);

void BM_TinyGltfBareParse(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Walk(int(state.range(0)));
  for (auto _ : state) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    if (!loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), unsigned(bytes.size()), ""))
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(model.animations.size());
  }
  Report(state, bytes.size());
}
BENCHMARK(BM_TinyGltfBareParse)->Arg(3)->Arg(30)->Arg(300);

}  // namespace
