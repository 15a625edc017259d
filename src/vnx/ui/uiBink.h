// The video player of the interface: one video file of the operating system's
// files (never the virtual file system), decoded on the main thread while the
// interface is drawn, as three single-channel plane textures (Y, Cb, Cr) that
// pass 1 of "VNX/UIL.fx" turns into colour. Frames are numbered from 1 and
// paced by the player's own clock: frame n is due (n - 1) x divisor / rate
// seconds after the start, paused time excluded. The video's sound plays
// through a streaming voice of the sound output that UIL::Init opens; without
// that output videos play silent.
//
// Scripts steer players from the thread that runs Lua under the global Lua
// lock; Bind and PrepareTextures run on the main thread under the UIL lock.
// Closing takes the UIL lock, so a close never overlaps a draw, and drawing a
// player without an open video does nothing.
#pragma once
#include <memory>
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"
#include "vnx/device/reRenderDevice.h"

namespace Platform::Fx {
class Effect;
}
namespace Platform::Video {
class Decoder;
}
namespace Platform::Sound {
class StreamVoice;
}
namespace Platform::Gfx {
class Texture;
}

namespace VNX {

using QTK::i32;
using QTK::i64;

class BinkWrapper : public DeviceLostRestorer {
 public:
  BinkWrapper();
  ~BinkWrapper() override;

  // Opens the file by its name as given (relative names from the working
  // folder). Fails in safe mode, and when the file has no decodable video or
  // its frames exceed the device's largest texture.
  bool Open(const char* fileName);
  // Closes the video and releases the textures; the player can open another.
  void Close();
  // Closes every open player.
  static void CloseAll();
  // Closes the player and hands it to the interface renderer, which destroys it
  // once no queued command can refer to it (the next rebuild of the command
  // list, or UIL::Done).
  void Retire();
  // The players retired so far, taken over by the caller (which deletes them).
  static std::vector<BinkWrapper*> TakeRetired();

  // The flush's two steps before it draws the player.
  void PrepareTextures();
  void Bind(Platform::Fx::Effect* effect);

  void SetVolume(i32 percent);
  i32 GetVolume() const;
  void Pause(bool paused);
  void SetLooping(bool looping);
  void SetLoopPoints(i32 start, i32 end);
  void GetLoopPoints(i32& start, i32& end) const;
  void GetFrameRate(i32& rate, i32& divisor) const;
  i32 GetFrame() const;
  i32 GetFrameCount() const;
  QTK::Point Measure() const;

  void OnDeviceLost() override;
  bool OnDeviceReset(int pass) override;

  bool IsOpen() const { return m_decoder != nullptr; }
  bool TexturesExist() const { return m_texturesExist; }
  // The volume in the player's units (32768 is 100 %).
  i32 GetStoredVolume() const { return m_volume; }
  // The number of the frame decoded last, 0 before the first.
  i32 GetDecodedFrame() const { return m_decoded; }
  bool HasSound() const { return m_voice != nullptr; }
  bool IsPaused() const { return m_paused; }
  bool IsLooping() const { return m_looping; }

  // Where safe mode is read (null reads as off).
  static void SetSafeModeFlag(const bool* flag);
  // The clock in microseconds (null: the monotonic clock); tests step their own.
  static void SetClock(i64 (*now)());
  // The streaming output of videos' sound: UIL::Init opens it once; false when
  // no output can be had.
  static bool OpenSoundOutput();
  // Closes it again (UIL::Done, after every video was closed).
  static void CloseSoundOutput();

 private:
  enum Plane { kY = 0, kCb = 1, kCr = 2 };
  bool CreateTextures();
  void ReleaseTextures();
  void Decode();
  bool DoFrame();
  void Advance();
  void Goto(i32 frame);
  void UploadDirtyRects();
  i64 Now() const;
  i64 Elapsed() const;
  // Microseconds from the start at which the frame is due.
  i64 DueTime(i32 frame) const;
  void ApplyVolume();

  std::unique_ptr<Platform::Video::Decoder> m_decoder;
  std::unique_ptr<Platform::Sound::StreamVoice> m_voice;
  Platform::Gfx::Texture* m_frame[3] = {nullptr, nullptr, nullptr};  // SYSTEMMEM, decoded into
  Platform::Gfx::Texture* m_draw[3] = {nullptr, nullptr, nullptr};   // DEFAULT, sampled
  i32 m_planeW[3] = {0, 0, 0}, m_planeH[3] = {0, 0, 0};
  bool m_texturesExist = false;
  bool m_dirty = false;
  bool m_looping = false;
  i32 m_loopStart = 0, m_loopEnd = 0;
  i32 m_volume = 32768;
  i32 m_current = 1;   // the frame decoded next
  i32 m_decoded = 0;   // the frame decoded last
  i32 m_frameCount = 0, m_rate = 0, m_divisor = 1, m_width = 0, m_height = 0;
  bool m_ended = false;  // a decoding error ended playback on the last good frame
  bool m_paused = false;
  i64 m_start = 0;     // clock time of frame 1
  i64 m_pausedAt = 0;
  std::vector<QTK::i16> m_sound;
};

}  // namespace VNX
