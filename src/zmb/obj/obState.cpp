// Object states: the state change with its surfaces, attached objects and
// sound; the animation timing the scripts synchronise to; step vector, radius
// and height of a state; the object's sound state; and particle objects, which
// show a particle-system file in place of an entity.
//
// The report set, the re-seating counters and the particle sound map are
// process-wide and, like everything here, used under the global Lua lock.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/obj/obEntity.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obObject.h"
#include "zmb/obj/obStartupGlobals.h"

namespace ZMB {

using QTK::Point;
using QTK::StringId;

namespace {

// Stands for "no sound" in GetSoundState, so callers there get a usable id instead of an empty
// one.
const StringId& SilenceId() {
  static const StringId s_id("silence");
  return s_id;
}

// Marks a particle file already probed and found to have no sound. Without such an entry
// CreateParticleObject would ask the file system again on each creation.
const StringId& NullStringId() {
  static const StringId s_id("___null_string___");
  return s_id;
}

// Class name and state index of every invalid state already reported.
std::unordered_set<std::string>& ReportedStates() {
  static std::unordered_set<std::string> s_reported;
  return s_reported;
}

// Uses per spot while attached objects are re-seated; kept between calls.
std::vector<i32>& SpotCounters() {
  static std::vector<i32> s_counters;
  return s_counters;
}

// Particle file -> its sound, or the null-string id for a file without one.
std::unordered_map<StringId, StringId>& ParticleSoundMap() {
  static std::unordered_map<StringId, StringId> s_map;
  return s_map;
}

// Whether the entity answers the state itself (not the replacement rule).
bool EntityHasState(const Entity& e, i32 state) {
  // The range test comes first because the state is then used to look up the table. A negative
  // entry also counts as having the state: it marks one inherited from a parent entity, which
  // SetState handles when it shifts spot indices.
  if (state < 0 || state >= GetStateCount()) return false;
  if (e.HasStateTable()) return e.GetStateTableEntry(state) != 0;
  return state == GetDefaultState();
}

// The stored speed modifier; 0 (only from a damaged save) counts as 1.
i32 SpeedModifier(const GameObjectData& data) { return data.m_animSpeedModifier ? data.m_animSpeedModifier : 1; }

// The mask of the surface kinds whose hashes differ between the two states'
// visual records (a missing record has hash 0 everywhere).
i32 ChangedSurfaceKinds(const Entity& e, i32 from, i32 to) {
  const Entity::StateRecord* a = e.GetState(from, true);
  const Entity::StateRecord* b = e.GetState(to, true);
  u32 mask = 0;
  // Bit k stands for kind k, the layout of the as... mask constants, so the result goes straight
  // to RemoveSurfaces and ApplySurfaces. If only kinds 1 and 9 differ, the mask is 0x2 + 0x200 =
  // 0x202.
  for (int k = 0; k < Entity::kSurfaceKinds; ++k) {
    const i32 ha = a ? a->m_surfaceHash[static_cast<size_t>(k)] : 0;
    const i32 hb = b ? b->m_surfaceHash[static_cast<size_t>(k)] : 0;
    if (ha != hb) mask |= 1u << k;
  }
  return static_cast<i32>(mask);
}

}  // namespace

// The set insertion doubles as the test: a key already present ends the call, so a script that
// sets a bad state every tick logs it once per class and state. A null object is reported with an
// empty class name and handle 0.
void GameObject::ReportInvalidState(i32 state, const GameObject* object) {
  const std::string className = object ? object->GetClassName().c_str() : "";
  if (!ReportedStates().insert(className + std::to_string(state)).second) return;
  QTK_LOG_ERROR(g_dcSetStateDbg, "Invalid state %s set for object [%s@%d]", GetStateName(state), className.c_str(),
                object ? HandleIndex(object->GetHandle()) : 0);
}

// Restarts the state clock even when the state stays the same, and chooses the sound again;
// surfaces and attach spots are touched only on a real change. With an entity, a state it lacks is
// reported once and replaced through ValidStateFor. Without one, the narrowed value is stored
// unchecked and nothing else happens.
void GameObject::SetState(i32 state) {
  Entity* e = GetEntity();
  i16 s = static_cast<i16>(state);
  if (e && !EntityHasState(*e, state)) {
    ReportInvalidState(state, this);
    s = ValidStateFor(state);
  }
  m_nObjFlags &= ~gofNoLoopAnim;
  SetStateTime(GetClockTime());
  if (!e) {
    m_nState = s;
    return;
  }
  // Both sides need the flag. Children receive the already replaced state and check it against
  // their own entity, so a child may still end up in a different one. The call recurses down the
  // chain of attached objects.
  if (m_nObjFlags & gofSyncState) {
    for (size_t i = 0; i < m_pData->m_attaches.size(); ++i) {
      GameObject* child = m_pData->m_attaches[i];
      if (child && (child->m_nObjFlags & gofSyncState)) child->SetState(s);
    }
  }
  if (m_nState != s) {
    // The order matters: collecting triangles reads m_nState, so removal must run while the old
    // state is set and stamping after the new one is. The mask limits both to kinds that differ,
    // which spares the terrain when two states share the same surfaces.
    const i32 mask = ChangedSurfaceKinds(*e, m_nState, s);
    RemoveSurfaces(mask);
    m_nState = s;
    ApplySurfaces(mask);
    if (!m_pData->m_attaches.empty()) {
      // The new state's spots, shifted into the parent's index range when the
      // state is inherited.
      i32 first = 0, end = 0;
      if (const Entity::StateRecord* record = e->GetState(s, false)) {
        // An entry of -2, for example, shifts the record's spots by 2 * kParentSpotStride. Without
        // a record the range stays empty and the children keep their spots.
        const i32 entry = e->HasStateTable() ? e->GetStateTableEntry(s) : 0;
        const i32 shift = entry < 0 ? -entry * Entity::kParentSpotStride : 0;
        first = record->m_nFirstSpot + shift;
        end = record->m_nEndSpot + shift;
      }
      std::vector<i32>& counters = SpotCounters();
      counters.assign(static_cast<size_t>(std::max(end - first, 0)), 0);
      // Each child moves to a spot with the same name as its present one, taking the least used
      // and, on a tie, the lowest index. Three children on a name found at spots 4 and 6 get 4, 6
      // and 4. A child whose name is missing from the new state keeps its old index.
      for (GameObject* a : m_pData->m_attaches) {
        if (!a) continue;
        const StringId name = e->GetSpotName(a->m_pData->m_idxAttachSpot);
        i32 best = -1;
        for (i32 spot = first; spot < end; ++spot) {
          if (e->GetSpotName(spot) != name) continue;
          if (best < 0 || counters[static_cast<size_t>(spot - first)] < counters[static_cast<size_t>(best - first)])
            best = spot;
        }
        if (best < 0) continue;
        a->EnsureOwnData();
        a->m_pData->m_idxAttachSpot = static_cast<i16>(best);
        // The flag has to follow the new spot, since two spots of the same name may differ in
        // whether they have a bone.
        a->SetBit(gofBoneAttach, !e->GetSpotBone(best).IsEmpty());
        ++counters[static_cast<size_t>(best - first)];
      }
    }
  }
  // An empty state sound ends the current one unless gofKeepSound protects it. A state with a
  // sound replaces it regardless of that flag, starting at the state's own start time.
  const StringId sound = e->GetStateSound(s);
  if (sound.IsEmpty()) {
    if (!(m_nObjFlags & gofKeepSound)) DeleteSoundState();
  } else {
    PlaySound(sound, m_pData->m_tStateTime);
  }
}

// ---------------------------------------------------------------------------
// Animation timing.

i32 GameObject::GetAnimDuration(i32 state) const {
  // Speed and modifier are percentages applied one after the other, each division truncating. A
  // duration of 1000 at speed 150 gives 666, and a modifier of 200 then gives 333. The result is 0
  // without an entity or record, which the timing methods below take as "no animation".
  const Entity* e = GetEntity();
  const Entity::StateRecord* r = e ? e->GetState(state, false) : nullptr;
  if (!r) return 0;
  return (r->m_tDuration * 100 / r->m_nSpeed) * 100 / SpeedModifier(*m_pData);
}

// Scaled with the same steps as GetAnimDuration, so that the two values can be compared and
// combined in GetTimeToActionMoment.
i32 GameObject::GetActionMoment(i32 state) const {
  const Entity* e = GetEntity();
  const Entity::StateRecord* r = e ? e->GetState(state, false) : nullptr;
  if (!r) return 0;
  return (r->m_tActionMoment * 100 / r->m_nSpeed) * 100 / SpeedModifier(*m_pData);
}

i32 GameObject::GetTimeToAnimEnd() const {
  const i32 d = GetAnimDuration(m_nState);
  if (d == 0) return 0;
  const i64 elapsed = static_cast<i64>(GetClockTime()) - m_pData->m_tStateTime;
  // The animation is treated as looping. With d = 1000 and 2300 elapsed, 700 remain; at exactly
  // 2000 the answer is a full 1000, not 0, so 0 is left to mean that there is no duration.
  return static_cast<i32>(d - elapsed % d);
}

i32 GameObject::GetTimeToActionMoment() const {
  const i32 d = GetAnimDuration(m_nState);
  if (d == 0) return 0;
  const i32 a = std::max(GetActionMoment(m_nState), 0);
  const i64 elapsed = static_cast<i64>(GetClockTime()) - m_pData->m_tStateTime;
  // A moment already past in this loop is moved to the next one. With d = 1000 and the moment at
  // 400, 700 elapsed gives -300 and so 700, while exactly 400 elapsed gives 0.
  i64 r = a - elapsed % d;
  if (r < 0) r += d;
  return static_cast<i32>(r);
}

// ---------------------------------------------------------------------------
// Step, radius and height.

Point GameObject::GetStepVector(i32 state, i32 degrees) const {
  const Entity* e = GetEntity();
  if (!e) return Point(0, 0, 0);
  const Point v = e->GetStepVector(state);
  const i64 scale = m_nObjScale;
  const i32 x = static_cast<i32>(v.x * scale / 100);
  const i32 y = static_cast<i32>(v.y * scale / 100);
  // A step without a height keeps kNoHeight. A scaled height that happens to equal that marker is
  // also left as "no height", and other heights change sign.
  i32 z = QTK::kNoHeight;
  if (v.HasZ()) {
    const i64 product = v.z * scale / 100;
    if (product != QTK::kNoHeight) z = static_cast<i32>(-product);
  }
  // The x part is negated and the turn is taken relative to 90 degrees, so at degrees = 90 the
  // vector is not rotated at all.
  return Point(QTK::Detail::WrapSub(0, x), y, z).Rotate(degrees - 90);
}

i32 GameObject::GetRadius() const {
  // The class's own radius wins when it is at least 1; otherwise the bounding sphere of the
  // current state supplies it. Either is scaled: 80 at scale 150 gives 120. A negative radius
  // counts as 0.
  i32 r = m_pClassInstance ? m_pClassInstance->GetInt(g_sidRadius) : 0;
  const Entity* e = GetEntity();
  if (r < 1 && e) {
    Point centre;
    e->GetBSphere(m_nState, centre, r);
  }
  return static_cast<i32>(static_cast<i64>(std::max(r, 0)) * m_nObjScale / 100);
}

i32 GameObject::GetStateHeight() const {
  const Entity* e = GetEntity();
  const Entity::StateRecord* r = e ? e->GetState(m_nState, false) : nullptr;
  if (!r) return 0;
  // The top of the bounding sphere, centre height plus radius, added in 64 bits before scaling.
  return static_cast<i32>((static_cast<i64>(r->m_ptSphereCentre.z) + r->m_nSphereRadius) * m_nObjScale / 100);
}

// ---------------------------------------------------------------------------
// Sound state.

void GameObject::PlaySoundKeep(const StringId& id, i32 start, bool keep) {
  // SetState reads this flag when a new state has no sound. Passing false does not clear a flag
  // set by an earlier call.
  if (keep) m_nObjFlags |= gofKeepSound;
  PlaySound(id, start);
}

void GameObject::GetSoundState(StringId& id, i32& start) const {
  // With no sound state the answer is silence starting now, so both outputs are written in either
  // case.
  if (const SoundState* sound = m_pData->m_pSoundState) {
    id = sound->id;
    start = sound->start;
    return;
  }
  id = SilenceId();
  start = GetClockTime();
}

void GameObject::SetSoundLoopPoints(i32 start, i32 end) {
  EnsureOwnData();
  // The pointer is read after EnsureOwnData, so the write goes to the data the object holds from
  // then on. With no sound state the loop points are dropped.
  if (SoundState* sound = m_pData->m_pSoundState) {
    sound->loopStart = start;
    sound->loopEnd = end;
  }
}

void GameObject::GetSoundLoopPoints(i32& start, i32& end) const {
  const SoundState* sound = m_pData->m_pSoundState;
  start = sound ? sound->loopStart : -1;
  end = sound ? sound->loopEnd : -1;
}

// ---------------------------------------------------------------------------
// Particle objects.

void GameObject::SetParticlesName(const StringId& file) {
  // An object that has an entity ignores the call, because particles are shown only in place of
  // one.
  if (GetEntity()) return;
  EnsureOwnData();
  m_pData->m_VisualClass = 1;
  m_pData->m_idParFile = file;
}

GameObject* CreateParticleObject(const StringId& file) {
  static const StringId s_class("ParSystem");
  GameObject* object = GameObject::Create(s_class);
  if (!object) return nullptr;
  object->SetParticlesName(file);
  // The sound of a file is looked up once and remembered, misses included. For "particles/fire"
  // the probe is "Data/Sounds/particles/fire.xml" and the sound id is "fire", the part after the
  // last slash. A name without a slash gets no sound.
  auto& sounds = ParticleSoundMap();
  auto found = sounds.find(file);
  if (found == sounds.end()) {
    StringId sound = NullStringId();
    const std::string name = file.c_str();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos && QTK::FS::Exists(("Data/Sounds/" + name + ".xml").c_str()))
      sound = StringId(name.substr(slash + 1).c_str());
    found = sounds.emplace(file, sound).first;
  }
  if (found->second != NullStringId()) object->PlaySound(found->second, object->GetClockTime());
  return object;
}

void ShowListener() {
  const ObjectHooks& hooks = GetObjectHooks();
  float position[3] = {0, 0, 0};
  float radius = 0.0f;
  if (!hooks.listenerPlace || !hooks.listenerPlace(position, radius)) return;
  GameObject* marker = CreateParticleObject(StringId("particles/prestige"));
  if (!marker) return;
  // The added 0.1 makes up for float values just below a whole number before truncation: 1.15f *
  // 100 is slightly under 115 and would otherwise become 114.
  auto world = [](float v) { return QTK::SaturatingTrunc(static_cast<double>(v) * 100.0 + 0.1); };
  marker->SetPosInstant(Point(world(position[0]), world(position[1]), world(position[2])));
  marker->SetScale(static_cast<u16>(QTK::SaturatingTrunc(radius)));
  marker->Destroy(1);
}

}  // namespace ZMB
