// The render configuration: the list of usable display modes, the device table
// that tells the scripts about the machine (with the device check that records
// the machine in the options file), the detail presets the scripts define in
// "Data/Game/AutoRenderConfig.lua", the call that hands the chosen configuration
// to the scripts' ApplyRenderConfig, and video-mode requests.
//
// Everything here runs on the main thread during start-up, or under the global
// Lua lock; the lists have no lock of their own.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

inline constexpr const char* kOptionsPath = "AppData/options.ini";
inline constexpr const char* kAutoRenderConfigPath = "Data/Game/AutoRenderConfig.lua";

// One distinct (width, height, colour depth) with its refresh rates, ascending
// and without duplicates.
struct DisplayMode {
  QTK::i32 width = 0;
  QTK::i32 height = 0;
  QTK::i32 bits = 0;
  std::vector<QTK::i32> refreshRates;
};

// Colour depth, then width, then height, ascending.
bool DisplayModeLess(const DisplayMode& a, const DisplayMode& b);

// Key text to value text; "Details" holds the preset's name.
using DetailPreset = std::map<std::string, std::string>;

// The process-wide lists.
std::vector<DisplayMode>& GetDisplayModes();
std::vector<DetailPreset>& GetDetailPresets();

// Rebuilds the display-mode list from the display's modes (the current settings
// first, then every listed mode): modes below the minimum size or of a depth not
// allowed are skipped, equal modes merge their refresh rates.
void EnumDisplayModes(QTK::i32 minWidth, QTK::i32 minHeight, const std::vector<QTK::i32>& depths);
// The index of the record equal to the display's current mode, and in
// refreshIndex the position of its refresh rate; 0 (and 0) when the current
// mode cannot be read or is not listed.
QTK::i32 FindCurrentDisplayMode(QTK::i32& refreshIndex);

// A sequence of {width, height, bits, refresh_rates = {...}} in list order.
void PushDisplayModes(lua_State* L);
// Runs the device check (below) and pushes the device table: gpu, videomem,
// vertexshader, pixelshader, desktop_x, desktop_y, desktop_hz, cpuName, cpuMhz.
void PushDeviceInfo(lua_State* L);

// Appends a preset per name GetDetailPresets returns and fills each one.
void LoadDetailPresets(lua_State* L);
// Merges ChooseRenderConfig(name, device table) into the preset.
void FillDetailPreset(lua_State* L, DetailPreset& preset, const char* name);
// The first preset whose "Details" equals the name without regard to case; 0
// when none does or the list is empty.
QTK::i32 FindDetailPreset(const char* name);
void SetCurrentDetailsIndex(QTK::i32 index);
QTK::i32 GetCurrentDetailsIndex();

// Hands [Options] of the options file (and [Engine] RenderPath) to the scripts'
// ApplyRenderConfig; nothing when the file does not exist. In safe mode the
// "Low" preset's values replace the file's for the keys it has.
void CallApplyRenderConfig(lua_State* L);
// Requests the video mode of the configuration chain when the renderer and the
// chain exist.
void RestoreVideoModeFromConfig();

// One field of the table on top of the stack.
void SetTableInt(lua_State* L, const char* key, QTK::i32 value);
void SetTableString(lua_State* L, const char* key, const char* text);

// Set when the options file is new, the hardware changed or in safe mode.
bool IsAutoConfigure();
void SetAutoConfigure(bool on);

// The options file as an ini: null when it does not exist, and also when it
// cannot be read (logged under "Debug"), so that a damaged file counts as new.
QTK::RCPtr<QTK::IIni> LoadOptionsFile();
// Writes the ini as the options file: plain text, or packed as an LZSS paged
// block (32768-byte pages, parameter 0xC4). The bytes go to a file beside it that
// then takes its place, so that a failed write leaves the previous file as it
// was; false (logged under "Debug") when the new file could not be written or
// put in place.
bool WriteOptionsFile(QTK::IIni& ini, bool packed);
// WriteOptionsFile as plain text.
void SaveOptionsPlain(QTK::IIni& ini);

// Forgets the lists, the index and the flags (a new process, for tests).
void ResetRenderConfig();

}  // namespace ZMB
