// The load procedure every mesh and animation kind shares: the whole file read
// into memory and handed to the resource's loader as a read stream, together
// with the number of bytes the stream holds, so that loaders can check each
// count in a file against what the file can hold before sizing anything.
#pragma once
#include <functional>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {
class IReadStream;
}

namespace VNX {

class IndexBuffer;

// Sequential reads from a mesh file's stream that count down the bytes it
// still holds: a read past them fails before touching the stream.
class MeshReader {
 public:
  MeshReader(QTK::IReadStream& stream, QTK::u64 left) : m_stream(stream), m_left(left) {}
  bool Bytes(void* out, QTK::u64 size);
  bool U32(QTK::u32& v) { return Bytes(&v, 4); }
  bool Floats(float* out, QTK::u64 count) { return Bytes(out, count * 4); }
  QTK::u64 Left() const { return m_left; }

 private:
  QTK::IReadStream& m_stream;
  QTK::u64 m_left;
};

// Reads the file at the virtual path (opened for read with shared reading) and
// calls `load` with a stream over its bytes and the file size. False without
// calling it when the file does not exist or cannot be read; otherwise what
// `load` answers. The bytes are freed when `load` returns; exceptions the
// loader throws (the fatal header errors) pass through.
bool ReadMeshFile(const char* path, const std::function<bool(QTK::IReadStream&, QTK::u64)>& load);

// What a stream still holds: the rest of its block for a block stream, and for
// any other stream the most a stream can address (4 GiB - 1).
QTK::u64 GetStreamBytesLeft(QTK::IReadStream& stream);

// Writes `count` 16-bit indices (QTK::Alloc memory, taken over) into the
// handle's range: at once on the device thread (a failed lock is logged, the
// data freed and false returned), through the upload queue elsewhere.
bool WriteMeshIndices(IndexBuffer& indices, QTK::u16* data, QTK::u32 count);

// A kind cache's LoadObject: a new `Concrete`, filled by `load(resource,
// stream, bytes)` from the file; `out` receives it on success, and a failed
// load destroys it.
template <class Concrete, class Base, class Load>
bool LoadMeshObject(const char* path, QTK::RCPtr<Base>& out, Load load) {
  QTK::RCPtr<Concrete> resource(new Concrete());
  const bool ok = ReadMeshFile(path, [&](QTK::IReadStream& stream, QTK::u64 bytes) {
    return load(*resource, stream, bytes);
  });
  if (!ok) return false;
  out = resource;
  return true;
}

}  // namespace VNX
