// A video's tone reaches the sound output, written by OpenAL Soft's wave
// device to a file, and plays at half the level after SetVolume(50).
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/sound/StreamOutput.h"
#include "platform/video/VideoFile.h"
#include "support/TempFolder.h"
#include "vnx/ui/uiBink.h"
#include "vnx_ui/ui_support.h"

using namespace UiTest;
namespace UIL = VNX::UIL;

namespace {

class WaveOutput : public ::testing::Environment {
 public:
  void SetUp() override {
    folder = std::make_unique<TempFolder>("vostrel-video-sound");
    output = folder->Sub("out.wav");
    std::ofstream conf(folder->Sub("alsoft.conf"));
    conf << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\n"
            "sample-type = int16\nperiod_size = 512\n[wave]\nfile = "
         << output << "\n";
    conf.close();
    setenv("ALSOFT_CONF", folder->Sub("alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_LOGLEVEL", "0", 1);
  }
  void TearDown() override { folder.reset(); }
  static std::unique_ptr<TempFolder> folder;
  static std::string output;
};
std::unique_ptr<TempFolder> WaveOutput::folder;
std::string WaveOutput::output;
::testing::Environment* const g_wave = ::testing::AddGlobalTestEnvironment(new WaveOutput);

// The 16-bit samples of a wave file's data chunk.
std::vector<int16_t> WaveSamples(const std::string& bytes) {
  std::vector<int16_t> out;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      out.resize(n);
      std::memcpy(out.data(), bytes.data() + at + 8, n * 2);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

class VideoSound : public Interface {
 protected:
  // Plays the video to its end at the wall clock's pace, then lets its sound finish.
  void PlayThrough(VNX::BinkWrapper& video) {
    UIL::Invalidate();
    Frame();
    UIL::DrawVideo(B(0, 0, 64, 48), &video);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (video.GetDecodedFrame() < video.GetFrameCount() && std::chrono::steady_clock::now() < until) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
};

}  // namespace

TEST_F(VideoSound, TheToneIsHeardAtTheVolumeSet) {
  ASSERT_TRUE(renderDevice);
  ASSERT_TRUE(Platform::Sound::IsStreamOutputOpen()) << "the interface opens the output";
  Platform::Video::EncodeSettings s;
  s.frames = 24;  // one second
  s.toneHz = 440;
  s.toneAmplitude = 0.5;
  const std::string path = WaveOutput::folder->Sub("tone.webm");
  ASSERT_TRUE(Platform::Video::EncodeVideo(path, s, [](int32_t, uint8_t* rgb) {
    std::fill_n(rgb, 64 * 48 * 3, uint8_t(0x60));
  }));
  {
    VNX::BinkWrapper loud;
    ASSERT_TRUE(loud.Open(path.c_str()));
    EXPECT_TRUE(loud.HasSound());
    PlayThrough(loud);
  }
  {
    VNX::BinkWrapper quiet;
    ASSERT_TRUE(quiet.Open(path.c_str()));
    quiet.SetVolume(50);
    PlayThrough(quiet);
  }
  UIL::Done();
  Platform::Sound::CloseStreamOutput();  // the wave writer finishes its file

  const std::vector<int16_t> samples = WaveSamples(ReadWhole(WaveOutput::output));
  ASSERT_GT(samples.size(), size_t(44100 * 2 * 2));
  // The level of every 20 ms; the two plays are the runs of windows with sound.
  const size_t window = 882 * 2;
  std::vector<double> levels;
  for (size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
    levels.push_back(std::sqrt(sum / double(window)));
  }
  std::vector<std::vector<double>> runs;
  bool inRun = false;
  for (double l : levels) {
    if (l > 1000) {
      if (!inRun) runs.emplace_back();
      runs.back().push_back(l);
      inRun = true;
    } else {
      inRun = false;
    }
  }
  ASSERT_EQ(runs.size(), 2u);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double first = median(runs[0]), second = median(runs[1]);
  // A sine of amplitude 0.5: an RMS of about 0.354 of full scale.
  EXPECT_NEAR(first, 0.354 * 32767, 0.05 * 32767);
  EXPECT_NEAR(second / first, 0.5, 0.05);
  EXPECT_GT(runs[0].size(), 40u) << "most of the second of tone";
}
