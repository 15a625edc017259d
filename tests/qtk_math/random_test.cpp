/*
 * Pins the exact number sequences of the runtime generator and of the Mersenne Twister seeded from
 * it. Seeding fills the twister's 624 state words from the calling thread's runtime generator; the
 * draws then hand out one word after another, and a used-up block is regenerated. The expected
 * values depend on draw order, so one added or dropped draw shifts those after it. The last tests
 * cover the process-wide generator, which has to be created before the forwarding functions can
 * draw from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "qtk/sys/crException.h"
#include "qtk/sys/math/crRandom.h"

using namespace QTK;

TEST(CrtRand, OldRuntimeSequence) {
  CrtSrand(1);
  const i32 fromOne[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (i32 v : fromOne) EXPECT_EQ(CrtRand(), v);
  CrtSrand(0);
  const i32 fromZero[] = {38, 7719, 21238, 2437};
  for (i32 v : fromZero) EXPECT_EQ(CrtRand(), v);
  CrtRandState local;
  EXPECT_EQ(local.Next(), 41);
}

TEST(CrtRand, EachThreadHasItsOwnState) {
  CrtSrand(0);
  i32 other = -1;
  std::thread t([&] { other = CrtRand(); });  // a new thread starts from 1
  t.join();
  EXPECT_EQ(other, 41);
  EXPECT_EQ(CrtRand(), 38);
}

TEST(MersenneTwister, SeededSequence) {
  RandomGenMercenneTwister g;  // seeded with 0 by its constructor
  // Index 0 shows how seeding packs two runtime draws into a word: seed 0 gives 38 and 7719, and
  // 38 * 65536 + 7719 = 2498087. The pairs 623/624 and 1247/1248 straddle the two regenerations.
  struct Mark {
    int index;
    i32 value;
  } marks[] = {{0, 2498087},     {1, 1391856005}, {2, 580333077},  {3, 548240925},
               {623, 1335507999}, {624, 1212369474}, {625, 108920749}, {1247, 348510911},
               {1248, 514247581}};
  std::vector<i32> values;
  for (int i = 0; i <= 1248; ++i) values.push_back(g.Next());
  for (const Mark& m : marks) EXPECT_EQ(values[m.index], m.value) << m.index;
  // The first 624 after a seed are the seeded words, each at most 0x7FFF7FFF.
  for (int i = 0; i < 624; ++i) EXPECT_LE(static_cast<u32>(values[i]), 0x7FFF7FFFu);
  for (i32 v : values) EXPECT_GE(v, 0);

  g.Seed(12345);
  EXPECT_EQ(g.Next(), 497044188);
  EXPECT_EQ(g.Next(), 1690523245);
  EXPECT_EQ(g.Next(), 381967213);
  // With the three draws above this uses up the seeded block, so the next value is the first
  // regenerated one.
  for (int i = 3; i < 624; ++i) g.Next();
  EXPECT_EQ(g.Next(), 431464943);
  EXPECT_EQ(g.Next(), 1916479261);
}

TEST(MersenneTwister, SeedingMovesTheThreadsRuntimeGenerator) {
  RandomGenMercenneTwister g;
  g.Seed(0);
  // 1248 draws were taken; the next one is the runtime's 1249th.
  CrtRandState reference;
  reference.state = 0;
  for (int i = 0; i < 1248; ++i) reference.Next();
  EXPECT_EQ(CrtRand(), reference.Next());
}

TEST(MersenneTwister, Range) {
  RandomGenMercenneTwister g;
  RandomGenMercenneTwister copy;
  EXPECT_EQ(g.Range(5, 5), 5);
  EXPECT_EQ(g.Range(7, 3), 7);
  EXPECT_EQ(g.Next(), copy.Next());  // nothing was drawn above
  EXPECT_EQ(g.Range(0, 1), 0);
  EXPECT_EQ(g.Next(), 580333077);  // but Range(0, 1) drew one
  g.Seed(0);
  // The upper bound is exclusive: 2498087 % 10 is 7, which gives 17.
  EXPECT_EQ(g.Range(10, 20), 2498087 % 10 + 10);
  EXPECT_EQ(g.Random(1000), 1391856005 % 1000);
  // A span wider than 2^31 - 1 stays inside the range.
  g.Seed(0);
  // No i32 lies below lo, so only the upper bound needs checking.
  const i32 lo = static_cast<i32>(0x80000000u), hi = 0x7fffffff;
  for (int i = 0; i < 2000; ++i) {
    const i32 v = g.Range(lo, hi);
    EXPECT_LT(v, hi);
  }
  g.Seed(0);
  // The span of 4000000000 fits a u32 but not an i32. It is larger than the drawn 2498087, so the
  // remainder is the draw itself.
  EXPECT_EQ(g.Range(-2000000000, 2000000000), -2000000000 + 2498087);
}

TEST(MersenneTwister, TheOneNegativeWordStaysInsideARange) {
  std::vector<u32> words(RandomGenMercenneTwister::kWords, 0);
  words[0] = 0x80000000u;  // the only value that stays negative after negation
  words[1] = 0xFFFFFFF6u;  // negated to 10
  RandomGenMercenneTwister g;
  ASSERT_TRUE(g.SetState(0, words.data()));
  EXPECT_EQ(g.Next(), static_cast<i32>(0x80000000u));
  EXPECT_EQ(g.Next(), 10);
  ASSERT_TRUE(g.SetState(0, words.data()));
  // In signed arithmetic -2^31 % 7 is -2, which would give 98, below the range.
  const i32 v = g.Range(100, 107);
  EXPECT_GE(v, 100);
  EXPECT_LT(v, 107);
}

TEST(MersenneTwister, SavedStateContinuesTheSequence) {
  RandomGenMercenneTwister g;
  g.Seed(777);
  for (int i = 0; i < 100; ++i) g.Next();
  EXPECT_EQ(g.GetPosition(), 400);
  const i32 pos = g.GetPosition();
  // Copied before drawing on, because the 1000 draws below outlast the 524 words left in the block
  // and so regenerate the state of g.
  std::vector<u32> saved(g.GetState(), g.GetState() + RandomGenMercenneTwister::kWords);
  std::vector<i32> expected;
  for (int i = 0; i < 1000; ++i) expected.push_back(g.Next());

  RandomGenMercenneTwister loaded;
  ASSERT_TRUE(loaded.SetState(pos, saved.data()));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(loaded.Next(), expected[i]) << i;

  // Positions a saved game may not hold are refused and change nothing.
  RandomGenMercenneTwister fresh;
  // The position is a byte offset into 2496 bytes of state: 2 and 2497 are not multiples of 4, -4
  // and 2500 lie outside.
  for (i32 bad : {-4, 2, 2500, 2497}) EXPECT_FALSE(fresh.SetState(bad, saved.data())) << bad;
  EXPECT_FALSE(fresh.SetState(0, nullptr));
  EXPECT_EQ(fresh.GetPosition(), 0);
  EXPECT_EQ(fresh.Next(), 2498087);
  EXPECT_TRUE(fresh.SetState(RandomGenMercenneTwister::kEndPosition, saved.data()));
}

TEST(ProcessGenerator, ForwardersAndLifecycle) {
  // Starts from a known state, whatever generator an earlier test in the process left behind.
  DestroyRandomGenerator();
  EXPECT_EQ(GetRandomGenerator(), nullptr);
  EXPECT_THROW(RandomNext(), ExCritical);
  CreateRandomGenerator();
  ASSERT_NE(GetRandomGenerator(), nullptr);
  SeedRandom(0);
  EXPECT_EQ(RandomNext(), 2498087);
  EXPECT_EQ(RandomMax(1000), 1391856005 % 1000);
  EXPECT_EQ(RandomRange(10, 20), 580333077 % 10 + 10);
  DestroyRandomGenerator();
  EXPECT_EQ(GetRandomGenerator(), nullptr);

  auto own = CreateMersenneTwister();
  EXPECT_EQ(own->Next(), 2498087);
}

// Threads drawing from the process-wide generator at once share out the plain
// generator's sequence: every value handed out once, none twice.
TEST(ProcessGenerator, ThreadsDrawingAtOnceShareOneSequence) {
  CreateRandomGenerator();
  SeedRandom(77);
  constexpr int kDraws = 50000;
  // Each thread fills its own vector, which is read only after both joins, so the generator is all
  // they contend for.
  std::vector<i32> first, second;
  std::thread a([&] {
    for (int i = 0; i < kDraws; ++i) first.push_back(RandomNext());
  });
  std::thread b([&] {
    for (int i = 0; i < kDraws; ++i) second.push_back(RandomNext());
  });
  a.join();
  b.join();
  DestroyRandomGenerator();

  RandomGenMercenneTwister plain;
  plain.Seed(77);
  std::vector<i32> expected;
  for (int i = 0; i < 2 * kDraws; ++i) expected.push_back(plain.Next());
  std::vector<i32> drawn = first;
  drawn.insert(drawn.end(), second.begin(), second.end());
  // Scheduling decides which thread gets which number, so only the sorted collections can be
  // compared. A lost or doubled draw still shows up as a difference.
  std::sort(drawn.begin(), drawn.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(drawn, expected);
}
