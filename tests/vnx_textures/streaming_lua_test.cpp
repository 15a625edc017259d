// The scripts' table "DTM", the slot display's layout and colours, and the
// streaming slots across a device loss of the recording back-end.
#include <algorithm>
#include <memory>

#include "streaming_support.h"
#include "vnx/device/reRenderDevice.h"
#include "zmb/lua/luaBase.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

using namespace TexTest;
using VNX::CDynamicTextureManager;
namespace Var = VNX::Var;

namespace {

// Drives texture streaming from Lua chunks and compares the outcome with the streaming manager's
// own getters. The fixture opens the Lua state on top of the streaming fixture, registers the
// table "DTM" and replaces print, so that console output collects in a Lua list. Most tests set
// variables and files first and then call Start, since the slots are built from them. The slot
// display is checked through a drawing interface that records its calls. The device loss test uses
// the streaming fixture directly and builds its own render device.
class StreamingLua : public Streaming {
 protected:
  void SetUp() override {
    Streaming::SetUp();
    ZMB::LuaInit();
    L = ZMB::g_LuaState;
    VNX::RegisterLuaDtm(L);
    Run("printed = {} function print(s) printed[#printed + 1] = s end");
  }
  void TearDown() override {
    // Lua closes before the streaming fixture is taken down, the reverse of the order in SetUp.
    ZMB::LuaDone();
    Streaming::TearDown();
  }
  // Runs the chunk; its first result as text ("" for none).
  std::string Run(const std::string& chunk) {
    const int top = lua_gettop(L);
    EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), 0) << chunk;
    // A run-time error is returned as text and not asserted, so it shows up in a comparison with
    // the expected result.
    if (lua_pcall(L, 0, 1, 0) != 0) {
      const std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
      lua_settop(L, top);
      return "error: " + e;
    }
    // Nil becomes the empty text and numbers are converted; a value that Lua cannot turn into a
    // string, such as a boolean, gives "?".
    const std::string out = lua_isnil(L, -1) ? "" : lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, top);
    return out;
  }
  std::vector<std::string> Printed() {
    std::vector<std::string> lines;
    const std::string n = Run("return #printed");
    // Lua lists start at 1, and each line is fetched by a chunk of its own, because Run hands back
    // one value only.
    for (int i = 1; i <= std::stoi(n); ++i) lines.push_back(Run("return printed[" + std::to_string(i) + "]"));
    return lines;
  }
  lua_State* L = nullptr;
};

// One record serves all three kinds of call: a texture has colour 0, and a text has an empty box
// at the point where it is drawn.
struct DrawCall {
  char kind;  // 'r' rectangle, 't' texture, 's' text
  QTK::Box box;
  uint32_t colour;
  std::string text;
};

class RecordingDraw : public VNX::IStreamingDebugDraw {
 public:
  void DrawSolidRect(const QTK::Box& box, uint32_t colour) override { calls.push_back({'r', box, colour, ""}); }
  void DrawTextureRect(Gfx::Texture*, const QTK::Box& box) override { calls.push_back({'t', box, 0, ""}); }
  void DrawText(const char* text, const char*, uint32_t colour, const QTK::Point& at) override {
    calls.push_back({'s', QTK::Box(at, at), colour, text});
  }
  std::vector<DrawCall> calls;
};

}  // namespace

TEST_F(StreamingLua, SettingsRoundTripAndChangeTheStreaming) {
  Start();
  EXPECT_EQ(Run("return DTM.GetPriorityBoost()"), "170");
  Run("DTM.SetPriorityBoost(250)");
  EXPECT_EQ(Run("return DTM.GetPriorityBoost()"), "250");
  Run("DTM.SetPriorityBoost(0)");
  const int32_t id = Streamed("tex/a.dds", 256);
  // Three frames of clear need would normally start a load; with a boost of 0 the texture must be
  // neither loading nor resident.
  for (int i = 0; i < 3; ++i) Frame({{id, 100.0f}});
  EXPECT_EQ(Dtm().GetLoadingSlotOfTexture(id), -1);
  EXPECT_EQ(Dtm().GetSlotOfTexture(id), -1) << "a boost of 0 streams nothing";
  Run("DTM.SetPriorityBoost(170)");

  EXPECT_EQ(Run("return DTM.GetSlotLevels()"), "5");
  // With equal smallest and largest sizes a single slot level remains.
  Var::DTM_min_size.Set(256);
  Var::DTM_max_size.Set(256);
  EXPECT_EQ(Run("return DTM.GetSlotLevels()"), "1");
  ResetStreamingVars();

  Run("DTM.SetDecay(100) DTM.SetReloadDelay(250) DTM.SetAccurate(false) DTM.EnableStatsRecord(true)");
  // Scripts give the decay in percent, so 100 is stored as 1.0.
  EXPECT_EQ(Dtm().GetDecay(), 1.0f);
  EXPECT_EQ(Dtm().GetReloadDelay(), 250);
  EXPECT_FALSE(CDynamicTextureManager::GetAccurate());
  EXPECT_TRUE(Dtm().GetStatsRecord());
  Run("DTM.SetAccurate(true) DTM.UseAsyncReader(true)");
  EXPECT_TRUE(VNX::GetUseAsyncReader());
  Run("DTM.UseAsyncReader(false) DTM.SetClampError(true)");
  EXPECT_FALSE(VNX::GetUseAsyncReader());
  EXPECT_TRUE(VNX::TextureManager::Get()->clampError);

  // A wrong argument changes nothing.
  Run("DTM.SetDecay('x') DTM.SetDecay() DTM.ForceFallbacks(1)");
  EXPECT_EQ(Dtm().GetDecay(), 1.0f);

  // Decay 1 keeps a slot's priority, decay 0 follows the frame's request.
  ASSERT_GT(FramesUntilResident(id, 100.0f), 0);
  const int32_t slot = Dtm().GetSlotOfTexture(id);
  Frame({{id, 40.0f}});
  // The frame asked for 40, but with a decay of 1 the old 100 does not fall. With 0 the priority
  // drops to 40 in one frame.
  EXPECT_EQ(Dtm().GetSlots()[size_t(slot)].priority, 100.0f);
  Run("DTM.SetDecay(0)");
  Frame({{id, 40.0f}});
  EXPECT_EQ(Dtm().GetSlots()[size_t(slot)].priority, 40.0f);

  Run("DTM.Enable(false)");
  EXPECT_FALSE(VNX::TextureManager::IsDTMEnabled());
  Run("DTM.Enable(true)");
  EXPECT_TRUE(VNX::TextureManager::IsDTMEnabled());
}

TEST_F(StreamingLua, DebugTextureModes) {
  Write("common/ui/system/white.dds", SolidDds(4, 4, 0xFFFFFFFF));
  Start();
  const int32_t id = Streamed("tex/a.dds", 256);
  struct Case {
    const char* mode;
    bool on;
    int32_t debugMode;
  } const cases[] = {{"acc", true, 1}, {"off", false, 0}, {"size", true, 0}, {"xyz", true, 0}};
  for (const Case& c : cases) {
    Run(std::string("DTM.SetDebugTextures('") + c.mode + "')");
    EXPECT_EQ(Dtm().GetDebugTextures(), c.on) << c.mode;
    EXPECT_EQ(Dtm().GetDebugMode(), c.debugMode) << c.mode;
    Gfx::BaseTexture* shown = VNX::TextureManager::GetD3DTexture(id);
    // Looked up after the texture request, since the white texture may not be registered before a
    // debug mode has needed it.
    const int32_t white = Table().FindRequested("common/ui/system/white.dds");
    if (c.on) {
      ASSERT_NE(white, -1) << c.mode;
      EXPECT_EQ(shown, Table().GetTexture(white)) << c.mode;
    } else {
      EXPECT_TRUE(white == -1 || shown != Table().GetTexture(white)) << c.mode;
    }
  }
}

TEST_F(StreamingLua, ResetAndAVariableChangeRebuildOnceAtTheNextPass) {
  Start();
  EXPECT_FALSE(CDynamicTextureManager::IsRebuildRequested());
  Run("DTM.Reset()");
  Var::DTM_num[SizeIndex(512)].Set(4);
  // The reset and this notification raise the same request, so the loop below must rebuild once
  // and not twice.
  VNX::OnDtmVarChanged(Var::DTM_num[SizeIndex(512)]);
  // The application's main loop, two passes.
  int rebuilds = 0;
  for (int pass = 0; pass < 2; ++pass)
    if (CDynamicTextureManager::IsRebuildRequested()) {
      Dtm().CreateSlots();
      ++rebuilds;
    }
  EXPECT_EQ(rebuilds, 1);
  // The count of 4 is shared evenly between the two slot formats.
  EXPECT_EQ(SlotCounts()[512], std::make_pair(2, 2));
}

TEST_F(StreamingLua, CountFormatsAndTexNamePrintThroughTheConsole) {
  // The error texture (id 0) is DXT5 here, so the 32-bit count is only ours.
  Write(VNX::kErrorTextureName, DdsFile(PatternImage(kPixDXT5, 4, 4, 3)));
  Start();
  for (const char* name : {"t/a.dds", "t/b.dds", "t/c.dds"}) Streamed(name, 64, kPixDXT1);
  for (const char* name : {"t/d.dds", "t/e.dds"}) Streamed(name, 64, kPixA8R8G8B8);
  Run("DTM.CountFormats()");
  std::vector<std::string> lines = Printed();
  // The order in which the formats are printed is not part of what is tested.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"argb32 = 2", "dxt1 = 3", "dxt5 = 1"}));

  Run("printed = {}");
  // The name holds both kinds of quote and a closing long bracket, each of which would end a Lua
  // string early if the name were pasted into a chunk unescaped.
  const std::string quoted = "t/it's \"q\"]].dds";
  const int32_t id = Streamed(quoted, 64);
  Run("DTM.TexName(" + std::to_string(id) + ") DTM.TexName(9999) DTM.TexName(-1)");
  // The ids 9999 and -1 print nothing, so one line is all that may appear.
  EXPECT_EQ(Printed(), (std::vector<std::string>{"texid " + std::to_string(id) + ": " + quoted + " (" + quoted + ")"}));

  Run("DTM.Uncache('t/a.dds')");
  // Uncaching puts the texture in the release queue, where it is still waiting.
  EXPECT_EQ(Dtm().GetReleaseQueueLength(), 1u);
}

TEST_F(StreamingLua, SlotDisplayLaysCellsOutAndColoursThem) {
  RecordingDraw draw;
  VNX::SetStreamingDebugDraw(&draw);
  Var::DTM_num[SizeIndex(256)].Set(10);
  Start();
  struct Case {
    int32_t w, h, cell, perRow;
  } const cases[] = {{400, 100, 32, 10}, {200, 400, 58, 3}};
  for (const Case& c : cases) {
    draw.calls.clear();
    Dtm().DrawDebugInfo(QTK::Box(QTK::Point(10, 20), QTK::Point(10 + c.w, 20 + c.h)), 256);
    ASSERT_FALSE(draw.calls.empty());
    EXPECT_EQ(draw.calls[0].colour, 0xBF000000u);
    // Per slot: frame, inside, priority, id.
    ASSERT_EQ(draw.calls.size(), 1u + 10u * 4u) << c.w;
    for (int i = 0; i < 10; ++i) {
      // Call 0 is the background, so slot i owns the calls 1 + 4i to 4 + 4i, and its inside is the
      // second of them.
      const DrawCall& inner = draw.calls[size_t(2 + i * 4)];
      // The origin 10, 20 plus a margin of 4. In the second case slot 4 stands in column 1 of row
      // 1, at x = 14 + 66 = 80 and y = 24 + 80 = 104.
      const int32_t x = 14 + (i % c.perRow) * (c.cell + 8), y = 24 + (i / c.perRow) * (c.cell + 22);
      EXPECT_EQ(inner.box.min, QTK::Point(x, y)) << c.w << " slot " << i;
      EXPECT_EQ(inner.box.max, QTK::Point(x + c.cell, y + c.cell)) << c.w << " slot " << i;
      EXPECT_EQ(inner.colour, 0xFF000000u);
      EXPECT_EQ(draw.calls[size_t(3 + i * 4)].text, "0.0");
      EXPECT_EQ(draw.calls[size_t(3 + i * 4)].colour, 0xFFFFFFFFu);
      EXPECT_EQ(draw.calls[size_t(4 + i * 4)].text, "-1");
    }
  }
  // Frame colours: DXT1 violet, DXT5 blue; a loading slot red inside, then a
  // resident one with its texture and the need colour.
  // The first pass makes the five DXT1 slots of the level before its DXT5 ones.
  EXPECT_EQ(draw.calls[1].colour, 0xBF7F00FFu);
  // Slot 9 is the last of the ten and lies in the DXT5 half.
  EXPECT_EQ(draw.calls[1 + 9 * 4].colour, 0xBF0000FFu);
  const int32_t id = Streamed("tex/a.dds", 256);
  // One frame is enough to begin the load, so the slot is drawn in its loading state before the
  // texture is resident.
  Frame({{id, 100.0f}});
  draw.calls.clear();
  Dtm().DrawDebugInfo(QTK::Box(QTK::Point(0, 0), QTK::Point(400, 100)), 256);
  bool sawLoading = false;
  for (const DrawCall& call : draw.calls) sawLoading = sawLoading || call.colour == 0xFFFF0000u;
  EXPECT_TRUE(sawLoading);
  ASSERT_GT(FramesUntilResident(id, 100.0f), 0);
  draw.calls.clear();
  Dtm().DrawDebugInfo(QTK::Box(QTK::Point(0, 0), QTK::Point(400, 100)), 256);
  size_t textures = 0, equal = 0;
  for (const DrawCall& call : draw.calls) {
    if (call.kind == 't') ++textures;
    if (call.kind == 's' && call.colour == 0xFFFFFF3Fu) ++equal;
  }
  EXPECT_EQ(textures, 1u);
  EXPECT_EQ(equal, 1u) << "the resident slot is the size its texture needs";
  // A size without slots draws only the background.
  draw.calls.clear();
  Dtm().DrawDebugInfo(QTK::Box(QTK::Point(0, 0), QTK::Point(400, 100)), 32);
  EXPECT_EQ(draw.calls.size(), 1u);
  // The display holds a pointer to a local object, so it must be cleared before the test returns.
  VNX::SetStreamingDebugDraw(nullptr);
}

namespace {

// The factory is handed over as a plain function address and can carry no state, so its profile is
// a global.
Gfx::Profile g_lossProfile;
Gfx::System* LossFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(g_lossProfile, &s);
  return s;
}

}  // namespace

TEST_F(Streaming, AfterADeviceResetEveryResidentTextureIsReadAgainIntoItsSlot) {
  // Set before Init, so that the render device is made on the recording system.
  Gfx::SetSystemFactory(&LossFactory);
  auto device = std::make_unique<VNX::RenderDevice>();
  ASSERT_TRUE(device->Init(16, 16, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60));
  VNX::TextureManager::Create(true);
  VNX::TextureManager::LoadAtlases();
  VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
  const int32_t a = Streamed("tex/a.dds", 256), b = Streamed("tex/b.dds", 128, kPixDXT5);
  // Six frames of steady need bring both textures into slots, which the asserts below require
  // before the loss is simulated.
  for (int i = 0; i < 6; ++i) Frame({{a, 100.0f}, {b, 100.0f}});
  const int32_t slotA = Dtm().GetSlotOfTexture(a), slotB = Dtm().GetSlotOfTexture(b);
  ASSERT_NE(slotA, -1);
  ASSERT_NE(slotB, -1);

  VNX::RenderDevice::GetDevice()->GetRecorder()->SimulateLoss(0, 0);
  EXPECT_TRUE(device->CheckDevice());
  // After the reset each texture is loading again into the slot it had, and the slots have new
  // device textures to receive the data.
  EXPECT_EQ(Dtm().GetLoadingSlotOfTexture(a), slotA);
  EXPECT_EQ(Dtm().GetLoadingSlotOfTexture(b), slotB);
  for (const auto& s : Dtm().GetSlots()) EXPECT_NE(s.texture, nullptr);
  for (int i = 0; i < 4; ++i) Frame({{a, 100.0f}, {b, 100.0f}});
  EXPECT_EQ(Dtm().GetSlotOfTexture(a), slotA);
  EXPECT_EQ(Dtm().GetSlotOfTexture(b), slotB);

  // The manager goes first, while the device on which its textures were made still exists.
  // Clearing the factory keeps later tests from using this one.
  VNX::TextureManager::Destroy();
  device.reset();
  Gfx::SetSystemFactory(nullptr);
}
