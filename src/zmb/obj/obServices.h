// The object services that the Lua class system reaches: handles resolve
// through the process-wide handle table, entities through the entity registry.
#pragma once
#include "zmb/lua/class/luaObjectIface.h"

namespace ZMB {

class EngineObjectServices : public IObjectServices {
 public:
  // Through the process-wide table; without one every handle is stale.
  GameObject* ResolveHandle(Handle& handle) override;
  void PersistHandle(QTK::IPersistStream* stream, Handle& handle) override;
  // The entity registered under the name (null without one).
  Entity* FindEntity(const QTK::StringId& name) override;
};

// Installs the engine's services (one object for the whole process).
void InstallEngineObjectServices();

}  // namespace ZMB
