// Reads arbitrary bytes as the game session's part of a save: the clock, the
// random generator's state, the handle table's free queues and the realm's
// object record. Reading must succeed or throw cleanly with nothing left behind;
// after a successful read the table must hand out exactly its free slots and the
// session must write the same bytes again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/blkStream.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"

namespace {

std::vector<uint8_t> Written(ZMB::GameSession& session) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  {
    QTK::RCPtr<QTK::IPersistStream> writer = QTK::CreatePersistStream(1, block);
    session.Persist(writer.Get());
  }
  std::vector<uint8_t> bytes(block->GetSize());
  if (!bytes.empty()) block->Read(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The emptied queue logs each time in "Debug"; the fuzzer leaves the log alone.
  QTK::g_dcDebug.enabled = 0;
  ZMB::HandleManager* table = ZMB::g_pHandleManager ? ZMB::g_pHandleManager : ZMB::HandleManager::Create(8, 3);
  table->Reset();
  ZMB::GameSession session;
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  block->SetSize(static_cast<QTK::u32>(size));
  if (size) block->Write(0, data, static_cast<QTK::u32>(size));
  QTK::RCPtr<QTK::CStreamPSRead> reader(new QTK::CStreamPSRead(QTK::CreateReadStream(block)));
  try {
    session.Persist(reader.Get());
  } catch (const QTK::Exception&) {
    reader->DeleteObjectsRead();
    return 0;
  }
  // Every free asynchronous slot is handed out once, then the queue is empty.
  const QTK::u32 free = static_cast<QTK::u32>(table->GetAsyncHandles()) - table->GetAsyncInUse();
  // What was read is written back unchanged, but for the pause switch, which
  // reads any non-zero byte as set and writes it as 1.
  std::vector<uint8_t> again = Written(session);
  if (again.size() > size || again.size() < 9 || again[8] != (data[8] != 0 ? 1 : 0)) std::abort();
  again[8] = data[8];
  if (!std::equal(again.begin(), again.end(), data)) std::abort();
  int dummy = 0;
  for (QTK::u32 i = 0; i < free; ++i)
    if (table->AllocAsync(reinterpret_cast<ZMB::GameObject*>(&dummy)) == 0) std::abort();
  if (table->AllocAsync(reinterpret_cast<ZMB::GameObject*>(&dummy)) != 0) std::abort();
  return 0;
}
