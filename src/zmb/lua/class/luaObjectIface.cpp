#include "zmb/lua/class/luaObjectIface.h"

#include "zmb/lua/class/luaClassInstance.h"

namespace ZMB {

QTK::StringId GameObject::GetClassName() const {
  const IClassInstance* instance = GetClassInstance();
  return instance ? instance->GetClassName() : QTK::StringId();
}

namespace {
IObjectServices* g_pObjectServices = nullptr;
}

void SetObjectServices(IObjectServices* services) { g_pObjectServices = services; }
IObjectServices* GetObjectServices() { return g_pObjectServices; }

ObjList::Iterator::Iterator(ObjList& list) : m_list(list) { Settle(); }

void ObjList::Iterator::Next() {
  if (!m_object) return;
  ++m_index;
  Settle();
}

// Moves to the first live object from the current index on, clearing the
// stale handles passed over.
void ObjList::Iterator::Settle() {
  m_object = nullptr;
  IObjectServices* services = GetObjectServices();
  for (; m_index < m_list.m_handles.size(); ++m_index) {
    Handle& handle = m_list.m_handles[m_index];
    if (handle == 0) continue;
    m_object = services ? services->ResolveHandle(handle) : nullptr;
    if (m_object) return;
    handle = 0;
  }
}

}  // namespace ZMB
