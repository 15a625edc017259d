// A back-end for tests: it plays nothing, records every call in order and keeps
// per-channel state (playing, volume, loop points, position) that tests read and
// steer. Play answers from per-file results and lengths that a test sets, with
// the same offset and loop rules as the audible back-end.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "qtk/sys/sound/sndLib.h"

namespace QTK {

class CRecordingSoundLib : public ISoundLib {
 public:
  struct Call {
    std::string op;    // the operation's name: "Play", "Stop", "SetVolume", ...
    i32 channel = -1;  // -1 when the operation has none
    std::string file;
    std::vector<i32> ints;      // the remaining integer arguments in order
    std::vector<float> floats;  // the float arguments in order
  };
  struct Channel {
    bool playing = false;
    bool paused = false;  // started and not yet updated, or paused by SetPaused
    std::string file;
    i32 startOffset = 0;  // after the looping modulo
    i32 flags = 0;
    i32 loopStart = -1;
    i32 loopEnd = -1;
    i32 volume = 0;
    float position[3] = {0, 0, 0};
    float minDistance = 1.0f;
    float maxDistance = 1e9f;
  };

  // Shared with the owner of the test: the sound system deletes the back-end, so
  // a test keeps a pointer and reads it before destroying the sound system.
  std::vector<Call> calls;
  std::vector<Channel> channels;
  // Files Play and GetLengthMs cannot open; a file not listed in lengths has
  // defaultLength.
  std::vector<std::string> missing;
  std::map<std::string, i32> lengths;
  i32 defaultLength = 1000;
  i32 masterVolume = 100;
  float rolloffFactor = 1.0f;
  float listener[6] = {0, 0, 0, 0, 0, 0};
  i32 initChannels = -1;
  void* initWindow = nullptr;
  i32 updates = 0;
  // Set to true by the destructor, for tests that check ownership.
  bool* destroyedFlag = nullptr;

  ~CRecordingSoundLib() override;

  i32 Play(i32 channel, const char* file, i32 startOffset, i32 flags, i32 loopStart,
           i32 loopEnd) override;
  bool IsPlaying(i32 channel) override;
  void Stop(i32 channel) override;
  void SetPaused(i32 channel, bool paused) override;
  i32 GetMaxChannels() override { return static_cast<i32>(channels.size()); }
  i32 GetVolume(i32 channel) override;
  void SetVolume(i32 channel, i32 percent) override;
  void SetLoopPoints(i32 channel, i32 loopStart, i32 loopEnd) override;
  i32 GetLengthMs(const char* file) override;
  void SetPosition(i32 channel, const float* position) override;
  void SetListener(const float* position, const float* lookAt) override;
  void Init(i32 maxChannels, void* window) override;
  void Update() override;
  void SetMasterVolume(i32 percent) override;
  i32 GetMasterVolume() override { return masterVolume; }
  void SetRolloffFactor(float factor) override;
  void SetMinMaxDistance(i32 channel, float minDistance, float maxDistance) override;
  void SetDefaultMinMaxDistance(float minDistance, float maxDistance) override;

  // Test steering: marks a channel as having finished (or started) playing.
  void SetPlaying(i32 channel, bool playing);
  // The calls of one operation, in order.
  std::vector<Call> CallsOf(const std::string& op) const;
  // Counts the calls of one operation.
  size_t Count(const std::string& op) const;
  void ClearCalls() { calls.clear(); }

 private:
  Channel* At(i32 channel);
  bool IsMissing(const char* file) const;
  i32 LengthOf(const std::string& file) const;
};

}  // namespace QTK
