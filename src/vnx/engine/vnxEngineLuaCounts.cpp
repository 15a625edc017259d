// The object methods "GetNumTris" and "GetNumVertices": how many triangles and
// vertices an object's render object draws (the render object is made when
// missing, on the main thread). A bad argument is reported and answers 0.
#include "qtk/sys/qtkTypes.h"
#include "vnx/engine/vnxEngine.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/luaBase.h"

namespace VNX {

namespace {

template <QTK::i32 (*Count)(ZMB::GameObject*)>
int LuaObjectCount(lua_State* L) {
  ZMB::GameObject* object = nullptr;
  const ZMB::LuaCheckResult r = ZMB::LuaCheckArgs<ZMB::LuaArg::object>(L, &object);
  if (!r.message.empty()) {
    ZMB::LuaReportError(r.state, r.message);
    lua_pushnumber(L, 0);
    return 1;
  }
  lua_pushnumber(L, Count(object));
  return 1;
}

}  // namespace

void RegisterLuaObjectCounts(lua_State* L) {
  ZMB::LuaPushGlobalTable(L, "g_CObjectFuncs");
  lua_pushcfunction(L, &LuaObjectCount<&GetObjectTriangleCount>);
  lua_setfield(L, -2, "GetNumTris");
  lua_pushcfunction(L, &LuaObjectCount<&GetObjectVertexCount>);
  lua_setfield(L, -2, "GetNumVertices");
  lua_pop(L, 1);
}

}  // namespace VNX
