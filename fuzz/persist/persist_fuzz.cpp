// Reads arbitrary bytes as a persistence stream holding a small object graph
// (plain nodes with cycles, shared leaves with texts, records of every value kind).
// Every input must either load or fail with a persistence error; nothing may
// crash, leak or be freed twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../../tests/qtk_persist/persist_test_classes.h"
#include "../../tests/qtk_persist/persist_test_util.h"
#include "qtk/fs/blkMem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace PersistTest;
  RegisterTestClasses();
  const int live = g_liveObjects.load();
  {
    QTK::RCPtr<QTK::IBlock> block = QTK::CreateStaticMemBlock(const_cast<uint8_t*>(data), static_cast<QTK::u32>(size));
    QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(0, block);
    auto* reader = dynamic_cast<QTK::CStreamPSRead*>(stream.Get());
    try {
      Node* root = nullptr;
      Record* record = nullptr;
      QTK::PersistObjectRef(reader, root);
      QTK::PersistObjectRef(reader, record);
      // A loaded graph can be written again.
      WriteAll([&](QTK::IPersistStream* s) {
        QTK::PersistObjectRef(s, root);
        QTK::PersistObjectRef(s, record);
      });
    } catch (const QTK::Persist::Exception&) {
    }
    reader->DeleteObjectsRead();
  }
  if (g_liveObjects.load() != live) std::abort();
  return 0;
}
