// Vertex and index buffer handles: a handle names a byte range of one device
// buffer, either a whole buffer of its own or a range borrowed from a
// sub-allocator (the mesh lists over one large managed buffer each, or the
// dynamic vertex-buffer stack the particles use). Buffer contents made off the
// device thread travel through the upload queue. All on the device thread
// except the two queues, which loader threads may fill.
#pragma once
#include <atomic>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/crBWList.h"
#include "vnx/device/reRenderDevice.h"

namespace VNX {

class VertexBuffer;
class IndexBuffer;

inline constexpr u32 kNoStart = 0xFFFFFFFFu;
// VertexBuffer::Create flag: a static (MANAGED, write-only) buffer; without it
// the buffer is dynamic in the DEFAULT pool.
inline constexpr u32 kVBStatic = 2;

class IVBManager {
 public:
  virtual void Free(VertexBuffer& handle) = 0;
  virtual ~IVBManager() = default;
};
class IIBManager {
 public:
  virtual void Free(IndexBuffer& handle) = 0;
  virtual ~IIBManager() = default;
};

class VertexBuffer {
 public:
  VertexBuffer() = default;
  // Gives the range back to the manager, then drops the buffer reference.
  virtual ~VertexBuffer();
  VertexBuffer(const VertexBuffer&) = delete;
  VertexBuffer& operator=(const VertexBuffer&) = delete;

  // A whole buffer of count x stride bytes (flag kVBStatic: managed, else
  // dynamic); failure goes to DXFatalError and leaves the handle empty.
  bool Create(u32 count, u32 stride, u32 flags);
  void Attach(Gfx::VertexBuffer* buffer, u32 count, u32 start, u32 stride);
  // Drops the buffer reference; start -1, count and stride 0; the manager stays.
  void Release();
  // Gives the range back to the manager (link cleared), then Release.
  void Free();
  // Mode 0 appends (no-overwrite) and mode 1 discards on a dynamic buffer.
  virtual void* Lock(u32 first, u32 count, u32 mode);
  void Unlock();
  void SetStreamSource(u32 stream, u32 first, bool useOffset);

  IVBManager* m_manager = nullptr;
  Gfx::VertexBuffer* m_buffer = nullptr;
  u32 m_start = kNoStart;
  u32 m_count = 0;
  u32 m_stride = 0;
  bool m_dynamic = false;
};

class IndexBuffer {
 public:
  IndexBuffer() = default;
  virtual ~IndexBuffer();
  IndexBuffer(const IndexBuffer&) = delete;
  IndexBuffer& operator=(const IndexBuffer&) = delete;

  // A whole managed buffer of 16-bit indices.
  bool Create(u32 count);
  void Attach(Gfx::IndexBuffer* buffer, u32 count, u32 start);
  // Gives the range back to the manager first, then drops the reference.
  void Release();
  void* Lock(u32 first, u32 count, u32 mode);
  void Unlock();
  void Bind();

  IIBManager* m_manager = nullptr;
  Gfx::IndexBuffer* m_buffer = nullptr;
  u32 m_start = kNoStart;
  u32 m_count = 0;
  bool m_dynamic = false;
};

class VertexBufferList : public IVBManager {
 public:
  // The creation flags are accepted and not used.
  virtual bool Alloc(VertexBuffer& handle, u32 count, u32 stride, u32 flags) = 0;
  virtual u32 GetTotalSize() = 0;
  virtual u32 GetFreeSize() = 0;
  virtual u32 GetAllocCount() = 0;
};
class IndexBufferList : public IIBManager {
 public:
  virtual bool Alloc(IndexBuffer& handle, u32 count, u32 ignored = 0) = 0;
  virtual u32 GetTotalSize() = 0;
  virtual u32 GetFreeSize() = 0;
  virtual u32 GetAllocCount() = 0;
};
// Sub-allocators over the whole handle's bytes (the list holds its own reference).
VertexBufferList* CreateVertexBufferList(VertexBuffer& whole);
IndexBufferList* CreateIndexBufferList(IndexBuffer& whole);

class IDynVbStack : public IVBManager {
 public:
  virtual bool Alloc(VertexBuffer& handle, u32 count, u32 stride) = 0;
  virtual u32 GetAllocCount() = 0;
};

// Ranges of one dynamic buffer handed out from the bottom up; space comes back
// only when every allocation is freed. At device loss it empties every handle
// it gave out and releases its buffer; restore pass 2 makes it again.
class DynVBStack : public DeviceLostRestorer, public IDynVbStack {
 public:
  // A stack over a dynamic buffer of `count` 32-byte vertices, or null.
  static IDynVbStack* Create(u32 count);
  ~DynVBStack() override;
  bool Alloc(VertexBuffer& handle, u32 count, u32 stride) override;
  void Free(VertexBuffer& handle) override;
  u32 GetAllocCount() override { return m_allocs; }
  void OnDeviceLost() override;
  bool OnDeviceReset(int pass) override;
  u32 GetCapacity() const { return m_whole.m_count * m_whole.m_stride; }
  u32 GetFreeBytes() const { return GetCapacity() - m_used; }

  VertexBuffer m_whole;
  u32 m_allocs = 0;
  u32 m_used = 0;
  u8 m_emptied = 0;
  u32 m_savedCount = 0;
  u32 m_savedStride = 0;
  std::vector<VertexBuffer*> m_handles;

 private:
  DynVBStack();
};

// Device buffers and their bytes (vertex count x stride, 2 per index): each
// device buffer counts once, however many handles share it.
struct BufferCounters {
  std::atomic<u32> vertexBuffers{0}, vertexBytes{0}, indexBuffers{0}, indexBytes{0};
};
extern BufferCounters g_BufferCounters;

// A visibility record the engine defers to the next frame's start.
struct DeferredCull {
  void* object = nullptr;
  void* renderObject = nullptr;
  float a = 0, b = 0;
};
using CullObjectHook = void (*)(const DeferredCull& record);
// The engine object installs its CullObject here; without one the records are dropped.
void SetCullObjectHook(CullObjectHook hook);
void QueueDeferredCull(const DeferredCull& record);
// True while a deferred visibility record waits for the next frame.
bool HasDeferredCulls();
// Drops the waiting records of an object that is going away.
void ForgetDeferredCulls(const void* object);

namespace BufferUpload {
struct Record {
  VertexBuffer* vertices = nullptr;
  IndexBuffer* indices = nullptr;
  u32 mode = 0;
  void* data = nullptr;  // QTK::Alloc memory when owned
  u32 owns = 0;
};
// The data (QTK::Alloc memory, stride x count bytes) belongs to the upload.
void UploadVertices(VertexBuffer* handle, void* data, bool immediate);
// Mode 0 uses the caller's data and leaves it to the caller; 1 takes it over;
// 2 copies it into a staging array first (with immediate set, 2 acts as 0).
void UploadIndices(IndexBuffer* handle, void* data, u32 mode, bool immediate);
// Device thread: the deferred object work, then every queued upload in order.
void FlushDeferred();
// Frees the owned data of the queued records from `first` on and cuts the queue there.
void FreeStaging(u32 first);
void Flush(Record& record);
u32 GetQueueLength();
}  // namespace BufferUpload

}  // namespace VNX
