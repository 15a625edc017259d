// The definitions run in the order written here (one translation unit), so the
// variables, names and categories are created in the order listed and destroyed
// in reverse at exit.
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

// The header repeats each default in a comment, so a default changed here has to be changed there
// as well.
LuaInt g_RoadWidth("const.RoadWidth", nullptr, 400);
LuaInt g_EdgeSnapDistance("const.EdgeSnapDistance", nullptr, 200);
LuaInt g_PlaceBorder("const.PlaceBorder", nullptr, 0);
LuaInt g_ResourceLogHistoryInterval("const.ecResourceLogHistoryInterval", nullptr, 0);
LuaInt g_DisplayGraphPeriod("const.ecDisplayGraphPeriod", nullptr, 0);
LuaInt g_RgbAmount("const.rgbAmount", nullptr, 0);
LuaInt g_RgbProduction("const.rgbProduction", nullptr, 0);
LuaInt g_RgbConsumption("const.rgbConsumption", nullptr, 0);
LuaInt g_MaxGameTimeDelta("const.MaxGameTimeDelta", nullptr, 1000);
LuaInt g_ObjSurfaceCache("const.ObjSurfaceCache", nullptr, 1);
LuaInt g_IgnoreHeightHackMax("const.IgnoreHeightHackMax", nullptr, 10);
LuaInt g_IgnoreHeightHackMin("const.IgnoreHeightHackMin", nullptr, 10);
LuaInt g_ApplyTypeMaxSlope("const.ApplyTypeMaxSlope", nullptr, 30);
LuaInt g_MaxPassableTerrainSlope("const.MaxPassableTerrainSlope", nullptr, 0);
LuaInt g_MaxPassableWaterDepth("const.MaxPassableWaterDepth", nullptr, 0);
LuaInt g_FallFromEdges("const.FallFromEdges", nullptr, 1);
LuaInt g_VideoModeExOptions("userconfig.VideoModeExOptions", nullptr, 0);

// The header declares the same bound, and the two must agree. An entry is picked by its position:
// "score" is index 2, so inserting a name earlier shifts those after it.
const QTK::StringId g_sidHighScoreKeys[5] = {"map", "id", "score", "name", "comment"};
const QTK::StringId g_sidError("error");
const QTK::StringId g_sidSound("idSound");
const QTK::StringId g_sidRadius("radius");
const QTK::StringId g_sidUnit("Unit");
const QTK::StringId g_sidRealm("Realm");
// "realm" stands at both index 0 and index 5. Interned names compare by identity, so these two
// entries are equal and only the index tells them apart.
const QTK::StringId g_sidRealmsListKeys[6] = {"realm", "default", "name", "dir", "desc", "realm"};
const QTK::StringId g_sidDestlock("Destlock");
const QTK::StringId g_sidPathWalkState("walk_state");
const QTK::StringId g_sidPathDebugView[13] = {
    "Enabled", "Passable",  "Impassable",        "Walkable",  "CameraRay",
    "Neighbours", "Normals", "Path",             "ImpassableVolumes", "WingsTest",
    "SubstractionAutotests", "3DPolygonIntersectionTest", "Collide3DVis"};
const QTK::StringId g_sidParents("__parents");
const QTK::StringId g_sidAncestors("__ancestors");
// Four rows of six names, so "sort_key" is index 9 and "entity" index 21. A new name needs the
// bound raised here and in the header.
const QTK::StringId g_sidClassProperties[24] = {
    "no_luaobject", "is_bakegrass", "use_billboards", "small_obj", "no_culling", "place_on_bridge",
    "Shapeshifter", "TrailObject", "CodeRenderableObject", "sort_key", "__enumflags", "__gameflags",
    "scale_dev", "color_dev", "minimap_size", "minimap_color", "fade_distance_min", "fade_distance_max",
    "fade_distance_range", "trail_length", "pfclass", "entity", "ShadowBias", "ParSystem"};
// Equal text gives equal interned names, so this one, g_sidPathWalkState and g_sidScriptWalkState
// match one another in any comparison.
const QTK::StringId g_sidObjectWalkState("walk_state");
const QTK::StringId g_sidScriptWalkState("walk_state");
const QTK::StringId g_sidMusic("Music");
const QTK::StringId g_sidVoiceover("Voiceover");
const QTK::StringId g_sidTipsKeys[4] = {"text", "tip", "link", "developer"};

// Each one goes to the head of the category list, so the list meets them in
// reverse: "ConsoleInput" first, "Classes" last.
QTK::DebugCategory g_dcClasses(0, "Classes");
QTK::DebugCategory g_dcZmbEntity(0, "ZMB_Entity");
QTK::DebugCategory g_dcGameTime(0, "GameTime");
QTK::DebugCategory g_dcHandle(0, "Handle");
// The 1 makes this category echo to the console; the others here pass 0.
QTK::DebugCategory g_dcSetStateDbg(1, "SetStateDbg");
QTK::DebugCategory g_dcRealm(0, "realm");
QTK::DebugCategory g_dcRealmsBrowser(0, "realms_browser");
QTK::DebugCategory g_dcPFStats(0, "PFStats");
QTK::DebugCategory g_dcConsoleInput(0, "ConsoleInput");

// The table is built on the first call, not at start-up, so static initialisers in other
// translation units can call this whatever order they run in. The reference stays valid until
// static objects are destroyed at exit.
const std::vector<PersistentClassId>& GetPersistentClassIds() {
  // MakeClassId takes exactly four characters plus the terminator, so an id of another length does
  // not compile. "rlog" becomes 0x726C6F67, first character in the highest byte. Ids must stay
  // distinct because creators are registered under them, and they need not resemble the class
  // name: ZMB::Realm uses "city".
  static const std::vector<PersistentClassId> ids = {
      {"ZMB::ResourceLog", MakeClassId("rlog")},     {"ZMB::Diplomacy", MakeClassId("dipl")},
      {"ZMB::GameObject", MakeClassId("gobj")},      {"ZMB::ObjList", MakeClassId("obls")},
      {"ZMB::CMap", MakeClassId("_map")},            {"ZMB::Realm", MakeClassId("city")},
      {"ZMB::SceneParams", MakeClassId("sprm")},     {"ZMB::CPath", MakeClassId("path")},
      {"ZMB::AStarPathfinder", MakeClassId("ptfr")}, {"ZMB::DestlockPF", MakeClassId("dlpf")},
      {"ZMB::DestlockPath", MakeClassId("dlpt")},    {"ZMB::StatsPathfinder", MakeClassId("pfst")},
      {"ZMB::StraightLinePF", MakeClassId("slpf")},  {"ZMB::StraightLinePath", MakeClassId("slpt")},
      {"ZMB::GeometricPathfinder", MakeClassId("gptf")}, {"ZMB::GeometricPath", MakeClassId("gpth")},
  };
  return ids;
}

QTK::CriticalSection g_GrassLock;

// Starts at 4, a compile-time constant, so the value is in place before any constructor in the
// program runs.
QTK::i32 g_LoadedSaveVersion = kWrittenSaveVersion;

// This is a different path from the "AppData/Save/savegame.rlm" that SaveGameSession writes.
std::string g_SaveLoadPath = "AppData/savegame.save";

}  // namespace ZMB
