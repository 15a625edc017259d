// The sky cylinder on the recording back-end: which textures it holds through
// changes and cross-fades, how many layers and quarters it draws, its sprite
// bands, and a device loss after sprites were drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/sky/skSkyCylinder.h"
#include "vnx_gr/gr_support.h"

namespace {

using QTK::i32;
using QTK::Point;

i32 g_now = 0;
i32 Now() { return g_now; }

// A solid 8 x 4 picture (width 8, height 4: the walls' remap is 2 x 4 / 8 = 1).
void WriteTga(const std::string& path, QTK::u32 rgb) {
  std::vector<QTK::u8> out(18, 0);
  out[2] = 2;
  out[12] = 8;
  out[14] = 4;
  out[16] = 32;
  out[17] = 0x28;
  for (int i = 0; i < 32; ++i) {
    const QTK::u8 px[4] = {QTK::u8(rgb), QTK::u8(rgb >> 8), QTK::u8(rgb >> 16), 255};
    out.insert(out.end(), px, px + 4);
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

class SkyTest : public ::testing::Test {
 protected:
  virtual bool UseGl() { return false; }
  void SetUp() override {
    env.Open(UseGl());
    if (UseGl() && !env.opened) GTEST_SKIP() << "no GL";
    ASSERT_TRUE(env.opened);
    std::filesystem::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/data/shaders/VNX/Skybox.fx",
                               "shaders/VNX/Skybox.fx");
    WriteTga("sky/blue.tga", 0x3060B0);
    WriteTga("sky/blue.top.tga", 0x2050A0);
    WriteTga("sky/red.tga", 0xC03020);
    WriteTga("sky/sun.tga", 0xFFFF00);
    g_now = 1000;
    VNX::SetSkyClock(&Now);
    VNX::InitSkyResources();
    VNX::SkySpriteList::Get().Clear();
    VNX::Var::SkyboxZRange.Set(1);
    VNX::Var::DisableSkySprites.Set(0);
  }
  void TearDown() override {
    VNX::SkySpriteList::Get().Clear();
    sky.reset();
    VNX::ReleaseSkyResources();
    VNX::SetSkyClock(nullptr);
    env.Close();
  }
  // The indexed draws (walls) and plain draws (sprites) of one sky draw.
  void Draw(int& walls, std::vector<std::string>& sprites) {
    env.Recorder()->calls.clear();
    env.device->BeginScene();
    sky->Draw(&env.view, nullptr);
    env.device->EndScene();
    walls = static_cast<int>(env.Only("DrawIndexedPrimitive ").size());
    sprites = env.Only("DrawPrimitive ");
  }

  GrTest::Env env;
  std::unique_ptr<VNX::SkyCylinder> sky = std::make_unique<VNX::SkyCylinder>();
};

TEST_F(SkyTest, TextureChangesAndCrossFades) {
  EXPECT_TRUE(sky->SetTexture("sky/blue", 0));
  const VNX::SkyCylinder::Textures first = sky->GetTextures();
  EXPECT_NE(first.side, -1);
  EXPECT_NE(first.top, -1);
  EXPECT_EQ(first.previousSide, -1);
  // The current name in any case with no blend time: nothing to do.
  EXPECT_FALSE(sky->SetTexture("SKY/Blue", 0));
  EXPECT_EQ(sky->GetTextures().side, first.side);
  // The current name with a blend time cross-fades between the same textures.
  g_now = 2000;
  EXPECT_TRUE(sky->SetTexture("sky/blue", 500));
  i32 start = 0, end = 0;
  sky->GetBlend(start, end);
  EXPECT_EQ(start, 2000);
  EXPECT_EQ(end, 2500);
  EXPECT_EQ(sky->GetTextures().previousSide, first.side);
  EXPECT_NE(sky->GetTextures().side, -1);
  // The same name with no blend time during a fade ends it and drops the old sky.
  EXPECT_TRUE(sky->SetTexture("sky/blue", 0));
  sky->GetBlend(start, end);
  EXPECT_EQ(start, end);
  EXPECT_EQ(sky->GetTextures().previousSide, -1);
  EXPECT_EQ(sky->GetTextures().previousTop, -1);
  // A sky without a top texture file still gets a top id (the error texture).
  EXPECT_TRUE(sky->SetTexture("sky/red", 0));
  EXPECT_NE(sky->GetTextures().top, -1);
}

TEST_F(SkyTest, LayersAndQuartersThroughAFade) {
  int walls = 0;
  std::vector<std::string> sprites;
  // No name: nothing at all.
  Draw(walls, sprites);
  EXPECT_EQ(walls, 0);
  EXPECT_TRUE(env.Recorder()->calls.empty() || env.Only("DrawPrimitiveUP").empty());
  ASSERT_TRUE(sky->SetTexture("sky/blue", 0));
  Draw(walls, sprites);
  EXPECT_EQ(walls, 4) << "one layer, four quarters";
  EXPECT_EQ(env.Only("DrawPrimitiveUP").size(), 2u) << "two lids";
  g_now = 2000;
  ASSERT_TRUE(sky->SetTexture("sky/red", 1000));
  g_now = 2500;
  Draw(walls, sprites);
  EXPECT_EQ(walls, 8) << "both skies while fading";
  EXPECT_EQ(env.Only("DrawPrimitiveUP").size(), 4u);
  // Half-way: the factor's low byte 127 in red, green and blue.
  const std::vector<std::string> factors = env.Only("SetRenderState 193 ");
  ASSERT_FALSE(factors.empty());
  EXPECT_EQ(factors.back(), "SetRenderState 193 " + std::to_string(127u << 16 | 127u << 8 | 127u));
  // The end itself still fades; the first draw after it drops the old sky.
  g_now = 3000;
  Draw(walls, sprites);
  EXPECT_EQ(walls, 8);
  g_now = 3001;
  Draw(walls, sprites);
  EXPECT_EQ(walls, 4);
  EXPECT_EQ(sky->GetTextures().previousSide, -1);
  i32 start = 0, end = 0;
  sky->GetBlend(start, end);
  EXPECT_EQ(start, end);
}

TEST_F(SkyTest, SpriteBands) {
  EXPECT_EQ(VNX::SkySpriteSegments(0, 4096), 40);
  EXPECT_EQ(VNX::SkySpriteSegments(100, 100), 0);
  EXPECT_EQ(VNX::SkySpriteSegments(100, 50), 0);
  EXPECT_EQ(VNX::SkySpriteSegments(0, 1), 1);
  EXPECT_EQ(VNX::SkySpriteSegments(0, 1024), 10);
  EXPECT_EQ(VNX::SkySpriteSegments(0, 1025), 11);

  ASSERT_TRUE(sky->SetTexture("sky/blue", 0));
  VNX::SkySprite s;
  s.startMin = Point(0, 0);
  s.startMax = Point(1024, 256);
  s.endMin = Point(0, 0);
  s.endMax = Point(4096, 512);
  s.startTime = s.endTime = 500;  // stays at its from values
  VNX::AddSkySprite("sky/sun.tga", s);
  VNX::SkySprite empty = s;
  empty.startMax = Point(0, 256);  // x2 = x1: nothing
  empty.endMax = Point(-5, 256);
  empty.endTime = 5000;
  VNX::AddSkySprite("sky/sun.tga", empty);
  VNX::SkySprite moving = s;
  moving.startTime = 0;
  moving.endTime = 2000;  // at 1000: half-way, 2560 units, 25 segments
  VNX::AddSkySprite("sky/sun.tga", moving);
  int walls = 0;
  std::vector<std::string> sprites;
  Draw(walls, sprites);
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_EQ(sprites[0], "DrawPrimitive 4 0 20");
  EXPECT_EQ(sprites[1], "DrawPrimitive 4 0 50");
  VNX::Var::DisableSkySprites.Set(1);
  Draw(walls, sprites);
  EXPECT_TRUE(sprites.empty());
}

TEST_F(SkyTest, DeviceLossAfterSpritesResetsAndTheyShowAgain) {
  ASSERT_TRUE(sky->SetTexture("sky/blue", 0));
  VNX::SkySprite s;
  s.startMax = s.endMax = Point(2048, 512);
  VNX::AddSkySprite("sky/sun.tga", s);
  int walls = 0;
  std::vector<std::string> sprites;
  Draw(walls, sprites);
  ASSERT_EQ(sprites.size(), 1u);
  env.Recorder()->SimulateLoss(1, 0);
  EXPECT_FALSE(env.device->CheckDevice());
  bool reset = false;
  for (int i = 0; i < 3 && !reset; ++i) reset = env.device->CheckDevice();
  EXPECT_TRUE(reset) << "no default-pool sky buffer outlives the loss";
  Draw(walls, sprites);
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_EQ(sprites[0], "DrawPrimitive 4 0 40");
}

// On llvmpipe: looking at the horizon shows the sky's colour, and half-way
// through a cross-fade a sky pixel lies half-way between the two skies.
class SkyGl : public SkyTest {
 protected:
  bool UseGl() override { return true; }
  std::vector<QTK::u32> Frame() {
    env.view.frame.LookAt({10, 0, 0}, {0, 0, 0}, {0, 0, 1});
    env.view.UpdateProjection();
    // The sky's textures are read in the background: let the reads land.
    for (int i = 0; i < 50; ++i) {
      VNX::TextureManager::Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    env.BeginPixels();
    sky->Draw(&env.view, nullptr);
    return env.Finish();
  }
  static int Channel(QTK::u32 rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }
};

TEST_F(SkyGl, HorizonShowsTheSkyAndAFadeMixesTheTwo) {
  ASSERT_TRUE(sky->SetTexture("sky/blue", 0));
  std::vector<QTK::u32> pixels = Frame();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(GrTest::Env::kSize * GrTest::Env::kSize));
  const QTK::u32 blue = GrTest::Env::At(pixels, 32, 32);
  for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(blue, shift), Channel(0x3060B0, shift), 2) << std::hex << blue;
  g_now = 2000;
  ASSERT_TRUE(sky->SetTexture("sky/red", 1000));
  g_now = 2500;
  pixels = Frame();
  const QTK::u32 mixed = GrTest::Env::At(pixels, 32, 32);
  for (int shift : {0, 8, 16}) {
    const int half = (Channel(0x3060B0, shift) + Channel(0xC03020, shift)) / 2;
    EXPECT_NEAR(Channel(mixed, shift), half, 3) << std::hex << mixed;
  }
  g_now = 3500;
  pixels = Frame();
  const QTK::u32 red = GrTest::Env::At(pixels, 32, 32);
  for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(red, shift), Channel(0xC03020, shift), 2) << std::hex << red;
}

}  // namespace
