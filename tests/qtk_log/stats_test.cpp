/*
 * Registers small stats senders and checks the shared list behind them: constructing a sender adds
 * it, destroying it removes it, and GetSenders yields them in key order. Provider returns its name
 * as its stats text, so Listed() turns the list into names to compare. Several tests compare the
 * complete list, so they need no other sender alive while they run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qtk/sys/stats/crStats.h"

namespace {

class Provider : public QTK::StatsSender {
 public:
  Provider(QTK::i32 key, std::string name) : StatsSender(key), m_name(std::move(name)) {}
  void Update() override {}
  std::string GetStats(float, int) override { return m_name; }

 private:
  std::string m_name;
};

std::vector<std::string> Listed() {
  std::vector<std::string> names;
  for (QTK::StatsSender* s : QTK::StatsSender::GetSenders()) names.push_back(s->GetStats(1.0f, 1));
  return names;
}

TEST(StatsSenders, OrderedByKeyThenByConstruction) {
  QTK::u32 before = QTK::StatsSender::GetSenderCount();
  {
    Provider a(500, "500 first"), b(100, "100"), c(500, "500 second"), d(1200, "1200"), e(0, "0");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"0", "100", "500 first", "500 second", "1200"}));
    EXPECT_EQ(QTK::StatsSender::GetSenderCount(), before + 5);
  }
  EXPECT_EQ(QTK::StatsSender::GetSenderCount(), before);
}

TEST(StatsSenders, DestroyingRemovesExactlyItsOwnNode) {
  auto first = std::make_unique<Provider>(300, "first");
  auto second = std::make_unique<Provider>(300, "second");
  auto third = std::make_unique<Provider>(300, "third");
  // All three keys are 300, so a key alone cannot tell which node to remove. The middle one goes
  // first, then the head.
  second.reset();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"first", "third"}));
  first.reset();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"third"}));
}

TEST(StatsSenders, ProvidersOutlivingTheListLeaveItAlone) {
  auto late = std::make_unique<Provider>(10, "late");
  QTK::Detail::StatsListShutdown();
  EXPECT_EQ(QTK::StatsSender::GetSenderCount(), 0u);
  late.reset();  // after the list: nothing touched
  { Provider ignored(5, "ignored"); }
  // The list is shared by the whole program, so without this call later tests would run against a
  // list that is shut down.
  QTK::Detail::StatsListRevive();
  Provider again(1, "again");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"again"}));
}

TEST(StatsSenders, ThreadsRegisterAndLeaveConcurrently) {
  QTK::u32 before = QTK::StatsSender::GetSenderCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        Provider p((t * 97 + i) % 1200, "p");
        // Keys 0 to 6 recur in all eight threads, so equal keys meet while other threads insert
        // and remove.
        Provider q(i % 7, "q");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(QTK::StatsSender::GetSenderCount(), before);
}

}  // namespace
