// Frustum tests of a scene-like hierarchy: parents with children inside them,
// each child tested with its parent's plane mask against testing all six planes
// every time.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vnx/math/vnxFrustum.h"
#include "vnx/math/vnxView.h"

namespace {

using namespace VNX;
using QTK::BoxF;
using QTK::SphereF;
using QTK::Vector3F;

// Tests 256 parent shapes, with 16 children apiece, against one view frustum and counts the
// visible children. GetScene builds spheres and boxes of the same layout once, and Run times
// passes over either kind. The mask from a parent's test decides whether its children are looked
// at, and in the ParentMask variants it is also the set of planes they are tested against. The
// child vectors are flat, so the fill order in GetScene and the indexing in Run must agree.
constexpr int kParents = 256;
constexpr int kChildren = 16;

struct Scene {
  Frustum frustum;
  std::vector<SphereF> parentSpheres, childSpheres;
  std::vector<BoxF> parentBoxes, childBoxes;
};

const Scene& GetScene() {
  static const Scene scene = [] {
    Scene s;
    View v;
    v.InitDefaults();
    v.zFar = 200;
    v.frame.LookAt({50, 50, 0}, {0, 0, 20}, {0, 0, 1});
    v.UpdateProjection();
    // Build takes the view as it stands, so zFar, the frame and the projection have to be final by
    // now.
    s.frustum.Build(v);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-40, 140), unit(-1, 1);
    for (int p = 0; p < kParents; ++p) {
      const Vector3F c{pos(rng), pos(rng), pos(rng) * 0.2f};
      const float r = 8;
      s.parentSpheres.push_back({c, r});
      s.parentBoxes.push_back({{c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r}});
      for (int k = 0; k < kChildren; ++k) {
        // Offsets reach 6 and a child's half-size is 1, so a child box stays within 6 + 1 = 7 of
        // the centre, inside the parent box's 8.
        const Vector3F d{c.x + unit(rng) * 6, c.y + unit(rng) * 6, c.z + unit(rng) * 6};
        s.childSpheres.push_back({d, 1});
        s.childBoxes.push_back({{d.x - 1, d.y - 1, d.z - 1}, {d.x + 1, d.y + 1, d.z + 1}});
      }
    }
    return s;
  }();
  return scene;
}

template <class Shape, class Test>
void Run(benchmark::State& state, const std::vector<Shape>& parents, const std::vector<Shape>& children,
         bool parentMask, Test test) {
  const Frustum& f = GetScene().frustum;
  for (auto _ : state) {
    int visible = 0;
    for (int p = 0; p < kParents; ++p) {
      const QTK::i32 mask = test(f, parents[p], kCullAllPlanes);
      // Both variants skip the 16 child tests here, so they differ in the children's mask alone.
      if (mask == kCullOutside) continue;
      // Children of parent p start at p * 16: child 3 of parent 2 is element 35.
      for (int k = 0; k < kChildren; ++k)
        visible += test(f, children[p * kChildren + k], parentMask ? mask : 0x3f) != kCullOutside;
    }
    benchmark::DoNotOptimize(visible);
  }
  // Counts 256 + 4096 = 4352 shapes per pass, children of culled parents included.
  state.SetItemsProcessed(state.iterations() * (kParents + kParents * kChildren));
}

void BM_SpheresParentMask(benchmark::State& state) {
  Run(state, GetScene().parentSpheres, GetScene().childSpheres, true,
      [](const Frustum& f, const SphereF& s, QTK::i32 m) { return f.CullSphere(s, m); });
}
void BM_SpheresAllPlanes(benchmark::State& state) {
  Run(state, GetScene().parentSpheres, GetScene().childSpheres, false,
      [](const Frustum& f, const SphereF& s, QTK::i32 m) { return f.CullSphere(s, m); });
}
void BM_BoxesParentMask(benchmark::State& state) {
  Run(state, GetScene().parentBoxes, GetScene().childBoxes, true,
      [](const Frustum& f, const BoxF& b, QTK::i32 m) { return f.CullBox(b, m); });
}
void BM_BoxesAllPlanes(benchmark::State& state) {
  Run(state, GetScene().parentBoxes, GetScene().childBoxes, false,
      [](const Frustum& f, const BoxF& b, QTK::i32 m) { return f.CullBox(b, m); });
}

}  // namespace

BENCHMARK(BM_SpheresParentMask);
BENCHMARK(BM_SpheresAllPlanes);
BENCHMARK(BM_BoxesParentMask);
BENCHMARK(BM_BoxesAllPlanes);
