// The sound back-end interface: numbered playback channels, each holding at most
// one playing sample, with volumes, loop points and 3D positions. The sound
// system drives exactly one back-end and owns it. QTK::NullSoundLib plays
// nothing and only remembers volumes; the audible back-end lives in
// platform/sound (OpenALSound).
#pragma once
#include <vector>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

// Results of the play operations (back-end and sound system alike).
enum SoundResult : i32 {
  kSoundStarted = 0,      // started (or the choice fell on silence)
  kSoundAllBusy = 1,      // every channel of the voice type busy, no replacing
  kSoundDeclined = 2,     // start offset at or past the end of a non-looping sample;
                          // also: no sound system exists (guarded forms)
  kSoundSwitchedOff = 3,  // sound off globally or for the voice type
  kSoundUnknown = 4,      // unknown voice type or sound, or the file cannot be opened
};

// Flags of ISoundLib::Play.
enum SoundPlayFlags : i32 {
  kSoundPositional = 1,  // placed in 3D (a stereo sample is mixed down to mono)
  kSoundStereo = 2,      // the sample is stereo
  kSoundLooping = 4,     // loops (over the loop points, or the whole sample)
};

// No channel.
constexpr i32 kNoChannel = -1;
// Back-ends keep state for at most this many channels, whatever the
// configuration asks for.
constexpr i32 kSoundChannelLimit = 4096;

// Channels are 0 .. GetMaxChannels() - 1; volumes are whole percent 0..100;
// times and offsets milliseconds; positions three floats in the caller's units.
class ISoundLib {
 public:
  // Starts the file on the channel, paused until the next Update (a channel
  // started so counts as playing). Loop points -1 and -1 mean none; any other
  // pair loops between them, whatever the flags. Returns 0, 2 when the offset
  // lies at or beyond the end of a non-looping sample (the channel's old sound
  // keeps playing), 4 when the file cannot be opened.
  virtual i32 Play(i32 channel, const char* file, i32 startOffset, i32 flags, i32 loopStart,
                   i32 loopEnd) = 0;
  virtual bool IsPlaying(i32 channel) = 0;
  virtual void Stop(i32 channel) = 0;
  virtual void SetPaused(i32 channel, bool paused) = 0;
  virtual i32 GetMaxChannels() = 0;
  virtual i32 GetVolume(i32 channel) = 0;
  virtual void SetVolume(i32 channel, i32 percent) = 0;
  virtual void SetLoopPoints(i32 channel, i32 loopStart, i32 loopEnd) = 0;
  // The sample's length in ms, 0 when it cannot be opened.
  virtual i32 GetLengthMs(const char* file) = 0;
  virtual void SetPosition(i32 channel, const float* position) = 0;
  // The listener stands at position, looks at lookAt, with (0, 0, 1) up.
  virtual void SetListener(const float* position, const float* lookAt) = 0;
  // window points to the main window handle and may be null.
  virtual void Init(i32 maxChannels, void* window) = 0;
  // Starts the channels begun since the last update and frees finished ones.
  virtual void Update() = 0;
  virtual void SetMasterVolume(i32 percent) = 0;
  virtual i32 GetMasterVolume() = 0;
  virtual void SetRolloffFactor(float factor) = 0;
  virtual void SetMinMaxDistance(i32 channel, float minDistance, float maxDistance) = 0;
  virtual void SetDefaultMinMaxDistance(float minDistance, float maxDistance) = 0;
  virtual ~ISoundLib() = default;
};

// Plays nothing: Play answers 0, IsPlaying false, GetLengthMs 1000; volumes are
// remembered per channel.
class NullSoundLib : public ISoundLib {
 public:
  i32 Play(i32, const char*, i32, i32, i32, i32) override { return kSoundStarted; }
  bool IsPlaying(i32) override { return false; }
  void Stop(i32) override {}
  void SetPaused(i32, bool) override {}
  i32 GetMaxChannels() override { return static_cast<i32>(m_volumes.size()); }
  i32 GetVolume(i32 channel) override;
  void SetVolume(i32 channel, i32 percent) override;
  void SetLoopPoints(i32, i32, i32) override {}
  i32 GetLengthMs(const char*) override { return 1000; }
  void SetPosition(i32, const float*) override {}
  void SetListener(const float*, const float*) override {}
  void Init(i32 maxChannels, void* window) override;
  void Update() override {}
  void SetMasterVolume(i32 percent) override { m_masterVolume = percent; }
  i32 GetMasterVolume() override { return m_masterVolume; }
  void SetRolloffFactor(float) override {}
  void SetMinMaxDistance(i32, float, float) override {}
  void SetDefaultMinMaxDistance(float, float) override {}

 private:
  std::vector<i32> m_volumes;
  i32 m_masterVolume = 100;
};

}  // namespace QTK
