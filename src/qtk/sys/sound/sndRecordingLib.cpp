// The recording back-end for tests.
#include "qtk/sys/sound/sndRecordingLib.h"

#include <algorithm>

namespace QTK {

// The flag belongs to the test and has to outlive this object, because it is written during
// destruction.
CRecordingSoundLib::~CRecordingSoundLib() {
  if (destroyedFlag) *destroyedFlag = true;
}

// Bounds check shared by the channel operations: null outside the range, which before Init means
// for any channel. The pointer leads into the channels vector, so do not keep it across Init,
// which refills that vector.
CRecordingSoundLib::Channel* CRecordingSoundLib::At(i32 channel) {
  if (channel < 0 || channel >= static_cast<i32>(channels.size())) return nullptr;
  return &channels[channel];
}

// The file must not be null, since it is compared with std::string entries; Play and GetLengthMs
// test for null first.
bool CRecordingSoundLib::IsMissing(const char* file) const {
  return std::find(missing.begin(), missing.end(), file) != missing.end();
}

i32 CRecordingSoundLib::LengthOf(const std::string& file) const {
  auto it = lengths.find(file);
  return it == lengths.end() ? defaultLength : it->second;
}

i32 CRecordingSoundLib::Play(i32 channel, const char* file, i32 startOffset, i32 flags,
                             i32 loopStart, i32 loopEnd) {
  // Logged before any decision, so refused calls show up in the log too. A null file is logged as
  // an empty string.
  calls.push_back({"Play", channel, file ? file : "", {startOffset, flags, loopStart, loopEnd}, {}});
  if (!file || IsMissing(file)) return kSoundUnknown;
  i32 offset = startOffset > 0 ? startOffset : 0;
  if (offset > 0) {
    i32 length = LengthOf(file);
    // A looping start wraps into the sample, a plain one past the end is declined. With length
    // 1000, offset 2500 becomes 500 when looping and is declined otherwise; offset 1000 becomes 0
    // or is declined. The zero test keeps the modulo from dividing by zero, so a looping file of
    // length 0 is declined as well.
    if ((flags & kSoundLooping) && length != 0) {
      offset %= length;
    } else if (offset >= length) {
      return kSoundDeclined;
    }
  }
  // Looked up only after the offset rules, so a start past the end is declined even when the
  // channel number is bad.
  Channel* c = At(channel);
  if (!c) return kSoundUnknown;
  // The volume belongs to the channel and survives a new start, while the reset puts position,
  // distances and the rest back to their defaults.
  i32 volume = c->volume;
  *c = Channel();
  c->volume = volume;
  c->playing = true;
  // A started channel stays paused until the next Update, which leaves time to set its volume and
  // position first.
  c->paused = true;
  c->file = file;
  c->startOffset = offset;
  c->flags = flags;
  c->loopStart = loopStart;
  c->loopEnd = loopEnd;
  return kSoundStarted;
}

bool CRecordingSoundLib::IsPlaying(i32 channel) {
  Channel* c = At(channel);
  return c && c->playing;
}

// Volume, loop points and position stay on the stopped channel; only the playing state and the
// file name go.
void CRecordingSoundLib::Stop(i32 channel) {
  calls.push_back({"Stop", channel, "", {}, {}});
  if (Channel* c = At(channel)) {
    c->playing = false;
    c->paused = false;
    c->file.clear();
  }
}

void CRecordingSoundLib::SetPaused(i32 channel, bool paused) {
  calls.push_back({"SetPaused", channel, "", {paused ? 1 : 0}, {}});
  if (Channel* c = At(channel)) c->paused = paused;
}

// Not logged, like IsPlaying, so polling the state does not fill the call list.
i32 CRecordingSoundLib::GetVolume(i32 channel) {
  Channel* c = At(channel);
  return c ? c->volume : 0;
}

void CRecordingSoundLib::SetVolume(i32 channel, i32 percent) {
  calls.push_back({"SetVolume", channel, "", {percent}, {}});
  if (Channel* c = At(channel)) c->volume = percent;
}

void CRecordingSoundLib::SetLoopPoints(i32 channel, i32 loopStart, i32 loopEnd) {
  calls.push_back({"SetLoopPoints", channel, "", {loopStart, loopEnd}, {}});
  if (Channel* c = At(channel)) {
    c->loopStart = loopStart;
    c->loopEnd = loopEnd;
  }
}

i32 CRecordingSoundLib::GetLengthMs(const char* file) {
  calls.push_back({"GetLengthMs", -1, file ? file : "", {}, {}});
  if (!file || IsMissing(file)) return 0;
  return LengthOf(file);
}

void CRecordingSoundLib::SetPosition(i32 channel, const float* position) {
  // The three floats are read before the channel is checked, so position must be valid even for a
  // channel that does not exist.
  calls.push_back({"SetPosition", channel, "", {}, {position[0], position[1], position[2]}});
  if (Channel* c = At(channel)) std::copy(position, position + 3, c->position);
}

void CRecordingSoundLib::SetListener(const float* position, const float* lookAt) {
  calls.push_back({"SetListener", -1, "", {},
                   {position[0], position[1], position[2], lookAt[0], lookAt[1], lookAt[2]}});
  // Elements 0 to 2 hold the position and 3 to 5 the look-at point.
  std::copy(position, position + 3, listener);
  std::copy(lookAt, lookAt + 3, listener + 3);
}

void CRecordingSoundLib::Init(i32 maxChannels, void* window) {
  calls.push_back({"Init", -1, "", {maxChannels}, {}});
  // The request is kept as passed, before clamping: Init(-1) leaves initChannels at -1 and creates
  // no channels.
  initChannels = maxChannels;
  initWindow = window;
  if (maxChannels < 0) maxChannels = 0;
  if (maxChannels > kSoundChannelLimit) maxChannels = kSoundChannelLimit;
  channels.assign(static_cast<size_t>(maxChannels), Channel());
}

void CRecordingSoundLib::Update() {
  calls.push_back({"Update", -1, "", {}, {}});
  ++updates;
  for (Channel& c : channels) {
    // Releases the channels that Play left paused; stopped ones are not touched.
    if (c.playing) c.paused = false;
  }
}

void CRecordingSoundLib::SetMasterVolume(i32 percent) {
  calls.push_back({"SetMasterVolume", -1, "", {percent}, {}});
  masterVolume = percent;
}

void CRecordingSoundLib::SetRolloffFactor(float factor) {
  calls.push_back({"SetRolloffFactor", -1, "", {}, {factor}});
  rolloffFactor = factor;
}

void CRecordingSoundLib::SetMinMaxDistance(i32 channel, float minDistance, float maxDistance) {
  calls.push_back({"SetMinMaxDistance", channel, "", {}, {minDistance, maxDistance}});
  if (Channel* c = At(channel)) {
    c->minDistance = minDistance;
    c->maxDistance = maxDistance;
  }
}

void CRecordingSoundLib::SetDefaultMinMaxDistance(float minDistance, float maxDistance) {
  calls.push_back({"SetDefaultMinMaxDistance", -1, "", {}, {minDistance, maxDistance}});
}

// Not logged, because the test makes this call itself and the list should show only what the
// tested code did. The file name stays, unlike after Stop.
void CRecordingSoundLib::SetPlaying(i32 channel, bool playing) {
  if (Channel* c = At(channel)) {
    c->playing = playing;
    if (!playing) c->paused = false;
  }
}

// Returns copies, so the result stays usable after ClearCalls.
std::vector<CRecordingSoundLib::Call> CRecordingSoundLib::CallsOf(const std::string& op) const {
  std::vector<Call> out;
  for (const Call& call : calls) {
    if (call.op == op) out.push_back(call);
  }
  return out;
}

size_t CRecordingSoundLib::Count(const std::string& op) const {
  size_t n = 0;
  for (const Call& call : calls) n += call.op == op ? 1 : 0;
  return n;
}

}  // namespace QTK
