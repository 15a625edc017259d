// The precache queue over units that record their runs: at once while
// inactive, queued first in first out while active, and failures that stop
// nothing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vnx/entity/vnxPrecache.h"
#include "vnx/entity/vnxStateRenderData.h"

namespace {

// Units write here when they run and when they are destroyed, because the queue deletes a unit
// once it has run and the unit can't be asked afterwards. A Runs must therefore outlive the units
// that refer to it.
struct Runs {
  std::vector<int> order;
  int destroyed = 0;
};

class CountingQuant : public VNX::IPrecacheQuant {
 public:
  CountingQuant(Runs& runs, int id, bool result, const VNX::StateRenderData* owner = nullptr)
      : IPrecacheQuant(owner), m_runs(runs), m_id(id), m_result(result) {}
  // Counting destructions is how the tests see that a unit handed to the queue with a bare new is
  // also deleted by it.
  ~CountingQuant() override { ++m_runs.destroyed; }
  bool Run() override {
    m_runs.order.push_back(m_id);
    return m_result;
  }

 private:
  Runs& m_runs;
  int m_id;
  bool m_result;
};

TEST(PrecacheQueue, StepOnAnEmptyQueueDoesNothing) {
  VNX::PrecacheCache cache;
  EXPECT_TRUE(cache.IsDone());
  cache.Step();
  EXPECT_TRUE(cache.IsDone());
  EXPECT_FALSE(cache.IsActive());
}

TEST(PrecacheQueue, InactiveAddRunsAtOnceAndAnswersTheResult) {
  for (bool result : {true, false}) {
    VNX::PrecacheCache cache;
    Runs runs;
    // While inactive, Add passes on what Run returned, and the unit is already destroyed when Add
    // returns.
    EXPECT_EQ(cache.Add(new CountingQuant(runs, 1, result)), result);
    EXPECT_EQ(runs.order, std::vector<int>{1});
    EXPECT_EQ(runs.destroyed, 1);
    EXPECT_EQ(cache.GetPendingCount(), 0u);
  }
}

TEST(PrecacheQueue, ActiveAddQueuesInOrderAndFailuresStopNothing) {
  VNX::PrecacheCache cache;
  Runs runs;
  cache.Begin();
  EXPECT_TRUE(cache.IsActive());
  // A unit that would fail is still accepted.
  EXPECT_TRUE(cache.Add(new CountingQuant(runs, 1, false)));
  EXPECT_TRUE(cache.Add(new CountingQuant(runs, 2, true)));
  EXPECT_TRUE(cache.Add(new CountingQuant(runs, 3, false)));
  EXPECT_TRUE(runs.order.empty());
  EXPECT_FALSE(cache.IsDone());
  // One Step runs and deletes exactly one unit, so after step 2 the order holds two ids and two
  // units are destroyed.
  for (size_t step = 1; step <= 3; ++step) {
    cache.Step();
    EXPECT_EQ(runs.order.size(), step);
    EXPECT_EQ(runs.destroyed, int(step));
  }
  EXPECT_EQ(runs.order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(cache.IsDone());
  cache.End();
  // Once the queue has ended, false is the unit's own result again, whereas the failing unit 1 was
  // answered with true while queueing.
  EXPECT_FALSE(cache.Add(new CountingQuant(runs, 4, false)));
  EXPECT_EQ(runs.order.back(), 4);
  EXPECT_EQ(cache.GetPendingCount(), 0u);
}

TEST(PrecacheQueue, UnitsOfDestroyedRenderDataNeverRun) {
  // Render data is built without being given a queue, so this test goes through the process-wide
  // one instead of a local.
  VNX::PrecacheCache& cache = VNX::GetPrecacheCache();
  Runs runs;
  cache.Begin();
  auto kept = std::make_unique<VNX::StateRenderData>(1);
  auto gone = std::make_unique<VNX::StateRenderData>(1);
  cache.Add(new CountingQuant(runs, 1, true, gone.get()));
  cache.Add(new CountingQuant(runs, 2, true, kept.get()));
  cache.Add(new CountingQuant(runs, 3, true, gone.get()));
  // Destroying the owner removes units 1 and 3 from both sides of unit 2, which stays queued for
  // its living owner.
  gone.reset();
  EXPECT_EQ(runs.destroyed, 2);
  EXPECT_EQ(cache.GetPendingCount(), 1u);
  while (!cache.IsDone()) cache.Step();
  cache.End();
  EXPECT_EQ(runs.order, std::vector<int>{2});
}

}  // namespace
