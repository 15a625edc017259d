// The OpenAL Soft back-end: one source per channel (made on first use), each
// fed by a short queue of buffers decoded ahead from the channel's stream.
#include "platform/sound/OpenALSound.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/sound/SoundCodec.h"
#include "qtk/sys/log/crDebug.h"

namespace QTK {

namespace {

using Platform::Sound::Decoder;

constexpr i32 kDefaultMemory = 4194304;
// At 44100 Hz a buffer lasts 8192 / 44100 = 186 ms, so four give about 743 ms of lead. A longer
// gap between two Updates lets the source run dry.
constexpr int kQueuedBuffers = 4;
constexpr i64 kBufferFrames = 8192;

// Files Play could not open, for the rest of the process.
std::mutex g_failedLock;
std::set<std::string> g_failedFiles;

bool InFailedSet(const std::string& file) {
  std::lock_guard<std::mutex> guard(g_failedLock);
  return g_failedFiles.count(file) != 0;
}

void AddFailed(const std::string& file) {
  std::lock_guard<std::mutex> guard(g_failedLock);
  g_failedFiles.insert(file);
}

i32 ClampI(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One sample on its way through a channel.
struct Stream {
  std::unique_ptr<Decoder> decoder;
  bool positional = false;
  bool mono = false;  // a stereo sample mixed down for 3D
  bool looping = false;
  i64 loopStart = 0;
  i64 loopEnd = 0;  // one past the last frame of the loop
  // Must follow each Seek and Read, since Fill cuts its reads at loopEnd by it.
  i64 position = 0;  // the decoder's frame position
  bool finished = false;  // everything is decoded and queued
  bool pending = false;   // started paused, waiting for the next Update
  bool paused = false;    // paused by SetPaused
};

// Outlives its sounds: source, buffers, volume and distances stay from one Play to the next, while
// stream is null when the channel is idle. The AL names are valid only while made is true.
struct ChannelState {
  ALuint source = 0;
  ALuint buffers[kQueuedBuffers] = {0, 0, 0, 0};
  bool made = false;
  i32 volume = 255;  // 0..255
  float minDistance = 1.0f;
  float maxDistance = 1e9f;
  std::unique_ptr<Stream> stream;
};

}  // namespace

struct OpenALSound::Impl {
  i32 memorySize = kDefaultMemory;
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::vector<ChannelState> channels;
  float rolloff = 1.0f;
  float defaultMin = 1.0f;
  float defaultMax = 1e9f;
  i32 masterVolume = 255;
  // Scratch space shared by the channels. alBufferData copies what it is given, so the next Fill
  // may overwrite both vectors.
  std::vector<i16> pcm;
  std::vector<i16> mixed;

  ChannelState* At(i32 channel) {
    if (channel < 0 || channel >= static_cast<i32>(channels.size())) return nullptr;
    return &channels[channel];
  }

  // Makes the source and its buffers together or not at all: if the buffers fail, the source is
  // deleted and made stays false, so a later Play tries again. The first alGetError drops older
  // errors that would be blamed on alGenSources.
  bool MakeSource(ChannelState& c) {
    if (c.made) return true;
    alGetError();
    alGenSources(1, &c.source);
    if (alGetError() != AL_NO_ERROR) return false;
    alGenBuffers(kQueuedBuffers, c.buffers);
    if (alGetError() != AL_NO_ERROR) {
      alDeleteSources(1, &c.source);
      return false;
    }
    c.made = true;
    c.minDistance = defaultMin;
    c.maxDistance = defaultMax;
    return true;
  }

  // Computes the loop range in frames from milliseconds, clamped into the sample.
  static void SetLoop(Stream& s, i32 loopStart, i32 loopEnd) {
    const i64 rate = s.decoder->GetRate();
    const i64 lengthMs = s.decoder->GetLengthMs();
    const i64 last = lengthMs - 1;
    i64 start = loopStart;
    i64 end = loopEnd;
    // With 2000 ms at 44100 Hz, 500 and 1500 become frames 22050 and 66150. A start outside 0 ..
    // 1999 falls back to 0; an end that is negative or at least 1999 means the end of the sample.
    if (start < 0 || start > last) start = 0;
    if (end < 0 || end >= last) end = -1;  // up to the sample's end
    const i64 frames = s.decoder->GetFrames();
    s.loopStart = start * rate / 1000;
    s.loopEnd = end < 0 ? frames : end * rate / 1000;
    if (s.loopEnd > frames && frames > 0) s.loopEnd = frames;
    // An empty or reversed range loops from the first frame: 1500 to 500 ms turns into 0 to 500
    // ms.
    if (s.loopStart >= s.loopEnd) s.loopStart = 0;
  }

  // Decodes the next piece of the stream into a buffer; false when nothing is left.
  bool Fill(Stream& s, ALuint buffer) {
    // Gathers up to kBufferFrames frames in pcm over several reads, then hands them to OpenAL. A
    // jump back to the loop start may fall in the middle of a buffer, so the loop needs no gap.
    const i32 ch = s.decoder->GetChannels();
    pcm.resize(static_cast<size_t>(kBufferFrames * ch));
    i64 done = 0;
    // True from a jump back until the next frames arrive. A second jump with nothing read in
    // between ends the fill.
    bool restarted = false;
    while (done < kBufferFrames) {
      i64 want = kBufferFrames - done;
      if (s.looping && s.loopEnd > 0) {
        if (s.position >= s.loopEnd) {
          if (restarted || !s.decoder->Seek(s.loopStart)) break;
          s.position = s.loopStart;
          restarted = true;
        }
        // Ends the read exactly at the loop end: a buffer begun at frame 66000 with loopEnd 66150
        // takes 150 frames, then seeks to loopStart for the other 8042.
        if (want > s.loopEnd - s.position) want = s.loopEnd - s.position;
      }
      i64 got = s.decoder->Read(pcm.data() + done * ch, want);
      if (got <= 0) {
        // The real end: a looping stream goes back once per fill (an empty loop
        // must not spin), a plain one is finished.
        if (s.looping && !restarted && s.decoder->Seek(s.loopStart)) {
          s.position = s.loopStart;
          restarted = true;
          continue;
        }
        if (!s.looping) s.finished = true;
        break;
      }
      restarted = false;
      done += got;
      s.position += got;
    }
    if (done == 0) {
      s.finished = true;
      return false;
    }
    const i16* data = pcm.data();
    ALenum format = ch == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    // OpenAL places only mono buffers in space; a stereo one would ignore the source's position.
    if (s.mono) {
      mixed.resize(static_cast<size_t>(done));
      for (i64 i = 0; i < done; ++i) {
        // The sum needs 32 bits: 30000 + 32000 = 62000 does not fit an i16, its half 31000 does.
        mixed[i] = static_cast<i16>((static_cast<i32>(pcm[2 * i]) + pcm[2 * i + 1]) / 2);
      }
      data = mixed.data();
      format = AL_FORMAT_MONO16;
    }
    const i32 outChannels = s.mono ? 1 : ch;
    alBufferData(buffer, format, data, static_cast<ALsizei>(done * 2 * outChannels),
                 s.decoder->GetRate());
    return true;
  }

  // Stops first, because AL_BUFFER cannot be changed on a playing source. Setting it to 0 empties
  // the queue, so the buffers are free for the next sound, which may have another format.
  void Release(ChannelState& c) {
    if (!c.stream) return;
    alSourceStop(c.source);
    alSourcei(c.source, AL_BUFFER, 0);
    c.stream.reset();
  }

  void ApplyGain(ChannelState& c) {
    if (c.made) alSourcef(c.source, AL_GAIN, static_cast<float>(c.volume) / 255.0f);
  }
};

OpenALSound* OpenALSound::Create(i32 memorySize) { return new OpenALSound(memorySize); }

OpenALSound::OpenALSound(i32 memorySize) : m(new Impl) {
  m->memorySize = memorySize <= 0 ? kDefaultMemory : memorySize;
}

// Deleting AL objects needs the context still current, so the channels go first. Buffers follow
// their source, since a queued buffer cannot be deleted, and the context goes before its device.
OpenALSound::~OpenALSound() {
  if (m->context) {
    for (ChannelState& c : m->channels) {
      if (!c.made) continue;
      m->Release(c);
      alDeleteSources(1, &c.source);
      alDeleteBuffers(kQueuedBuffers, c.buffers);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m->context);
  }
  if (m->device) alcCloseDevice(m->device);
}

i32 OpenALSound::GetMemorySize() const { return m->memorySize; }
bool OpenALSound::IsDeviceOpen() const { return m->context != nullptr; }
bool OpenALSound::IsFailedFile(const char* file) { return file && InFailedSet(file); }

// A repeated call replaces the channels but keeps an open device and context. If opening fails,
// the channels still exist, but Play turns requests down for want of a context.
void OpenALSound::Init(i32 maxChannels, void*) {
  maxChannels = ClampI(maxChannels, 0, kSoundChannelLimit);
  // A second Init starts over: free what the earlier channels hold.
  for (ChannelState& c : m->channels) {
    if (!c.made) continue;
    m->Release(c);
    alDeleteSources(1, &c.source);
    alDeleteBuffers(kQueuedBuffers, c.buffers);
  }
  // Without clear, resize would keep old entries whose made flag is true but whose AL names are
  // already deleted.
  m->channels.clear();
  m->channels.resize(static_cast<size_t>(maxChannels));
  if (m->context) return;
  m->device = alcOpenDevice(nullptr);
  if (!m->device) {
    Debug::LogError(g_dcDebug, "Sound: no audio output device could be opened; sound stays silent");
    return;
  }
  const ALCint attributes[] = {ALC_FREQUENCY, 44100, 0};
  m->context = alcCreateContext(m->device, attributes);
  if (!m->context || !alcMakeContextCurrent(m->context)) {
    Debug::LogError(g_dcDebug, "Sound: the audio output could not be started; sound stays silent");
    if (m->context) alcDestroyContext(m->context);
    m->context = nullptr;
    alcCloseDevice(m->device);
    m->device = nullptr;
    return;
  }
  // Gain is min / (min + rolloff * (distance - min)), with the distance held between min and max.
  // With min 1 and rolloff 1, a distance of 4 gives 0.25.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  alListenerf(AL_GAIN, static_cast<float>(m->masterVolume) / 255.0f);
}

// Settles what can turn the request down before touching the channel, so a missing file leaves the
// old sound playing. After Stop, a failure throws and the channel stays empty. Buffers are filled
// and queued here, but the source is started by Update, which leaves time to set a position or
// pause.
i32 OpenALSound::Play(i32 channel, const char* file, i32 startOffset, i32 flags, i32 loopStart,
                      i32 loopEnd) {
  if (!file) return kSoundUnknown;
  const std::string name = file;
  if (InFailedSet(name)) return kSoundUnknown;
  ChannelState* c = m->At(channel);
  if (!m->context || !c) return kSoundUnknown;
  std::unique_ptr<Decoder> decoder = Platform::Sound::OpenDecoder(file);
  if (!decoder) {
    AddFailed(name);
    return kSoundUnknown;
  }
  auto stream = std::make_unique<Stream>();
  stream->looping = (flags & kSoundLooping) || loopStart != -1 || loopEnd != -1;
  if (startOffset > 0) {
    i32 length = decoder->GetLengthMs();
    // With the loop flag an offset wraps: 5000 ms into a 2000 ms sample starts at 1000 ms. The
    // test for 0 guards the division when the length is unknown.
    if ((flags & kSoundLooping) && length != 0) {
      startOffset %= length;
    } else if (startOffset >= length) {
      return kSoundDeclined;  // the channel's old sound keeps playing
    }
    i64 frame = static_cast<i64>(startOffset) * decoder->GetRate() / 1000;
    if (frame > 0 && decoder->Seek(frame)) stream->position = frame;
  }
  Stop(channel);
  if (!m->MakeSource(*c)) {
    QTK_THROW(Exception());
  }
  stream->positional = (flags & kSoundPositional) != 0;
  stream->mono = stream->positional && decoder->GetChannels() == 2;
  stream->decoder = std::move(decoder);
  Impl::SetLoop(*stream, loopStart, loopEnd);
  stream->pending = true;

  const ALuint source = c->source;
  // Fill does the looping. With AL_LOOPING the source would repeat its queue and report no buffer
  // as processed, so Update could not refill it.
  alSourcei(source, AL_LOOPING, AL_FALSE);
  if (stream->positional) {
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcef(source, AL_ROLLOFF_FACTOR, m->rolloff);
  } else {
    // Zero relative to the listener, with no rolloff: neither the listener's moves nor distance
    // change this sound.
    const float zero[3] = {0, 0, 0};
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcefv(source, AL_POSITION, zero);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  }
  alSourcef(source, AL_REFERENCE_DISTANCE, c->minDistance);
  alSourcef(source, AL_MAX_DISTANCE, c->maxDistance);
  m->ApplyGain(*c);
  int queued = 0;
  for (int i = 0; i < kQueuedBuffers; ++i) {
    if (!m->Fill(*stream, c->buffers[i])) break;
    ++queued;
  }
  alGetError();
  if (queued > 0) alSourceQueueBuffers(source, queued, c->buffers);
  if (alGetError() != AL_NO_ERROR) {
    alSourcei(source, AL_BUFFER, 0);
    QTK_THROW(Exception());
  }
  // Handed over last: a throw above destroys the local stream and leaves the channel idle.
  c->stream = std::move(stream);
  return kSoundStarted;
}

// Not a plain query: once a finished stream's source has stopped, it releases the channel. A
// paused sound, or one still waiting for Update, counts as playing.
bool OpenALSound::IsPlaying(i32 channel) {
  ChannelState* c = m->At(channel);
  if (!c || !c->stream) return false;
  Stream& s = *c->stream;
  if (s.pending || s.paused) return true;
  ALint state = AL_STOPPED;
  alGetSourcei(c->source, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING || state == AL_PAUSED) return true;
  if (!s.finished) return true;  // ran dry between updates: Update goes on
  Stop(channel);
  return false;
}

void OpenALSound::Stop(i32 channel) {
  ChannelState* c = m->At(channel);
  if (c) m->Release(*c);
}

void OpenALSound::SetPaused(i32 channel, bool paused) {
  ChannelState* c = m->At(channel);
  if (!c || !c->stream) return;
  c->stream->paused = paused;
  // Update reads the flag before it starts the source, so nothing more is needed yet.
  if (c->stream->pending) return;
  if (paused) {
    alSourcePause(c->source);
  } else {
    alSourcePlay(c->source);
  }
}

i32 OpenALSound::GetMaxChannels() { return static_cast<i32>(m->channels.size()); }

// Both conversions round down: 50 percent is kept as 127 and reads back as 49.
i32 OpenALSound::GetVolume(i32 channel) {
  ChannelState* c = m->At(channel);
  return c ? c->volume * 100 / 255 : 0;
}

void OpenALSound::SetVolume(i32 channel, i32 percent) {
  ChannelState* c = m->At(channel);
  if (!c) return;
  c->volume = ClampI(percent, 0, 100) * 255 / 100;
  m->ApplyGain(*c);
}

// Takes effect from the next buffer Fill decodes; those already queued play on as they are.
void OpenALSound::SetLoopPoints(i32 channel, i32 loopStart, i32 loopEnd) {
  ChannelState* c = m->At(channel);
  if (!c || !c->stream) return;
  Stream& s = *c->stream;
  if (loopStart == -1 && loopEnd == -1) {
    s.looping = false;  // the old loop range stays for a later switch back
    return;
  }
  s.looping = true;
  s.finished = false;
  Impl::SetLoop(s, loopStart, loopEnd);
}

i32 OpenALSound::GetLengthMs(const char* file) {
  std::unique_ptr<Decoder> decoder = Platform::Sound::OpenDecoder(file);
  return decoder ? decoder->GetLengthMs() : 0;
}

// Play sets no position for a positional sound; one given between Play and the next Update holds
// from the first audible frame.
void OpenALSound::SetPosition(i32 channel, const float* position) {
  ChannelState* c = m->At(channel);
  if (!c || !c->made || !position) return;
  if (c->stream && !c->stream->positional) return;  // 2D sounds stay at the listener
  alSourcefv(c->source, AL_POSITION, position);
}

void OpenALSound::SetListener(const float* position, const float* lookAt) {
  if (!m->context || !position || !lookAt) return;
  float forward[3] = {lookAt[0] - position[0], lookAt[1] - position[1], lookAt[2] - position[2]};
  float length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
  // Equal points give length 0, and invalid ones a length that is not finite. Neither can be
  // divided by, so the listener then faces +y.
  if (length > 0.0f && std::isfinite(length)) {
    for (float& f : forward) f /= length;
  } else {
    forward[0] = 0.0f;
    forward[1] = 1.0f;
    forward[2] = 0.0f;
  }
  // The facing direction, then the up direction, which is +z throughout.
  const float orientation[6] = {forward[0], forward[1], forward[2], 0.0f, 0.0f, 1.0f};
  alListenerfv(AL_POSITION, position);
  alListenerfv(AL_ORIENTATION, orientation);
}

// Must run regularly, as nothing else refills the queues. For each channel it refills first, then
// starts a waiting sound, and last decides whether a stopped source is done or ran dry.
void OpenALSound::Update() {
  for (ChannelState& c : m->channels) {
    if (!c.stream) continue;
    Stream& s = *c.stream;
    // Refill what the mixer has played.
    ALint processed = 0;
    alGetSourcei(c.source, AL_BUFFERS_PROCESSED, &processed);
    // Once finished is set, played buffers stay in the queue, so the counts below can show that
    // all are played.
    while (processed-- > 0 && !s.finished) {
      ALuint buffer = 0;
      alSourceUnqueueBuffers(c.source, 1, &buffer);
      if (!m->Fill(s, buffer)) break;
      alSourceQueueBuffers(c.source, 1, &buffer);
    }
    if (s.pending) {
      s.pending = false;
      if (!s.paused) alSourcePlay(c.source);
      continue;
    }
    if (s.paused) continue;
    ALint state = AL_STOPPED;
    alGetSourcei(c.source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
      ALint queued = 0;
      alGetSourcei(c.source, AL_BUFFERS_QUEUED, &queued);
      ALint done = 0;
      alGetSourcei(c.source, AL_BUFFERS_PROCESSED, &done);
      // A source that stopped with decoding still to do only ran dry, and starts again with the
      // buffers refilled above.
      if (s.finished && queued == done) {
        m->Release(c);  // played out
      } else {
        alSourcePlay(c.source);  // ran dry: go on with what is queued
      }
    }
  }
}

// Listener gain scales all sources of the context, on top of each channel's volume. Before Init it
// is only kept.
void OpenALSound::SetMasterVolume(i32 percent) {
  m->masterVolume = ClampI(percent, 0, 100) * 255 / 100;
  if (m->context) alListenerf(AL_GAIN, static_cast<float>(m->masterVolume) / 255.0f);
}

i32 OpenALSound::GetMasterVolume() { return m->masterVolume * 100 / 255; }

// Positional sounds started later take the value in Play; the others keep their rolloff of 0.
void OpenALSound::SetRolloffFactor(float factor) {
  m->rolloff = factor;
  for (ChannelState& c : m->channels) {
    if (c.made && c.stream && c.stream->positional) alSourcef(c.source, AL_ROLLOFF_FACTOR, factor);
  }
}

void OpenALSound::SetMinMaxDistance(i32 channel, float minDistance, float maxDistance) {
  ChannelState* c = m->At(channel);
  if (!c) return;
  c->minDistance = minDistance;
  c->maxDistance = maxDistance;
  if (c->made) {
    alSourcef(c->source, AL_REFERENCE_DISTANCE, minDistance);
    alSourcef(c->source, AL_MAX_DISTANCE, maxDistance);
  }
}

void OpenALSound::SetDefaultMinMaxDistance(float minDistance, float maxDistance) {
  m->defaultMin = minDistance;
  m->defaultMax = maxDistance;
  for (i32 i = 0; i < static_cast<i32>(m->channels.size()); ++i) {
    SetMinMaxDistance(i, minDistance, maxDistance);
  }
}

}  // namespace QTK
