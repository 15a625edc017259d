// The video player: videos of flat-coloured frames made by our encoder, played
// on a clock the tests step, drawn through pass 1 of the interface shader on
// llvmpipe and read back; its settings, its closed state and safe mode on the
// recording back-end.
#include "platform/video/VideoFile.h"
#include "support/TempFolder.h"
#include "ui_support.h"
#include "vnx/ui/uiBink.h"

using namespace UiTest;
namespace UIL = VNX::UIL;
namespace Video = Platform::Video;
using VNX::BinkWrapper;

namespace {

constexpr int kFrames = 48;
// At 24 per second a frame lasts 41666.67 microseconds. Rounding up puts the clock a third of a
// microsecond past a frame's due time for each step taken; rounding down would leave it just
// short, and the frame would come one draw late.
constexpr QTK::i64 kStep = 41667;  // one frame at 24 per second, rounded up

QTK::i64 g_now = 0;
QTK::i64 TestNow() { return g_now; }

// The flat colour of frame index i (0-based), clear of the limited range's ends.
uint32_t FrameColour(int i) {
  // Each channel stays within 40 to 209. Frame 0 gives 40, 90 and 140, that is 0xFF285A8C. From
  // one frame to the next red moves by 37, or by 133 where it wraps, far beyond the tolerance used
  // in Play, so a neighbouring frame cannot pass for the right one.
  const uint32_t r = 40 + uint32_t(i * 37) % 170, g = 40 + uint32_t(i * 71 + 50) % 170,
                 b = 40 + uint32_t(i * 13 + 100) % 170;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

bool MakeVideo(const std::string& path, Video::Container container, double toneHz = 0) {
  Video::EncodeSettings s;
  s.container = container;
  s.frames = kFrames;
  s.toneHz = toneHz;
  std::string error;
  // The encoder's index counts from 0 while the player's frame numbers count from 1, hence the
  // subtraction in Play. Each pixel is three bytes, red first.
  const bool ok = Video::EncodeVideo(path, s, [&](int32_t index, uint8_t* rgb) {
    const uint32_t c = FrameColour(index);
    for (int p = 0; p < s.width * s.height; ++p) {
      rgb[p * 3] = uint8_t(c >> 16);
      rgb[p * 3 + 1] = uint8_t(c >> 8);
      rgb[p * 3 + 2] = uint8_t(c);
    }
  }, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

class GlVideo : public Interface {
 public:
  GlVideo() {
    width = 64;
    height = 48;
  }
  bool UseGL() const override { return true; }
  void SetUp() override {
    Interface::SetUp();
    g_now = 0;
    BinkWrapper::SetClock(&TestNow);
  }
  void TearDown() override {
    BinkWrapper::SetClock(nullptr);
    Interface::TearDown();
  }
  // One frame of the interface; the colour at the centre.
  uint32_t DrawAndReadCentre() {
    // Only Render runs, without BuildFrame: the command queued by DrawVideo stays in the list, and
    // drawing it again is what moves the player on to the frame now due. A caller must have queued
    // the video first.
    Device()->BeginScene();
    Device()->Clear(0, nullptr, Gfx::kClearTarget, 0xFF000000, 1.0f, 0);
    UIL::Render();
    Device()->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // Pixel (32, 24) of the 64 x 48 screen. An unreadable back buffer gives 0, which no frame
    // colour comes near.
    return pixels.size() == size_t(64 * 48) ? pixels[24 * 64 + 32] : 0;
  }
  // Plays `steps` frames, one frame duration apart; the frames decoded.
  std::vector<int> Play(BinkWrapper& video, int steps, bool checkColours = true) {
    std::vector<int> decoded;
    for (int k = 0; k < steps; ++k) {
      // The draw comes before the step, so the first frame is taken at the time Play was called,
      // and on return the clock stands one frame after the last draw. Consecutive calls therefore
      // continue without a gap.
      const uint32_t shown = DrawAndReadCentre();
      decoded.push_back(video.GetDecodedFrame());
      if (checkColours && video.GetDecodedFrame() > 0) {
        const uint32_t want = FrameColour(video.GetDecodedFrame() - 1);
        EXPECT_TRUE(Near(shown, want, 4)) << "frame " << video.GetDecodedFrame() << " shows " << std::hex << shown
                                          << " for " << want;
      }
      g_now += kStep;
    }
    return decoded;
  }

  // Makes a video of the flat frames, opens it and queues it over the whole screen.
  bool OpenDrawn(BinkWrapper& video, const char* file, Video::Container container) {
    const std::string path = folder.Sub(file);
    if (!MakeVideo(path, container) || !video.Open(path.c_str())) return false;
    // The command refers to the caller's player, which has to outlive the draws that follow.
    UIL::DrawVideo(B(0, 0, 64, 48), &video);
    return true;
  }

  TempFolder folder{"vostrel-video"};
};

std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

void PlaysEveryFrameInOrder(GlVideo& t, Video::Container container, const char* file) {
  const std::string path = t.folder.Sub(file);
  ASSERT_TRUE(MakeVideo(path, container));
  BinkWrapper video;
  ASSERT_TRUE(video.Open(path.c_str()));
  EXPECT_EQ(video.GetFrameCount(), kFrames);
  int rate = 0, divisor = 0;
  video.GetFrameRate(rate, divisor);
  EXPECT_EQ(rate, 24);
  EXPECT_EQ(divisor, 1);
  EXPECT_EQ(video.Measure(), Point(64, 48));
  EXPECT_EQ(video.GetFrame(), 1);
  UIL::DrawVideo(B(0, 0, 64, 48), &video);
  // Every frame once, the 48th included, which stays without looping.
  std::vector<int> want = Range(1, kFrames);
  // Without looping the five draws past the end repeat frame 48: 53 draws in all.
  for (int i = 0; i < 5; ++i) want.push_back(kFrames);
  EXPECT_EQ(t.Play(video, kFrames + 5), want);
  EXPECT_EQ(video.GetFrame(), kFrames);
}

}  // namespace

TEST_F(GlVideo, AWebMShowsEachFrameInItsColourAndKeepsTheLast) {
  // When no GL device can be made, Interface::SetUp returns before the shader cache and the
  // renderer exist, so the test must leave here, before it draws anything.
  if (!renderDevice) GTEST_SKIP() << "no GL: " << Gfx::GetCreateSystemError();
  PlaysEveryFrameInOrder(*this, Video::Container::kWebM, "flat.webm");
}

TEST_F(GlVideo, AnOggTheoraFilePlaysTheSame) {
  if (!renderDevice) GTEST_SKIP() << "no GL: " << Gfx::GetCreateSystemError();
  PlaysEveryFrameInOrder(*this, Video::Container::kOgg, "flat.ogv");
}

TEST_F(GlVideo, LoopPointsSendTheFrameAfterTheEndBackToTheStart) {
  if (!renderDevice) GTEST_SKIP() << "no GL: " << Gfx::GetCreateSystemError();
  BinkWrapper video;
  ASSERT_TRUE(OpenDrawn(video, "loop.webm", Video::Container::kWebM));
  video.SetLooping(true);
  video.SetLoopPoints(10, 20);
  std::vector<int> want = Range(1, 20);
  // Both points count as part of the loop: after 20 comes 10, and 10 to 20 are eleven frames. The
  // extra 10 shows the second return, 32 draws in all.
  for (int i : Range(10, 20)) want.push_back(i);
  want.push_back(10);
  EXPECT_EQ(Play(video, int(want.size())), want);
}

TEST_F(GlVideo, LoopingWithoutLoopPointsGoesOnWithTheFirstFrame) {
  if (!renderDevice) GTEST_SKIP() << "no GL: " << Gfx::GetCreateSystemError();
  BinkWrapper video;
  ASSERT_TRUE(OpenDrawn(video, "wrap.ogv", Video::Container::kOgg));
  video.SetLooping(true);
  std::vector<int> want = Range(1, kFrames);
  for (int i : Range(1, 3)) want.push_back(i);
  EXPECT_EQ(Play(video, int(want.size())), want);
}

TEST_F(GlVideo, LateFramesAreSkippedAndPausedTimeDoesNotCount) {
  if (!renderDevice) GTEST_SKIP() << "no GL: " << Gfx::GetCreateSystemError();
  BinkWrapper video;
  ASSERT_TRUE(OpenDrawn(video, "late.webm", Video::Container::kWebM));
  EXPECT_EQ(Play(video, 2), Range(1, 2));
  // Five frame durations later frame 7 is due: 3 to 6 are decoded, never shown.
  g_now += 4 * kStep;
  // Two draws at steps 0 and 1 left the clock at step 2; four more make 6, when frame 7 is due, as
  // frame n is due n - 1 steps after the first.
  EXPECT_EQ(Play(video, 1), std::vector<int>{7});
  video.Pause(true);
  g_now += 100 * kStep;
  EXPECT_EQ(Play(video, 2, false), (std::vector<int>{7, 7}));
  video.Pause(false);
  // The pause began at step 7, when frame 8 was due. The 102 steps that passed meanwhile are left
  // out of the count, so 8 is next instead of a skip to the end.
  EXPECT_EQ(Play(video, 2), Range(8, 9));
}

// --- Without pixels --------------------------------------------------------------------

namespace {

// The clock stands still: a draw decodes the first frame and nothing after it.
class VideoPlayer : public Interface {
 protected:
  void SetUp() override {
    Interface::SetUp();
    g_now = 0;
    BinkWrapper::SetClock(&TestNow);
  }
  void TearDown() override {
    BinkWrapper::SetClock(nullptr);
    Interface::TearDown();
  }
  TempFolder folder{"vostrel-video"};
};

}  // namespace

TEST_F(VideoPlayer, SettingsOfAClosedPlayer) {
  BinkWrapper video;
  EXPECT_EQ(video.GetVolume(), 100);
  video.SetVolume(250);
  // Percent is stored in units of 1/32768 of full volume: 250 is cut to 200 and gives 65536. 33
  // gives 10813.44, stored as 10813, which reads back as just under 33 and so as 32.
  EXPECT_EQ(video.GetStoredVolume(), 65536);
  EXPECT_EQ(video.GetVolume(), 200);
  video.SetVolume(33);
  EXPECT_EQ(video.GetStoredVolume(), 10813);
  EXPECT_EQ(video.GetVolume(), 32);
  video.SetVolume(-50);  // no lower clamp: plays silent
  EXPECT_EQ(video.GetStoredVolume(), -16384);
  EXPECT_EQ(video.GetFrame(), -1);
  EXPECT_EQ(video.GetFrameCount(), 0);
  int rate = 7, divisor = 7;
  video.GetFrameRate(rate, divisor);
  EXPECT_EQ(rate, 0);
  EXPECT_EQ(divisor, 1);
  EXPECT_EQ(video.Measure(), Point(0, 0));
  EXPECT_EQ(video.Measure().z, QTK::kNoHeight);
  int a = 1, b = 1;
  video.GetLoopPoints(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
}

TEST_F(VideoPlayer, FilesWithoutAPlayableVideoDoNotOpen) {
  ASSERT_TRUE(renderDevice);
  Video::EncodeSettings s;
  s.audioOnly = true;
  s.toneHz = 440;
  const std::string sound = folder.Sub("tone.webm");
  ASSERT_TRUE(Video::EncodeVideo(sound, s, nullptr));
  const std::string empty = folder.Sub("empty.webm");
  { std::ofstream(empty, std::ios::binary); }
  const std::string junk = folder.Sub("junk.ogv");
  { std::ofstream(junk, std::ios::binary) << "OggS but nothing of a video follows"; }
  for (const std::string& name : {sound, empty, junk, folder.Sub("missing.webm")}) {
    BinkWrapper video;
    EXPECT_FALSE(video.Open(name.c_str())) << name;
    EXPECT_FALSE(video.IsOpen());
  }
}

TEST_F(VideoPlayer, SafeModeOpensNothingAndCreatesNoTexture) {
  ASSERT_TRUE(renderDevice);
  const std::string path = folder.Sub("safe.webm");
  ASSERT_TRUE(MakeVideo(path, Video::Container::kWebM));
  bool safe = true;
  // The player reads the flag through this pointer to a local, so the pointer has to be cleared
  // before the test returns.
  BinkWrapper::SetSafeModeFlag(&safe);
  // Plane textures are the only ones of format L8.
  const std::string planes = "CreateTexture 64x48 1 0 50";
  const uint32_t before = Rec().CountCalls(planes);
  {
    BinkWrapper video;
    EXPECT_FALSE(video.Open(path.c_str()));
    UIL::DrawVideo(B(0, 0, 64, 48), &video);
    Frame();
    EXPECT_FALSE(video.TexturesExist());
  }
  EXPECT_EQ(Rec().CountCalls(planes), before);
  BinkWrapper::SetSafeModeFlag(nullptr);
  // The list still names the player that went out of scope above; the invalidation drops that
  // command before the frame is drawn.
  UIL::Invalidate();
  Frame();
}

TEST_F(VideoPlayer, TexturesComeWithTheFirstDrawAndGoWithClosingAndDeviceLoss) {
  ASSERT_TRUE(renderDevice);
  const std::string path = folder.Sub("textures.webm");
  ASSERT_TRUE(MakeVideo(path, Video::Container::kWebM));
  BinkWrapper video;
  ASSERT_TRUE(video.Open(path.c_str()));
  EXPECT_FALSE(video.TexturesExist());
  UIL::DrawVideo(B(0, 0, 64, 48), &video);
  Frame();
  EXPECT_TRUE(video.TexturesExist());
  EXPECT_EQ(Rec().CountCalls("CreateTexture 64x48 1 0 50"), 1u) << "the Y plane in system memory";
  // A 64 x 48 frame has one full-size plane and two of half the width and height; the uploads
  // counted below are at least one for each.
  EXPECT_EQ(Rec().CountCalls("CreateTexture 32x24 1 0 50"), 2u) << "the chroma planes";
  EXPECT_EQ(video.GetDecodedFrame(), 1);
  EXPECT_GE(Rec().CountCalls("UpdateTexture"), 3u);
  // Device loss keeps the state; the reset makes new textures.
  video.OnDeviceLost();
  EXPECT_TRUE(video.TexturesExist());
  EXPECT_TRUE(video.OnDeviceReset(2));
  // A closed player is skipped by the flush.
  video.Close();
  EXPECT_FALSE(video.TexturesExist());
  // The command stays queued after Close, so this frame does visit the player; an unchanged count
  // shows that nothing was drawn for it.
  const uint32_t draws = Rec().CountCalls("DrawPrimitiveUP");
  Frame();
  EXPECT_EQ(Rec().CountCalls("DrawPrimitiveUP"), draws);
  EXPECT_EQ(video.GetFrame(), -1);
}

TEST_F(VideoPlayer, ARetiredPlayerLivesUntilTheCommandListIsRebuilt) {
  ASSERT_TRUE(renderDevice);
  const std::string path = folder.Sub("retire.webm");
  ASSERT_TRUE(MakeVideo(path, Video::Container::kWebM));
  auto* video = new BinkWrapper();
  ASSERT_TRUE(video->Open(path.c_str()));
  UIL::DrawVideo(B(0, 0, 64, 48), video);
  Frame();
  // Retire closes the player at once but leaves the object alive, so that the queued command does
  // not point at freed memory. From here on the renderer destroys it and the test must not delete
  // it.
  video->Retire();
  EXPECT_FALSE(video->IsOpen());
  Frame();  // the queued command still names it: drawn as nothing
  UIL::Invalidate();
  Frame();  // the rebuild destroys it (the address sanitizer build checks)
  EXPECT_TRUE(BinkWrapper::TakeRetired().empty());
}
