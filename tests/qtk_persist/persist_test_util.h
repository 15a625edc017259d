// Helpers of the persistence tests: run a Persist-style function through a writer
// into the bytes of a memory block, and through a reader over such bytes.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/persist/psPersistStream.h"

namespace PersistTest {

using ByteVec = std::vector<QTK::u8>;

inline ByteVec BlockBytes(QTK::IBlock* block) {
  ByteVec bytes(block->GetSize());
  if (!bytes.empty()) block->Read(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  return bytes;
}

inline ByteVec WriteAll(const std::function<void(QTK::IPersistStream*)>& persist) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  {
    QTK::RCPtr<QTK::IPersistStream> writer = QTK::CreatePersistStream(1, block);
    persist(writer.Get());
  }  // releasing the writer cuts the block to what was written
  return BlockBytes(block.Get());
}

// A reader over a copy of the bytes in a memory block.
inline QTK::RCPtr<QTK::CStreamPSRead> MakeReader(const ByteVec& bytes) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  block->SetSize(static_cast<QTK::u32>(bytes.size()));
  if (!bytes.empty()) block->Write(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
  QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(0, block);
  return QTK::RCPtr<QTK::CStreamPSRead>(dynamic_cast<QTK::CStreamPSRead*>(stream.Get()));
}

// "61 76 6E 69" style text of the bytes.
inline std::string Hex(const ByteVec& bytes) {
  std::string text;
  static const char* digits = "0123456789ABCDEF";
  for (QTK::u8 b : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

}  // namespace PersistTest
