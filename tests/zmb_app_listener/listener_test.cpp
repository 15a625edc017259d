// The listener's updates, attached sounds and object sounds over a recording
// sound link and a world of plain objects.
#include <limits>

#include "qtk/sys/ini/crIni.h"
#include "zmb_app_listener/doubles.h"

namespace ZMB::Test {
namespace {

// The interval is 40 ms: 39 ms after the last update nothing happens, 40 ms after it the next one
// runs. The skipped call must leave lastUpdate alone, or frequent calls would push the next update
// away for good.
TEST_F(ListenerTest, UpdatesCloserThanTheIntervalDoNothing) {
  Listener l;
  EXPECT_EQ(l.channels.size(), 8u);
  world.now = 1000;
  l.Update();
  EXPECT_EQ(l.stats.updates, 1u);
  EXPECT_EQ(l.lastUpdate, 1000);
  world.now = 1039;
  l.Update();
  EXPECT_EQ(l.stats.updates, 1u);
  EXPECT_EQ(l.lastUpdate, 1000);
  world.now = 1040;
  l.Update();
  EXPECT_EQ(l.stats.updates, 2u);
  EXPECT_EQ(l.lastUpdate, 1040);
}

TEST_F(ListenerTest, ListenerStandsBesideTheCameraAndMeasuresItsHeight) {
  Listener l;
  l.cameraDistance = 5.0f;
  // Orientation rows: right (1, 0, 0), up, forward (0, 1, 0); eye (10, 20, 30).
  const float view[13] = {1, 0, 0, 0, 0, 1, 0, 1, 0, 10, 20, 30, 1};
  std::copy(view, view + 13, world.view);
  world.ground = 500;  // 5 renderer units
  // The line runs through (0, 10) and (100, 110), so its slope is 1 and its intercept 10. The
  // first radius, 10, is also the base that the roll-off is measured against.
  l.SetRadiusLine(0, 10, 100, 110);  // radius = height + 10
  l.Update();
  EXPECT_FLOAT_EQ(sound.listener[0], 10.0f);
  EXPECT_FLOAT_EQ(sound.listener[1], 15.0f);  // the side vector (r.y, -r.x, 0) times 5
  EXPECT_FLOAT_EQ(sound.listener[2], 30.0f);
  // The look-at point is the listener's place plus the forward row (0, 1, 0): 15 + 1 = 16.
  EXPECT_FLOAT_EQ(sound.lookAt[1], 16.0f);
  // One renderer unit is 100 game units, so the place (10, 15, 30) becomes (1000, 1500, 3000). The
  // circle is centred on the listener, not on the eye, whose y would give 2000.
  EXPECT_EQ(world.lastCentre, QTK::Point(1000, 1500, 3000));
  EXPECT_FLOAT_EQ(l.radius, 35.0f);  // height 30 - 5 = 25
  EXPECT_EQ(world.lastRadius, 3500);
  EXPECT_FLOAT_EQ(sound.rolloff, 35.0f / 10.0f);
}

// The sound is loudest at its own height, 20, and falls off linearly both ways. With a maximum
// distance of 10, height 25 gives 80 x (1 - 5 / 10) = 40, and so does 15. At 30 it reaches 0, and
// 45 must hold there instead of going negative. A maximum distance of 0 or below turns the
// fall-off off.
TEST_F(ListenerTest, AttachedSoundLoudnessFollowsTheCameraHeight) {
  sound.Define("music", "Music", true);
  sound.volumes[StringId("Music").c_str()] = 80;
  struct Case {
    float maxDistance, eyeHeight;
    i32 volume;
  };
  const Case cases[] = {{10, 20, 80}, {10, 25, 40}, {10, 15, 40}, {10, 30, 0}, {10, 45, 0},
                        {0, 20, 80},  {0, 500, 80}, {-1, 500, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.maxDistance << " height " << c.eyeHeight);
    Listener l;
    l.AttachSound(StringId("music"), 20.0f, c.maxDistance, 0);
    world.SetEyeHeight(c.eyeHeight);
    l.Update();
    const i32 channel = sound.ChannelOf("music");
    ASSERT_GE(channel, 0);
    EXPECT_EQ(sound.channels[channel].volume, c.volume);
    EXPECT_EQ(sound.channels[channel].offset, 0);
    // Playing on: the volume follows again and the sound counts as played, also when silent.
    world.now += 40;
    // Spoils the volume on purpose, so the next check passes only if the second update writes it
    // again.
    sound.channels[channel].volume = 1;
    l.Update();
    EXPECT_EQ(sound.channels[channel].volume, c.volume);
    EXPECT_EQ(Played("Music", l), 2);
    // The recording sound is shared by all cases. Without this stop the next case's ChannelOf
    // would find the channel left playing by this one.
    l.StopAllSounds();
  }
}

TEST_F(ListenerTest, StoppedAttachedSoundFadesOutAndStops) {
  sound.Define("music", "Music", true);
  sound.volumes[StringId("Music").c_str()] = 100;
  Listener l;
  l.AttachSound(StringId("music"), 0, 0, 0);
  l.Update();
  const i32 channel = sound.ChannelOf("music");
  ASSERT_GE(channel, 0);
  ASSERT_TRUE(l.IsAttachedSoundPlaying(StringId("music")));

  world.now = 2000;
  // Starts a fade of 5000 ms and keeps the record: its time becomes the end of the fade, 2000 +
  // 5000 = 7000. From here the sound no longer counts as playing, though its channel is still
  // heard.
  l.StopAttachedSound(StringId("music"));
  EXPECT_FALSE(l.IsAttachedSoundPlaying(StringId("music")));
  EXPECT_TRUE(l.IsSoundAttached(StringId("music")));
  EXPECT_EQ(l.attached[0].time, 7000);
  world.now = 2040;
  l.Update();
  EXPECT_EQ(sound.channels[channel].volume, 99);  // 100 x 4960 / 5000, truncated
  world.now = 2080;
  l.Update();
  EXPECT_EQ(sound.channels[channel].volume, 97);  // 99 x 4920 / 5000: faster than linear
  world.now = 7000;
  // At the very end of the fade the remaining time is 0, so the volume reaches 0, but the channel
  // is released only by the next update after that.
  l.Update();
  EXPECT_EQ(sound.channels[channel].volume, 0);
  EXPECT_TRUE(sound.channels[channel].playing);
  world.now = 7040;
  l.Update();
  EXPECT_FALSE(sound.channels[channel].playing);
  EXPECT_EQ(l.attached[0].channel, -1);
  // Stays stopped until resumed.
  world.now = 8000;
  l.Update();
  EXPECT_EQ(sound.ChannelOf("music"), -1);
  // Sets the time to now, which makes the sound due; the channel itself is taken by the next
  // update that runs.
  l.ResumeAttachedSound(StringId("music"));
  EXPECT_EQ(l.attached[0].time, 8000);
  world.now = 8040;
  l.Update();
  EXPECT_GE(sound.ChannelOf("music"), 0);
  EXPECT_EQ(sound.channels[sound.ChannelOf("music")].volume, 100);
}

// The pause counts from the update that notices the end, not from the end itself: noticed at 1040
// with a pause of 300, the sound is due at 1340. The update at 1300 must not start it, the one at
// 1340 must.
TEST_F(ListenerTest, AttachedSoundWaitsItsPauseAndPlaysASampleOnce) {
  sound.Define("wind", "Ambient");
  sound.volumes[StringId("Ambient").c_str()] = 50;
  Listener l;
  l.AttachSound(StringId("wind"), 0, 0, 300);
  l.Update();
  i32 channel = sound.ChannelOf("wind");
  ASSERT_GE(channel, 0);
  sound.channels[channel].playing = false;  // the sound came to its end
  world.now += 40;
  l.Update();
  EXPECT_EQ(l.attached[0].channel, -1);
  EXPECT_EQ(l.attached[0].time, world.now + 300);
  world.now += 260;  // 40 ms before the pause is over
  l.Update();
  EXPECT_EQ(sound.CountPlays("play wind"), 1);
  world.now += 40;
  l.Update();
  EXPECT_EQ(sound.CountPlays("play wind"), 2);

  // A sample replaces the sound once, in the sound's voice type; only a stopped
  // sound takes it.
  l.PlayAttachedSound(StringId("wind"), "ignored.wav");
  EXPECT_TRUE(l.attached[0].sample.empty());
  l.StopAttachedSound(StringId("wind"));
  l.PlayAttachedSound(StringId("wind"), "gust.wav");
  EXPECT_TRUE(l.IsAttachedSoundPlaying(StringId("wind")));
  world.now += 40;
  l.Update();
  EXPECT_EQ(sound.CountPlays("sample gust.wav@0"), 1);
  channel = l.attached[0].channel;
  ASSERT_GE(channel, 0);
  EXPECT_EQ(sound.channels[channel].voiceType, StringId("Ambient"));
  EXPECT_EQ(sound.channels[channel].volume, 50);
  sound.channels[channel].playing = false;
  world.now += 40;
  l.Update();
  // Waits out the pause that followed the sample: its end was noticed at 1420, so the sound is due
  // at 1720. By then the sample has been used up and the sound itself plays for the third time.
  world.now += 300;
  l.Update();
  EXPECT_EQ(sound.CountPlays("sample"), 1);
  EXPECT_EQ(sound.CountPlays("play wind"), 3);
}

// A failed start leaves the sound due, so with a pause of 0 each update tries again. An unknown
// sound has no entry to name its voice type, so the drops are counted under the empty one.
TEST_F(ListenerTest, FailedAttachedPlayIsRetriedAndCountedAsDropped) {
  Listener l;
  l.AttachSound(StringId("nosuchsound"), 0, 0, 0);
  l.Update();
  world.now += 40;
  l.Update();
  EXPECT_EQ(sound.CountPlays("play nosuchsound"), 2);
  EXPECT_EQ(Dropped("", l), 2);
}

// Three updates run at 1040, 1080 and 1120 after the first at 1000, the first two of them paused.
// The car's clock moves only in the last, so its sound resumes at offset 1040; an offset taken
// from the session's clock would be 1120.
TEST_F(ListenerTest, PauseStopsObjectSoundsOnceAndMusicGoesOn) {
  sound.Define("music", "Music", true);
  sound.Define("engine", "Sfx", true);
  sound.volumes[StringId("Music").c_str()] = 100;
  FakeObject car;
  car.clock = 1000;
  car.Play("engine", 0);
  world.inRange = {&car};
  Listener l;
  l.AttachSound(StringId("music"), 0, 0, 0);
  l.Update();
  const i32 music = sound.ChannelOf("music");
  const i32 engine = sound.ChannelOf("engine");
  ASSERT_GE(music, 0);
  ASSERT_GE(engine, 0);
  EXPECT_EQ(sound.channels[engine].offset, 1000);

  world.paused = true;
  world.Advance(40, {});
  l.Update();
  EXPECT_TRUE(l.paused);
  EXPECT_FALSE(sound.channels[engine].playing);
  EXPECT_EQ(sound.channels[engine].stops, 1);
  EXPECT_TRUE(sound.channels[music].playing);
  EXPECT_EQ(sound.channels[music].stops, 0);
  world.Advance(40, {});
  l.Update();
  EXPECT_EQ(sound.channels[engine].stops, 1);  // once, on entering the pause
  // Updates made during the pause still count, as attached sounds must be kept going.
  EXPECT_EQ(l.stats.updates, 3u);

  // The session's clock went on while paused only for the listener; the car's
  // clock is what counts for its offset.
  world.paused = false;
  world.Advance(40, {&car});
  l.Update();
  EXPECT_FALSE(l.paused);
  const i32 again = sound.ChannelOf("engine");
  ASSERT_GE(again, 0);
  EXPECT_EQ(sound.channels[again].offset, 1040);
  EXPECT_TRUE(sound.channels[music].playing);
}

// The soundless flag covers an object's attachments too, so child stays silent although it has no
// flag itself. A missing sound state silences only the object: the listener must still visit its
// attachments.
TEST_F(ListenerTest, SoundlessObjectsAndTheirAttachmentsAreSilent) {
  sound.Define("hum", "Sfx", true);
  FakeObject parent, child, other, otherChild;
  for (FakeObject* o : {&parent, &child, &other, &otherChild}) o->Play("hum", 0);
  parent.flags = gofSoundless;
  parent.attaches = {&child};
  other.sound.reset();  // silent itself, but its attachment sounds
  other.attaches = {&otherChild};
  world.inRange = {&parent, &other};
  Listener l;
  l.Update();
  EXPECT_EQ(sound.CountPlays("play"), 1);
  const i32 channel = sound.ChannelOf("hum");
  ASSERT_GE(channel, 0);
  EXPECT_EQ(l.channels[channel].object, otherChild.Handle());
}

// Three ways to pick an offset from the elapsed time. The bell is an ESO and starts at 0 although
// 5000 ms have passed; the shot plays from 1000 - 900 = 100; the step's animation lasts 1000 ms,
// so 1500 ms wrap to 500.
TEST_F(ListenerTest, EndedSoundsRestartOnlyForESOsAndLoopingAnimations) {
  sound.Define("bell", "Sfx");
  sound.Define("shot", "Sfx");
  sound.Define("step", "Sfx");
  FakeObject bell, shot, step;
  bell.enumFlags = efVisible | efESO;
  bell.clock = 5000;
  bell.Play("bell", 0);
  shot.flags = gofNoLoopAnim;
  shot.clock = 1000;
  shot.Play("shot", 900);
  step.clock = 1500;
  step.animDuration = 1000;
  step.Play("step", 0);
  world.inRange = {&bell, &shot, &step};
  Listener l;
  l.Update();
  EXPECT_EQ(sound.CountPlays("play bell@0"), 1);
  EXPECT_EQ(sound.CountPlays("play shot@100"), 1);
  EXPECT_EQ(sound.CountPlays("play step@500"), 1);  // from the start of the current loop
  for (auto& c : sound.channels) c.playing = false;  // all three ended

  // The step's clock reaches 1540, still inside the loop in which its sound ended, so it must
  // wait. The shot has no loop to wait for and loses its state.
  world.Advance(40, {&bell, &shot, &step});
  l.Update();
  EXPECT_EQ(sound.CountPlays("play bell@0"), 2);  // an ESO starts again from 0
  EXPECT_EQ(sound.CountPlays("play shot"), 1);
  EXPECT_EQ(shot.sound, nullptr);  // its state went with the sound
  EXPECT_EQ(sound.CountPlays("play step"), 1);
  ASSERT_NE(step.sound, nullptr);  // the animation's state stays

  world.Advance(500, {&bell, &shot, &step});  // step's animation loops at 2000
  // The clocks have moved 540 ms since the first update, so the step stands at 2040, which is 40
  // ms into the loop that began at 2000.
  l.Update();
  EXPECT_EQ(sound.CountPlays("play shot"), 1);
  EXPECT_EQ(sound.CountPlays("play step@40"), 1);
}

TEST_F(ListenerTest, NoFreeChannelBlocksTheVoiceTypeForTheUpdate) {
  sound.Define("a", "Sfx");
  sound.Define("b", "Sfx");
  sound.Define("c", "Voice");
  // No Sfx channel at all: the first Sfx sound is refused even though all eight channels are idle.
  sound.limits[StringId("Sfx").c_str()] = 0;
  FakeObject a, b, c;
  a.clock = b.clock = c.clock = 100;
  a.Play("a", 90);  // elapsed 10: first
  b.Play("b", 80);  // elapsed 20
  c.Play("c", 70);  // elapsed 30, another voice type
  // Listed in the reverse of the expected order, so the log can only match if the listener sorts
  // by elapsed time, the shortest first.
  world.inRange = {&c, &b, &a};
  Listener l;
  l.Update();
  // There is no "play b": after a was refused, b is counted as dropped without being asked for,
  // which gives the two drops below. The other voice type still plays.
  EXPECT_EQ(sound.log, (std::vector<std::string>{"rolloff", "play a@10", "play c@30"}));
  EXPECT_EQ(Dropped("Sfx", l), 2);
  EXPECT_EQ(Played("Voice", l), 1);
}

TEST_F(ListenerTest, LoopingSoundStopsWhenItsObjectLeavesTheRadius) {
  sound.Define("hum", "Sfx", true);
  sound.Define("once", "Sfx", false);
  FakeObject hum, once;
  hum.Play("hum", 1000);
  once.Play("once", 1000);
  hum.clock = once.clock = 1000;
  world.inRange = {&hum, &once};
  Listener l;
  l.Update();
  const i32 humChannel = sound.ChannelOf("hum");
  const i32 onceChannel = sound.ChannelOf("once");
  ASSERT_GE(humChannel, 0);
  ASSERT_GE(onceChannel, 0);
  world.Advance(40, {&hum, &once});
  l.Update();
  // The list holds the channels of looping sounds whose objects are still in range. The one-shot
  // is left out because nothing has to stop it later.
  EXPECT_EQ(l.kept, std::vector<u32>{static_cast<u32>(humChannel)});
  EXPECT_EQ(sound.CountPlays("play"), 2);  // both go on, neither starts again

  world.inRange.clear();
  world.Advance(40, {&hum, &once});
  l.Update();
  EXPECT_FALSE(sound.channels[humChannel].playing);
  EXPECT_FALSE(l.channels[humChannel].active);
  EXPECT_TRUE(sound.channels[onceChannel].playing);  // a one-shot plays to its end
  EXPECT_TRUE(l.kept.empty());
}

// The position and the loop range are read from the object again at each update, so a change made
// by the game reaches a channel that is already playing. A new range goes to the sound link once,
// which the log shows as one "loop" line.
TEST_F(ListenerTest, PlayingChannelsFollowTheirObjectsAndLoopRanges) {
  sound.Define("hum", "Sfx", true);
  FakeObject hum;
  hum.Play("hum", 0, 100, 200);
  world.inRange = {&hum};
  Listener l;
  l.Update();
  const i32 channel = sound.ChannelOf("hum");
  ASSERT_GE(channel, 0);
  EXPECT_EQ(sound.channels[channel].loopStart, 100);
  hum.position = QTK::Point(300, 400, 500);
  hum.sound->loopStart = 300;
  hum.sound->loopEnd = 400;
  world.Advance(40, {&hum});
  l.Update();
  EXPECT_FLOAT_EQ(sound.channels[channel].position[0], 3.0f);
  EXPECT_FLOAT_EQ(sound.channels[channel].position[2], 5.0f);
  EXPECT_EQ(sound.channels[channel].loopStart, 300);
  EXPECT_EQ(sound.channels[channel].loopEnd, 400);
  EXPECT_EQ(sound.CountPlays("loop"), 1);
  world.Advance(40, {&hum});
  l.Update();
  EXPECT_EQ(sound.CountPlays("loop"), 1);  // unchanged: not passed again
  // An unplaced object's channel keeps its position.
  hum.position = QTK::Point::Invalid();
  world.Advance(40, {&hum});
  l.Update();
  EXPECT_FLOAT_EQ(sound.channels[channel].position[0], 3.0f);
}

// A first update only gives the objects a sound state, starting at their own clock. For an ESO the
// idSound property wins over the entity's default, so the tower gets "bell"; the plain object has
// the same property but is no ESO, so it gets nothing.
TEST_F(ListenerTest, ObjectsGetTheirEntitysSoundAndESOsTheirIdSound) {
  sound.Define("chirp", "Sfx");
  sound.Define("bell", "Sfx");
  FakeObject bird, tower, plain;
  bird.entity = true;
  bird.clock = 700;
  bird.defaultSound = StringId("chirp");
  tower.entity = true;
  tower.enumFlags = efVisible | efESO;
  tower.defaultSound = StringId("chirp");
  tower.idSound = "bell";
  plain.entity = true;  // no default sound, not an ESO
  plain.idSound = "bell";
  world.inRange = {&bird, &tower, &plain};
  Listener l;
  l.Update();
  EXPECT_EQ(sound.CountPlays("play"), 0);  // they start at the next update
  ASSERT_NE(bird.sound, nullptr);
  EXPECT_EQ(bird.sound->id, StringId("chirp"));
  EXPECT_EQ(bird.sound->startTime, 700);
  // Marks the state as given by the listener, which sets it apart from a sound the game has
  // started.
  EXPECT_TRUE(bird.flags & kGofListenerSound);
  ASSERT_NE(tower.sound, nullptr);
  EXPECT_EQ(tower.sound->id, StringId("bell"));
  EXPECT_EQ(plain.sound, nullptr);
  // Moves only the session's clock, enough for the interval. The object clocks stay at their start
  // times, so both sounds begin at offset 0.
  world.Advance(40, {});
  l.Update();
  EXPECT_EQ(sound.CountPlays("play chirp@0"), 1);
  EXPECT_EQ(sound.CountPlays("play bell@0"), 1);
}

// An id without an entry is taken as a file name. It has no voice type of its own and is counted
// under "RawSounds".
TEST_F(ListenerTest, UnknownSoundsPlayAsRawSamples) {
  FakeObject radio;
  radio.Play("Sounds/radio.wav", 0);
  world.inRange = {&radio};
  Listener l;
  l.Update();
  EXPECT_EQ(sound.CountPlays("sample Sounds/radio.wav@0"), 1);
  EXPECT_EQ(Played("RawSounds", l), 1);
}

TEST_F(ListenerTest, StopAllSoundsAndForgottenObjects) {
  sound.Define("hum", "Sfx", true);
  sound.Define("music", "Music", true);
  FakeObject hum;
  hum.Play("hum", 0);
  world.inRange = {&hum};
  Listener l;
  l.AttachSound(StringId("music"), 0, 0, 0);
  l.Update();
  const i32 channel = sound.ChannelOf("hum");
  ASSERT_GE(channel, 0);
  // Must come before the object dies: it clears the pointer in the channel record, so later
  // updates have no dangling handle to follow. The channel plays on.
  l.ForgetObject(hum.Handle());
  EXPECT_EQ(l.channels[channel].object, nullptr);
  world.inRange.clear();
  // Moved far away so that any further use of the object would show as 9 instead of the first
  // position, 1.
  hum.position = QTK::Point(900, 900, 900);
  world.Advance(40, {});
  l.Update();  // the record is skipped: no position, no stop
  EXPECT_FLOAT_EQ(sound.channels[channel].position[0], 1.0f);

  l.StopAllSounds();
  for (const auto& c : sound.channels) EXPECT_FALSE(c.playing);
  for (const auto& r : l.channels) EXPECT_FALSE(r.active);
  EXPECT_TRUE(l.kept.empty());
  // Answers whether the sound is wanted, not whether a channel plays it. The stop silenced the
  // music's channel and left the attachment itself in force.
  EXPECT_TRUE(l.IsAttachedSoundPlaying(StringId("music")));
}

TEST_F(ListenerTest, DegenerateFiguresNeitherDivideByZeroNorOverflow) {
  sound.Define("far", "Sfx");
  // A base radius of 0: the roll-off is never divided by 0; it keeps its value
  // while the radius is 0 and follows the radius from its last value above 0.
  {
    Listener l;
    l.SetRadiusLine(0, 0, 100, 100);  // radius = height, base radius 0
    sound.rolloff = 2.0f;
    struct Step {
      float height, radius, rolloff;
    };
    // The first radius has nothing to compare with, so the roll-off stays 2. Then 60 after 30
    // doubles it to 4, a radius of 0 leaves it, and 30 is compared with 60, the last radius above
    // 0, which halves it to 2.
    const Step steps[] = {{30, 30, 2}, {60, 60, 4}, {0, 0, 4}, {30, 30, 2}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.height);
      world.SetEyeHeight(step.height);
      world.now += 40;
      l.Update();
      EXPECT_FLOAT_EQ(l.radius, step.radius);
      EXPECT_FLOAT_EQ(sound.rolloff, step.rolloff);
    }
  }
  // A line below 0 holds at 0.
  {
    Listener l;
    l.slope = -1.0f;
    l.intercept = 10.0f;
    // The line gives 100 x -1 + 10 = -90, which must be held at 0 before it is used as a search
    // radius.
    world.SetEyeHeight(100);
    world.now += 40;
    l.Update();
    EXPECT_FLOAT_EQ(l.radius, 0.0f);
    EXPECT_EQ(world.lastRadius, 0);
  }
  // Game speed 0, and an elapsed time past 32 bits.
  FakeObject far;
  // The elapsed time, largest minus smallest, is 4294967295 and does not fit in 32 bits. The
  // offset must hold at 2147483647 instead of wrapping to a negative value.
  far.clock = std::numeric_limits<i32>::max();
  far.Play("far", std::numeric_limits<i32>::min());
  world.inRange = {&far};
  world.speed = 0;
  Listener l;
  world.now += 40;
  l.Update();
  EXPECT_EQ(sound.CountPlays("play far@2147483647"), 1);
}

// A plain test without the fixture, since it needs a world but no sound link; it therefore sets
// and clears the global links itself.
TEST(ListenerWithoutSound, AttachedSoundsCountAsPlayedAndGivenSoundsClear) {
  FakeWorld world;
  g_ListenerWorld = &world;
  g_ListenerSound = nullptr;
  FakeObject given, own;
  given.flags = kGofListenerSound;
  given.Play("chirp", 1000);
  own.Play("engine", 1000);
  given.clock = own.clock = 1000;
  world.inRange = {&given, &own};
  Listener l;
  EXPECT_TRUE(l.channels.empty());
  l.AttachSound(StringId("music"), 0, 0, 0);
  l.Update();
  world.now += 40;
  l.Update();
  // With no sound link there is no entry to ask for a voice type, so both updates count the music
  // under the empty id.
  EXPECT_EQ(l.stats.played[StringId()], 2);
  // Without sound, a state given by the listener is freed and its flag cleared, while one the
  // object already had must be kept.
  EXPECT_EQ(given.sound, nullptr);
  EXPECT_FALSE(given.flags & kGofListenerSound);
  EXPECT_NE(own.sound, nullptr);
  // Stopping has to work without a sound link as well.
  l.StopAllSounds();
  // Without a world the listener does nothing.
  g_ListenerWorld = nullptr;
  world.now += 40;
  l.Update();
  EXPECT_EQ(l.stats.updates, 2u);
}

// Heights 10 and 110 with radii 20 and 120 give a slope of 100 / 100 = 1 and an intercept of 20 -
// 10 = 10. The radius starts at the first height's value, 20, before any update has run.
TEST(ListenerConfiguration, ReadsTheListenerSection) {
  g_ListenerSound = nullptr;
  g_ListenerWorld = nullptr;
  QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
  const char* const lines[][2] = {{"CameraDistance", "3.5"}, {"Height1", "10"},         {"Radius1", "20"},
                                  {"Height2", "110"},        {"Radius2", "120"},        {"MusicSoundID", "music"},
                                  {"MusicHeight", "20"},     {"MusicMaxDist", "10"},    {"MusicPause", "500"},
                                  {"BattleMusicSoundID", "battle"}, {"WindSoundID", "wind"}, {"WindPause", "7"},
                                  {"Stats", "Sfx, Music, Ambient"}};
  for (const auto& line : lines) ini->SetString("Listener", line[0], line[1]);
  Listener l;
  ConfigureListener(l, *ini);
  EXPECT_FLOAT_EQ(l.cameraDistance, 3.5f);
  EXPECT_FLOAT_EQ(l.slope, 1.0f);
  EXPECT_FLOAT_EQ(l.intercept, 10.0f);
  EXPECT_FLOAT_EQ(l.radius, 20.0f);
  ASSERT_EQ(l.attached.size(), 3u);
  EXPECT_EQ(l.attached[0].id, StringId("music"));
  EXPECT_FLOAT_EQ(l.attached[0].height, 20.0f);
  EXPECT_FLOAT_EQ(l.attached[0].maxDistance, 10.0f);
  EXPECT_EQ(l.attached[0].pause, 500);
  // Both kinds of music are attached but stopped, so they wait to be resumed; the wind is wanted
  // from the start.
  EXPECT_FALSE(l.IsAttachedSoundPlaying(StringId("music")));
  EXPECT_FALSE(l.IsAttachedSoundPlaying(StringId("battle")));
  EXPECT_TRUE(l.IsAttachedSoundPlaying(StringId("wind")));
  EXPECT_EQ(l.attached[2].pause, 7);
  EXPECT_EQ(l.stats.groups, (std::vector<StringId>{StringId("Sfx"), StringId("Music"), StringId("Ambient")}));

  // Equal heights: a constant radius of 50, whatever the radii say.
  ini->SetString("Listener", "Height2", "10");
  ini->SetString("Listener", "Stats", "");
  Listener flat;
  ConfigureListener(flat, *ini);
  EXPECT_FLOAT_EQ(flat.slope, 0.0f);
  EXPECT_FLOAT_EQ(flat.intercept, 50.0f);
  EXPECT_FLOAT_EQ(flat.radius, 50.0f);
  // An empty value must give no groups, not a single group with an empty id.
  EXPECT_TRUE(flat.stats.groups.empty());
  // An empty section: everything reads as 0 and the ids are empty.
  Listener empty;
  QTK::RCPtr<QTK::IIni> none = QTK::CreateIni();
  ConfigureListener(empty, *none);
  // Both heights read as 0 and are therefore equal, which leads to the constant radius again.
  EXPECT_FLOAT_EQ(empty.radius, 50.0f);
  // The three records are attached even without ids, so their places in the list do not depend on
  // the configuration.
  ASSERT_EQ(empty.attached.size(), 3u);
  EXPECT_TRUE(empty.attached[2].id.IsEmpty());
}

}  // namespace
}  // namespace ZMB::Test
