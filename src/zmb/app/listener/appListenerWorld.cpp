/*
 * Answers the sound listener's questions about the running game by forwarding them to the game
 * session, the game context, the current realm or the object passed in. The world-level queries
 * look the globals up again on each call and fall back to a neutral value when a link of the chain
 * is null, so they can be asked while no game runs. The object-level calls dereference their
 * object untested, so the caller must pass a live one. The one piece of state is a sound-state
 * copy that GetSoundState refills.
 */
#include "zmb/app/listener/appListenerWorld.h"

#include "zmb/app/game/appGame.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obGameSession.h"

namespace ZMB {

namespace {

Realm* CurrentRealm() { return g_pGameSession ? g_pGameSession->GetCurrentRealm() : nullptr; }

}  // namespace

QTK::i32 CSessionListenerWorld::GetAdvancedTime() {
  return g_pGameSession ? static_cast<QTK::i32>(g_pGameSession->GetAdvancedTime()) : 0;
}

bool CSessionListenerWorld::IsPaused() { return g_pGameSession && g_pGameSession->IsPaused(); }

QTK::i32 CSessionListenerWorld::GetGameSpeed() {
  // Without a session the speed reads as the normal factor, not 0.
  return g_pGameSession ? g_pGameSession->GetTimeFactor() : GameSession::kNormalTimeFactor;
}

const float* CSessionListenerWorld::GetViewRecord() { return g_GameContext ? g_GameContext->viewRecord : nullptr; }

QTK::i32 CSessionListenerWorld::GetGroundHeight(const QTK::Point& point) {
  Realm* realm = CurrentRealm();
  Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
  return terrain ? terrain->GetTopHeight(point) : 0;
}

void CSessionListenerWorld::EnumCircle(const QTK::Point& centre, QTK::i32 radius, QTK::u32 required, QTK::u32 any,
                                       std::vector<GameObject*>& out) {
  Realm* realm = CurrentRealm();
  if (IMap* map = realm ? realm->GetMainMap() : nullptr) map->CollectCircle(centre, radius, out, required, any);
}

QTK::u32 CSessionListenerWorld::GetFlags(GameObject* object) { return object->GetFlags(); }

void CSessionListenerWorld::SetFlags(GameObject* object, QTK::u32 flags) {
  // The change is split into bits to raise and bits to drop. With now = 0110 and flags = 0011, the
  // first call sets 0001 and the second clears 0100; the shared 0010 is in neither mask.
  const QTK::u32 now = object->GetFlags();
  object->SetFlagBits(flags & ~now, true);
  object->SetFlagBits(now & ~flags, false);
}

ObjectSoundState* CSessionListenerWorld::GetSoundState(GameObject* object) {
  const SoundState* state = object->GetSoundState();
  if (!state) return nullptr;
  // A write through the returned pointer changes this copy, not the object's own state, and asking
  // for a second object overwrites the first one's values.
  m_soundState = ObjectSoundState{state->id, state->start, state->loopStart, state->loopEnd};
  return &m_soundState;
}

void CSessionListenerWorld::PlaySound(GameObject* object, QTK::StringId id, QTK::i32 startTime) {
  object->PlaySound(id, startTime);
}

void CSessionListenerWorld::FreeSoundState(GameObject* object) { object->DeleteSoundState(); }

QTK::i32 CSessionListenerWorld::GetClockTime(GameObject* object) { return object->GetClockTime(); }

QTK::i32 CSessionListenerWorld::GetAnimDuration(GameObject* object) { return object->GetAnimDuration(); }

QTK::Point CSessionListenerWorld::GetPosition(GameObject* object) { return object->GetPos(); }

QTK::Point CSessionListenerWorld::GetVisualPos(GameObject* object, QTK::i32 time) { return object->GetVisualPos(time); }

bool CSessionListenerWorld::GetEnumFlags(GameObject* object, QTK::u32& flags) {
  IMap* map = object->GetMap();
  // For an object on no map, flags keeps the caller's value, so the result must be tested first.
  if (!map) return false;
  flags = map->GetEnumFlags(object);
  return true;
}

std::vector<GameObject*> CSessionListenerWorld::GetAttaches(GameObject* object) {
  std::vector<GameObject*> attaches;
  // Empty slots are skipped, so the list can be shorter than GetAttachCount.
  for (QTK::i32 i = 0; i < object->GetAttachCount(); ++i)
    if (GameObject* child = object->GetAttach(i)) attaches.push_back(child);
  return attaches;
}

bool CSessionListenerWorld::HasEntity(GameObject* object) { return object->GetEntity() != nullptr; }

QTK::StringId CSessionListenerWorld::GetDefaultSound(GameObject* object) {
  const Entity* entity = object->GetEntity();
  return entity ? entity->GetDefaultSound() : QTK::StringId();
}

bool CSessionListenerWorld::GetInstanceString(GameObject* object, const char* name, std::string& out) {
  IClassInstance* instance = object->GetClassInstance();
  const char* text = instance ? instance->GetString(QTK::StringId(name)) : nullptr;
  // out is written only on success; a missing instance and a missing string look the same to the
  // caller.
  if (!text) return false;
  out = text;
  return true;
}

}  // namespace ZMB
