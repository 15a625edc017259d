/*
 * Hands out vertex and index buffer memory as reference-counted handles and carries data into it.
 * A handle gets a device buffer through Create, or a byte range of a shared one through a mesh
 * list or the dynamic stack; both end in Attach, which takes a reference and may enter the buffer
 * in the global counters. Going back, the manager must get the range while the handle still holds
 * its start, and the reference is dropped after that. Loader threads put records in two locked
 * queues, which FlushDeferred empties on the device thread.
 */
#include "vnx/device/reBuffers.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "qtk/sys/memAlloc.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"

namespace VNX {

BufferCounters g_BufferCounters;

namespace {

// The device buffers in the counters, so that a buffer shared by several
// handles counts once.
std::mutex g_countedLock;
// Held in a function so that the set exists on first use, even from another static object's
// constructor. Callers hold g_countedLock.
std::unordered_set<const void*>& Counted() {
  static std::unordered_set<const void*> set;
  return set;
}

// The set decides whether the buffer is new, not the reference count. A buffer held by one handle
// is at count 1, so a second handle's AddRef also returns 2 and gets here; the failed insert then
// stops it from being counted twice.
void EnterCounters(const void* buffer, bool vertex, u32 bytes) {
  std::lock_guard<std::mutex> hold(g_countedLock);
  if (!Counted().insert(buffer).second) return;
  if (vertex) {
    ++g_BufferCounters.vertexBuffers;
    g_BufferCounters.vertexBytes += bytes;
  } else {
    ++g_BufferCounters.indexBuffers;
    g_BufferCounters.indexBytes += bytes;
  }
}

// The buffer may already be destroyed here, so its address serves only as a key and must not be
// dereferenced. An address that was never entered changes nothing.
void LeaveCounters(const void* buffer, bool vertex, u32 bytes) {
  std::lock_guard<std::mutex> hold(g_countedLock);
  if (Counted().erase(buffer) == 0) return;
  if (vertex) {
    --g_BufferCounters.vertexBuffers;
    g_BufferCounters.vertexBytes -= bytes;
  } else {
    --g_BufferCounters.indexBuffers;
    g_BufferCounters.indexBytes -= bytes;
  }
}

// Static buffers take no flags, whatever the mode. On a dynamic buffer a mode above 1 gives a
// plain lock with flags 0, which may wait for the GPU.
u32 LockFlags(bool dynamic, u32 mode) {
  if (!dynamic) return 0;
  return mode == 0 ? u32(Gfx::kLockNoOverwrite) : mode == 1 ? u32(Gfx::kLockDiscard) : 0u;
}

}  // namespace

// --- vertex buffer handles ---------------------------------------------------------

VertexBuffer::~VertexBuffer() { Free(); }

// Builds a buffer of count * stride bytes, so 100 vertices of 32 bytes take 3200. A missing device
// is turned into an error result and so takes the same failure path as a refused creation.
bool VertexBuffer::Create(u32 count, u32 stride, u32 flags) {
  Gfx::Device* d = RenderDevice::GetDevice();
  const bool isStatic = (flags & kVBStatic) != 0;
  // Dynamic buffers live in the default pool, so managed resources can be pushed out of video
  // memory first to make room. Static buffers are managed themselves and skip this.
  if (!isStatic && Var::EvictManagedAtCreate.Get() != 0 && g_Device.deviceObject)
    g_Device.deviceObject->EvictManagedResources();
  const u32 length = count * stride;
  Gfx::VertexBuffer* buffer = nullptr;
  const Gfx::Result r =
      d ? d->CreateVertexBuffer(length, isStatic ? Gfx::kUsageWriteOnly : Gfx::kUsageWriteOnly | Gfx::kUsageDynamic, 0,
                                isStatic ? Gfx::kPoolManaged : Gfx::kPoolDefault, &buffer)
        : Gfx::kErrInvalidCall;
  if (Gfx::Failed(r)) {
    DXFatalError("failed to allocate IDirect3DVertexBuffer9 (%u bytes)", length);
    return false;
  }
  Attach(buffer, count, 0, stride);
  // Attach took its own reference, raising the count to 2. Dropping the creation reference leaves
  // the handle as sole owner, so its Release destroys the buffer.
  buffer->Release();
  return true;
}

// The old reference goes before the new one is taken, so the caller must hold a reference to the
// buffer across the call. The start is in bytes, while count is in vertices.
void VertexBuffer::Attach(Gfx::VertexBuffer* buffer, u32 count, u32 start, u32 stride) {
  Release();
  m_buffer = buffer;
  m_start = start;
  m_count = count;
  m_stride = stride;
  m_dynamic = buffer && (buffer->GetUsage() & Gfx::kUsageDynamic) != 0;
  if (!buffer) return;
  // A buffer that had only its creation reference enters the counters.
  if (buffer->AddRef() == 2) EnterCounters(buffer, true, count * stride);
}

void VertexBuffer::Release() {
  if (m_buffer) {
    const void* key = m_buffer;
    // The size is read from the handle's fields, so they may be cleared only after this line.
    if (m_buffer->Release() == 0) LeaveCounters(key, true, m_count * m_stride);
  }
  m_buffer = nullptr;
  m_start = kNoStart;
  m_count = 0;
  m_stride = 0;
}

void VertexBuffer::Free() {
  // The range goes back while the handle still names it, then the reference.
  if (IVBManager* manager = m_manager) {
    // Unlinking before the call means that a repeated Free, or the destructor after it, cannot
    // return the same range twice.
    m_manager = nullptr;
    manager->Free(*this);
  }
  Release();
}

// Turns vertex numbers into bytes: with start 3200 and stride 32, first 10 locks from byte 3520.
// The range is not checked against m_count, so the caller keeps first + count within it. Null
// means an empty handle or a failed lock, and then Unlock must not be called.
void* VertexBuffer::Lock(u32 first, u32 count, u32 mode) {
  if (!m_buffer) return nullptr;
  void* p = nullptr;
  const Gfx::Result r = m_buffer->Lock(m_start + m_stride * first, m_stride * count, &p, LockFlags(m_dynamic, mode));
  if (Gfx::Failed(r)) {
    LogDXError(r, "VertexBuffer lock failed");
    return nullptr;
  }
  return p;
}

void VertexBuffer::Unlock() {
  if (!m_buffer) return;
  const Gfx::Result r = m_buffer->Unlock();
  if (Gfx::Failed(r)) LogDXError(r, "VertexBuffer unlock failed");
}

// Without useOffset the stream starts at byte 0 of the device buffer, so the indices must already
// count from there and first is ignored. An empty handle passes null and unbinds the stream.
void VertexBuffer::SetStreamSource(u32 stream, u32 first, bool useOffset) {
  Gfx::Device* d = RenderDevice::GetDevice();
  if (!d) return;
  const Gfx::Result r = d->SetStreamSource(stream, m_buffer, useOffset ? m_start + m_stride * first : 0, m_stride);
  if (Gfx::Failed(r)) LogDXError(r, "VertexBuffer activation failed");
}

// --- index buffer handles ------------------------------------------------------------

IndexBuffer::~IndexBuffer() { Release(); }

// Indices are 16-bit, so 300 of them take 600 bytes. As in VertexBuffer::Create, the creation
// reference is dropped once Attach holds its own.
bool IndexBuffer::Create(u32 count) {
  Gfx::Device* d = RenderDevice::GetDevice();
  const u32 length = count * 2;
  Gfx::IndexBuffer* buffer = nullptr;
  const Gfx::Result r = d ? d->CreateIndexBuffer(length, Gfx::kUsageWriteOnly, Gfx::kFmtIndex16, Gfx::kPoolManaged, &buffer)
                          : Gfx::kErrInvalidCall;
  if (Gfx::Failed(r)) {
    DXFatalError("Failed to allocate IDirect3DIndexBuffer9 (%u bytes)", length);
    return false;
  }
  Attach(buffer, count, 0);
  buffer->Release();
  return true;
}

void IndexBuffer::Attach(Gfx::IndexBuffer* buffer, u32 count, u32 start) {
  // Attaching keeps the manager link: only the buffer reference is dropped.
  if (m_buffer) {
    const void* key = m_buffer;
    if (m_buffer->Release() == 0) LeaveCounters(key, false, m_count * 2);
  }
  m_buffer = buffer;
  m_start = start;
  m_count = count;
  m_dynamic = buffer && (buffer->GetUsage() & Gfx::kUsageDynamic) != 0;
  if (!buffer) return;
  if (buffer->AddRef() == 2) EnterCounters(buffer, false, count * 2);
}

// Unlike VertexBuffer::Release this also returns the range, so there is no separate Free. The
// manager needs m_start to find the range, hence the fields are reset last.
void IndexBuffer::Release() {
  if (IIBManager* manager = m_manager) {
    m_manager = nullptr;
    manager->Free(*this);
  }
  if (m_buffer) {
    const void* key = m_buffer;
    if (m_buffer->Release() == 0) LeaveCounters(key, false, m_count * 2);
  }
  m_buffer = nullptr;
  m_start = kNoStart;
  m_count = 0;
}

void* IndexBuffer::Lock(u32 first, u32 count, u32 mode) {
  if (!m_buffer) return nullptr;
  void* p = nullptr;
  const Gfx::Result r = m_buffer->Lock(m_start + 2 * first, 2 * count, &p, LockFlags(m_dynamic, mode));
  if (Gfx::Failed(r)) {
    LogDXError(r, "IndexBuffer lock failed");
    return nullptr;
  }
  return p;
}

void IndexBuffer::Unlock() {
  if (!m_buffer) return;
  const Gfx::Result r = m_buffer->Unlock();
  if (Gfx::Failed(r)) LogDXError(r, "IndexBuffer unlock failed");
}

void IndexBuffer::Bind() {
  Gfx::Device* d = RenderDevice::GetDevice();
  if (!d) return;
  const Gfx::Result r = d->SetIndices(m_buffer);
  if (Gfx::Failed(r)) LogDXError(r, "IndexBuffer activation failed");
}

// --- the mesh lists ------------------------------------------------------------------

namespace {

// What both mesh lists share: their own handle on the whole buffer and the
// range list over its bytes.
template <class Base, class Handle>
class BufferListImpl : public Base {
 public:
  // The range list counts from 0 whatever the start of the whole handle. The derived constructors
  // attach m_whole afterwards.
  explicit BufferListImpl(u32 bytes) : m_list(bytes) {}
  ~BufferListImpl() override { m_whole.Release(); }
  void Free(Handle& handle) override {
    // Undoes the shift Take applies. If the whole starts at byte 4096 and the list gives offset
    // 256, the handle starts at 4352 and 256 goes back. An empty handle has no range to return.
    if (handle.m_start != kNoStart) m_list.Release(handle.m_start - m_whole.m_start);
  }
  u32 GetTotalSize() override { return m_list.GetTotalSize(); }
  u32 GetFreeSize() override { return m_list.GetFreeSize(); }
  u32 GetAllocCount() override { return m_list.GetUsedCount(); }

 protected:
  // Takes the bytes from the list: their start in the whole buffer, or kNoStart.
  u32 Take(u32 bytes) {
    u32 at = 0;
    return m_list.Allocate(at, bytes, false) ? m_whole.m_start + at : kNoStart;
  }
  Handle m_whole;
  BWList m_list;
};

class VertexBufferListImpl final : public BufferListImpl<VertexBufferList, VertexBuffer> {
 public:
  explicit VertexBufferListImpl(VertexBuffer& whole) : BufferListImpl(whole.m_count * whole.m_stride) {
    m_whole.Attach(whole.m_buffer, whole.m_count, whole.m_start, whole.m_stride);
  }
  // The handle shares the whole buffer's reference count, so the device buffer outlives the list
  // while a handle still uses it. The manager link is a plain pointer, however, so the list itself
  // must outlive each handle linked to it. When no range fits, the handle is left untouched.
  bool Alloc(VertexBuffer& handle, u32 count, u32 stride, u32) override {
    const u32 start = Take(count * stride);
    if (start == kNoStart) return false;
    handle.Attach(m_whole.m_buffer, count, start, stride);
    handle.m_manager = this;
    return true;
  }
};

class IndexBufferListImpl final : public BufferListImpl<IndexBufferList, IndexBuffer> {
 public:
  explicit IndexBufferListImpl(IndexBuffer& whole) : BufferListImpl(whole.m_count * 2) {
    m_whole.Attach(whole.m_buffer, whole.m_count, whole.m_start);
  }
  bool Alloc(IndexBuffer& handle, u32 count, u32) override {
    const u32 start = Take(count * 2);
    if (start == kNoStart) return false;
    handle.Attach(m_whole.m_buffer, count, start);
    handle.m_manager = this;
    return true;
  }
};

}  // namespace

// The caller owns the returned list and can delete it through the base pointer. The handle passed
// in may be dropped afterwards.
VertexBufferList* CreateVertexBufferList(VertexBuffer& whole) { return new VertexBufferListImpl(whole); }
IndexBufferList* CreateIndexBufferList(IndexBuffer& whole) { return new IndexBufferListImpl(whole); }

// --- the dynamic stack ----------------------------------------------------------------

DynVBStack::DynVBStack() : DeviceLostRestorer(2) {}

// Each handle's Free calls back into this stack's Free, which takes it out of m_handles, so the
// loop ends. Without this the handles would keep a link to a dead stack.
DynVBStack::~DynVBStack() {
  while (!m_handles.empty()) m_handles.front()->Free();
  m_whole.Release();
}

IDynVbStack* DynVBStack::Create(u32 count) {
  auto* stack = new DynVBStack();
  // The 32-byte stride only sets the capacity: 1000 vertices give 32000 bytes, which Alloc may
  // hand out with other strides.
  if (!stack->m_whole.Create(count, 32, 0)) {
    delete stack;
    return nullptr;
  }
  stack->m_handles.reserve(1024);
  return stack;
}

bool DynVBStack::Alloc(VertexBuffer& handle, u32 count, u32 stride) {
  // Comes before the space check because the handle may hold the stack's last range, and returning
  // it rewinds m_used to 0. It also means a failed Alloc leaves the handle empty.
  handle.Free();
  const u32 size = count * stride;
  // With 3200 bytes, a range of 100 vertices of 24 bytes takes 2400 and leaves 800, so a following
  // request for 1200 fails.
  if (!m_whole.m_buffer || GetFreeBytes() < size) return false;
  handle.Attach(m_whole.m_buffer, count, m_used, stride);
  handle.m_manager = this;
  ++m_allocs;
  m_used += size;
  m_handles.push_back(&handle);
  return true;
}

// Takes the handle off the list by moving the last entry into its place, as order does not matter.
// Freed bytes are not reused one by one: of three ranges, freeing two leaves m_used as it was, and
// the third sets it to 0. An unlisted handle is ignored, which keeps the count right.
void DynVBStack::Free(VertexBuffer& handle) {
  auto it = std::find(m_handles.begin(), m_handles.end(), &handle);
  if (it == m_handles.end()) return;
  *it = m_handles.back();
  m_handles.pop_back();
  if (m_allocs > 0) --m_allocs;
  if (m_allocs == 0) {
    m_emptied = 1;
    m_used = 0;
  }
}

void DynVBStack::OnDeviceLost() {
  // Sizes are saved only while the buffer exists, so a second loss after a failed restore keeps
  // the earlier ones.
  if (m_whole.m_buffer) {
    m_savedCount = m_whole.m_count;
    m_savedStride = m_whole.m_stride;
  }
  while (!m_handles.empty()) {
    VertexBuffer* h = m_handles.front();
    // This drops the reference but leaves the manager link, so the link is cleared by hand. The
    // direct Free call then unlists the handle, which moves the loop on.
    h->Release();
    h->m_manager = nullptr;
    Free(*h);
  }
  // Goes last so that, if it drops the final reference, the counters lose the whole buffer's bytes
  // and not those of one range.
  m_whole.Release();
}

// Only the buffer comes back. The handles emptied at the loss stay empty until their owners call
// Alloc again.
bool DynVBStack::OnDeviceReset(int) {
  const bool ok = m_whole.Create(m_savedCount, m_savedStride, 0);
  m_used = 0;
  m_allocs = 0;
  m_emptied = 0;
  return ok;
}

// --- uploads ------------------------------------------------------------------------

namespace {
std::mutex g_uploadLock;
std::vector<BufferUpload::Record>& Uploads() {
  static std::vector<BufferUpload::Record> queue;
  return queue;
}
std::mutex g_cullLock;
std::vector<DeferredCull>& Culls() {
  static std::vector<DeferredCull> queue;
  return queue;
}
CullObjectHook g_cullHook = nullptr;

void Queue(const BufferUpload::Record& r) {
  std::lock_guard<std::mutex> hold(g_uploadLock);
  Uploads().push_back(r);
}
}  // namespace

void SetCullObjectHook(CullObjectHook hook) { g_cullHook = hook; }

bool HasDeferredCulls() {
  std::lock_guard<std::mutex> hold(g_cullLock);
  return !Culls().empty();
}

// The record keeps bare pointers, so an object that goes away while waiting must be taken out with
// ForgetDeferredCulls.
void QueueDeferredCull(const DeferredCull& record) {
  std::lock_guard<std::mutex> hold(g_cullLock);
  Culls().push_back(record);
}

void ForgetDeferredCulls(const void* object) {
  std::lock_guard<std::mutex> hold(g_cullLock);
  std::vector<DeferredCull>& culls = Culls();
  culls.erase(std::remove_if(culls.begin(), culls.end(), [object](const DeferredCull& c) { return c.object == object; }),
              culls.end());
}

namespace BufferUpload {

// The record points at the handle, and its size is read only when the upload runs, so a queued
// handle must stay alive and attached until FlushDeferred.
void UploadVertices(VertexBuffer* handle, void* data, bool immediate) {
  Record r;
  r.vertices = handle;
  r.mode = 0;
  r.data = data;
  r.owns = 1;
  if (immediate) Flush(r);
  else Queue(r);
}

void UploadIndices(IndexBuffer* handle, void* data, u32 mode, bool immediate) {
  // An immediate upload has used the caller's data before it returns, so a private copy would be
  // wasted.
  if (immediate && mode == 2) mode = 0;
  Record r;
  r.indices = handle;
  r.mode = mode;
  r.data = data;
  if (mode == 2) {
    const size_t bytes = size_t(handle->m_count) * 2;
    // Asks for at least one byte, so an empty handle does not lead to a request for zero.
    r.data = QTK::Alloc(bytes ? bytes : 1);
    std::memcpy(r.data, data, bytes);
  }
  // Mode doubles as the ownership flag: 0 leaves the data with the caller, while 1 and 2 are
  // non-zero and make Flush free it.
  r.owns = mode;
  if (immediate) Flush(r);
  else Queue(r);
}

void Flush(Record& r) {
  if (r.vertices) {
    VertexBuffer& h = *r.vertices;
    if (void* p = h.Lock(0, h.m_count, r.mode)) {
      std::memcpy(p, r.data, size_t(h.m_stride) * h.m_count);
      h.Unlock();
    }
  } else if (r.indices) {
    IndexBuffer& h = *r.indices;
    if (h.m_buffer) {
      void* p = nullptr;
      // Locks the device buffer directly because the record's mode speaks of ownership here.
      // Passed to IndexBuffer::Lock, mode 1 would mean discard and throw away the contents of a
      // dynamic buffer.
      const Gfx::Result res =
          h.m_buffer->Lock(h.m_start, h.m_count * 2, &p, h.m_dynamic ? u32(Gfx::kLockNoOverwrite) : 0u);
      if (Gfx::Failed(res)) {
        LogDXError(res, "IndexBuffer lock failed");
      } else {
        std::memcpy(p, r.data, size_t(h.m_count) * 2);
        h.Unlock();
      }
    }
  }
  // Runs even when the handle was empty or the lock failed: the data is then lost, not tried
  // again. Clearing the fields makes a second Flush of the record do nothing.
  if (r.owns && r.data) QTK::Free(r.data);
  r.data = nullptr;
  r.vertices = nullptr;
  r.indices = nullptr;
}

void FlushDeferred() {
  std::vector<DeferredCull> culls;
  {
    std::lock_guard<std::mutex> hold(g_cullLock);
    // Swapping the queue out lets the hook run without the lock, so it may queue more culls; those
    // wait for the next call. Uploads it queues are still taken below.
    culls.swap(Culls());
  }
  if (g_cullHook)
    for (const DeferredCull& c : culls) g_cullHook(c);
  std::vector<Record> uploads;
  {
    std::lock_guard<std::mutex> hold(g_uploadLock);
    uploads.swap(Uploads());
  }
  for (Record& r : uploads) Flush(r);
}

// The argument is how many records to keep: with five queued and first 2, records 2 to 4 go. A
// value at or past the end changes nothing. Data not owned by its record is left to its owner.
void FreeStaging(u32 first) {
  std::lock_guard<std::mutex> hold(g_uploadLock);
  auto& queue = Uploads();
  for (size_t i = first; i < queue.size(); ++i)
    if (queue[i].owns && queue[i].data) QTK::Free(queue[i].data);
  if (first < queue.size()) queue.resize(first);
}

// The length is a snapshot, as a loader thread may add a record once the lock is dropped.
u32 GetQueueLength() {
  std::lock_guard<std::mutex> hold(g_uploadLock);
  return u32(Uploads().size());
}

}  // namespace BufferUpload
}  // namespace VNX
