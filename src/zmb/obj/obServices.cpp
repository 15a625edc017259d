/*
 * Forwards the Lua class system's handle and entity requests to the process-wide handle table and
 * the entity registry, with a fallback for handles while no table exists.
 */
#include "zmb/obj/obServices.h"

#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obHandle.h"

namespace ZMB {

GameObject* EngineObjectServices::ResolveHandle(Handle& handle) {
  if (g_pHandleManager) return g_pHandleManager->Resolve(handle);
  // The handle is a reference, so the caller's own copy is cleared too.
  handle = 0;
  return nullptr;
}

void EngineObjectServices::PersistHandle(QTK::IPersistStream* stream, Handle& handle) {
  if (g_pHandleManager)
    g_pHandleManager->PersistHandle(stream, handle);
  else
    IObjectServices::PersistHandle(stream, handle);
}

Entity* EngineObjectServices::FindEntity(const QTK::StringId& name) { return ZMB::FindEntity(name); }

void InstallEngineObjectServices() {
  static EngineObjectServices s_services;
  SetObjectServices(&s_services);
}

}  // namespace ZMB
