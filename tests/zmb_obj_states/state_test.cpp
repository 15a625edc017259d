// State changes, animation timing, the sound state and particle objects over
// entities loaded from a memory tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "zmb/obj/obStartupGlobals.h"
#include "zmb_obj_motion/harness.h"

namespace {

using namespace MotionTest;
using ZMB::Entity;

// "machine": idle (1000 ms, action at 300, three Worker spots, a sound),
// work (three Worker spots, a blockpass square, a sound), silent (no sound).
// "other" registers the state "extra", which "machine" does not have.
const char* kMachine =
    "<entity>"
    "<state id='idle'><anim duration='1000' action_moment='300'/>"
    "<attach name='worker' spot_pos='10,0,0'/><attach name='worker' spot_pos='20,0,0'/>"
    "<attach name='worker' spot_pos='30,0,0'/><bsphere value='0,0,50,40'/><step vector='10,4,5'/></state>"
    "<state id='work'><anim duration='2000' action_moment='-1'/>"
    "<attach name='worker' spot_pos='0,10,0'/><attach name='worker' bone='hand' spot_pos='0,20,0'/>"
    "<attach name='worker' spot_pos='0,30,0'/>"
    "<surf type='blockpass' points='-100,-100,-50;100,-100,-50;100,100,100'/></state>"
    "<state id='silent'><anim duration='500'/></state>"
    "</entity>";
const char* kOther = "<entity><state id='extra'/><state id='idle'/></entity>";

class StateTest : public MotionFixture {
 protected:
  static void SetUpTestSuite() {
    world = new EntloadTest::World(EntloadTest::MemoryTree(mem));
    // A state gets its sound from a file named after the entity and the state, and the sound's id
    // is that file name, as in "machine_idle". There is none for silent, which therefore has no
    // sound.
    mem->WriteFile("Data/Sounds/Entities/machine_idle.xml", "<sound/>");
    mem->WriteFile("Data/Sounds/Entities/machine_work.xml", "<sound/>");
    mem->WriteFile("Data/Sounds/fx/fire.xml", "<sound/>");
    mem->WriteFile("Data/Sounds/smoke.xml", "<sound/>");
    EntloadTest::LoadEntities(*mem, {{"machine", kMachine}, {"other", kOther}});
  }
  void SetUp() override {
    MotionFixture::SetUp();
    AddClass("Machine", "machine");
    AddClass("ParSystem", nullptr);
  }
  static i32 State(const char* name) { return ZMB::GetStateIndex(name); }
  // Turns a missing sound state into an empty id, so tests can compare ids without checking for
  // null first.
  static StringId SoundOf(const GameObject* o) {
    const ZMB::SoundState* s = o->GetSoundState();
    return s ? s->id : StringId();
  }
};

TEST_F(StateTest, TheCurrentStateAgainRestartsTimeAndSoundOnly) {
  ZMB::Terrain& t = StartRealm(0);
  GameObject* m = Make("Machine");
  GameObject* child = Make("Plain");
  m->SetPosInstant(Point(1600, 1600));
  m->SetState(State("work"));
  // The child sits on the third spot of work. Re-seating would move it to the first, as the
  // spreading test below shows, so an unchanged index proves that the step was skipped.
  i32 first = 0, end = 0;
  m->GetAllSpotsRange(State("work"), first, end);
  m->Attach(child, first + 2);
  const QTK::u8 stamped = t.GetPassAt(Point(1650, 1550));
  ASSERT_NE(stamped & ZMB::Terrain::kPassBlocked, 0) << "work stamps its blockpass";
  // The stamped cell, column 33 and row 31, is cleared by hand. If setting the same state stamped
  // surfaces again, the cell would be filled and the expectation below would fail.
  t.SetPassCell(1650 / 50, 1550 / 50, 0);

  SetTime(700);
  // Set by hand so that its clearing can be seen: setting the current state again does still reset
  // this flag.
  m->SetHierarchyFlags(ZMB::gofNoLoopAnim);
  m->SetState(State("work"));
  EXPECT_EQ(m->GetFlags() & ZMB::gofNoLoopAnim, 0u);
  EXPECT_EQ(m->GetStateTime(), 700);
  ASSERT_NE(m->GetSoundState(), nullptr);
  EXPECT_EQ(m->GetSoundState()->id, StringId("machine_work"));
  EXPECT_EQ(m->GetSoundState()->start, 700) << "the state sound starts again";
  EXPECT_EQ(t.GetPassCell(1650 / 50, 1550 / 50), 0) << "no surface was touched";
  EXPECT_EQ(child->GetAttachSpot(), first + 2) << "no attached object was re-seated";
  m->Destroy(1);
}

// Four invalid changes with two different indices must give two lines. The index of "extra" is a
// registered name that Machine lacks, while 999 has no name at all and is printed with the
// placeholder.
TEST_F(StateTest, InvalidStatesAreReportedOncePerClassAndIndex) {
  GameObject* m = Make("Machine");
  m->SetState(State("work"));
  testing::internal::CaptureStderr();
  m->SetState(State("extra"));
  m->SetState(State("extra"));
  m->SetState(999);
  m->SetState(999);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line = "Invalid state extra set for object [Machine@" +
                           std::to_string(ZMB::HandleIndex(m->GetHandle())) + "]";
  size_t lines = 0;
  for (size_t at = log.find("Invalid state"); at != std::string::npos; at = log.find("Invalid state", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << log;
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(log.find("Invalid state --invalid state-- set for object [Machine@"), std::string::npos) << log;
  // The replacement is the lowest state the entity has.
  const i32 lowest = std::min({State("idle"), State("work"), State("silent")});
  EXPECT_EQ(m->GetState(), lowest);
  m->Destroy(1);
}

// Both children start on the same spot, so keeping their place within the group would leave them
// together. The change instead hands out the spots of the same name in attach order, starting at
// the first one of the new state.
TEST_F(StateTest, AttachedObjectsSpreadOverTheLikeNamedSpots) {
  StartRealm(0);
  GameObject* m = Make("Machine");
  GameObject* a = Make("Plain");
  GameObject* b = Make("Plain");
  m->SetPosInstant(Point(1000, 1000));
  i32 idleFirst = 0, idleEnd = 0, workFirst = 0, workEnd = 0;
  m->GetSpotRange(State("idle"), SpotType("Worker"), idleFirst, idleEnd);
  m->GetSpotRange(State("work"), SpotType("Worker"), workFirst, workEnd);
  ASSERT_EQ(workEnd - workFirst, 3);
  // Both on the last Worker spot of idle.
  m->Attach(a, idleFirst + 2);
  m->Attach(b, idleFirst + 2);
  // The new spot also decides the bone flag. The second Worker spot of work names a bone, so b
  // gains the flag while a, on the first spot, does not.
  m->SetState(State("work"));
  EXPECT_EQ(a->GetAttachSpot(), workFirst);
  EXPECT_EQ(b->GetAttachSpot(), workFirst + 1);
  EXPECT_NE(b->GetFlags() & ZMB::gofBoneAttach, 0u) << "the second spot is on a bone";
  EXPECT_EQ(a->GetFlags() & ZMB::gofBoneAttach, 0u);
  // The silent state has no Worker spots: both keep their indices.
  m->SetState(State("silent"));
  EXPECT_EQ(a->GetAttachSpot(), workFirst);
  EXPECT_EQ(b->GetAttachSpot(), workFirst + 1);
  m->Destroy(1);
}

// Times are measured within the current loop of an animation that began at 1000. At 1999 the loop
// has run 999 of its 1000 ms, leaving 1.
TEST_F(StateTest, AnimationTiming) {
  GameObject* m = Make("Machine");
  SetTime(1000);
  m->SetState(State("idle"));
  EXPECT_EQ(m->GetAnimDuration(), 1000);
  EXPECT_EQ(m->GetTimeToAnimEnd(), 1000) << "right at the change";
  EXPECT_EQ(m->GetTimeToActionMoment(), 300);
  SetTime(1999);
  EXPECT_EQ(m->GetTimeToAnimEnd(), 1) << "the loop's last millisecond";
  // At 1400 the loop is 400 ms in and the action moment at 300 has passed, so the wait is the
  // remaining 600 plus 300 of the next loop, 900 in all.
  SetTime(1400);
  EXPECT_EQ(m->GetTimeToActionMoment(), 900) << "the next loop's action moment";
  EXPECT_EQ(m->GetActionMoment(State("work")), -1) << "no action moment";

  // The modifier is a percentage of speed, so durations are divided by it: 1000 * 100 / 200 = 500.
  // The missing action moment goes through the same sum, and -1 * 100 / 200 truncates to 0, which
  // no longer reads as "none".
  m->SetAnimSpeedModifier(200);
  EXPECT_EQ(m->GetAnimDuration(), 500);
  EXPECT_EQ(m->GetActionMoment(), 150);
  EXPECT_EQ(m->GetActionMoment(State("work")), 0) << "-1 scaled above 100 truncates to 0";
  m->SetAnimSpeedModifier(50);
  EXPECT_EQ(m->GetAnimDuration(State("work")), 4000);

  GameObject* plain = Make("Plain");
  EXPECT_EQ(plain->GetAnimDuration(), 0);
  EXPECT_EQ(plain->GetTimeToAnimEnd(), 0);
  EXPECT_EQ(plain->GetTimeToActionMoment(), 0);
  m->Destroy(1);
  plain->Destroy(1);
}

TEST_F(StateTest, StepRadiusAndHeightFollowTheScale) {
  GameObject* m = Make("Machine");
  m->SetState(State("idle"));
  m->SetScale(150);
  // At scale 150 the step (10, 4, 5) becomes (15, 6, 7), with 7.5 truncated, before the turn
  // changes the signs of x and z.
  EXPECT_EQ(m->GetStepVector(State("idle"), 90), Point(-15, 6, -7)) << "x and z turned about";
  EXPECT_EQ(m->GetStepVector(State("idle"), 180), Point(-15, 6, -7).Rotate(90));
  // The placeholder vector is scaled as well: -1.5 truncates to -1, so it comes out with the same
  // size as before and is then turned.
  EXPECT_EQ(m->GetStepVector(State("extra"), 90), Point(1, -1, 1)) << "a missing state's (-1, -1, -1)";
  // The bounding sphere has its centre at height 50 and radius 40. The scaled radius is 40 * 1.5 =
  // 60, and the height is the top of the sphere, (50 + 40) * 1.5 = 135.
  EXPECT_EQ(m->GetRadius(), 60);
  EXPECT_EQ(m->GetStateHeight(), 135);
  GameObject* plain = Make("Plain");
  EXPECT_EQ(plain->GetStepVector(0, 90), Point(0, 0, 0));
  EXPECT_EQ(plain->GetStateHeight(), 0);
  m->Destroy(1);
  plain->Destroy(1);
}

TEST_F(StateTest, KeptSoundsSurviveAStateWithoutSound) {
  GameObject* m = Make("Machine");
  m->SetState(State("idle"));
  EXPECT_EQ(SoundOf(m), StringId("machine_idle"));
  m->SetState(State("silent"));
  EXPECT_EQ(m->GetSoundState(), nullptr) << "a state's own sound ends with it";

  SetTime(250);
  // Unlike the sound a state brings along, one started this way stays when the next state has no
  // sound of its own, and its loop points stay with it.
  m->PlaySoundKeep(StringId("alarm"), m->GetClockTime(), true);
  m->SetSoundLoopPoints(10, 90);
  m->SetState(State("silent"));
  EXPECT_EQ(SoundOf(m), StringId("alarm"));
  i32 a = 0, b = 0;
  m->GetSoundLoopPoints(a, b);
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 90);
  StringId id;
  i32 start = 0;
  m->GetSoundState(id, start);
  EXPECT_EQ(id, StringId("alarm"));
  EXPECT_EQ(start, 250) << "the state change restamps the sound's start";

  m->DeleteSoundState();
  // The clock is moved on so that the reported start can be told from the earlier 250: without a
  // sound state the getter gives "silence" and the current time.
  SetTime(400);
  m->GetSoundState(id, start);
  EXPECT_EQ(id, StringId("silence"));
  EXPECT_EQ(start, 400);
  m->GetSoundLoopPoints(a, b);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);
  m->Destroy(1);
}

// The sound id is the part of the particle name after the slash, provided that a file for the full
// name exists under Data/Sounds. Both conditions are needed, and the last two rows each lack one
// of them.
TEST_F(StateTest, ParticleObjectsTakeTheirFilesSound) {
  struct Case {
    const char* file;
    const char* sound;  // null: none
  } cases[] = {
      {"fx/fire", "fire"},  // "Data/Sounds/fx/fire.xml" exists
      {"smoke", nullptr},   // "Data/Sounds/smoke.xml" exists, but the name has no '/'
      {"fx/mist", nullptr},
  };
  for (const Case& c : cases) {
    // The second round asks for a name that was already looked up, so a stored answer, including
    // "no sound", must match the first.
    for (int round = 0; round < 2; ++round) {  // the second from the sound map
      GameObject* p = ZMB::CreateParticleObject(StringId(c.file));
      ASSERT_NE(p, nullptr) << c.file;
      EXPECT_EQ(p->GetParticlesName(), StringId(c.file));
      EXPECT_EQ(p->GetVisualClass(), 1);
      EXPECT_EQ(SoundOf(p), c.sound ? StringId(c.sound) : StringId()) << c.file << " round " << round;
      p->Destroy(1);
    }
  }
  GameObject* m = Make("Machine");
  m->SetParticlesName(StringId("fx/fire"));
  EXPECT_EQ(m->GetParticlesName(), StringId()) << "an object with an entity shows no particle file";
  m->Destroy(1);
}

// Without a realm the marker keeps its place until its destructor tells the
// listener it is gone.
struct Marker {
  Point pos;
  i32 scale = 0;
  StringId file;
  int seen = 0;
};
// Global because the listenerForget hook below captures nothing and still needs somewhere to leave
// what it saw.
Marker g_marker;

TEST_F(StateTest, TheListenerMarkerStandsAtTheListener) {
  // A reference to the shared hook table, so whatever is set here stays in force after the test
  // unless it is cleared again.
  auto& hooks = ZMB::GetObjectHooks();
  hooks.listenerForget = [](GameObject* o) {
    ++g_marker.seen;
    g_marker.pos = o->GetPos();
    g_marker.scale = o->GetScale();
    g_marker.file = o->GetParticlesName();
  };
  ZMB::ShowListener();
  EXPECT_EQ(g_marker.seen, 0) << "no listener: no marker";
  hooks.listenerPlace = [](float (&position)[3], float& radius) {
    position[0] = 12.34f;
    position[1] = 5.0f;
    position[2] = -0.5f;
    radius = 80.9f;
    return true;
  };
  ZMB::ShowListener();
  hooks.listenerPlace = nullptr;
  hooks.listenerForget = nullptr;
  ASSERT_EQ(g_marker.seen, 1) << "made and destroyed at once";
  // Positions are multiplied by 100, so 12.34 becomes 1234. Note that -0.5 gives -49 and not -50:
  // the conversion to whole numbers does not treat both signs alike. The radius 80.9 is cut to a
  // scale of 80.
  EXPECT_EQ(g_marker.pos, Point(1234, 500, -49));
  EXPECT_EQ(g_marker.scale, 80);
  EXPECT_EQ(g_marker.file, StringId("particles/prestige"));
}

}  // namespace

