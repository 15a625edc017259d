// The shadow map's storage modes, rebuilds, targets, drawing, blur and
// statistics on the recording back-end, with capability profiles standing in
// for the adapters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsInterfaces.h"
#include "vnx/device/adapter/reRenderSettings.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx/math/vnxView.h"
#include "vnx/shader/reShader.h"
#include "vnx/shader/reShaderCache.h"
#include "vnx/shadow/reShadowmap.h"
#include "vnx/view/reRenderView.h"
#include "vnx_terrain/TerrainFixture.h"

namespace Gfx = Platform::Gfx;
using VNX::RenderDevice;
using VNX::RenderParams;
using VNX::Shadowmap;

namespace {

// The device reads this profile through RecordingFactory when it creates its system, so formats
// have to be in place before Start. Start itself changes nothing here but the description.
Gfx::Profile g_profile;
Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(g_profile, &s);
  return s;
}

// Collect is installed for both the error and the log echo, so errors and ordinary log lines end
// up in this one list, in the order they were written.
std::vector<std::string> g_lines;
void Collect(const char* text) { g_lines.emplace_back(text); }

// Opened in binary so the copied shader files keep their bytes, line ends included. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the hooks saw.
std::vector<int> g_hookPasses;
// The hooks are free functions with no context argument, so what they see goes into globals, which
// SetUp empties before each test.
std::vector<QTK::u32> g_terrainCulls;
void RecordHook(QTK::i32 pass) { g_hookPasses.push_back(pass); }
void RecordTerrain(VNX::RenderView&, QTK::u32 cull) { g_terrainCulls.push_back(cull); }
// The drawing test expects this same 2 to arrive in RecordTerrain, which shows that the map asks
// one hook for the cull mode and hands it to the other.
QTK::u32 TerrainCull() { return 2; }

// Gives each test a temp folder with copied shaders, a recording device and known variables. A
// test adjusts the variables and the profile first, then calls Start, then builds the map, because
// the map picks its mode when it is constructed.
class ShadowmapDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_tmp.Path());
    // The shaders are copied under their relative paths into the temp folder, which is the working
    // directory by now. A test can therefore delete one of them without touching the source tree.
    for (const char* f : {"shaders/VNX/ErrorShader.fx", "shaders/VNX/common.fh", "shaders/VNX/Shadowmap-blur.fx"}) {
      std::filesystem::create_directories(std::filesystem::path(f).parent_path());
      std::ofstream(f, std::ios::binary) << ReadWhole(std::string(VOSTREL_SOURCE_DIR) + "/data/" + f);
    }
    QTK::FS::Init(QTK::CreateOSFileSystem());
    g_profile = Gfx::Profile{};
    Gfx::SetSystemFactory(&RecordingFactory);
    g_lines.clear();
    g_hookPasses.clear();
    g_terrainCulls.clear();
    // The flags word is process-wide. It is kept here so that TearDown can put it back after bit 0
    // has been set for the test.
    m_saved = VNX::g_dcVNX.flags;
    VNX::g_dcVNX.flags |= 1u;
    QTK::Debug::SetConsoleEchoError(&Collect);
    QTK::Debug::SetConsoleEchoLog(&Collect);
    // Common starting point: a 64 x 64 map in the plain mode with shadows on and no blur. Tests
    // override single values from here.
    vars.Set(VNX::Var::ShadowmapSize, 64)
        .Set(VNX::Var::ShadowmapDepth, 0)
        .Set(VNX::Var::ShadowmapBlur, 0)
        .Set(VNX::Var::ForceFPSMap, 0)
        .Set(VNX::Var::Shadow_AllowATI, 0)
        .Set(VNX::Var::Shadowmap, 1)
        .Set(VNX::Var::UseShaderCache, 0);
  }
  // The order matters. The map goes first because it was built on the device, and the variable
  // change is applied while the device still exists. The global cache pointer is cleared before
  // the cache it points to is destroyed, and the device is deleted after everything that used it.
  void TearDown() override {
    map.reset();
    VNX::Var::Shadowmap.Set(0);
    // The device is null here when the test has already torn it down itself, as the mode test does
    // after its last row.
    if (device) VNX::ApplyChangedRenderVars();
    VNX::ReleaseShadowmapBlurShader();
    VNX::g_ShaderCache = nullptr;
    cache.reset();
    VNX::Shader::InitStateCache(nullptr);
    // The hooks are static, so without this the recording functions would still be installed for
    // the next test.
    Shadowmap::SetHooks({});
    delete device;
    Gfx::SetSystemFactory(nullptr);
    QTK::Debug::SetConsoleEchoError(nullptr);
    QTK::Debug::SetConsoleEchoLog(nullptr);
    VNX::g_dcVNX.flags = m_saved;
    QTK::FS::Done();
    // The working directory has to leave the temp folder before the fixture's members, m_tmp among
    // them, are destroyed.
    std::filesystem::current_path(m_cwd);
  }
  // The description plays the adapter name, which is one of the inputs to the mode choice. The
  // state cache and the shader cache are set up once the device exists, and the log is emptied
  // last, so later counts leave out the start-up lines.
  void Start(const char* description) {
    g_profile.description = description;
    device = new RenderDevice();
    ASSERT_TRUE(device->Init(64, 64, VNX::kDeviceDepth16 | VNX::kDeviceColor32, 60));
    VNX::Shader::InitStateCache(RenderDevice::GetDevice());
    cache = std::make_unique<VNX::ShaderCache>();
    cache->SetFolder("shaders/");
    VNX::g_ShaderCache = cache.get();
    VNX::ApplyChangedRenderVars();
    g_lines.clear();
  }
  Gfx::Recorder& Rec() { return *RenderDevice::GetDevice()->GetRecorder(); }
  // Counts lines that contain the text, not occurrences: each comparison adds 0 or 1, so a line
  // with the text twice still counts once.
  size_t Logged(const std::string& text) const {
    size_t n = 0;
    for (const std::string& l : g_lines) n += l.find(text) != std::string::npos;
    return n;
  }

  TempFolder m_tmp;
  std::filesystem::path m_cwd;
  QTK::u32 m_saved = 0;
  TerrainTest::Vars vars;
  // A plain pointer owned by the fixture. A test that deletes it must set it to null, or TearDown
  // would delete it a second time.
  RenderDevice* device = nullptr;
  std::unique_ptr<VNX::ShaderCache> cache;
  std::unique_ptr<Shadowmap> map;
};

}  // namespace

// Mode 0 is the plain projected id buffer, 1 the depth texture and 2 the float colour buffer. Each
// row builds a device and a map of its own, so no choice carries over from the row before.
TEST_F(ShadowmapDevice, TheModeFollowsTheAdapterAndTheVariables) {
  using F = std::vector<QTK::u32>;
  const F allTargets = {Gfx::kFmtA8R8G8B8, Gfx::kFmtX8R8G8B8, Gfx::kFmtR5G6B5, Gfx::kFmtR32F};
  const F noFloat = {Gfx::kFmtA8R8G8B8, Gfx::kFmtX8R8G8B8, Gfx::kFmtR5G6B5};
  const F allDepths = {Gfx::kFmtD16, Gfx::kFmtD24S8};
  const F d16 = {Gfx::kFmtD16};
  // The fields from targets to ati are inputs, the rest are expectations. depthAfter is the value
  // left in ShadowmapDepth: with no float target and D16 alone, a request of 1 ends in mode 0 and
  // the variable is written back to 0.
  struct Case {
    const char* name;
    const char* description;
    F targets, depths;
    int depth, force, ati;
    int mode;
    const char* line;
    bool forcedLine;
    int depthAfter;
    QTK::u32 colorFormat, depthKind;
  };
  // Neighbouring rows differ in little, so each isolates one input. Rows two and three share all
  // formats and variables, and the vendor name's case alone moves the result from mode 1 to mode
  // 2. Forcing float turns row two into mode 2 as well, unless R32F is missing from the targets.
  const Case cases[] = {
      {"no depth asked", "NVIDIA GeForce", allTargets, allDepths, 0, 0, 0, 0, "\tProjected id buffer\n", false, 0,
       Gfx::kFmtR5G6B5, 1},
      {"NVIDIA depth texture", "NVIDIA GeForce", allTargets, allDepths, 1, 0, 0, 1, "\tNV 24-bit depth texture\n",
       false, 1, Gfx::kFmtR5G6B5, 2},
      {"lower-case vendor is not NVIDIA", "nvidia geforce", allTargets, allDepths, 1, 0, 0, 2,
       "\t16-bit floating point color buffer, 16-bit depth buffer\n", false, 1, Gfx::kFmtR32F, 1},
      {"forced float", "NVIDIA GeForce", allTargets, allDepths, 1, 1, 0, 2,
       "\t16-bit floating point color buffer, 16-bit depth buffer\n", true, 1, Gfx::kFmtR32F, 1},
      {"forcing needs float support", "NVIDIA GeForce", noFloat, allDepths, 1, 1, 0, 1,
       "\tNV 24-bit depth texture\n", false, 1, Gfx::kFmtR5G6B5, 2},
      {"no depth texture, no float", "NVIDIA GeForce", noFloat, d16, 1, 0, 0, 0, "\tProjected id buffer\n", false,
       0, Gfx::kFmtR5G6B5, 1},
      {"vendor depth formats do not exist", "llvmpipe (LLVM 15.0.6, 256 bits)", allTargets, allDepths, 1, 0, 1, 2,
       "\t16-bit floating point color buffer, 16-bit depth buffer\n", false, 1, Gfx::kFmtR32F, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_profile = Gfx::Profile{};
    g_profile.renderTargetFormats = c.targets;
    g_profile.depthFormats = c.depths;
    TerrainTest::Vars local;
    local.Set(VNX::Var::ShadowmapDepth, c.depth)
        .Set(VNX::Var::ForceFPSMap, c.force)
        .Set(VNX::Var::Shadow_AllowATI, c.ati)
        .Set(VNX::Var::ShadowmapBlur, 1);
    Start(c.description);
    // Cleared after Start and before the map is built, so a flag found set further down can come
    // from nothing but the map's constructor.
    VNX::Var::ShadowmapBlur.changed.store(false);
    map = std::make_unique<Shadowmap>(device);
    EXPECT_EQ(map->GetMode(), c.mode);
    // The global follows the living map: it equals the mode here and is back at -1 once the map is
    // destroyed.
    EXPECT_EQ(VNX::g_ShadowTechnique, c.mode);
    EXPECT_EQ(Logged("[*] Shadowmap initialization...\n"), 1u);
    EXPECT_EQ(Logged("\t64 x 64\n"), 1u);
    EXPECT_EQ(Logged(c.line), 1u);
    EXPECT_EQ(Logged("\tFORCED!\n"), c.forcedLine ? 1u : 0u);
    EXPECT_EQ(VNX::Var::ShadowmapDepth.Get(), c.depthAfter);
    if (c.mode != 0) {
      // Blurring is for the plain mode only: the variable is turned off the
      // way a script would.
      EXPECT_EQ(VNX::Var::ShadowmapBlur.Get(), 0);
      EXPECT_TRUE(VNX::Var::ShadowmapBlur.changed.load());
      EXPECT_FALSE(map->IsBlurOn());
    }
    EXPECT_EQ(map->GetDesc().colorFormat, c.colorFormat);
    EXPECT_EQ(map->GetDesc().depthKind, c.depthKind);
    // The described depth format is D16 in all rows, even where the log speaks of a 24-bit depth
    // texture. What sets that mode apart in the description is depthKind 2.
    EXPECT_EQ(map->GetDesc().depthFormat, QTK::u32(Gfx::kFmtD16));
    // Id 0 is the target the device draws to by default and -1 stands for no target, so a target
    // of the map's own must be above 0.
    ASSERT_GT(map->GetShadowTarget(), 0);
    QTK::u32 w = 0, h = 0;
    RenderDevice::GetRenderTargetSize(map->GetShadowTarget(), w, h);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 64u);
    if (c.depthKind == 2) {
      EXPECT_NE(RenderDevice::GetRenderTargetDepthTexture(map->GetShadowTarget()), nullptr);
    }
    // Same order as in TearDown, repeated here so that the next row can start a fresh device. The
    // null at the end keeps TearDown from deleting this one again.
    map.reset();
    EXPECT_EQ(VNX::g_ShadowTechnique, -1);
    VNX::ReleaseShadowmapBlurShader();
    VNX::g_ShaderCache = nullptr;
    cache.reset();
    VNX::Shader::InitStateCache(nullptr);
    delete device;
    device = nullptr;
  }
}

TEST_F(ShadowmapDevice, RebuildsOnlyAfterAChangeOrADeviceReset) {
  Start("NVIDIA GeForce");
  map = std::make_unique<Shadowmap>(device);
  const int target = map->GetShadowTarget();
  ASSERT_GT(target, 0);
  // Taken after the first build, so the checks below see just the reloads caused by later changes:
  // none for a new size, one for a new mode.
  const QTK::i32 reloads = VNX::GetShaderReloadCounter();
  // Unchanged: nothing happens and nothing is logged.
  g_lines.clear();
  for (int i = 0; i < 3; ++i) map->Init(false);
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(map->GetShadowTarget(), target);
  // A blur switch alone waits for the next rebuild.
  VNX::Var::ShadowmapBlur.Set(1);
  map->Init(false);
  EXPECT_TRUE(g_lines.empty());
  EXPECT_FALSE(map->IsBlurOn());
  VNX::Var::ShadowmapBlur.Set(0);
  // A device reset rebuilds the targets and logs again.
  Rec().SimulateLoss(1, 0);
  // The first check after the loss has to fail. The loop then polls until the device reports
  // itself usable, and only then is the map asked to rebuild.
  EXPECT_FALSE(device->CheckDevice());
  while (!device->CheckDevice()) {
  }
  map->Init(false);
  EXPECT_EQ(Logged("[*] Shadowmap initialization...\n"), 1u);
  EXPECT_GT(map->GetShadowTarget(), 0);
  g_lines.clear();
  // A second call stays silent, which shows that the rebuild has used up the reset and does not
  // repeat on each Init.
  map->Init(false);
  EXPECT_TRUE(g_lines.empty());
  // A new size rebuilds at that size.
  VNX::Var::ShadowmapSize.Set(32);
  map->Init(false);
  EXPECT_EQ(Logged("\t32 x 32\n"), 1u);
  QTK::u32 w = 0, h = 0;
  RenderDevice::GetRenderTargetSize(map->GetShadowTarget(), w, h);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(VNX::GetShaderReloadCounter(), reloads);
  // Switching the depth request changes the mode's define: the shaders reload.
  VNX::Var::ShadowmapDepth.Set(1);
  // The request moves this adapter from mode 0 to mode 1 in a single Init call, without building a
  // new map.
  map->Init(false);
  EXPECT_EQ(map->GetMode(), 1);
  EXPECT_EQ(VNX::GetShaderReloadCounter(), reloads + 1);
  // Size 0: no target at all.
  VNX::Var::ShadowmapSize.Set(0);
  map->Init(false);
  EXPECT_EQ(map->GetShadowTarget(), -1);
  EXPECT_EQ(map->GetBlurredTarget(), -1);
}

TEST_F(ShadowmapDevice, DrawingClearsCallsTheHooksAndComesBack) {
  Start("Recording device");
  map = std::make_unique<Shadowmap>(device);
  VNX::ShadowmapHooks hooks;
  hooks.callRenderHooks = &RecordHook;
  hooks.drawTerrainCasters = &RecordTerrain;
  hooks.terrainCullMode = &TerrainCull;
  Shadowmap::SetHooks(hooks);
  VNX::RenderView view;
  // clear is the exact call text expected from the recorder, and terrainCalls is how often the
  // terrain hook must run, 0 or 1.
  struct Case {
    const char* name;
    int depth, noTerrain, fromTerrain;
    const char* clear;
    size_t terrainCalls;
  };
  // Terrain has opposite defaults in the two modes. The plain mode draws it unless
  // Shadow_NoTerrain is set, while the float mode leaves it out unless ShadowFromTerrain is set.
  const Case cases[] = {
      {"plain mode", 0, 0, 0, "Clear 3 ffffffff 1 0", 1},
      {"plain mode without terrain", 0, 1, 0, "Clear 3 ffffffff 1 0", 0},
      {"float mode", 1, 0, 0, "Clear 3 ffffffff 1 0", 0},
      {"float mode with terrain", 1, 0, 1, "Clear 3 ffffffff 1 0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerrainTest::Vars local;
    local.Set(VNX::Var::ShadowmapDepth, c.depth)
        .Set(VNX::Var::Shadow_NoTerrain, c.noTerrain)
        .Set(VNX::Var::ShadowFromTerrain, c.fromTerrain);
    // All rows share one map, so Init has to pick up the changed depth request before drawing. The
    // recorded calls are cleared after it, to keep any rebuild out of the count.
    map->Init(false);
    g_hookPasses.clear();
    g_terrainCulls.clear();
    // Target 0 is bound beforehand so that the check after Render proves the map put the previous
    // target back.
    RenderDevice::SetRenderTarget(0);
    Rec().calls.clear();
    map->Render(view);
    EXPECT_EQ(Rec().CountCalls(c.clear), 1u);
    // Comparing the whole vector fixes the order too: pass 3 comes before pass 4, and neither is
    // repeated.
    EXPECT_EQ(g_hookPasses, (std::vector<int>{3, 4}));
    EXPECT_EQ(g_terrainCulls.size(), c.terrainCalls);
    if (!g_terrainCulls.empty()) {
      EXPECT_EQ(g_terrainCulls[0], 2u);
    }
    EXPECT_EQ(VNX::GetCurrentRenderTargetId(), 0);
    EXPECT_EQ(view.params->GetShadowMapTexture(), RenderDevice::GetRenderTargetTexture(map->GetShadowTarget()));
  }
  // The depth texture mode clears depth only and publishes the depth texture.
  map.reset();
  // A new device is needed because the adapter name decides whether the depth texture mode is
  // available, and that name is fixed at Start. The map was released first since it uses the old
  // device.
  delete device;
  device = nullptr;
  VNX::g_ShaderCache = nullptr;
  cache.reset();
  VNX::Shader::InitStateCache(nullptr);
  vars.Set(VNX::Var::ShadowmapDepth, 1);
  Start("NVIDIA GeForce");
  map = std::make_unique<Shadowmap>(device);
  ASSERT_EQ(map->GetMode(), 1);
  g_terrainCulls.clear();
  Rec().calls.clear();
  map->Render(view);
  EXPECT_EQ(Rec().CountCalls("Clear 2 ffffffff 1 0"), 1u);
  EXPECT_TRUE(g_terrainCulls.empty());
  EXPECT_EQ(view.params->GetShadowMapTexture(),
            RenderDevice::GetRenderTargetDepthTexture(map->GetShadowTarget()));
}

TEST_F(ShadowmapDevice, NothingIsDrawnOrReportedWhileShadowsAreOff) {
  Start("Recording device");
  map = std::make_unique<Shadowmap>(device);
  VNX::RenderParams camera;
  // The map keeps the pointer and reads through it later: the camera placed further down shows up
  // in the statistics without a second call.
  map->SetCameraParams(&camera);
  VNX::RenderView view;
  // No camera placed yet: no statistics.
  EXPECT_EQ(map->GetStats(1.0f, 10), "");
  VNX::View placed;
  placed.frame.position = {1, 2, 3};
  camera.SetCamera(placed);
  // Frames = 0 gives 0.00 ray tests per frame (the cull mode is the last
  // fitted one, process-wide).
  const std::string line = map->GetStats(1.0f, 0);
  // Searching backwards from position 0 can match nowhere but at the start, so this tests the
  // prefix. The cull name after it is left open.
  EXPECT_EQ(line.rfind("SwMap: 0.00 int, cull: ", 0), 0u) << line;
  EXPECT_NE(line.find(", VisPts: 0\n"), std::string::npos) << line;
  VNX::Var::Shadowmap.Set(0);
  VNX::ApplyChangedRenderVars();
  Rec().calls.clear();
  map->Render(view);
  EXPECT_TRUE(Rec().calls.empty());
  EXPECT_EQ(map->GetStats(1.0f, 10), "");
  // Size 0: no target, and the drawing does nothing even with shadows on;
  // the view's block lets go of the texture published before.
  VNX::Var::Shadowmap.Set(1);
  VNX::ApplyChangedRenderVars();
  map->Render(view);
  // Asserts that a texture is really published at this point. Without it, the null check at the
  // end could pass on a view that had never received one.
  EXPECT_NE(view.params->GetShadowMapTexture(), nullptr);
  VNX::Var::ShadowmapSize.Set(0);
  map->Init(false);
  Rec().calls.clear();
  map->Render(view);
  EXPECT_TRUE(Rec().calls.empty());
  EXPECT_EQ(view.params->GetShadowMapTexture(), nullptr);
}

TEST_F(ShadowmapDevice, TheBlurRunsTwoPassesThroughItsOwnTarget) {
  // Set before the map is built, because a blur switch on its own does not make an existing map
  // rebuild.
  vars.Set(VNX::Var::ShadowmapBlur, 1);
  Start("Recording device");
  map = std::make_unique<Shadowmap>(device);
  ASSERT_TRUE(map->IsBlurOn());
  ASSERT_GT(map->GetBlurredTarget(), 0);
  EXPECT_EQ(VNX::GetRenderTarget(map->GetBlurredTarget())->desc.depthKind, 0u);
  EXPECT_EQ(VNX::GetRenderTarget(map->GetBlurredTarget())->desc.name, "shadowmap blurred");
  ASSERT_NE(VNX::GetShadowmapBlurShader(), nullptr);
  VNX::RenderView view;
  Rec().calls.clear();
  map->Render(view);
  // One identical draw call per pass, so two passes give a count of two.
  EXPECT_EQ(Rec().CountCalls("DrawPrimitiveUP 5 2 12"), 2u);
  EXPECT_EQ(VNX::GetCurrentRenderTargetId(), 0);
}

TEST_F(ShadowmapDevice, AMissingBlurEffectTurnsTheBlurOff) {
  // Removes the temp folder's copy before Start, so the effect is already gone when the map first
  // asks for it.
  std::filesystem::remove("shaders/VNX/Shadowmap-blur.fx");
  vars.Set(VNX::Var::ShadowmapBlur, 1);
  Start("Recording device");
  map = std::make_unique<Shadowmap>(device);
  EXPECT_EQ(Logged("Unable to load Shadowmap blurring shader!"), 1u);
  EXPECT_FALSE(map->IsBlurOn());
  EXPECT_EQ(map->GetBlurredTarget(), -1);
  // The failure is written back to the variable as well, so a later rebuild does not ask for the
  // blur again by itself.
  EXPECT_EQ(VNX::Var::ShadowmapBlur.Get(), 0);
  EXPECT_EQ(VNX::GetShadowmapBlurShader(), nullptr);
}
