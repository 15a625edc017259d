/*
 * Exercises value ramps and the scene record made of them. A ramp moves between two values over a
 * span of time, and a colour packs four ramps into one word, alpha highest. The first three tests
 * use ramps alone; the last two check the record's defaults and stored form. Storing and restoring
 * both go through Persist, and the layout follows the global g_LoadedSaveVersion, which therefore
 * has to be set before Write or Read.
 */
#include <gtest/gtest.h>

#include "qtk/fs/blkMem.h"
#include "zmb/map/mpSceneParams.h"
#include "zmb/obj/obStartupGlobals.h"

using namespace QTK;
using VNX::ColorRamp;
using VNX::IntRamp;
using ZMB::SceneParams;

TEST(ValueRamps, IntRampTable) {
  struct Case {
    IntRamp ramp;
    i32 x;
    i32 want;
  };
  // Each row is from, to, x0, x1, then the time asked and the result. The change is cut toward
  // zero before it is added: {100, 0, 0, 3} at 1 gives -100 / 3 = -33, so 67. With x0 equal to x1
  // there is no span to divide by, and the start value holds before, at and after 5.
  const Case cases[] = {
      {{0, 100, 1000, 2000}, 500, 0},       {{0, 100, 1000, 2000}, 1500, 50},
      {{0, 100, 1000, 2000}, 1999, 99},     {{0, 100, 1000, 2000}, 3000, 100},
      {{100, 0, 0, 3}, 1, 67},              {{100, 200, 1000, 2000}, 999, 100},
      {{100, 200, 1000, 2000}, 1500, 150},  {{100, 200, 1000, 2000}, 2000, 200},
      {{7, 9, 5, 5}, 5, 7},                 {{7, 9, 5, 5}, 100000, 7},
      {{7, 9, 5, 5}, -100000, 7},
      // The product needs 64 bits: 2e9 x 2e9.
      {{0, 2000000000, 0, 2000000000}, 1999999999, 1999999999},
      {{INT32_MIN, INT32_MAX, 0, 10}, 10, INT32_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ramp.Get(c.x), c.want) << c.ramp.from << " " << c.ramp.to << " " << c.ramp.x0 << " " << c.ramp.x1
                                       << " at " << c.x;
}

TEST(ValueRamps, ColorRampPacksTheChannels) {
  ColorRamp fade = ColorRamp::Constant(0x12, 0x34, 0x56, 255);
  fade.a = IntRamp{255, 0, 1000, 2000};
  EXPECT_EQ(fade.Get(0), 0xFF123456u);
  EXPECT_EQ(fade.Get(1500), 0x80123456u);  // 255 - 127
  EXPECT_EQ(fade.Get(2000), 0x00123456u);
  // Channels keep their low byte; alpha's higher bits fall off.
  const ColorRamp wide = ColorRamp::Constant(0x1FF, 0x100, -1, 0x1AB);
  EXPECT_EQ(wide.Get(0), 0xABFF00FFu);
}

TEST(ValueRamps, ChangesStartFromTheValueReached) {
  IntRamp r = IntRamp::Constant(100);
  // A change of length 0 holds at every time asked, even at 0, long before the 5000 at which it is
  // made.
  r.SetTarget(300, 0, 5000);
  EXPECT_EQ(r.Get(0), 300);
  EXPECT_EQ(r.Get(5000), 300);
  r.SetTarget(500, 1000, 10000);
  EXPECT_EQ(r.Get(10500), 400);
  r.SetTarget(0, 100, 10500);  // mid-transition: from the 400 reached
  EXPECT_EQ(r.from, 400);
  EXPECT_EQ(r.Get(10550), 200);
  EXPECT_EQ(r.Get(20000), 0);
}

namespace {

// Mode 1 opens the stream for writing, mode 0 in Read for reading; Persist is the same call in
// both.
RCPtr<IBlock> Write(SceneParams& p) {
  RCPtr<IBlock> block = CreateMemBlock();
  RCPtr<IPersistStream> out = CreatePersistStream(1, block);
  p.Persist(out.Get());
  return block;
}

void Read(SceneParams& p, RCPtr<IBlock> block) {
  RCPtr<IPersistStream> in = CreatePersistStream(0, block);
  p.Persist(in.Get());
}

bool SameRamp(const IntRamp& a, const IntRamp& b) {
  return a.from == b.from && a.to == b.to && a.x0 == b.x0 && a.x1 == b.x1;
}

}  // namespace

TEST(SceneParamsRecord, RealmDefaults) {
  std::unique_ptr<SceneParams> p(SceneParams::CreateForRealm());
  EXPECT_TRUE(SameRamp(p->fogStart, IntRamp::Constant(50)));
  EXPECT_TRUE(SameRamp(p->fogEnd, IntRamp::Constant(200)));
  EXPECT_TRUE(SameRamp(p->farZ, IntRamp::Constant(500)));
  EXPECT_TRUE(SameRamp(p->shadowDarkness, IntRamp::Constant(50)));
  EXPECT_TRUE(SameRamp(p->sunHeightAngle, IntRamp::Constant(70000)));
  EXPECT_TRUE(SameRamp(p->heightFogStart, IntRamp::Constant(1)));
  EXPECT_TRUE(SameRamp(p->heightFogEnd, IntRamp::Constant(0)));
  EXPECT_EQ(p->sunColor.Get(0), 0xFFFFFFFFu);
  EXPECT_EQ(p->heightFogColor.Get(0), 0xFFFFFFFFu);
  EXPECT_EQ(p->GetClassId(), FourCC("sprm"));
  SceneParams reading;
  EXPECT_TRUE(SameRamp(reading.fogEnd, IntRamp{}));
  EXPECT_EQ(reading.fogColor.Get(0), 0xFFFFFFFFu);
}

TEST(SceneParamsRecord, RoundTripKeepsTheSavedRampsAndNames) {
  ZMB::g_LoadedSaveVersion = ZMB::kWrittenSaveVersion;
  SceneParams p;
  // Each ramp gets its own numbers, {1, -1, 1000, 2000} then {2, -2, 2000, 4000}, so ramps stored
  // in the wrong order show up. Braced initialisers run left to right, so k++ takes effect after
  // the other three uses.
  i32 k = 1;
  for (IntRamp* r : {&p.fogStart, &p.fogEnd, &p.farZ, &p.shadowDarkness, &p.sunWidthAngle, &p.sunHeightAngle,
                     &p.heightFogStart, &p.heightFogEnd, &p.heightFogDensity, &p.heightFogColor.r,
                     &p.heightFogColor.g, &p.heightFogColor.b, &p.heightFogColor.a})
    *r = IntRamp{k, -k, 1000 * k, 2000 * k++};
  for (i32 i = 0; i < 4; ++i) {
    p.postParams[i] = IntRamp{100 + i, 200, 3, 4};
    p.shaderDebug[i] = IntRamp{-i, 9, 8, 7};
  }
  p.fogColor.r = IntRamp{1, 2, 3, 4};
  p.SetSkybox("sky/dusk", 1500);
  p.SetCubeMap("cube/harbour", 3000, 10000);
  // The switch comes half way through the fade: 10000 + 3000 / 2.
  EXPECT_EQ(p.cubeMapSwitchTime, 11500);
  RCPtr<IBlock> block = Write(p);
  // The 21 ramps are the 13 listed, 4 post parameters and 4 debug values, each four 32-bit
  // numbers. A name takes a 4-byte length plus its characters, 8 and 12 here, which makes 364
  // bytes in all.
  EXPECT_EQ(block->GetSize(), 4u * 4 * 21 + 4 + 8 + 4 + 12);

  SceneParams back;
  Read(back, block);
  for (auto [a, b] : {std::pair{&p.fogStart, &back.fogStart}, {&p.farZ, &back.farZ},
                      {&p.sunHeightAngle, &back.sunHeightAngle}, {&p.heightFogDensity, &back.heightFogDensity},
                      {&p.heightFogColor.a, &back.heightFogColor.a}, {&p.postParams[3], &back.postParams[3]},
                      {&p.shaderDebug[2], &back.shaderDebug[2]}})
    EXPECT_TRUE(SameRamp(*a, *b));
  EXPECT_EQ(back.heightFogColor.Get(0), p.heightFogColor.Get(0));
  EXPECT_EQ(back.skybox, "sky/dusk");
  EXPECT_EQ(back.cubeMap, "cube/harbour");
  // Not saved: opaque white after a restore.
  EXPECT_EQ(back.fogColor.Get(0), 0xFFFFFFFFu);
  EXPECT_EQ(back.skyColor.Get(0), 0xFFFFFFFFu);
  // The renderer applies the restored skybox at once.
  EXPECT_TRUE(back.skyboxChanged);
  EXPECT_EQ(back.skyboxFadeTime, 0);
  EXPECT_EQ(back.cubeMapSwitchTime, 0);

  // A version-1 save has no cube map.
  ZMB::g_LoadedSaveVersion = 1;
  // The version steers writing too: the cube map's length and 12 characters are the 16 bytes left
  // out.
  RCPtr<IBlock> old = Write(p);
  EXPECT_EQ(old->GetSize(), block->GetSize() - 16);
  SceneParams oldBack;
  Read(oldBack, old);
  EXPECT_EQ(oldBack.skybox, "sky/dusk");
  EXPECT_TRUE(oldBack.cubeMap.empty());
  ZMB::g_LoadedSaveVersion = ZMB::kWrittenSaveVersion;

  // A short record is a persistence error; the factory knows the class.
  std::vector<u8> bytes(block->GetSize());
  block->Read(0, bytes.data(), block->GetSize());
  SceneParams cut;
  EXPECT_THROW(Read(cut, CreateStaticMemBlock(bytes.data(), static_cast<u32>(bytes.size() - 3))), Persist::Exception);
  // Registered at start-up; a record written as an object comes back as one.
  SceneParams* written = &p;
  RCPtr<IBlock> objectBlock = CreateMemBlock();
  {
    RCPtr<IPersistStream> out = CreatePersistStream(1, objectBlock);
    PersistObjectRef(out.Get(), written);
  }
  RCPtr<IPersistStream> in = CreatePersistStream(0, objectBlock);
  SceneParams* read = nullptr;
  PersistObjectRef(in.Get(), read);
  // Takes ownership before the assertion, which returns from the test when it fails.
  std::unique_ptr<SceneParams> owned(read);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->skybox, "sky/dusk");
}
