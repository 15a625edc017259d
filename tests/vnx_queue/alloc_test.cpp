// A steady scene allocates nothing per frame: after one warm-up frame,
// clearing, refilling and drawing the same operations makes no allocation
// (counted by a process allocator the test installs for those frames).
#include <atomic>

#include "qtk/sys/memAlloc.h"
#include "queue_support.h"

namespace {

// Forwards to the process allocator it replaces and counts the allocations
// made while counting is on.
class CountingAllocator : public QTK::IAllocator {
 public:
  explicit CountingAllocator(QTK::IAllocator* inner) : m_inner(inner) {}
  void* Alloc(size_t size) override {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return m_inner->Alloc(size);
  }
  void Free(void* block) override { m_inner->Free(block); }
  void ReportLeaks() override { m_inner->ReportLeaks(); }
  void PrintStats() override { m_inner->PrintStats(); }
  QTK::u32 GetUsedMemory() override { return m_inner->GetUsedMemory(); }
  void SuppressReports() override { m_inner->SuppressReports(); }
  bool IsValidBlock(const void* block) override { return m_inner->IsValidBlock(block); }
  bool CheckAll() override { return m_inner->CheckAll(); }

  QTK::IAllocator* Inner() const { return m_inner; }
  std::atomic<bool> counting{false};
  std::atomic<long> allocations{0};

 private:
  QTK::IAllocator* m_inner;
};

}  // namespace

using namespace QueueTest;

TEST_F(Fixture, ASteadySceneAllocatesNothingPerFrame) {
  Open(false);
  ASSERT_TRUE(opened);
  SetInstanceCap(4);
  VNX::Shader* shaders[3] = {Shader("A.fx"), Shader("B.fx"), Shader("I.fx")};
  std::unique_ptr<VNX::RenderQueue> main(VNX::RenderQueue::Create(nullptr)), zpass(VNX::RenderQueue::Create(nullptr));
  main->SetPass(0);
  zpass->SetPass(3);
  VNX::Var::ZPassRenderOps.Set(10);
  for (int i = 0; i < 300; ++i) {
    Op& op = MakeOp("op", shaders[i % 3], 1.0f + float(i % 17));
    op.startIndex = u32(i % 7) * 6;
    op.maxInstances = 4;
    op.blended = i % 5 == 0;
    op.m_fSize = float(i % 11);
  }
  Recorder()->keep = false;
  auto frame = [&] {
    main->Clear();
    zpass->Clear();
    for (auto& op : ops) {
      main->Add(op.get());
      zpass->Add(op.get());
    }
    zpass->DrawZPass();
    main->DrawOpaque(false);
    main->DrawSorted();
  };
  frame();
  CountingAllocator counter(QTK::GetAllocator());
  QTK::g_pAllocator = &counter;
  counter.counting = true;
  frame();
  frame();
  counter.counting = false;
  QTK::g_pAllocator = counter.Inner();
  Recorder()->keep = true;
  EXPECT_EQ(counter.allocations.load(), 0);
  EXPECT_GT(main->GetOpCount(), 0u);
}
