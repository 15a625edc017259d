// Sound description files: loading from folder trees, references, and the
// weighted sample choice.
#include <map>
#include <set>

#include "qtk/sys/math/crRandom.h"
#include "qtk/sys/sound/sndRecordingLib.h"
#include "sound_support.h"

using namespace QTK;

namespace {

// Writes sound descriptions into the in-memory file system, lets the sound system load them over a
// recording back-end, and checks the CSound objects that come out. The tests of this fixture write
// their description files first and call Load last, because creating the system is what reads the
// configuration and its folders. The SoundChoice tests need no files: they fill a CSound by hand
// and draw from it with ChooseSample, and those that count or compare draws seed the generator
// first.
class SoundDescriptions : public SoundTest::MemFsTest {
 protected:
  void Load(const char* config) {
    fs->WriteFile("Data/sound.xml", config);
    // The system takes over the back-end and deletes it, so no pointer to it is kept here.
    CreateSoundSystem(new CRecordingSoundLib(), nullptr);
  }
  RCPtr<CSound> Find(const char* name) { return GetSoundSystem()->FindSound(StringId(name)); }
};

TEST_F(SoundDescriptions, FolderTreesNamesAndReferences) {
  fs->WriteFile("A/one.xml", R"(<sound type="Fx"><sample file="1.wav" frequency="1"/></sound>)");
  // The upper-case extension, the two folder levels and the elements below <x> must all be
  // accepted, while the name keeps its case: "Two".
  fs->WriteFile("A/deep/er/Two.XML", R"(<x><sound type="Fx" looping="1"/><sample file="2.wav" frequency="2"/></x>)");
  fs->WriteFile("A/b.xml", R"(<sound type="Fx"/>)");
  // Without its extension this file has an empty name, so it must add no sound.
  fs->WriteFile("A/.xml", R"(<sound type="Fx"/>)");
  fs->WriteFile("A/notes.txt", "not a sound");
  fs->WriteFile("A/sub.xml/inner.xml", R"(<sound type="Fx"/>)");  // a folder named like a file
  // A reference takes the whole description it names, so this "type" has no effect and link's
  // voice type stays "Fx".
  fs->WriteFile("A/link.xml", R"(<sound ref="one" type="Ignored"/>)");
  fs->WriteFile("A/dangling.xml", R"(<sound ref="later"/>)");
  fs->WriteFile("B/later.xml", R"(<sound type="Music"><sample file="l.wav" frequency="1"/></sound>)");
  fs->WriteFile("B/one.xml", R"(<sound type="Music"><sample file="new.wav" frequency="1"/></sound>)");
  // A reference to a reference: "back" leads through "link" to the very CSound that folder A's
  // "one" created.
  fs->WriteFile("B/back.xml", R"(<sound ref="link"/>)");
  // The order of the folders matters: A is complete before B is read, so B can refer to A but not
  // the reverse.
  Load(R"(<s><sound-conf enable="1" max_channels="4"/><sounds path="A"/><sounds path="B"/></s>)");

  EXPECT_TRUE(IsSoundValid(StringId("one")));
  EXPECT_TRUE(IsSoundValid(StringId("Two")));
  EXPECT_TRUE(IsSoundLooping(StringId("Two")));
  EXPECT_TRUE(IsSoundValid(StringId("b")));       // a one-letter name
  EXPECT_TRUE(IsSoundValid(StringId("inner")));   // inside the folder "sub.xml"
  EXPECT_FALSE(IsSoundValid(StringId("sub")));
  EXPECT_FALSE(IsSoundValid(StringId("")));
  EXPECT_FALSE(IsSoundValid(StringId("notes")));
  // A reference to a sound of a folder named later stays unknown.
  EXPECT_FALSE(IsSoundValid(StringId("dangling")));
  // "link" kept the first folder's "one"; the later "one" replaced its own name only.
  RCPtr<CSound> link = Find("link");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->samples, std::vector<std::string>{"1.wav"});
  EXPECT_EQ(link->voiceType, StringId("Fx"));
  EXPECT_EQ(Find("one")->samples, std::vector<std::string>{"new.wav"});
  // A reference to a sound of an earlier folder resolves.
  EXPECT_EQ(Find("back").Get(), link.Get());
  // The seven are one, Two, b, inner, link, later and back. B's "one" replaces an entry instead of
  // adding one.
  EXPECT_EQ(GetSoundSystem()->GetSoundCount(), 7u);
}

TEST_F(SoundDescriptions, ElementsAndAttributes) {
  fs->WriteFile("S/s.xml", R"(<root>
      <sound type="Fx" offset="5" delay="7" looping="3"/>
      <sample file="a.wav" frequency="2"/>
      <sample file="zero.wav" frequency="0"/>
      <sample file="neg.wav" frequency="-4"/>
      <sample frequency="9"/>
      <silence frequency="3"/><silence frequency="-1"/><silence/>
      <sound offset="11"/>
    </root>)");
  // Neither sample is usable: the first has no file, the second no weight.
  fs->WriteFile("S/none.xml", R"(<sound type="Fx"><sample frequency="1"/><sample file="z" frequency="0"/></sound>)");
  Load(R"(<s><sound-conf enable="1" max_channels="4"/><sounds path="S"/></s>)");
  RCPtr<CSound> s = Find("s");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->voiceType, StringId("Fx"));  // a later "sound" without "type" keeps it
  EXPECT_EQ(s->offset, 11);
  // The last "sound" element sets offset, delay and looping anew. Attributes it lacks fall back to
  // 0 and false, so the 7 and the 3 of the first element are gone.
  EXPECT_EQ(s->delay, 0);
  EXPECT_FALSE(s->looping);
  EXPECT_EQ(s->samples, std::vector<std::string>{"a.wav"});
  // Weight 2 of "a.wav" plus 3 of the first silence. Zero, negative and absent weights add
  // nothing, nor does the sample without a file.
  EXPECT_EQ(s->totalWeight, 5);
  RCPtr<CSound> none = Find("none");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->totalWeight, 0);
  // With a total weight of 0 there is nothing to draw from, and the answer must be null each time.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(none->ChooseSample(), nullptr);
}

TEST_F(SoundDescriptions, BrokenFilesAreLoggedAndKeepWhatWasRead) {
  // The text breaks off inside the second sample, after the first one was complete.
  fs->WriteFile("S/bad.xml", R"(<sound type="Fx"><sample file="a.wav" frequency="1"/><sample file=)");
  fs->WriteFile("S/good.xml", R"(<sound type="Fx"/>)");
  Load(R"(<s><sound-conf enable="1" max_channels="4"/><type id="Fx" channels="1" enable="1"/><sounds path="S"/></s>)");
  EXPECT_TRUE(Logged("Error parsing sound entity xml file: bad.xml (1 : "));
  RCPtr<CSound> bad = Find("bad");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->samples, std::vector<std::string>{"a.wav"});
  // An error in one file must not keep the others of its folder from loading.
  EXPECT_TRUE(IsSoundValid(StringId("good")));
}

// Draws many times; returns how often each sample came and whether any came twice
// in a row.
struct Draws {
  std::map<std::string, int> counts;
  int silences = 0;
  bool repeated = false;
};
Draws DrawMany(CSound& sound, int n) {
  Draws d;
  std::string last;
  for (int i = 0; i < n; ++i) {
    const char* s = sound.ChooseSample();
    if (!s) {
      ++d.silences;
      // A silence leaves last as it is, so A, silence, A counts as a repeat too.
      continue;
    }
    if (s == last) d.repeated = true;
    last = s;
    ++d.counts[s];
  }
  return d;
}

TEST(SoundChoice, WeightsAndRepeats) {
  // A fixed seed gives the same draws on each run.
  CrtSrand(12345);
  struct Row {
    const char* what;
    std::vector<i32> weights;
    i32 silence;
    // With three or more samples the last one chosen is left out of the next draw. With one or two
    // it stays in.
    bool mayRepeat;
  } rows[] = {
      {"three equal", {1, 1, 1}, 0, false},
      {"four unequal", {5, 1, 1, 3}, 0, false},
      {"three with silence", {1, 1, 1}, 3, false},
      {"two equal", {1, 1}, 0, true},
      {"one", {4}, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RCPtr<CSound> sound(new CSound);
    for (size_t i = 0; i < row.weights.size(); ++i)
      sound->AddSample(("s" + std::to_string(i)).c_str(), row.weights[i]);
    sound->AddSilence(row.silence);
    Draws d = DrawMany(*sound, 3000);
    // This checks both ways: the rows that may repeat must really do so within the 3000 draws.
    EXPECT_EQ(d.repeated, row.mayRepeat);
    EXPECT_EQ(d.counts.size(), row.weights.size());  // every sample comes up
    if (row.silence == 0) {
      EXPECT_EQ(d.silences, 0);
    }
  }
}

TEST(SoundChoice, SilenceShareAndLastChoiceAcrossSilence) {
  CrtSrand(777);
  RCPtr<CSound> sound(new CSound);
  sound->AddSample("A", 1);
  sound->AddSample("B", 1);
  sound->AddSilence(2);
  Draws d = DrawMany(*sound, 4000);
  // Silence has 2 of the total weight of 4, so about 2000 of 4000 draws. The limits leave 300 on
  // either side.
  EXPECT_GT(d.silences, 1700);
  EXPECT_LT(d.silences, 2300);

  // After a silence the exclusion still names the last sample chosen.
  RCPtr<CSound> three(new CSound);
  three->AddSample("x", 1);
  three->AddSample("y", 1);
  three->AddSample("z", 1);
  three->AddSilence(3);
  std::string last;
  int checked = 0;
  for (int i = 0; i < 3000; ++i) {
    const char* s = three->ChooseSample();
    if (!s) {
      if (!last.empty()) {
        // lastChoice is an index into samples, and a silence must not change it.
        EXPECT_EQ(three->samples[three->lastChoice], last);
      }
      continue;
    }
    if (!last.empty()) {
      EXPECT_NE(last, s);
      ++checked;
    }
    last = s;
  }
  // Makes sure that the loop really compared samples and did not pass by drawing almost nothing
  // but silence.
  EXPECT_GT(checked, 1000);
}

TEST(SoundChoice, HugeWeightsDoNotOverflow) {
  RCPtr<CSound> sound(new CSound);
  sound->AddSample("a", 0x7fffffff);
  sound->AddSample("b", 0x7fffffff);
  sound->AddSample("c", 5);
  sound->AddSilence(0x7fffffff);
  // The first weight alone fills the range of a signed 32-bit integer. The sum stays at that
  // maximum instead of wrapping to a negative value, and the silence added last gets no share of
  // the draws.
  EXPECT_EQ(sound->totalWeight, 0x7fffffff);
  for (int i = 0; i < 100; ++i) EXPECT_NE(sound->ChooseSample(), nullptr);
}

}  // namespace
