// Diplomacy: the relations between the game's four players, kept by each realm.
// Row p of the matrix holds player p's relation toward each player (0 neutral,
// 1 enemy; other values are kept but count toward neither mask), and each
// player has a mask of its enemies and one of its neutrals, one bit per player
// in the top four bits (player p is 1 << (28 + p), the enum flags
// efPlayerFlag0 ... efPlayerFlag3).
//
// Player numbers outside 0 ... 3 (they may come from save games) answer 0 and
// change nothing.
#pragma once
#include "qtk/sys/persist/psPersistStream.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

class IDiplomacy : public QTK::IPersistent {
 public:
  // Destroys and frees the object.
  virtual void Destroy() = 0;
  virtual QTK::i32 GetPlayerCount() = 0;
  virtual QTK::u32 GetEnemies(QTK::i32 player) = 0;
  virtual QTK::u32 GetNeutrals(QTK::i32 player) = 0;
  virtual QTK::u32 PlayerMask(QTK::i32 player) = 0;
  virtual QTK::u32 AllPlayersMask() = 0;
  // One direction only: player's relation toward other; the masks follow.
  virtual void SetRelation(QTK::i32 player, QTK::i32 other, QTK::i32 relation) = 0;
  virtual QTK::i32 GetRelation(QTK::i32 player, QTK::i32 other) = 0;
};

class Diplomacy : public IDiplomacy {
 public:
  static constexpr QTK::i32 kPlayers = 4;
  static constexpr QTK::u32 kAllPlayers = 0xF0000000u;

  // A fresh object: everyone neutral toward everyone, itself included.
  static Diplomacy* Create() { return new Diplomacy(); }
  Diplomacy();

  // The 24 values as stored: the enemy masks, the neutral masks, then the
  // relations row by row. Reading does not recompute the masks.
  void Persist(QTK::IPersistStream* stream) override;
  QTK::u32 GetClassId() override { return QTK::FourCC("dipl"); }
  void Destroy() override { delete this; }
  QTK::i32 GetPlayerCount() override { return kPlayers; }
  QTK::u32 GetEnemies(QTK::i32 player) override { return IsPlayer(player) ? m_enemies[player] : 0; }
  QTK::u32 GetNeutrals(QTK::i32 player) override { return IsPlayer(player) ? m_neutrals[player] : 0; }
  QTK::u32 PlayerMask(QTK::i32 player) override { return IsPlayer(player) ? 1u << (28 + player) : 0; }
  QTK::u32 AllPlayersMask() override { return kAllPlayers; }
  void SetRelation(QTK::i32 player, QTK::i32 other, QTK::i32 relation) override;
  QTK::i32 GetRelation(QTK::i32 player, QTK::i32 other) override;

 private:
  static bool IsPlayer(QTK::i32 player) { return player >= 0 && player < kPlayers; }
  void RecomputeMasks();

  QTK::u32 m_enemies[kPlayers];
  QTK::u32 m_neutrals[kPlayers];
  QTK::i32 m_relations[kPlayers][kPlayers];
};

}  // namespace ZMB
