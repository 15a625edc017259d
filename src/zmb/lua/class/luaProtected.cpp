// Reads the interpreter's own record of the innermost protected call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#include "lstate.h"
#pragma GCC diagnostic pop

#include "zmb/lua/class/luaClassInstance.h"

namespace ZMB {

bool LuaInProtectedCall(lua_State* L) { return L->errorJmp != nullptr; }

}  // namespace ZMB
