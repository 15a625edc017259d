// The listener's sound link over the process-wide sound system. Every call goes
// through the sound system's guarded entry points, which take its lock.
#include <mutex>

#include "qtk/sys/sound/sndSystem.h"
#include "zmb/app/listener/appListenerLinks.h"

namespace ZMB {

// Both pointers are null before any constructor runs, so even a listener built during static
// initialisation can test them.
IListenerSound* g_ListenerSound = nullptr;
IListenerWorld* g_ListenerWorld = nullptr;

namespace {

using QTK::i32;
using QTK::StringId;

// Holds no state of its own, so one shared instance serves every caller.
class SoundSystemLink : public IListenerSound {
 public:
  i32 GetChannelCount() override { return QTK::GetMaxSoundChannels(); }
  float GetRolloffFactor() override { return QTK::GetSoundRolloffFactor(); }
  void SetRolloffFactor(float factor) override { QTK::SetSoundRolloffFactor(factor); }
  i32 GetVoiceTypeVolume(StringId voiceType) override { return QTK::GetVoiceTypeVolume(voiceType); }
  bool FindSound(StringId id, SoundEntryInfo& info) override {
    // The lock covers both the lookup and the reading of the entry's fields, so they belong
    // together. It is recursive, so sound system functions called below may take it again on this
    // thread.
    std::lock_guard<std::recursive_mutex> guard(QTK::SoundLock());
    QTK::CSoundSystem* system = QTK::GetSoundSystem();
    if (!system) return false;
    QTK::RCPtr<QTK::CSound> sound = system->FindSound(id);
    // On failure info is left untouched, and callers must use it only after a true result.
    if (!sound) return false;
    info.loops = sound->looping;
    info.voiceType = sound->GetVoiceType();
    info.delay = sound->delay;
    info.offset = sound->offset;
    return true;
  }
  i32 PlaySound(StringId id, i32 offset, i32& channel, i32 loopStart, i32 loopEnd) override {
    return QTK::PlaySound(id, offset, &channel, loopStart, loopEnd);
  }
  i32 PlaySample(const std::string& file, StringId voiceType, i32 offset, i32 loopStart, i32 loopEnd,
                 i32& channel) override {
    // The channel moves ahead of the loop range here and is passed as a pointer; the two integer
    // loop values would swap without a compile error.
    return QTK::PlaySample(file.c_str(), voiceType, offset, &channel, loopStart, loopEnd);
  }
  bool IsPlaying(i32 channel) override { return QTK::IsChannelPlaying(channel); }
  void Stop(i32 channel) override { QTK::StopChannel(channel); }
  i32 GetVolume(i32 channel) override { return QTK::GetChannelVolume(channel); }
  void SetVolume(i32 channel, i32 percent) override { QTK::SetChannelVolume(channel, percent); }
  void SetPosition(i32 channel, float x, float y, float z) override {
    const float position[3] = {x, y, z};
    QTK::SetChannelPosition(channel, position);
  }
  void SetListener(const float position[3], const float lookAt[3]) override {
    QTK::SetSoundListener(position, lookAt);
  }
  void SetLoopRange(i32 channel, i32 loopStart, i32 loopEnd) override {
    QTK::SetChannelLoopPoints(channel, loopStart, loopEnd);
  }
};

SoundSystemLink g_soundSystemLink;

}  // namespace

// Chosen anew on each call, so an installed link takes effect at once and the fallback vanishes
// with the sound system. Fetch the link when it is needed instead of storing it, and test it for
// null.
IListenerSound* GetListenerSound() {
  if (g_ListenerSound) return g_ListenerSound;
  return QTK::IsSoundSystemCreated() ? &g_soundSystemLink : nullptr;
}

}  // namespace ZMB
