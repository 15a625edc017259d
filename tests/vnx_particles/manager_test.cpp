// The manager over files: broken and missing files, keys, nesting, the
// behaviour limit, the loader, reloads and the fixed-step clock.
#include <string>

#include "fixture.h"
#include "qtk/sys/log/crDebug.h"

namespace ParticleTest {
namespace {

using VNX::Particles::RenderObj;

// This is the text of one complete emitter element, which the tests below join together to build
// files with a known number of behaviours.
const std::string kEmitter = ParticlesTest::Emitter("<my:max-live-count my:value=\"50\"/>");

// The log lines written while the call runs.
template <class F>
std::string Logged(F&& call) {
  // The previous output setting is kept and put back, so a test that reads the log does not change
  // what later tests print.
  const bool was = QTK::Debug::GetDebuggerOutput();
  QTK::Debug::SetDebuggerOutput(true);
  ::testing::internal::CaptureStderr();
  call();
  std::string text = ::testing::internal::GetCapturedStderr();
  QTK::Debug::SetDebuggerOutput(was);
  return text;
}

TEST_F(ParticlesTest, UnregisteredTypeStopsTheFileAndKeepsWhatCameBefore) {
  // The unknown type stands between two good emitters. A count of 1 afterwards shows that the
  // first was kept and that reading did not go on to the second.
  Write("Particles/bad.par.xml", System(kEmitter + "<my:behavior my:type=\"no-such\"/>" + kEmitter));
  Write("Particles/untyped.par.xml", System(kEmitter + "<my:behavior/>" + kEmitter));
  for (const char* name : {"bad", "untyped"}) {
    const std::string path = std::string("Particles/") + name + ".par.xml";
    const std::string log = Logged([&] { Manager().LoadFile(path.c_str()); });
    EXPECT_NE(log.find(path + "(0): "), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid behavior"), std::string::npos) << log;
    const RenderObj* p = Manager().GetPrototype(VNX::Particles::KeyOfPath(path.c_str()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetBehaviorCount(), 1);
  }
}

TEST_F(ParticlesTest, MissingAndBrokenFilesGiveUsablePrototypes) {
  const std::string log = Logged([&] { Manager().LoadFile("Particles/none.par.xml"); });
  EXPECT_NE(log.find("Error processing xml file: Particles/none.par.xml file: "), std::string::npos) << log;
  // A file that cannot be read still registers its key, with an empty prototype. Create then
  // returns an object for it, whereas a key that was never loaded gives null.
  ASSERT_TRUE(Manager().Exists("particles/none"));
  EXPECT_EQ(Manager().GetPrototype("particles/none")->GetBehaviorCount(), 0);
  RenderObj* empty = Manager().Create("particles/none");
  ASSERT_NE(empty, nullptr);
  empty->Destroy();

  // The text after the finished system breaks the parse. The emitter read before that point stays,
  // and the half-written one is not counted.
  Write("Particles/syntax.par.xml", System(kEmitter) + "<my:behavior my:type=\"emitter\"><");
  const std::string syntax = Logged([&] { Manager().LoadFile("Particles/syntax.par.xml"); });
  EXPECT_NE(syntax.find("Error parsing xml file: Particles/syntax.par.xml ("), std::string::npos) << syntax;
  EXPECT_EQ(Manager().GetPrototype("particles/syntax")->GetBehaviorCount(), 1);

  // Any root name reads the same.
  Write("Particles/root.par.xml", "<effect>" + kEmitter + kEmitter + "</effect>");
  Manager().LoadFile("Particles/root.par.xml");
  EXPECT_EQ(Manager().GetPrototype("particles/root")->GetBehaviorCount(), 2);

  EXPECT_EQ(Manager().Create("particles/nothing"), nullptr);
  // The empty system was destroyed above but is still counted, because a destroyed system leaves
  // the live list only when the manager next steps.
  EXPECT_EQ(Manager().GetLiveCount(), 1);
}

TEST_F(ParticlesTest, KeysIgnoreCaseAndTheLaterFileWins) {
  Write("Particles/Fire.par.xml", System(kEmitter));
  Manager().LoadFile("Particles/Fire.par.xml");
  const RenderObj* first = Manager().GetPrototype("particles/fire");
  ASSERT_NE(first, nullptr);
  // This path differs from the first only in case, so both give the key particles/fire. The new
  // prototype takes the place of the old one, and the count stays at 1.
  Manager().LoadFile("Particles/FIRE.par.xml");
  EXPECT_EQ(Manager().GetPrototypeCount(), 1u);
  // The old pointer is only compared here. It must not be read after the second load, since its
  // prototype has been replaced.
  EXPECT_NE(Manager().GetPrototype("particles/fire"), first);
}

TEST_F(ParticlesTest, NestedBehaviorsAndTheBehaviorLimit) {
  Write("Particles/nested.par.xml",
        System("<my:behavior my:type=\"emitter\"><my:max-live-count my:value=\"3\"/>"
               "<my:behavior my:type=\"emitter\"><my:max-live-count my:value=\"7\"/></my:behavior>"
               "<my:max-live-count my:value=\"9\"/></my:behavior>" + kEmitter));
  Manager().LoadFile("Particles/nested.par.xml");
  const RenderObj* nested = Manager().GetPrototype("particles/nested");
  // Three behaviour elements give two behaviours, as the nested pair counts as one. Behaviour 0
  // ends with the inner value 7, not the 3 before it or the 9 after it.
  ASSERT_EQ(nested->GetBehaviorCount(), 2);
  EXPECT_EQ(static_cast<VNX::Particles::PlainEmitter*>(nested->GetBehavior(0))->maxLiveCount, 7);

  std::string many;
  // One emitter more than the limit of 80 is written. The surplus one is reported and dropped,
  // while the first 80 stay usable.
  for (int i = 0; i < 81; ++i) many += kEmitter;
  Write("Particles/many.par.xml", System(many));
  const std::string log = Logged([&] { Manager().LoadFile("Particles/many.par.xml"); });
  EXPECT_NE(log.find("more than 80 behaviors"), std::string::npos) << log;
  const RenderObj* p = Manager().GetPrototype("particles/many");
  EXPECT_EQ(p->GetBehaviorCount(), 80);
  // Equal emitters are not merged: each of the 80 has its own render group.
  EXPECT_EQ(p->GetRenderGroupCount(), 80);
}

TEST_F(ParticlesTest, LoaderListsTheFolderInByteOrder) {
  Write("Particles/b.par.xml", System(kEmitter));
  Write("Particles/a.par.xml", System(kEmitter + kEmitter));
  Write("Particles/readme.txt", "not an effect");
  // The fixture's manager is removed first, so the check after Begin shows that the loader works
  // without a manager made beforehand.
  VNX::Particles::DestroyManager();
  VNX::RegisterRenderer();
  std::unique_ptr<QTK::IProgressiveLoad> loader(VNX::Particles::CreateProgressiveLoad());
  loader->Begin();
  ASSERT_NE(VNX::Particles::GetManager(), nullptr);
  int steps = 0;
  // The limit of ten steps makes a loader that never reports its end fail the count below instead
  // of hanging the test.
  while (!loader->IsDone() && steps < 10) {
    loader->Step();
    ++steps;
  }
  loader->End();
  // Two effect files take three steps in all. The text file in the same folder adds no prototype.
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(Manager().GetPrototypeCount(), 2u);
  EXPECT_EQ(Manager().GetPrototype("particles/a")->GetBehaviorCount(), 2);
  EXPECT_TRUE(VNX::Particles::Exists("particles/b"));
}

TEST_F(ParticlesTest, ReloadKeepsParticlesUnlessTheStructureChanged) {
  // Only the rate and the texture vary between versions of the file: a new rate is a plain
  // parameter change, a new texture is a change of structure.
  auto effect = [](const char* rate, const char* texture) {
    return System(Emitter(std::string("<my:max-live-count my:value=\"50\"/><my:parts-per-sec my:value=\"") + rate +
                          "\"/><my:texture my:value=\"" + texture + "\"/>"));
  };
  Write("Particles/fx.par.xml", effect("16", "a.dds"));
  Manager().LoadFile("Particles/fx.par.xml");
  RenderObj* live = Manager().Create("particles/fx");
  // Steps are 125 ms apart, so 16 particles per second make 2 per step and four steps give 8, well
  // below the limit of 50.
  for (int i = 0; i < 4; ++i) Manager().StepAll(i * 125);
  ASSERT_EQ(live->GetParticleCount(), 8);

  Write("Particles/fx.par.xml", effect("24", "a.dds"));
  VNX::Particles::ReloadAll();
  // The live system keeps its address across the reload and takes the new rate in place, so its
  // particles carry on.
  EXPECT_EQ(live->GetState(), RenderObj::kStateRefreshed);
  EXPECT_EQ(live->GetParticleCount(), 8);
  EXPECT_EQ(static_cast<VNX::Particles::PlainEmitter*>(live->GetBehavior(0))->partsPerSec, 24.0f);
  // The emitter's live count survives the refresh.
  EXPECT_EQ(static_cast<VNX::Particles::PlainEmitter*>(live->GetBehavior(0))->liveCount, 8);

  Write("Particles/fx.par.xml", effect("24", "b.dds"));
  VNX::Particles::ReloadAll();
  // The new texture forces a rebuild, which drops the particles. The rebuilt state replaces the
  // earlier refreshed one, which had not been acknowledged.
  EXPECT_EQ(live->GetState(), RenderObj::kStateRebuilt);
  EXPECT_EQ(live->GetParticleCount(), 0);
  live->AckState();
  EXPECT_EQ(live->GetState(), RenderObj::kStateSteady);
  // Destroy only marks the system. It is still counted until the next StepAll removes it, so a
  // caller must not expect the count to drop at once.
  live->Destroy();
  EXPECT_EQ(Manager().GetLiveCount(), 1);
  Manager().StepAll(1000);
  EXPECT_EQ(Manager().GetLiveCount(), 0);
}

TEST_F(ParticlesTest, ClockStepsOncePerStepLengthAndAtOnceWhenItGoesBack) {
  VNX::Particles::StepClock stepClock;
  struct Row {
    int now;
    int steps;  // the manager's step count afterwards
    int last;
  } rows[] = {{0, 0, 0}, {124, 0, 0}, {125, 1, 125}, {400, 2, 400}, {100, 3, 100}, {100, 3, 100}};
  for (const Row& r : rows) {
    clock.anim = r.now;
    VNX::Particles::Update(stepClock);
    EXPECT_EQ(Manager().GetStepCount(), r.steps) << r.now;
    EXPECT_EQ(stepClock.lastStepMs, r.last) << r.now;
  }
  // The game clock when asked for; without simulation the clock still moves.
  VNX::Var::ParticlesGameTime.Set(1);
  VNX::Var::SimulateParticles.Set(0);
  clock.game = 5000;
  VNX::Particles::Update(stepClock);
  // The last step time moves to the game clock's 5000 although simulation is off, while the step
  // count stays at 3.
  EXPECT_EQ(stepClock.lastStepMs, 5000);
  EXPECT_EQ(Manager().GetStepCount(), 3);
  VNX::Var::ParticlesGameTime.Set(0);
}

TEST_F(ParticlesTest, StepRateBelowOneFallsBackToEight) {
  VNX::Var::ParticlesFPS.Set(0);
  const std::string log = Logged([] { VNX::Particles::CreateManager(); });
  EXPECT_NE(log.find("vnx.ParticlesFPS"), std::string::npos);
  EXPECT_EQ(VNX::Particles::GetStepRate(), 8);
  // The manager is created again after each change of the variable, so that the new rate takes
  // effect. Four steps per second make a step of 0.25 s.
  VNX::Var::ParticlesFPS.Set(4);
  VNX::Particles::CreateManager();
  EXPECT_EQ(VNX::Particles::GetStepSeconds(), 0.25f);
  EXPECT_EQ(VNX::Particles::SecondsToSteps(1.0f), 4);
  // The other tests' figures rest on eight steps per second, or 125 ms a step, so that rate is put
  // back.
  VNX::Var::ParticlesFPS.Set(8);
  VNX::Particles::CreateManager();
}

}  // namespace
}  // namespace ParticleTest
