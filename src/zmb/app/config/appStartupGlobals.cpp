// The definitions run in the order written here (one translation unit), so the
// variables, names and categories are created in the order listed and destroyed
// in reverse at exit.
#include "zmb/app/config/appStartupGlobals.h"

#include <algorithm>
#include <cstring>

namespace ZMB {
namespace {

// A local static exists as soon as the first variable registers itself, whichever file that
// variable is in. It is also complete before that variable's constructor ends, so it is destroyed
// later, and the destructors can still use it at exit.
std::vector<StartupInt*>& Registry() {
  static std::vector<StartupInt*> variables;
  return variables;
}

}  // namespace

// Keeps the pointer to the name, not a copy, so the text must outlive the variable, as a literal
// does. Duplicate names are not rejected.
StartupInt::StartupInt(const char* name, QTK::i32 value) : m_name(name), m_value(value) {
  Registry().push_back(this);
}

StartupInt::~StartupInt() {
  std::vector<StartupInt*>& variables = Registry();
  // std::remove closes the gap and keeps the others in registration order; the erase then cuts the
  // leftover tail. An address that is not in the list changes nothing.
  variables.erase(std::remove(variables.begin(), variables.end(), this), variables.end());
}

// Compares the whole name in exact letter case, one variable after another. With duplicates the
// one registered first wins; null or an unknown name gives null.
StartupInt* StartupInt::Find(const char* name) {
  if (!name) return nullptr;
  for (StartupInt* variable : Registry()) {
    if (std::strcmp(variable->m_name, name) == 0) return variable;
  }
  return nullptr;
}

// Returns a copy of the list, so a caller can loop over it while variables come and go, but a
// pointer in it dies with its variable.
std::vector<StartupInt*> StartupInt::All() { return Registry(); }

// The prefix is part of the name: Find("const.RoadWidth") returns this variable with its initial
// 400, while Find("RoadWidth") returns null.
StartupInt g_RoadWidth("const.RoadWidth", 400);
StartupInt g_EdgeSnapDistance("const.EdgeSnapDistance", 200);
StartupInt g_PlaceBorder("const.PlaceBorder", 0);
StartupInt g_ResourceLogHistoryInterval("const.ecResourceLogHistoryInterval", 0);
StartupInt g_DisplayGraphPeriod("const.ecDisplayGraphPeriod", 0);
StartupInt g_RgbAmount("const.rgbAmount", 0);
StartupInt g_RgbProduction("const.rgbProduction", 0);
StartupInt g_RgbConsumption("const.rgbConsumption", 0);
// RunEarlyStartup refers to this variable to link this object file into the program, so removing
// or renaming it needs a change there too.
StartupInt g_MaxGameTimeDelta("const.MaxGameTimeDelta", 1000);
StartupInt g_ObjSurfaceCache("const.ObjSurfaceCache", 1);
StartupInt g_IgnoreHeightHackMax("const.IgnoreHeightHackMax", 10);
StartupInt g_IgnoreHeightHackMin("const.IgnoreHeightHackMin", 10);
StartupInt g_ApplyTypeMaxSlope("const.ApplyTypeMaxSlope", 30);
StartupInt g_MaxPassableTerrainSlope("const.MaxPassableTerrainSlope", 0);
StartupInt g_MaxPassableWaterDepth("const.MaxPassableWaterDepth", 0);
StartupInt g_FallFromEdges("const.FallFromEdges", 1);
StartupInt g_VideoModeExOptions("userconfig.VideoModeExOptions", 0);

const QTK::StringId g_sidHighScoreKeys[5] = {"map", "id", "score", "name", "comment"};
const QTK::StringId g_sidError("error");
const QTK::StringId g_sidSound("idSound");
const QTK::StringId g_sidRadius("radius");
const QTK::StringId g_sidUnit("Unit");
const QTK::StringId g_sidRealm("Realm");
// "realm" stands at index 0 and at index 5, so an entry is identified by its position and not by
// its text. Inserting a name in the middle shifts all later ones.
const QTK::StringId g_sidRealmsListKeys[6] = {"realm", "default", "name", "dir", "desc", "realm"};
const QTK::StringId g_sidDestlock("Destlock");
const QTK::StringId g_sidPathWalkState("walk_state");
const QTK::StringId g_sidPathDebugView[13] = {
    "Enabled", "Passable",  "Impassable",        "Walkable",  "CameraRay",
    "Neighbours", "Normals", "Path",             "ImpassableVolumes", "WingsTest",
    "SubstractionAutotests", "3DPolygonIntersectionTest", "Collide3DVis"};
const QTK::StringId g_sidParents("__parents");
const QTK::StringId g_sidAncestors("__ancestors");
// The size is written out: a name too many fails to compile, but one removed without lowering the
// 24 leaves a default id at the end.
const QTK::StringId g_sidClassProperties[24] = {
    "no_luaobject", "is_bakegrass", "use_billboards", "small_obj", "no_culling", "place_on_bridge",
    "Shapeshifter", "TrailObject", "CodeRenderableObject", "sort_key", "__enumflags", "__gameflags",
    "scale_dev", "color_dev", "minimap_size", "minimap_color", "fade_distance_min", "fade_distance_max",
    "fade_distance_range", "trail_length", "pfclass", "entity", "ShadowBias", "ParSystem"};
// Three ids in this list carry the text "walk_state"; a change to one has to be made in all of
// them, or they stop naming the same key.
const QTK::StringId g_sidObjectWalkState("walk_state");
const QTK::StringId g_sidScriptWalkState("walk_state");
const QTK::StringId g_sidMusic("Music");
const QTK::StringId g_sidVoiceover("Voiceover");
const QTK::StringId g_sidTipsKeys[4] = {"text", "tip", "link", "developer"};

// Each one goes to the head of the category list, so the list meets them in
// reverse: "Console" first, "Classes" last.
QTK::DebugCategory g_dcClasses(0, "Classes");
QTK::DebugCategory g_dcZmbEntity(0, "ZMB_Entity");
QTK::DebugCategory g_dcGameTime(0, "GameTime");
QTK::DebugCategory g_dcHandle(0, "Handle");
QTK::DebugCategory g_dcSetStateDbg(1, "SetStateDbg");
QTK::DebugCategory g_dcRealm(0, "realm");
QTK::DebugCategory g_dcRealmsBrowser(0, "realms_browser");
QTK::DebugCategory g_dcPFStats(0, "PFStats");
QTK::DebugCategory g_dcConsoleInput(0, "ConsoleInput");
QTK::DebugCategory g_dcConsole(0, "Console");

// Pairs class names with four-character tags, built on the first call and shared afterwards. A tag
// cannot be worked out from the class name, as "city" for ZMB::Realm shows, and a new one must
// differ from those present.
const std::vector<PersistentClassId>& GetPersistentClassIds() {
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

// Lies below the "AppData" mount point, so it leads to the user's folder only once
// MountUserFolders has succeeded.
std::string g_SaveLoadPath = "AppData/savegame.save";

}  // namespace ZMB
