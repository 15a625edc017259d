// The sound system against the recording back-end: configuration, result codes,
// channel choice, volumes, flags, loop points, queries and the guarded forms.
#include <fstream>
#include <iterator>
#include <thread>

#include "qtk/sys/math/crRandom.h"
#include "qtk/sys/sound/sndRecordingLib.h"
#include "sound_support.h"

using namespace QTK;

namespace {

// Runs the sound system against a back-end that records its calls, so that a test can check both
// the result handed to the caller and what reached the back-end. SetUp only writes the
// configuration and the descriptions; Create then builds the system, which reads them. Tests call
// the system's methods through System() or the global functions, and steer the back-end through
// rec by naming missing files, giving lengths and ending sounds.
const char* kConfig = R"(<sound>
  <sound-conf enable="1" max_channels="8" rolloff_factor="0.5"/>
  <type id="Fx" channels="2" volume="80" enable="1" positional="1"/>
  <type id="Music" channels="2" volume="150" enable="1" replace="1" stereo="1"/>
  <type id="Off" channels="1" volume="-5" enable="0"/>
  <type id="Fx" channels="3" volume="10" enable="1"/>
  <type id="RawSounds" channels="2" volume="100" enable="1"/>
  <type channels="5"/>
  <sounds path="Sounds"/>
</sound>)";

// No sound system exists until a test calls Create, which lets the same fixture serve the tests
// that need none or that expect creation to fail.
class SoundSystem : public SoundTest::MemFsTest {
 protected:
  void SetUp() override {
    MemFsTest::SetUp();
    fs->WriteFile("Data/sound.xml", kConfig);
    fs->WriteFile("Sounds/boom.xml",
                  R"(<sound type="Fx" offset="10" delay="20"><sample file="a.wav" frequency="1"/></sound>)");
    fs->WriteFile("Sounds/sub/Music.XML",
                  R"(<sound type="Music" looping="1"><sample file="m.ogg" frequency="3"/></sound>)");
    // The only choice here is silence, so this sound never yields a sample.
    fs->WriteFile("Sounds/quiet.xml", R"(<sound type="Fx"><silence frequency="5"/></sound>)");
    fs->WriteFile("Sounds/off.xml", R"(<sound type="Off"><sample file="o.wav" frequency="1"/></sound>)");
    fs->WriteFile("Sounds/notype.xml", R"(<sound><sample file="n.wav" frequency="1"/></sound>)");
    fs->WriteFile("Sounds/alias.xml", R"(<sound ref="boom"/>)");
  }
  // A null config keeps the file already in place. Calling this again replaces the system and its
  // back-end, and rec then points to the new one, so pointers taken from the old one must not be
  // used.
  void Create(const char* config = nullptr) {
    if (config) fs->WriteFile("Data/sound.xml", config);
    rec = new CRecordingSoundLib();
    CreateSoundSystem(rec, &window);
  }
  CSoundSystem& System() { return *GetSoundSystem(); }

  CRecordingSoundLib* rec = nullptr;  // owned by the sound system
  // Only its address matters: it stands for the window handle that is passed through to the
  // back-end's Init.
  int window = 0;
};

TEST_F(SoundSystem, ConfigurationGivesVoiceTypesTheirRanges) {
  Create();
  ASSERT_TRUE(IsSoundSystemCreated());
  EXPECT_EQ(rec->initChannels, 8);
  EXPECT_EQ(rec->initWindow, &window);
  EXPECT_FLOAT_EQ(rec->rolloffFactor, 0.5f);
  EXPECT_EQ(GetMaxSoundChannels(), 8);
  EXPECT_FLOAT_EQ(GetSoundRolloffFactor(), 0.5f);
  EXPECT_EQ(GetVoiceTypes().size(), 4u);  // the duplicate and the id-less type are ignored

  struct Row {
    const char* id;
    // Ranges follow each other in file order: Fx has 0 and 1, Music 2 and 3, Off 4 although it is
    // disabled, RawSounds 5 and 6. Had the second "Fx" counted, the later ranges would have moved.
    i32 first, count, volume;
    bool enabled, replace, positional, stereo;
  } rows[] = {
      {"Fx", 0, 2, 80, true, false, true, false},
      {"Music", 2, 2, 100, true, true, false, true},
      {"Off", 4, 1, 0, false, false, false, false},
      {"RawSounds", 5, 2, 100, true, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    VoiceType* type = System().FindVoiceType(StringId(row.id));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->firstChannel, row.first);
    EXPECT_EQ(type->channelCount, row.count);
    // Volumes are held within 0 to 100: the 150 of Music becomes 100 and the -5 of Off becomes 0.
    EXPECT_EQ(type->configuredVolume, row.volume);
    EXPECT_EQ(type->currentVolume, row.volume);
    EXPECT_EQ(type->enabled, row.enabled);
    EXPECT_EQ(type->replace, row.replace);
    EXPECT_EQ(type->positional, row.positional);
    EXPECT_EQ(type->stereo, row.stereo);
    EXPECT_EQ(GetVoiceTypeDefaultVolume(StringId(row.id)), row.volume);
  }
}

TEST_F(SoundSystem, ResultCodesOfThePlayOperations) {
  Create();
  rec->missing.push_back("gone.wav");
  // An offset equal to the length is already past the end: 500 is declined with 2, while 499 still
  // plays.
  rec->lengths["short.wav"] = 500;
  // The rows share one system and their order counts. "b.wav" keeps channel 5 busy, the declined
  // plays take nothing, and so the last row gets channel 6.
  struct Row {
    const char* what;
    const char* sound;   // played by name when set
    const char* sample;  // else played as a sample of the type
    const char* type;
    i32 offset;
    // 0 means started or silence, 2 an offset past the end, 3 sound switched off, 4 something
    // unknown or a file that did not open.
    i32 result;
    // -1 whenever nothing was started. For a result of 0 this is what tells silence from a playing
    // sound.
    i32 channel;
  } rows[] = {
      {"named sound", "boom", nullptr, nullptr, 0, 0, 0},
      {"silence by name", "silence", nullptr, nullptr, 0, 0, -1},
      {"unknown name", "nothing", nullptr, nullptr, 0, 4, -1},
      {"sound without a type", "notype", nullptr, nullptr, 0, 4, -1},
      {"disabled type", "off", nullptr, nullptr, 0, 3, -1},
      {"sample on a type", nullptr, "b.wav", "RawSounds", 0, 0, 5},
      {"unknown type", nullptr, "b.wav", "Nope", 0, 4, -1},
      {"file not opened", nullptr, "gone.wav", "RawSounds", 0, 4, -1},
      {"offset past the end", nullptr, "short.wav", "RawSounds", 500, 2, -1},
      {"offset inside", nullptr, "short.wav", "RawSounds", 499, 0, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A value no play returns, so a result that leaves the channel unwritten shows up.
    i32 channel = 99;
    i32 result = row.sound ? System().PlaySound(StringId(row.sound), row.offset, &channel)
                           : System().PlaySample(row.sample, StringId(row.type), row.offset, &channel);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(channel, row.channel);
  }
}

TEST_F(SoundSystem, SoundSwitchedOffGlobally) {
  // The "enable" attribute is missing from sound-conf, which leaves sound off even though the type
  // itself is enabled.
  Create(R"(<s><sound-conf max_channels="4"/><type id="Fx" channels="2" enable="1"/></s>)");
  i32 channel = 7;
  EXPECT_FALSE(System().IsEnabled());
  EXPECT_EQ(System().PlaySample("a.wav", StringId("Fx"), 0, &channel), 3);
  EXPECT_EQ(channel, -1);
  // The refusal comes before the back-end is asked to play.
  EXPECT_EQ(rec->Count("Play"), 0u);
}

TEST_F(SoundSystem, ChannelChoiceAndReplacing) {
  Create();
  i32 channel = -1;
  StringId fx("Fx"), music("Music");
  ASSERT_EQ(System().PlaySample("a.wav", fx, 0, &channel), 0);
  EXPECT_EQ(channel, 0);
  ASSERT_EQ(System().PlaySample("b.wav", fx, 0, &channel), 0);
  EXPECT_EQ(channel, 1);
  // Both busy, no replacing.
  rec->ClearCalls();
  EXPECT_EQ(System().PlaySample("c.wav", fx, 0, &channel), 1);
  EXPECT_EQ(channel, -1);
  // The system finds both channels busy by itself and does not try the file.
  EXPECT_EQ(rec->Count("Play"), 0u);
  // A freed channel is found again, the lowest first.
  rec->SetPlaying(1, false);
  ASSERT_EQ(System().PlaySample("c.wav", fx, 0, &channel), 0);
  EXPECT_EQ(channel, 1);

  // A replacing type takes its first channel, even when the second started earlier.
  ASSERT_EQ(System().PlaySample("m1.ogg", music, 0, &channel), 0);
  EXPECT_EQ(channel, 2);
  ASSERT_EQ(System().PlaySample("m2.ogg", music, 0, &channel), 0);
  EXPECT_EQ(channel, 3);
  rec->SetPlaying(2, false);
  ASSERT_EQ(System().PlaySample("m3.ogg", music, 0, &channel), 0);
  EXPECT_EQ(channel, 2);
  // Channels 2 and 3 are both busy again. "m2.ogg" on 3 is the older sound, yet the first channel
  // is the one replaced.
  ASSERT_EQ(System().PlaySample("m4.ogg", music, 0, &channel), 0);
  EXPECT_EQ(channel, 2);
  EXPECT_EQ(rec->channels[2].file, "m4.ogg");
  EXPECT_EQ(rec->channels[3].file, "m2.ogg");

  // A replacing play that fails leaves the first channel's sound playing.
  rec->missing.push_back("gone.ogg");
  rec->lengths["short.ogg"] = 100;
  EXPECT_EQ(System().PlaySample("gone.ogg", music, 0, &channel), 4);
  EXPECT_EQ(System().PlaySample("short.ogg", music, 100, &channel), 2);
  EXPECT_EQ(channel, -1);
  // The old sound may end only once the back-end has accepted the new one. Stopping the channel
  // beforehand would leave silence after a failed play.
  EXPECT_TRUE(rec->channels[2].playing);
  EXPECT_EQ(rec->channels[2].file, "m4.ogg");
}

TEST_F(SoundSystem, FlagsOffsetsAndLoopPointsReachTheBackEnd) {
  Create();
  rec->lengths["m.ogg"] = 2000;
  i32 channel = -1;
  // Music: stereo, looping sound; offset wraps in the back-end.
  ASSERT_EQ(System().PlaySound(StringId("Music"), 2500, &channel, 100, 900), 0);
  auto play = rec->CallsOf("Play").back();
  EXPECT_EQ(play.channel, 2);
  EXPECT_EQ(play.file, "m.ogg");
  // The numbers are the offset, the flags and the two loop points. The offset arrives unwrapped,
  // since the system does not know the sample's length.
  EXPECT_EQ(play.ints, (std::vector<i32>{2500, kSoundStereo | kSoundLooping, 100, 900}));
  // 2500 wrapped by the length of 2000 leaves 500.
  EXPECT_EQ(rec->channels[2].startOffset, 500);
  // Fx: positional, not looping; the default loop points are -1 and -1.
  ASSERT_EQ(System().PlaySound(StringId("boom"), 0, &channel), 0);
  play = rec->CallsOf("Play").back();
  // The description of "boom" has an offset of 10, but playing does not add it. Callers read it
  // with GetSoundOffset and pass it themselves.
  EXPECT_EQ(play.ints, (std::vector<i32>{0, kSoundPositional, -1, -1}));
  // A sample never loops by itself.
  ASSERT_EQ(System().PlaySample("r.wav", StringId("RawSounds"), -20, &channel, 5, 6), 0);
  // A negative offset is handed on unchanged as well.
  play = rec->CallsOf("Play").back();
  EXPECT_EQ(play.ints, (std::vector<i32>{-20, 0, 5, 6}));
}

TEST_F(SoundSystem, VolumesOfVoiceTypes) {
  Create();
  StringId fx("Fx");
  i32 channel = -1;
  ASSERT_EQ(System().PlaySound(StringId("boom"), 0, &channel), 0);
  EXPECT_EQ(rec->channels[channel].volume, 80);
  SetVoiceTypeVolume(fx, 30);
  EXPECT_EQ(GetVoiceTypeVolume(fx), 30);
  EXPECT_EQ(GetVoiceTypeDefaultVolume(fx), 80);
  EXPECT_EQ(rec->channels[0].volume, 80);  // only later sounds take it
  // The first "boom" still holds channel 0, so this one starts on channel 1 and takes the new
  // volume.
  ASSERT_EQ(System().PlaySound(StringId("boom"), 0, &channel), 0);
  EXPECT_EQ(channel, 1);
  EXPECT_EQ(rec->channels[1].volume, 30);
  // The volume is set even when the back-end declines.
  rec->missing.push_back("gone.wav");
  // Frees a channel, as otherwise the next play would end with 1 before it reached the back-end.
  rec->SetPlaying(0, false);
  EXPECT_EQ(System().PlaySample("gone.wav", fx, 0, &channel), 4);
  EXPECT_EQ(rec->CallsOf("SetVolume").back().channel, 0);
  // Unknown types.
  SetVoiceTypeVolume(StringId("Nope"), 50);
  EXPECT_EQ(GetVoiceTypeVolume(StringId("Nope")), 0);
  EXPECT_EQ(GetVoiceTypeDefaultVolume(StringId("Nope")), 0);

  // Reload stops every channel and brings back the configured volumes.
  rec->ClearCalls();
  ReloadSounds();
  // One stop for each of the 8 channels, whether it was playing or not. The device stays open,
  // hence no second Init.
  EXPECT_EQ(rec->Count("Stop"), 8u);
  EXPECT_EQ(rec->Count("Init"), 0u);
  EXPECT_EQ(rec->Count("SetRolloffFactor"), 1u);
  // The 30 set above is lost in favour of the configured 80.
  EXPECT_EQ(GetVoiceTypeVolume(fx), 80);
  EXPECT_TRUE(IsSoundValid(StringId("boom")));
}

TEST_F(SoundSystem, SilenceTouchesNothing) {
  Create();
  // Drops the calls made during creation, so that the list below holds only what the plays cause.
  rec->ClearCalls();
  i32 channel = 5;
  EXPECT_EQ(System().PlaySound(StringId("silence"), 0, &channel), 0);
  EXPECT_EQ(channel, -1);
  // The built-in "silence" is answered without a single back-end call, not even a question about
  // free channels.
  EXPECT_TRUE(rec->calls.empty());
  // A sound whose choice falls on silence asks which channel is free and stops there.
  EXPECT_EQ(System().PlaySound(StringId("quiet"), 0, &channel), 0);
  EXPECT_EQ(channel, -1);
  EXPECT_EQ(rec->Count("Play"), 0u);
  EXPECT_EQ(rec->Count("SetVolume"), 0u);
  EXPECT_EQ(rec->Count("Stop"), 0u);
}

TEST_F(SoundSystem, QueriesOnSounds) {
  Create();
  // "silence" is valid without any description file. Unknown names answer with false, 0 and an
  // empty type rather than with an error.
  struct Row {
    const char* name;
    bool valid, looping;
    i32 delay, offset;
    const char* type;
  } rows[] = {
      {"boom", true, false, 20, 10, "Fx"},
      {"alias", true, false, 20, 10, "Fx"},
      {"Music", true, true, 0, 0, "Music"},
      {"silence", true, false, 0, 0, ""},
      {"nothing", false, false, 0, 0, ""},
      {"music", false, false, 0, 0, ""},  // names are case-sensitive
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StringId name(row.name);
    EXPECT_EQ(IsSoundValid(name), row.valid);
    EXPECT_EQ(IsSoundLooping(name), row.looping);
    EXPECT_EQ(GetSoundDelay(name), row.delay);
    EXPECT_EQ(GetSoundOffset(name), row.offset);
    EXPECT_EQ(GetSoundVoiceType(name), StringId(row.type));
  }
  // A reference shares the object and does not copy it.
  EXPECT_EQ(System().FindSound(StringId("alias")).Get(), System().FindSound(StringId("boom")).Get());
}

TEST_F(SoundSystem, ChannelForwardersAndListener) {
  Create();
  i32 channel = -1;
  ASSERT_EQ(System().PlaySound(StringId("boom"), 0, &channel), 0);
  EXPECT_TRUE(IsChannelPlaying(channel));
  // A started channel counts as playing but stays paused until the next update releases it.
  EXPECT_TRUE(rec->channels[channel].paused);
  UpdateSounds(1234);
  EXPECT_EQ(System().GetLastUpdate(), 1234);
  EXPECT_FALSE(rec->channels[channel].paused);
  SetChannelVolume(channel, 40);
  EXPECT_EQ(GetChannelVolume(channel), 40);
  SetChannelLoopPoints(channel, 10, 20);
  EXPECT_EQ(rec->channels[channel].loopEnd, 20);
  const float pos[3] = {1, 2, 3}, look[3] = {4, 5, 6};
  SetChannelPosition(channel, pos);
  EXPECT_EQ(rec->channels[channel].position[2], 3.0f);
  SetSoundListener(pos, look);
  // The listener's position fills the first three numbers and the point looked at the next three,
  // so index 3 is look[0].
  EXPECT_EQ(rec->listener[3], 4.0f);
  rec->lengths["x.wav"] = 777;
  EXPECT_EQ(GetSampleLengthMs("x.wav"), 777);
  SetSoundRolloffFactor(2.0f);
  EXPECT_FLOAT_EQ(GetSoundRolloffFactor(), 2.0f);
  // The factor is both kept by the system and passed on to the back-end.
  EXPECT_FLOAT_EQ(rec->rolloffFactor, 2.0f);
  StopChannel(channel);
  EXPECT_FALSE(IsChannelPlaying(channel));
}

TEST_F(SoundSystem, GuardedFormsWithoutASoundSystem) {
  // The global functions must work before Create and after destruction. Each then gives a neutral
  // answer: false, 0, an empty list or no effect.
  ASSERT_FALSE(IsSoundSystemCreated());
  i32 channel = 3;
  const float p[3] = {0, 0, 0};
  // Without a system the plays return 2, and the channel is still reset to -1.
  EXPECT_EQ(PlaySound(StringId("boom"), 0, &channel), 2);
  EXPECT_EQ(channel, -1);
  channel = 3;
  EXPECT_EQ(PlaySample("a.wav", StringId("Fx"), 0, &channel), 2);
  EXPECT_EQ(channel, -1);
  // Even the built-in silence needs a system to be valid.
  EXPECT_FALSE(IsSoundValid(StringId("silence")));
  EXPECT_FALSE(IsSoundLooping(StringId("boom")));
  EXPECT_EQ(GetSoundDelay(StringId("boom")), 0);
  EXPECT_EQ(GetSoundOffset(StringId("boom")), 0);
  EXPECT_TRUE(GetSoundVoiceType(StringId("boom")).IsEmpty());
  EXPECT_TRUE(GetVoiceTypes().empty());
  EXPECT_EQ(GetVoiceTypeVolume(StringId("Fx")), 0);
  EXPECT_EQ(GetVoiceTypeDefaultVolume(StringId("Fx")), 0);
  EXPECT_FALSE(IsChannelPlaying(0));
  EXPECT_EQ(GetChannelVolume(0), 0);
  EXPECT_EQ(GetSampleLengthMs("a.wav"), 0);
  EXPECT_EQ(GetSoundRolloffFactor(), 0.0f);
  EXPECT_EQ(GetMaxSoundChannels(), 0);
  // These calls return nothing, so the test is that they come back without touching a system and
  // without creating one.
  ReloadSounds();
  UpdateSounds(1);
  StopChannel(0);
  SetChannelVolume(0, 1);
  SetChannelLoopPoints(0, 1, 2);
  SetChannelPosition(0, p);
  SetSoundListener(p, p);
  SetVoiceTypeVolume(StringId("Fx"), 1);
  SetSoundRolloffFactor(1.0f);
  EXPECT_FALSE(IsSoundSystemCreated());
}

TEST_F(SoundSystem, CreationReplacesAndDestroysBackEnds) {
  bool firstGone = false;
  Create();
  rec->destroyedFlag = &firstGone;
  // The second Create destroys the first back-end and redirects rec, so the next flag is set on
  // the new one.
  Create();
  EXPECT_TRUE(firstGone);
  bool secondGone = false;
  rec->destroyedFlag = &secondGone;
  DestroySoundSystem();
  EXPECT_TRUE(secondGone);
  EXPECT_FALSE(IsSoundSystemCreated());
  DestroySoundSystem();  // nothing when none exists
}

TEST_F(SoundSystem, MissingConfigurationFailsCreation) {
  fs->Delete("Data/sound.xml");
  bool gone = false;
  auto* lib = new CRecordingSoundLib();
  lib->destroyedFlag = &gone;
  // The system owns the back-end from the moment of the call. It is deleted even when creation
  // throws, and the caller must not delete it again.
  EXPECT_THROW(CreateSoundSystem(lib, nullptr), FS::Exception);
  EXPECT_FALSE(IsSoundSystemCreated());
  EXPECT_TRUE(gone);
}

TEST_F(SoundSystem, BadConfigurationKeepsWhatWasRead) {
  struct Row {
    const char* what;
    const char* config;
    const char* logged;
    // The types read before the error. In both rows reading stops there, so "B" is absent although
    // in the second row its element is well formed.
    std::vector<const char*> types;
  } rows[] = {
      {"malformed XML",
       R"(<s><sound-conf enable="1" max_channels="4"/><type id="A" channels="1" enable="1"/><type id="B" </s>)",
       "Error parsing Data/sound.xml: (1 : ", {"A"}},
      {"missing sound folder",
       R"(<s><sound-conf enable="1" max_channels="4"/><type id="A" channels="1" enable="1"/>)"
       R"(<sounds path="NoSuchFolder"/><type id="B" channels="1" enable="1"/></s>)",
       "Unspecified error while parsing Data/sound.xml file: ", {"A"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows share one log, and a line from the first must not satisfy the second.
    SoundTest::Log().clear();
    Create(row.config);
    EXPECT_TRUE(Logged(row.logged)) << (SoundTest::Log().empty() ? "" : SoundTest::Log()[0]);
    EXPECT_EQ(GetVoiceTypes().size(), row.types.size());
    for (const char* id : row.types) EXPECT_NE(System().FindVoiceType(StringId(id)), nullptr);
    // The back-end is still initialised with what was read: sound-conf came before the error.
    EXPECT_EQ(rec->initChannels, 4);
  }
}

TEST_F(SoundSystem, OutOfRangeAndHugeConfigurationsStaySafe) {
  // Ranges past the back-end's channels, negative counts and an absurd maximum.
  Create(R"(<s><sound-conf enable="1" max_channels="2000000000"/>
           <type id="Neg" channels="-5" enable="1" replace="1"/>
           <type id="A" channels="3" enable="1" replace="1"/></s>)");
  // The absurd maximum is cut to the limit before it can size the channel list.
  EXPECT_LE(static_cast<i32>(rec->channels.size()), kSoundChannelLimit);
  VoiceType* a = System().FindVoiceType(StringId("A"));
  ASSERT_NE(a, nullptr);
  // The count of -5 is taken as none. Added as it stands, it would have moved A's range below 0.
  EXPECT_EQ(a->firstChannel, 0);
  i32 channel = -1;
  // "Neg" may replace, but it has no channel of its own. Its first channel number, 0, belongs to A
  // and must not be taken.
  EXPECT_EQ(System().PlaySample("x.wav", StringId("Neg"), 0, &channel), 1);
  EXPECT_EQ(channel, -1);
  // No configuration element at all: no channels.
  Create("<s/>");
  // -1 is what Init gets when no element gave a maximum.
  EXPECT_EQ(rec->initChannels, -1);
  EXPECT_TRUE(rec->channels.empty());
}

TEST_F(SoundSystem, UpdatesAndPlaysFromTwoThreads) {
  Create();
  // One thread updates while the other plays, stops and queries through the same global functions.
  std::thread logic([] {
    for (int i = 0; i < 2000; ++i) UpdateSounds(i);
  });
  for (int i = 0; i < 2000; ++i) {
    i32 channel = -1;
    PlaySound(StringId("boom"), 0, &channel);
    // Frees the channel for the next round. Without this the two channels of Fx would fill up and
    // the later plays would only be refused.
    if (channel >= 0) StopChannel(channel);
    IsSoundValid(StringId("alias"));
  }
  // The other thread must have ended before its count is read and before TearDown destroys the
  // system.
  logic.join();
  EXPECT_EQ(rec->updates, 2000);
}

}  // namespace

namespace {

// The demo data tree's configuration reads without errors.
TEST_F(SoundSystem, DemoDataConfiguration) {
  // This reads the real file from disk. Create then copies its text into the in-memory file
  // system, where the descriptions are still those of SetUp.
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/data/Data/sound.xml");
  ASSERT_TRUE(in.good());
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Create(text.c_str());
  EXPECT_TRUE(SoundTest::Log().empty());
  EXPECT_TRUE(System().IsEnabled());
  VoiceType* raw = System().FindVoiceType(SoundIds::RawSounds);
  ASSERT_NE(raw, nullptr);
  // The first channel plus the count is one past the last, so it may equal the maximum. Beyond it,
  // a type would claim channels the back-end does not have.
  EXPECT_LE(raw->firstChannel + raw->channelCount, System().GetMaxChannels());
  for (StringId id : System().GetVoiceTypes()) {
    VoiceType* type = System().FindVoiceType(id);
    EXPECT_LE(type->firstChannel + type->channelCount, System().GetMaxChannels()) << id.c_str();
  }
}

}  // namespace
