// CPU cost of streaming: N channels play the same looping Ogg Vorbis sample
// through the OpenAL back-end on OpenAL Soft's null output, with Update called
// every 10 ms as the game-logic thread does. Reports the whole process's CPU
// time (decoding in Update and OpenAL's mixer thread) per second of playback,
// divided by the channel count.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/sound/OpenALSound.h"
#include "platform/sound/SoundCodec.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/fsMem.h"

using namespace QTK;
namespace Codec = QTK::Platform::Sound;

namespace {

// OpenAL reads its driver choice once, before the first device opens.
const int g_driver = setenv("ALSOFT_DRIVERS", "null", 1);

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string MakeOgg() {
  const i32 rate = 44100;
  std::vector<float> samples;
  for (i32 i = 0; i < rate * 2; ++i) {
    float v = 0.4f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 330.0 * i / rate));
    samples.push_back(v);
    samples.push_back(-v);
  }
  return Codec::Encode(Codec::Format::OggVorbis, rate, 2, samples);
}

void BM_StreamedOggChannels(benchmark::State& state) {
  (void)g_driver;
  const i32 channels = static_cast<i32>(state.range(0));
  CMemFS* fs = new CMemFS();
  FS::Init(RCPtr<IFileSystem>(fs));
  fs->WriteFile("loop.ogg", MakeOgg());
  OpenALSound* lib = OpenALSound::Create(0);
  lib->Init(channels, nullptr);
  if (!lib->IsDeviceOpen()) {
    state.SkipWithError("no OpenAL device");
  } else {
    for (i32 c = 0; c < channels; ++c) {
      lib->Play(c, "loop.ogg", c * 37, kSoundStereo | kSoundLooping, -1, -1);
      lib->SetVolume(c, 10);
    }
    lib->Update();
    double cpu = 0, wall = 0;
    for (auto _ : state) {
      const double cpu0 = ProcessCpuSeconds();
      const auto wall0 = std::chrono::steady_clock::now();
      for (int i = 0; i < 20; ++i) {  // 200 ms of playback
        lib->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      cpu += ProcessCpuSeconds() - cpu0;
      wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    // Percent of one core per streamed channel.
    state.counters["cpu_pct_per_channel"] = wall > 0 ? 100.0 * cpu / wall / channels : 0.0;
  }
  delete lib;
  FS::Done();
}
BENCHMARK(BM_StreamedOggChannels)->Arg(1)->Arg(8)->Arg(32)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decoding alone: one second of the stereo Ogg sample per iteration.
void BM_DecodeOggSecond(benchmark::State& state) {
  CMemFS* fs = new CMemFS();
  FS::Init(RCPtr<IFileSystem>(fs));
  fs->WriteFile("loop.ogg", MakeOgg());
  std::vector<i16> pcm(4096 * 2);
  for (auto _ : state) {
    auto decoder = Codec::OpenDecoder("loop.ogg");
    i64 frames = 0;
    while (frames < 44100) {
      i64 got = decoder->Read(pcm.data(), 4096);
      if (got <= 0) break;
      frames += got;
    }
    benchmark::DoNotOptimize(frames);
  }
  FS::Done();
}
BENCHMARK(BM_DecodeOggSecond)->Unit(benchmark::kMillisecond);

}  // namespace
