// Adapter information and the GPU class over recording profiles, and the real
// adapter on EGL surfaceless (llvmpipe).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gfx/GfxDevice.h"
#include "vnx_adapter/recording.h"
#include "qtk/sys/hash/crMD5.h"
#include "qtk/sys/version/crVersion.h"
#include "vnx/device/adapter/reAdapter.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"

namespace Gfx = Platform::Gfx;

namespace {

using VnxAdapterTest::g_profile;
using VnxAdapterTest::RecordingFactory;
using VnxAdapterTest::g_systemsMade;
// A factory that yields no system object at all, which is a different failure from a system that
// reports no adapter; NoAdapterGivesTheUnavailableResults runs both and expects the same answers.
Gfx::System* NoSystem(Gfx::WindowHandle) { return nullptr; }

QTK::RCPtr<QTK::IVersion> MakeVersion(const char* text) {
  QTK::RCPtr<QTK::Version> v(new QTK::Version());
  QTK::Version::ParseText(text, std::strlen(text), v.Get());
  return QTK::RCPtr<QTK::IVersion>(v);
}

// The profile, the system counter, the factory and the cached adapter data are all globals, so the
// fixture puts them back before and after each test. A test fills g_profile first and queries
// afterwards, because RecordingFactory reads the profile at the moment a system is made.
class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_profile = Gfx::Profile{};
    g_systemsMade = 0;
    Gfx::SetSystemFactory(&RecordingFactory);
    // Without this reset, the first query could be answered from the adapter data cached by an
    // earlier test instead of from the new profile.
    VNX::ResetAdapterInfo();
    VNX::ResetRenderSettings();
    VNX::SetHardwareHashVersion(nullptr);
  }
  void TearDown() override {
    Gfx::SetSystemFactory(nullptr);
    VNX::ResetAdapterInfo();
    VNX::ResetRenderSettings();
    VNX::SetHardwareHashVersion(nullptr);
  }
};

TEST_F(AdapterTest, HashOfVendorDeviceIdentifierAndVersion) {
  g_profile.vendorId = 0x1234;
  g_profile.deviceId = 0x0001;
  VNX::SetHardwareHashVersion(MakeVersion("1.2.345.9"));  // number 102; the revision takes no part
  // Vendor and device form 0x12340001, and the version contributes 0x13C: 0x12340001 ^ 0x13C =
  // 0x1234013D. FailingQueriesLoadZeroRecords sees the same 0x13C alone, with a zero identifier.
  EXPECT_EQ(VNX::GetHardwareHash(), 0x1234013Du);
  EXPECT_EQ(VNX::GetHardwareHash(), 0x1234013Du) << "a second call gives the same value";
  EXPECT_EQ(g_systemsMade, 1) << "the identifier is read once per run";

  // The identifier's four words, little-endian in memory order, join the hash.
  VNX::ResetAdapterInfo();
  // These bytes read as the words 0x00000001, 0x00000200, 0x10000000 and 0, so the expected hash
  // works out as 0x0234033C. The reset before is needed because the identifier is cached.
  g_profile.deviceIdentifier = {0x01, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0};
  EXPECT_EQ(VNX::GetHardwareHash(), 0x1234013Du ^ 0x00000001u ^ 0x00000200u ^ 0x10000000u);
  // No adapter reset here: changing the version alone must be enough to change the hash.
  VNX::SetHardwareHashVersion(MakeVersion("1.2.346.9"));
  EXPECT_NE(VNX::GetHardwareHash(), 0x1234013Du ^ 0x00000001u ^ 0x00000200u ^ 0x10000000u)
      << "another program version gives another hash";
}

// Every getter has its own fallback: all bits set for the hash, zero or an empty string for the
// others, and the lowest GPU class.
TEST_F(AdapterTest, NoAdapterGivesTheUnavailableResults) {
  for (bool noSystem : {true, false}) {
    SCOPED_TRACE(noSystem ? "no system object" : "a system without adapters");
    VNX::ResetAdapterInfo();
    VNX::ResetRenderSettings();
    g_profile = Gfx::Profile{};
    g_profile.noAdapter = true;
    Gfx::SetSystemFactory(noSystem ? &NoSystem : &RecordingFactory);
    EXPECT_FALSE(VNX::GetAdapterInfo());
    EXPECT_EQ(VNX::GetHardwareHash(), 0xFFFFFFFFu);
    EXPECT_EQ(VNX::GetAdapterPixelShaderVersion(), 0u);
    EXPECT_EQ(VNX::GetAdapterVertexShaderVersion(), 0u);
    EXPECT_EQ(VNX::GetAdapterDescription(), "");
    EXPECT_EQ(VNX::GetShaderVersion(), 0u);
    EXPECT_FALSE(VNX::IsNoInstancingAdapter());
    EXPECT_EQ(VNX::GetDxDiagVideoMemory(), 0);
    EXPECT_STREQ(VNX::GetCurrentGpuClass().c_str(), "GPU_DX7");
  }
  // A failed attempt is tried again once an adapter is there.
  g_profile = Gfx::Profile{};
  g_profile.description = "Later card";
  // There is deliberately no ResetAdapterInfo before this point, so the test shows that a failure
  // is not cached the way a success is.
  Gfx::SetSystemFactory(&RecordingFactory);
  EXPECT_TRUE(VNX::GetAdapterInfo());
  EXPECT_EQ(VNX::GetAdapterDescription(), "Later card");
}

// An adapter whose queries fail still counts as present. Only the record of the failing call
// becomes zeros: the shader version 0x300 survives a failed identifier query, and the description
// survives a failed caps query.
TEST_F(AdapterTest, FailingQueriesLoadZeroRecords) {
  g_profile.vendorId = 0x1234;
  g_profile.description = "Hidden";
  g_profile.failCall = "GetAdapterIdentifier";
  VNX::SetHardwareHashVersion(MakeVersion("1.2.345.0"));
  ASSERT_TRUE(VNX::GetAdapterInfo());
  EXPECT_EQ(VNX::GetAdapterDescription(), "");
  // The profile's vendor 0x1234 must not show up here, as its query failed.
  EXPECT_EQ(VNX::GetHardwareHash(), 0x0000013Cu) << "zeros and the version numbers";
  EXPECT_EQ(VNX::GetAdapterPixelShaderVersion(), 0x300u);

  VNX::ResetAdapterInfo();
  g_profile.failCall = "GetDeviceCaps";
  ASSERT_TRUE(VNX::GetAdapterInfo());
  EXPECT_EQ(VNX::GetAdapterDescription(), "Hidden");
  EXPECT_EQ(VNX::GetAdapterPixelShaderVersion(), 0u);
  EXPECT_EQ(VNX::GetAdapterVertexShaderVersion(), 0u);
}

TEST_F(AdapterTest, InformationComesFromTheProfile) {
  g_profile.description = "Test card";
  g_profile.pixelShaderVersion = Gfx::PixelShaderVersion(2, 0);
  g_profile.vertexShaderVersion = Gfx::VertexShaderVersion(1, 1);
  g_profile.videoMemoryMB = 384;
  EXPECT_EQ(VNX::GetAdapterDescription(), "Test card");
  // The major version sits in the high byte and the minor in the low one, so 2.0 reads 0x200 and
  // 1.1 reads 0x101.
  EXPECT_EQ(VNX::GetAdapterPixelShaderVersion(), 0x200u);
  EXPECT_EQ(VNX::GetAdapterVertexShaderVersion(), 0x101u);
  EXPECT_EQ(VNX::GetShaderVersion(), 0x200u);
  EXPECT_EQ(VNX::GetDxDiagVideoMemory(), 384);
  // The shader version and the video memory are read afresh; the cache is not.
  g_profile.pixelShaderVersion = Gfx::PixelShaderVersion(1, 4);
  g_profile.videoMemoryMB = 0;
  g_profile.description = "Other card";
  EXPECT_EQ(VNX::GetShaderVersion(), 0x104u);
  EXPECT_EQ(VNX::GetDxDiagVideoMemory(), 0);
  EXPECT_EQ(VNX::GetAdapterPixelShaderVersion(), 0x200u);
  EXPECT_EQ(VNX::GetAdapterDescription(), "Test card");
}

// Both the vendor and the model in the description must match, in either letter case. The loop
// never resets the adapter cache, so each answer has to follow the current profile.
TEST_F(AdapterTest, NoInstancingAdapters) {
  struct Case {
    uint32_t vendor;
    const char* description;
    bool expected;
  } cases[] = {
      {0x1002, "RADEON 9200 SE", true}, {0x1002, "Radeon 9250", true},    {0x1002, "RADEON 9000 PRO", true},
      {0x10DE, "RADEON 9200 SE", false}, {0x1002, "RADEON 9600", false}, {0x1002, "", false},
  };
  for (const Case& c : cases) {
    g_profile.vendorId = c.vendor;
    g_profile.description = c.description;
    EXPECT_EQ(VNX::IsNoInstancingAdapter(), c.expected) << std::hex << c.vendor << " " << c.description;
  }
}

// The real adapter behind EGL surfaceless: Mesa's software renderer in the
// test environment.
TEST(AdapterGL, DescriptionHashAndClassOfTheRealAdapter) {
  // The final 0 keeps a value already set in the environment. The call comes before the first
  // system is made, so the software renderer can pick it up when it starts.
  setenv("LP_NUM_THREADS", "2", 0);
  // This test has no fixture, so it clears the factory and the caches itself, here and at its end.
  // A null factory selects the real back-end.
  Gfx::SetSystemFactory(nullptr);
  VNX::ResetAdapterInfo();
  VNX::ResetRenderSettings();
  VNX::SetHardwareHashVersion(MakeVersion("1.1.118.0"));
  if (!VNX::GetAdapterInfo()) GTEST_SKIP() << "no EGL surfaceless: " << Gfx::GetCreateSystemError();

  // A second system, made directly, gives an independent reading to compare with the cached
  // description. The test owns it and has to release it.
  Gfx::System* system = Gfx::CreateSystem(nullptr);
  ASSERT_NE(system, nullptr);
  Gfx::AdapterIdentifier id;
  ASSERT_FALSE(Gfx::Failed(system->GetAdapterIdentifier(0, 0, &id)));
  system->Release();
  const std::string description = VNX::GetAdapterDescription();
  EXPECT_EQ(description, id.description);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // check.
  EXPECT_EQ(description.rfind("Mesa", 0), 0u) << description;
  if (description.find("llvmpipe") != std::string::npos) {
    EXPECT_EQ(id.vendorId, 0u) << "a software renderer has no PCI device";
    EXPECT_EQ(id.deviceId, 0u);
  }
  const uint8_t zero[16] = {};
  EXPECT_NE(std::memcmp(id.deviceIdentifier, zero, 16), 0) << "the driver's digest";

  EXPECT_EQ(VNX::GetAdapterPixelShaderVersion(), 0x300u);
  EXPECT_EQ(VNX::GetAdapterVertexShaderVersion(), 0x300u);
  EXPECT_STREQ(VNX::GetCurrentGpuClass().c_str(), "GPU_DX9");

  const QTK::u32 hash = VNX::GetHardwareHash();
  // This value is the result for a missing adapter, so a real one must not produce it.
  EXPECT_NE(hash, 0xFFFFFFFFu);
  VNX::ResetAdapterInfo();
  EXPECT_EQ(VNX::GetHardwareHash(), hash) << "a new query names the adapter alike";
  VNX::SetHardwareHashVersion(MakeVersion("1.1.119.0"));
  EXPECT_NE(VNX::GetHardwareHash(), hash) << "another build, another hash";
  EXPECT_GE(VNX::GetDxDiagVideoMemory(), 0);

  VNX::SetHardwareHashVersion(nullptr);
  VNX::ResetAdapterInfo();
  VNX::ResetRenderSettings();
}

}  // namespace
