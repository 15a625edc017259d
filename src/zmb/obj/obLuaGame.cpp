#include "zmb/obj/obLuaGame.h"

#include <string>

#include "lua.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

namespace {

// The table "game", made when it is missing, on the stack top.
void PushGameTable(lua_State* L) {
  lua_getglobal(L, "game");
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "game");
}

void RegisterInGame(lua_State* L, const char* name, lua_CFunction function) {
  PushGameTable(L);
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

}  // namespace

void RegisterLuaGameClassFunctions(lua_State* L) { RegisterInGame(L, "ReloadStaticClasses", &LuaReloadStaticClasses); }

void RegisterLuaGameObjectFunctions(lua_State* L) { RegisterInGame(L, "PlaceAndInit2", &LuaPlaceAndInit2); }

}  // namespace ZMB
