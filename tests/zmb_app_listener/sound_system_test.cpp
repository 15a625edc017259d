// The listener over the process-wide sound system with the recording back-end:
// the sound configuration and descriptions live in a memory file system.
#include <string>

#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk/sys/sound/sndRecordingLib.h"
#include "qtk/sys/sound/sndSystem.h"
#include "zmb_app_listener/doubles.h"

namespace ZMB::Test {
namespace {

using QTK::RCPtr;

// Runs the listener against real sound channels and judges it by what reaches the sound library.
// SetUp builds the file system, writes a sound configuration with three sound entries, and creates
// the sound system over a recording library. A test then attaches sounds or puts fake objects in
// range, moves the world clock and calls Update. The results are read back from the library's
// channels and call log, and from the listener's own counters. The library and the world are
// shared by the listeners of one test, so leftover channels and recorded calls have to be cleared
// between steps.
void WriteFile(const char* path, const std::string& bytes) {
  RCPtr<QTK::IBlock> block =
      QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
  block->SetSize(static_cast<QTK::u32>(bytes.size()));
  block->Write(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
}

class ListenerOverSoundSystem : public ::testing::Test {
 protected:
  // The order is fixed: WriteFile goes through QTK::FS, so the file system comes first, and the
  // files are in place before CreateSoundSystem, which is given no path.
  void SetUp() override {
    RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(RCPtr<QTK::IFileSystem>(QTK::CreateMemFS().Get()), "");
    QTK::FS::Init(RCPtr<QTK::IFileSystem>(dispatch.Get()));
    QTK::FS::CreatePath("Data/Sounds");
    // Three types with two channels each make up the max_channels of 6 that the tests count. The
    // roll-off of 2.0 is the base value that the object test sees scaled.
    WriteFile("Data/sound.xml",
              "<sound-conf enable=\"1\" max_channels=\"6\" rolloff_factor=\"2.0\">\n"
              "  <type id=\"Music\" channels=\"2\" volume=\"80\" enable=\"1\"/>\n"
              "  <type id=\"Sfx\" channels=\"2\" volume=\"60\" enable=\"1\" positional=\"1\"/>\n"
              "  <type id=\"RawSounds\" channels=\"2\" volume=\"50\" enable=\"1\"/>\n"
              "  <sounds path=\"Data/Sounds\"/>\n"
              "</sound-conf>\n");
    WriteFile("Data/Sounds/music.xml",
              "<sound type=\"Music\" looping=\"1\"><sample file=\"music.ogg\" frequency=\"1\"/></sound>");
    WriteFile("Data/Sounds/hum.xml",
              "<sound type=\"Sfx\" looping=\"1\"><sample file=\"hum.wav\" frequency=\"1\"/></sound>");
    WriteFile("Data/Sounds/shot.xml",
              "<sound type=\"Sfx\" offset=\"100\"><sample file=\"shot.wav\" frequency=\"1\"/></sound>");
    lib = new QTK::CRecordingSoundLib();
    // Gives the sample an end, so a start offset of 500 or more can be refused.
    lib->lengths["shot.wav"] = 500;
    QTK::CreateSoundSystem(lib, nullptr);
    // With no sound set here the listener ends up on the process-wide system, which the six
    // channels in the first test confirm.
    g_ListenerSound = nullptr;
    g_ListenerWorld = &world;
  }
  // Undoes SetUp in reverse. The world is a member of the fixture, so the global pointer to it
  // must be gone before the fixture is. After DestroySoundSystem lib no longer points to a live
  // object.
  void TearDown() override {
    g_ListenerWorld = nullptr;
    QTK::DestroySoundSystem();
    QTK::FS::Done();
  }

  // The channel whose file is the name, or -1.
  i32 ChannelOf(const std::string& file) const {
    for (size_t i = 0; i < lib->channels.size(); ++i)
      if (lib->channels[i].playing && lib->channels[i].file == file) return static_cast<i32>(i);
    return -1;
  }

  FakeWorld world;
  QTK::CRecordingSoundLib* lib = nullptr;  // owned by the sound system
};

TEST_F(ListenerOverSoundSystem, UsesTheSoundSystemsChannelsAndUpdateSpacing) {
  Listener l;
  EXPECT_EQ(l.channels.size(), 6u);
  l.Update();
  // At 39 the call is passed over, and one more makes 40 and lets it through. The skipped call
  // does not restart the wait, nor does it count in stats.updates.
  world.now += 39;
  l.Update();
  EXPECT_EQ(lib->Count("SetListener"), 1u);
  world.now += 1;
  l.Update();
  EXPECT_EQ(lib->Count("SetListener"), 2u);
  EXPECT_EQ(l.stats.updates, 2u);
}

TEST_F(ListenerOverSoundSystem, MusicLoudnessFollowsTheCameraHeight) {
  struct Case {
    float maxDistance, eyeHeight;
    i32 volume;
  };
  // The volume falls from 80 in proportion to the distance from the attached height of 20. At 25
  // with a maximum of 10, 5 / 10 is lost and 40 is left; at 31 the result stays at 0 instead of
  // going negative. A maximum of 0 turns the fading off, so height 1000 still gives 80.
  const Case cases[] = {{10, 20, 80}, {10, 25, 40}, {10, 30, 0}, {10, 31, 0}, {0, 25, 80}, {0, 1000, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.maxDistance << " height " << c.eyeHeight);
    Listener l;
    l.AttachSound(StringId("music"), 20.0f, c.maxDistance, 0);
    world.SetEyeHeight(c.eyeHeight);
    world.now += 40;
    l.Update();
    const i32 channel = ChannelOf("music.ogg");
    // This holds for the cases with volume 0 too: music that has faded to silence keeps its
    // channel.
    ASSERT_GE(channel, 0);
    EXPECT_EQ(lib->channels[channel].volume, c.volume);
    EXPECT_EQ(l.stats.played.at(StringId("Music")), 1);
    // Frees the channel, or ChannelOf could find the music of this case's listener in the next
    // round.
    l.StopAllSounds();
  }
}

TEST_F(ListenerOverSoundSystem, StoppedMusicFadesOutThenStops) {
  Listener l;
  l.AttachSound(StringId("music"), 0, 0, 0);
  world.now = 1000;
  l.Update();
  const i32 channel = ChannelOf("music.ogg");
  ASSERT_GE(channel, 0);
  ASSERT_EQ(lib->channels[channel].volume, 80);
  l.StopAttachedSound(StringId("music"));  // T = 1000
  world.now = 1040;
  l.Update();
  EXPECT_EQ(lib->channels[channel].volume, 79);  // 80 x 4960 / 5000 = 79.36
  // Exactly 5000 after the stop the volume reaches 0, but the channel still plays; the Stop call
  // comes with the next update.
  world.now = 6000;
  l.Update();
  EXPECT_EQ(lib->channels[channel].volume, 0);
  EXPECT_TRUE(lib->channels[channel].playing);
  lib->ClearCalls();
  world.now = 6040;
  l.Update();
  ASSERT_EQ(lib->CallsOf("Stop").size(), 1u);
  EXPECT_EQ(lib->CallsOf("Stop")[0].channel, channel);
  // The entry stays in the attached list and just gives up its channel.
  EXPECT_EQ(l.attached[0].channel, -1);
}

TEST_F(ListenerOverSoundSystem, ObjectSoundsStartFollowAndStop) {
  FakeObject hum, radio;
  // Both clocks stand at 2000. The hum began at 1500 and so starts 500 into its sample, while the
  // radio starts from the beginning.
  hum.clock = radio.clock = 2000;
  hum.Play("hum", 1500);
  hum.position = QTK::Point(1000, 2000, 300);
  radio.Play("radio.wav", 2000);
  world.inRange = {&hum, &radio};
  Listener l;
  // The line runs through height 0 with radius 10 and height 100 with radius 110, so the eye
  // height of 30 gives a radius of 40.
  l.SetRadiusLine(0, 10, 100, 110);  // radius = height + 10
  world.SetEyeHeight(30);
  l.Update();
  // The roll-off follows the radius: 2 x 40 / 10.
  EXPECT_FLOAT_EQ(QTK::GetSoundRolloffFactor(), 8.0f);
  EXPECT_FLOAT_EQ(lib->rolloffFactor, 8.0f);

  const i32 humChannel = ChannelOf("hum.wav");
  ASSERT_GE(humChannel, 0);
  EXPECT_EQ(lib->channels[humChannel].startOffset, 500);
  EXPECT_EQ(lib->channels[humChannel].volume, 60);
  // Positions reach the library at a hundredth of the world's scale: 1000 becomes 10 and 300
  // becomes 3.
  EXPECT_FLOAT_EQ(lib->channels[humChannel].position[0], 10.0f);
  EXPECT_FLOAT_EQ(lib->channels[humChannel].position[2], 3.0f);
  // A name without a sound entry plays as a raw sample file.
  EXPECT_GE(ChannelOf("radio.wav"), 0);

  hum.position = QTK::Point(3000, 2000, 300);
  world.Advance(40, {&hum, &radio});
  l.Update();
  EXPECT_FLOAT_EQ(lib->channels[humChannel].position[0], 30.0f);
  // Still the two calls from the first update: a moved object has its channel's position changed
  // and is not started again.
  EXPECT_EQ(lib->Count("Play"), 2u);

  world.inRange = {&radio};
  world.Advance(40, {&hum, &radio});
  l.Update();
  EXPECT_FALSE(lib->channels[humChannel].playing);  // looping and out of range: stopped
  EXPECT_GE(ChannelOf("radio.wav"), 0);             // a one-shot plays to its end
}

TEST_F(ListenerOverSoundSystem, OneShotPastItsEndIsDeclinedAndItsGivenSoundCleared) {
  FakeObject gun;
  gun.clock = 10000;
  gun.flags = kGofListenerSound;
  gun.Play("shot", 0);  // elapsed 10000 - 100 (the sound's offset): past the 500 ms sample
  world.inRange = {&gun};
  Listener l;
  l.Update();
  // The call is made and recorded although no channel ends up playing, so the refusal comes from
  // the library, by the length set in SetUp.
  ASSERT_EQ(lib->CallsOf("Play").size(), 1u);
  EXPECT_EQ(lib->CallsOf("Play")[0].ints[0], 9900);
  EXPECT_EQ(gun.sound, nullptr);
  EXPECT_FALSE(gun.flags & kGofListenerSound);
  EXPECT_EQ(ChannelOf("shot.wav"), -1);
}

TEST_F(ListenerOverSoundSystem, StopAllSoundsStopsEveryChannel) {
  FakeObject hum;
  hum.Play("hum", 0);
  world.inRange = {&hum};
  Listener l;
  l.AttachSound(StringId("music"), 0, 0, 0);
  l.Update();
  lib->ClearCalls();
  l.StopAllSounds();
  // Counts six stops with just two sounds started, since idle channels are stopped as well.
  EXPECT_EQ(lib->Count("Stop"), 6u);
  for (const auto& c : lib->channels) EXPECT_FALSE(c.playing);
  // The answer comes from the attachment, which outlives the stop, and not from a playing channel.
  EXPECT_TRUE(l.IsAttachedSoundPlaying(StringId("music")));
}

}  // namespace
}  // namespace ZMB::Test
