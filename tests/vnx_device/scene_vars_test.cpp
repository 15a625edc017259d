// The renderer's scene variables written into a realm's scene parameters.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/cfg/reSceneVars.h"
#include "zmb/map/mpSceneParams.h"

namespace {

namespace Var = VNX::Var;

// Keeps the variables' values for the tests that run after this one.
class SceneRenderParams : public ::testing::Test {
 protected:
  // Writes the values back by index, so ints and saved must list the variables in the same order.
  // It runs even when an assertion ended the test early.
  void TearDown() override {
    for (size_t i = 0; i < std::size(ints); ++i) ints[i]->Set(saved[i]);
    Var::Skybox.Set(skybox);
  }
  ZMB::LuaInt* ints[10] = {&Var::FogStart, &Var::FogEnd,     &Var::FarZ,         &Var::ShadowDarkness,
                           &Var::SunWidthAngle, &Var::SunHeightAngle, &Var::FogColor, &Var::SunColor,
                           &Var::SunBackColor, &Var::SkyColor};
  // These initialisers run when the fixture is constructed, before the test body sets anything, so
  // they capture the values as they were.
  QTK::i32 saved[10] = {Var::FogStart.Get(), Var::FogEnd.Get(),       Var::FarZ.Get(),     Var::ShadowDarkness.Get(),
                        Var::SunWidthAngle.Get(), Var::SunHeightAngle.Get(), Var::FogColor.Get(), Var::SunColor.Get(),
                        Var::SunBackColor.Get(), Var::SkyColor.Get()};
  std::string skybox = Var::Skybox.Get();
};

TEST_F(SceneRenderParams, TheVariablesReplaceTheRealmDefaultsAsConstantRamps) {
  Var::FogStart.Set(120);
  Var::FogEnd.Set(300);
  Var::FarZ.Set(900);
  Var::ShadowDarkness.Set(35);
  Var::SunWidthAngle.Set(-15);
  Var::SunHeightAngle.Set(60);
  // Colours are packed as alpha, red, green, blue. The cast is needed because 0x80112233 is above
  // the largest signed 32-bit value.
  Var::FogColor.Set(static_cast<QTK::i32>(0x80112233u));
  Var::SunColor.Set(static_cast<QTK::i32>(0xFFFFEEDDu));
  Var::SunBackColor.Set(0x00405060);
  Var::SkyColor.Set(static_cast<QTK::i32>(0x01020304u));
  Var::Skybox.Set("terrain/sky/test/noon");
  std::unique_ptr<ZMB::SceneParams> p(ZMB::SceneParams::CreateForRealm());
  // Without this ramp, the zero checks on x0 and x1 could pass just because the defaults were
  // already constant.
  p->fogStart.SetTarget(7, 1000, 0);  // a ramp running: replaced whole
  VNX::FillSceneRenderParams(*p);
  struct Case {
    const char* name;
    VNX::IntRamp ramp;
    QTK::i32 value;
  };
  // Distances are scaled by 100 (120 becomes 12000) and sun angles by 1000 (-15 becomes -15000),
  // while shadow darkness stays as it is. Colours are split per channel: 0x80112233 gives alpha
  // 0x80, red 0x11, green 0x22, blue 0x33. The ramps are copied here, so the fill has to come
  // first.
  const Case cases[] = {
      {"fog start", p->fogStart, 12000},          {"fog end", p->fogEnd, 30000},
      {"far z", p->farZ, 90000},                  {"shadow darkness", p->shadowDarkness, 35},
      {"sun width", p->sunWidthAngle, -15000},     {"sun height", p->sunHeightAngle, 60000},
      {"fog red", p->fogColor.r, 0x11},           {"fog green", p->fogColor.g, 0x22},
      {"fog blue", p->fogColor.b, 0x33},          {"fog alpha", p->fogColor.a, 0x80},
      {"sun alpha", p->sunColor.a, 0xFF},         {"back alpha", p->sunBackColor.a, 0},
      {"sky red", p->skyColor.r, 2},
  };
  for (const Case& c : cases) {
    // A constant ramp has equal ends and both x positions at 0, so nothing of the earlier
    // 7-to-1000 style target may survive.
    EXPECT_EQ(c.ramp.from, c.value) << c.name;
    EXPECT_EQ(c.ramp.to, c.value) << c.name;
    EXPECT_EQ(c.ramp.x0, 0) << c.name;
    EXPECT_EQ(c.ramp.x1, 0) << c.name;
  }
  // Reading at 5000 puts the four channels together again and shows that the colour does not drift
  // with the argument.
  EXPECT_EQ(p->sunColor.Get(5000), 0xFFFFEEDDu);
  EXPECT_EQ(p->sunBackColor.Get(5000), 0x00405060u);
  EXPECT_EQ(p->skybox, "terrain/sky/test/noon");
  // What the function does not own keeps the realm default.
  EXPECT_EQ(p->heightFogStart.Get(0), 1);
}

}  // namespace
