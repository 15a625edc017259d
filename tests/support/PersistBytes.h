// Test helper: persistence streams over memory blocks. Write runs the calls on
// a writing stream and answers the bytes; Read runs them on a reading stream
// over the bytes (objects read before a failure are destroyed, then the error
// goes on).
#pragma once
#include <functional>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/persist/psPersistStream.h"

namespace PersistBytes {

using Bytes = std::vector<QTK::u8>;

inline Bytes Write(const std::function<void(QTK::IPersistStream*)>& persist) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  {
    QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(1, block);
    persist(stream.Get());
  }
  Bytes bytes(block->GetSize());
  if (!bytes.empty()) block->Read(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  return bytes;
}

inline void Read(const Bytes& bytes, const std::function<void(QTK::IPersistStream*)>& persist) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  block->SetSize(static_cast<QTK::u32>(bytes.size()));
  if (!bytes.empty()) block->Write(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(0, block);
  try {
    persist(stream.Get());
  } catch (const QTK::Persist::Exception&) {
    dynamic_cast<QTK::CStreamPSRead*>(stream.Get())->DeleteObjectsRead();
    throw;
  }
}

}  // namespace PersistBytes
