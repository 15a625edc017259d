// Helpers of the persistence tests: run a Persist-style function through a writer
// into bytes, and through a reader over bytes.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qtk/sys/persist/psByteStreams.h"
#include "qtk/sys/persist/psPersistStream.h"

namespace PersistTest {

using ByteVec = std::vector<QTK::u8>;

class VecWriteStream : public QTK::IWriteStream, public virtual QTK::CRefCounted {
 public:
  void Write(const void* data, QTK::u32 size) override {
    const auto* p = static_cast<const QTK::u8*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  ByteVec bytes;
};

class VecReadStream : public QTK::IReadStream, public virtual QTK::CRefCounted {
 public:
  explicit VecReadStream(ByteVec data) : bytes(std::move(data)) {}
  bool Read(void* buffer, QTK::u32 size) override {
    if (bytes.size() - position < size) return false;
    if (size) std::memcpy(buffer, bytes.data() + position, size);
    position += size;
    return true;
  }
  ByteVec bytes;
  size_t position = 0;
};

inline ByteVec WriteAll(const std::function<void(QTK::IPersistStream*)>& persist) {
  QTK::RCPtr<VecWriteStream> out(new VecWriteStream());
  QTK::RCPtr<QTK::CStreamPSWrite> writer(new QTK::CStreamPSWrite(QTK::RCPtr<QTK::IWriteStream>(out.Get())));
  persist(writer.Get());
  return out->bytes;
}

inline QTK::RCPtr<QTK::CStreamPSRead> MakeReader(const ByteVec& bytes) {
  QTK::RCPtr<QTK::IReadStream> in(new VecReadStream(bytes));
  return QTK::RCPtr<QTK::CStreamPSRead>(new QTK::CStreamPSRead(in));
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
