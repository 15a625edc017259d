// What the mesh-load benchmarks share: the building-sized sphere they load and
// the counters they report (loads per second, file bytes per second, the
// vertex count and the file size).
#pragma once
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "meshWriter.h"

namespace MeshBench {

// A sphere of radius 3 of `segments` around, half as many rings, on the origin.
inline MeshTool::Mesh Sphere(int segments) {
  MeshTool::Mesh m;
  const float at[3] = {0, 0, 0};
  MeshTool::AddSphere(m, 3.0f, segments, 1.0f, at);
  MeshTool::FinishFrames(m);
  return m;
}

inline void ReportLoads(benchmark::State& state, size_t bytes, size_t vertices) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["vertices"] = double(vertices);
  state.counters["file_bytes"] = double(bytes);
}

}  // namespace MeshBench
