// Helpers of the handle and session tests: a minimal game object, and
// persistence to and from bytes in memory.
#pragma once
#include <functional>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "zmb/obj/obObject.h"

namespace ZMBTest {

using QTK::i32;
using QTK::u32;
using QTK::u8;
using Bytes = std::vector<u8>;

// A bare object record (as a save's reader makes one: no class instance and no
// handle of its own) for the table tests to store; they keep its handle here.
class TestObject : public ZMB::GameObject {
 public:
  ZMB::Handle handle = 0;
};

// What the routine writes through a writing stream.
inline Bytes Write(const std::function<void(QTK::IPersistStream*)>& persist) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  {
    QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(1, block);
    persist(stream.Get());
  }
  Bytes bytes(block->GetSize());
  if (!bytes.empty()) block->Read(0, bytes.data(), static_cast<u32>(bytes.size()));
  return bytes;
}

// Runs the routine over a reading stream of the bytes.
inline void Read(const Bytes& bytes, const std::function<void(QTK::IPersistStream*)>& persist) {
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  block->SetSize(static_cast<u32>(bytes.size()));
  if (!bytes.empty()) block->Write(0, bytes.data(), static_cast<u32>(bytes.size()));
  QTK::RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(0, block);
  persist(stream.Get());
}

// Little-endian pieces of a hand-made section.
inline void PutU32(Bytes& out, u32 value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(value >> (8 * i)));
}
inline void PutEntry(Bytes& out, i32 index, u8 generation) {
  PutU32(out, static_cast<u32>(index));
  out.push_back(generation);
}

}  // namespace ZMBTest
