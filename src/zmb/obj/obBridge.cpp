// The bridge record of an object of a class placed on bridges: the scripts'
// game.GetBridgePoints(object) gives the bridge's control points, asked once
// the object stands on a bridge cell and kept until it leaves the bridge.
#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

namespace {

// Reads the result table at `index` into the record's points; false at the
// first value that is not a point.
bool ReadBridgePoints(lua_State* L, int index, std::vector<QTK::Point>& out) {
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    const auto* p = static_cast<const QTK::Point*>(LuaToTaggedUserdata(L, -1, kLuaPointTag));
    if (!p) {
      lua_pop(L, 2);
      return false;
    }
    out.push_back(*p);
    lua_pop(L, 1);
  }
  return true;
}

}  // namespace

void GameObject::LoadBridgeRecord() const {
  lua_State* L = g_LuaState;
  auto* instance = dynamic_cast<CLuaClassInstance*>(m_pClassInstance);
  if (!L || !instance) return;
  const int top = lua_gettop(L);
  lua_pushstring(L, "game");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (!lua_istable(L, -1)) {
    lua_settop(L, top);
    return;
  }
  lua_pushstring(L, "GetBridgePoints");
  lua_gettable(L, -2);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return;
  }
  LuaPushObject(L, instance);
  const bool inScript = LuaInProtectedCall(L);
  if (inScript) {
    // A script error here belongs to the script call that asked for the height.
    lua_call(L, 1, 1);
  } else if (lua_pcall(L, 1, 1, 0) != 0) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "GetBridgePoints of a '%s' object failed: %s", GetClassName().c_str(),
                  lua_tostring(L, -1));
    lua_settop(L, top);
    return;
  }
  if (lua_istable(L, -1)) {
    std::vector<QTK::Point> points;
    if (!ReadBridgePoints(L, lua_gettop(L), points)) {
      lua_settop(L, top);
      if (inScript) luaL_error(L, "'point' expected");
      // No protected call would catch the error: the object stays without a
      // record and the next query asks again.
      QTK_LOG_ERROR(QTK::g_dcDebug, "GetBridgePoints of a '%s' object gave a value that is not a point",
                    GetClassName().c_str());
      return;
    }
    // Fewer than the four points of ramp, deck and ramp make no bridge.
    if (points.size() >= 4) {
      auto* self = const_cast<GameObject*>(this);
      self->EnsureOwnData();
      delete self->m_pData->m_pBridgePoints;
      self->m_pData->m_pBridgePoints = new BridgeRecord{std::move(points), 0};
    }
  }
  lua_settop(L, top);
}

}  // namespace ZMB
