// What the engine's sound listener needs of the sound system and of the game
// world (session clocks, terrain, the object map and the game objects). The
// engine set-up installs the world link; the sound link is the process-wide
// sound system (QTK::CSoundSystem and its back-end) unless another one is
// installed, and none while no sound system exists. Without a world link the
// listener does nothing.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/crStringId.h"
#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"
#include "zmb/obj/obObject.h"

namespace ZMB {

class GameObject;

// Results of the play operations, as the sound system gives them.
enum SoundPlayResult : QTK::i32 {
  kSoundPlayed = 0,     // with a channel, or channel -1 for "silence"
  kSoundNoChannel = 1,  // the voice type has no free channel
  kSoundNoSystem = 2,   // no sound system; also an offset past the end of a one-shot sample
  kSoundDisabled = 3,
  kSoundUnknown = 4,    // unknown sound or voice type
};

// A sound entry as the sound system describes it.
struct SoundEntryInfo {
  bool loops = false;
  QTK::StringId voiceType;
  QTK::i32 delay = 0;   // ms
  QTK::i32 offset = 0;  // ms
};

// The sound system and its back-end, as far as the listener uses them.
class IListenerSound {
 public:
  virtual ~IListenerSound() = default;
  virtual QTK::i32 GetChannelCount() = 0;
  // The sound system's "rolloff_factor" value.
  virtual float GetRolloffFactor() = 0;
  // Stores the value in the sound system and hands it to the back-end.
  virtual void SetRolloffFactor(float factor) = 0;
  // The volume of a voice type in percent (0 for an unknown type).
  virtual QTK::i32 GetVoiceTypeVolume(QTK::StringId voiceType) = 0;
  // False when the sound system has no entry of that id.
  virtual bool FindSound(QTK::StringId id, SoundEntryInfo& info) = 0;
  virtual QTK::i32 PlaySound(QTK::StringId id, QTK::i32 offset, QTK::i32& channel, QTK::i32 loopStart,
                             QTK::i32 loopEnd) = 0;
  virtual QTK::i32 PlaySample(const std::string& file, QTK::StringId voiceType, QTK::i32 offset, QTK::i32 loopStart,
                              QTK::i32 loopEnd, QTK::i32& channel) = 0;
  virtual bool IsPlaying(QTK::i32 channel) = 0;
  virtual void Stop(QTK::i32 channel) = 0;
  virtual QTK::i32 GetVolume(QTK::i32 channel) = 0;
  virtual void SetVolume(QTK::i32 channel, QTK::i32 percent) = 0;
  virtual void SetPosition(QTK::i32 channel, float x, float y, float z) = 0;
  virtual void SetListener(const float position[3], const float lookAt[3]) = 0;
  virtual void SetLoopRange(QTK::i32 channel, QTK::i32 loopStart, QTK::i32 loopEnd) = 0;
};

// An object's sound state: what it plays and since when.
struct ObjectSoundState {
  QTK::StringId id;
  QTK::i32 startTime = 0;
  QTK::i32 loopStart = -1;
  QTK::i32 loopEnd = -1;
};

// Object flags the listener reads and writes (gofNoLoopAnim and
// gofRealTimeAnim are the object record's).
inline constexpr QTK::u32 gofSoundless = 0x100;
// Set on an object whose sound the listener gave it.
inline constexpr QTK::u32 kGofListenerSound = 0x100000;
// The enumeration flags of the object map (efVisible, efESO) come with the
// objects' view.

// The game session, the current realm and its objects.
class IListenerWorld {
 public:
  virtual ~IListenerWorld() = default;
  // The session's clocks and state.
  virtual QTK::i32 GetAdvancedTime() = 0;
  virtual bool IsPaused() = 0;
  // 1000 = normal.
  virtual QTK::i32 GetGameSpeed() = 0;
  // The 13 floats of the camera's view record, or null.
  virtual const float* GetViewRecord() = 0;
  // The larger of the terrain and the water height at the point (world units);
  // 0 without a realm.
  virtual QTK::i32 GetGroundHeight(const QTK::Point& point) = 0;
  // The objects of the realm's main map within the circle whose enumeration flags
  // include all of `required` and any of `any`; nothing without a realm.
  virtual void EnumCircle(const QTK::Point& centre, QTK::i32 radius, QTK::u32 required, QTK::u32 any,
                          std::vector<GameObject*>& out) = 0;

  // Game objects.
  virtual QTK::u32 GetFlags(GameObject* object) = 0;
  virtual void SetFlags(GameObject* object, QTK::u32 flags) = 0;
  // The object's sound state or null.
  virtual ObjectSoundState* GetSoundState(GameObject* object) = 0;
  // Gives the object the sound state (id, start time, -1, -1).
  virtual void PlaySound(GameObject* object, QTK::StringId id, QTK::i32 startTime) = 0;
  // Frees the object's sound state.
  virtual void FreeSoundState(GameObject* object) = 0;
  // The animation clock with gofRealTimeAnim, else the game clock.
  virtual QTK::i32 GetClockTime(GameObject* object) = 0;
  // The duration of the current state's animation, 0 when none.
  virtual QTK::i32 GetAnimDuration(GameObject* object) = 0;
  virtual QTK::Point GetPosition(GameObject* object) = 0;
  virtual QTK::Point GetVisualPos(GameObject* object, QTK::i32 time) = 0;
  // The object's enumeration flags in the map that holds it; false without a map.
  virtual bool GetEnumFlags(GameObject* object, QTK::u32& flags) = 0;
  virtual std::vector<GameObject*> GetAttaches(GameObject* object) = 0;
  // Whether the object has an entity (its own, else its class instance's).
  virtual bool HasEntity(GameObject* object) = 0;
  // The entity's default sound, the empty id when none.
  virtual QTK::StringId GetDefaultSound(GameObject* object) = 0;
  // The class instance's string property; false when it gives no text.
  virtual bool GetInstanceString(GameObject* object, const char* name, std::string& out) = 0;
};

// The installed links (null when not installed); the caller keeps ownership.
extern IListenerSound* g_ListenerSound;
extern IListenerWorld* g_ListenerWorld;

// The sound link the listener uses: the installed one, else the one over the
// process-wide sound system while it exists, else null.
IListenerSound* GetListenerSound();

}  // namespace ZMB
