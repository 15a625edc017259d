#include "zmb/obj/obServices.h"

#include "zmb/obj/obHandle.h"

namespace ZMB {

GameObject* EngineObjectServices::ResolveHandle(Handle handle) {
  return g_pHandleManager ? g_pHandleManager->Resolve(handle) : nullptr;
}

Entity* EngineObjectServices::FindEntity(const QTK::StringId&) { return nullptr; }

void InstallEngineObjectServices() {
  static EngineObjectServices s_services;
  SetObjectServices(&s_services);
}

}  // namespace ZMB
