/*
 * Keeps a matrix of player relations and derives from it the enemy and neutral masks that the
 * getters read. SetRelation writes one cell and rebuilds the masks at once, so both agree after
 * each change.
 */
#include "zmb/obj/obDiplomacy.h"

namespace ZMB {

namespace {
// Reading a saved realm creates its diplomacy by the class id 'dipl'.
const bool g_registered = QTK::RegisterPersistentClass<Diplomacy>();
}  // namespace

Diplomacy::Diplomacy() {
  for (QTK::i32 p = 0; p < kPlayers; ++p) {
    m_enemies[p] = 0;
    // Matches the zeroed row below, so no RecomputeMasks call is needed here.
    m_neutrals[p] = kAllPlayers;
    for (QTK::i32 q = 0; q < kPlayers; ++q) m_relations[p][q] = 0;
  }
}

void Diplomacy::SetRelation(QTK::i32 player, QTK::i32 other, QTK::i32 relation) {
  if (!IsPlayer(player) || !IsPlayer(other)) return;
  m_relations[player][other] = relation;
  RecomputeMasks();
}

QTK::i32 Diplomacy::GetRelation(QTK::i32 player, QTK::i32 other) {
  return IsPlayer(player) && IsPlayer(other) ? m_relations[player][other] : 0;
}

void Diplomacy::RecomputeMasks() {
  for (QTK::i32 p = 0; p < kPlayers; ++p) {
    m_enemies[p] = 0;
    m_neutrals[p] = 0;
    for (QTK::i32 q = 0; q < kPlayers; ++q) {
      // With players 1 and 3 as enemies the mask is 0x20000000 | 0x80000000 = 0xA0000000.
      if (m_relations[p][q] == 1) m_enemies[p] |= PlayerMask(q);
      if (m_relations[p][q] == 0) m_neutrals[p] |= PlayerMask(q);
    }
  }
}

void Diplomacy::Persist(QTK::IPersistStream* stream) {
  stream->Section("Diplomacy");
  // The order of these loops is the stored layout; changing it would misread existing data.
  for (QTK::u32& mask : m_enemies) stream->UInt32(&mask);
  for (QTK::u32& mask : m_neutrals) stream->UInt32(&mask);
  for (auto& row : m_relations)
    for (QTK::i32& relation : row) stream->Int32(&relation);
}

}  // namespace ZMB
