// The sound listener's world over the running game: the game session's clocks,
// the game context's view record, the current realm's terrain and main map,
// and the game objects with their sound states.
#pragma once
#include "zmb/app/listener/appListenerLinks.h"

namespace ZMB {

class CSessionListenerWorld : public IListenerWorld {
 public:
  QTK::i32 GetAdvancedTime() override;
  bool IsPaused() override;
  QTK::i32 GetGameSpeed() override;
  const float* GetViewRecord() override;
  QTK::i32 GetGroundHeight(const QTK::Point& point) override;
  void EnumCircle(const QTK::Point& centre, QTK::i32 radius, QTK::u32 required, QTK::u32 any,
                  std::vector<GameObject*>& out) override;

  QTK::u32 GetFlags(GameObject* object) override;
  void SetFlags(GameObject* object, QTK::u32 flags) override;
  // The object's sound state as the listener reads it; valid until the next call.
  ObjectSoundState* GetSoundState(GameObject* object) override;
  void PlaySound(GameObject* object, QTK::StringId id, QTK::i32 startTime) override;
  void FreeSoundState(GameObject* object) override;
  QTK::i32 GetClockTime(GameObject* object) override;
  QTK::i32 GetAnimDuration(GameObject* object) override;
  QTK::Point GetPosition(GameObject* object) override;
  QTK::Point GetVisualPos(GameObject* object, QTK::i32 time) override;
  bool GetEnumFlags(GameObject* object, QTK::u32& flags) override;
  std::vector<GameObject*> GetAttaches(GameObject* object) override;
  bool HasEntity(GameObject* object) override;
  QTK::StringId GetDefaultSound(GameObject* object) override;
  bool GetInstanceString(GameObject* object, const char* name, std::string& out) override;

 private:
  ObjectSoundState m_soundState;
};

}  // namespace ZMB
