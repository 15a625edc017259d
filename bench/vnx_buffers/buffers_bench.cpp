// The range list with 100 and 10,000 live ranges (one allocation and one
// release per iteration, first fit), and uploads of mesh-sized blocks into a
// managed buffer through the renderer's handles against glBufferSubData.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "platform/gfx/GfxRawPeer.h"
#include "vnx/device/reBuffers.h"

namespace Gfx = Platform::Gfx;

namespace {

void BM_RangeListAllocRelease(benchmark::State& state) {
  const uint32_t live = uint32_t(state.range(0));
  // A range is at most 16 + 47 = 63 units long, so 64 for each live range plus the spare room
  // holds them all. For 100 ranges the list covers 71,936 units.
  VNX::BWList list(live * 64 + 1024 * 64);
  std::mt19937 rng(1);
  std::vector<uint32_t> starts;
  for (uint32_t i = 0; i < live; ++i) {
    uint32_t s = 0;
    list.Allocate(s, 16 + rng() % 48);
    starts.push_back(s);
  }
  size_t k = 0;
  for (auto _ : state) {
    // Release one live range and allocate a new one in its place.
    k = (k * 1103515245u + 12345u) % starts.size();
    // The new range is 16 to 63 units long and need not match the one released, so holes of many
    // sizes build up and the search has real work to do.
    list.Release(starts[k]);
    uint32_t s = 0;
    list.Allocate(s, 16 + uint32_t(k % 48));
    starts[k] = s;
    benchmark::DoNotOptimize(s);
  }
  for (uint32_t s : starts) list.Release(s);
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_RangeListAllocRelease)->Arg(100)->Arg(10000);

constexpr uint32_t kBufferBytes = 4u << 20;

struct Gl {
  std::unique_ptr<VNX::RenderDevice> device;
  // Returns false when the device cannot start. The struct owns the device and is declared first
  // in each benchmark, so the buffers made later go before it does.
  bool Open() {
    setenv("LP_NUM_THREADS", "2", 0);
    device = std::make_unique<VNX::RenderDevice>();
    return device->Init(16, 16, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60);
  }
};

void BM_UploadThroughLayer(benchmark::State& state) {
  Gl gl;
  if (!gl.Open()) {
    state.SkipWithError("no EGL/OpenGL 3.3 context");
    return;
  }
  const uint32_t size = uint32_t(state.range(0));
  VNX::VertexBuffer whole;
  whole.Create(kBufferBytes, 1, VNX::kVBStatic);
  std::unique_ptr<VNX::VertexBufferList> list(VNX::CreateVertexBufferList(whole));
  std::vector<std::unique_ptr<VNX::VertexBuffer>> handles;
  // The handles cover the whole buffer without overlap: 1024 of them at 4096 bytes, 64 at 65536.
  for (uint32_t at = 0; at + size <= kBufferBytes; at += size) {
    handles.push_back(std::make_unique<VNX::VertexBuffer>());
    list->Alloc(*handles.back(), size / 4, 4, 2);
  }
  std::vector<uint8_t> data(size, 0x3C);
  size_t k = 0;
  for (auto _ : state) {
    VNX::BufferUpload::Record r;
    // Taking the handles in turn spreads the uploads over the whole buffer instead of rewriting
    // one spot.
    r.vertices = handles[k++ % handles.size()].get();
    r.data = data.data();
    // The data stays with the local vector, which serves every iteration again.
    r.owns = 0;
    VNX::BufferUpload::Flush(r);
  }
  std::vector<uint8_t> back;
  VNX::RenderDevice::GetDevice()->ReadBuffer(whole.m_buffer, back);  // waits for the copies
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_UploadThroughLayer)->Arg(4096)->Arg(65536);

void BM_UploadRawGL(benchmark::State& state) {
  Gl gl;
  if (!gl.Open()) {
    state.SkipWithError("no EGL/OpenGL 3.3 context");
    return;
  }
  const uint32_t size = uint32_t(state.range(0));
  Gfx::RawGLUpload raw(*VNX::RenderDevice::GetDevice(), kBufferBytes);
  std::vector<uint8_t> data(size, 0x3C);
  // The same slots as in the other benchmark, so both write the same offsets in the same order.
  const uint32_t slots = kBufferBytes / size;
  uint32_t k = 0;
  for (auto _ : state) raw.Upload(data.data(), (k++ % slots) * size, size);
  // The wait comes after the loop, as the read does in the other benchmark.
  raw.Finish();
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_UploadRawGL)->Arg(4096)->Arg(65536);

}  // namespace
