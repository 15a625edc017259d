// Video files from the operating system's files, over FFmpeg's libavformat,
// libavcodec, libswscale and libswresample. Only this layer includes FFmpeg's
// headers.
//
// A Decoder plays the file's first video stream in order, frame by frame, as
// three 8-bit planes of 4:2:0 (Y, Cb, Cr): other pixel formats are converted.
// Frame indexes count from 0. The frame count is counted when the file opens,
// by reading the video packets once (WebM and Ogg carry no dependable count).
// The first audio stream, when there is one, is decoded along the way into
// interleaved 16-bit samples that the caller takes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Video {

// One decoded frame: the planes stay valid until the next call on the decoder.
struct Planes {
  const uint8_t* data[3] = {nullptr, nullptr, nullptr};  // Y, Cb, Cr
  int32_t pitch[3] = {0, 0, 0};
  int32_t width = 0, height = 0;                          // of the Y plane
  int32_t chromaWidth = 0, chromaHeight = 0;
};

class Decoder {
 public:
  // Null when the file does not open, has no video stream, no decoder for it,
  // or no frame; `error` then says why.
  static std::unique_ptr<Decoder> Open(const std::string& path, std::string* error = nullptr);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  int32_t GetWidth() const;
  int32_t GetHeight() const;
  int32_t GetFrameCount() const;
  // The stream's average frame rate as a fraction (rate / divisor frames per second).
  int32_t GetRate() const;
  int32_t GetDivisor() const;
  bool HasAudio() const;
  int32_t GetAudioRate() const;      // samples per second, 0 without audio
  int32_t GetAudioChannels() const;  // 1 or 2, 0 without audio

  // Decodes the frame after the last one (index 0 after opening or rewinding);
  // false at the end of the stream or on a decoding error.
  bool NextFrame(Planes& out);
  // The index of the frame NextFrame gave last, -1 before the first.
  int32_t GetFrameIndex() const;
  // Moves so that the next NextFrame gives frame `index`: seeks to the key
  // frame before it and decodes forward. False when the file cannot get there.
  bool Seek(int32_t index);
  // Moves the sound samples decoded so far (interleaved 16-bit) to the end of `out`.
  void TakeAudio(std::vector<int16_t>& out);
  // Sound is decoded only while enabled (on by default when there is audio).
  void SetAudioEnabled(bool on);

 private:
  Decoder();
  struct Impl;
  std::unique_ptr<Impl> m;
};

// FFmpeg's plain decode loop over the whole file's video stream, the peer the
// benchmarks compare the player with: the number of frames decoded, -1 when
// the file does not open.
int64_t DecodeAllFrames(const std::string& path);

// Writing videos (tools and tests). Frames are given as RGB bytes, top row first.
enum class Container { kWebM, kOgg };
struct EncodeSettings {
  Container container = Container::kWebM;
  int32_t width = 64, height = 48;
  int32_t rate = 24, divisor = 1;  // frames per second as a fraction
  int32_t frames = 48;
  int32_t keyInterval = 12;
  // VP8's target bit rate and worst quantizer (0..63; low keeps flat pictures
  // near their colours); Theora's quality 0..10.
  int32_t bitRate = 4000000;
  int32_t maxQuantizer = 8;
  int32_t theoraQuality = 10;
  // A sine tone of this frequency and amplitude (0..1) over the whole video,
  // stereo at 44100 Hz (Vorbis); no sound when 0.
  double toneHz = 0;
  double toneAmplitude = 0.5;
  bool audioOnly = false;  // the tone alone, without a video stream
};
// Fills width * height * 3 bytes of frame `index`.
using FrameSource = std::function<void(int32_t index, uint8_t* rgb)>;
// Encodes VP8 (WebM) or Theora (Ogg) with Vorbis sound; false with `error` on failure.
bool EncodeVideo(const std::string& path, const EncodeSettings& settings, const FrameSource& source,
                 std::string* error = nullptr);

}  // namespace Platform::Video
