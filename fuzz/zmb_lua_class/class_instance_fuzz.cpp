// Reads arbitrary bytes as the saved record of a class instance (Lua handle,
// class name, owner reference). Every input must either load or fail with a
// persistence error; nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qtk/fs/blkMem.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/obj/obObject.h"

namespace {

// A game object as a save game refers to it; reads no fields of its own, so
// that only the instance's record is read.
class SavedObject : public ZMB::GameObject {
 public:
  void Persist(QTK::IPersistStream*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = QTK::RegisterPersistentClass<SavedObject>();
  (void)registered;
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateStaticMemBlock(const_cast<uint8_t*>(data), static_cast<QTK::u32>(size));
  QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(0, block);
  auto* reader = dynamic_cast<QTK::CStreamPSRead*>(stream.Get());
  {
    ZMB::CLuaClassInstance instance(QTK::StringId(), -1);
    try {
      instance.Persist(*reader);
      if (instance.GetOwner() && !dynamic_cast<SavedObject*>(instance.GetOwner())) std::abort();
    } catch (const QTK::Persist::Exception&) {
    }
  }
  reader->DeleteObjectsRead();
  return 0;
}
