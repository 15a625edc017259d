/*
 * Gathers what the render scripts need to choose settings and hands the chosen values back to
 * them. LoadDetailPresets asks the scripts for preset names, then FillDetailPreset calls
 * ChooseRenderConfig for each one with a new device table, and building that table runs the device
 * check. CallApplyRenderConfig reads the options file and passes its values to ApplyRenderConfig.
 * The lists, the details index and the two flags are shared by the whole process, and an index
 * into a list holds only until that list is rebuilt.
 */
#include "zmb/app/options/appRenderConfig.h"

#include <strings.h>

#include <algorithm>

#include "qtk/fs/blk/blkPageCompress.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/crash/crStartup.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/app/options/appOptionsLinks.h"
#include "zmb/app/options/appScriptCall.h"
#include "zmb/app/save/appSaveGame.h"

namespace ZMB {
namespace {

std::vector<DisplayMode> g_displayModes;
std::vector<DetailPreset> g_presets;
QTK::i32 g_currentDetails = 0;
bool g_autoConfigure = false;
// True until PushDeviceInfo has run once. Only that first run may clear g_autoConfigure there or
// save the options file.
bool g_deviceCheckFirst = true;

bool IsSafeMode() { return GetOptionsHost().safeMode(); }

}  // namespace

// Depth is compared first, so 1920x1080 at 16 bits sorts before 800x600 at 32 bits. Refresh rates
// play no part.
bool DisplayModeLess(const DisplayMode& a, const DisplayMode& b) {
  if (a.bits != b.bits) return a.bits < b.bits;
  if (a.width != b.width) return a.width < b.width;
  return a.height < b.height;
}

std::vector<DisplayMode>& GetDisplayModes() { return g_displayModes; }
std::vector<DetailPreset>& GetDetailPresets() { return g_presets; }

void EnumDisplayModes(QTK::i32 minWidth, QTK::i32 minHeight, const std::vector<QTK::i32>& depths) {
  g_displayModes.clear();
  IDisplaySource& display = GetDisplaySource();
  SystemDisplayMode mode;
  // Index -1 asks for the current settings and the listed modes follow from 0. The loop ends at
  // the first index that GetMode refuses, so a refusal at -1 leaves the list empty.
  for (QTK::i32 index = -1; display.GetMode(index, mode); ++index) {
    if (mode.width < minWidth || mode.height < minHeight) continue;
    // An empty depths list matches nothing and so yields no modes.
    if (std::find(depths.begin(), depths.end(), mode.bits) == depths.end()) continue;
    auto record = std::find_if(g_displayModes.begin(), g_displayModes.end(), [&](const DisplayMode& m) {
      return m.width == mode.width && m.height == mode.height && m.bits == mode.bits;
    });
    if (record == g_displayModes.end()) {
      g_displayModes.push_back(DisplayMode{mode.width, mode.height, mode.bits, {}});
      // push_back may move the vector's storage, which makes the old iterator invalid, so it is
      // taken again from the new end.
      record = g_displayModes.end() - 1;
    }
    if (std::find(record->refreshRates.begin(), record->refreshRates.end(), mode.frequency) ==
        record->refreshRates.end())
      record->refreshRates.push_back(mode.frequency);
  }
  // Sorting waits until the merging is done; the indexes that FindCurrentDisplayMode returns refer
  // to this sorted order.
  std::sort(g_displayModes.begin(), g_displayModes.end(), DisplayModeLess);
  for (DisplayMode& record : g_displayModes) std::sort(record.refreshRates.begin(), record.refreshRates.end());
}

QTK::i32 FindCurrentDisplayMode(QTK::i32& refreshIndex) {
  refreshIndex = 0;
  SystemDisplayMode current;
  if (!GetDisplaySource().GetCurrentMode(current)) return 0;
  for (size_t i = 0; i < g_displayModes.size(); ++i) {
    const DisplayMode& record = g_displayModes[i];
    if (record.width != current.width || record.height != current.height || record.bits != current.bits) continue;
    // A matching mode whose rate is not listed still returns its own index, with refreshIndex left
    // at 0.
    auto rate = std::find(record.refreshRates.begin(), record.refreshRates.end(), current.frequency);
    if (rate != record.refreshRates.end()) refreshIndex = static_cast<QTK::i32>(rate - record.refreshRates.begin());
    return static_cast<QTK::i32>(i);
  }
  // 0 can mean the first record, no match or an empty list, so a caller must check the list's size
  // before using it as an index.
  return 0;
}

// The key and the value lie above the table, which puts it at -3. lua_settable pops both, so the
// table is on top again for the next field.
void SetTableInt(lua_State* L, const char* key, QTK::i32 value) {
  lua_pushstring(L, key);
  lua_pushinteger(L, value);
  lua_settable(L, -3);
}

void SetTableString(lua_State* L, const char* key, const char* text) {
  lua_pushstring(L, key);
  // A null text is stored as an empty string, because a nil value would leave the key out of the
  // table.
  lua_pushstring(L, text ? text : "");
  lua_settable(L, -3);
}

void PushDisplayModes(lua_State* L) {
  lua_createtable(L, static_cast<int>(g_displayModes.size()), 0);
  int position = 0;
  for (const DisplayMode& record : g_displayModes) {
    lua_createtable(L, 0, 4);
    SetTableInt(L, "width", record.width);
    SetTableInt(L, "height", record.height);
    SetTableInt(L, "bits", record.bits);
    // The key is pushed before the inner table is built, so that the lua_settable below finds key
    // and value in the right order above the record.
    lua_pushstring(L, "refresh_rates");
    lua_createtable(L, static_cast<int>(record.refreshRates.size()), 0);
    int rate = 0;
    for (QTK::i32 hz : record.refreshRates) {
      lua_pushinteger(L, hz);
      // The counter is raised before use because Lua sequences start at 1.
      lua_rawseti(L, -2, ++rate);
    }
    lua_settable(L, -3);
    lua_rawseti(L, -2, ++position);
  }
}

QTK::RCPtr<QTK::IIni> LoadOptionsFile() {
  if (!QTK::FS::Exists(kOptionsPath)) return QTK::RCPtr<QTK::IIni>();
  try {
    return QTK::LoadIni(kOptionsPath);
  } catch (const QTK::Exception& e) {
    QTK_LOG(QTK::g_dcDebug, "%s cannot be read (%s); using the defaults\n", kOptionsPath, e.What().c_str());
    return QTK::RCPtr<QTK::IIni>();
  }
}

bool WriteOptionsFile(QTK::IIni& ini, bool packed) {
  const std::string written = std::string(kOptionsPath) + ".new";
  try {
    {
      // The enclosing block releases the file before ReplaceSaveFile moves it into place.
      QTK::RCPtr<QTK::IBlock> file = QTK::FS::Open(
          written.c_str(), QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
      if (packed) {
        QTK::RCPtr<QTK::IBlock> block = QTK::CreateLZSSBlock(file, 32768, 0xC4);
        ini.SaveToStream(block);
        // The packing block writes into file, so it is flushed first and the file after it.
        block->Flush();
      } else {
        ini.SaveToStream(file);
      }
      file->Flush();
    }
    if (ReplaceSaveFile(written.c_str(), kOptionsPath)) return true;
    QTK_LOG_ERROR(QTK::g_dcDebug, "%s cannot be replaced; it stays as it was", kOptionsPath);
  } catch (const QTK::Exception& e) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "%s cannot be written (%s); it stays as it was", kOptionsPath, e.What().c_str());
  }
  // Reached after a failed write and after a failed replacement alike; a failed delete does not
  // change the result.
  try {
    if (QTK::FS::Exists(written.c_str())) QTK::FS::Delete(written.c_str());
  } catch (const QTK::FS::Exception&) {
    // A leftover file beside the options is never read.
  }
  return false;
}

// The result is dropped, so a failure shows only in the log.
void SaveOptionsPlain(QTK::IIni& ini) { WriteOptionsFile(ini, false); }

void PushDeviceInfo(lua_State* L) {
  QTK::RCPtr<QTK::IIni> ini = LoadOptionsFile();
  // Changes go into the loaded ini, so a later save keeps the file's other sections. A missing or
  // unreadable file starts from a new ini.
  if (!ini) ini = QTK::CreateIni();
  IRenderAdapter& adapter = GetRenderAdapter();
  AdapterInfo info;
  if (!adapter.GetAdapterInfo(info)) info = AdapterInfo();
  SystemDisplayMode screen;
  if (!GetDisplaySource().GetMode(-1, screen)) screen = SystemDisplayMode();

  const QTK::u32 hash = adapter.GetHardwareHash();
  QTK::i32 videoMemory = 0;
  QTK::i32 cpuMhz = 0;
  std::string cpuName;
  // The ini holds the hash as a signed number, so it is cast back before the comparison:
  // 0xFFFFFFFF is stored as -1 and still matches.
  if (ini->HasKey("Device", "ID") && static_cast<QTK::u32>(ini->GetInt("Device", "ID")) == hash) {
    videoMemory = ini->GetInt("Device", "VideoMem");
    cpuMhz = ini->GetInt("Device", "CPUMHz");
    const char* name = ini->GetString("Device", "CPUName");
    cpuName = name ? name : "";
    // After the first call has saved the new ID, the next call takes this branch. Without the test
    // it would clear the flag that the first call had just set.
    if (g_deviceCheckFirst) g_autoConfigure = false;
  } else {
    videoMemory = adapter.GetVideoMemory();
    ini->SetInt("Device", "ID", static_cast<QTK::i32>(hash));
    ini->SetInt("Device", "VideoMem", videoMemory);
    QTK::CPUInfo cpu;
    QTK::GetCPUInfo(cpu);
    cpuMhz = static_cast<QTK::i32>(cpu.mhz);
    cpuName = QTK::GetProcessorDescription(cpu);
    ini->SetInt("Device", "CPUMHz", cpuMhz);
    ini->SetString("Device", "CPUName", cpuName.c_str());
    g_autoConfigure = true;
    // In safe mode nothing is saved, so while the stored ID differs each later call measures the
    // machine again.
    if (g_deviceCheckFirst && !IsSafeMode()) SaveOptionsPlain(*ini);
  }
  g_deviceCheckFirst = false;

  lua_createtable(L, 0, 9);
  SetTableString(L, "gpu", info.description.c_str());
  // Safe mode changes only what the scripts see; the value put in the ini is the measured one.
  SetTableInt(L, "videomem", IsSafeMode() ? 128 : videoMemory);
  // Only the low 16 bits are passed on: 0xFFFE0300 gives 0x0300, which the scripts read as 768.
  SetTableInt(L, "vertexshader", static_cast<QTK::i32>(info.vertexShader & 0xFFFF));
  SetTableInt(L, "pixelshader", static_cast<QTK::i32>(info.pixelShader & 0xFFFF));
  SetTableInt(L, "desktop_x", screen.width);
  SetTableInt(L, "desktop_y", screen.height);
  SetTableInt(L, "desktop_hz", screen.frequency);
  SetTableString(L, "cpuName", cpuName.c_str());
  SetTableInt(L, "cpuMhz", cpuMhz);
}

// Works in two passes: the names are collected first, and the presets are filled after the first
// ScriptCall has restored the stack. The list is not cleared, so a second call appends the names
// again.
void LoadDetailPresets(lua_State* L) {
  {
    ScriptCall call(L, "GetDetailPresets");
    const bool ok = call.Call(0, 1);
    if (!ok || !lua_istable(L, -1)) {
      QTK_LOG(QTK::g_dcDebug, "AutoRenderConfig error: %s\n", ScriptValueText(L, -1).c_str());
    } else {
      const int table = lua_gettop(L);
      lua_pushnil(L);
      // lua_next promises no order, so a preset's index follows the traversal and should be looked
      // up by name.
      while (lua_next(L, table)) {
        // Names that are neither strings nor numbers are skipped.
        const int type = lua_type(L, -1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
          DetailPreset preset;
          preset["Details"] = ScriptValueText(L, -1);
          g_presets.push_back(std::move(preset));
        }
        // Pops the value but keeps the key, which lua_next needs to find the next pair.
        lua_pop(L, 1);
      }
    }
  }
  for (DetailPreset& preset : g_presets) {
    // The name is copied because FillDetailPreset may overwrite "Details" in this same map.
    const std::string name = preset["Details"];
    FillDetailPreset(L, preset, name.c_str());
  }
}

void FillDetailPreset(lua_State* L, DetailPreset& preset, const char* name) {
  ScriptCall call(L, "ChooseRenderConfig");
  lua_pushstring(L, name);
  PushDeviceInfo(L);
  // On an error or a result that is not a table, the preset keeps what it already had, which for a
  // new one is just its name.
  if (!call.Call(2, 1) || !lua_istable(L, -1)) {
    QTK_LOG(QTK::g_dcDebug, "Loading detail presets error: %s\n", ScriptValueText(L, -1).c_str());
    return;
  }
  const int table = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, table)) {
    const int type = lua_type(L, -1);
    // Other pairs are skipped: {Shadows = "High", VSync = true, 5} adds only Shadows, since true
    // is neither string nor number and 5 has a number as its key.
    if (lua_type(L, -2) == LUA_TSTRING && (type == LUA_TSTRING || type == LUA_TNUMBER))
      preset[ScriptValueText(L, -2)] = ScriptValueText(L, -1);
    lua_pop(L, 1);
  }
}

QTK::i32 FindDetailPreset(const char* name) {
  if (!name) return 0;
  for (size_t i = 0; i < g_presets.size(); ++i)
    if (strcasecmp(g_presets[i]["Details"].c_str(), name) == 0) return static_cast<QTK::i32>(i);
  return 0;
}

void SetCurrentDetailsIndex(QTK::i32 index) { g_currentDetails = index; }
QTK::i32 GetCurrentDetailsIndex() { return g_currentDetails; }

void CallApplyRenderConfig(lua_State* L) {
  QTK::RCPtr<QTK::IIni> ini = LoadOptionsFile();
  if (!ini) return;
  ScriptCall call(L, "ApplyRenderConfig");
  lua_newtable(L);
  const bool safe = IsSafeMode();
  const DetailPreset* low = nullptr;
  // The empty test is needed because FindDetailPreset returns 0 for an empty list too. When no
  // preset is called "Low", that 0 selects the first one.
  if (safe && !g_presets.empty()) low = &g_presets[static_cast<size_t>(FindDetailPreset("Low"))];
  QTK::RCPtr<QTK::IIni::IEnum> keys;
  ini->EnumKeys("Options", keys);
  while (keys && keys->Next()) {
    const char* key = keys->GetName();
    const char* value = ini->GetString("Options", key);
    std::string text = value ? value : "";
    // The preset replaces values but adds no keys. With Shadows=High in the file and Shadows=Off
    // in the preset the scripts get Off; if the file has no Shadows, they get none.
    if (low) {
      auto found = low->find(key);
      if (found != low->end()) text = found->second;
    }
    SetTableString(L, key, text.c_str());
  }
  // Set after the options, so it wins over a RenderPath key in [Options].
  if (const char* renderPath = ini->GetString("Engine", "RenderPath")) SetTableString(L, "RenderPath", renderPath);
  call.Call(1, 0);  // failures are not reported; the destructor drops the error
}

void RestoreVideoModeFromConfig() {
  IVideoModeRequests* requests = GetVideoModeRequests();
  QTK::IIni* config = GetOptionsHost().config();
  if (!requests || !config) return;
  // Size, depth, rate and antialiasing come from the configuration, but the full-screen state is
  // the display's present one, so this call does not ask to switch it.
  requests->RequestVideoMode(config->GetInt("Engine", "Width"), config->GetInt("Engine", "Height"),
                             config->GetInt("Engine", "ColorBits"), config->GetInt("Engine", "Frequency"),
                             config->GetInt("RenderConfig", "Antialiasing"), GetDisplaySource().IsFullScreen());
}

bool IsAutoConfigure() { return g_autoConfigure; }
void SetAutoConfigure(bool on) { g_autoConfigure = on; }

void ResetRenderConfig() {
  g_displayModes.clear();
  g_presets.clear();
  g_currentDetails = 0;
  g_autoConfigure = false;
  // Lets the next PushDeviceInfo count as the first again, so it may clear the flag or save the
  // file.
  g_deviceCheckFirst = true;
}

}  // namespace ZMB
