// The object services that the Lua class system reaches: handles resolve
// through the process-wide handle table.
#pragma once
#include "zmb/lua/class/luaObjectIface.h"

namespace ZMB {

class EngineObjectServices : public IObjectServices {
 public:
  // The live object of the handle in the process-wide table (null without one).
  GameObject* ResolveHandle(Handle handle) override;
  // No entity registry answers here yet: null.
  Entity* FindEntity(const QTK::StringId& name) override;
};

// Installs the engine's services (one object for the whole process).
void InstallEngineObjectServices();

}  // namespace ZMB
