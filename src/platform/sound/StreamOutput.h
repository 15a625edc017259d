// Sound that a caller decodes itself (the sound of videos), played through
// OpenAL streaming sources. The output is the sound system's OpenAL context
// when one is current when it opens, otherwise a device and context of its own.
#pragma once
#include <cstddef>
#include <memory>

#include "qtk/sys/qtkTypes.h"

namespace Platform::Sound {

using QTK::i16;
using QTK::i32;
using QTK::i64;

// Opens the output once; false when no output device can be had (streams then
// cannot be created and their callers play silent).
bool OpenStreamOutput();
// Closes an output of its own (the sound system's context is left alone).
void CloseStreamOutput();
bool IsStreamOutputOpen();

// One streaming source of interleaved 16-bit frames.
class StreamVoice {
 public:
  // Null when the output is not open or the source cannot be made.
  static std::unique_ptr<StreamVoice> Create(i32 rate, i32 channels);
  ~StreamVoice();
  StreamVoice(const StreamVoice&) = delete;
  StreamVoice& operator=(const StreamVoice&) = delete;

  // Appends samples (count values, whole frames); the source plays them unless
  // it is paused, and starts again when it ran dry.
  void Queue(const i16* samples, size_t count);
  // Linear gain; 0 or less is silent.
  void SetGain(float gain);
  void SetPaused(bool paused);
  // Drops everything queued and not yet played.
  void Clear();
  // Frames queued and not yet played.
  i64 GetQueuedFrames();

 private:
  StreamVoice() = default;
  void Recycle();
  unsigned m_source = 0;
  i32 m_rate = 0, m_channels = 0;
  bool m_paused = false;
  struct Buffers;
  std::unique_ptr<Buffers> m_buffers;
};

}  // namespace Platform::Sound
