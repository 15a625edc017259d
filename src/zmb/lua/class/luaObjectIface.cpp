#include "zmb/lua/class/luaObjectIface.h"

#include "zmb/lua/class/luaClassInstance.h"

namespace ZMB {

namespace {
IObjectServices* g_pObjectServices = nullptr;
}

void SetObjectServices(IObjectServices* services) { g_pObjectServices = services; }
IObjectServices* GetObjectServices() { return g_pObjectServices; }

namespace {
// Reading a save creates its lists by the class id.
const bool g_objListRegistered = ObjList::RegisterClass();

// Resolves the handle through the services; without them every handle is stale.
GameObject* Resolve(Handle& handle) {
  IObjectServices* services = GetObjectServices();
  if (services) return services->ResolveHandle(handle);
  handle = 0;
  return nullptr;
}
}  // namespace

bool ObjList::RegisterClass() {
  QTK::GetPersistFactory()->Register(kClassId, []() -> QTK::IPersistent* { return ObjList::Create(); });
  return true;
}

void ObjList::Persist(QTK::IPersistStream* stream) {
  IObjectServices* services = GetObjectServices();
  auto handle = [&](Handle& h) {
    if (services)
      services->PersistHandle(stream, h);
    else
      stream->Int32(&h);
  };
  stream->Section("ObjList");
  if (stream->IsWriting()) {
    QTK::u32 count = static_cast<QTK::u32>(size());
    stream->UInt32(&reserved);
    stream->UInt32(&count);
    for (Handle& h : *this) handle(h);
    return;
  }
  // The count comes from outside: the handles are read as the bytes arrive.
  QTK::u32 readReserved = 0;
  QTK::u32 count = 0;
  stream->UInt32(&readReserved);
  stream->UInt32(&count);
  std::deque<Handle> read;
  for (QTK::u32 i = 0; i < count; ++i) {
    Handle h = 0;
    handle(h);
    read.push_back(h);
  }
  static_cast<std::deque<Handle>&>(*this) = std::move(read);
  reserved = readReserved;
}

ObjList::Iterator::Iterator(ObjList& list) : m_list(list) { Settle(); }

GameObject* ObjList::Iterator::Get() const { return IsValid() ? Resolve(m_list[m_index]) : nullptr; }

void ObjList::Iterator::Next() {
  if (!IsValid()) return;
  ++m_index;
  Settle();
}

// Moves to the first live object from the current index on.
void ObjList::Iterator::Settle() {
  for (; m_index < m_list.size(); ++m_index)
    if (m_list[m_index] != 0 && Resolve(m_list[m_index])) return;
}

}  // namespace ZMB
