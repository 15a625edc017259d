#include "vnx/mesh/meMeshFile.h"

#include <cstring>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/blkStream.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/memAlloc.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"

namespace VNX {

namespace {
// Read and share-read access.
constexpr QTK::u32 kOpenRead = 0x11;
}  // namespace

bool ReadMeshFile(const char* path, const std::function<bool(QTK::IReadStream&, QTK::u64)>& load) {
  if (!path || !QTK::FS::Exists(path)) return false;
  std::vector<QTK::u8> bytes;
  try {
    QTK::RCPtr<QTK::IBlock> file = QTK::FS::Open(path, kOpenRead);
    bytes.resize(file->GetSize());
    if (!bytes.empty()) file->Read(0, bytes.data(), QTK::u32(bytes.size()));
  } catch (const QTK::Exception&) {
    // Vanished or unreadable since the existence test: no mesh.
    return false;
  }
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateStaticMemBlock(bytes.data(), QTK::u32(bytes.size()));
  QTK::RCPtr<QTK::IReadStream> stream = QTK::CreateReadStream(block);
  return load(*stream, bytes.size());
}

bool MeshReader::Bytes(void* out, QTK::u64 size) {
  if (size > m_left || size > 0xFFFFFFFFu) return false;
  if (size && !m_stream.Read(out, QTK::u32(size))) return false;
  m_left -= size;
  return true;
}

bool WriteMeshIndices(IndexBuffer& indices, QTK::u16* data, QTK::u32 count) {
  if (!RenderDevice::IsDeviceThread()) {
    // Buffers are written on the device thread only: the upload queue carries
    // a load on another thread over to the next frame.
    BufferUpload::UploadIndices(&indices, data, 1, false);
    return true;
  }
  void* p = indices.Lock(0, count, 0);
  if (p) {
    std::memcpy(p, data, size_t(count) * 2);
    indices.Unlock();
  }
  QTK::Free(data);
  return p != nullptr;
}

QTK::u64 GetStreamBytesLeft(QTK::IReadStream& stream) {
  if (auto* block = dynamic_cast<QTK::CReadBlockStream*>(&stream)) return block->GetBytesLeft();
  return 0xFFFFFFFFu;
}

}  // namespace VNX
