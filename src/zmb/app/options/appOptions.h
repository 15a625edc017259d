// The options file "AppData/options.ini" (plain ini text, or an LZSS paged block
// whose content is that text): its reader, run once at start-up, its writer, the
// volume percentages of the sound system's voice types, and the script library
// "options" through which the options screens read and change all of it.
#pragma once
#include "qtk/sys/crStringId.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {

// Builds the display-mode list, runs "Data/Game/AutoRenderConfig.lua", builds
// the detail presets, reads the options file and, when the file is new or the
// machine changed, configures the display mode and the details automatically.
// Runs once per process; later calls do nothing. Uses g_LuaState.
void LoadOptions();
// Writes the current preset, the display mode, the volumes and the game
// switches into the options file (LZSS unless in developer mode); a failed
// write is logged and leaves the file as it was.
void SaveOptions();

// Volume percentages of one voice type: set clamps to 0..100 and scales to the
// type's maximum, rounded; nothing without a sound system, for an unknown id or
// a maximum of 0 or less (get then gives 0).
void SetVoiceTypePercent(QTK::StringId id, QTK::i32 percent);
QTK::i32 GetVoiceTypePercent(QTK::StringId id);
// Every voice type except "Music" and "Voiceover"; get gives the largest.
void SetSoundVolumePercent(QTK::i32 percent);
QTK::i32 GetSoundVolumePercent();
void SetMusicVolumePercent(QTK::i32 percent);
QTK::i32 GetMusicVolumePercent();
void SetVoiceVolumePercent(QTK::i32 percent);
QTK::i32 GetVoiceVolumePercent();

// options.invwheel and options.autosave as integers.
QTK::i32 GetInvertMouseWheel();
QTK::i32 GetAutoSave();
// Rebuilds the configuration chain and reads an integer of it (0 without one).
QTK::i32 GetConfigInt(const char* section, const char* key);

// Registers the table "options" (into an existing global table of that name);
// returns 1.
int RegisterLuaOptions(lua_State* L);

// Lets LoadOptions run again and forgets the render configuration (tests).
void ResetOptions();

}  // namespace ZMB
