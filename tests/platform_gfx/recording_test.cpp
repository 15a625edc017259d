// The recording back-end: CPU resources, recorded calls, loss simulation,
// profiles, and the checks both back-ends share.
#include <gtest/gtest.h>

#include <thread>

#include "platform/gfx/GfxDevice.h"

using namespace Platform::Gfx;

namespace {

// Drives the recording system and device through the public interface and checks results,
// read-back pixels and the recorder's call counts. Each test that needs a device builds this
// fixture on its stack, optionally from a Profile describing the simulated card. The constructor
// creates the system, then a device whose auto depth format is D24S8, or the profile's first entry
// when it lists fewer than two, so the list must not be empty. The destructor releases the device
// before the system, and surfaces or textures a test creates are released by hand before that.
struct Recording {
  explicit Recording(const Profile& profile = Profile{}, uint32_t w = 4, uint32_t h = 4) {
    EXPECT_EQ(CreateRecordingSystem(profile, &system), kOk);
    PresentParameters pp;
    pp.backBufferWidth = w;
    pp.backBufferHeight = h;
    pp.backBufferFormat = kFmtX8R8G8B8;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = profile.depthFormats.size() > 1 ? kFmtD24S8 : profile.depthFormats[0];
    EXPECT_EQ(system->CreateDevice(0, kDevTypeHal, nullptr, 0, &pp, &device), kOk);
  }
  ~Recording() {
    if (device) device->Release();
    system->Release();
  }
  System* system = nullptr;
  Device* device = nullptr;
};

// Checks AttributeLocation and CreateVertexDeclaration against one table, so a usage and index
// pair without a location is also refused in a declaration. Valid locations run from 0 to 15:
// texture coordinate 5 lands on 10 + 5 = 15, and index 6 would need 16, so it gives -1.
TEST(GfxRecording, DeclarationsTakeOnlyTheFixedLocations) {
  struct Case {
    uint8_t usage, index;
    int location;
  } cases[] = {{kUsagePosition, 0, 0},    {kUsagePosition, 1, 1}, {kUsageBlendWeight, 0, 2}, {kUsageBlendIndices, 0, 3},
               {kUsageNormal, 0, 4},      {kUsagePSize, 0, 5},    {kUsageColor, 0, 6},       {kUsageColor, 1, 7},
               {kUsageTangent, 0, 8},     {kUsageBinormal, 0, 9}, {kUsageTexCoord, 0, 10},   {kUsageTexCoord, 5, 15},
               {kUsageTexCoord, 6, -1},   {kUsagePosition, 2, -1}, {kUsageFog, 0, -1},       {kUsageNormal, 1, -1}};
  Recording r;
  for (const Case& c : cases) {
    EXPECT_EQ(AttributeLocation(c.usage, c.index), c.location) << int(c.usage) << "/" << int(c.index);
    const VertexElement e[] = {{0, 0, kDeclFloat3, 0, c.usage, c.index}, kDeclEnd};
    VertexDeclaration* d = nullptr;
    EXPECT_EQ(r.device->CreateVertexDeclaration(e, &d), c.location >= 0 ? kOk : kErrInvalidCall);
    // A refused declaration leaves the pointer null, so there is only something to release in the
    // accepted cases.
    if (d) d->Release();
  }
}

TEST(GfxRecording, ClearFillsTargetsAndCopiesMoveBytes) {
  Recording r;
  ASSERT_EQ(r.device->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, 0xFF102030, 1, 0), kOk);
  Surface* back = nullptr;
  ASSERT_EQ(r.device->GetBackBuffer(0, 0, 0, &back), kOk);
  std::vector<uint32_t> px;
  ASSERT_EQ(r.device->ReadPixels(back, px), kOk);
  for (uint32_t p : px) EXPECT_EQ(p, 0xFF102030u);
  Surface* rt = nullptr;
  ASSERT_EQ(r.device->CreateRenderTarget(2, 2, kFmtX8R8G8B8, 0, 0, false, &rt), kOk);
  // The source rectangle is as large as the 2 by 2 target, so the copy needs no scaling and the
  // four texels must equal the clear colour exactly.
  const Rect from{0, 0, 2, 2};
  ASSERT_EQ(r.device->StretchRect(back, &from, rt, nullptr, kFilterPoint), kOk);
  ASSERT_EQ(r.device->ReadPixels(rt, px), kOk);
  EXPECT_EQ(px, std::vector<uint32_t>(4, 0xFF102030u));
  EXPECT_EQ(r.device->GetRecorder()->CountCalls("Clear"), 1u);
  EXPECT_EQ(r.device->GetRecorder()->CountCalls("StretchRect"), 1u);
  rt->Release();
  back->Release();
}

TEST(GfxRecording, SimulatedLossThenFailingResets) {
  Recording r;
  Recorder* rec = r.device->GetRecorder();
  // The first argument is how many cooperative-level tests report a lost device before it becomes
  // resettable, the second how many resets then fail. With (2, 1), two tests say lost, the third
  // says not reset, and the first Reset fails.
  rec->SimulateLoss(2, 1);
  EXPECT_EQ(r.device->TestCooperativeLevel(), kErrDeviceLost);
  EXPECT_EQ(r.device->TestCooperativeLevel(), kErrDeviceLost);
  EXPECT_EQ(r.device->TestCooperativeLevel(), kErrDeviceNotReset);
  PresentParameters pp = r.device->GetPresentParameters();
  EXPECT_EQ(r.device->Reset(&pp), kErrDeviceLost);
  // A failed reset leaves the device waiting for another one; it does not go back to the lost
  // state.
  EXPECT_EQ(r.device->TestCooperativeLevel(), kErrDeviceNotReset);
  // A live DEFAULT-pool resource holds the reset back.
  Texture* t = nullptr;
  ASSERT_EQ(r.device->CreateTexture(4, 4, 1, kUsageDynamic, kFmtA8R8G8B8, kPoolDefault, &t), kOk);
  // The count is exactly 1, so the back buffer and the automatic depth surface are not counted. If
  // they were, no reset could get past the check for live resources.
  EXPECT_EQ(r.device->GetLiveDefaultResources(), 1u);
  EXPECT_EQ(r.device->Reset(&pp), kErrInvalidCall);
  t->Release();
  EXPECT_EQ(r.device->GetLiveDefaultResources(), 0u);
  // The one simulated failure was used up by the first Reset, so releasing the texture is enough
  // for this one to succeed.
  EXPECT_EQ(r.device->Reset(&pp), kOk);
  EXPECT_EQ(r.device->TestCooperativeLevel(), kOk);
}

TEST(GfxRecording, ProfilesAnswerTheSystemQueries) {
  Profile p;
  p.pixelShaderVersion = PixelShaderVersion(1, 4);
  // A single depth format also makes the fixture create its device with D16, because it picks
  // D24S8 only when the list has more than one entry.
  p.depthFormats = {kFmtD16};
  p.multiSampleQualityLevels = 0;
  p.vendorId = 0x1002;
  p.description = "Old card";
  Recording r(p);
  Caps caps;
  ASSERT_EQ(r.system->GetDeviceCaps(0, kDevTypeHal, &caps), kOk);
  // The version packs 0xFFFF in the high half, then major and minor in one byte each: 1.4 becomes
  // 0xFFFF0104.
  EXPECT_EQ(caps.pixelShaderVersion, 0xFFFF0104u);
  EXPECT_NE(r.system->CheckDepthStencilMatch(0, kDevTypeHal, kFmtX8R8G8B8, kFmtX8R8G8B8, kFmtD24S8), kOk);
  EXPECT_EQ(r.system->CheckDepthStencilMatch(0, kDevTypeHal, kFmtX8R8G8B8, kFmtX8R8G8B8, kFmtD16), kOk);
  uint32_t levels = 9;
  EXPECT_NE(r.system->CheckDeviceMultiSampleType(0, kDevTypeHal, kFmtX8R8G8B8, true, kMultiSampleNonMaskable, &levels), kOk);
  AdapterIdentifier id;
  ASSERT_EQ(r.system->GetAdapterIdentifier(0, 0, &id), kOk);
  EXPECT_STREQ(id.description, "Old card");
  EXPECT_EQ(id.vendorId, 0x1002u);
  Profile none;
  // A system without an adapter can still be created; it reports a count of zero and fails the
  // caps query. It has no device, so it is made and released without the fixture.
  none.noAdapter = true;
  System* s = nullptr;
  ASSERT_EQ(CreateRecordingSystem(none, &s), kOk);
  EXPECT_EQ(s->GetAdapterCount(), 0u);
  EXPECT_NE(s->GetDeviceCaps(0, kDevTypeHal, &caps), kOk);
  s->Release();
}

TEST(GfxRecording, CallsFromAnotherThreadFail) {
  Recording r;
  Result fromOther = kOk;
  // The join comes before the result is read, so the other thread's write is finished by then. The
  // same call afterwards succeeds on the creating thread, which shows that the refusal depends on
  // the thread and not on the arguments.
  std::thread([&] { fromOther = r.device->SetRenderState(kRsZEnable, 0); }).join();
  EXPECT_EQ(fromOther, kErrInvalidCall);
  EXPECT_EQ(r.device->SetRenderState(kRsZEnable, 0), kOk);
}

TEST(GfxRecording, ResultNamesComeFromTheLayersTable) {
  // The low half of a code is the Direct3D error number, for example 0x0868 = 2152 for a lost
  // device. A code outside the table gives a fixed string instead of null.
  EXPECT_STREQ(ResultName(0x88760868), "D3DERR_DEVICELOST");
  EXPECT_STREQ(ResultName(0x88760827), "D3DERR_DRIVERINTERNALERROR");
  EXPECT_STREQ(ResultName(0x8876086C), "D3DERR_INVALIDCALL");
  EXPECT_STREQ(ResultName(0x12345678), "Unknown");
}

}  // namespace
