// Video frames through the interface's player (decode into the plane textures
// and their upload, on the recording back-end) against FFmpeg's own decode
// loop over the same WebM file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/video/VideoFile.h"
#include "ui_bench_support.h"
#include "vnx/ui/uiBink.h"

using namespace UiBench;

namespace {

constexpr int kFrames = 96;

// A 320 x 240 VP8 file of moving gradients, made once per run.
const std::string& BenchVideo() {
  static const std::string path = [] {
    char name[] = "/tmp/vostrel-video-bench-XXXXXX.webm";
    const int fd = mkstemps(name, 5);
    if (fd >= 0) close(fd);
    Platform::Video::EncodeSettings s;
    s.width = 320;
    s.height = 240;
    s.frames = kFrames;
    s.bitRate = 1000000;
    s.maxQuantizer = 40;
    Platform::Video::EncodeVideo(name, s, [&](int32_t index, uint8_t* rgb) {
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
          uint8_t* p = rgb + (size_t(y) * size_t(s.width) + size_t(x)) * 3;
          p[0] = uint8_t(x + index * 3), p[1] = uint8_t(y * 2 - index), p[2] = uint8_t((x ^ y) + index);
        }
    });
    std::atexit([] { unlink(BenchVideo().c_str()); });
    return std::string(name);
  }();
  return path;
}

// The player's clock, one frame later before every draw: each draw decodes one frame.
QTK::i64 g_now = 0;
QTK::i64 BenchClock() { return g_now; }

void BM_PlayerDecodeAndUpload(benchmark::State& state) {
  Interface ui;
  VNX::RenderDevice::GetDevice()->GetRecorder()->keep = false;
  VNX::BinkWrapper::SetClock(&BenchClock);
  VNX::BinkWrapper video;
  if (!video.Open(BenchVideo().c_str())) {
    state.SkipWithError("the video does not open");
    return;
  }
  video.SetLooping(true);
  UIL::DrawVideo(Box(Point(0, 0), Point(320, 240)), &video);
  Gfx::Device* device = VNX::RenderDevice::GetDevice();
  QTK::i64 frames = 0;
  for (auto _ : state) {
    const int before = video.GetDecodedFrame();
    g_now += 41667;
    device->BeginScene();
    UIL::Render();
    device->EndScene();
    frames += video.GetDecodedFrame() != before;
  }
  VNX::BinkWrapper::SetClock(nullptr);
  state.SetItemsProcessed(frames);
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayerDecodeAndUpload)->Unit(benchmark::kMicrosecond);

void BM_FFmpegDecodeLoop(benchmark::State& state) {
  const std::string& path = BenchVideo();
  QTK::i64 frames = 0;
  for (auto _ : state) frames += Platform::Video::DecodeAllFrames(path);
  state.SetItemsProcessed(frames);
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FFmpegDecodeLoop)->Unit(benchmark::kMillisecond);

}  // namespace
