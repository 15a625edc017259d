/*
 * Places the 3D listener from the camera's view and matches the sound channels to the sound states
 * of the game objects around it. Each Update that is due moves the listener, rescales radius and
 * roll-off, serves the attached sounds, then gathers candidates, checks them against the channels
 * already playing and starts what is left. The channel records, indexed by channel number, carry
 * the knowledge from one update to the next, and kept lists the looping channels whose objects
 * must still be in range. Attached sounds hold their own channel numbers and go on while the game
 * is paused. ConfigureListener must run before the first Update for the radius line and attached
 * sounds to come from the configuration.
 */
#include "zmb/app/listener/appListener.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/math/crRandom.h"

namespace ZMB {

namespace {

using QTK::i32;
using QTK::i64;
using QTK::u32;
using QTK::StringId;

const StringId& Silence() {
  static const StringId id("silence");
  return id;
}
// The voice type that VoiceTypeOf gives to ids without a sound entry; Update takes it as the sign
// to play the id's text as a sample file.
const StringId& RawSounds() {
  static const StringId id("RawSounds");
  return id;
}

// Times are 32-bit; sums and products of them are worked out in 64 bits and
// then held at the 32-bit range instead of wrapping.
i32 Clamp32(i64 value) {
  return static_cast<i32>(std::clamp<i64>(value, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

// Float to integer by truncation; NaN gives 0 and the value is held at the
// 32-bit range (a camera without an eye position holds NaN).
i32 Truncate(float value) {
  // NaN fails both comparisons below and would reach the cast, where the result is undefined.
  if (std::isnan(value)) return 0;
  // The literal rounds to 2147483648 as a float. The largest float below it is 2147483520, which
  // still fits, so the cast at the end sees only values in range.
  if (value >= 2147483647.0f) return std::numeric_limits<i32>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<i32>::min();
  return static_cast<i32>(value);
}

// The candidates of one update: object to elapsed ms, in the order found.
class Candidates {
 public:
  bool Contains(GameObject* object) const { return m_elapsed.count(object) != 0; }
  // A candidate already present keeps its first value.
  void Add(GameObject* object, i32 elapsed) {
    if (m_elapsed.emplace(object, elapsed).second) m_order.push_back(object);
  }
  // The pointer stays in m_order and Sorted skips it. Adding an object again after its removal
  // would list it twice, so Update does all its adding before it removes.
  void Remove(GameObject* object) { m_elapsed.erase(object); }
  // The remaining ones by elapsed ms, smallest first (equal ones in the order found).
  std::vector<std::pair<GameObject*, i32>> Sorted() const {
    std::vector<std::pair<GameObject*, i32>> list;
    for (GameObject* object : m_order) {
      auto it = m_elapsed.find(object);
      if (it != m_elapsed.end()) list.emplace_back(object, it->second);
    }
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return list;
  }

 private:
  std::unordered_map<GameObject*, i32> m_elapsed;
  std::vector<GameObject*> m_order;
};

// Orders ids by the address of their text, not alphabetically. std::less gives a total order even
// for unrelated pointers, and two ids count as equal only if c_str() returns the same address.
struct IdLess {
  bool operator()(const StringId& a, const StringId& b) const {
    return std::less<const char*>()(a.c_str(), b.c_str());
  }
};

}  // namespace

// The channel count is read once, here. A listener built while there is no sound link keeps an
// empty channel list, and Update then records no object sounds.
Listener::Listener() {
  if (IListenerSound* sound = GetListenerSound()) {
    const i32 count = std::max(sound->GetChannelCount(), 0);
    channels.resize(static_cast<size_t>(count));
    kept.reserve(static_cast<size_t>(count));
  }
}

// The points (10, 30) and (30, 50) give slope 20 / 20 = 1 and intercept (30 * 30 - 50 * 10) / 20 =
// 20, so height 10 yields 30 again. The radius starts at r1, which makes the next Update treat the
// current roll-off factor as the one that belongs to r1.
void Listener::SetRadiusLine(float h1, float r1, float h2, float r2) {
  if (h1 == h2) {
    slope = 0.0f;
    intercept = 50.0f;
    radius = 50.0f;
    return;
  }
  slope = (r2 - r1) / (h2 - h1);
  intercept = (h2 * r1 - r2 * h1) / (h2 - h1);
  radius = r1;
}

// Returns the first match, so of two attached sounds with one id only the earlier can be
// controlled by id. The pointer goes stale when AttachSound makes the vector grow.
Listener::AttachedSound* Listener::FindAttached(StringId id) {
  for (AttachedSound& sound : attached)
    if (sound.id == id) return &sound;
  return nullptr;
}

const Listener::AttachedSound* Listener::FindAttached(StringId id) const {
  for (const AttachedSound& sound : attached)
    if (sound.id == id) return &sound;
  return nullptr;
}

// The new sound counts as running with time 0 and no channel, so the next update at a clock of 0
// or later tries to start it.
void Listener::AttachSound(StringId id, float height, float maxDistance, i32 pause) {
  AttachedSound sound;
  sound.id = id;
  sound.height = height;
  sound.maxDistance = maxDistance;
  sound.pause = pause;
  attached.push_back(sound);
}

void Listener::StopAttachedSound(StringId id) {
  AttachedSound* sound = FindAttached(id);
  // A second stop is ignored; it would otherwise push the end of the fade further away.
  if (!sound || sound->stopped) return;
  const i32 now = g_ListenerWorld ? g_ListenerWorld->GetAdvancedTime() : 0;
  sound->stopped = true;
  sound->time = Clamp32(static_cast<i64>(now) + kFadeMs);
}

void Listener::ResumeAttachedSound(StringId id) {
  AttachedSound* sound = FindAttached(id);
  if (!sound || !sound->stopped) return;
  sound->stopped = false;
  sound->time = g_ListenerWorld ? g_ListenerWorld->GetAdvancedTime() : 0;
  // Without a channel the sound counts as waiting, and since its time is now, the next
  // UpdateAttachedSounds begins a new play.
  sound->channel = -1;
}

// Works only on a stopped sound; for a running one the sample is ignored. The sample serves for
// one start, after which the sound's own entry is played again.
void Listener::PlayAttachedSound(StringId id, const std::string& sample) {
  AttachedSound* sound = FindAttached(id);
  if (!sound || !sound->stopped) return;
  ResumeAttachedSound(id);
  sound->sample = sample;
}

bool Listener::IsAttachedSoundPlaying(StringId id) const {
  const AttachedSound* sound = FindAttached(id);
  // Means not stopped, so it is also true during the pause between two plays and before the first
  // start.
  return sound && !sound->stopped;
}

bool Listener::IsSoundAttached(StringId id) const { return FindAttached(id) != nullptr; }

// Attached sounds lose their channels here too. A running one is found silent by the next
// UpdateAttachedSounds and starts again after its pause.
void Listener::StopAllSounds() {
  for (size_t i = 0; i < channels.size(); ++i) {
    if (IListenerSound* sound = GetListenerSound()) sound->Stop(static_cast<i32>(i));
    channels[i].active = false;
  }
  kept.clear();
}

// The channel itself plays on. Update skips records without an object, and as null is not among
// the candidates, a looping channel listed in kept is stopped by the next update that isn't
// paused; a one-shot sound runs to its end.
void Listener::ForgetObject(GameObject* object) {
  for (ChannelRecord& record : channels)
    if (record.object == object) record.object = nullptr;
}

void Listener::StopObjectSounds() {
  for (size_t i = 0; i < channels.size(); ++i) {
    const i32 channel = static_cast<i32>(i);
    // An attached sound that is fading out still holds its channel, so it is spared as well and
    // can finish its fade.
    const bool attachedChannel = std::any_of(attached.begin(), attached.end(),
                                             [channel](const AttachedSound& s) { return s.channel == channel; });
    if (attachedChannel) continue;
    if (IListenerSound* sound = GetListenerSound()) sound->Stop(channel);
    channels[i].active = false;
    // Once a channel is stopped it must leave kept, or the next full update would stop it again,
    // even if an attached sound had taken it meanwhile.
    kept.erase(std::remove(kept.begin(), kept.end(), static_cast<u32>(i)), kept.end());
  }
}

StringId Listener::VoiceTypeOf(StringId id) {
  SoundEntryInfo info;
  IListenerSound* sound = GetListenerSound();
  if (sound && sound->FindSound(id, info)) return info.voiceType;
  return RawSounds();
}

void Listener::Update() {
  IListenerWorld* world = g_ListenerWorld;
  if (!world) return;
  IListenerSound* sound = GetListenerSound();
  const i32 now = world->GetAdvancedTime();
  // A lastUpdate of 0 means no update yet, so the first call passes. After an update at 1000 a
  // call at 1039 returns and one at 1040 runs.
  if (lastUpdate != 0 && static_cast<i64>(now) - lastUpdate < kUpdateIntervalMs) return;

  // Position: beside the camera's eye, to its right, looking where it looks.
  if (const float* view = world->GetViewRecord()) {
    const float* r = view;      // first orientation row
    const float* f = view + 6;  // viewing direction
    const float* e = view + 9;  // eye position
    // The row turned by a right angle in the ground plane, then scaled to length 1 so that
    // cameraDistance is the true offset. A row starting 0.3, 0.4 gives (0.4, -0.3) with length
    // 0.5, hence (0.8, -0.6); a distance of 10 moves the listener by 8 and -6.
    float v[3] = {r[1], -r[0], 0.0f};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (length > 0.0f) {
      v[0] /= length;
      v[1] /= length;
    } else {
      v[0] = v[1] = 0.0f;  // a camera looking straight up or down: no side offset
    }
    for (int i = 0; i < 3; ++i) {
      position[i] = e[i] + cameraDistance * v[i];
      // The sound system gets a point to look at, not a direction, so the viewing direction is
      // added to the position.
      lookAt[i] = position[i] + f[i];
    }
    if (sound) sound->SetListener(position, lookAt);
  }

  // Height above the ground (or the water) under the listener.
  m_centre = QTK::Point(Truncate(position[0] * 100.0f + 0.1f), Truncate(position[1] * 100.0f + 0.1f),
                        Truncate(position[2] * 100.0f + 0.1f));
  // Map units are hundredths of the camera's units: at z 12.5 over ground 450 the height is 12.5 -
  // 4.5 = 8. Without a view record the last position is used.
  const float height = position[2] - static_cast<float>(world->GetGroundHeight(m_centre)) * 0.01f;

  // Radius, and the roll-off in proportion to it. A line that falls below 0
  // holds at 0. While the radius is 0 the roll-off keeps its last value, and it
  // is scaled from the last radius above 0 when the radius grows again (so a
  // base radius of 0 never divides by 0, nor sticks the roll-off at 0).
  float newRadius = slope * height + intercept;
  // Written as a negation so that a NaN height also ends up as radius 0.
  if (!(newRadius > 0.0f)) newRadius = 0.0f;
  // With radii 50, 0 and 25 in successive updates, the second leaves the factor alone and the
  // third multiplies it by 25 / 50.
  const float from = radius > 0.0f ? radius : m_lastRadius;
  if (sound && from > 0.0f && newRadius > 0.0f)
    sound->SetRolloffFactor(sound->GetRolloffFactor() * newRadius / from);
  if (newRadius > 0.0f) m_lastRadius = newRadius;
  radius = newRadius;

  // Must come before the pause test: it keeps music and fades going while the game stands still.
  UpdateAttachedSounds(now, height);

  if (world->IsPaused()) {
    // Done on the first paused update only. The records become inactive, so after the pause the
    // objects in range are candidates again and resume at their elapsed time.
    if (!paused) StopObjectSounds();
    paused = true;
    lastUpdate = now;
    ++stats.updates;
    return;
  }
  paused = false;

  // Collect the objects in hearing range.
  Candidates candidates;
  std::vector<Candidate> found;
  m_objects.clear();
  world->EnumCircle(m_centre, Truncate(radius * 100.0f), 0, efVisible | efESO, m_objects);
  for (GameObject* object : m_objects) CollectObjectSounds(object, found);
  // An object can be found twice, in the circle and as an attachment of another one; the first
  // entry counts.
  for (const Candidate& c : found) candidates.Add(c.object, c.elapsed);

  // Looping sounds of the last update whose objects left the range stop.
  for (u32 channel : kept) {
    if (channel >= channels.size()) continue;
    ChannelRecord& record = channels[channel];
    // Runs before any candidate is removed below, so being absent here really means out of range,
    // silent or destroyed.
    if (!candidates.Contains(record.object)) {
      if (sound) sound->Stop(static_cast<i32>(channel));
      record.active = false;
    }
  }
  kept.clear();

  // Channels that play object sounds.
  for (size_t i = 0; i < channels.size(); ++i) {
    ChannelRecord& record = channels[i];
    if (!record.active || !record.object) continue;
    GameObject* object = record.object;
    const i32 channel = static_cast<i32>(i);
    StringId id;
    i32 start = 0;
    GetObjectSound(object, id, start);
    // For objects with a looping animation GetObjectSound moves the start to the current loop, so
    // each new loop counts as a change and lets the sound start afresh.
    const bool changed = id != record.id || start != record.startTime;
    if (!sound || !sound->IsPlaying(channel)) {
      // A changed sound stays a candidate and starts below. So does an ESO's, which makes it
      // repeat from the beginning for as long as the object is in range.
      if (!changed && !IsESO(object)) {
        // A one-shot sound finished: it does not start again from the map.
        candidates.Remove(object);
        ClearObjectSound(object);
      }
      record.active = false;
      continue;
    }
    if (!(world->GetPosition(object) == QTK::Point::Invalid())) {
      const QTK::Point p = world->GetVisualPos(object, world->GetClockTime(object));
      sound->SetPosition(channel, p.x * 0.01f, p.y * 0.01f, p.z * 0.01f);
    }
    i32 loopStart = -1;
    i32 loopEnd = -1;
    const ObjectSoundState* state = world->GetSoundState(object);
    // If the object has moved on to another sound, this channel plays an outdated one and goes
    // back to the default pair -1, -1.
    if (!changed && state) {
      loopStart = state->loopStart;
      loopEnd = state->loopEnd;
    }
    if (loopStart != record.loopStart || loopEnd != record.loopEnd) {
      sound->SetLoopRange(channel, loopStart, loopEnd);
      record.loopStart = loopStart;
      record.loopEnd = loopEnd;
    }
    ++stats.played[VoiceTypeOf(id)];
    // The channel already serves this object, so it must not start a second time. The removal has
    // to precede the Contains test, which would otherwise keep the channel out of kept.
    if (!changed) candidates.Remove(object);
    SoundEntryInfo info;
    // Only looping sounds are watched for leaving the range; one-shot sounds end by themselves.
    if (!candidates.Contains(object) && id != Silence() && sound->FindSound(id, info) && info.loops)
      kept.push_back(static_cast<u32>(i));
  }

  // Start the sounds of the remaining candidates, earliest first.
  std::set<StringId, IdLess> blocked;
  // The smallest elapsed time comes first, so when channels are scarce the most recently started
  // sounds get them, with ESO sounds (elapsed 0) at the front.
  for (const auto& [object, elapsed] : candidates.Sorted()) {
    StringId id;
    i32 start = 0;
    GetObjectSound(object, id, start);
    i32 loopStart = -1;
    i32 loopEnd = -1;
    if (const ObjectSoundState* state = world->GetSoundState(object)) {
      loopStart = state->loopStart;
      loopEnd = state->loopEnd;
    }
    if (id == Silence()) continue;
    const StringId voiceType = VoiceTypeOf(id);
    if (blocked.count(voiceType)) {
      ++stats.dropped[voiceType];
      continue;
    }
    i32 channel = -1;
    i32 result = kSoundNoSystem;
    if (sound) {
      // The elapsed time is passed as the offset, so a sound that comes into range late joins in
      // the middle.
      result = voiceType == RawSounds() ? sound->PlaySample(id.c_str(), voiceType, elapsed, loopStart, loopEnd, channel)
                                        : sound->PlaySound(id, elapsed, channel, loopStart, loopEnd);
    }
    if (result == kSoundPlayed && channel >= 0) {
      if (static_cast<size_t>(channel) >= channels.size()) continue;  // not a channel of ours
      // Storing the start as GetObjectSound gave it lets the next update recognise the sound as
      // unchanged.
      channels[static_cast<size_t>(channel)] = {true, object, id, start, loopStart, loopEnd};
      const QTK::Point p = world->GetVisualPos(object, world->GetClockTime(object));
      sound->SetPosition(channel, p.x * 0.01f, p.y * 0.01f, p.z * 0.01f);
      ++stats.played[voiceType];
    } else if (result == kSoundPlayed || result == kSoundNoSystem) {
      // Nothing is left to follow: the play gave no channel, the offset lay past the sample's end,
      // or there is no sound system. The state is released where the object's flags allow it.
      ClearObjectSound(object);
    } else if (result == kSoundNoChannel || result == kSoundDisabled) {
      // The object keeps its sound state, so the next update tries again with a larger offset.
      blocked.insert(voiceType);
      ++stats.dropped[voiceType];
    } else if (result == kSoundUnknown) {
      // The fault lies with this one id, so other sounds of the voice type may still start.
      ++stats.dropped[voiceType];
    }
  }

  lastUpdate = now;
  ++stats.updates;
}

// Takes each attached sound one step on: a stopped one fades and gives up its channel, a waiting
// one starts when its time has come, a playing one follows the camera height, and a finished one
// waits for its pause.
void Listener::UpdateAttachedSounds(i32 now, float height) {
  IListenerSound* sound = GetListenerSound();
  for (AttachedSound& a : attached) {
    StringId voiceType;
    SoundEntryInfo info;
    if (sound && sound->FindSound(a.id, info)) voiceType = info.voiceType;
    float attenuation = 1.0f;
    if (a.maxDistance > 0.0f) {
      // With height 30, a.height 10 and maxDistance 80, d is 20 and the attenuation 1 - 20 / 80 =
      // 0.75, so a voice type volume of 60 becomes 45. From a difference of 80 on it is 0.
      const float d = std::clamp(std::fabs(height - a.height), 0.0f, a.maxDistance);
      attenuation = 1.0f - d / a.maxDistance;
    }
    // Uses the sound link unchecked, so call it only where sound is known to be set.
    auto volume = [&]() { return Truncate(static_cast<float>(sound->GetVoiceTypeVolume(voiceType)) * attenuation); };

    if (a.stopped) {
      if (a.channel < 0) continue;
      if (sound && sound->IsPlaying(a.channel) && sound->GetVolume(a.channel) > 0) {
        // The remaining share of kFadeMs (0.0002 is 1 / 5000) scales the volume the channel has
        // now, so the steps compound. From 80 with 3960 ms left it drops to 63, and with 3920 ms
        // left to 49. Changing kFadeMs means changing the factor too.
        const i64 left = std::clamp<i64>(static_cast<i64>(a.time) - now, 0, kFadeMs);
        sound->SetVolume(a.channel, Truncate(static_cast<float>(sound->GetVolume(a.channel)) *
                                             (static_cast<float>(left) * 0.0002f)));
      } else {
        if (sound) sound->Stop(a.channel);
        // A channel of -1 marks the fade as done; later updates skip the sound until it is
        // resumed.
        a.channel = -1;
      }
      continue;
    }
    if (a.time > now) continue;
    if (a.channel < 0) {
      i32 channel = -1;
      i32 result = kSoundNoSystem;
      if (!a.sample.empty()) {
        if (sound) result = sound->PlaySample(a.sample, voiceType, 0, -1, -1, channel);
        // Cleared after one attempt, whatever its result, so the next start uses the sound entry.
        a.sample.clear();
      } else if (sound) {
        result = sound->PlaySound(a.id, 0, channel, -1, -1);
      }
      if (result != kSoundPlayed && result != kSoundNoSystem) {
        ++stats.dropped[voiceType];
        // Channel and time stay as they are, so the start is tried again at the next update.
        continue;
      }
      a.channel = channel;
      if (sound && channel >= 0) sound->SetVolume(channel, volume());
      ++stats.played[voiceType];
    } else if (sound && sound->IsPlaying(a.channel)) {
      sound->SetVolume(a.channel, volume());
      ++stats.played[voiceType];
    } else {
      // The play has ended. With now at 60000 and a pause of 5000 the next start is due at 65000.
      a.time = Clamp32(static_cast<i64>(now) + a.pause);
      a.channel = -1;
    }
  }
}

// Adds the object and, by recursion, everything attached to it, wherever those attachments are. A
// soundless object silences its whole subtree.
void Listener::CollectObjectSounds(GameObject* object, std::vector<Candidate>& candidates) {
  IListenerWorld* world = g_ListenerWorld;
  if (!object || (world->GetFlags(object) & gofSoundless)) return;
  StringId id;
  i32 start = 0;
  GetObjectSound(object, id, start);
  if (id != Silence()) {
    if (IsESO(object)) {
      // ESO sounds ignore the clock and start from the beginning.
      candidates.push_back({object, 0});
    } else {
      SoundEntryInfo info;
      IListenerSound* sound = GetListenerSound();
      const i64 offset = sound && sound->FindSound(id, info) ? info.offset : 0;
      // A game speed of 0 (or below) counts as the slowest speed there is.
      const i64 speed = std::max<i64>(world->GetGameSpeed(), 1);
      // Turns game time into real time: clock 5000, start 3000, offset 500 and speed 2000 give
      // 1500 * 1000 / 2000 = 750 ms. The product can exceed 32 bits.
      const i64 elapsed = (static_cast<i64>(world->GetClockTime(object)) - offset - start) * 1000 / speed;
      // A negative value means the sound is not due yet; the object is looked at again in the next
      // update.
      if (elapsed >= 0) candidates.push_back({object, Clamp32(elapsed)});
    }
  } else if (world->HasEntity(object)) {
    const i32 clock = world->GetClockTime(object);
    const StringId defaultSound = world->GetDefaultSound(object);
    if (!defaultSound.IsEmpty()) {
      SoundEntryInfo info;
      IListenerSound* sound = GetListenerSound();
      const i32 delay = sound && sound->FindSound(defaultSound, info) ? info.delay : 0;
      QTK::IRandomGenerator* random = QTK::GetRandomGenerator();
      const i32 wait = random && delay > 0 ? random->Random(delay) : 0;
      // Only sets the state; the object becomes a candidate in a later update, once the random
      // wait is over. When the sound has finished, ClearObjectSound frees the state and the object
      // comes back here for a new wait.
      world->PlaySound(object, defaultSound, Clamp32(static_cast<i64>(clock) + wait));
      // The flag makes GetObjectSound leave the start time alone and permits ClearObjectSound to
      // free the state.
      world->SetFlags(object, world->GetFlags(object) | kGofListenerSound);
    }
    std::string text;
    if (IsESO(object) && world->GetInstanceString(object, "idSound", text) && !text.empty()) {
      // Comes second, so an ESO's own sound takes the place of a default sound given just above.
      world->PlaySound(object, StringId(text.c_str()), clock);
      world->SetFlags(object, world->GetFlags(object) | kGofListenerSound);
    }
  }
  for (GameObject* attachedObject : world->GetAttaches(object)) CollectObjectSounds(attachedObject, candidates);
}

void Listener::GetObjectSound(GameObject* object, StringId& id, i32& startTime) {
  IListenerWorld* world = g_ListenerWorld;
  const i32 clock = world->GetClockTime(object);
  if (const ObjectSoundState* state = world->GetSoundState(object)) {
    id = state->id;
    startTime = state->startTime;
  } else {
    id = Silence();
    startTime = clock;
  }
  // Sounds given by the listener, or on animations that don't loop, keep their real start.
  if (world->GetFlags(object) & (kGofListenerSound | gofNoLoopAnim)) return;
  const i64 period = world->GetAnimDuration(object);
  if (period != 0) {
    // The start of the animation loop that runs now.
    startTime = Clamp32(startTime + ((static_cast<i64>(clock) - startTime) / period) * period);
  }
}

bool Listener::IsESO(GameObject* object) {
  u32 flags = 0;
  return g_ListenerWorld->GetEnumFlags(object, flags) && (flags & efESO) != 0;
}

void Listener::ClearObjectSound(GameObject* object) {
  IListenerWorld* world = g_ListenerWorld;
  const u32 flags = world->GetFlags(object);
  // Other states belong to a looping animation and must survive, as the sound is due again when
  // the next loop begins.
  if (flags & (kGofListenerSound | gofNoLoopAnim)) world->FreeSoundState(object);
  world->SetFlags(object, flags & ~kGofListenerSound);
}

// Attached sounds are appended while the statistics groups are replaced, so call it once per
// listener.
void ConfigureListener(Listener& listener, QTK::IIni& config) {
  const char* section = "Listener";
  auto text = [&](const char* key) {
    const char* value = config.GetString(section, key);
    return std::string(value ? value : "");
  };
  listener.cameraDistance = config.GetFloat(section, "CameraDistance");
  listener.SetRadiusLine(config.GetFloat(section, "Height1"), config.GetFloat(section, "Radius1"),
                         config.GetFloat(section, "Height2"), config.GetFloat(section, "Radius2"));
  const char* const prefixes[] = {"Music", "BattleMusic", "Wind"};
  for (const char* prefix : prefixes) {
    const std::string p = prefix;
    // Keys are the prefix plus a suffix, such as MusicSoundID or BattleMusicPause.
    const StringId id(text((p + "SoundID").c_str()).c_str());
    listener.AttachSound(id, config.GetFloat(section, (p + "Height").c_str()),
                         config.GetFloat(section, (p + "MaxDist").c_str()), config.GetInt(section, (p + "Pause").c_str()));
    // The music and the battle music stay silent until the scripts resume them.
    if (p != "Wind") {
      // Set directly on the entry just added: StopAttachedSound searches by id, would hit an
      // earlier entry with the same one, and would begin a fade.
      Listener::AttachedSound& last = listener.attached.back();
      last.stopped = true;
      last.channel = -1;
      last.time = 0;
    }
  }
  listener.stats.groups.clear();
  const std::string stats = text("Stats");
  // For "a, b" the separator is found at 1, giving "a", and the search goes on at 3 for "b". An
  // empty text gives no groups.
  for (size_t begin = 0; !stats.empty() && begin <= stats.size();) {
    const size_t end = stats.find(", ", begin);
    const std::string name = stats.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    listener.stats.groups.emplace_back(name.c_str());
    if (end == std::string::npos) break;
    begin = end + 2;
  }
}

}  // namespace ZMB
