// Range lists, buffer handles, the mesh lists, the dynamic stack, uploads and
// the buffer counters, on the recording back-end and (uploads) on EGL.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "qtk/sys/memAlloc.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reBuffers.h"
#include "vnx_device/recording.h"

namespace Gfx = Platform::Gfx;

namespace {

// The log hook is a plain function without a context argument, so the collected lines have to be
// global.
std::vector<std::string> g_lines;
void Collect(const char* text) { g_lines.emplace_back(text); }

// Collects the "Core" error lines while it lives.
struct CoreLines {
  // Switches on bit 0 of the Core flags and installs the hook. The destructor sets the hook to
  // null rather than to a previous one, so two of these must not be alive at once.
  CoreLines() {
    g_lines.clear();
    saved = VNX::g_dcCore.flags;
    VNX::g_dcCore.flags |= 1;
    QTK::Debug::SetConsoleEchoLog(&Collect);
  }
  ~CoreLines() {
    VNX::g_dcCore.flags = saved;
    QTK::Debug::SetConsoleEchoLog(nullptr);
  }
  // Matches anywhere within a line, so prefixes added by the logger do not matter.
  bool Has(const std::string& text) const {
    for (const std::string& l : g_lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  QTK::u32 saved;
};

TEST(BWList, EdgeCases) {
  CoreLines lines;
  {
    VNX::BWList empty(0);
    QTK::u32 start = 0;
    // A failed allocation still writes to its output: start goes from 0 to kNoStart.
    EXPECT_FALSE(empty.Allocate(start, 1));
    EXPECT_EQ(start, VNX::kNoStart);
    EXPECT_EQ(empty.GetItemCount(), 0u);
    empty.AddRange(100);
    EXPECT_EQ(empty.GetItemCount(), 1u);
    ASSERT_TRUE(empty.Allocate(start, 100));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(empty.GetItemCount(), 1u) << "an exact fit does not split";
    empty.AddRange(50);
    EXPECT_EQ(empty.GetItemCount(), 2u) << "a used last item gets a new free item after it";
    // The used 100 becomes free beside the free 50, and the two join into one item of 150.
    empty.Release(0);
    EXPECT_EQ(empty.GetItemCount(), 1u) << "free neighbours merge";
  }
  VNX::BWList list(300);
  QTK::u32 a, b, c, d;
  ASSERT_TRUE(list.Allocate(a, 100));
  EXPECT_EQ(list.GetItemCount(), 2u) << "a smaller allocation leaves a free remainder";
  ASSERT_TRUE(list.Allocate(b, 100));
  ASSERT_TRUE(list.Allocate(c, 100));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 100u);
  EXPECT_EQ(c, 200u);
  list.Release(a);
  list.Release(c);
  // The list now holds free 0..99, used 100..199 and free 200..299. Searching from the tail takes
  // the last range, at 300 - 100 = 200; the next call searches from the front and gets 0.
  ASSERT_TRUE(list.Allocate(d, 50, true));
  EXPECT_EQ(d, 200u) << "from the tail: total minus the last item's size";
  ASSERT_TRUE(list.Allocate(d, 50, false));
  EXPECT_EQ(d, 0u);
  EXPECT_FALSE(lines.Has("BWList"));
  // Release looks for an exact start. Position 120 lies inside the range that begins at 100 but
  // begins none itself.
  list.Release(120);
  EXPECT_TRUE(lines.Has("BWList: can not find the item with start=120 to release!"));
  {
    VNX::BWList twice(200);
    QTK::u32 x, y;
    ASSERT_TRUE(twice.Allocate(x, 100));
    ASSERT_TRUE(twice.Allocate(y, 100));
    twice.Release(0);
    EXPECT_FALSE(lines.Has("not allocated"));
    twice.Release(0);
    EXPECT_TRUE(lines.Has("BWList: trying to release item that is not allocated (start=0)!"));
    // Gives back the remaining range, so that the destructor of this list has no leak to report.
    twice.Release(y);
  }
  list.Clear();
  // The sum stands for three checks at once: total size, free size and used count are each 0 after
  // Clear, even though ranges were still allocated.
  EXPECT_EQ(list.GetTotalSize() + list.GetFreeSize() + list.GetUsedCount(), 0u);
  // Drops the earlier messages, so the search below can only match what the leaking list reports.
  g_lines.clear();
  {
    VNX::BWList leaking(400);
    QTK::u32 s;
    // One used item of 100 and one free remainder of 300 give the counts in the message, and 100
    // of 400 is its 25%. The text is logged when the list is destroyed at the end of the scope.
    ASSERT_TRUE(leaking.Allocate(s, 100));
  }
  EXPECT_TRUE(lines.Has("BWList: there are items leaked in the Black-White list - (1 used, 1 free, 2 total, 25% used space)!"))
      << (g_lines.empty() ? "" : g_lines[0]);
}

using VNXTest::g_profile;
using VNXTest::RecordingFactory;

class BuffersTest : public ::testing::Test {
 protected:
  // With gl false the device runs on the recording back-end; with true the null factory selects
  // the default one. The thread count is set only if the environment has none. A failing ASSERT in
  // here leaves Open but does not stop the calling test.
  void Open(bool gl) {
    setenv("LP_NUM_THREADS", "2", 0);
    Gfx::SetSystemFactory(gl ? nullptr : &RecordingFactory);
    device = std::make_unique<VNX::RenderDevice>();
    ASSERT_TRUE(device->Init(16, 16, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60));
  }
  void TearDown() override {
    // The device has to go before the factory that it was created from is uninstalled.
    device.reset();
    Gfx::SetSystemFactory(nullptr);
  }
  std::unique_ptr<VNX::RenderDevice> device;
};

TEST_F(BuffersTest, RandomListTrafficEndsWithTheWholeListFree) {
  Open(false);
  VNX::VertexBuffer wholeV;
  VNX::IndexBuffer wholeI;
  // Both buffers are 4096 bytes: the vertex buffer has 4096 elements of stride 1, the index buffer
  // 2048 indices of 2 bytes.
  ASSERT_TRUE(wholeV.Create(4096, 1, VNX::kVBStatic));
  ASSERT_TRUE(wholeI.Create(2048));
  std::unique_ptr<VNX::VertexBufferList> vlist(VNX::CreateVertexBufferList(wholeV));
  std::unique_ptr<VNX::IndexBufferList> ilist(VNX::CreateIndexBufferList(wholeI));
  // The lists keep the device buffers alive by themselves, so the handles they were made from can
  // be released at once.
  wholeV.Release();
  wholeI.Release();
  // A fixed seed makes each run repeat the same sequence, so a failing step number can be
  // reproduced.
  std::mt19937 rng(7);
  std::vector<std::unique_ptr<VNX::VertexBuffer>> vs;
  std::vector<std::unique_ptr<VNX::IndexBuffer>> is;
  QTK::u32 vUsed = 0, iUsed = 0;
  for (int step = 0; step < 3000; ++step) {
    // Values 0 and 1 allocate vertices, 2 and 3 allocate indices, 4 frees a vertex range and 5 an
    // index range. A 4 with no vertex handles left falls through to the index branch.
    const int what = int(rng() % 6);
    if (what < 2) {
      auto h = std::make_unique<VNX::VertexBuffer>();
      const QTK::u32 n = 1 + rng() % 200, stride = 4 + 4 * (rng() % 3);
      // A refused allocation is normal once the list is full or fragmented; the handle is dropped
      // and the expected totals stay unchanged.
      if (vlist->Alloc(*h, n, stride, 2)) {
        vUsed += n * stride;
        vs.push_back(std::move(h));
      }
    } else if (what < 4) {
      auto h = std::make_unique<VNX::IndexBuffer>();
      const QTK::u32 n = 1 + rng() % 300;
      if (ilist->Alloc(*h, n)) {
        iUsed += n * 2;
        is.push_back(std::move(h));
      }
    } else if (what == 4 && !vs.empty()) {
      const size_t k = rng() % vs.size();
      // The size is read before Free, because a freed handle no longer describes its range.
      vUsed -= vs[k]->m_count * vs[k]->m_stride;
      if (rng() % 2) vs[k]->Free();  // else the destructor gives the range back
      vs.erase(vs.begin() + long(k));
    } else if (!is.empty()) {
      const size_t k = rng() % is.size();
      iUsed -= is[k]->m_count * 2;
      if (rng() % 2) is[k]->Release();
      is.erase(is.begin() + long(k));
    }
    // After each step the bytes in use must equal the sum of the live handles exactly, so padding
    // or a lost remainder would show at the step where it arises.
    ASSERT_EQ(vlist->GetTotalSize() - vlist->GetFreeSize(), vUsed) << "step " << step;
    ASSERT_EQ(ilist->GetTotalSize() - ilist->GetFreeSize(), iUsed) << "step " << step;
    ASSERT_EQ(vlist->GetAllocCount(), vs.size());
    ASSERT_EQ(ilist->GetAllocCount(), is.size());
  }
  vs.clear();
  is.clear();
  // With all handles gone the complete 4096 bytes must be free again, whatever the order of the
  // releases was.
  EXPECT_EQ(vlist->GetFreeSize(), 4096u);
  EXPECT_EQ(ilist->GetFreeSize(), 4096u);
  EXPECT_EQ(vlist->GetAllocCount(), 0u);
}

TEST_F(BuffersTest, CountersCountDeviceBuffersNotHandles) {
  Open(false);
  // The counters are global, so most checks compare with the values found at the start.
  const QTK::u32 vb0 = VNX::g_BufferCounters.vertexBuffers, bytes0 = VNX::g_BufferCounters.vertexBytes;
  const QTK::u32 ib0 = VNX::g_BufferCounters.indexBuffers;
  {
    VNX::VertexBuffer whole;
    ASSERT_TRUE(whole.Create(1000, 1, VNX::kVBStatic));
    EXPECT_EQ(VNX::g_BufferCounters.vertexBuffers, vb0 + 1);
    EXPECT_EQ(VNX::g_BufferCounters.vertexBytes, bytes0 + 1000);
    std::unique_ptr<VNX::VertexBufferList> list(VNX::CreateVertexBufferList(whole));
    whole.Release();
    VNX::VertexBuffer a, b;
    ASSERT_TRUE(list->Alloc(a, 10, 12, 2));
    ASSERT_TRUE(list->Alloc(b, 10, 12, 2));
    // Two ranges cut from the list leave the count at one more than before, because they share the
    // one device buffer.
    EXPECT_EQ(VNX::g_BufferCounters.vertexBuffers, vb0 + 1);
    VNX::IndexBuffer own;
    ASSERT_TRUE(own.Create(30));
    EXPECT_EQ(VNX::g_BufferCounters.indexBuffers, ib0 + 1);
    // This one is compared as an absolute value: 30 indices of 2 bytes, with no other index buffer
    // alive.
    EXPECT_EQ(VNX::g_BufferCounters.indexBytes, 60u);
    a.Free();
    b.Free();
  }
  EXPECT_EQ(VNX::g_BufferCounters.vertexBuffers, vb0);
  EXPECT_EQ(VNX::g_BufferCounters.vertexBytes, bytes0);
  EXPECT_EQ(VNX::g_BufferCounters.indexBuffers, ib0);
}

TEST_F(BuffersTest, StackGivesSpaceBackOnlyWhenEmptyAndSurvivesDeviceLoss) {
  Open(false);
  std::unique_ptr<VNX::IDynVbStack> stack(VNX::DynVBStack::Create(100));
  ASSERT_TRUE(stack);
  auto* s = static_cast<VNX::DynVBStack*>(stack.get());
  // The size given to Create counts elements of 32 bytes, so 100 of them make 3200.
  EXPECT_EQ(s->GetCapacity(), 3200u);
  VNX::VertexBuffer a, b, c;
  ASSERT_TRUE(stack->Alloc(a, 10, 100));
  ASSERT_TRUE(stack->Alloc(b, 10, 100));
  EXPECT_EQ(b.m_start, 1000u);
  EXPECT_TRUE(b.m_dynamic);
  a.Free();
  // Two allocations have taken 2000 of 3200 bytes. Freeing `a` does not bring back its first 1000
  // bytes while `b` is still live, so only the 1200 at the end count.
  EXPECT_FALSE(stack->Alloc(c, 15, 100)) << "1500 bytes with 1200 free";
  EXPECT_EQ(c.m_buffer, nullptr);
  b.Free();
  // Freeing the last live handle sends the stack back to its start, which is why the same 1500
  // bytes fit on the next line.
  EXPECT_EQ(s->m_emptied, 1);
  ASSERT_TRUE(stack->Alloc(c, 15, 100));
  // The previous range ends at 15 * 100 = 1500, which is no multiple of the stride 7.
  ASSERT_TRUE(stack->Alloc(a, 3, 7));
  EXPECT_EQ(a.m_start, 1500u) << "starts are not aligned to the stride";

  // Loss: every handle is emptied and the DEFAULT buffer released, so the reset
  // can go ahead; pass 2 makes the buffer again with the remembered size.
  VNX::RenderDevice::GetDevice()->GetRecorder()->SimulateLoss(0, 0);
  EXPECT_TRUE(device->CheckDevice());
  EXPECT_EQ(a.m_buffer, nullptr);
  EXPECT_EQ(a.m_start, VNX::kNoStart);
  EXPECT_EQ(c.m_buffer, nullptr);
  EXPECT_EQ(stack->GetAllocCount(), 0u);
  ASSERT_NE(s->m_whole.m_buffer, nullptr);
  EXPECT_EQ(s->m_whole.m_count, 100u);
  EXPECT_EQ(s->m_whole.m_stride, 32u);
  // Takes 100 * 32 = 3200 bytes, the entire capacity, so it only succeeds if the remade stack
  // starts empty.
  EXPECT_TRUE(stack->Alloc(a, 100, 32));
}

TEST_F(BuffersTest, UploadsLandByteForByteOnTheGpu) {
  Open(true);
  VNX::VertexBuffer wholeV;
  VNX::IndexBuffer wholeI;
  ASSERT_TRUE(wholeV.Create(1024, 1, VNX::kVBStatic));
  ASSERT_TRUE(wholeI.Create(512));
  std::unique_ptr<VNX::VertexBufferList> vlist(VNX::CreateVertexBufferList(wholeV));
  std::unique_ptr<VNX::IndexBufferList> ilist(VNX::CreateIndexBufferList(wholeI));
  VNX::VertexBuffer v1, v2;
  VNX::IndexBuffer i1, i2;
  ASSERT_TRUE(vlist->Alloc(v1, 8, 12, 2));
  ASSERT_TRUE(vlist->Alloc(v2, 5, 12, 2));
  ASSERT_TRUE(ilist->Alloc(i1, 9));
  ASSERT_TRUE(ilist->Alloc(i2, 7));
  // The memory comes from QTK::Alloc because the upload takes ownership of it and frees it. The
  // seed gives each block its own pattern.
  auto bytes = [](size_t n, int seed) {
    auto* p = static_cast<uint8_t*>(QTK::Alloc(n));
    for (size_t k = 0; k < n; ++k) p[k] = uint8_t(seed + k * 7);
    return p;
  };
  uint8_t* d1 = bytes(96, 1);
  uint8_t* d2 = bytes(60, 50);
  // Copies are kept for the comparison, since the originals must not be read once they have been
  // handed over.
  std::vector<uint8_t> e1(d1, d1 + 96), e2(d2, d2 + 60);
  // The last argument chooses between uploading at once and queuing. Here v1 and i1 go at once
  // while v2 and i2 wait, hence the queue length of 2.
  VNX::BufferUpload::UploadVertices(&v1, d1, true);
  VNX::BufferUpload::UploadVertices(&v2, d2, false);
  // Mode 2 with the immediate flag copies from the caller's data and leaves it.
  std::vector<uint8_t> indexData(18);
  for (size_t k = 0; k < 18; ++k) indexData[k] = uint8_t(200 - k);
  VNX::BufferUpload::UploadIndices(&i1, indexData.data(), 2, true);
  EXPECT_EQ(indexData[0], 200);
  // Mode 2 queued copies into a staging array at once: the caller's buffer may change.
  std::vector<uint8_t> second(14, 0x5A);
  VNX::BufferUpload::UploadIndices(&i2, second.data(), 2, false);
  std::fill(second.begin(), second.end(), 0);
  EXPECT_EQ(VNX::BufferUpload::GetQueueLength(), 2u);
  VNX::BufferUpload::FlushDeferred();
  EXPECT_EQ(VNX::BufferUpload::GetQueueLength(), 0u);

  Gfx::Device* d = VNX::RenderDevice::GetDevice();
  std::vector<uint8_t> gpu;
  ASSERT_EQ(d->ReadBuffer(v1.m_buffer, gpu), Gfx::kOk);
  // For these buffers m_start is an offset in bytes, for vertices and indices alike, so it indexes
  // the read-back data directly. The lengths are count times element size, such as 8 * 12 = 96 and
  // 7 * 2 = 14.
  EXPECT_EQ(std::vector<uint8_t>(gpu.begin() + v1.m_start, gpu.begin() + v1.m_start + 96), e1);
  EXPECT_EQ(std::vector<uint8_t>(gpu.begin() + v2.m_start, gpu.begin() + v2.m_start + 60), e2);
  ASSERT_EQ(d->ReadBuffer(i1.m_buffer, gpu), Gfx::kOk);
  EXPECT_EQ(std::vector<uint8_t>(gpu.begin() + i1.m_start, gpu.begin() + i1.m_start + 18), indexData);
  EXPECT_EQ(std::vector<uint8_t>(gpu.begin() + i2.m_start, gpu.begin() + i2.m_start + 14), std::vector<uint8_t>(14, 0x5A));

  // FreeStaging frees the owned data of the records it cuts.
  VNX::BufferUpload::UploadVertices(&v1, bytes(96, 3), false);
  VNX::BufferUpload::UploadVertices(&v2, bytes(60, 4), false);
  VNX::BufferUpload::UploadIndices(&i1, bytes(18, 5), 1, false);
  // The argument is the number of records to keep from the front, so the upload for v1 stays and
  // the two after it are dropped.
  VNX::BufferUpload::FreeStaging(1);
  EXPECT_EQ(VNX::BufferUpload::GetQueueLength(), 1u);
  VNX::BufferUpload::FlushDeferred();
  ASSERT_EQ(d->ReadBuffer(v1.m_buffer, gpu), Gfx::kOk);
  EXPECT_EQ(gpu[v1.m_start], uint8_t(3));
  // The upload for v2 was cut, so its range still holds the bytes of the first round.
  EXPECT_EQ(std::vector<uint8_t>(gpu.begin() + v2.m_start, gpu.begin() + v2.m_start + 60), e2);
}

std::atomic<int> g_cullSeen[2000];
// The `object` pointer carries a plain index from 0 to 1999 and is never dereferenced.
void CountCull(const VNX::DeferredCull& r) { ++g_cullSeen[reinterpret_cast<uintptr_t>(r.object)]; }

TEST_F(BuffersTest, ALoaderThreadQueuingWhileTheDeviceFlushesLosesAndRepeatsNothing) {
  Open(false);
  VNX::VertexBuffer whole;
  // Holds exactly 2000 elements of 4 bytes, so the handles below fill it completely and each value
  // has its own place.
  ASSERT_TRUE(whole.Create(2000 * 4, 1, VNX::kVBStatic));
  std::unique_ptr<VNX::VertexBufferList> list(VNX::CreateVertexBufferList(whole));
  std::vector<std::unique_ptr<VNX::VertexBuffer>> handles;
  // The ranges are all allocated before the thread starts, so the loader only queues work and
  // never touches the list.
  for (int k = 0; k < 2000; ++k) {
    handles.push_back(std::make_unique<VNX::VertexBuffer>());
    ASSERT_TRUE(list->Alloc(*handles.back(), 1, 4, 2));
  }
  // The counters are global and are cleared here, so that repeating the test in one process starts
  // from zero.
  for (auto& c : g_cullSeen) c = 0;
  VNX::SetCullObjectHook(&CountCull);
  std::atomic<bool> done{false};
  // Each pass queues an upload and a cull that carry the same index, so the checks can tell
  // exactly which record was lost or repeated.
  std::thread loader([&] {
    for (int k = 0; k < 2000; ++k) {
      auto* data = static_cast<uint32_t*>(QTK::Alloc(4));
      *data = 0xA0000000u + k;
      VNX::BufferUpload::UploadVertices(handles[k].get(), data, false);
      VNX::QueueDeferredCull(VNX::DeferredCull{reinterpret_cast<void*>(uintptr_t(k)), nullptr, 0, 0});
    }
    done = true;
  });
  while (!done) VNX::BufferUpload::FlushDeferred();
  loader.join();
  // The loader may have queued records after the last flush in the loop but before setting `done`.
  // This flush, after the join, collects them.
  VNX::BufferUpload::FlushDeferred();
  VNX::SetCullObjectHook(nullptr);
  // The handles are all ranges of one device buffer, so the bytes seen through the first handle
  // contain the values of all the others.
  const std::vector<uint8_t>& bytes = handles[0]->m_buffer->GetBytes();
  for (int k = 0; k < 2000; ++k) {
    uint32_t v = 0;
    std::memcpy(&v, &bytes[handles[k]->m_start], 4);
    ASSERT_EQ(v, 0xA0000000u + k) << k;
    // A count of 0 would mean a lost record and 2 a repeated one.
    ASSERT_EQ(g_cullSeen[k].load(), 1) << k;
  }
}

}  // namespace
