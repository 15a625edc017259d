/*
 * Carries the player's options between the options file, the detail presets and the sound system.
 * LoadOptions comes first: it builds the mode list and the presets, adds a "Custom" preset,
 * decides whether to configure automatically and applies the stored volumes. From then on presets
 * and volumes change in memory, and SaveOptions writes the current ones back. Volumes are
 * percentages at this level and are converted to and from each voice type's own scale when set or
 * read.
 */
#include "zmb/app/options/appOptions.h"

#include <cstdlib>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/app/options/appOptionsLinks.h"
#include "zmb/app/options/appRenderConfig.h"
#include "zmb/app/options/appScriptCall.h"
#include "zmb/lua/call/luaCall.h"

namespace ZMB {
namespace {

const QTK::StringId g_sidMusicType("Music");
const QTK::StringId g_sidVoiceoverType("Voiceover");

bool g_optionsLoaded = false;

// The mode written in safe mode, and also when automatic configuration gets no usable answer from
// ChooseResolution.
constexpr QTK::i32 kSafeWidth = 1024, kSafeHeight = 768, kSafeBits = 32, kSafeFrequency = 60;

// A preset may hold these keys, but SaveOptions keeps them out of [Options] and writes their
// values to [Engine] under other names.
const char* const kResolutionKeys[] = {"ResolutionX", "ResolutionY", "ResolutionFrequency", "ResolutionBits"};

bool IsResolutionKey(const std::string& key) {
  for (const char* name : kResolutionKeys)
    if (key == name) return true;
  return false;
}

QTK::i32 Clamp(QTK::i32 value, QTK::i32 low, QTK::i32 high) { return value < low ? low : value > high ? high : value; }

// The preset named "Auto" (the first one when none is), copied: callers change the list.
DetailPreset AutoPreset() {
  std::vector<DetailPreset>& presets = GetDetailPresets();
  // With an empty list there is no element that an index from FindDetailPreset could name.
  if (presets.empty()) return DetailPreset();
  return presets[static_cast<size_t>(FindDetailPreset("Auto"))];
}

// Runs the render scripts' file; its results are dropped.
void RunAutoRenderConfig(lua_State* L) {
  // The old stack height is restored on each path, after the error text at the top has been
  // logged.
  const int top = lua_gettop(L);
  try {
    if (!LuaRunFile(kAutoRenderConfigPath, L, nullptr, false))
      QTK_LOG(QTK::g_dcDebug, "%s", ScriptValueText(L, -1).c_str());
  } catch (const QTK::Exception& e) {
    QTK_LOG(QTK::g_dcDebug, "%s: %s\n", kAutoRenderConfigPath, e.What().c_str());
  }
  lua_settop(L, top);
}

// ChooseResolution(display modes, device table). The four results are taken
// only when all are numbers and the size is positive; anything else keeps the
// fixed mode, so that [Engine] never receives an unusable one.
void ChooseResolution(lua_State* L, QTK::i32 values[4]) {
  ScriptCall call(L, "ChooseResolution");
  PushDisplayModes(L);
  PushDeviceInfo(L);
  if (!call.Call(2, 4)) {
    QTK_LOG(QTK::g_dcDebug, "%s", ScriptValueText(L, -1).c_str());
    return;
  }
  // Results are gathered here first, so a bad third one leaves the caller's values whole instead
  // of half replaced. Index -4 + i runs from the first result at -4 to the last at -1.
  QTK::i32 chosen[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (lua_type(L, -4 + i) != LUA_TNUMBER) {
      QTK_LOG(QTK::g_dcDebug, "ChooseResolution: result %d is not a number; using %dx%d\n", i + 1, kSafeWidth,
              kSafeHeight);
      return;
    }
    chosen[i] = static_cast<QTK::i32>(lua_tointeger(L, -4 + i));
  }
  if (chosen[0] <= 0 || chosen[1] <= 0) {
    QTK_LOG(QTK::g_dcDebug, "ChooseResolution: %dx%d is no display size; using %dx%d\n", chosen[0], chosen[1],
            kSafeWidth, kSafeHeight);
    return;
  }
  for (int i = 0; i < 4; ++i) values[i] = chosen[i];
}

}  // namespace

void LoadOptions() {
  if (g_optionsLoaded) return;
  // Set before the work, so a load that returns early, as in developer mode, also counts as done.
  g_optionsLoaded = true;
  lua_State* L = g_LuaState;
  OptionsHost& host = GetOptionsHost();
  const bool safe = host.safeMode();

  EnumDisplayModes(1024, 768, {32, 24});
  if (L) {
    RunAutoRenderConfig(L);
    LoadDetailPresets(L);
  }

  QTK::RCPtr<QTK::IIni> ini = LoadOptionsFile();
  if (!ini) {
    ini = QTK::CreateIni();
    SetAutoConfigure(true);
  } else if (!ini->HasKey("Device", "ID") ||
             static_cast<QTK::u32>(ini->GetInt("Device", "ID")) != GetRenderAdapter().GetHardwareHash()) {
    // The hash is unsigned while the ini gives a signed integer, hence the cast: a stored -1
    // equals 0xFFFFFFFF, the default adapter's hash.
    SetAutoConfigure(true);
  }
  if (safe) SetAutoConfigure(true);

  // The "Custom" preset: the file's values when it says Custom, else Auto's.
  const DetailPreset autoPreset = AutoPreset();
  std::vector<DetailPreset>& presets = GetDetailPresets();
  presets.emplace_back();
  presets.back()["Details"] = "Custom";
  const char* details = ini->GetString("Options", "Details");
  const bool custom = details && std::string(details) == "Custom";
  {
    DetailPreset& customPreset = presets.back();
    // Auto's keys decide what is looked up: a key missing from the file takes Auto's value, and a
    // key that Auto lacks is not picked up.
    for (const auto& [key, value] : autoPreset) {
      const char* fileValue = custom ? ini->GetString("Options", key.c_str()) : nullptr;
      customPreset[key] = fileValue ? fileValue : value;
    }
    // The loop may have copied Auto's own Details entry over the name, so it is put back.
    customPreset["Details"] = "Custom";
  }

  // Looked up after "Custom" was added, so that a file naming it finds it. Safe mode comes second
  // and overrides the file's choice.
  if (details) SetCurrentDetailsIndex(FindDetailPreset(details));
  if (safe) SetCurrentDetailsIndex(FindDetailPreset("Low"));

  // Developer mode stops here with presets and index set; the steps below, which rewrite the file
  // and apply its volumes, are skipped.
  if (host.developer()) return;

  if (IsAutoConfigure()) {
    QTK::i32 mode[4] = {kSafeWidth, kSafeHeight, kSafeBits, kSafeFrequency};
    // Safe mode does not ask the script, so 1024x768 with 32 bits at 60 is what gets written.
    if (!safe && L) ChooseResolution(L, mode);
    ini->SetInt("Engine", "Width", mode[0]);
    ini->SetInt("Engine", "Height", mode[1]);
    ini->SetInt("Engine", "ColorBits", mode[2]);
    ini->SetInt("Engine", "Frequency", mode[3]);
    SaveOptionsPlain(*ini);
  }

  // A stored choice survives safe mode, which only moved the current index to "Low"; an ordinary
  // automatic configuration replaces it with "Auto".
  if (!ini->HasKey("Options", "Details") || (IsAutoConfigure() && !safe)) {
    ini->SetString("Options", "Details", "Auto");
    for (const auto& [key, value] : AutoPreset()) ini->SetString("Options", key.c_str(), value.c_str());
    SaveOptionsPlain(*ini);
  }

  if (GetSoundVolumes()) {
    // Each key is tested first, so a volume absent from the file leaves the voice types as they
    // are.
    if (ini->HasKey("Listener", "SoundVolume")) SetSoundVolumePercent(ini->GetInt("Listener", "SoundVolume"));
    if (ini->HasKey("Listener", "MusicVolume")) SetMusicVolumePercent(ini->GetInt("Listener", "MusicVolume"));
    if (ini->HasKey("Listener", "VoiceVolume")) SetVoiceVolumePercent(ini->GetInt("Listener", "VoiceVolume"));
  }
}

void SaveOptions() {
  std::vector<DetailPreset>& presets = GetDetailPresets();
  DetailPreset preset;
  const QTK::i32 index = GetCurrentDetailsIndex();
  // An index outside the list leaves the preset empty, and the size then comes from the current
  // display mode below.
  if (index >= 0 && static_cast<size_t>(index) < presets.size()) preset = presets[static_cast<size_t>(index)];

  // Starts from the existing file, because sections not touched here, such as [Device], have to be
  // carried over.
  QTK::RCPtr<QTK::IIni> ini = LoadOptionsFile();
  if (!ini) ini = QTK::CreateIni();
  ini->SetInt("Game", "AutoSave", GetAutoSave());
  ini->SetInt("Game", "InvertMouseWheel", GetInvertMouseWheel());

  // Cleared first, or keys of the preset saved before would linger beside the new ones.
  ini->DeleteSection("Options");
  for (const auto& [key, value] : preset)
    if (!IsResolutionKey(key)) ini->SetString("Options", key.c_str(), value.c_str());

  // Reading with [] adds empty entries for missing keys, but preset is a local copy and [Options]
  // is already filled. An empty text gives 0, which leads to the fallback below.
  QTK::i32 width = std::atoi(preset["ResolutionX"].c_str());
  QTK::i32 height = std::atoi(preset["ResolutionY"].c_str());
  QTK::i32 bits = std::atoi(preset["ResolutionBits"].c_str());
  QTK::i32 frequency = std::atoi(preset["ResolutionFrequency"].c_str());
  if (width <= 0 || height <= 0) {
    const std::vector<DisplayMode>& modes = GetDisplayModes();
    if (!modes.empty()) {
      QTK::i32 refresh = 0;
      // FindCurrentDisplayMode returns a position in the mode list and sets refresh to a position
      // in that mode's rates, not to a rate in hertz.
      const DisplayMode& mode = modes[static_cast<size_t>(FindCurrentDisplayMode(refresh))];
      width = mode.width;
      height = mode.height;
      bits = mode.bits;
      frequency = static_cast<size_t>(refresh) < mode.refreshRates.size()
                      ? mode.refreshRates[static_cast<size_t>(refresh)]
                      : 0;
    }
  }
  // When neither the preset nor the mode list gives a size, the file's [Engine] section is kept.
  if (width > 0 && height > 0) {
    ini->DeleteSection("Engine");
    ini->SetInt("Engine", "Width", width);
    ini->SetInt("Engine", "Height", height);
    ini->SetInt("Engine", "ColorBits", bits);
    ini->SetInt("Engine", "Frequency", frequency);
  }

  if (GetSoundVolumes()) {
    ini->SetInt("Listener", "SoundVolume", GetSoundVolumePercent());
    ini->SetInt("Listener", "MusicVolume", GetMusicVolumePercent());
    ini->SetInt("Listener", "VoiceVolume", GetVoiceVolumePercent());
  }

  WriteOptionsFile(*ini, !GetOptionsHost().developer());
}

void SetVoiceTypePercent(QTK::StringId id, QTK::i32 percent) {
  ISoundVolumes* sound = GetSoundVolumes();
  QTK::i32 maximum = 0, current = 0;
  if (!sound || !sound->GetVolumes(id, maximum, current) || maximum <= 0) return;
  // The product is taken in 64 bits so that a large maximum cannot overflow, and adding 50 rounds
  // to nearest. For 33 percent of a maximum of 80, (2640 + 50) / 100 stores 26.
  const QTK::i64 p = Clamp(percent, 0, 100);
  sound->SetCurrentVolume(id, static_cast<QTK::i32>((p * maximum + 50) / 100));
}

QTK::i32 GetVoiceTypePercent(QTK::StringId id) {
  ISoundVolumes* sound = GetSoundVolumes();
  QTK::i32 maximum = 0, current = 0;
  if (!sound || !sound->GetVolumes(id, maximum, current) || maximum <= 0) return 0;
  const QTK::i64 c = Clamp(current, 0, maximum);
  // Adding half the maximum rounds to nearest: 26 of 80 gives (2600 + 40) / 80 = 33. A small
  // maximum is coarser: 33 percent of 10 is stored as 3 and reads back as 30.
  return static_cast<QTK::i32>((c * 100 + maximum / 2) / maximum);
}

void SetSoundVolumePercent(QTK::i32 percent) {
  ISoundVolumes* sound = GetSoundVolumes();
  if (!sound) return;
  for (QTK::StringId id : sound->GetVoiceTypes())
    if (id != g_sidMusicType && id != g_sidVoiceoverType) SetVoiceTypePercent(id, percent);
}

QTK::i32 GetSoundVolumePercent() {
  ISoundVolumes* sound = GetSoundVolumes();
  if (!sound) return 0;
  // Types set to the same percentage can read back differently through rounding. After setting 33,
  // maxima of 10 and 80 read 30 and 33, and the largest, 33, is returned.
  QTK::i32 largest = 0;
  for (QTK::StringId id : sound->GetVoiceTypes())
    if (id != g_sidMusicType && id != g_sidVoiceoverType) largest = std::max(largest, GetVoiceTypePercent(id));
  return largest;
}

void SetMusicVolumePercent(QTK::i32 percent) { SetVoiceTypePercent(g_sidMusicType, percent); }
QTK::i32 GetMusicVolumePercent() { return GetVoiceTypePercent(g_sidMusicType); }
void SetVoiceVolumePercent(QTK::i32 percent) { SetVoiceTypePercent(g_sidVoiceoverType, percent); }
QTK::i32 GetVoiceVolumePercent() { return GetVoiceTypePercent(g_sidVoiceoverType); }

QTK::i32 GetInvertMouseWheel() { return LuaEval<int>(0, "return options.invwheel"); }
QTK::i32 GetAutoSave() { return LuaEval<int>(0, "return options.autosave"); }

QTK::i32 GetConfigInt(const char* section, const char* key) {
  OptionsHost& host = GetOptionsHost();
  // Reloaded on each call, so the value comes from a fresh chain; this makes the call costly for
  // frequent use.
  host.loadConfigChain();
  QTK::IIni* config = host.config();
  return config ? config->GetInt(section, key) : 0;
}

void ResetOptions() {
  g_optionsLoaded = false;
  // Goes with the flag, because each run of LoadOptions appends a "Custom" preset to the list.
  ResetRenderConfig();
}

}  // namespace ZMB
