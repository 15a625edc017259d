// The engine's globals that exist before the program's entry runs: the integer
// engine variables with their defaults, the interned names of the engine's
// vocabularies, its log categories, the class ids of its persistent classes,
// the grass lock and the pending save path. None of them reads a file: all have
// their values before "config.ini" is read. They live with the object library,
// one translation unit, so that every library from the objects up reaches them
// and they keep one order of creation.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/lua/vars/luaVars.h"

namespace ZMB {

// ---------------------------------------------------------------------------
// Integer engine variables: scripts and the console reach them by name, and the
// code that uses a value reads it each time.
extern LuaInt g_RoadWidth;                     // "const.RoadWidth", 400
extern LuaInt g_EdgeSnapDistance;              // "const.EdgeSnapDistance", 200
extern LuaInt g_PlaceBorder;                   // "const.PlaceBorder", 0
extern LuaInt g_ResourceLogHistoryInterval;    // "const.ecResourceLogHistoryInterval", 0
extern LuaInt g_DisplayGraphPeriod;            // "const.ecDisplayGraphPeriod", 0
extern LuaInt g_RgbAmount;                     // "const.rgbAmount", 0
extern LuaInt g_RgbProduction;                 // "const.rgbProduction", 0
extern LuaInt g_RgbConsumption;                // "const.rgbConsumption", 0
extern LuaInt g_MaxGameTimeDelta;              // "const.MaxGameTimeDelta", 1000 (ms)
extern LuaInt g_ObjSurfaceCache;               // "const.ObjSurfaceCache", 1
extern LuaInt g_IgnoreHeightHackMax;           // "const.IgnoreHeightHackMax", 10
extern LuaInt g_IgnoreHeightHackMin;           // "const.IgnoreHeightHackMin", 10
extern LuaInt g_ApplyTypeMaxSlope;             // "const.ApplyTypeMaxSlope", 30
extern LuaInt g_MaxPassableTerrainSlope;       // "const.MaxPassableTerrainSlope", 0
extern LuaInt g_MaxPassableWaterDepth;         // "const.MaxPassableWaterDepth", 0
extern LuaInt g_FallFromEdges;                 // "const.FallFromEdges", 1
extern LuaInt g_VideoModeExOptions;            // "userconfig.VideoModeExOptions", 0

// ---------------------------------------------------------------------------
// Interned names, compared by identity.
extern const QTK::StringId g_sidHighScoreKeys[5];  // "map", "id", "score", "name", "comment"
extern const QTK::StringId g_sidError;             // "error": the entity fallback
extern const QTK::StringId g_sidSound;             // "idSound"
extern const QTK::StringId g_sidRadius;            // "radius"
extern const QTK::StringId g_sidUnit;              // "Unit"
extern const QTK::StringId g_sidRealm;             // "Realm"
// "realm", "default", "name", "dir", "desc", "realm".
extern const QTK::StringId g_sidRealmsListKeys[6];
extern const QTK::StringId g_sidDestlock;          // "Destlock"
extern const QTK::StringId g_sidPathWalkState;     // "walk_state"
extern const QTK::StringId g_sidPathDebugView[13]; // "Enabled" ... "Collide3DVis"
extern const QTK::StringId g_sidParents;           // "__parents"
extern const QTK::StringId g_sidAncestors;         // "__ancestors"
extern const QTK::StringId g_sidClassProperties[24];  // "no_luaobject" ... "ParSystem"
extern const QTK::StringId g_sidObjectWalkState;   // "walk_state"
extern const QTK::StringId g_sidScriptWalkState;   // "walk_state"
extern const QTK::StringId g_sidMusic;             // "Music"
extern const QTK::StringId g_sidVoiceover;         // "Voiceover"
extern const QTK::StringId g_sidTipsKeys[4];       // "text", "tip", "link", "developer"

// ---------------------------------------------------------------------------
// Log categories; "config.ini" section Debug switches them by name.
extern QTK::DebugCategory g_dcClasses;        // "Classes"
extern QTK::DebugCategory g_dcZmbEntity;      // "ZMB_Entity"
extern QTK::DebugCategory g_dcGameTime;       // "GameTime"
extern QTK::DebugCategory g_dcHandle;         // "Handle"
extern QTK::DebugCategory g_dcSetStateDbg;    // "SetStateDbg", echoed to the console
extern QTK::DebugCategory g_dcRealm;          // "realm"
extern QTK::DebugCategory g_dcRealmsBrowser;  // "realms_browser"
extern QTK::DebugCategory g_dcPFStats;        // "PFStats"
extern QTK::DebugCategory g_dcConsoleInput;   // "ConsoleInput"
// "Console" (g_dcConsole) belongs to the console lines (zmb/lua/console/luaConsole.h).

// ---------------------------------------------------------------------------
// Persistent classes: a class id is four characters read as a big-endian number.
constexpr QTK::u32 MakeClassId(const char (&id)[5]) {
  return (static_cast<QTK::u32>(static_cast<unsigned char>(id[0])) << 24) |
         (static_cast<QTK::u32>(static_cast<unsigned char>(id[1])) << 16) |
         (static_cast<QTK::u32>(static_cast<unsigned char>(id[2])) << 8) |
         static_cast<QTK::u32>(static_cast<unsigned char>(id[3]));
}

struct PersistentClassId {
  const char* className;
  QTK::u32 classId;
};
// The engine's persistent classes in registration order ("ZMB::ResourceLog"
// 'rlog' first, "ZMB::GeometricPath" 'gpth' last). Each class registers its
// creator under its id with the persistence factory.
const std::vector<PersistentClassId>& GetPersistentClassIds();

// ---------------------------------------------------------------------------
// The grass lock: guards the grass cells' dirty list and the conversions between
// grass objects and packed grass.
extern QTK::CriticalSection g_GrassLock;

// The save-game format version this program writes, and the format version of
// the save being read, else the version written; the terrain, the scene
// parameters and the cameras read it while a save is restored.
constexpr QTK::i32 kWrittenSaveVersion = 4;
extern QTK::i32 g_LoadedSaveVersion;

// Path of the pending save or load request.
extern std::string g_SaveLoadPath;  // initially "AppData/savegame.save"

}  // namespace ZMB
