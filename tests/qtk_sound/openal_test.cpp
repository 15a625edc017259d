// The OpenAL back-end with OpenAL Soft's wave writer as the output device, over
// samples generated here: result codes, the failed-file set, the file fallbacks,
// volumes, and the written output.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sound/OpenALSound.h"
#include "platform/sound/SoundCodec.h"
#include "sound_support.h"

using namespace QTK;
namespace Codec = QTK::Platform::Sound;

namespace {

// OpenAL reads its configuration once per process: every test of the program
// writes through the wave device into one file of a temporary folder.
class AlsoftEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/qtk_sound_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    output = folder + "/out.wav";
    std::ofstream conf(folder + "/alsoft.conf");
    conf << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\n"
            "sample-type = int16\nperiod_size = 512\n[wave]\nfile = "
         << output << "\n";
    conf.close();
    setenv("ALSOFT_CONF", (folder + "/alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_LOGLEVEL", "0", 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  static std::string folder;
  static std::string output;
};
std::string AlsoftEnvironment::folder;
std::string AlsoftEnvironment::output;
::testing::Environment* const g_alsoft = ::testing::AddGlobalTestEnvironment(new AlsoftEnvironment);

constexpr double kPi = 3.14159265358979323846;

std::vector<float> Tone(i32 rate, i32 channels, i32 ms, double hz, float amplitude = 0.5f) {
  const i64 frames = static_cast<i64>(rate) * ms / 1000;
  std::vector<float> out;
  out.reserve(static_cast<size_t>(frames * channels));
  for (i64 i = 0; i < frames; ++i) {
    float v = amplitude * static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate));
    for (i32 c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

class OpenAL : public SoundTest::MemFsTest {
 protected:
  void SetUp() override {
    MemFsTest::SetUp();
    std::string wav = Codec::Encode(Codec::Format::Wav16, 44100, 1, Tone(44100, 1, 250, 440));
    std::string ogg = Codec::Encode(Codec::Format::OggVorbis, 44100, 2, Tone(44100, 2, 300, 440));
    std::string longWav = Codec::Encode(Codec::Format::Wav16, 8000, 1, Tone(8000, 1, 2000, 200));
    ASSERT_FALSE(wav.empty());
    ASSERT_FALSE(ogg.empty());
    ASSERT_EQ(ogg.substr(0, 4), "OggS");
    fs->WriteFile("snd/tone.wav", wav);
    fs->WriteFile("snd/tone.ogg", ogg);
    fs->WriteFile("snd/only.ogg", ogg);
    fs->WriteFile("snd/long.wav", longWav);
    fs->WriteFile("snd/junk.wav", "RIFF but not really a sound file at all");
  }
  void TearDown() override {
    delete lib;
    lib = nullptr;
    MemFsTest::TearDown();
  }
  void Open(i32 channels = 8) {
    lib = OpenALSound::Create(0);
    lib->Init(channels, nullptr);
    ASSERT_TRUE(lib->IsDeviceOpen());
  }
  // Updates until the channels finish (at most a few seconds).
  void PlayOut(std::initializer_list<i32> channels) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      lib->Update();
      bool any = false;
      for (i32 c : channels) any = any || lib->IsPlaying(c);
      if (!any || std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  OpenALSound* lib = nullptr;
};

TEST_F(OpenAL, ResultCodesOffsetsAndTheFailedFileSet) {
  Open();
  EXPECT_EQ(lib->GetMemorySize(), 4194304);
  EXPECT_EQ(lib->GetMaxChannels(), 8);
  EXPECT_EQ(lib->GetLengthMs("snd/tone.wav"), 250);
  EXPECT_EQ(lib->GetLengthMs("snd/tone.ogg"), 300);
  EXPECT_EQ(lib->GetLengthMs("snd/none.wav"), 0);
  EXPECT_FALSE(OpenALSound::IsFailedFile("snd/none.wav"));  // lengths do not count

  // Started channels count as playing before the update makes them audible.
  ASSERT_EQ(lib->Play(0, "snd/long.wav", 0, 0, -1, -1), 0);
  EXPECT_TRUE(lib->IsPlaying(0));
  // An offset past the end of a sample that does not loop: declined, old sound stays.
  EXPECT_EQ(lib->Play(0, "snd/tone.wav", 250, 0, -1, -1), 2);
  EXPECT_TRUE(lib->IsPlaying(0));
  // Looping wraps the offset.
  EXPECT_EQ(lib->Play(1, "snd/long.wav", 2500, kSoundLooping, -1, -1), 0);
  EXPECT_EQ(lib->Play(2, "snd/tone.wav", 249, 0, -1, -1), 0);

  // Missing and undecodable files: 4, remembered for the rest of the process.
  EXPECT_EQ(lib->Play(3, "snd/missing.wav", 0, 0, -1, -1), 4);
  EXPECT_TRUE(OpenALSound::IsFailedFile("snd/missing.wav"));
  fs->WriteFile("snd/missing.wav", fs->ReadFile("snd/tone.wav"));
  EXPECT_EQ(lib->Play(3, "snd/missing.wav", 0, 0, -1, -1), 4);
  EXPECT_EQ(lib->Play(3, "snd/junk.wav", 0, 0, -1, -1), 4);
  EXPECT_FALSE(lib->IsPlaying(3));
  // A "wav" that does not exist opens the "ogg" of the same stem.
  EXPECT_EQ(lib->Play(4, "snd/only.wav", 0, kSoundPositional, -1, -1), 0);
  EXPECT_EQ(lib->Play(5, "snd/only.", 0, kSoundStereo, -1, -1), 0);
  // Without a dot the whole name is the stem ("snd/onlyogg").
  EXPECT_EQ(lib->Play(6, "snd/only", 0, 0, -1, -1), 4);
  // Channels outside the range play nothing.
  EXPECT_EQ(lib->Play(8, "snd/tone.wav", 0, 0, -1, -1), 4);
  EXPECT_EQ(lib->Play(-1, "snd/tone.wav", 0, 0, -1, -1), 4);
  EXPECT_FALSE(lib->IsPlaying(8));

  lib->Stop(1);
  EXPECT_FALSE(lib->IsPlaying(1));
  PlayOut({2, 4, 5});
  EXPECT_FALSE(lib->IsPlaying(2));
  EXPECT_FALSE(lib->IsPlaying(4));
}

TEST_F(OpenAL, VolumesLoopsAndPausing) {
  Open(4);
  struct Row {
    i32 set, get;
  } rows[] = {{50, 49}, {100, 100}, {0, 0}, {150, 100}, {-3, 0}};
  for (const Row& row : rows) {
    lib->SetVolume(0, row.set);
    EXPECT_EQ(lib->GetVolume(0), row.get) << row.set;
    lib->SetMasterVolume(row.set);
    EXPECT_EQ(lib->GetMasterVolume(), row.get) << row.set;
  }
  EXPECT_EQ(lib->GetVolume(9), 0);
  lib->SetMasterVolume(100);

  // A looping sound with loop points keeps playing past its length.
  ASSERT_EQ(lib->Play(0, "snd/tone.wav", 0, kSoundLooping, 0, 99999), 0);
  lib->SetVolume(0, 100);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < until) {
    lib->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(lib->IsPlaying(0));
  // Switching the loop off lets it end.
  lib->SetLoopPoints(0, -1, -1);
  PlayOut({0});
  EXPECT_FALSE(lib->IsPlaying(0));

  // A paused channel counts as playing; loop points on an empty channel do nothing.
  ASSERT_EQ(lib->Play(1, "snd/tone.wav", 0, 0, -1, -1), 0);
  lib->SetPaused(1, true);
  lib->Update();
  EXPECT_TRUE(lib->IsPlaying(1));
  lib->SetPaused(1, false);
  lib->SetLoopPoints(2, 10, 20);
  const float pos[3] = {1, 2, 3}, look[3] = {1, 2, 3};
  lib->SetPosition(1, pos);
  lib->SetListener(pos, look);  // looking at itself must not break the listener
  lib->SetRolloffFactor(0.5f);
  lib->SetMinMaxDistance(1, 2.0f, 100.0f);
  lib->SetDefaultMinMaxDistance(1.0f, 1000.0f);
  PlayOut({1});
  EXPECT_FALSE(lib->IsPlaying(1));

  // A second Init starts over with the new channel count.
  ASSERT_EQ(lib->Play(3, "snd/tone.wav", 0, 0, -1, -1), 0);
  lib->Init(2, nullptr);
  EXPECT_EQ(lib->GetMaxChannels(), 2);
  EXPECT_FALSE(lib->IsPlaying(3));
  EXPECT_FALSE(lib->IsPlaying(0));
  EXPECT_EQ(lib->Play(1, "snd/tone.wav", 0, 0, -1, -1), 0);
  EXPECT_TRUE(lib->IsPlaying(1));
}

// The RMS of samples frames [from, to) of the first channel.
double Rms(const std::vector<float>& s, i32 channels, size_t from, size_t to) {
  double sum = 0;
  size_t n = 0;
  for (size_t f = from; f < to && f * channels < s.size(); ++f, ++n) sum += s[f * channels] * s[f * channels];
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// Upward zero crossings of the first channel in frames [from, to).
int Crossings(const std::vector<float>& s, size_t from, size_t to) {
  int n = 0;
  for (size_t f = from + 1; f < to; ++f) {
    if (s[(f - 1) * 2] < 0.0f && s[f * 2] >= 0.0f) ++n;
  }
  return n;
}

// The first frame at or after from where the first channel is audible.
size_t Onset(const std::vector<float>& s, size_t from) {
  const size_t frames = s.size() / 2;
  while (from < frames && std::fabs(s[from * 2]) < 0.01f) ++from;
  return from;
}

TEST_F(OpenAL, WaveOutputHoldsTheSounds) {
  // The Ogg (stereo, 440 Hz, 300 ms) first, then the WAV (mono, 660 Hz, 250 ms)
  // after a pause.
  fs->WriteFile("snd/high.wav",
                Codec::Encode(Codec::Format::Wav16, 44100, 1, Tone(44100, 1, 250, 660)));
  Open(2);
  ASSERT_EQ(lib->Play(0, "snd/tone.ogg", 0, kSoundStereo, -1, -1), 0);
  lib->SetVolume(0, 100);
  PlayOut({0});
  EXPECT_FALSE(lib->IsPlaying(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_EQ(lib->Play(1, "snd/high.wav", 0, 0, -1, -1), 0);
  lib->SetVolume(1, 100);
  PlayOut({1});
  EXPECT_FALSE(lib->IsPlaying(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  delete lib;  // closes the device, which completes the file
  lib = nullptr;

  i32 rate = 0, channels = 0;
  std::vector<float> out;
  ASSERT_TRUE(Codec::DecodeDiskFile(AlsoftEnvironment::output, rate, channels, out));
  ASSERT_EQ(rate, 44100);
  ASSERT_EQ(channels, 2);
  const size_t frames = out.size() / 2;
  const size_t window = static_cast<size_t>(rate) / 5;  // 200 ms
  // The first sound: loud, at 440 Hz (88 upward crossings in 200 ms), both sides.
  const size_t first = Onset(out, 0);
  ASSERT_LT(first + window, frames);
  EXPECT_GT(Rms(out, 2, first, first + window), 0.2);
  EXPECT_NEAR(Crossings(out, first, first + window), 88, 6);
  EXPECT_NEAR(out[(first + 100) * 2], out[(first + 100) * 2 + 1], 0.01f);
  // The second one after the pause, at 660 Hz (132 crossings).
  const size_t second = Onset(out, first + static_cast<size_t>(rate) * 4 / 10);
  ASSERT_LT(second + window, frames);
  EXPECT_GT(Rms(out, 2, second, second + window), 0.2);
  EXPECT_NEAR(Crossings(out, second, second + window), 132, 8);
  // Between them, silence.
  EXPECT_LT(Rms(out, 2, first + static_cast<size_t>(rate) * 32 / 100, second - 10), 0.01);
}

TEST_F(OpenAL, NoDeviceStaysSilentAndSafe) {
  // The wave device cannot open its file while a folder stands in its place.
  std::error_code ignored;
  std::filesystem::remove(AlsoftEnvironment::output, ignored);
  ASSERT_EQ(mkdir(AlsoftEnvironment::output.c_str(), 0700), 0);
  lib = OpenALSound::Create(1000);
  lib->Init(4, nullptr);
  rmdir(AlsoftEnvironment::output.c_str());
  EXPECT_FALSE(lib->IsDeviceOpen());
  EXPECT_TRUE(Logged("no audio output device"));
  EXPECT_EQ(lib->GetMemorySize(), 1000);
  EXPECT_EQ(lib->Play(0, "snd/tone.wav", 0, 0, -1, -1), 4);
  EXPECT_FALSE(lib->IsPlaying(0));
  EXPECT_FALSE(OpenALSound::IsFailedFile("snd/tone.wav"));
  lib->Update();
  lib->SetVolume(0, 50);
  EXPECT_EQ(lib->GetVolume(0), 49);
  const float p[3] = {0, 0, 0};
  lib->SetListener(p, p);
  EXPECT_EQ(lib->GetLengthMs("snd/tone.wav"), 250);
}

TEST_F(OpenAL, DrivesTheSoundSystem) {
  fs->WriteFile("Data/sound.xml", R"(<s><sound-conf enable="1" max_channels="4"/>
      <type id="RawSounds" channels="2" volume="60" enable="1"/><sounds path="desc"/></s>)");
  fs->WriteFile("desc/beep.xml", R"(<sound type="RawSounds"><sample file="snd/tone.ogg" frequency="1"/></sound>)");
  CreateSoundSystem(OpenALSound::Create(0), nullptr);
  i32 channel = -1;
  ASSERT_EQ(PlaySound(StringId("beep"), 0, &channel), 0);
  EXPECT_EQ(channel, 0);
  EXPECT_EQ(GetChannelVolume(channel), 60 * 255 / 100 * 100 / 255);
  ASSERT_EQ(PlaySample("snd/tone.wav", StringId("RawSounds"), 0, &channel), 0);
  EXPECT_EQ(channel, 1);
  EXPECT_EQ(PlaySample("snd/tone.wav", StringId("RawSounds"), 0, &channel), 1);
  EXPECT_EQ(GetSampleLengthMs("snd/tone.wav"), 250);
  DestroySoundSystem();
}

}  // namespace
