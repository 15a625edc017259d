// Display modes, the device table and check, detail presets and the render
// scripts' hooks.
#include "zmb_app_options/fixture.h"

namespace ZMB::Test {
namespace {

// Checks the display-mode list, the device record, the detail presets and the script calls for
// video modes, with the fixture's display, adapter and request receiver standing in for the
// machine. A test sets these up or writes scripts and an options file, calls the C++ function or
// runs Lua, then compares getters, Lua globals or the stored ini. Modes must be set before
// EnumDisplayModes, and scripts installed before LoadOptions, because the lists are built in those
// calls. C++ indexes start at 0 and script indexes at 1, so the same record shows up under two
// numbers.
struct ModeCase {
  const char* name;
  std::vector<SystemDisplayMode> modes;
  SystemDisplayMode current;
  std::vector<std::vector<i32>> expected;  // width, height, bits, rates...
};

// Each expected row is width, height and bits followed by the rates, so one comparison covers
// filtering, merging and order. In the merge case 60, 75 and 60 Hz become one row ending in 60,
// 75; the current 800x600 mode is below the minimum and adds nothing.
TEST_F(OptionsTest, DisplayModesFilterMergeAndSort) {
  const std::vector<ModeCase> cases = {
      {"16 bits only", {{1024, 768, 16, 60}}, {1024, 768, 16, 60}, {}},
      {"equal modes merge their rates",
       {{1280, 1024, 32, 60}, {1280, 1024, 32, 75}, {1280, 1024, 32, 60}},
       {800, 600, 32, 60},
       {{1280, 1024, 32, 60, 75}}},
      {"24 bits before 32, then width, then height",
       {{1024, 768, 32, 60}, {1600, 1200, 24, 60}, {1024, 800, 32, 60}, {1024, 768, 24, 70}, {1280, 720, 32, 60}},
       {640, 480, 32, 60},
       {{1024, 768, 24, 70}, {1600, 1200, 24, 60}, {1024, 768, 32, 60}, {1024, 800, 32, 60}}},
      {"current settings count and rates sort", {{1280, 1024, 32, 85}}, {1280, 1024, 32, 60},
       {{1280, 1024, 32, 60, 85}}},
      {"too small in one direction", {{1024, 700, 32, 60}, {900, 800, 32, 60}}, {640, 480, 32, 60}, {}},
  };
  for (const ModeCase& c : cases) {
    display.modes = c.modes;
    display.current = c.current;
    // A mode must reach both minimums and have a listed depth: 1024x700 fails on height, 900x800
    // on width. The order {32, 24} does not set the sort order, since 24-bit rows still come
    // first. Each call replaces the former list, or the last case could not be empty after the one
    // before it.
    EnumDisplayModes(1024, 768, {32, 24});
    std::vector<std::vector<i32>> got;
    for (const DisplayMode& m : GetDisplayModes()) {
      std::vector<i32> row = {m.width, m.height, m.bits};
      row.insert(row.end(), m.refreshRates.begin(), m.refreshRates.end());
      got.push_back(row);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
  display.modes = {{1280, 1024, 32, 60}};
  // An empty depth list accepts no mode, even one that is large enough.
  EnumDisplayModes(1024, 768, {});
  EXPECT_TRUE(GetDisplayModes().empty());
}

TEST_F(OptionsTest, CurrentDisplayModeAndScriptTables) {
  // Sorted, this gives 1280x1024x24 at index 0, 1024x768x32 at 1 and 1280x1024x32 with rates {60,
  // 75} at 2. The current 75 Hz is therefore record 2, rate 1, which the scripts see as 3 and 2.
  display.modes = {{1280, 1024, 32, 60}, {1280, 1024, 32, 75}, {1024, 768, 32, 60}, {1280, 1024, 24, 60}};
  display.current = {1280, 1024, 32, 75};
  EnumDisplayModes(1024, 768, {32, 24});
  i32 refresh = -1;
  EXPECT_EQ(FindCurrentDisplayMode(refresh), 2);
  EXPECT_EQ(refresh, 1);
  Run("local m, r = options.GetCurResolutionAndRefresh() mode, rate = m, r");
  EXPECT_EQ(GlobalInt("mode"), 3);
  EXPECT_EQ(GlobalInt("rate"), 2);

  // A current mode that is not listed reads as the first record.
  display.current = {1920, 1080, 32, 60};
  EXPECT_EQ(FindCurrentDisplayMode(refresh), 0);
  EXPECT_EQ(refresh, 0);
  // Size and depth still match record 2, but 50 Hz is not among its rates, so only the rate falls
  // back to index 0. The list is not enumerated again here, which is why 50 was not merged into
  // it.
  display.current = {1280, 1024, 32, 50};
  EXPECT_EQ(FindCurrentDisplayMode(refresh), 2);
  EXPECT_EQ(refresh, 0);
  display.currentReadable = false;
  EXPECT_EQ(FindCurrentDisplayMode(refresh), 0);

  // Packing both rates into one number checks their order too: 60 * 1000 + 75 = 60075.
  Run("local t = options.GetResolutions() n = #t w = t[3].width h = t[3].height b = t[1].bits "
      "r = t[3].refresh_rates[1] * 1000 + t[3].refresh_rates[2]");
  EXPECT_EQ(GlobalInt("n"), 3);
  EXPECT_EQ(GlobalInt("w"), 1280);
  EXPECT_EQ(GlobalInt("h"), 1024);
  EXPECT_EQ(GlobalInt("b"), 24);
  EXPECT_EQ(GlobalInt("r"), 60075);
}

TEST_F(OptionsTest, DeviceCheckRecordsTheMachineOnce) {
  display.current = {1920, 1080, 32, 75};
  PushDeviceInfo(L);
  lua_setglobal(L, "device");
  Run("gpu = device.gpu vm = device.videomem vs = device.vertexshader dx = device.desktop_x "
      "dy = device.desktop_y hz = device.desktop_hz mhz = type(device.cpuMhz) name = type(device.cpuName)");
  EXPECT_EQ(GlobalString("gpu"), "Test Adapter 9000");
  EXPECT_EQ(GlobalInt("vm"), 512);
  EXPECT_EQ(GlobalInt("vs"), 0x0300);
  EXPECT_EQ(GlobalInt("dx"), 1920);
  EXPECT_EQ(GlobalInt("dy"), 1080);
  EXPECT_EQ(GlobalInt("hz"), 75);
  EXPECT_EQ(GlobalString("mhz"), "number");
  EXPECT_EQ(GlobalString("name"), "string");
  EXPECT_TRUE(IsAutoConfigure());
  RCPtr<QTK::IIni> ini = Options();
  // GetInt gives a signed value while the hash is unsigned, so the cast compares the bits.
  EXPECT_EQ(static_cast<u32>(ini->GetInt("Device", "ID")), 0x12345678u);
  EXPECT_EQ(ini->GetInt("Device", "VideoMem"), 512);
  EXPECT_TRUE(ini->HasKey("Device", "CPUName"));

  // Later checks read the record and no longer clear the flag nor write.
  adapter.videoMemory = 64;
  PushDeviceInfo(L);
  // PushDeviceInfo leaves its table on top of the stack. The adapter now reports 64, so 512 can
  // only come from the record; the pop of two removes the value and the table.
  lua_getfield(L, -1, "videomem");
  EXPECT_EQ(lua_tointeger(L, -1), 512);
  lua_pop(L, 2);
  EXPECT_TRUE(IsAutoConfigure());

  // No adapter: empty description, no shader versions.
  adapter.present = false;
  g_SafeMode = true;
  PushDeviceInfo(L);
  lua_setglobal(L, "device");
  Run("gpu = device.gpu vm = device.videomem ps = device.pixelshader");
  EXPECT_EQ(GlobalString("gpu"), "");
  // The options file still records 512 here, yet without an adapter and in safe mode the table
  // gives 128.
  EXPECT_EQ(GlobalInt("vm"), 128);
  EXPECT_EQ(GlobalInt("ps"), 0);
}

TEST_F(OptionsTest, FirstDeviceCheckOnAKnownMachineClearsAutoConfigure) {
  // 305419896 is 0x12345678, the hash the fake adapter gives, so the record counts as this
  // machine's. Its 1024 differs from the adapter's 512, which shows where the value was read.
  WriteFile(kOptionsPath, "[Device]\nID=305419896\nVideoMem=1024\nCPUMHz=3000\nCPUName=Test CPU\n");
  // Set by hand so that the false at the end can only come from the check itself.
  SetAutoConfigure(true);
  PushDeviceInfo(L);
  lua_getfield(L, -1, "cpuName");
  EXPECT_STREQ(lua_tostring(L, -1), "Test CPU");
  // The name string now lies on top, so the table has moved to -2. The later pop of three takes
  // both values and the table.
  lua_getfield(L, -2, "videomem");
  EXPECT_EQ(lua_tointeger(L, -1), 1024);
  lua_pop(L, 3);
  EXPECT_FALSE(IsAutoConfigure());
  // The default adapter describes nothing: its hash has every bit set.
  EXPECT_EQ(GetDefaultRenderAdapter().GetHardwareHash(), 0xFFFFFFFFu);
}

TEST_F(OptionsTest, DemoPresetsLoadAndAreFoundByName) {
  InstallDemoScripts();
  LoadOptions();
  const std::vector<DetailPreset>& presets = GetDetailPresets();
  std::vector<std::string> names;
  // Each preset is copied because looking up with [] may insert a key and so needs a non-const
  // map, while the list is const.
  for (DetailPreset preset : presets) names.push_back(preset["Details"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Low", "Medium", "High", "Auto", "Custom"}));
  // Names match without regard to case. An unknown or null name also gives 0, so the result alone
  // cannot tell "Low" from a failed search.
  EXPECT_EQ(FindDetailPreset("low"), 0);
  EXPECT_EQ(FindDetailPreset("AUTO"), 3);
  EXPECT_EQ(FindDetailPreset("nothing"), 0);
  EXPECT_EQ(FindDetailPreset(nullptr), 0);
  // 512 MB of video memory makes Auto the High values; numbers arrive as text.
  DetailPreset autoPreset = presets[3];
  EXPECT_EQ(autoPreset["ShadowQuality"], "2");
  EXPECT_EQ(autoPreset["ParticleDensity"], "100");
  DetailPreset low = presets[0];
  EXPECT_EQ(low["ViewDistance"], "60");
  // A new file selects Auto (written by the automatic configuration, kept in
  // the index only at the next start); the scripts see 1-based indexes.
  EXPECT_EQ(GetCurrentDetailsIndex(), 0);
  Run("idx = options.GetCurDetailsIdx() local d = options.GetDetails() n = #d last = d[#d].Details "
      "third = d[3].Details shadow = d[3].ShadowQuality");
  EXPECT_EQ(GlobalInt("idx"), 1);
  EXPECT_EQ(GlobalInt("n"), 5);
  EXPECT_EQ(GlobalString("last"), "Custom");
  EXPECT_EQ(GlobalString("third"), "High");
  EXPECT_EQ(GlobalString("shadow"), "2");
}

TEST_F(OptionsTest, PresetScriptResultsAreFilteredAndFailuresKeepTheList) {
  // The empty table in the list has no usable name and is dropped, 7 becomes the text "7", and
  // Custom is appended, which makes four presets.
  InstallScripts(
      "function GetDetailPresets() return {'Low', 'Auto', {}, 7} end\n"
      "function ChooseRenderConfig(name, device)\n"
      "  if name == 'Auto' then error('no auto here') end\n"
      "  return { Quality = 2, Name = name, [1] = 'skipped', Flag = true }\n"
      "end\n");
  LoadOptions();
  std::vector<DetailPreset>& presets = GetDetailPresets();
  ASSERT_EQ(presets.size(), 4u);  // Low, Auto, 7, Custom
  // Only fields with a text key and a number or string value are kept: [1] and Flag drop out and 2
  // becomes "2". The error raised for Auto costs that preset its values but not its place in the
  // list.
  EXPECT_EQ(presets[0], (DetailPreset{{"Details", "Low"}, {"Name", "Low"}, {"Quality", "2"}}));
  EXPECT_EQ(presets[1], (DetailPreset{{"Details", "Auto"}}));
  EXPECT_EQ(presets[2]["Details"], "7");
  EXPECT_EQ(lua_gettop(L), 0);

  // No script at all: only the Custom preset.
  ResetOptions();
  QTK::FS::Delete(kAutoRenderConfigPath);
  // The first load left this function in the Lua state, so deleting the file alone would not
  // remove it.
  Run("GetDetailPresets = nil");
  LoadOptions();
  ASSERT_EQ(GetDetailPresets().size(), 1u);
  EXPECT_EQ(GetDetailPresets()[0]["Details"], "Custom");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(OptionsTest, SetDetailsChecksItsIndexAndMergesTextValues) {
  InstallDemoScripts();
  LoadOptions();
  // Script index 5 is Custom, index 4 in C++. Values merge by text key: 1 is stored as "1", while
  // the numeric key [3] and the table value Bad are left out.
  Run("options.SetDetails(5, { ShadowQuality = 1, Extra = 'x', [3] = 'ignored', Bad = {} })");
  EXPECT_EQ(GetCurrentDetailsIndex(), 4);
  DetailPreset custom = GetDetailPresets()[4];
  EXPECT_EQ(custom["ShadowQuality"], "1");
  EXPECT_EQ(custom["Extra"], "x");
  EXPECT_EQ(custom.count("Bad"), 0u);
  EXPECT_EQ(custom.count("3"), 0u);
  // With five presets 0 and 6 are out of range. The string '2' is refused although Lua could
  // convert it, and a refused call keeps the selection.
  for (const char* call : {"options.SetDetails(0, {})", "options.SetDetails(6, {})", "options.SetDetails('2', {})",
                           "options.SetDetails()"}) {
    Run(call);
    EXPECT_EQ(GetCurrentDetailsIndex(), 4) << call;
  }
  Run("options.SetDetails(2)");
  EXPECT_EQ(GetCurrentDetailsIndex(), 1);
}

TEST_F(OptionsTest, ApplyRenderConfigGetsTheFileAndInSafeModeLowValues) {
  InstallDemoScripts();
  LoadOptions();
  RCPtr<QTK::IIni> ini = Options();
  ini->SetString("Engine", "RenderPath", "Forward");
  // No preset has this key, so finding it in the script's table shows that the file's own values
  // are passed on, in safe mode as well.
  ini->SetString("Options", "OnlyInFile", "5");
  ini->SaveFile(kOptionsPath);
  CallApplyRenderConfig(L);
  Run("shadow = AppliedRenderConfig.ShadowQuality path = AppliedRenderConfig.RenderPath "
      "extra = AppliedRenderConfig.OnlyInFile details = AppliedRenderConfig.Details");
  EXPECT_EQ(GlobalString("shadow"), "2");
  EXPECT_EQ(GlobalString("path"), "Forward");
  EXPECT_EQ(GlobalString("extra"), "5");
  EXPECT_EQ(GlobalString("details"), "Auto");

  g_SafeMode = true;
  CallApplyRenderConfig(L);
  Run("shadow = AppliedRenderConfig.ShadowQuality extra = AppliedRenderConfig.OnlyInFile "
      "details = AppliedRenderConfig.Details");
  EXPECT_EQ(GlobalString("shadow"), "0");
  EXPECT_EQ(GlobalString("extra"), "5");
  EXPECT_EQ(GlobalString("details"), "Low");

  // An error inside ApplyRenderConfig leaves the stack as it was; no file, no call.
  Run("function ApplyRenderConfig() error('broken') end");
  // The 7 marks the stack: a height of 1 afterwards means the function, its argument and the error
  // message are all gone.
  lua_pushinteger(L, 7);
  CallApplyRenderConfig(L);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_pop(L, 1);
  QTK::FS::Delete(kOptionsPath);
  Run("called = 0 function ApplyRenderConfig() called = 1 end");
  CallApplyRenderConfig(L);
  EXPECT_EQ(GlobalInt("called"), 0);
}

TEST_F(OptionsTest, VideoModeRequestsAndRestore) {
  // The receiver is only set on the next line, so this valid request is dropped, not queued: the
  // count further down is 1.
  Run("options.ChangeVideoMode(800, 600, 32, 60, 2, true)");
  SetVideoModeRequests(&requests);
  Run("status = options.VideoModeChangeStatus()");
  EXPECT_EQ(GlobalInt("status"), 0);
  Run("options.ChangeVideoMode(800, 600, 32, 60, 2, true)");
  // This call lacks the sixth argument and the next passes the number 1 for it. Both are ignored,
  // since a real boolean is required.
  Run("options.ChangeVideoMode(800, 600, 32, 60, 2)");
  Run("options.ChangeVideoMode(800, 600, 32, 60, 2, 1)");
  ASSERT_EQ(requests.requests.size(), 1u);
  EXPECT_EQ(requests.requests[0], (std::vector<i32>{800, 600, 32, 60, 2, 1}));
  Run("status = options.VideoModeChangeStatus() full = options.IsFullScreen()");
  EXPECT_EQ(GlobalInt("status"), 1);
  EXPECT_EQ(GlobalString("full"), "<nil>");  // false is not a string
  Run("full = tostring(options.IsFullScreen())");
  EXPECT_EQ(GlobalString("full"), "false");

  // Restoring needs the configuration chain.
  Run("options.RestoreVideoMode()");
  EXPECT_EQ(requests.requests.size(), 1u);
  // The restore asked for the chain to be loaded, got no configuration and therefore sent nothing.
  EXPECT_EQ(chainLoads, 1);
  config = QTK::CreateIni();
  config->SetInt("Engine", "Width", 1600);
  config->SetInt("Engine", "Height", 1200);
  config->SetInt("Engine", "ColorBits", 32);
  config->SetInt("Engine", "Frequency", 75);
  // Antialiasing comes from its own section, the other four values from Engine, and the last 1 of
  // the request from the display's present full-screen state.
  config->SetInt("RenderConfig", "Antialiasing", 4);
  display.fullscreen = true;
  Run("options.RestoreVideoMode()");
  ASSERT_EQ(requests.requests.size(), 2u);
  EXPECT_EQ(requests.requests[1], (std::vector<i32>{1600, 1200, 32, 75, 4, 1}));
  Run("w = options.GetConfigKey('Engine', 'Width') bad = options.GetConfigKey('Engine')");
  EXPECT_EQ(GlobalInt("w"), 1600);
  EXPECT_EQ(GlobalString("bad"), "<nil>");
}

}  // namespace
}  // namespace ZMB::Test
