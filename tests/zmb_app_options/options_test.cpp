// The options file: first start, the automatic configuration, reading back,
// saving, the volumes and damaged files.
#include "qtk/sys/sound/sndSystem.h"
#include "zmb_app_options/fixture.h"

namespace ZMB::Test {
namespace {

// Takes the options through loading, changing and saving, and judges them mostly by the file that
// results. A test installs a configuration script, may write an options file of its own, calls
// LoadOptions and then works through the Lua options table. ResetOptions followed by LoadOptions
// plays the next program start: the state in memory goes while the file stays. Raw reads tell the
// storage form, since plain text begins with a bracket and packed data with LZSS. Whole files are
// compared through their text form.
std::string IniText(QTK::IIni& ini) {
  std::string text;
  ini.SaveToText(text);
  return text;
}

TEST_F(OptionsTest, FirstStartWritesPlainTextWithDeviceModeAndAutoDetails) {
  InstallDemoScripts();
  LoadOptions();
  // A bracket as the first stored byte means the file opens with a section header and was not
  // packed.
  EXPECT_EQ(ReadFile(kOptionsPath, true).substr(0, 1), "[");
  RCPtr<QTK::IIni> ini = Options();
  // GetInt is signed, so the value is cast back before it is compared with the unsigned hash.
  EXPECT_EQ(static_cast<u32>(ini->GetInt("Device", "ID")), adapter.hash);
  EXPECT_EQ(ini->GetInt("Device", "VideoMem"), 512);
  // The demo script picks the desktop's mode.
  EXPECT_EQ(ini->GetInt("Engine", "Width"), 1280);
  EXPECT_EQ(ini->GetInt("Engine", "Height"), 1024);
  EXPECT_EQ(ini->GetInt("Engine", "ColorBits"), 32);
  EXPECT_EQ(ini->GetInt("Engine", "Frequency"), 60);
  EXPECT_STREQ(ini->GetString("Options", "Details"), "Auto");
  EXPECT_STREQ(ini->GetString("Options", "ShadowQuality"), "2");
  EXPECT_EQ(lua_gettop(L), 0);

  // A second Init changes nothing.
  const size_t presets = GetDetailPresets().size();
  Run("options.Init()");
  EXPECT_EQ(GetDetailPresets().size(), presets);
}

TEST_F(OptionsTest, SafeModeTakesTheFixedModeAndLeavesNoDeviceRecord) {
  InstallDemoScripts();
  // Has to be set before LoadOptions, which does the automatic configuration.
  g_SafeMode = true;
  LoadOptions();
  RCPtr<QTK::IIni> ini = Options();
  EXPECT_FALSE(ini->HasSection("Device"));
  // The desktop stands at 1280 x 1024, so 1024 x 768 shows that the script's choice was not used.
  EXPECT_EQ(ini->GetInt("Engine", "Width"), 1024);
  EXPECT_EQ(ini->GetInt("Engine", "Height"), 768);
  EXPECT_EQ(ini->GetInt("Engine", "ColorBits"), 32);
  EXPECT_EQ(ini->GetInt("Engine", "Frequency"), 60);
  EXPECT_STREQ(ini->GetString("Options", "Details"), "Auto");
  // The file says Auto while the preset in use is Low; the two are kept apart.
  EXPECT_EQ(GetCurrentDetailsIndex(), FindDetailPreset("Low"));
}

TEST_F(OptionsTest, DeveloperModeWritesOnlyTheDeviceRecordAndSavesPlainText) {
  InstallDemoScripts();
  developer = true;
  LoadOptions();
  RCPtr<QTK::IIni> ini = Options();
  EXPECT_TRUE(ini->HasSection("Device"));
  // Loading leaves both sections out. [Options] appears with the explicit save below.
  EXPECT_FALSE(ini->HasSection("Engine"));
  EXPECT_FALSE(ini->HasSection("Options"));
  Run("options.Save()");
  // A save in developer mode stays plain, where the same call in normal mode packs the file.
  EXPECT_EQ(ReadFile(kOptionsPath, true).substr(0, 1), "[");
  EXPECT_STREQ(Options()->GetString("Options", "Details"), "Low");
}

// One script and the mode expected in [Engine] after a first start with it.
struct ResolutionCase {
  const char* name;
  const char* script;
  i32 width, height, bits, frequency;
};

TEST_F(OptionsTest, AFailedResolutionChoiceWritesTheFixedMode) {
  // An error, a missing function, wrong types and a zero size end in the same fixed mode. The good
  // case uses 24 bits at 85, which is not in the display's list, so the script's answer is written
  // without being matched against it.
  const std::vector<ResolutionCase> cases = {
      {"error", "function ChooseResolution() error('no') end", 1024, 768, 32, 60},
      {"missing", "ChooseResolution = nil", 1024, 768, 32, 60},
      {"not numbers", "function ChooseResolution() return 'wide', nil end", 1024, 768, 32, 60},
      {"no size", "function ChooseResolution() return 0, 768, 32, 60 end", 1024, 768, 32, 60},
      {"good", "function ChooseResolution() return 1600, 1200, 24, 85 end", 1600, 1200, 24, 85},
  };
  for (const ResolutionCase& c : cases) {
    ResetOptions();
    // The file of the previous case would make this a known, configured machine, and
    // ChooseResolution would have no effect on the result.
    if (QTK::FS::Exists(kOptionsPath)) QTK::FS::Delete(kOptionsPath);
    InstallScripts(std::string("function GetDetailPresets() return {'Auto'} end\n") + c.script);
    LoadOptions();
    RCPtr<QTK::IIni> ini = Options();
    EXPECT_EQ(ini->GetInt("Engine", "Width"), c.width) << c.name;
    EXPECT_EQ(ini->GetInt("Engine", "Height"), c.height) << c.name;
    EXPECT_EQ(ini->GetInt("Engine", "ColorBits"), c.bits) << c.name;
    EXPECT_EQ(ini->GetInt("Engine", "Frequency"), c.frequency) << c.name;
    // Also covers the failing scripts: an error message or odd return values must not stay on the
    // stack.
    EXPECT_EQ(lua_gettop(L), 0) << c.name;
  }
}

TEST_F(OptionsTest, SaveWritesLzssThatLoadsBackEqual) {
  InstallDemoScripts();
  LoadOptions();
  // Lua counts the presets from 1, so SetDetails(2) picks the one that GetCurrentDetailsIndex
  // reports as 1.
  Run("options.autosave = 1 options.invwheel = 0 "
      "options.SetDetails(2, { ResolutionX = 1600, ResolutionY = 1200, ResolutionBits = 32, "
      "ResolutionFrequency = 75 }) options.Save()");
  EXPECT_EQ(ReadFile(kOptionsPath, true).substr(0, 4), "LZSS");
  RCPtr<QTK::IIni> saved = Options();
  EXPECT_STREQ(saved->GetString("Options", "Details"), "Medium");
  EXPECT_STREQ(saved->GetString("Options", "ShadowQuality"), "1");
  // The resolution fields travel inside the details table but are written to [Engine] as Width,
  // Height and so on.
  EXPECT_FALSE(saved->HasKey("Options", "ResolutionX"));
  EXPECT_EQ(saved->GetInt("Engine", "Width"), 1600);
  EXPECT_EQ(saved->GetInt("Engine", "Frequency"), 75);
  EXPECT_EQ(saved->GetInt("Game", "AutoSave"), 1);
  // Asks for the key and not its value: invwheel is 0, and a zero must still be written.
  EXPECT_TRUE(saved->HasKey("Game", "InvertMouseWheel"));
  EXPECT_TRUE(saved->HasSection("Device"));
  // Save also hands the configuration to the scripts.
  Run("applied = AppliedRenderConfig.Details");
  EXPECT_EQ(GlobalString("applied"), "Medium");
  const std::string first = IniText(*saved);

  // The next start reads it as it is, selects the saved preset, and saving
  // again gives the same file.
  ResetOptions();
  LoadOptions();
  EXPECT_EQ(IniText(*Options()), first);
  EXPECT_EQ(GetCurrentDetailsIndex(), 1);
  Run("options.SetDetails(2, { ResolutionX = 1600, ResolutionY = 1200, ResolutionBits = 32, "
      "ResolutionFrequency = 75 }) options.Save()");
  EXPECT_EQ(IniText(*Options()), first);
}

TEST_F(OptionsTest, SaveReplacesTheEngineSectionAndKeepsOthers) {
  InstallDemoScripts();
  LoadOptions();
  RCPtr<QTK::IIni> ini = Options();
  // Two keys in [Engine] that a save does not write itself, followed by keys in other sections.
  // The first two must vanish and the others survive, as [Engine] is rebuilt and the rest is left
  // alone.
  ini->SetString("Engine", "RenderPath", "Forward");
  ini->SetInt("Engine", "Other", 3);
  ini->SetInt("Tips", "LastTip", 12);
  ini->SetInt("RenderConfig", "Antialiasing", 2);
  ini->SaveFile(kOptionsPath);
  // ResolutionX that is not a number: the display's current mode is written.
  Run("options.SetDetails(1, { ResolutionX = 'abc', ResolutionY = 'x' }) options.Save()");
  RCPtr<QTK::IIni> saved = Options();
  EXPECT_FALSE(saved->HasKey("Engine", "RenderPath"));
  EXPECT_FALSE(saved->HasKey("Engine", "Other"));
  EXPECT_EQ(saved->GetInt("Engine", "Width"), 1280);
  EXPECT_EQ(saved->GetInt("Engine", "Height"), 1024);
  EXPECT_EQ(saved->GetInt("Engine", "ColorBits"), 32);
  EXPECT_EQ(saved->GetInt("Engine", "Frequency"), 60);
  EXPECT_EQ(saved->GetInt("Tips", "LastTip"), 12);
  EXPECT_EQ(saved->GetInt("RenderConfig", "Antialiasing"), 2);
  EXPECT_TRUE(saved->HasSection("Device"));

  // Without any display mode nothing is written into [Engine], which stays.
  ResetOptions();
  display.modes.clear();
  // This mode must not reach the file: with an empty mode list the current mode is not used, and
  // the 1280 of the save above remains.
  display.current = {640, 480, 32, 60};
  LoadOptions();
  Run("options.Save()");
  EXPECT_EQ(Options()->GetInt("Engine", "Width"), 1280);
}

TEST_F(OptionsTest, CustomDetailsComeFromTheFileOnlyWhenNamedExactly) {
  InstallDemoScripts();
  // The ID is the fake adapter's hash in decimal, so the machine counts as known. ShadowQuality is
  // taken from here, ParticleDensity is absent and keeps its 100, and a name the preset does not
  // have is dropped.
  WriteFile(kOptionsPath, "[Device]\nID=305419896\nVideoMem=512\n[Options]\nDetails=Custom\nShadowQuality=0\nUnknown=1\n");
  LoadOptions();
  // A copy, since ResetOptions below clears the state it came from. Custom is the last preset in
  // the list.
  DetailPreset custom = GetDetailPresets().back();
  EXPECT_EQ(custom["Details"], "Custom");
  EXPECT_EQ(custom["ShadowQuality"], "0");
  EXPECT_EQ(custom["ParticleDensity"], "100");
  EXPECT_EQ(custom.count("Unknown"), 0u);
  EXPECT_EQ(GetCurrentDetailsIndex(), 4);

  ResetOptions();
  // The lower-case name still selects the Custom preset at index 4, but its values are not read
  // from the file: ShadowQuality stays at 2.
  WriteFile(kOptionsPath, "[Device]\nID=305419896\nVideoMem=512\n[Options]\nDetails=custom\nShadowQuality=0\n");
  LoadOptions();
  custom = GetDetailPresets().back();
  EXPECT_EQ(custom["ShadowQuality"], "2");
  EXPECT_EQ(GetCurrentDetailsIndex(), 4);
  // A known machine with Details set is not configured again.
  EXPECT_FALSE(Options()->HasSection("Engine"));
}

TEST_F(OptionsTest, VolumesConvertBetweenPercentAndEachTypesMaximum) {
  Run("options.SetSoundVolume(50) v = options.GetSoundVolume() m = options.GetMaxVolume()");
  EXPECT_EQ(GlobalInt("v"), 0);  // no sound system
  EXPECT_EQ(GlobalInt("m"), 100);

  SetSoundVolumes(&sound);
  // Music and Voiceover have volumes of their own and do not count for the sound volume, which
  // therefore reads 0 while no other type exists.
  sound.types = {{"Music", {200, 0}}, {"Voiceover", {80, 0}}};
  EXPECT_EQ(GetSoundVolumePercent(), 0);
  sound.types["Effects"] = {255, 0};
  sound.types["Ambient"] = {100, 0};
  // A maximum of 0 leaves nothing to take a percentage of: the current value must stay 7 and the
  // reading be 0.
  sound.types["Broken"] = {0, 7};

  struct Case {
    i32 percent, effects, ambient, readBack;
  };
  // Percentages are held to 0..100, then scaled and rounded: 50 of 255 is 127.5 and gives 128, 1
  // of 255 is 2.55 and gives 3. Reading back rounds too, so 128 / 255 returns 50 and 3 / 255
  // returns 1.
  for (const Case& c : std::vector<Case>{{150, 255, 100, 100}, {-5, 0, 0, 0}, {50, 128, 50, 50}, {1, 3, 1, 1}}) {
    Run("options.SetSoundVolume(" + std::to_string(c.percent) + ") v = options.GetSoundVolume()");
    EXPECT_EQ(sound.types["Effects"].second, c.effects) << c.percent;
    EXPECT_EQ(sound.types["Ambient"].second, c.ambient) << c.percent;
    EXPECT_EQ(GlobalInt("v"), c.readBack) << c.percent;
  }
  EXPECT_EQ(sound.types["Music"].second, 0);
  EXPECT_EQ(sound.types["Broken"].second, 7);
  EXPECT_EQ(GetVoiceTypePercent(QTK::StringId("Broken")), 0);
  EXPECT_EQ(GetVoiceTypePercent(QTK::StringId("NoSuchType")), 0);

  // Each call scales by its own type's maximum: 50 percent of 200 is 100, and 25 percent of 80 is
  // 20.
  Run("options.SetMusicVolume(50) options.SetVoiceVolume(25) mu = options.GetMusicVolume() "
      "vo = options.GetVoiceVolume()");
  EXPECT_EQ(sound.types["Music"].second, 100);
  EXPECT_EQ(sound.types["Voiceover"].second, 20);
  EXPECT_EQ(GlobalInt("mu"), 50);
  EXPECT_EQ(GlobalInt("vo"), 25);
  // A current volume beyond the maximum reads as 100 percent.
  sound.types["Music"].second = 999;
  EXPECT_EQ(GetMusicVolumePercent(), 100);

  // Wrong arguments change nothing.
  Run("options.SetSoundVolume('10') options.SetSoundVolume(10, 20) options.SetMusicVolume()");
  // 3 is left from the last case of the loop. A numeric string is refused although Lua could
  // convert it, and so are a surplus and a missing argument.
  EXPECT_EQ(sound.types["Effects"].second, 3);
  EXPECT_EQ(sound.types["Music"].second, 999);
}

TEST_F(OptionsTest, VolumesAreReadAtLoadAndWrittenBySave) {
  InstallDemoScripts();
  SetSoundVolumes(&sound);
  sound.types = {{"Effects", {255, 0}}, {"Music", {200, 0}}, {"Voiceover", {100, 0}}};
  // The known ID and the Details key keep the automatic configuration out of the way. 50 percent
  // of 255 becomes 128, and 150 is cut to 100 percent, so Music gets its full 200.
  WriteFile(kOptionsPath,
            "[Device]\nID=305419896\n[Options]\nDetails=Low\n[Listener]\nSoundVolume=50\nMusicVolume=150\n");
  LoadOptions();
  EXPECT_EQ(sound.types["Effects"].second, 128);
  EXPECT_EQ(sound.types["Music"].second, 200);
  EXPECT_EQ(sound.types["Voiceover"].second, 0);  // no key, nothing applied
  Run("options.SetVoiceVolume(30) options.Save()");
  RCPtr<QTK::IIni> saved = Options();
  // Percentages are written, not the types' own values: 128 of 255 goes back to 50, and the cut
  // 150 is saved as 100.
  EXPECT_EQ(saved->GetInt("Listener", "SoundVolume"), 50);
  EXPECT_EQ(saved->GetInt("Listener", "MusicVolume"), 100);
  EXPECT_EQ(saved->GetInt("Listener", "VoiceVolume"), 30);
}

TEST_F(OptionsTest, DamagedOptionsFileFallsBackToDefaults) {
  InstallDemoScripts();
  // The lengths are given because the data contains zero bytes, at which a plain literal would
  // end. Two entries carry the LZSS mark and one does not, so both ways of reading are covered.
  const std::vector<std::string> damaged = {
      std::string("LZSS\x10\x00\x00\x00garbage", 15),
      std::string("LZSS\x00\x80\x00\x00\xff\xff\xff\xff\x01\x00\x00\x00\xc4", 17),
      std::string("\x00\x01\x02[Options\nDetails", 19),
  };
  for (const std::string& bytes : damaged) {
    ResetOptions();
    WriteFile(kOptionsPath, bytes);
    LoadOptions();
    RCPtr<QTK::IIni> ini = Options();
    EXPECT_STREQ(ini->GetString("Options", "Details"), "Auto");
    EXPECT_EQ(ini->GetInt("Engine", "Width"), 1280);
    // A readable file with a device record shows that the damaged one was replaced, as on a first
    // start.
    EXPECT_TRUE(ini->HasSection("Device"));
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

TEST_F(OptionsTest, VolumesReachTheProcessSoundSystem) {
  QTK::FS::CreatePath("Data");
  WriteFile("Data/sound.xml",
            "<sound-conf max_channels=\"4\" enable=\"1\">"
            "<type id=\"Effects\" channels=\"2\" volume=\"80\" enable=\"1\"/>"
            "<type id=\"Music\" channels=\"1\" volume=\"90\" enable=\"1\"/></sound-conf>");
  // The fixture registered no volumes, and without a sound system there is nothing else to offer.
  EXPECT_EQ(GetSoundVolumes(), nullptr);
  QTK::CreateSoundSystem(nullptr, nullptr);
  ASSERT_NE(GetSoundVolumes(), nullptr);
  Run("options.SetSoundVolume(50) options.SetMusicVolume(150) s = options.GetSoundVolume() "
      "m = options.GetMusicVolume()");
  // The configured volume serves as the type's maximum: 50 percent of 80 is 40, and 150 percent is
  // held at Music's 90.
  EXPECT_EQ(QTK::GetVoiceTypeVolume(QTK::StringId("Effects")), 40);
  EXPECT_EQ(QTK::GetVoiceTypeVolume(QTK::StringId("Music")), 90);
  EXPECT_EQ(GlobalInt("s"), 50);
  EXPECT_EQ(GlobalInt("m"), 100);
  // Destroyed inside the test, before TearDown closes the file system. The null afterwards shows
  // that the earlier pointer is not kept.
  QTK::DestroySoundSystem();
  EXPECT_EQ(GetSoundVolumes(), nullptr);
}

TEST_F(OptionsTest, LibraryKeepsTheScriptsOwnFields) {
  // The fixture's state already has the library, so a new one is needed in which the script's
  // table exists first. L is set again because the helpers run on it.
  LuaDone();
  L = LuaInit();
  Run("options = { autosave = 1, invwheel = 1 }");
  EXPECT_EQ(RegisterLuaOptions(L), 1);
  Run("n = 0 for k, v in pairs(options) do if type(v) == 'function' then n = n + 1 end end");
  // The number of functions in the library, to be changed whenever one is added or removed.
  EXPECT_EQ(GlobalInt("n"), 19);
  EXPECT_EQ(GetAutoSave(), 1);
  EXPECT_EQ(GetInvertMouseWheel(), 1);
  // The getters read the Lua field at call time, and a field that is gone counts as 0.
  Run("options.invwheel = nil");
  EXPECT_EQ(GetInvertMouseWheel(), 0);
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
}  // namespace ZMB::Test
