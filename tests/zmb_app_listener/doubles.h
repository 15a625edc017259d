// Test doubles of the listener's links: a world of plain objects with a camera
// the test moves, and a sound link that records what the listener asks of it.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zmb/app/listener/appListener.h"

namespace ZMB::Test {

using QTK::i32;
using QTK::u32;
using QTK::StringId;

// Stands in for a game object by address alone. The listener holds the address as a GameObject
// pointer and hands it back through the world link, so an object must stay where it is while a
// listener still refers to it.
struct FakeObject {
  u32 flags = 0;
  bool hasMap = true;
  u32 enumFlags = efVisible;
  // Null means the object has no sound state. Play replaces the state and FreeSoundState drops it,
  // so a raw pointer taken from GetSoundState before either call dangles afterwards.
  std::unique_ptr<ObjectSoundState> sound;
  i32 clock = 0;  // the object's clock time
  i32 animDuration = 0;
  QTK::Point position{100, 200, 0};
  // Not owned. The attached objects are locals of the test and must outlive the updates that visit
  // them.
  std::vector<FakeObject*> attaches;
  bool entity = false;
  StringId defaultSound;
  std::string idSound;

  // The result is only a handle: no GameObject lives at this address, so it may be passed on and
  // compared but not dereferenced before Of has turned it back.
  GameObject* Handle() { return reinterpret_cast<GameObject*>(this); }
  // Start is a time on the object's own clock, not an offset into the sound: with clock 1000 and
  // start 900 the listener plays from 100. A loop range of -1, -1 stands for none.
  void Play(const char* id, i32 start, i32 loopStart = -1, i32 loopEnd = -1) {
    sound = std::make_unique<ObjectSoundState>();
    *sound = {StringId(id), start, loopStart, loopEnd};
  }
};

inline FakeObject* Of(GameObject* object) { return reinterpret_cast<FakeObject*>(object); }

class FakeWorld : public IListenerWorld {
 public:
  FakeWorld() {
    const float identity[kViewFloats] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(identity, identity + kViewFloats, view);
  }
  // Nine floats of orientation in three rows, then the eye at indices 9 to 11, then one last float
  // that is 1 in the records used here. SetEyeHeight writes index 11, the eye's z.
  static constexpr int kViewFloats = 13;

  // Puts the eye at the height above the ground (ground 0).
  void SetEyeHeight(float h) { view[11] = h; }

  i32 GetAdvancedTime() override { return now; }
  bool IsPaused() override { return paused; }
  i32 GetGameSpeed() override { return speed; }
  const float* GetViewRecord() override { return view; }
  i32 GetGroundHeight(const QTK::Point& point) override {
    lastCentre = point;
    return ground;
  }
  // The radius is recorded but does not filter: the test decides who is in range by filling
  // inRange. The expectations run on each call, so every test that updates with a world also
  // checks the masks the listener asks for. Objects are appended in list order and out is not
  // cleared.
  void EnumCircle(const QTK::Point& centre, i32 radius, u32 required, u32 any,
                  std::vector<GameObject*>& out) override {
    lastCentre = centre;
    lastRadius = radius;
    EXPECT_EQ(required, 0u);
    EXPECT_EQ(any, 0x408u);
    for (FakeObject* o : inRange) out.push_back(o->Handle());
  }
  u32 GetFlags(GameObject* o) override { return Of(o)->flags; }
  void SetFlags(GameObject* o, u32 flags) override { Of(o)->flags = flags; }
  ObjectSoundState* GetSoundState(GameObject* o) override { return Of(o)->sound.get(); }
  // Gives the object a state and plays nothing: the sound link's log stays untouched until the
  // listener itself starts the sound. The loop range falls back to -1, -1.
  void PlaySound(GameObject* o, StringId id, i32 start) override { Of(o)->Play(id.c_str(), start); }
  void FreeSoundState(GameObject* o) override { Of(o)->sound.reset(); }
  i32 GetClockTime(GameObject* o) override { return Of(o)->clock; }
  i32 GetAnimDuration(GameObject* o) override { return Of(o)->animDuration; }
  QTK::Point GetPosition(GameObject* o) override { return Of(o)->position; }
  QTK::Point GetVisualPos(GameObject* o, i32) override { return Of(o)->position; }
  // The flags are written even when the result is false, so a caller has to look at the result
  // first.
  bool GetEnumFlags(GameObject* o, u32& flags) override {
    flags = Of(o)->enumFlags;
    return Of(o)->hasMap;
  }
  // Returns direct attachments only; going deeper is up to the caller.
  std::vector<GameObject*> GetAttaches(GameObject* o) override {
    std::vector<GameObject*> list;
    for (FakeObject* a : Of(o)->attaches) list.push_back(a->Handle());
    return list;
  }
  bool HasEntity(GameObject* o) override { return Of(o)->entity; }
  StringId GetDefaultSound(GameObject* o) override { return Of(o)->defaultSound; }
  // An empty idSound reads as a missing property: the result is false and out keeps its old value.
  bool GetInstanceString(GameObject* o, const char* name, std::string& out) override {
    if (std::string(name) != "idSound" || Of(o)->idSound.empty()) return false;
    out = Of(o)->idSound;
    return true;
  }

  // Advances every object's clock along with the session.
  void Advance(i32 ms, std::initializer_list<FakeObject*> objects) {
    // Only the listed objects move. With an empty list the session runs on while the object clocks
    // stand still, which lets a test tell which of the two clocks the listener used.
    now += ms;
    for (FakeObject* o : objects) o->clock += ms;
  }

  i32 now = 1000;
  bool paused = false;
  i32 speed = 1000;
  i32 ground = 0;
  float view[kViewFloats];
  std::vector<FakeObject*> inRange;
  QTK::Point lastCentre;
  // Stays -1 until the first EnumCircle, so a recorded radius of 0 can be told from no query at
  // all.
  i32 lastRadius = -1;
};

// A sound system with a fixed number of channels, shared by all voice types
// up to a per-type limit, whose channels play until the test ends them.
class RecordingSound : public IListenerSound {
 public:
  struct Channel {
    bool playing = false;
    i32 volume = 100;
    StringId id;
    std::string sample;
    StringId voiceType;
    i32 offset = 0;
    i32 loopStart = -1, loopEnd = -1;
    float position[3] = {0, 0, 0};
    int stops = 0;
  };
  struct Entry {
    SoundEntryInfo info;
  };

  explicit RecordingSound(i32 count = 8) : channels(static_cast<size_t>(count)) {}

  void Define(const char* id, const char* voiceType, bool loops = false, i32 delay = 0, i32 offset = 0) {
    SoundEntryInfo info;
    info.loops = loops;
    info.voiceType = StringId(voiceType);
    info.delay = delay;
    info.offset = offset;
    // The map compares pointers, not text. It works as long as equal StringIds return the same
    // c_str, so keys here and in volumes and limits must come from a StringId and not from a bare
    // literal.
    entries[StringId(id).c_str()] = info;
  }

  i32 GetChannelCount() override { return static_cast<i32>(channels.size()); }
  float GetRolloffFactor() override { return rolloff; }
  void SetRolloffFactor(float f) override {
    rolloff = f;
    log.push_back("rolloff");
  }
  // A voice type without a volume set by the test is silent, not loud, so a test that checks
  // loudness has to fill volumes first.
  i32 GetVoiceTypeVolume(StringId type) override {
    auto it = volumes.find(type.c_str());
    return it == volumes.end() ? 0 : it->second;
  }
  bool FindSound(StringId id, SoundEntryInfo& info) override {
    auto it = entries.find(id.c_str());
    if (it == entries.end()) return false;
    info = it->second;
    return true;
  }
  // The attempt is logged before its outcome is known, so refused and unknown sounds count in
  // CountPlays too. The id "silence" reports success and leaves the channel at -1: a played sound
  // need not have a channel.
  i32 PlaySound(StringId id, i32 offset, i32& channel, i32 loopStart, i32 loopEnd) override {
    channel = -1;
    log.push_back(std::string("play ") + id.c_str() + "@" + std::to_string(offset));
    if (id == StringId("silence")) return kSoundPlayed;
    SoundEntryInfo info;
    if (!FindSound(id, info)) return kSoundUnknown;
    return Start(id, "", info.voiceType, offset, loopStart, loopEnd, channel);
  }
  // Needs no entry, because the caller names the voice type. The channel gets an empty id, so
  // ChannelOf cannot find a sample by its file name.
  i32 PlaySample(const std::string& file, StringId type, i32 offset, i32 loopStart, i32 loopEnd,
                 i32& channel) override {
    channel = -1;
    log.push_back("sample " + file + "@" + std::to_string(offset));
    return Start(StringId(), file, type, offset, loopStart, loopEnd, channel);
  }
  bool IsPlaying(i32 c) override { return Valid(c) && channels[c].playing; }
  // Counts each call on a valid channel, also when it is already idle, so a repeated stop shows up
  // in stops.
  void Stop(i32 c) override {
    if (!Valid(c)) return;
    channels[c].playing = false;
    ++channels[c].stops;
  }
  i32 GetVolume(i32 c) override { return Valid(c) ? channels[c].volume : 0; }
  void SetVolume(i32 c, i32 v) override {
    if (Valid(c)) channels[c].volume = v;
  }
  void SetPosition(i32 c, float x, float y, float z) override {
    if (!Valid(c)) return;
    channels[c].position[0] = x;
    channels[c].position[1] = y;
    channels[c].position[2] = z;
  }
  void SetListener(const float p[3], const float l[3]) override {
    std::copy(p, p + 3, listener);
    std::copy(l, l + 3, lookAt);
  }
  void SetLoopRange(i32 c, i32 s, i32 e) override {
    if (!Valid(c)) return;
    channels[c].loopStart = s;
    channels[c].loopEnd = e;
    log.push_back("loop " + std::to_string(c));
  }

  // The channel that plays the id, or -1.
  i32 ChannelOf(const char* id) const {
    for (size_t i = 0; i < channels.size(); ++i)
      if (channels[i].playing && channels[i].id == StringId(id)) return static_cast<i32>(i);
    return -1;
  }
  // Counts log lines that begin with the prefix. "play" takes in every play by id but no "sample"
  // line, and "play shot@100" would also match an offset of 1000.
  int CountPlays(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : log) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  std::vector<Channel> channels;
  std::map<const char*, SoundEntryInfo> entries;
  std::map<const char*, i32> volumes;
  std::map<const char*, i32> limits;  // per voice type: channels it may use (none: all)
  std::vector<std::string> log;
  float rolloff = 1.0f;
  float listener[3] = {0, 0, 0};
  float lookAt[3] = {0, 0, 0};
  bool disabled = false;

 private:
  bool Valid(i32 c) const { return c >= 0 && static_cast<size_t>(c) < channels.size(); }
  // Refuses in a fixed order: the whole system disabled, then the voice type at its limit, then no
  // idle channel. On refusal the channel keeps the -1 its callers have set. A limit of 0 refuses
  // the type outright, since 0 in use already reaches it.
  i32 Start(StringId id, const std::string& file, StringId type, i32 offset, i32 ls, i32 le, i32& channel) {
    if (disabled) return kSoundDisabled;
    auto limit = limits.find(type.c_str());
    int used = 0;
    for (const Channel& c : channels) used += c.playing && c.voiceType == type;
    if (limit != limits.end() && used >= limit->second) return kSoundNoChannel;
    for (size_t i = 0; i < channels.size(); ++i) {
      if (channels[i].playing) continue;
      // The reset below gives the channel fresh defaults, such as volume 100; the stop count is
      // carried over so that it covers the channel's whole life.
      const int stops = channels[i].stops;
      channels[i] = Channel();
      channels[i].stops = stops;
      channels[i].playing = true;
      channels[i].id = id;
      channels[i].sample = file;
      channels[i].voiceType = type;
      channels[i].offset = offset;
      channels[i].loopStart = ls;
      channels[i].loopEnd = le;
      channel = static_cast<i32>(i);
      return kSoundPlayed;
    }
    return kSoundNoChannel;
  }
};

// Installs the doubles as the listener's links for one test.
class ListenerTest : public ::testing::Test {
 protected:
  // Has to run before a Listener is constructed, because the listener sizes its channel records
  // from the sound link. Tests therefore create it in their body and not as a fixture member.
  void SetUp() override {
    g_ListenerWorld = &world;
    g_ListenerSound = &sound;
  }
  // The doubles die with the fixture, so the global links must not outlast them.
  void TearDown() override {
    g_ListenerWorld = nullptr;
    g_ListenerSound = nullptr;
  }
  // Uses find because the listener is const; a voice type that was never counted reads as 0.
  i32 Played(const char* type, const Listener& l) const {
    auto it = l.stats.played.find(StringId(type));
    return it == l.stats.played.end() ? 0 : it->second;
  }
  i32 Dropped(const char* type, const Listener& l) const {
    auto it = l.stats.dropped.find(StringId(type));
    return it == l.stats.dropped.end() ? 0 : it->second;
  }

  FakeWorld world;
  RecordingSound sound;
};

}  // namespace ZMB::Test
