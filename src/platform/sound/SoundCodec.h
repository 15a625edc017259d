// Decoding of sample files read from the virtual file system (Ogg Vorbis through
// libvorbisfile, WAV and the other formats of libsndfile), and encoding of PCM
// into WAV or Ogg Vorbis bytes for tools and tests.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK::Platform::Sound {

// A sample being decoded: interleaved 16-bit frames.
class Decoder {
 public:
  virtual ~Decoder() = default;
  i32 GetChannels() const { return m_channels; }
  i32 GetRate() const { return m_rate; }
  // Total frames; 0 when unknown.
  i64 GetFrames() const { return m_frames; }
  i32 GetLengthMs() const;
  // Reads up to frames frames; 0 at the end (or on a decoding error).
  virtual i64 Read(i16* out, i64 frames) = 0;
  // Moves to a frame from the start; false when the format cannot seek there.
  virtual bool Seek(i64 frame) = 0;

 protected:
  i32 m_channels = 0;
  i32 m_rate = 0;
  i64 m_frames = 0;
};

// Opens the file of the virtual file system as the sound back-end names it: the
// name itself when it exists, else the same stem with "ogg", else with "wav".
// Null when no such file opens or decodes.
std::unique_ptr<Decoder> OpenDecoder(const char* name);
// Decodes bytes already in a block (Ogg when it starts with "OggS").
std::unique_ptr<Decoder> OpenDecoder(RCPtr<IBlock> block);

enum class Format { Wav16, OggVorbis };
// Encodes interleaved float samples (-1..1) as a file's bytes; empty on failure.
std::string Encode(Format format, i32 rate, i32 channels, const std::vector<float>& samples);
// Decodes a whole file on disk into interleaved floats; false on failure.
bool DecodeDiskFile(const std::string& path, i32& rate, i32& channels, std::vector<float>& samples);

}  // namespace QTK::Platform::Sound
