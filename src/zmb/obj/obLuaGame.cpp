#include "zmb/obj/obLuaGame.h"

#include <string>
#include <utility>

#include "lauxlib.h"
#include "lua.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainGrass.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

namespace {

// The global table of the name, made when it is missing, on the stack top.
void PushGlobalTable(lua_State* L, const char* table) {
  lua_getglobal(L, table);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setglobal(L, table);
}

void RegisterInGame(lua_State* L, const char* name, lua_CFunction function) {
  PushGlobalTable(L, "game");
  lua_pushcfunction(L, function);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
}

int LuaReloadStaticClasses(lua_State*) {
  ReloadStaticClasses();
  return 0;
}

// An argument that is a number or a numeric text, else the default.
int OptionalInt(lua_State* L, int index, int fallback) {
  return lua_isnumber(L, index) ? static_cast<int>(lua_tointeger(L, index)) : fallback;
}

int LuaPlaceAndInit2(lua_State* L) {
  // A class given as neither text nor number has no name and counts as unknown.
  const bool named = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER;
  const std::string name = named ? lua_tostring(L, 1) : "";
  const QTK::StringId cls(name.c_str());
  const QTK::Point position(static_cast<i32>(lua_tointeger(L, 2)), static_cast<i32>(lua_tointeger(L, 3)),
                            OptionalInt(L, 4, QTK::kNoHeight));
  const int degrees = OptionalInt(L, 5, 0);
  const int scale = OptionalInt(L, 6, 100);
  const QTK::Point axis(OptionalInt(L, 7, 0), OptionalInt(L, 8, 0), OptionalInt(L, 9, 4089));
  // A state given by name (a number by its decimal text); anything else is the default state.
  const bool stateNamed = lua_type(L, 10) == LUA_TSTRING || lua_type(L, 10) == LUA_TNUMBER;
  const i32 state = stateNamed ? GetStateIndex(lua_tostring(L, 10)) : GetDefaultState();
  IClassManager* manager = GetClassManager();
  const bool known = named && (manager ? manager->ClassExists(cls) : GetClassInfo(cls) != nullptr);
  if (!known) {
    LuaReportError(L, "Object of invalid class '" + name + "' present on map");
    return 0;
  }
  GameObject* object = GameObject::Create(cls);
  if (!object) return 0;
  object->SetPosInstant(position);
  object->SetAngle(degrees * 60, object->GetClockTime(), 0);
  object->SetScale(static_cast<u16>(scale));
  object->SetAxis(axis, object->GetClockTime(), 0);
  object->SetHierarchyFlags(gofPermanent);
  object->SetState(state);
  // The group id (argument 11) takes effect once the editor keeps groups.
  return 0;
}

// game.PlaceParticles(name): a new particle object showing the named effect
// (lower-cased, without ".par.xml"), its table or nil.
int LuaPlaceParticles(lua_State* L) {
  const char* text = nullptr;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::string>(L, &text);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  std::string name = text;
  if (name.empty()) {
    LuaReportError(L, "strlen(pchName) > 0");
    return 0;
  }
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  constexpr const char* kSuffix = ".par.xml";
  if (name.size() > 8 && name.compare(name.size() - 8, 8, kSuffix) == 0) name.resize(name.size() - 8);
  return LuaPushClassInstance(L, CreateParticleObject(QTK::StringId(name.c_str())));
}

// obj:SetPos(point[, time]): moves the object inside the current realm's map
// over `time` milliseconds of its clock.
int LuaObjSetPos(lua_State* L) {
  GameObject* object = nullptr;
  QTK::Point* pos = nullptr;
  int time = 0;
  const LuaCheckResult r = lua_gettop(L) == 2 ? LuaCheckArgs<LuaArg::object, LuaArg::point>(L, &object, &pos)
                                              : LuaCheckArgs<LuaArg::object, LuaArg::point, LuaArg::number>(
                                                    L, &object, &pos, &time);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  Realm* realm = g_pGameSession ? g_pGameSession->GetCurrentRealm() : nullptr;
  const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
  if (!terrain || pos->x < 0 || pos->y < 0 || pos->x >= terrain->mapWidth || pos->y >= terrain->mapHeight) {
    LuaReportError(L, "pObj->GetRealm()->GetTerrain()->IsInBounds(*pt)");
    return 0;
  }
  if (object->GetFlags() & gofDeleted) {
    LuaReportError(L, "!(pObj->GetFlags() & gofWaitingGC)");
    return 0;
  }
  object->SetPos(*pos, object->GetClockTime(), time);
  return 0;
}

// parent:Attach(child, spot): hangs the child on the parent's spot.
int LuaObjAttach(lua_State* L) {
  GameObject* parent = nullptr;
  GameObject* child = nullptr;
  int spot = 0;
  const LuaCheckResult r = LuaCheckArgs<LuaArg::object, LuaArg::object, LuaArg::number>(L, &parent, &child, &spot);
  if (!r.message.empty()) {
    LuaReportError(r.state, r.message);
    return 0;
  }
  parent->Attach(child, spot);
  return 0;
}

// terrain.PackGrass(): the grass objects of the current realm become packed
// grass instances of its grass cells (the whole map; a box argument is not
// read yet).
int LuaTerrainPackGrass(lua_State*) {
  Realm* realm = g_pGameSession ? g_pGameSession->GetCurrentRealm() : nullptr;
  Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
  if (!terrain || !terrain->IsAllocated()) return 0;
  QTK::Box box = terrain->GetMapBox();
  Grass::PackFromObjects(*terrain, box);
  return 0;
}

}  // namespace

void RegisterLuaGameClassFunctions(lua_State* L) { RegisterInGame(L, "ReloadStaticClasses", &LuaReloadStaticClasses); }

void RegisterLuaGameObjectFunctions(lua_State* L) {
  RegisterInGame(L, "PlaceAndInit2", &LuaPlaceAndInit2);
  RegisterInGame(L, "PlaceParticles", &LuaPlaceParticles);
  // An object's Lua table holds its engine object as a userdata of this
  // metatable, which the object arguments are recognised by; it stays empty.
  luaL_newmetatable(L, kLuaObjectMeta);
  lua_pop(L, 1);
  // The object methods the demo scripts use, unless they exist already.
  PushGlobalTable(L, "g_CObjectFuncs");
  for (const auto& [name, function] : {std::pair<const char*, lua_CFunction>{"SetPos", &LuaObjSetPos},
                                       std::pair<const char*, lua_CFunction>{"Attach", &LuaObjAttach}}) {
    lua_getfield(L, -1, name);
    const bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (present) continue;
    lua_pushcfunction(L, function);
    lua_setfield(L, -2, name);
  }
  lua_pop(L, 1);
  // The terrain library's grass packing, which the demo mission uses, unless
  // the library is there already.
  PushGlobalTable(L, "terrain");
  lua_getfield(L, -1, "PackGrass");
  if (lua_isnil(L, -1)) {
    lua_pushcfunction(L, &LuaTerrainPackGrass);
    lua_setfield(L, -3, "PackGrass");
  }
  lua_pop(L, 2);
}

}  // namespace ZMB
