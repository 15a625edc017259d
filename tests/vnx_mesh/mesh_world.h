// The recording render device with vertex and index pools over one buffer
// each and the static-mesh factory over them, for programs that load static
// meshes without a test fixture (the fuzz target and the benchmark).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/blkMem.h"
#include "qtk/fs/blkStream.h"
#include "vnx/device/reBuffers.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/mesh/meStaticMeshFactory.h"

namespace MeshTest {

inline Platform::Gfx::System* RecordingSystem(Platform::Gfx::WindowHandle) {
  Platform::Gfx::System* s = nullptr;
  Platform::Gfx::CreateRecordingSystem(Platform::Gfx::Profile{}, &s);
  return s;
}

struct StaticMeshWorld {
  // Pools of `bytes` vertex bytes and as many indices; aborts when the device
  // cannot be made.
  explicit StaticMeshWorld(QTK::u32 bytes) {
    Platform::Gfx::SetSystemFactory(&RecordingSystem);
    device = std::make_unique<VNX::RenderDevice>();
    if (!device->Init(4, 4, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60) ||
        !vertices.Create(bytes / 4, 4, VNX::kVBStatic) || !indices.Create(bytes))
      std::abort();
    vertexPool.reset(VNX::CreateVertexBufferList(vertices));
    indexPool.reset(VNX::CreateIndexBufferList(indices));
    VNX::InitStaticMeshFactory(VNX::RenderDevice::GetDevice(), vertexPool.get(), indexPool.get());
  }
  std::unique_ptr<VNX::RenderDevice> device;
  VNX::VertexBuffer vertices;
  VNX::IndexBuffer indices;
  std::unique_ptr<VNX::VertexBufferList> vertexPool;
  std::unique_ptr<VNX::IndexBufferList> indexPool;
};

// A read stream over bytes the caller keeps alive.
inline QTK::RCPtr<QTK::IReadStream> MemoryStream(const uint8_t* data, size_t size) {
  return QTK::CreateReadStream(QTK::CreateStaticMemBlock(const_cast<uint8_t*>(data), QTK::u32(size)));
}

// A fuzz target's check: a broken expectation ends the process.
inline void Expect(bool ok) {
  if (!ok) std::abort();
}

}  // namespace MeshTest
