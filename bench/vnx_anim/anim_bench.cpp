// Per-frame animation work on the recording back-end: sampling a skeletal
// animation of 70 bones into a render object's palette (two keys blended and
// one 3x4 product per bone), against the vertex-animated flag's segment and
// tween selection, the other animated kind's whole per-frame cost; and loads
// of one sphere as a ".glb" model mesh against the same geometry as "smsh".
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "meshWriter.h"
#include "support/MeshLoads.h"
#include "vnx/mesh/meGrannyMesh.h"
#include "vnx/mesh/meGrannyVF.h"
#include "vnx/mesh/meSkinMesh.h"
#include "vnx/mesh/meStaticMesh.h"
#include "vnx/mesh/meSkinMeshRenderObj.h"
#include "vnx/mesh/meVertexMesh.h"
#include "vnx/mesh/meVertexMeshRenderObj.h"
#include "vnx_mesh/mesh_world.h"

namespace {

// The vector is taken by non-const reference, so a caller has to hold the file bytes in a named
// variable. That variable then outlives the load that reads through the stream.
QTK::RCPtr<QTK::IReadStream> Stream(std::vector<uint8_t>& bytes) {
  return MeshTest::MemoryStream(bytes.data(), bytes.size());
}

// The mesh world and the two factories set up on its pools are made on the first call and live
// until the program exits. Each benchmark here calls this before it loads a mesh.
MeshTest::StaticMeshWorld& World() {
  static MeshTest::StaticMeshWorld world(1u << 22);
  // The comma expression runs both factory set-ups and then yields true. As the initialiser of a
  // static it runs once, however many benchmarks call in, and only after the pools it passes on
  // exist.
  static bool once = (VNX::InitSkinMeshFactory(VNX::RenderDevice::GetDevice(), world.vertexPool.get(),
                                               world.indexPool.get()),
                      VNX::InitVertexMeshFactory(VNX::RenderDevice::GetDevice(), world.vertexPool.get(),
                                                 world.indexPool.get()),
                      true);
  (void)once;
  return world;
}

// A chain of `bones` bones, each vertex on one of them, and a looped walk of
// 31 frames turning every bone a little about z.
void MakeSkeleton(int bones, MeshTool::SkinnedMesh& mesh, MeshTool::SkeletalAnimation& anim) {
  // Bone 0 gets parent -1, which makes it the root, and every other bone hangs from the one before
  // it. Each bone adds one triangle of its own, so 70 bones give 210 vertices and 210 indices.
  for (int b = 0; b < bones; ++b) {
    MeshTool::SkinBone bone;
    bone.name = "bone" + std::to_string(b);
    bone.parent = b - 1;
    // The mesh gets the opposite offset to the one the animation gets a few lines down. For bone
    // 10 these are -1.0 and +1.0, which cancel when the two are multiplied.
    bone.matrix[14] = -0.1f * float(b);
    mesh.bones.push_back(bone);
    bone.matrix[14] = 0.1f * float(b);
    anim.bones.push_back(bone);
    for (int k = 0; k < 3; ++k) {
      MeshTool::SkinVertex v;
      // The comparisons turn k = 0, 1, 2 into the corners (0, 0), (1, 0) and (0, 1).
      v.position[0] = float(k == 1);
      v.position[1] = float(k == 2);
      v.position[2] = 0.1f * float(b);
      v.bones[0] = uint8_t(b);
      v.weights[0] = 1;
      mesh.vertices.push_back(v);
      // The vertex has to be pushed first, as its index is taken from the new size.
      mesh.indices.push_back(uint32_t(mesh.vertices.size() - 1));
    }
  }
  anim.looped = true;
  anim.duration = 1000;
  for (int f = 0; f < 31; ++f) {
    std::vector<std::array<float, 16>> frame;
    for (int b = 0; b < bones; ++b) {
      // Bones whose number is a multiple of 5 never turn. The largest angle is 0.02 * 30 * 4 = 2.4
      // radians, in the last frame.
      const float a = 0.02f * float(f) * float(b % 5);
      const float c = std::cos(a), s = std::sin(a);
      // The rotation fills the upper 2x2 and the offset along the chain sits in element 14, the
      // same element and value as in the animation's own bone.
      frame.push_back({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0.1f * float(b), 1});
    }
    anim.keys.push_back(frame);
  }
}

// Plays the animation on the render object in 16 ms steps, running the
// per-frame work after each step, and reports the rate under the given name.
template <class Obj, class Work>
void RunAnimation(benchmark::State& state, Obj& obj, VNX::IMesh* mesh, VNX::IRenderAnim* anim, const char* rate,
                  Work work) {
  // SetMesh takes a reference to a pointer to the base interface, so the derived mesh needs a
  // named base pointer here.
  QTK::RCPtr<VNX::IMesh> im(mesh);
  QTK::RCPtr<VNX::IRenderAnim> ia(anim);
  obj.SetMesh(im);
  obj.SetAnim(ia, 0, 0, 0);
  // The time runs on over all iterations and is not reset at the end of a loop of the animation,
  // so wrapping is left to the object. As a 32-bit count it starts over after about 268 million
  // steps.
  QTK::u32 now = 0;
  for (auto _ : state) {
    now += 16;
    obj.UpdateAnimation(now);
    work();
  }
  // The counter is set after the loop, when the iteration count is final. The library divides it
  // by the measured time.
  state.counters[rate] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SkinPalette70Bones(benchmark::State& state) {
  World();
  MeshTool::SkinnedMesh m;
  MeshTool::SkeletalAnimation a;
  MakeSkeleton(70, m, a);
  std::vector<uint8_t> meshBytes = MeshTool::WriteSkinMesh(m, 2), animBytes = MeshTool::WriteSkinAnim(a, 3);
  QTK::RCPtr<VNX::SkinMesh> mesh(new VNX::SkinMesh());
  QTK::RCPtr<VNX::SkinMeshAnim> anim(new VNX::SkinMeshAnim());
  if (!mesh->Load(*Stream(meshBytes), meshBytes.size(), "bench.skmsh") ||
      !anim->Load(*Stream(animBytes), animBytes.size(), "bench.skanm")) {
    state.SkipWithError("load failed");
    return;
  }
  VNX::SkinMeshRenderObj obj;
  // Block 69 is the last of the 70 bones. Reading one float of it keeps the compiler from dropping
  // the palette work as unused.
  RunAnimation(state, obj, mesh.Get(), anim.Get(), "palettes/s", [&obj] {
    obj.UpdateSkeleton();
    benchmark::DoNotOptimize(obj.GetPaletteBlock(69).m[0][3]);
  });
}
BENCHMARK(BM_SkinPalette70Bones);

void BM_VertexTweenSelection(benchmark::State& state) {
  World();
  const MeshTool::VertexAnimation flag = MeshTool::MakeFlag(1.5f, 1.0f, 9, 6, 9, 1600);
  std::vector<uint8_t> meshBytes = MeshTool::WriteVertexMesh(flag),
                       animBytes = MeshTool::WriteVertexAnim(flag);
  QTK::RCPtr<VNX::VertexMesh> mesh(new VNX::VertexMesh());
  QTK::RCPtr<VNX::VertexMeshAnim> anim(new VNX::VertexMeshAnim());
  // The animation's load also takes the mesh, so the mesh has to load first. The || keeps that
  // order and skips the second load when the first fails.
  if (!mesh->Load(*Stream(meshBytes), meshBytes.size(), "bench.vmsh") ||
      !anim->Load(*Stream(animBytes), animBytes.size(), "bench.vanm", *mesh)) {
    state.SkipWithError("load failed");
    return;
  }
  VNX::VertexMeshRenderObj obj;
  RunAnimation(state, obj, mesh.Get(), anim.Get(), "frames/s", [&obj] {
    obj.SelectFrame();
    benchmark::DoNotOptimize(obj.GetTween());
  });
}
BENCHMARK(BM_VertexTweenSelection);

}  // namespace

namespace {

using MeshBench::ReportLoads;
using MeshBench::Sphere;

void BM_ModelGlbLoad(benchmark::State& state) {
  MeshTest::StaticMeshWorld& world = World();
  // This set-up uses the pools that World() made, so it has to follow that call. It too runs once,
  // though the function is entered for several sizes.
  static bool once = (VNX::GrannyVF_Init(VNX::RenderDevice::GetDevice()),
                      VNX::SetGrannyPools(world.vertexPool.get(), world.indexPool.get()), true);
  (void)once;
  const MeshTool::Mesh m = Sphere(int(state.range(0)));
  Platform::Model::WriteModel model;
  model.name = "sphere";
  model.meshes.push_back(MeshTool::ToModelMesh(m, "sphere", 0));
  const std::vector<uint8_t> bytes = Platform::Model::WriteGlb(model);
  for (auto _ : state) {
    // A new mesh is made and dropped in each iteration, so the time covers creation and release as
    // well as the load.
    QTK::RCPtr<VNX::GrannyMesh> mesh(new VNX::GrannyMesh());
    if (!mesh->Load(bytes.data(), bytes.size(), "bench.glb", VNX::kModelCreateBuffers, 1))
      state.SkipWithError("load failed");
  }
  ReportLoads(state, bytes.size(), m.vertices.size());
}
BENCHMARK(BM_ModelGlbLoad)->Arg(16)->Arg(64)->Arg(160);

void BM_SmshLoadSameGeometry(benchmark::State& state) {
  World();
  const MeshTool::Mesh m = Sphere(int(state.range(0)));
  std::vector<uint8_t> bytes = MeshTool::WriteStaticMesh(m, 1, MeshTool::ComputeBounds(m));
  for (auto _ : state) {
    QTK::RCPtr<VNX::StaticMesh> mesh(new VNX::StaticMesh());
    // The stream is made anew each time because a load reads it from the start. Its small cost is
    // part of the measured time.
    if (!mesh->Load(*Stream(bytes), bytes.size(), "bench.smsh", nullptr)) state.SkipWithError("load failed");
  }
  ReportLoads(state, bytes.size(), m.vertices.size());
}
// The sizes match those of the model benchmark, so the results compare pair by pair.
BENCHMARK(BM_SmshLoadSameGeometry)->Arg(16)->Arg(64)->Arg(160);

}  // namespace
