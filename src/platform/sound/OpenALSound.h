// The audible sound back-end over OpenAL Soft. Every sample is streamed from the
// virtual file system while it plays: a few small buffers per channel are
// decoded ahead and refilled by Update. Sounds start paused and become audible
// at the next Update. When no output device opens, the failure is logged and the
// back-end stays: Play answers 4 and nothing plays.
#pragma once
#include <memory>

#include "qtk/sys/crException.h"
#include "qtk/sys/sound/sndLib.h"

namespace QTK {

class OpenALSound : public ISoundLib {
 public:
  // Thrown when a started stream cannot be put on its channel.
  class Exception : public ::QTK::Exception {
   public:
    std::string What() const override { return "OpenALSound::Exception"; }
  };

  // memorySize is the configured "FmodMemory" budget of the engine; 0 or less
  // means 4 MiB. OpenAL keeps its own memory, so the value is only kept.
  static OpenALSound* Create(i32 memorySize);
  ~OpenALSound() override;

  i32 Play(i32 channel, const char* file, i32 startOffset, i32 flags, i32 loopStart,
           i32 loopEnd) override;
  bool IsPlaying(i32 channel) override;
  void Stop(i32 channel) override;
  void SetPaused(i32 channel, bool paused) override;
  i32 GetMaxChannels() override;
  i32 GetVolume(i32 channel) override;
  void SetVolume(i32 channel, i32 percent) override;
  void SetLoopPoints(i32 channel, i32 loopStart, i32 loopEnd) override;
  i32 GetLengthMs(const char* file) override;
  void SetPosition(i32 channel, const float* position) override;
  void SetListener(const float* position, const float* lookAt) override;
  void Init(i32 maxChannels, void* window) override;
  void Update() override;
  void SetMasterVolume(i32 percent) override;
  i32 GetMasterVolume() override;
  void SetRolloffFactor(float factor) override;
  void SetMinMaxDistance(i32 channel, float minDistance, float maxDistance) override;
  void SetDefaultMinMaxDistance(float minDistance, float maxDistance) override;

  i32 GetMemorySize() const;
  // True after Init opened an output device.
  bool IsDeviceOpen() const;
  // True when the file is in the process-wide set of files Play could not open.
  static bool IsFailedFile(const char* file);

 private:
  explicit OpenALSound(i32 memorySize);
  struct Impl;
  std::unique_ptr<Impl> m;
};

}  // namespace QTK
