// Reads arbitrary bytes as the stored form of an object map (grid, cells with
// their entries, the detached set). The objects it names read nothing of their
// own, so that only the map's record is read. Every input must either give a
// map that owns each of its objects once or fail with a persistence error;
// nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qtk/fs/blkMem.h"
#include "zmb/map/mpMap.h"

namespace {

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
  try {
    QTK::IPersistent* read = reader->ObjectRef(nullptr);
    auto* map = dynamic_cast<ZMB::CMap*>(read);
    if (read && !map) {
      reader->DeleteObjectsRead();  // some other record: nothing of it is kept
      return 0;
    }
    // The map owns what it read; destroying it destroys each object once.
    if (map) map->Destroy(1);
  } catch (const QTK::Persist::Exception&) {
    reader->DeleteObjectsRead();
  }
  return 0;
}
