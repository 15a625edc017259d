/*
 * Keeps one process-wide table of ground materials, filled from Lua, and answers lookups by slot
 * through one level of indirection. The per-field getters all go through GetTerrainType, so one
 * change to the remap shows in all of them at once, while a flag per slot lets a poller notice it.
 * Transitions sit in a square matrix with its own stored size, and surface remaps are separate
 * maps of which at most one is current. Before the first load the table is empty and slots answer
 * defaults. Only the load takes the Lua lock here.
 */
#include "zmb/obj/obTerrainTypes.h"

#include <strings.h>

#include <vector>

#include "qtk/sys/system/crSystem.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/table/luaTableReader.h"

namespace ZMB {

using QTK::i32;

namespace {

struct CloudShadow {
  std::string texture;
  float tiles = 4.0f;
  float speedX = 0.0f;
  float speedY = 0.0f;
};

struct TerrainTypes {
  std::vector<TerrainType> table;
  // Table index shown by each slot, followed once and not chained: with remap[1] = 2 and remap[2]
  // = 3, slot 1 shows entry 2.
  std::vector<i32> remap;
  std::vector<QTK::u8> changed;
  // Row-major, dimension x dimension; made at the first load, and again only
  // when a later table has another count.
  std::vector<i32> transitions;
  i32 transitionDimension = 0;
  CloudShadow cloudShadow;
  std::map<std::string, std::map<i32, i32>> surfaceRemaps;
  // Borrowed pointer to a value inside surfaceRemaps; erasing that entry would leave it dangling.
  // Null means types pass through unchanged.
  const std::map<i32, i32>* currentSurfaceRemap = nullptr;
};

TerrainTypes& Types() {
  static TerrainTypes types;
  return types;
}

i32 Count() { return static_cast<i32>(Types().table.size()); }

bool InTable(i32 slot) { return slot >= 0 && slot < Count(); }

// Writes both mirrored cells so that the order of a pair does not matter: with n = 4, a = 1 and b
// = 3 fill indices 13 and 7.
void SetTransition(i32 a, i32 b, i32 type) {
  TerrainTypes& t = Types();
  const i32 n = t.transitionDimension;
  if (a < 0 || b < 0 || a >= n || b >= n) return;
  t.transitions[static_cast<size_t>(b) * n + a] = type;
  t.transitions[static_cast<size_t>(a) * n + b] = type;
}

void ReadTransitions() {
  QTK::RCPtr<CValueEnum> values = CreateValueEnum("TransitionTerrains");
  if (!values) return;
  for (; values->HasEntry(); values->Next()) {
    const std::string key = values->GetKey();
    // The value as text, read from the entry itself: a key such as "grass:sand"
    // is no Lua name, so it cannot be spelled into an expression.
    const std::string value = LuaTopToString();
    const size_t colon = key.find(':');
    if (colon == std::string::npos) continue;
    const i32 type = FindTerrainType(value.c_str(), nullptr);
    const i32 a = FindTerrainType(key.substr(0, colon).c_str(), nullptr);
    const i32 b = FindTerrainType(key.substr(colon + 1).c_str(), nullptr);
    SetTransition(a, b, type);
  }
}

}  // namespace

void LoadTerrainTypes() {
  QTK::CriticalSection::Scoped lock(g_LuaLock);
  TerrainTypes& t = Types();
  t.table.clear();
  // The largest key is found with pairs because the keys may have gaps; keys 0, 1 and 5 give m =
  // 5.
  const i32 m = LuaEval<int>(
      0, "local t,n = TerrainTextures.terrains,0; for k,v in pairs(t) do if n<k then n=k end end return n");
  for (i32 k = 0; k <= m; ++k) {
    std::string name = LuaEval<std::string>("", "return TerrainTextures.terrains[%i].name", k);
    if (name.empty()) continue;
    // Grows only for a named entry, so names at 0, 1 and 5 make six entries, 2 to 4 being defaults
    // with empty names, and unnamed keys at the end add nothing.
    if (static_cast<size_t>(k) >= t.table.size()) t.table.resize(static_cast<size_t>(k) + 1);
    TerrainType& e = t.table[static_cast<size_t>(k)];
    e.name = std::move(name);
    e.texture = LuaEval<std::string>("", "return TerrainTextures.terrains[%i].texture", k);
    e.hasDiffuse = LuaEval<int>(0, "return TerrainTextures.terrains[%i].diffuse ~= nil and 1 or 0", k) != 0;
    e.diffuse = LuaEval<std::string>("", "return TerrainTextures.terrains[%i].diffuse", k);
    e.bump = LuaEval<std::string>("", "return TerrainTextures.terrains[%i].bump", k);
    e.tiles = LuaEval<float>(4.0f, "return TerrainTextures.terrains[%i].tiles", k);
    e.angle = LuaEval<int>(0, "return TerrainTextures.terrains[%i].angle", k);
    e.vertical = LuaEval<int>(0, "return TerrainTextures.terrains[%i].vertical", k) != 0;
    e.selfillum = LuaEval<int>(0, "return TerrainTextures.terrains[%i].selfillum", k) != 0;
    e.transparent = LuaEval<int>(0, "return TerrainTextures.terrains[%i].transparent", k) != 0;
    e.editorImage = "UI/editor/" + e.texture;
  }

  CloudShadow& c = t.cloudShadow;
  c.texture = LuaEval<std::string>("", "return TerrainTextures.cloudsshadow.texture");
  c.tiles = LuaEval<float>(4.0f, "return TerrainTextures.cloudsshadow.tiles");
  c.speedX = LuaEval<float>(0.0f, "return TerrainTextures.cloudsshadow.speedX");
  c.speedY = LuaEval<float>(0.0f, "return TerrainTextures.cloudsshadow.speedY");

  // The remap serves FindTerrainType while the transitions are read.
  const i32 n = Count();
  // Both vectors need their new length before the reset, which walks remap and indexes changed by
  // the same i.
  t.remap.assign(static_cast<size_t>(n), 0);
  t.changed.assign(static_cast<size_t>(n), 0);
  ResetTerrainRemap();
  // With an unchanged count the old matrix stays, so pairs absent from TransitionTerrains keep
  // their earlier type; -1 marks a pair with none.
  if (t.transitions.empty() || t.transitionDimension != n) {
    t.transitions.assign(static_cast<size_t>(n) * n, -1);
    t.transitionDimension = n;
  }
  ReadTransitions();
  ResetTerrainRemap();
}

i32 GetTerrainTypeCount() { return Count(); }

i32 FindTerrainType(const char* name, const char* entityName) {
  // Compares the shown names: after SetTerrainRemap(2, 5) the name of entry 5 is found at slot 2.
  // A null name counts as empty and matches the first slot with an empty name.
  for (i32 i = 0; i < Count(); ++i) {
    if (strcasecmp(GetTerrainType(i).name.c_str(), name ? name : "") == 0) return i;
  }
  if (entityName) {
    QTK::ErrorBox("Error", "Invalid terrain name \"%s\" in entity \"%s\"", name ? name : "", entityName);
  }
  return 0;
}

// References into the table, and the text pointers the getters below take from them, die when the
// next load clears it.
const TerrainType& GetTerrainType(i32 slot) {
  static const TerrainType empty;
  const TerrainTypes& t = Types();
  if (!InTable(slot) || static_cast<size_t>(slot) >= t.remap.size()) return empty;
  const i32 entry = t.remap[static_cast<size_t>(slot)];
  return InTable(entry) ? t.table[static_cast<size_t>(entry)] : empty;
}

const char* GetTerrainTypeName(i32 slot) { return GetTerrainType(slot).name.c_str(); }
const char* GetTerrainTypeTexture(i32 slot) { return GetTerrainType(slot).texture.c_str(); }
const char* GetTerrainTypeDiffuse(i32 slot) { return GetTerrainType(slot).diffuse.c_str(); }
const char* GetTerrainTypeBump(i32 slot) { return GetTerrainType(slot).bump.c_str(); }
float GetTerrainTypeTiles(i32 slot) { return GetTerrainType(slot).tiles; }
i32 GetTerrainTypeAngle(i32 slot) { return GetTerrainType(slot).angle; }
bool GetTerrainTypeVertical(i32 slot) { return GetTerrainType(slot).vertical; }
bool GetTerrainTypeSelfIllum(i32 slot) { return GetTerrainType(slot).selfillum; }
bool GetTerrainTypeTransparent(i32 slot) { return GetTerrainType(slot).transparent; }

i32 GetTerrainTransition(i32 a, i32 b) {
  const TerrainTypes& t = Types();
  const i32 n = t.transitionDimension;
  if (a < 0 || b < 0 || a >= n || b >= n) return -1;
  return t.transitions[static_cast<size_t>(b) * n + a];
}

const char* GetCloudShadowTexture() { return Types().cloudShadow.texture.c_str(); }
float GetCloudShadowTiles() { return Types().cloudShadow.tiles; }
float GetCloudShadowSpeedX() { return Types().cloudShadow.speedX; }
float GetCloudShadowSpeedY() { return Types().cloudShadow.speedY; }

void ResetTerrainRemap() {
  TerrainTypes& t = Types();
  for (size_t i = 0; i < t.remap.size(); ++i) {
    t.remap[i] = static_cast<i32>(i);
    t.changed[i] = 1;
  }
}

// b is an index into the table itself, not looked up through the remap, so earlier remaps of b do
// not matter.
void SetTerrainRemap(i32 a, i32 b) {
  TerrainTypes& t = Types();
  if (!InTable(a) || !InTable(b) || static_cast<size_t>(a) >= t.remap.size()) return;
  t.remap[static_cast<size_t>(a)] = b;
  t.changed[static_cast<size_t>(a)] = 1;
}

bool TakeTerrainTypeChanged(i32 slot) {
  TerrainTypes& t = Types();
  if (slot < 0 || static_cast<size_t>(slot) >= t.changed.size()) return false;
  // Reading consumes the flag, so a change is reported once and a second reader of the same slot
  // would miss it.
  const bool changed = t.changed[static_cast<size_t>(slot)] != 0;
  t.changed[static_cast<size_t>(slot)] = 0;
  return changed;
}

// Assigning over the current name changes the active replacements at once, with no new
// SetSurfacesTerrainRemap.
void AddSurfacesTerrainRemap(const std::string& name, const std::map<i32, i32>& mapping) {
  TerrainTypes& t = Types();
  // The current remap keeps pointing at its node: map nodes stay where they are.
  t.surfaceRemaps[name] = mapping;
}

void SetSurfacesTerrainRemap(const std::string& name) {
  TerrainTypes& t = Types();
  auto found = t.surfaceRemaps.find(name);
  t.currentSurfaceRemap = found == t.surfaceRemaps.end() ? nullptr : &found->second;
}

QTK::u8 SurfaceTerrainRemap(QTK::u8 type) {
  const std::map<i32, i32>* remap = Types().currentSurfaceRemap;
  if (!remap) return type;
  // Keys are signed bytes: type 200 is looked up as -56, and a replacement of -1 comes back as
  // 255.
  auto found = remap->find(static_cast<QTK::i8>(type));
  return found == remap->end() ? type : static_cast<QTK::u8>(found->second);
}

}  // namespace ZMB
