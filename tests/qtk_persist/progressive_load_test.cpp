/*
 * Checks the step protocol of a vector of loading jobs, using fake jobs that append the calls they
 * receive to one shared log. A driver calls Begin, then Step while IsDone is false, then End; the
 * vector passes these on to its current job and spends a separate step on each change of job. The
 * cases cover an empty or null list, the exact call order, a job without units and an early End.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qtk/sys/load/crProgressiveLoad.h"

using namespace QTK;

namespace {

// A job of a fixed number of units that logs every call it receives.
class Job : public IProgressiveLoad {
 public:
  Job(std::string name, int units, std::vector<std::string>* log) : m_name(std::move(name)), m_units(units), m_log(log) {}
  void Begin() override { m_log->push_back(m_name + ".Begin"); }
  void Step() override {
    m_log->push_back(m_name + ".Step");
    // Only Step lowers the count, so a job built with 0 units is done before its first Step.
    --m_units;
  }
  bool IsDone() override { return m_units <= 0; }
  void End() override { m_log->push_back(m_name + ".End"); }

 private:
  std::string m_name;
  int m_units;
  std::vector<std::string>* m_log;
};

}  // namespace

TEST(ProgressiveLoad, EmptyListIsDoneAtOnce) {
  std::vector<IProgressiveLoad*> list;
  std::unique_ptr<IProgressiveLoad> vec(CreateProgressiveLoadVector(&list));
  vec->Begin();
  EXPECT_TRUE(vec->IsDone());
  vec->End();
  // A null list must act like an empty one, even when Step is called on it.
  std::unique_ptr<IProgressiveLoad> absent(CreateProgressiveLoadVector(nullptr));
  absent->Begin();
  EXPECT_TRUE(absent->IsDone());
  absent->Step();
  absent->End();
}

TEST(ProgressiveLoad, RunsJobsOneStepPerCallInOrder) {
  std::vector<std::string> log;
  Job a("a", 2, &log), b("b", 2, &log), c("c", 2, &log);
  std::vector<IProgressiveLoad*> list{&a, &b, &c};
  std::unique_ptr<IProgressiveLoad> vec(CreateProgressiveLoadVector(&list));
  EXPECT_FALSE(vec->IsDone());
  vec->Begin();
  EXPECT_EQ(log, (std::vector<std::string>{"a.Begin"}));
  // Each call makes exactly one unit or one change of job.
  const std::vector<std::vector<std::string>> perCall = {
      {"a.Step"}, {"a.Step"}, {"a.End", "b.Begin"}, {"b.Step"}, {"b.Step"},
      {"b.End", "c.Begin"}, {"c.Step"}, {"c.Step"}, {"c.End"}};
  int calls = 0;
  for (const auto& expected : perCall) {
    ASSERT_FALSE(vec->IsDone()) << "call " << calls;
    log.clear();
    vec->Step();
    ++calls;
    EXPECT_EQ(log, expected) << "call " << calls;
  }
  // Three jobs of two units take 6 unit steps, and ending each job takes 3 more. The vector is
  // therefore still not done after c's last unit.
  EXPECT_EQ(calls, 9);
  EXPECT_TRUE(vec->IsDone());
  log.clear();
  // The ninth step already ended c, so End must not end it twice.
  vec->End();
  vec->Step();
  EXPECT_TRUE(log.empty());
}

TEST(ProgressiveLoad, JobDoneAtBeginCostsOneChange) {
  std::vector<std::string> log;
  Job empty("e", 0, &log), one("o", 1, &log);
  std::vector<IProgressiveLoad*> list{&empty, &one};
  CProgressiveLoadVector vec(&list);
  vec.Begin();
  vec.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"e.Begin", "e.End", "o.Begin"}));
  vec.Step();
  vec.Step();
  EXPECT_TRUE(vec.IsDone());
  EXPECT_EQ(log.back(), "o.End");
}

TEST(ProgressiveLoad, EndInTheMiddleEndsOnlyTheCurrentJob) {
  std::vector<std::string> log;
  Job a("a", 1, &log), b("b", 3, &log), c("c", 1, &log);
  std::vector<IProgressiveLoad*> list{&a, &b, &c};
  CProgressiveLoadVector vec(&list);
  vec.Begin();
  vec.Step();  // a's unit
  vec.Step();  // a -> b
  vec.Step();  // b's first unit
  // b has run 1 of its 3 units and still gets its End, while c was never begun and gets no call.
  vec.End();
  vec.End();   // a second stop ends nothing more
  vec.Step();  // nor does a step after stopping
  EXPECT_EQ(log, (std::vector<std::string>{"a.Begin", "a.Step", "a.End", "b.Begin", "b.Step", "b.End"}));
}
