// Particle vertices written per second into memory, camera-facing and oriented
// quads, in stored order and through the depth sort, at 10^3, 10^4 and 10^5
// particles, against a memcpy of the same bytes (128 per particle).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qtk/fs/fsMem.h"
#include "qtk/sys/math/crRandom.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/pardraw/parDraw.h"
#include "vnx/particles/parFacing.h"

namespace {

using VNX::Particles::Particle;

// A renderer without a device (no vertex stack: the quads go to plain memory),
// the manager and one system per blend mode.
class World {
 public:
  // The order matters: the file system must be in place before the effect files are written and
  // loaded, and the renderer types are registered before the manager reads those files.
  World() {
    mem = QTK::CreateMemFS();
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(mem.Get()));
    QTK::FS::CreatePath("Particles");
    VNX::RegisterRenderer();
    VNX::Var::MaxParticles.Set(0);
    QTK::CreateRandomGenerator();
    renderer = std::make_unique<VNX::ParRenderer>(nullptr);
    VNX::Particles::CreateManager();
    for (const char* mode : {"add", "blend"}) {
      const std::string path = std::string("Particles/") + mode + ".par.xml";
      // The emitter rate is zero because MakeObject fills the particle list itself, which keeps
      // the count exact. The file name gives the id used there, such as particles/add.
      mem->WriteFile(path.c_str(), std::string("<my:particle-system><my:behavior my:type=\"emitter\">"
                                               "<my:parts-per-sec my:value=\"0\"/><my:shader my:value=\"") +
                                       mode + "\"/></my:behavior></my:particle-system>");
      VNX::Particles::GetManager()->LoadFile(path.c_str());
    }
  }
  // Undoes the constructor in reverse: manager, renderer, random generator, then the file system.
  ~World() {
    VNX::Particles::DestroyManager();
    renderer.reset();
    QTK::DestroyRandomGenerator();
    QTK::FS::Done();
  }
  QTK::RCPtr<QTK::CMemFS> mem;
  std::unique_ptr<VNX::ParRenderer> renderer;
};

World& GetWorld() {
  static World world;
  return world;
}

std::unique_ptr<VNX::ParRenderObj> MakeObject(bool sorted, bool oriented, int count) {
  // Called for its side effect: the manager and both systems must exist before CreateRenderObj
  // looks one up.
  GetWorld();
  std::unique_ptr<VNX::ParRenderObj> o(
      VNX::Particles::CreateRenderObj(QTK::StringId(sorted ? "particles/blend" : "particles/add"), 0));
  o->m_transform.position = {0, 0, 0};
  std::vector<Particle>& ps = o->GetSystem()->GetParticles();
  ps.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    Particle& p = ps[size_t(i)];
    for (int s = 0; s < 2; ++s) {
      // The three moduli are primes whose product, 716,539, exceeds the largest count, so no two
      // particles share a position. For i = 100 the position is (0.3, 1.1, 1.7), with y at 1.15 in
      // the second state. The two states differ in y and angle.
      p.state[s].pos = {float(i % 97) * 0.1f, float(i % 89) * 0.1f + float(s) * 0.05f, float(i % 83) * 0.1f};
      p.state[s].axis = {0, 0, 1};
      p.state[s].vel = {0.5f, 0.1f * float(i % 7), 0};
      p.state[s].size = 0.2f + 0.001f * float(i % 50);
      p.state[s].angle = float((i * 7) % 360) + float(s) * 3.0f;
      p.state[s].color = 0xC0FFFFFFu;
    }
    // Oriented runs alternate two facing kinds, axis for odd and velocity for even particles, so
    // both paths are measured together.
    p.faceFlags = oriented ? (i % 2 ? VNX::Particles::kFaceAxis : VNX::Particles::kFaceAlongVelocity) : 0;
  }
  return o;
}

void BM_WriteQuads(benchmark::State& state) {
  const int count = int(state.range(0));
  const bool oriented = state.range(1) != 0, sorted = state.range(2) != 0;
  std::unique_ptr<VNX::ParRenderObj> o = MakeObject(sorted, oriented, count);
  // The operation index has to agree with the faceFlags given in MakeObject: 1 for oriented quads,
  // 0 for camera-facing ones.
  VNX::ParRenderObj::ParRenderOp& op = *o->GetAllOp(oriented ? 1 : 0);
  std::vector<VNX::ParVertex> out(size_t(count) * 4);
  // Needed once only, since the object does not move during the loop.
  o->UpdateWorldMatrix();
  for (auto _ : state) {
    // Sorting sits inside the loop so that its cost is counted, and the sort buffer is fetched
    // after it. A null order makes WriteQuads take the particles as stored.
    if (sorted) o->SortParticles();
    const VNX::ParRenderer::SortPair* order = sorted ? GetWorld().renderer->SortBuffer(0) : nullptr;
    op.MeasureBox(o->m_world);
    op.WriteQuads(out.data(), o->m_world, order);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Items are vertices, four per particle, and 128 bytes per particle means 32 per vertex. With
  // 1,000 particles, one iteration counts 4,000 items and 128,000 bytes.
  state.SetItemsProcessed(state.iterations() * count * 4);
  state.SetBytesProcessed(state.iterations() * count * 128);
  state.SetLabel(std::string(oriented ? "oriented" : "camera-facing") + (sorted ? ", sorted" : ""));
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) * 128;
  std::vector<char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    // Together with ClobberMemory this makes the compiler treat the copied bytes as read, so it
    // cannot drop the memcpy.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

// The product gives 12 runs: three counts, each with range(1) choosing oriented and range(2)
// choosing sorted.
BENCHMARK(BM_WriteQuads)->ArgsProduct({{1000, 10000, 100000}, {0, 1}, {0, 1}});
BENCHMARK(BM_Memcpy)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
