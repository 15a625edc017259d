// The render device over the recording back-end: creation choices, the reset
// walk, the wrappers' counting and the statistics texts.
#include <gtest/gtest.h>

#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx_device/recording.h"

namespace Gfx = Platform::Gfx;

namespace {

using VNXTest::g_profile;
using VNXTest::RecordingFactory;

class RenderDeviceTest : public ::testing::Test {
 protected:
  // The profile and the render variables are global and the tests change them, so each test starts
  // from the defaults.
  void SetUp() override {
    g_profile = Gfx::Profile{};
    Gfx::SetSystemFactory(&RecordingFactory);
    VNX::Var::Antialiasing.Set(0);
    VNX::Var::RenderSingleTriangle.Set(0);
    VNX::Var::PrintRT.Set(0);
  }
  void TearDown() override {
    // Deleting null is harmless. A test that deletes the device itself has to set the pointer to
    // null, or it would be deleted twice.
    delete device;
    Gfx::SetSystemFactory(nullptr);
    VNX::Var::Antialiasing.Set(0);
    VNX::Var::RenderSingleTriangle.Set(0);
  }
  // Overwrites `device` without deleting an earlier one, so a test has to do that before it calls
  // this again. The pointer is stored before the device's own Init runs, so TearDown frees the
  // device even when that fails or throws.
  bool Init(int w = 64, int h = 32, uint32_t flags = VNX::kDeviceDepth24 | VNX::kDeviceColor32) {
    device = new VNX::RenderDevice();
    return device->Init(w, h, flags, 60);
  }
  // Looks up the recorder on each call because it belongs to the current device; it needs a device
  // that was created successfully.
  Gfx::Recorder& Rec() { return *VNX::RenderDevice::GetDevice()->GetRecorder(); }
  VNX::RenderDevice* device = nullptr;
};

// Constructing one is enough to register it. Bit 1 of the flags asks for reset pass 1 and bit 2
// for pass 2, so 3 means both. It keeps a reference to the log, which must therefore be declared
// before it.
struct Restorer : VNX::DeviceLostRestorer {
  Restorer(uint8_t flags, std::vector<std::string>& log, const char* name, bool fail = false)
      : DeviceLostRestorer(flags), log(log), name(name), fail(fail) {}
  void OnDeviceLost() override { log.push_back(std::string(name) + " lost"); }
  bool OnDeviceReset(int pass) override {
    log.push_back(std::string(name) + " reset " + std::to_string(pass));
    // The call is logged before the failure is returned, so a failing restorer still appears in
    // the expected lists.
    return !fail;
  }
  std::vector<std::string>& log;
  const char* name;
  bool fail;
};

TEST_F(RenderDeviceTest, CreationChoicesFollowFlagsAndCaps) {
  ASSERT_TRUE(Init());
  EXPECT_FALSE(device->Init(64, 32, 0, 60)) << "a second Init changes nothing";
  const Gfx::PresentParameters& pp = VNX::g_Device.params;
  EXPECT_EQ(pp.backBufferFormat, uint32_t(Gfx::kFmtX8R8G8B8));
  EXPECT_EQ(pp.autoDepthStencilFormat, uint32_t(Gfx::kFmtD24S8));
  EXPECT_TRUE(pp.windowed);
  EXPECT_EQ(pp.presentationInterval, Gfx::kPresentIntervalImmediate);
  EXPECT_EQ(pp.multiSampleType, uint32_t(Gfx::kMultiSampleNone));
  Gfx::CreationParameters creation;
  VNX::RenderDevice::GetDevice()->GetCreationParameters(&creation);
  EXPECT_EQ(creation.behaviorFlags, uint32_t(Gfx::kCreateHardwareVertexProcessing));
  EXPECT_EQ(VNX::RenderDevice::GetPixelShaderVersion(), 30u);
  EXPECT_EQ(device->m_adapterId, 0x10DE0001u);
  uint32_t cull = 0;
  VNX::RenderDevice::GetDevice()->GetRenderState(Gfx::kRsCullMode, &cull);
  EXPECT_EQ(cull, uint32_t(Gfx::kCullCCW));
  delete device;
  device = nullptr;

  // 16-bit depth by flag, or when the adapter has no D24S8; 16-bit colour;
  // vertical sync; a pixel shader below 1.1 means software vertex processing.
  g_profile.depthFormats = {Gfx::kFmtD16};
  g_profile.pixelShaderVersion = Gfx::PixelShaderVersion(1, 0);
  g_profile.renderTargetFormats.push_back(Gfx::kFmtR5G6B5);
  // Both colour flags are set here, and the 16-bit one wins.
  ASSERT_TRUE(Init(64, 32, VNX::kDeviceDepth24 | VNX::kDeviceColor16 | VNX::kDeviceColor32 | VNX::kDeviceVSync));
  EXPECT_EQ(VNX::g_Device.params.autoDepthStencilFormat, uint32_t(Gfx::kFmtD16));
  EXPECT_EQ(VNX::g_Device.params.backBufferFormat, uint32_t(Gfx::kFmtR5G6B5));
  EXPECT_EQ(VNX::g_Device.params.presentationInterval, Gfx::kPresentIntervalDefault);
  VNX::RenderDevice::GetDevice()->GetCreationParameters(&creation);
  EXPECT_EQ(creation.behaviorFlags, uint32_t(Gfx::kCreateSoftwareVertexProcessing));
  delete device;
  device = nullptr;
  // Back to the default profile, so that the D16 expected next can only come from the flag.
  g_profile = Gfx::Profile{};
  ASSERT_TRUE(Init(64, 32, VNX::kDeviceDepth16 | VNX::kDeviceRefRast));
  EXPECT_EQ(VNX::g_Device.params.autoDepthStencilFormat, uint32_t(Gfx::kFmtD16));
  VNX::RenderDevice::GetDevice()->GetCreationParameters(&creation);
  EXPECT_EQ(creation.deviceType, uint32_t(Gfx::kDevTypeRef));
}

TEST_F(RenderDeviceTest, AntialiasingIsReadOnceAtCreation) {
  g_profile.multiSampleQualityLevels = 4;
  struct Case {
    int value;
    uint32_t type, quality;
  } cases[] = {{1, Gfx::kMultiSampleNonMaskable, 0}, {2, Gfx::kMultiSampleNonMaskable, 3}, {3, Gfx::kMultiSampleNone, 0}};
  // Value 1 selects multisampling at quality 0 and value 2 the highest quality, which with 4
  // levels is 4 - 1 = 3. Value 3 turns it off. A new device is made for each value because the
  // variable is only read during creation.
  for (const Case& c : cases) {
    VNX::Var::Antialiasing.Set(c.value);
    ASSERT_TRUE(Init());
    EXPECT_EQ(VNX::g_Device.params.multiSampleType, c.type) << c.value;
    EXPECT_EQ(VNX::g_Device.params.multiSampleQuality, c.quality) << c.value;
    delete device;
    device = nullptr;
  }
}

TEST_F(RenderDeviceTest, NoAdapterOrFailingCallsEndInitWithoutAFatalWhenVnxIsOff) {
  // The same failing CreateDevice is tried twice: with `enabled` at 0 Init returns false, with 1
  // it throws. The switch is global and SetUp does not restore it, so it has to be back at 1 when
  // the test ends.
  VNX::g_dcVNX.enabled = 0;
  g_profile.failCall = "CreateDevice";
  EXPECT_FALSE(Init());
  EXPECT_EQ(VNX::RenderDevice::GetD3D(), nullptr);
  delete device;
  device = nullptr;
  VNX::g_dcVNX.enabled = 1;
  EXPECT_THROW(Init(), QTK::ExCritical);
}

TEST_F(RenderDeviceTest, ZeroSizedBackBufferSkipsTheCooperativeCheck) {
  // A width of 0 does not stop Init; it only makes CheckDevice answer false before it asks the
  // device for its state.
  ASSERT_TRUE(Init(0, 32));
  const uint32_t before = Rec().CountCalls("TestCooperativeLevel");
  EXPECT_FALSE(device->CheckDevice());
  EXPECT_EQ(VNX::g_Device.lastCooperativeLevel, 0u);
  EXPECT_EQ(Rec().CountCalls("TestCooperativeLevel"), before);
}

TEST_F(RenderDeviceTest, FailedThenSuccessfulResetWalksEachRestorerOncePerPass) {
  ASSERT_TRUE(Init());
  std::vector<std::string> log;
  // The restorers are called in the order they are constructed in, which the expected lists below
  // rely on.
  Restorer one(1, log, "one"), two(2, log, "two"), both(3, log, "both");
  int lostCallbacks = 0;
  static int* s_lost = nullptr;
  // The callback is a lambda without captures, so it reaches the local counter through a static
  // pointer.
  s_lost = &lostCallbacks;
  VNX::RenderDevice::AddDeviceLostCallback([] { ++*s_lost; });
  Rec().SimulateLoss(1, 2);  // both hardware resets of the first attempt fail
  EXPECT_FALSE(device->CheckDevice());  // lost
  EXPECT_FALSE(device->CheckDevice());  // not reset: the reset fails
  // Two checks have failed by now, yet each restorer was told of the loss once. The second attempt
  // must not announce it again.
  EXPECT_EQ(log, (std::vector<std::string>{"one lost", "two lost", "both lost"}));
  EXPECT_EQ(VNX::g_Device.resourcesLost, 1);
  EXPECT_TRUE(device->CheckDevice());  // the reset succeeds
  // Pass 1 visits `one` and `both`, and only then does pass 2 visit `two` and `both`. A restorer
  // with both bits is called once in each pass.
  EXPECT_EQ(log, (std::vector<std::string>{"one lost", "two lost", "both lost", "one reset 1", "both reset 1",
                                           "two reset 2", "both reset 2"}));
  EXPECT_EQ(lostCallbacks, 1);
  // The attempt that failed is not counted, only the one that succeeded.
  EXPECT_EQ(VNX::RenderDevice::GetResetCount(), 1u);
  EXPECT_EQ(VNX::g_Device.resourcesLost, 0);
  EXPECT_TRUE(device->CheckDevice());
}

TEST_F(RenderDeviceTest, AFailingRestorerEndsTheWalk) {
  ASSERT_TRUE(Init());
  std::vector<std::string> log;
  Restorer target(1, log, "target", true), later(2, log, "later");
  EXPECT_FALSE(device->Reset());
  // Both restorers hear of the loss, but the failure in pass 1 ends the walk, so pass 2 never
  // reaches `later`.
  EXPECT_EQ(log, (std::vector<std::string>{"target lost", "later lost", "target reset 1"}));
  // The count still rises although Reset returned false, because the hardware reset had succeeded
  // before the restorer failed.
  EXPECT_EQ(VNX::RenderDevice::GetResetCount(), 1u);
}

TEST_F(RenderDeviceTest, ChangeModeNeedsTheModeChangeFlag) {
  ASSERT_TRUE(Init());
  const uint32_t resets = Rec().CountCalls("Reset");
  // Without the flag the call must change nothing, so the width stays at the 64 from Init and no
  // reset is recorded.
  EXPECT_FALSE(device->ChangeMode(800, 600, 32, 60, false, 0));
  EXPECT_EQ(VNX::g_Device.params.backBufferWidth, 64u);
  EXPECT_EQ(Rec().CountCalls("Reset"), resets);
  device->m_modeChange = 1;
  // The 16 selects R5G6B5, and the final 2 leads to quality 3, the same result that antialiasing
  // value 2 gives at creation.
  EXPECT_TRUE(device->ChangeMode(800, 600, 16, 60, false, 2));
  device->m_modeChange = 0;
  EXPECT_EQ(VNX::g_Device.params.backBufferWidth, 800u);
  EXPECT_EQ(VNX::g_Device.params.backBufferFormat, uint32_t(Gfx::kFmtR5G6B5));
  EXPECT_EQ(VNX::g_Device.params.multiSampleQuality, 3u);
  // Render target 0 describes the back buffer, so its size has to follow the new mode.
  EXPECT_EQ(VNX::GetRenderTarget(0)->desc.width, 800u);
  EXPECT_EQ(Rec().CountCalls("Reset"), resets + 2) << "the hardware reset is called twice";
}

TEST_F(RenderDeviceTest, SingleTriangleDrawsAndCountsOnePrimitiveAndClearsColour) {
  ASSERT_TRUE(Init());
  Gfx::Device* d = VNX::RenderDevice::GetDevice();
  Gfx::VertexBuffer* vb = nullptr;
  Gfx::IndexBuffer* ib = nullptr;
  // Room for 16 vertices of 12 bytes and for 30 indices, which are the 10 triangles drawn below.
  ASSERT_EQ(d->CreateVertexBuffer(16 * 12, 0, 0, Gfx::kPoolManaged, &vb), Gfx::kOk);
  ASSERT_EQ(d->CreateIndexBuffer(2 * 30, 0, Gfx::kFmtIndex16, Gfx::kPoolManaged, &ib), Gfx::kOk);
  d->SetFVF(Gfx::kFvfXyz);
  d->SetStreamSource(0, vb, 0, 12);
  d->SetIndices(ib);
  device->BeginScene();
  device->DrawIndexedPrimitive(Gfx::kTriangleList, 0, 12, 10);
  VNX::Var::RenderSingleTriangle.Set(1);
  device->DrawIndexedPrimitive(Gfx::kTriangleList, 0, 12, 10);
  // Forgets the calls recorded so far; after each Clear the last entry is then the one to examine.
  Rec().calls.clear();
  device->Clear(2);
  // Finding the text at position 0 makes this a test for how the line starts. The requested 2
  // reaches the device as 6, and the single-triangle mode adds the colour bit 1 to make 7.
  EXPECT_EQ(Rec().calls.back().rfind("Clear 7 ", 0), 0u) << Rec().calls.back();
  VNX::Var::RenderSingleTriangle.Set(0);
  device->Clear(2);
  EXPECT_EQ(Rec().calls.back().rfind("Clear 6 ", 0), 0u) << Rec().calls.back();
  device->EndScene();
  EXPECT_EQ(VNX::g_Device.frameDrawCalls, 2u);
  // The first draw counts 10 primitives and the second, cut to a single triangle, counts 1. The
  // vertex count is not reduced, so it is 12 + 12 = 24.
  EXPECT_EQ(VNX::g_Device.framePrimitives, 11u);
  EXPECT_EQ(VNX::g_Device.frameVertices, 24u);
  // The buffers are unbound before the test gives up its own references, so the device does not
  // keep them in use.
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetIndices(nullptr);
  vb->Release();
  ib->Release();
}

TEST_F(RenderDeviceTest, StatisticsTextAveragesAndCounters) {
  ASSERT_TRUE(Init());
  // Starting from -1 shows that the call really writes all three values.
  int dc = -1, kp = -1, kv = -1;
  device->GetFrameAverages(dc, kp, kv);
  EXPECT_EQ(dc + kp + kv, 0);
  // No frame has been counted yet, so the rates and averages must come out as 0 and not as a
  // division by zero.
  EXPECT_EQ(device->GetStats(2.0f, 0),
            "0.00 fps 0.00 ms 0.0 DIPs/sec 0.00 MTris/sec 0.00 MVerts/sec\n    0.00 DIPs/frame 0.00 KTris/frame 00 "
            "KVerts/frame\n");
  VNX::g_Device.frameDrawCalls = 10;
  VNX::g_Device.framePrimitives = 4096;
  VNX::g_Device.frameVertices = 2048;
  // Update adds the frame counters to the sums without clearing them, so two calls make two equal
  // frames: 20 draw calls / 2 = 10. Primitives and vertices are reported in units of 1024, so 4096
  // becomes 4.
  device->Update();
  device->Update();
  device->GetFrameAverages(dc, kp, kv);
  EXPECT_EQ(dc, 10);
  EXPECT_EQ(kp, 4);
  EXPECT_EQ(kv, 2);
  VNX::Var::PrintRT.Set(1);
  const std::string text = device->GetStats(1.0f, 7);
  VNX::Var::PrintRT.Set(0);
  // Two updates in 1.0 second give 2 fps and 500 ms per frame. The 7 passed as the second argument
  // does not enter into the frame rate.
  EXPECT_EQ(text.substr(0, 20), "2.00 fps 500.00 ms 2");
  EXPECT_NE(text.find("  1 render targets\n    backbuffer, color=64x32 depth=64x32\n"), std::string::npos) << text;
  device->GetFrameAverages(dc, kp, kv);
  EXPECT_EQ(dc, 0) << "GetStats empties the sums";

  VNX::RCounter plain("Plain"), perFrame("PerFrame"), perSecond("PerSecond");
  perFrame.m_perFrame = 1;
  perSecond.m_perSecond = 1;
  plain.Add(3);
  perFrame.Add(6);
  perSecond.Add(5);
  EXPECT_EQ(plain.GetStats(2.0f, 3), "Plain: 3\n");
  EXPECT_EQ(plain.GetStats(2.0f, 3), "Plain: 3\n") << "a plain counter keeps counting";
  // 6 counts over 3 frames make 2.00. The next call passes 0 frames and must print 0.00 instead of
  // dividing by zero.
  EXPECT_EQ(perFrame.GetStats(2.0f, 3), "PerFrame: 2.00 per frame\n");
  EXPECT_EQ(perFrame.GetStats(2.0f, 0), "PerFrame: 0.00 per frame\n");
  // 5 counts over 2.0 seconds make 2.50, and reading the value also sets the counter back to 0,
  // unlike the plain counter above.
  EXPECT_EQ(perSecond.GetStats(2.0f, 3), "PerSecond: 2.50 per sec\n");
  EXPECT_EQ(perSecond.m_count, 0u);
}

TEST_F(RenderDeviceTest, LogDXErrorNamesTheResult) {
  // Only checks that formatting a long message with a code does not overrun.
  std::string longText(9000, 'x');
  // The long text goes in as an argument to "%s", so it is the formatted result that becomes long,
  // not the format string.
  VNX::LogDXError(Gfx::kErrDeviceLost, "%s", longText.c_str());
  VNX::LogDXError(0, "plain %d", 1);
  SUCCEED();
}

}  // namespace
