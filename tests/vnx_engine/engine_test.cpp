// The engine object's settings, start-up, video-mode change, pause, clock,
// object stamp, water targets, scene environment and post-processing set-up,
// on the recording back-end.
#include <gtest/gtest.h>

#include <cmath>

#include "qtk/sys/ini/crIni.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/engine/vnxPostprocess.h"
#include "vnx/math/vnxGeometry.h"
#include "vnx/pardraw/parDraw.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx_engine/engine_support.h"
#include "support/TestRealm.h"
#include "zmb/app/game/appGame.h"
#include "zmb/map/mpSceneParams.h"

using namespace EngineTest;

namespace {

// Drives the engine object step by step and reads the outcome from its public fields, the
// renderer's globals and the recorded device calls. Settings text goes through an ini object into
// RenderSettings, while the engine tests call Start from the shared fixture, change a variable or
// a mode, and then call Render, because changes are picked up by a frame and not by the set. Some
// state outlives an engine, such as the video-mode request and the game session pointer, and the
// tests that use it put it back by hand. The settings and timer tests need no running engine.
QTK::RCPtr<QTK::IIni> IniOf(const std::string& text) {
  QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
  ini->LoadFromText(text.data(), text.size());
  return ini;
}

// Gives these tests a suite name of their own. The fixture takes the plain name Engine, so the
// class under test has to be written VNX::Engine throughout, even where the VNX namespace is
// opened.
class Engine : public Fixture {};

}  // namespace

// Reads small ini texts into fresh settings, first for the two flag words and then for sizes,
// rates and the caption.
TEST(RenderSettings, FlagsFollowTheKeysAsTheTableSays) {
  struct Case {
    const char* keys;
    QTK::u32 window, device;
  };
  using namespace VNX;
  // Window flags and a colour flag appear only with IsFullscreen=1; ColorBits=16 in a window
  // changes nothing. In full screen 16 bits gives the 16-bit colour flag, while 24 or no key gives
  // the 32-bit one. A depth flag is present in every row: 16 selects Depth16, and both a missing
  // key and 32 give Depth24.
  const Case cases[] = {
      {"", 0, kDeviceDepth24},
      {"IsFullscreen=0\nColorBits=16\n", 0, kDeviceDepth24},
      {"IsFullscreen=1\nColorBits=16\n", 1 | 2, kDeviceFullscreen | kDeviceColor16 | kDeviceDepth24},
      {"IsFullscreen=1\nColorBits=24\n", 1 | 4, kDeviceFullscreen | kDeviceColor32 | kDeviceDepth24},
      {"IsFullscreen=1\n", 1 | 4, kDeviceFullscreen | kDeviceColor32 | kDeviceDepth24},
      {"DepthBits=16\nVSync=1\nRefRast=1\n", 0, kDeviceDepth16 | kDeviceVSync | kDeviceRefRast},
      {"DepthBits=32\n", 0, kDeviceDepth24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    QTK::RCPtr<QTK::IIni> ini = IniOf(std::string("[Engine]\n") + c.keys);
    // Made anew for each case, so flags from the row before cannot carry over.
    VNX::RenderSettings s;
    VNX::Engine::ReadRenderSettings(s, ini.Get(), "Engine");
    EXPECT_EQ(s.windowFlags, c.window);
    EXPECT_EQ(s.deviceFlags, c.device);
  }
  // Sizes only where the keys are; zero buffer sizes stay zero for the caller.
  QTK::RCPtr<QTK::IIni> ini =
      IniOf("[Engine]\nWidth=800\nMeshVertexBufferSizeKb=0\nMeshIndexBufferSizeKb=3\nFrequency=75\nCaption=Demo\n");
  VNX::RenderSettings s;
  VNX::Engine::ReadRenderSettings(s, ini.Get(), "Engine");
  EXPECT_EQ(s.width, 800);
  // There is no Height key, so the field keeps the value it was constructed with.
  EXPECT_EQ(s.height, 0);
  EXPECT_EQ(s.frequency, 75);
  EXPECT_EQ(s.meshVertexBufferBytes, 0u);
  // The key counts in kilobytes and the field in bytes: 3 * 1024 = 3072.
  EXPECT_EQ(s.meshIndexBufferBytes, 3072u);
  EXPECT_EQ(s.caption, "Demo");
  EXPECT_EQ(s.iconId, 0);
}

// Start leaves both buffer sizes unset, so the engine has to choose the pools itself. The second
// half calls Done by hand; the fixture deletes the engine afterwards, so the destructor must cope
// with an engine that is already shut down.
TEST_F(Engine, ZeroBufferSizesGiveTheDefaultPoolsAndDoneLetsEverythingGo) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(engine->meshVertexBuffers && engine->meshIndexBuffers);
  // 26 * 1024 * 1024 bytes.
  EXPECT_EQ(engine->meshVertexBuffers->GetTotalSize(), 27262976u);
  // Dividing by two turns bytes into indices: a pool of 4194304 bytes holds 2 * 1024 * 1024 of
  // them.
  EXPECT_EQ(engine->meshIndexBuffers->GetTotalSize() / 2, 2097152u) << "16-bit indices";
  EXPECT_EQ(VNX::g_Engine, engine);
  EXPECT_NE(VNX::g_TexWhite, -1);
  EXPECT_TRUE(engine->Done());
  EXPECT_EQ(engine->device, nullptr);
  EXPECT_EQ(engine->terrain, nullptr);
  EXPECT_EQ(engine->GetSlot(0), nullptr);
  // -1 stands for no texture, so the id taken at start-up has to be withdrawn along with the
  // device.
  EXPECT_EQ(VNX::g_TexWhite, -1);
  EXPECT_EQ(VNX::g_ShaderCache, nullptr);
}

// Runs the same change twice, with device resets that work and with resets that fail. The request
// goes from 0 to 1 when it is made, and then to 0 on success or 2 on failure; the terminal takes
// the new size in both cases.
TEST_F(Engine, AFailingModeChangeStillResizesAndLeavesStateTwo) {
  struct Case {
    QTK::u32 failingResets;
    int state;
  };
  for (const Case& c : {Case{0, 0}, Case{8, 2}}) {
    SCOPED_TRACE(c.failingResets);
    ASSERT_TRUE(Start(640, 480));
    // Set after Start, so that only the mode change meets the failing resets.
    Rec().failingResets = c.failingResets;
    // Nothing pending: nothing happens.
    engine->ChangeVideoMode();
    EXPECT_EQ(VNX::Engine::GetVideoModeRequestState(), 0);
    EXPECT_EQ(QTK::Terminal::GetWidth(), 640);
    VNX::Engine::RequestVideoMode(800, 600, 32, 60, 0, false);
    EXPECT_EQ(VNX::Engine::GetVideoModeRequestState(), 1);
    engine->ChangeVideoMode();
    EXPECT_EQ(VNX::Engine::GetVideoModeRequestState(), c.state);
    EXPECT_EQ(QTK::Terminal::GetWidth(), 800);
    EXPECT_EQ(QTK::Terminal::GetHeight(), 600);
    // The next round's Start overwrites the pointer, so this engine must go first. Setting it to
    // null keeps TearDown from deleting it a second time after the last round.
    delete engine;
    engine = nullptr;
    {
      // The request belongs to the whole program and would stay at 2 after the failing round. It
      // is reset under its own lock, which the block releases at once.
      std::lock_guard<std::mutex> hold(VNX::GetVideoModeRequest().lock);
      VNX::GetVideoModeRequest().state = 0;
    }
  }
}

// Counts terrain collections to see how many builds happen. One frame gives 1, four paused frames
// together add one more, and two frames after the pause add one each, which makes 4.
TEST_F(Engine, PausingTheRenderQueueMakesExactlyOneMoreBuildAndKeepsTheQueues) {
  ASSERT_TRUE(Start());
  UseQueueDoubles(0);
  // The cast holds only because UseQueueDoubles has just replaced the queues. The pointer is
  // borrowed from the slot.
  auto* main = static_cast<QueueDouble*>(engine->GetSlot(0)->main.rv->queues[0]);
  engine->Render(0);
  EXPECT_EQ(TerrainDouble::s_collects, 1);
  VNX::Var::PauseRQ.Set(1);
  for (int i = 0; i < 4; ++i) engine->Render(0);
  // Read after the four paused frames, since the one build made during the pause may still empty
  // the queue.
  const int clears = main->clears;
  EXPECT_EQ(TerrainDouble::s_collects, 2) << "one build after the pause began";
  EXPECT_TRUE(engine->paused);
  // The same queues are drawn every frame and never emptied.
  Rec().calls.clear();
  engine->Render(0);
  // Both slots carry doubles with the same names, so the count is right whichever slot the frame
  // draws from.
  EXPECT_EQ(Rec().CountCalls("main opaque 0"), 1u);
  EXPECT_EQ(main->clears, clears) << "a paused frame keeps its queues";
  VNX::Var::PauseRQ.Set(0);
  engine->Render(0);
  engine->Render(0);
  EXPECT_EQ(TerrainDouble::s_collects, 4);
  EXPECT_FALSE(engine->paused);
}

// The fixture sets RenderMT to 0, and in that mode a Render from a thread other than the starting
// one must return without touching the device or building a view.
TEST_F(Engine, ACallFromAnotherThreadInSingleThreadedModeDoesNothing) {
  ASSERT_TRUE(Start());
  Rec().calls.clear();
  std::thread other([&] { engine->Render(0); });
  // Joined before the checks, so the record is not read while the other thread could write to it,
  // and the captured reference stays valid.
  other.join();
  EXPECT_EQ(Rec().CountCalls("BeginScene"), 0u);
  EXPECT_EQ(TerrainDouble::s_collects, 0);
}

// Feeds the timer millisecond stamps and follows the clock in seconds. The scale and offset apply
// to the game time only: a clock of 3.0 gives 3.0 * 2 + 0.5 = 6.5.
TEST(FrameTimer, GapsOverTwoSecondsAddNothing) {
  struct Step {
    QTK::u32 now;
    float clock;
  };
  VNX::FrameTimer t;
  t.Start(1000);
  t.timeScale = 2.0f;
  t.timeOffset = 0.5f;
  // From 1000 to 2000 adds one second. The 2500 ms gap to 4500 adds nothing but still moves the
  // last stamp, so 6500 is measured from 4500; that gap is exactly 2000 ms and counts in full. A
  // repeated stamp adds zero.
  const Step steps[] = {{2000, 1.0f}, {4500, 1.0f}, {6500, 3.0f}, {6600, 3.1f}, {6600, 3.1f}};
  float previous = 0.0f;
  for (const Step& s : steps) {
    t.Update(s.now);
    EXPECT_NEAR(t.clock, s.clock, 1e-5f) << s.now;
    // The delta is the step the clock really made, so it is 0 for the skipped gap and not 2.5.
    EXPECT_NEAR(t.clockDelta, s.clock - previous, 1e-5f) << s.now;
    EXPECT_NEAR(t.gameTime, s.clock * 2.0f + 0.5f, 1e-5f) << s.now;
    previous = s.clock;
  }
}

// The stamp goes up by one and steps over the value 1: 0 goes to 2, while -1 goes to 0 as usual.
TEST_F(Engine, TheObjectStampNeverTakesTheValueOne) {
  struct Case {
    QTK::i32 before, after;
  };
  // Never initialised, as advancing the stamp needs neither a device nor a window.
  VNX::Engine e;
  for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{2, 3}, Case{-1, 0}, Case{-2, -1}}) {
    e.objectStamp = c.before;
    e.AdvanceObjectStamp();
    EXPECT_EQ(e.objectStamp, c.after) << c.before;
  }
  // Each frame's collection advances it: 0, 2, 3, ...
  ASSERT_TRUE(Start());
  std::vector<QTK::i32> stamps;
  for (int i = 0; i < 3; ++i) {
    engine->Render(0);
    stamps.push_back(engine->objectStamp);
  }
  EXPECT_EQ(stamps, (std::vector<QTK::i32>{2, 3, 4}));
}

// The targets are half the screen by the default 50 percent: 1024x768 gives 512x384. At 1024x600
// they keep their old height although half would now be 300, and only the new width of 800 brings
// 400x300.
TEST_F(Engine, AWidthChangeReplacesBothWaterTargetsAHeightChangeNeither) {
  VNX::Var::WaterReflection.Set(1);
  VNX::Var::WaterRefraction.Set(1);
  // Needed after the Sets, because the frame works from copies of these settings.
  ApplyVars();
  ASSERT_TRUE(Start());
  engine->Render(0);
  // Turns a size into text so that one comparison covers both sides and a failure prints them
  // together.
  auto size = [](QTK::i32 id) {
    QTK::u32 w = 0, h = 0;
    VNX::RenderDevice::GetRenderTargetSize(id, w, h);
    return std::to_string(w) + "x" + std::to_string(h);
  };
  ASSERT_GT(engine->reflectionTarget, 0);
  ASSERT_GT(engine->refractionTarget, 0);
  EXPECT_EQ(size(engine->reflectionTarget), "512x384");
  EXPECT_EQ(size(engine->refractionTarget), "512x384");
  EXPECT_NE(engine->GetReflectionTexture(), nullptr);
  EXPECT_NE(engine->GetRefractionTexture(), nullptr);
  // A height change alone leaves them.
  QTK::Terminal::SetMode(1024, 600, false);
  // The terminal only holds the new mode; the targets are looked at again when a frame is
  // rendered.
  engine->Render(0);
  EXPECT_EQ(size(engine->reflectionTarget), "512x384");
  EXPECT_EQ(size(engine->refractionTarget), "512x384");
  // A width change makes both again.
  QTK::Terminal::SetMode(800, 600, false);
  engine->Render(0);
  EXPECT_EQ(size(engine->reflectionTarget), "400x300");
  EXPECT_EQ(size(engine->refractionTarget), "400x300");
  // Refraction without reflection: neither.
  VNX::Var::WaterReflection.Set(0);
  ApplyVars();
  engine->Render(0);
  // Refraction is still switched on here, but it depends on reflection, so both ids fall back to
  // -1.
  EXPECT_EQ(engine->reflectionTarget, -1);
  EXPECT_EQ(engine->refractionTarget, -1);
  EXPECT_EQ(engine->GetReflectionTexture(), nullptr);
}

// Hangs a scene description on a test realm and checks that its ramps reach the clear colour, the
// far plane, the sun and the wind vectors.
TEST_F(Engine, TheSceneEnvironmentFollowsTheRealmsRampsAtTheRenderTime) {
  ASSERT_TRUE(Start());
  auto terrain = std::make_unique<ZMB::Terrain>();
  terrain->Allocate(17, 17);
  for (size_t i = 0; i < 17u * 17u; ++i) terrain->ground[i] = terrain->water[i] = terrain->visible[i] = 0;
  TestRealm realm(std::move(terrain));
  ZMB::g_GameSession = ZMB::g_pGameSession;
  ZMB::SceneParams* sp = ZMB::SceneParams::CreateForRealm();
  // Red climbs from 0 to 200 between times 0 and 1000 while green and blue stay at 10 and 20. At
  // 500 red is 100, so the clear colour is 0xFF640A14, and after 1000 it stays at 200, giving
  // 0xFFC80A14.
  sp->fogColor = VNX::ColorRamp{{0, 200, 0, 1000}, {10, 10, 0, 0}, {20, 20, 0, 0}, {255, 255, 0, 0}};
  sp->sunColor = VNX::ColorRamp::Constant(100, 100, 100, 255);
  sp->skyColor = VNX::ColorRamp::Constant(50, 50, 50, 255);
  // The angle is in thousandths of a degree, so this is 200 degrees.
  sp->sunHeightAngle = VNX::IntRamp::Constant(200000);
  // The far plane is in hundredths: time 500 lies halfway, at 1500, which gives 15.0.
  sp->farZ = VNX::IntRamp{1000, 2000, 0, 1000};
  realm.Realm().SetSceneParams(sp);
  struct Case {
    QTK::i32 time;
    QTK::u32 clear;
    float farZ;
  };
  for (const Case& c : {Case{0, 0xFF000A14u, 10.0f}, Case{500, 0xFF640A14u, 15.0f}, Case{2000, 0xFFC80A14u, 20.0f}}) {
    SCOPED_TRACE(c.time);
    // The build side runs before the present side takes the frame's time: a
    // frame's environment follows the time of the frame before it.
    engine->Render(c.time);
    engine->Render(c.time);
    EXPECT_EQ(VNX::g_Device.clearColor, c.clear);
    EXPECT_NEAR(engine->params->GetFloat(VNX::RenderParams::kFarZ), c.farZ, 1e-5f);
    EXPECT_NEAR(view.zFar, c.farZ, 1e-5f);
  }
  // Sky colour off: the real sun colour is twice the sun's.
  VNX::Var::DisableSkyColor.Set(1);
  // One frame is enough here. It still works with the time of the previous frame, but the sun
  // ramps are constant, so the time makes no difference.
  engine->Render(0);
  VNX::Var::DisableSkyColor.Set(0);
  const QTK::Vector4F real = engine->params->GetVector(VNX::RenderParams::kSunRealColor);
  // Twice the sun's 100, as a fraction of 255; the factor itself is in w.
  EXPECT_NEAR(real.x, 200.0f / 255.0f, 1e-5f);
  EXPECT_NEAR(real.w, 2.0f, 1e-5f);
  // A sun 200 degrees high is one 180 degrees high: straight down the other way.
  const QTK::Vector4F sun = engine->params->GetVector(VNX::RenderParams::kSunDirWorld);
  QTK::Vector4F expected;
  VNX::SunDirection(0.0f, 180.0f, expected);
  EXPECT_NEAR(sun.x, expected.x, 1e-5f);
  EXPECT_NEAR(sun.z, expected.z, 1e-5f);
  // Without wind periods the wind vectors stand at (0, 1/4096, 0, 0).
  const QTK::Vector4F grass = engine->params->GetVector(VNX::RenderParams::kSceneGrassWindSinCos);
  const QTK::Vector4F tree = engine->params->GetVector(VNX::RenderParams::kSceneTreeWindSinCos);
  for (const QTK::Vector4F& w : {grass, tree}) {
    EXPECT_FLOAT_EQ(w.x, 0.0f);
    EXPECT_FLOAT_EQ(w.y, 1.0f / 4096.0f);
    EXPECT_FLOAT_EQ(w.z, 0.0f);
    EXPECT_FLOAT_EQ(w.w, 0.0f);
  }
  // No later test should see this session. A fatal check added above would leave the function
  // early and skip this line.
  ZMB::g_GameSession = nullptr;
}

// Registers 0 and 1 are #screen and #scene, and those from the description follow, so "half"
// becomes 2. In the first case the stage without an output ends the list, and the valid fourth
// stage is not read. In the last case an output with an unknown name only drops its own stage, and
// reading goes on.
TEST_F(Engine, PostProcessingSetsUpTheChainOfTheCurrentRenderPath) {
  struct Case {
    const char* name;
    const char* description;
    const char* path;
    int registers, stages;
    const char* half;  // the size of register 2's target
  };
  const Case cases[] = {
      {"two stages of the matching path",
       R"(pp_effect = {
  { renderpath = "GPU_DX7", fxfile = "VNX/PostFrame.fx", registers = { x = { size = "0.25" } },
    stages = { { output = "x" } } },
  { renderpath = "", fxfile = "VNX/PostFrame.fx",
    registers = { half = { size = "0.5", format = "r5g6b5" } },
    stages = { { output = "half", inputs = { "#scene" } }, { output = "#screen", inputs = { "", "half" } },
               { inputs = { "half" } }, { output = "#screen" } } } })",
       "", 3, 2, "512x384"},
      {"no effect for the path", R"(pp_effect = { { renderpath = "GPU_DX9", stages = { { output = "#screen" } } } })",
       "", 0, 0, ""},
      {"an empty first output", R"(pp_effect = { { renderpath = "", stages = { { inputs = { "#scene" } } } } })", "", 0,
       0, ""},
      {"unknown names",
       R"(pp_effect = { { renderpath = "GPU_DX81", fxfile = "VNX/PostFrame.fx",
  stages = { { output = "nowhere" }, { output = "#screen", inputs = { "missing", "#scene" } } } } })",
       "GPU_DX81", 2, 1, ""},
  };
  ASSERT_TRUE(Start());
  int version = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file name for each case, so none can be given the text of an earlier one.
    const std::string file = "pp/case" + std::to_string(++version) + ".lua";
    WriteText(file, c.description);
    // Set before the setup, which picks the entry by comparing this path with each renderpath.
    VNX::Var::RenderPath.Set(c.path);
    engine->SetupPostProcess(file);
    const VNX::PostChain& chain = VNX::GetPostChain();
    EXPECT_EQ(chain.registerCount, c.registers);
    EXPECT_EQ(chain.stageCount, c.stages);
    // Only the first case names a size, so only there does register 2 exist to be looked at.
    if (c.half[0]) {
      QTK::u32 w = 0, h = 0;
      VNX::RenderDevice::GetRenderTargetSize(chain.registers[2].target, w, h);
      EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), c.half);
      EXPECT_EQ(VNX::GetRenderTarget(chain.registers[2].target)->desc.colorFormat, QTK::u32(Gfx::kFmtR5G6B5));
      EXPECT_EQ(chain.stages[1].inputs[0], -1) << "an empty input";
      EXPECT_EQ(chain.stages[1].inputs[1], 2) << "inputs after an empty one are read";
      EXPECT_EQ(chain.stages[1].output, 0);
    }
    if (c.registers == 2 && c.stages == 1) {
      // The stage without a known output is left out; an unknown input is absent.
      EXPECT_EQ(chain.stages[0].output, 0);
      EXPECT_EQ(chain.stages[0].inputs[0], -1);
      EXPECT_EQ(chain.stages[0].inputs[1], 1);
    }
    // A complete setup leaves no description in the scripts.
    lua_getglobal(ZMB::g_LuaState, "pp_effect");
    // The global is cleared only when a chain was built; the cases that end with no stages leave
    // it in place.
    EXPECT_EQ(lua_isnil(ZMB::g_LuaState, -1), c.stages > 0);
    lua_pop(ZMB::g_LuaState, 1);
  }
  EXPECT_EQ(VNX::ParseTargetFormat("a4r4g4b4", 0), QTK::u32(Gfx::kFmtA4R4G4B4));
  EXPECT_EQ(VNX::ParseTargetFormat("a8r8g8b8", 0), QTK::u32(Gfx::kFmtA8R8G8B8));
  // An unknown name and a null pointer both give back the second argument.
  EXPECT_EQ(VNX::ParseTargetFormat("x8r8g8b8", 7), 7u);
  EXPECT_EQ(VNX::ParseTargetFormat(nullptr, 9), 9u);
}

// The effect has textures 0, 1 and 3, so the handle lookup has to get past the gap at 2 and leave
// that handle at 0.
TEST_F(Engine, PostShaderDataFindsItsHandlesAndBindsAgainAfterAReload) {
  ASSERT_TRUE(Start());
  WriteText("shaders/VNX/PostNoTex2.fx", R"(float4 params;
float4 data;
float4x4 Projection;
texture tex0;
texture tex1;
texture tex3;
sampler2D S0 = sampler_state { Texture = <tex0>; };
sampler2D S1 = sampler_state { Texture = <tex1>; };
sampler2D S3 = sampler_state { Texture = <tex3>; };
vertex VS {
  in vec3 pos : POSITION;
  void main() { gl_Position = vec4(pos, 1.0) * Projection; }
}
pixel PS {
  out vec4 color : COLOR0;
  void main() { color = texture(S0, vec2(0.0)) + texture(S1, vec2(0.0)) + texture(S3, vec2(0.0)) + params + data; }
}
technique Main { pass P0 { VertexShader = VS; PixelShader = PS; } }
)");
  QTK::RCPtr<VNX::Shader> shader;
  VNX::g_ShaderCache->GetShader(shader, "VNX/PostNoTex2.fx");
  ASSERT_TRUE(shader && shader->GetEffect());
  auto* data = new VNX::PostShaderData();
  // From here on the shader owns the data, which is why the test never deletes it.
  shader->SetShaderData(data);
  EXPECT_NE(data->params, 0u);
  EXPECT_NE(data->projection, 0u);
  EXPECT_NE(data->data, 0u);
  EXPECT_NE(data->tex[0], 0u);
  EXPECT_NE(data->tex[1], 0u);
  EXPECT_EQ(data->tex[2], 0u) << "the effect has no tex2";
  EXPECT_NE(data->tex[3], 0u);
  EXPECT_TRUE(data->OwnedByShader());
  // A reload makes the effect again and binds the data to it.
  data->tex[0] = data->params = 0;
  std::string fallback;
  ASSERT_TRUE(shader->CreateFromSource("shaders/VNX/PostNoTex2.fx", fallback, shader->GetSortIndex()));
  EXPECT_EQ(shader->GetShaderData(), data);
  EXPECT_EQ(data->tex[0], shader->GetEffect()->GetParameterByName(0, "tex0"));
  EXPECT_NE(data->params, 0u);
  EXPECT_EQ(data->tex[2], 0u);
}

// Checks the particle renderer's ties to the rest of the program: the global pointer, the clock
// the particle systems step by, and the view it was given during a frame.
TEST_F(Engine, TheSceneHoldsTheParticleRendererAndTheMainViewRunsTheParticlePass) {
  ASSERT_TRUE(Start());
  VNX::ParRenderer* particles = engine->particles;
  ASSERT_NE(particles, nullptr);
  EXPECT_EQ(VNX::ParRenderer::Get(), particles);
  // The logic thread steps the systems with the renderer's clock from now on.
  EXPECT_EQ(VNX::Particles::GetStepClock(), &particles->stepClock);
  engine->Render(0);
  // The particle pass saw the main view being built: its near plane and view.
  bool seen = false;
  // The test does not know which slot the frame built, so a match with either is accepted.
  for (int i = 0; i < 2; ++i) {
    const VNX::FrameView& main = engine->GetSlot(i)->main;
    seen = seen || (particles->GetViewMatrix() == main.rv->view.view &&
                    particles->GetNearPlane().d == main.frustum.planes[0].d);
  }
  EXPECT_TRUE(seen);
  // Rules out a match between matrices that were simply never set.
  EXPECT_FALSE(particles->GetViewMatrix() == QTK::Matrix4F::Identity());
  EXPECT_TRUE(engine->Done());
  EXPECT_EQ(engine->particles, nullptr);
  EXPECT_EQ(VNX::ParRenderer::Get(), nullptr);
  // The clock lives inside the particle renderer, so this pointer must be cleared when the
  // renderer goes, or the stepping code would read freed memory.
  EXPECT_EQ(VNX::Particles::GetStepClock(), nullptr);
}
