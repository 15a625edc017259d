/*
 * Plays PCM handed over by a caller through OpenAL voices that have no place in the 3D world. The
 * output is opened first: it borrows the context that is current or opens a device and context of
 * its own, and one shared record under a lock remembers which. A voice can be made only while the
 * output is open. Each voice queues the caller's samples in buffers it reuses once played, starts
 * its source by itself unless paused, and reports how many frames are still queued.
 */
#include "platform/sound/StreamOutput.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <mutex>
#include <vector>


namespace Platform::Sound {

namespace {

struct Output {
  std::mutex lock;
  bool open = false;
  ALCdevice* device = nullptr;    // own device, null when the sound system's context is used
  ALCcontext* context = nullptr;  // own context
};

Output& GetOutput() {
  static Output output;
  return output;
}

}  // namespace

bool OpenStreamOutput() {
  Output& o = GetOutput();
  std::lock_guard<std::mutex> hold(o.lock);
  if (o.open) return true;
  // A context is already current, so it is borrowed: device and context stay null, and
  // CloseStreamOutput then leaves it alone.
  if (alcGetCurrentContext()) {
    o.open = true;
    return true;
  }
  o.device = alcOpenDevice(nullptr);
  if (!o.device) return false;
  o.context = alcCreateContext(o.device, nullptr);
  if (!o.context || !alcMakeContextCurrent(o.context)) {
    if (o.context) alcDestroyContext(o.context);
    alcCloseDevice(o.device);
    o.context = nullptr;
    o.device = nullptr;
    return false;
  }
  o.open = true;
  return true;
}

void CloseStreamOutput() {
  Output& o = GetOutput();
  std::lock_guard<std::mutex> hold(o.lock);
  if (o.context) {
    // Another context may have become current since; only the own one is taken off.
    if (alcGetCurrentContext() == o.context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(o.context);
    alcCloseDevice(o.device);
  }
  o.context = nullptr;
  o.device = nullptr;
  o.open = false;
}

bool IsStreamOutputOpen() {
  Output& o = GetOutput();
  std::lock_guard<std::mutex> hold(o.lock);
  return o.open;
}

// The list all holds the buffers the voice made and must delete; free holds those not in the
// source's queue. frames runs in step with the queue, and queuedFrames is its sum.
struct StreamVoice::Buffers {
  std::vector<ALuint> free;
  std::vector<ALuint> all;
  i64 queuedFrames = 0;
  std::vector<i64> frames;  // per queued buffer, oldest first
};

std::unique_ptr<StreamVoice> StreamVoice::Create(i32 rate, i32 channels) {
  if (!IsStreamOutputOpen() || !alcGetCurrentContext() || rate <= 0 || (channels != 1 && channels != 2))
    return nullptr;
  std::unique_ptr<StreamVoice> v(new StreamVoice());
  alGetError();
  alGenSources(1, &v->m_source);
  if (alGetError() != AL_NO_ERROR) return nullptr;
  // A voice of the interface: not placed in the world.
  alSourcei(v->m_source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(v->m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(v->m_source, AL_ROLLOFF_FACTOR, 0.0f);
  v->m_rate = rate;
  v->m_channels = channels;
  v->m_buffers = std::make_unique<Buffers>();
  return v;
}

StreamVoice::~StreamVoice() {
  // The queue is emptied and the source deleted before the buffers, as a queued buffer cannot be
  // deleted.
  alSourceStop(m_source);
  alSourcei(m_source, AL_BUFFER, 0);
  alDeleteSources(1, &m_source);
  if (!m_buffers->all.empty()) alDeleteBuffers(ALsizei(m_buffers->all.size()), m_buffers->all.data());
}

void StreamVoice::Recycle() {
  ALint done = 0;
  alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &done);
  // OpenAL gives buffers back oldest first, so the front of frames belongs to the one just
  // unqueued.
  for (ALint i = 0; i < done; ++i) {
    ALuint b = 0;
    alSourceUnqueueBuffers(m_source, 1, &b);
    m_buffers->free.push_back(b);
    if (!m_buffers->frames.empty()) {
      m_buffers->queuedFrames -= m_buffers->frames.front();
      m_buffers->frames.erase(m_buffers->frames.begin());
    }
  }
}

void StreamVoice::Queue(const i16* samples, size_t count) {
  Recycle();
  // count is in single samples: 2048 in stereo are 1024 frames.
  const size_t frames = count / size_t(m_channels);
  if (frames == 0) return;
  ALuint b = 0;
  if (!m_buffers->free.empty()) {
    b = m_buffers->free.back();
    m_buffers->free.pop_back();
  } else {
    alGetError();
    alGenBuffers(1, &b);
    if (alGetError() != AL_NO_ERROR) return;
    m_buffers->all.push_back(b);
  }
  alBufferData(b, m_channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples,
               ALsizei(frames * size_t(m_channels) * sizeof(i16)), m_rate);
  alSourceQueueBuffers(m_source, 1, &b);
  m_buffers->frames.push_back(i64(frames));
  m_buffers->queuedFrames += i64(frames);
  ALint state = 0;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  // Covers the first start and a source that stopped because its queue ran empty.
  if (!m_paused && state != AL_PLAYING) alSourcePlay(m_source);
}

void StreamVoice::SetGain(float gain) { alSourcef(m_source, AL_GAIN, gain > 0.0f ? gain : 0.0f); }

void StreamVoice::SetPaused(bool paused) {
  if (paused == m_paused) return;
  m_paused = paused;
  ALint state = 0;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  if (paused && state == AL_PLAYING) alSourcePause(m_source);
  // Buffers queued during the pause may wait on a source that was never started, so AL_PAUSED is
  // not the only state to resume from.
  if (!paused && (state == AL_PAUSED || state == AL_STOPPED || state == AL_INITIAL)) {
    ALint queued = 0;
    alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
    if (queued > 0) alSourcePlay(m_source);
  }
}

void StreamVoice::Clear() {
  alSourceStop(m_source);
  Recycle();
  alSourcei(m_source, AL_BUFFER, 0);
  // Recycle misses buffers on a source that never played, as they count as unprocessed. With
  // AL_BUFFER at 0 none is queued any more, so all are free.
  m_buffers->free = m_buffers->all;
  m_buffers->frames.clear();
  m_buffers->queuedFrames = 0;
}

i64 StreamVoice::GetQueuedFrames() {
  // Drops the buffers already played; the one being played still counts in full.
  Recycle();
  return m_buffers->queuedFrames;
}

}  // namespace Platform::Sound
