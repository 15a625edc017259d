/*
 * Checks the stored byte layout of orientations and of the Mersenne Twister state, and that a
 * failed read changes nothing in its target. Each test writes a value to bytes, compares or
 * damages them, and reads them back into another object. Generators are compared by the numbers
 * they draw next, so saving has to come before the expected draws.
 */
#include <gtest/gtest.h>

#include <vector>

#include "persist_test_util.h"
#include "qtk/sys/math/crAngle.h"
#include "qtk/sys/math/crRandom.h"
#include "qtk/sys/persist/psPersistStream.h"

using namespace QTK;
using namespace PersistTest;

namespace {

std::vector<i32> Draw(IRandomGenerator& g, int count) {
  std::vector<i32> values;
  for (int i = 0; i < count; ++i) values.push_back(g.Next());
  return values;
}

}  // namespace

TEST(PersistOrientation, FourInt16FieldsRoundTrip) {
  Orientation o{1, -2, 4096, 21599};
  const ByteVec bytes = WriteAll([&](IPersistStream* s) { PersistOrientation(s, &o); });
  // Each field takes two bytes, low byte first: -2 is FE FF and 21599, or 0x545F, is 5F 54.
  EXPECT_EQ(Hex(bytes), "01 00 FE FF 00 10 5F 54");
  Orientation read{};
  PersistOrientation(MakeReader(bytes).Get(), &read);
  EXPECT_EQ(read.x, 1);
  EXPECT_EQ(read.y, -2);
  EXPECT_EQ(read.z, 4096);
  EXPECT_EQ(read.angle, 21599);
  // A record cut short leaves the orientation as it was.
  Orientation kept{7, 8, 9, 10};
  // Seven of the eight bytes are present, so the first three fields could be read but must not be
  // stored.
  EXPECT_THROW(PersistOrientation(MakeReader(ByteVec(bytes.begin(), bytes.end() - 1)).Get(), &kept),
               Persist::ExTruncated);
  EXPECT_EQ(kept.x, 7);
  EXPECT_EQ(kept.angle, 10);
}

TEST(PersistRandom, SavedMidBlockContinuesTheSameSequence) {
  RandomGenMercenneTwister g;
  g.Seed(1234);
  Draw(g, 100);  // position 400, inside the first block
  const ByteVec saved = WriteAll([&](IPersistStream* s) { g.Persist(s); });
  // Four bytes of position, then 624 words of four bytes. Position 400 is 0x190, hence 90 01
  // below.
  ASSERT_EQ(saved.size(), 2500u);
  EXPECT_EQ(Hex(ByteVec(saved.begin(), saved.begin() + 4)), "90 01 00 00");
  // The next thousand numbers cross the regeneration of the state.
  const std::vector<i32> expected = Draw(g, 1000);

  RandomGenMercenneTwister loaded;
  // A different seed, so that matching draws can only come from the loaded state.
  loaded.Seed(99);
  loaded.Persist(MakeReader(saved).Get());
  EXPECT_EQ(loaded.GetPosition(), 400);
  EXPECT_EQ(Draw(loaded, 1000), expected);
}

TEST(PersistRandom, BadOrShortStateLeavesTheGeneratorAlone) {
  RandomGenMercenneTwister source;
  source.Seed(5);
  ByteVec saved = WriteAll([&](IPersistStream* s) { source.Persist(s); });

  struct Case {
    const char* name;
    ByteVec bytes;
    bool truncated;
  };
  ByteVec oddPosition = saved;
  oddPosition[0] = 3;
  ByteVec pastEnd = saved;
  pastEnd[0] = 0xC4;  // 2500
  pastEnd[1] = 0x09;
  ByteVec negative = saved;
  // Sets the top byte, making the position 0x80000000. That is still a multiple of 4, so only a
  // range check can refuse it.
  negative[3] = 0x80;
  const Case cases[] = {
      {"position not a multiple of 4", oddPosition, false},
      {"position past the end", pastEnd, false},
      {"negative position", negative, false},
      {"state cut short", ByteVec(saved.begin(), saved.end() - 1), true},
      {"nothing", ByteVec(), true},
  };
  for (const Case& c : cases) {
    RandomGenMercenneTwister g;
    g.Seed(77);
    // The twin never loads anything and shows what g has to draw if the failed read left it
    // untouched.
    RandomGenMercenneTwister twin;
    twin.Seed(77);
    if (c.truncated)
      EXPECT_THROW(g.Persist(MakeReader(c.bytes).Get()), Persist::ExTruncated) << c.name;
    else
      EXPECT_THROW(g.Persist(MakeReader(c.bytes).Get()), Persist::ExInvalidValue) << c.name;
    EXPECT_EQ(Draw(g, 5), Draw(twin, 5)) << c.name;
  }
}
