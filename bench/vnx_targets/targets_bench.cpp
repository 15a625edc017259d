// Screenshots of a 1024 x 768 frame on the GL back-end (headless EGL on
// llvmpipe): reading the back buffer back and adding it into an upsampled
// accumulation, against a raw glReadPixels of the same frame; and the JPEG and
// PNG encoding of such a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/gfx/GfxRawPeer.h"
#include "platform/image/ImageFile.h"
#include "vnx/device/reRenderDevice.h"

namespace Gfx = Platform::Gfx;
using VNX::RenderDevice;

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;

// The GL device with a cleared 1024 x 768 back buffer, made once.
RenderDevice* Device() {
  static std::unique_ptr<RenderDevice> device = [] {
    setenv("LP_NUM_THREADS", "2", 0);
    Gfx::SetSystemFactory(nullptr);
    auto d = std::make_unique<RenderDevice>();
    if (!d->Init(kWidth, kHeight, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60)) d.reset();
    else RenderDevice::GetDevice()->Clear(0, nullptr, Gfx::kClearTarget, 0xFF336699, 1.0f, 0);
    return d;
  }();
  return device.get();
}

void BM_ReadBackBuffer(benchmark::State& state) {
  RenderDevice* d = Device();
  if (!d) {
    state.SkipWithError("no GL");
    return;
  }
  for (auto _ : state) {
    Gfx::Surface* copy = d->ReadBackBuffer();
    benchmark::DoNotOptimize(copy);
    if (copy) copy->Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_ReadBackBuffer)->Unit(benchmark::kMillisecond);

void BM_AccumulateSample(benchmark::State& state) {
  RenderDevice* d = Device();
  if (!d) {
    state.SkipWithError("no GL");
    return;
  }
  d->BeginUpsampledScreenshot(1);
  for (auto _ : state) d->AddScreenshotSample(0, 0);
  d->CancelUpsampledScreenshot();
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_AccumulateSample)->Unit(benchmark::kMillisecond);

// The peer: one glReadPixels of the back buffer into memory.
void BM_RawGLReadPixels(benchmark::State& state) {
  RenderDevice* d = Device();
  if (!d) {
    state.SkipWithError("no GL");
    return;
  }
  Gfx::RawGLReadPixels raw(*RenderDevice::GetDevice());
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    raw.Read(kWidth, kHeight, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_RawGLReadPixels)->Unit(benchmark::kMillisecond);

// A frame with some structure, so that the encoders have work to do.
const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t> rgba = [] {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        uint8_t* o = &p[(size_t(y) * kWidth + x) * 4];
        o[0] = uint8_t(x);
        o[1] = uint8_t(y);
        o[2] = uint8_t((x * y) >> 6);
        o[3] = 255;
      }
    return p;
  }();
  return rgba;
}

void Encode(benchmark::State& state, Platform::Image::FileType type) {
  const std::vector<uint8_t>& rgba = Frame();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    Platform::Image::EncodeImageFile(type, rgba.data(), kWidth, kHeight, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
}
void BM_EncodeJpeg(benchmark::State& state) { Encode(state, Platform::Image::FileType::kJpg); }
void BM_EncodePng(benchmark::State& state) { Encode(state, Platform::Image::FileType::kPng); }
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

}  // namespace
