// Sample decoding over libvorbisfile and libsndfile, reading through blocks of
// the virtual file system.
#include "platform/sound/SoundCodec.h"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

namespace QTK::Platform::Sound {

namespace {

// A read position over an open block, shared by both decoders' callbacks.
struct VirtualFile {
  RCPtr<IBlock> block;
  u32 size = 0;
  u32 position = 0;

  size_t Read(void* out, size_t bytes) {
    if (position >= size) return 0;
    // Cannot wrap below zero, as position is less than size here. A read near the end is cut short
    // instead of failing.
    size_t count = bytes < size - position ? bytes : size - position;
    // An exception must not travel through the C code of the decoding libraries, so a failed read
    // looks to them like the end of the file.
    try {
      block->Read(position, out, static_cast<u32>(count));
    } catch (const QTK::Exception&) {
      return 0;
    }
    position += static_cast<u32>(count);
    return count;
  }
  // whence as fseek's; false (position unchanged) for a target outside 0 .. size.
  bool Seek(i64 offset, int whence) {
    i64 base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? position : size);
    i64 target = base + offset;
    if (target < 0 || target > static_cast<i64>(size)) return false;
    position = static_cast<u32>(target);
    return true;
  }
};

// --- Ogg Vorbis -----------------------------------------------------------------

size_t OggRead(void* out, size_t size, size_t count, void* user) {
  // Works as fread does: the answer counts items, not bytes, and a size of 0 would divide by zero
  // below.
  if (size == 0) return 0;
  return static_cast<VirtualFile*>(user)->Read(out, size * count) / size;
}
int OggSeek(void* user, ogg_int64_t offset, int whence) {
  return static_cast<VirtualFile*>(user)->Seek(offset, whence) ? 0 : -1;
}
long OggTell(void* user) { return static_cast<long>(static_cast<VirtualFile*>(user)->position); }

// Open must succeed before Read or Seek is called. libvorbisfile keeps the address of m_file, so
// the object has to stay where it is; OpenDecoder builds it on the heap and passes on only the
// pointer.
class VorbisDecoder : public Decoder {
 public:
  explicit VorbisDecoder(RCPtr<IBlock> block) {
    m_file.block = block;
    m_file.size = block->GetSize();
  }
  ~VorbisDecoder() override {
    if (m_open) ov_clear(&m_vorbis);
  }
  bool Open() {
    ov_callbacks callbacks = {OggRead, OggSeek, nullptr, OggTell};
    if (ov_open_callbacks(&m_file, &m_vorbis, nullptr, 0, callbacks) != 0) return false;
    // Set before the checks below, so that a Vorbis file refused for its layout is still cleared
    // by the destructor. After a failed ov_open_callbacks there is nothing to clear.
    m_open = true;
    vorbis_info* info = ov_info(&m_vorbis, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0) return false;
    m_channels = info->channels;
    m_rate = static_cast<i32>(info->rate);
    ogg_int64_t total = ov_pcm_total(&m_vorbis, -1);
    m_frames = total > 0 ? total : 0;
    return true;
  }
  i64 Read(i16* out, i64 frames) override {
    i64 done = 0;
    char* bytes = reinterpret_cast<char*>(out);
    const i64 frameBytes = 2 * m_channels;
    // ov_read hands out one decoded packet at most, often far less than asked, so the loop goes on
    // until the request is full or the stream ends.
    while (done < frames) {
      int section = 0;
      long want = static_cast<long>((frames - done) * frameBytes);
      if (want > 65536) want = 65536;
      // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. The result is in
      // bytes: 4096 of them in stereo are 4096 / 4 = 1024 frames.
      long got = ov_read(&m_vorbis, bytes + done * frameBytes, static_cast<int>(want), 0, 2, 1,
                         &section);
      if (got == OV_HOLE) continue;  // a gap in the data: go on after it
      if (got <= 0) break;
      // A chained stream whose later part changes the layout is not ours to play.
      vorbis_info* info = ov_info(&m_vorbis, section);
      // These frames are already in out but stay uncounted, so for the caller the stream ends
      // before them.
      if (!info || info->channels != m_channels) break;
      done += got / frameBytes;
    }
    return done;
  }
  // ov_pcm_seek is exact to the frame, so a loop goes back to precisely its start.
  bool Seek(i64 frame) override { return ov_pcm_seek(&m_vorbis, frame) == 0; }

 private:
  VirtualFile m_file;
  OggVorbis_File m_vorbis{};
  bool m_open = false;
};

// --- libsndfile -----------------------------------------------------------------

sf_count_t SfLength(void* user) { return static_cast<VirtualFile*>(user)->size; }
sf_count_t SfSeek(sf_count_t offset, int whence, void* user) {
  VirtualFile* file = static_cast<VirtualFile*>(user);
  if (!file->Seek(offset, whence)) return -1;
  return file->position;
}
sf_count_t SfRead(void* out, sf_count_t count, void* user) {
  if (count <= 0) return 0;
  return static_cast<sf_count_t>(static_cast<VirtualFile*>(user)->Read(out, static_cast<size_t>(count)));
}
sf_count_t SfWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t SfTell(void* user) { return static_cast<VirtualFile*>(user)->position; }

// Takes the formats libsndfile knows, under the same rules as VorbisDecoder: Open comes first, and
// m_file must outlive m_sf, which the destructor closes before the members go.
class SndFileDecoder : public Decoder {
 public:
  explicit SndFileDecoder(RCPtr<IBlock> block) {
    m_file.block = block;
    m_file.size = block->GetSize();
  }
  ~SndFileDecoder() override {
    if (m_sf) sf_close(m_sf);
  }
  bool Open() {
    SF_VIRTUAL_IO io = {SfLength, SfSeek, SfRead, SfWrite, SfTell};
    SF_INFO info{};
    m_sf = sf_open_virtual(&io, SFM_READ, &info, &m_file);
    if (!m_sf) return false;
    if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0) return false;
    m_channels = info.channels;
    m_rate = info.samplerate;
    m_frames = info.frames > 0 ? info.frames : 0;
    return true;
  }
  i64 Read(i16* out, i64 frames) override {
    // Counts in frames, and converts other sample formats to 16 bits on the way.
    sf_count_t got = sf_readf_short(m_sf, out, frames);
    return got > 0 ? got : 0;
  }
  bool Seek(i64 frame) override { return sf_seek(m_sf, frame, SEEK_SET) == frame; }

 private:
  VirtualFile m_file;
  SNDFILE* m_sf = nullptr;
};

bool Exists(const std::string& name) {
  try {
    return FS::Exists(name.c_str());
  } catch (const QTK::Exception&) {
    return false;
  }
}

}  // namespace

i32 Decoder::GetLengthMs() const {
  if (m_rate <= 0) return 0;
  // Rounds down: 100000 frames at 44100 Hz are 2267 ms. The product is formed in 64 bits, and
  // lengths above the i32 range are capped.
  i64 ms = m_frames * 1000 / m_rate;
  return ms > 0x7fffffff ? 0x7fffffff : static_cast<i32>(ms);
}

std::unique_ptr<Decoder> OpenDecoder(RCPtr<IBlock> block) {
  if (!block) return nullptr;
  char magic[4] = {0, 0, 0, 0};
  try {
    // Shorter blocks leave magic zeroed and go on to libsndfile, which decides about them.
    if (block->GetSize() >= 4) block->Read(0, magic, 4);
  } catch (const QTK::Exception&) {
    return nullptr;
  }
  if (std::memcmp(magic, "OggS", 4) == 0) {
    auto vorbis = std::make_unique<VorbisDecoder>(block);
    if (vorbis->Open()) return vorbis;
    // Not Vorbis inside (Opus, FLAC): libsndfile may know it.
  }
  // Starts over from the first byte with a VirtualFile of its own, whatever the Vorbis attempt has
  // read.
  auto other = std::make_unique<SndFileDecoder>(block);
  if (other->Open()) return other;
  return nullptr;
}

std::unique_ptr<Decoder> OpenDecoder(const char* name) {
  if (!name || !*name) return nullptr;
  std::string path = name;
  if (!Exists(path)) {
    size_t dot = path.rfind('.');
    // The dot stays in the stem: a missing sounds/step.mp3 is tried as sounds/step.ogg, then as
    // sounds/step.wav. The last is not checked beforehand, since a failing Open gives null anyway.
    std::string stem = dot == std::string::npos ? path : path.substr(0, dot + 1);
    if (Exists(stem + "ogg")) {
      path = stem + "ogg";
    } else {
      path = stem + "wav";
    }
  }
  RCPtr<IBlock> block;
  try {
    FS::Open(block, path.c_str(), FS::fRead | FS::fShareRead);
  } catch (const QTK::Exception&) {
    return nullptr;
  }
  return OpenDecoder(block);
}

// --- Encoding --------------------------------------------------------------------

namespace {

// A growing file in memory. libsndfile seeks back to complete headers, so the position is kept
// apart from the end.
struct MemoryOut {
  std::string bytes;
  i64 position = 0;
};
sf_count_t MemLength(void* user) { return static_cast<MemoryOut*>(user)->bytes.size(); }
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
  MemoryOut* out = static_cast<MemoryOut*>(user);
  i64 base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? out->position : out->bytes.size());
  if (base + offset < 0) return -1;
  // A position past the end is allowed; MemWrite fills the gap with zeros.
  out->position = base + offset;
  return out->position;
}
sf_count_t MemRead(void* dest, sf_count_t count, void* user) {
  MemoryOut* out = static_cast<MemoryOut*>(user);
  i64 left = static_cast<i64>(out->bytes.size()) - out->position;
  if (left <= 0 || count <= 0) return 0;
  if (count > left) count = left;
  std::memcpy(dest, out->bytes.data() + out->position, static_cast<size_t>(count));
  out->position += count;
  return count;
}
sf_count_t MemWrite(const void* data, sf_count_t count, void* user) {
  MemoryOut* out = static_cast<MemoryOut*>(user);
  if (count <= 0) return 0;
  size_t end = static_cast<size_t>(out->position + count);
  // Grows only when the write passes the end: 8 bytes at position 40 of 44 give a size of 48,
  // while a rewritten header leaves it alone.
  if (out->bytes.size() < end) out->bytes.resize(end);
  std::memcpy(&out->bytes[static_cast<size_t>(out->position)], data, static_cast<size_t>(count));
  out->position += count;
  return count;
}
sf_count_t MemTell(void* user) { return static_cast<MemoryOut*>(user)->position; }

}  // namespace

std::string Encode(Format format, i32 rate, i32 channels, const std::vector<float>& samples) {
  if (channels < 1 || rate <= 0) return std::string();
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format == Format::Wav16 ? (SF_FORMAT_WAV | SF_FORMAT_PCM_16)
                                        : (SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  MemoryOut out;
  SF_VIRTUAL_IO io = {MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &out);
  if (!sf) return std::string();
  // Samples that do not fill a last frame are dropped: 5 floats in stereo give 2 frames.
  sf_count_t frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
  sf_count_t written = sf_writef_float(sf, samples.data(), frames);
  // Closing writes what is still held back and completes the header, so out.bytes is whole only
  // after this.
  sf_close(sf);
  if (written != frames) return std::string();
  return out.bytes;
}

bool DecodeDiskFile(const std::string& path, i32& rate, i32& channels, std::vector<float>& samples) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  if (!sf) return false;
  rate = info.samplerate;
  channels = info.channels;
  samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_count_t got = sf_readf_float(sf, samples.data(), info.frames);
  sf_close(sf);
  // Trims to the frames really read, as the header may promise more.
  samples.resize(static_cast<size_t>(got > 0 ? got : 0) * static_cast<size_t>(channels));
  return true;
}

}  // namespace QTK::Platform::Sound
