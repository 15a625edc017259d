// The players' diplomacy: masks, relations, persistence and players outside 0 ... 3.
#include <gtest/gtest.h>

#include <vector>

#include "qtk/fs/blkMem.h"
#include "zmb/obj/obDiplomacy.h"

namespace {

using QTK::i32;
using QTK::u32;
using ZMB::Diplomacy;

// Checks diplomacy as a 4 by 4 table of directed relations with two masks per player: relation 1
// puts the other player into the enemies mask, 0 into the neutrals mask and another value into
// neither. Player p owns bit 28 + p, so player 2 is 0x40000000. SetRelation keeps table and masks
// in step, while loading takes the masks as they were stored. This holder creates the object and
// calls Destroy at the end of its scope, so d.p must not be kept longer.
struct DiplomacyPtr {
  Diplomacy* p = Diplomacy::Create();
  ~DiplomacyPtr() { p->Destroy(); }
  Diplomacy* operator->() { return p; }
};

TEST(DiplomacyTest, FreshObject) {
  DiplomacyPtr d;
  EXPECT_EQ(d->GetPlayerCount(), 4);
  for (i32 p = 0; p < 4; ++p) {
    EXPECT_EQ(d->GetEnemies(p), 0u);
    // All relations start at 0, a player's relation to itself included, so all four bits are set.
    EXPECT_EQ(d->GetNeutrals(p), 0xF0000000u);
    for (i32 q = 0; q < 4; ++q) EXPECT_EQ(d->GetRelation(p, q), 0);
  }
  EXPECT_EQ(d->PlayerMask(0), 0x10000000u);
  EXPECT_EQ(d->PlayerMask(2), 0x40000000u);
  EXPECT_EQ(d->PlayerMask(3), 0x80000000u);
  EXPECT_EQ(d->AllPlayersMask(), 0xF0000000u);
  EXPECT_EQ(d->GetClassId(), 0x6469706Cu);
}

TEST(DiplomacyTest, RelationsAndMasks) {
  struct Case {
    i32 p, q, relation;
    u32 enemies0, neutrals0, enemies1;
  };
  // In the first case player 1's bit moves from the neutrals, 0xF0000000 to 0xD0000000, into the
  // enemies of player 0. The enemies of player 1 stay empty.
  const Case cases[] = {
      {0, 1, 1, 0x20000000u, 0xD0000000u, 0},           // one direction only
      {0, 0, 1, 0x10000000u, 0xE0000000u, 0},           // its own enemy
      {0, 1, 2, 0, 0xD0000000u, 0},                     // neither mask
      {1, 0, 1, 0, 0xF0000000u, 0x10000000u},
      {0, 3, -5, 0, 0x70000000u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p << "," << c.q << " = " << c.relation);
    DiplomacyPtr d;
    d->SetRelation(c.p, c.q, c.relation);
    EXPECT_EQ(d->GetRelation(c.p, c.q), c.relation);
    EXPECT_EQ(d->GetEnemies(0), c.enemies0);
    EXPECT_EQ(d->GetNeutrals(0), c.neutrals0);
    EXPECT_EQ(d->GetEnemies(1), c.enemies1);
  }
  DiplomacyPtr d;
  d->SetRelation(2, 0, 1);
  d->SetRelation(2, 3, 1);
  // Player 3 leaves the enemies again, so only the bit of player 0 is left there.
  d->SetRelation(2, 3, 0);  // back to neutral
  EXPECT_EQ(d->GetEnemies(2), 0x10000000u);
  EXPECT_EQ(d->GetNeutrals(2), 0xE0000000u);
}

TEST(DiplomacyTest, PlayersOutsideTheTableAnswerZeroAndChangeNothing) {
  DiplomacyPtr d;
  // The last value is the smallest i32, written as a difference because 2147483648 does not fit an
  // int.
  for (i32 p : {-1, 4, 1000, -2147483647 - 1}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(d->GetEnemies(p), 0u);
    EXPECT_EQ(d->GetNeutrals(p), 0u);
    EXPECT_EQ(d->PlayerMask(p), 0u);
    EXPECT_EQ(d->GetRelation(p, 0), 0);
    EXPECT_EQ(d->GetRelation(0, p), 0);
    d->SetRelation(p, 0, 1);
    d->SetRelation(0, p, 1);
    d->SetRelation(p, p, 1);
  }
  for (i32 p = 0; p < 4; ++p) {
    EXPECT_EQ(d->GetEnemies(p), 0u);
    EXPECT_EQ(d->GetNeutrals(p), 0xF0000000u);
  }
}

TEST(DiplomacyTest, TheTwentyFourValuesRoundTripInOrder) {
  DiplomacyPtr d;
  d->SetRelation(0, 1, 1);
  d->SetRelation(3, 2, 2);
  QTK::RCPtr<QTK::IBlock> block = QTK::CreateMemBlock();
  // Mode 1 stores the object and mode 0, used below, restores it.
  QTK::PersistObjectRef(QTK::CreatePersistStream(1, block).Get(), d.p);
  ASSERT_EQ(block->GetSize(), 4u + 24u * 4u) << "class id, then 24 values";
  std::vector<u32> words(25);
  block->Read(0, words.data(), 100);
  EXPECT_EQ(words[0], QTK::FourCC("dipl"));
  const std::vector<u32> values(words.begin() + 1, words.end());
  // Relation (p, q) is at 4 * p + q: (0, 1) at 1 and (3, 2) at 14.
  const std::vector<u32> expected = {
      0x20000000, 0, 0, 0,                                    // enemies
      0xD0000000, 0xF0000000, 0xF0000000, 0xB0000000,         // neutrals
      0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};        // relations, row by row
  EXPECT_EQ(values, expected);

  // Read back through the factory by the class id; the masks are taken as stored.
  words[1] = 0x12345678;  // a stored mask that the relations would not give
  block->Write(0, words.data(), 100);
  // Starts null because loading creates the object; the test then owns it and has to call Destroy.
  Diplomacy* read = nullptr;
  QTK::PersistObjectRef(QTK::CreatePersistStream(0, block).Get(), read);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetEnemies(0), 0x12345678u);
  EXPECT_EQ(read->GetNeutrals(3), 0xB0000000u);
  EXPECT_EQ(read->GetRelation(0, 1), 1);
  EXPECT_EQ(read->GetRelation(3, 2), 2);
  read->Destroy();
}

}  // namespace
