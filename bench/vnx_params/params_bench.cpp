// The shader's per-object uploads on the GL back-end (EGL surfaceless,
// llvmpipe):
//  - SetWorld plus CommitChanges per object for an effect using World,
//    WorldViewProjection and SunDirModel, against computing the same values
//    and setting them with raw glUniform calls on the same context;
//  - one batch of 16 instances (AddInstance x 16, CommitInstances, one draw)
//    against 16 single draws (SetWorld, CommitChanges, draw each).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxRawPeer.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "qtk/sys/math/crAngle.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/shader/reShader.h"

namespace Gfx = Platform::Gfx;
using QTK::Matrix4F;
using RP = VNX::RenderParams;

namespace {

// Has to equal the 16 written into kBatch, both in InstancesSupported and in its three array
// sizes. The copy number stored in each vertex runs from 0 to kCopies - 1 and indexes those
// arrays.
constexpr QTK::u32 kCopies = 16;

const char* kSingle =
    "float4x4 World; float4x4 WorldViewProjection; float4 SunDirModel;\n"
    "vertex VS { in vec4 pos : POSITION; out float lit;\n"
    "  void main() { gl_Position = pos * WorldViewProjection; lit = dot((pos * World).xyz, SunDirModel.xyz); } }\n"
    "pixel PS { in float lit; out vec4 color : COLOR0; void main() { color = vec4(lit); } }\n"
    "technique T { pass P { VertexShader = VS; PixelShader = PS; CullMode = None; ZEnable = false; } }\n";
// Same maths as kSingle, but each matrix and sun direction is an array element picked by copy.x,
// so one draw can place 16 quads. Vertices of copy 5 read World[5], WorldViewProjection[5] and
// SunDirModel[5].
const char* kBatch =
    "int InstancesSupported = 16;\n"
    "float4x4 World[16]; float4x4 WorldViewProjection[16]; float4 SunDirModel[16];\n"
    "vertex VS { in vec4 pos : POSITION; in vec2 copy : TEXCOORD1; out float lit;\n"
    "  void main() { int i = int(copy.x); gl_Position = pos * WorldViewProjection[i];\n"
    "    lit = dot((pos * World[i]).xyz, SunDirModel[i].xyz); } }\n"
    "pixel PS { in float lit; out vec4 color : COLOR0; void main() { color = vec4(lit); } }\n"
    "technique T { pass P { VertexShader = VS; PixelShader = PS; CullMode = None; ZEnable = false; } }\n";

// Its layout must match the vertex elements declared in Scene: position at byte 0, then copy and
// unused read together as one two-float texture coordinate at byte 12. The stride is 20 bytes.
struct Vertex {
  float x, y, z, copy, unused;
};

// Holds what the benchmarks share. The constructor returns at the first failed step and leaves the
// later members null, which Ok() detects and the destructor tolerates, so a machine without GL
// skips the runs instead of crashing.
struct Scene {
  Gfx::System* system = nullptr;
  Gfx::Device* device = nullptr;
  std::filesystem::path folder;
  VNX::RenderParams block;
  QTK::RCPtr<VNX::Shader> single, batch;
  Gfx::VertexDeclaration* declaration = nullptr;
  Gfx::VertexBuffer* vb = nullptr;
  Gfx::IndexBuffer* ib = nullptr;

  Scene() {
    // The last argument 0 keeps a thread count already set in the environment. It comes before the
    // GL system is created because llvmpipe reads the variable when it starts.
    setenv("LP_NUM_THREADS", "2", 0);
    std::string error;
    if (Gfx::Failed(Gfx::CreateGLSystem(nullptr, &system, &error))) return;
    Gfx::PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 64;
    pp.backBufferFormat = Gfx::kFmtA8R8G8B8;
    if (Gfx::Failed(system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, Gfx::kCreateHardwareVertexProcessing, &pp,
                                         &device)))
      return;
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/vostrel-params-bench-XXXXXX";
    if (!mkdtemp(dir)) return;
    folder = dir;
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // CreateFromSource opens it by its relative name.
    std::ofstream(folder / "single.fx") << kSingle;
    std::ofstream(folder / "batch.fx") << kBatch;
    if (chdir(folder.c_str()) != 0) return;
    QTK::FS::Init(QTK::CreateOSFileSystem());
    VNX::Shader::InitStateCache(device);
    std::string fallback;
    single = new VNX::Shader();
    batch = new VNX::Shader();
    if (!single->CreateFromSource("single.fx", fallback, 0) || !batch->CreateFromSource("batch.fx", fallback, 0)) {
      // Dropping both makes Ok() false even if only one of the two effects failed.
      single = batch = nullptr;
      return;
    }
    // 16 copies of one quad, each vertex with its copy number.
    std::vector<Vertex> vertices;
    std::vector<QTK::u16> indices;
    for (QTK::u32 c = 0; c < kCopies; ++c) {
      // Indices of copy c are shifted by the vertices already added, so each copy refers to its
      // own quad. Copy 0 comes first with base 0, which lets the single draws use the start of the
      // same buffers.
      const QTK::u16 base = QTK::u16(vertices.size());
      for (QTK::u32 v = 0; v < Gfx::kRawMeshVertices; ++v)
        vertices.push_back({Gfx::kRawMeshPositions[4 * v] * 0.1f, Gfx::kRawMeshPositions[4 * v + 1] * 0.1f, 0.5f,
                            float(c), 0});
      for (QTK::u32 i = 0; i < Gfx::kRawMeshIndices; ++i) indices.push_back(QTK::u16(base + Gfx::kRawMeshIndexData[i]));
    }
    const Gfx::VertexElement e[] = {{0, 0, Gfx::kDeclFloat3, 0, Gfx::kUsagePosition, 0},
                                    {0, 12, Gfx::kDeclFloat2, 0, Gfx::kUsageTexCoord, 1},
                                    Gfx::kDeclEnd};
    device->CreateVertexDeclaration(e, &declaration);
    device->CreateVertexBuffer(QTK::u32(vertices.size() * sizeof(Vertex)), Gfx::kUsageWriteOnly, 0, Gfx::kPoolManaged,
                               &vb);
    device->CreateIndexBuffer(QTK::u32(indices.size() * 2), Gfx::kUsageWriteOnly, Gfx::kFmtIndex16, Gfx::kPoolManaged,
                              &ib);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, vertices.data(), vertices.size() * sizeof(Vertex));
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, indices.data(), indices.size() * 2);
    ib->Unlock();
    // Declaration, vertex stream and indices are bound once here. The drawing benchmarks rely on
    // that and bind nothing themselves.
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->SetIndices(ib);
    block.SetMatrix(RP::kView, QTK::MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}));
    block.SetMatrix(RP::kProjection, QTK::MatrixPerspectiveFovLH(1.0f, 1.0f, 1.0f, 100.0f));
    block.SetVector(RP::kSunDirWorld, {0.3f, -0.8f, 0.52f, 0});
    // The block is a member, so it lives as long as the scene; the destructor detaches it before
    // it goes away.
    VNX::Shader::SetRenderParams(&block);
  }
  bool Ok() const { return single && batch && vb && ib && declaration; }
  // An object's world: a turn and a move that differ per object.
  static Matrix4F World(QTK::u32 i) {
    // The turn cycles through 64 angles from 0 to 6.3 radians and the move through 16 steps from
    // -0.8 to 0.7. For i = 17 that is a turn of 1.7 and an x of 0.1 - 0.8 = -0.7. There is no
    // scaling, which BM_RawWorldUniforms depends on.
    return QTK::MatrixRotationZ(float(i & 63) * 0.1f) * QTK::MatrixTranslation(float(i & 15) * 0.1f - 0.8f, 0, 0);
  }
  // Reading the back buffer needs the finished image, so this waits for the queued draws. The
  // callers run it after their timed loop, so the wait is not measured but leftover work does not
  // spill into the next benchmark.
  void Wait() {
    std::vector<uint32_t> pixels;
    Gfx::Surface* back = nullptr;
    device->GetBackBuffer(0, 0, 0, &back);
    device->ReadPixels(back, pixels);
    back->Release();
  }
  // Tears down in dependency order: the parameter block and shaders first, then the bindings, the
  // buffers, the state cache, and last the device and its system.
  ~Scene() {
    VNX::Shader::SetRenderParams(nullptr);
    single = batch = nullptr;
    if (device) {
      device->SetStreamSource(0, nullptr, 0, 0);
      device->SetIndices(nullptr);
    }
    for (Gfx::Object* o : {static_cast<Gfx::Object*>(vb), static_cast<Gfx::Object*>(ib),
                           static_cast<Gfx::Object*>(declaration)})
      if (o) o->Release();
    VNX::Shader::InitStateCache(nullptr);
    QTK::FS::Done();
    if (device) device->Release();
    if (system) system->Release();
    // The error_code overload reports a failed removal through its argument instead of throwing
    // out of a destructor.
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

Scene& Get() {
  // Built on the first call and reused by the later benchmarks, so set-up cost stays outside their
  // timed loops.
  static Scene scene;
  return scene;
}

// The single-draw shader begun with its scene values and its one pass, for the
// lifetime of a benchmark loop.
struct SinglePass {
  VNX::Shader& shader;
  // The scene-wide values are set between BeginShader and BeginPass; after this only per-object
  // values change, each followed by CommitChanges.
  explicit SinglePass(VNX::Shader& s) : shader(s) {
    shader.BeginShader();
    shader.SetGlobalParams();
    shader.BeginPass(0);
  }
  ~SinglePass() {
    shader.EndPass();
    shader.EndShader();
  }
};

void BM_SetWorldCommit(benchmark::State& state) {
  Scene& s = Get();
  if (!s.Ok()) return state.SkipWithError("no GL device or effects");
  {
    // The inner block ends the pass and the shader before the function goes on, so no state stays
    // open for the next benchmark.
    SinglePass pass(*s.single);
    // Wrapping past the 32-bit limit is harmless, since World() uses only the low six bits.
    QTK::u32 i = 0;
    for (auto _ : state) {
      s.single->SetWorld(Scene::World(i++), nullptr, nullptr, 0, 0, 0);
      s.single->CommitChanges();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetWorldCommit);

// The same values computed by hand: the product with the view-projection and
// the sun turned into the object's space (fast inverse square root).
void BM_RawWorldUniforms(benchmark::State& state) {
  Scene& s = Get();
  if (!s.Ok()) return state.SkipWithError("no GL device or effects");
  Gfx::RawGLWorldUniforms raw(*s.device);
  if (!raw.Ok()) return state.SkipWithError("raw program does not link");
  raw.Use();
  // View-projection and sun are fixed for the run, so they are read once and only the per-object
  // work is timed.
  const Matrix4F vp = s.block.GetMatrix(RP::kViewProjection);
  const QTK::Vector4F d = s.block.GetVector(RP::kSunDirWorld);
  QTK::u32 i = 0;
  for (auto _ : state) {
    const Matrix4F w = Scene::World(i++);
    const Matrix4F wvp = w * vp;
    // Taking the dot product of the sun with each row multiplies by the transposed rotation, which
    // is its inverse as long as the world has no scale. The fourth component is a constant 1 and
    // stays out of the normalisation.
    float sun[4] = {w.m[0][0] * d.x + w.m[0][1] * d.y + w.m[0][2] * d.z,
                    w.m[1][0] * d.x + w.m[1][1] * d.y + w.m[1][2] * d.z,
                    w.m[2][0] * d.x + w.m[2][1] * d.y + w.m[2][2] * d.z, 1.0f};
    const float g = QTK::FastInvSqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    sun[0] *= g, sun[1] *= g, sun[2] *= g;
    raw.Set(w.Data(), wvp.Data(), sun);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawWorldUniforms);

void BM_SixteenSingleDraws(benchmark::State& state) {
  Scene& s = Get();
  if (!s.Ok()) return state.SkipWithError("no GL device or effects");
  {
    SinglePass pass(*s.single);
    QTK::u32 i = 0;
    for (auto _ : state) {
      for (QTK::u32 c = 0; c < kCopies; ++c) {
        s.single->SetWorld(Scene::World(i++), nullptr, nullptr, 0, 0, 0);
        s.single->CommitChanges();
        // Draws just the first quad of the shared buffers, two triangles; the world set above is
        // what tells the 16 draws apart.
        s.device->DrawIndexedPrimitive(Gfx::kTriangleList, 0, 0, Gfx::kRawMeshVertices, 0, 2);
      }
    }
  }
  s.Wait();
  // Counts objects rather than iterations, so the rate compares directly with
  // BM_SixteenInstanceBatch.
  state.SetItemsProcessed(state.iterations() * kCopies);
}
BENCHMARK(BM_SixteenSingleDraws);

void BM_SixteenInstanceBatch(benchmark::State& state) {
  Scene& s = Get();
  if (!s.Ok()) return state.SkipWithError("no GL device or effects");
  s.batch->BeginShader();
  s.batch->SetGlobalParams();
  QTK::u32 i = 0;
  for (auto _ : state) {
    // Instances are gathered and committed before the pass begins, and the pass is opened and
    // closed once per batch, unlike the single draws, which keep one pass open for the whole loop.
    for (QTK::u32 c = 0; c < kCopies; ++c) s.batch->AddInstance(Scene::World(i++), nullptr, 0, 0);
    s.batch->CommitInstances();
    s.batch->BeginPass(0);
    s.batch->CommitChanges();
    // Covers the 16 quads in one call: 16 times the vertices and 32 triangles.
    s.device->DrawIndexedPrimitive(Gfx::kTriangleList, 0, 0, Gfx::kRawMeshVertices * kCopies, 0, 2 * kCopies);
    s.batch->EndPass();
  }
  s.batch->EndShader();
  s.Wait();
  state.SetItemsProcessed(state.iterations() * kCopies);
}
BENCHMARK(BM_SixteenInstanceBatch);

}  // namespace
