// The game session: the advance and its clocks, speed and pauses, the scripts it
// calls, Start and Stop with the mission scripts, and the save order.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/console/luaConsole.h"
#include "zmb/lua/luaBase.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/obj/obStartupGlobals.h"
#include "zmb/obj/obTickCount.h"
#include "zmb_obj_session/harness.h"

extern "C" {
#include "lua.h"
}

namespace ZMB {
// Only ever handled through pointers by the session; the tests make their own.
class Realm {
 public:
  // The destroy op in TestRealmOps deletes a TestRealm through this base pointer, so the
  // destructor has to be virtual for the derived object to be destroyed properly.
  virtual ~Realm() = default;
};
}  // namespace ZMB

namespace ZMBTest {
namespace {

using ZMB::GameSession;

// A realm the tests hand to the session, persistent under the id "trlm".
class TestRealm : public ZMB::Realm, public QTK::IPersistent {
 public:
  // Int32 takes the address of the value, so one body serves for saving and loading. It adds four
  // bytes after the class id, which TheRealmIsSavedAsAnObject counts on.
  void Persist(QTK::IPersistStream* stream) override { stream->Int32(&value); }
  u32 GetClassId() override { return QTK::FourCC("trlm"); }
  i32 value = 0;
  // Counts runs of the destroy op, not of the destructor, so a realm deleted any other way would
  // not show up. SetUp puts it back to 0 for the next test.
  static int destroyed;
};
int TestRealm::destroyed = 0;

// Runs during static initialisation, before a test can read a realm back from a stream. SetUp
// asserts the result, so a failed registration shows there and not as a puzzling null realm later.
const bool g_registered = QTK::RegisterPersistentClass<TestRealm>();

// The session reaches a realm through these four functions, as the Realm class itself offers just
// a destructor. A field added to TestRealm that the session should see needs a path through here.
ZMB::RealmOps TestRealmOps() {
  ZMB::RealmOps ops;
  ops.destroy = [](ZMB::Realm* realm) {
    ++TestRealm::destroyed;
    delete realm;
  };
  // The cast goes down to TestRealm first and then up to IPersistent. The two bases are unrelated
  // and lie at different places in the object, so a direct reinterpretation of the pointer would
  // be wrong.
  ops.toPersistent = [](ZMB::Realm* realm) -> QTK::IPersistent* { return static_cast<TestRealm*>(realm); };
  // A dynamic_cast gives null both for a null object and for a persistent object of another class,
  // so the session gets either a real TestRealm or nothing.
  ops.fromPersistent = [](QTK::IPersistent* object) -> ZMB::Realm* { return dynamic_cast<TestRealm*>(object); };
  ops.name = [](ZMB::Realm* realm) { return "realm" + std::to_string(static_cast<TestRealm*>(realm)->value); };
  return ops;
}

// Gives each test a file system, a Lua state, a handle table and one session that is also the
// global one. The Lua stubs record what the session passes them in targets and realtimes, and the
// tests compare those lists with the clock.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_registered);
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::CreateOSFileSystem(), "");
    dispatch->Mount(QTK::CreateTransFS(std::string(VOSTREL_TEST_DATA) + "/", QTK::CreateOSFileSystem()), "data");
    QTK::FS::Init(dispatch.Get());
    L = ZMB::LuaInit();
    ZMB::SetConsoleGameContext(true);
    // now() answers a fixed 5000 so that script real time is predictable. game.Advance hands its
    // target straight back through settime, which is how game time moves; a script that leaves out
    // that call keeps game time where it is.
    ASSERT_TRUE(ZMB::LuaRunString(
        "console = {}\n"
        "UI = { IsInited = function() return true end,\n"
        "       AddConsoleLog = function(text, flag) console[#console + 1] = text end }\n"
        "targets, realtimes = {}, {}\n"
        "game = {}\n"
        "function now() return 5000 end\n"
        "function Advance(t) realtimes[#realtimes + 1] = t end\n"
        "function game.Advance(target, settime) targets[#targets + 1] = target; settime(target) end\n",
        nullptr, L));
    ZMB::FlushConsoleLines();
    ZMB::SetRealmOps(TestRealmOps());
    ZMB::HandleManager::Create(8, 3);
    session = new GameSession();
    ZMB::g_pGameSession = session;
    TestRealm::destroyed = 0;
  }
  // The session goes first, while the handle table, the realm functions and Lua still exist. The
  // expectation after the delete holds the destructor to clearing the global pointer, even though
  // SetUp was the one to set it.
  void TearDown() override {
    delete session;
    EXPECT_EQ(ZMB::g_pGameSession, nullptr);
    ZMB::HandleManager::Destroy();
    ZMB::SetRealmOps(ZMB::RealmOps());
    ZMB::SetGameDataPersister(nullptr);
    ZMB::SetConsoleGameContext(false);
    ZMB::LuaDone();
    QTK::FS::Done();
  }

  void Run(const char* text) { ASSERT_TRUE(ZMB::LuaRunString(text, nullptr, L)); }
  // The text is placed after "return", so it can be a whole Lua expression such as "#targets" or
  // "realtimes[1]", not just a variable name.
  int Global(const char* expression) { return ZMB::LuaEval<int>(-1, "return %s", expression); }
  // Returns the lines gathered since the last call and empties the list, so a test can call it
  // once merely to discard earlier output.
  std::vector<std::string> Console() {
    std::vector<std::string> lines;
    lua_getglobal(L, "console");
    // The table check sits in the loop condition: if a script has replaced console with something
    // else, the loop body is skipped and the result is empty. Array entries are read from 1 until
    // the first nil.
    for (int i = 1; lua_istable(L, -1); ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      // The string is copied into the vector before the pop, because Lua guarantees the pointer
      // only while the value is still on the stack.
      lines.push_back(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    Run("console = {}");
    return lines;
  }
  // Starts without a realm and puts the advanced time at a known tick.
  u32 StartAt(u32 tick) {
    // Start takes the advanced time from the system tick count, so the known tick must be set
    // after it. Start also resets the speed, the pause and the override step, which is why callers
    // set those after StartAt.
    session->Start(nullptr);
    session->SetAdvancedTime(tick);
    return tick;
  }
  // Returns a reference into the session, so a reference kept by a test shows later changes too.
  // It must not be used once the session is deleted.
  const ZMB::SessionClock& Clock() const { return session->GetClock(); }

  lua_State* L = nullptr;
  GameSession* session = nullptr;
};

TEST_F(SessionTest, ConstructedWithAZeroedClock) {
  // This session is never started, so the values seen are those of the constructor. Both factors
  // are 0 here, whereas Start sets 1000 and 10000.
  GameSession fresh;
  const ZMB::SessionClock& c = fresh.GetClock();
  EXPECT_EQ(c.timeFactor, 0);
  EXPECT_EQ(c.animTimeFactor, 0);
  EXPECT_EQ(c.gameTime, 0);
  EXPECT_EQ(c.advancedTime, 0);
  EXPECT_FALSE(c.paused);
  EXPECT_EQ(fresh.GetCurrentRealm(), nullptr);
  EXPECT_EQ(fresh.GetCurrentRealmName(), "");
  // The generator is seeded with 0: two sessions draw the same numbers.
  GameSession other;
  EXPECT_EQ(fresh.GetRandomGenerator()->Next(), other.GetRandomGenerator()->Next());
}

TEST_F(SessionTest, StartSetsTheClockFromTheScripts) {
  // The clock is first moved away from the values Start gives, so that the expectations below can
  // tell a field that Start writes from one that merely kept its initial value.
  session->SetAnimPaused(true);
  session->SetOverrideTimeStep(40);
  session->SetPaused(true);
  GameSession::SetAnimTimeFactor(20000);  // anchors at base 0
  // Taken before Start so that the advanced time can be bounded from below. The difference is
  // unsigned: a clock set earlier than this would wrap to a huge number and fail the 1000 ms
  // limit.
  const u32 before = ZMB::GetTickCount();
  EXPECT_TRUE(session->Start(nullptr));
  const ZMB::SessionClock& c = Clock();
  EXPECT_LE(static_cast<u32>(c.advancedTime) - before, 1000u);
  EXPECT_EQ(c.scriptRealTime, 5000) << "the scripts' now()";
  EXPECT_EQ(c.timeFactor, 1000);
  EXPECT_EQ(c.animTimeFactor, 10000);
  EXPECT_FALSE(c.paused);
  EXPECT_EQ(c.overrideTimeStep, 0);
  EXPECT_TRUE(c.animPaused) << "the animation and local pauses keep their values";
  // A failing or missing now() gives 0.
  Run("function now() error('no clock') end");
  session->Start(nullptr);
  EXPECT_EQ(Clock().scriptRealTime, 0);
  Run("now = nil");
  session->Start(nullptr);
  EXPECT_EQ(Clock().scriptRealTime, 0);
  Run("function now() return '77' end");
  session->Start(nullptr);
  EXPECT_EQ(Clock().scriptRealTime, 77);
  EXPECT_EQ(lua_gettop(L), 0);
}

// Runs one table of situations through the same steps and compares four clocks, since a pause or a
// factor touches some of them and leaves the others running. Paused, for example, stops game time
// and game.Advance while local, animation and advanced time still move by 20.
TEST_F(SessionTest, AdvanceCases) {
  struct Case {
    const char* what;
    const char* script;  // run before the advances
    i32 timeFactor;
    i32 overrideStep;
    bool paused, localPaused, animPaused;
    u32 gap;  // ticks past the advanced time of each advance
    int advances;
    i32 game, local, anim, advanced;  // how far each clock moved
    int gameAdvanceCalls;
  };
  // The real step is the gap, limited to 1000 ms, unless an override step replaces it: three
  // advances with override 40 give 120 although the gap is 7. The factor is applied to game time
  // alone, so three steps of 10 at factor 2000 give 3 * 10 * 2000 / 1000 = 60 against 30
  // elsewhere.
  const Case cases[] = {
      {"factor 1500 with 1 ms ticks", nullptr, 1500, 0, false, false, false, 1, 1000, 1500, 1000, 1000, 1000, 1000},
      {"a 5000 ms gap advances 1000 ms", nullptr, 1000, 0, false, false, false, 5000, 1, 1000, 1000, 1000, 1000, 1},
      {"override step 40", nullptr, 1000, 40, false, false, false, 7, 3, 120, 120, 120, 120, 3},
      {"paused", nullptr, 1000, 0, true, false, false, 10, 2, 0, 20, 20, 20, 0},
      {"local paused", nullptr, 1000, 0, false, true, false, 10, 2, 20, 0, 20, 20, 2},
      {"animation paused", nullptr, 1000, 0, false, false, true, 10, 2, 20, 20, 0, 20, 2},
      {"game.Advance never sets the time", "function game.Advance(t, set) targets[#targets + 1] = t end", 1000, 0,
       false, false, false, 10, 2, 0, 20, 20, 20, 2},
      {"a double factor", nullptr, 2000, 0, false, false, false, 10, 3, 60, 30, 30, 30, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the recordings and puts the standard game.Advance back, because a row's own script
    // may have replaced it and the Lua state is shared by the rows.
    Run("targets, realtimes = {}, {}\n"
        "function game.Advance(target, settime) targets[#targets + 1] = target; settime(target) end");
    if (c.script) Run(c.script);
    const u32 start = StartAt(100000);
    // The static setter takes no session and works on the global one, which SetUp made the same
    // object as session.
    GameSession::SetTimeFactor(c.timeFactor);
    session->SetOverrideTimeStep(c.overrideStep);
    session->SetPaused(c.paused);
    session->SetLocalPaused(c.localPaused);
    session->SetAnimPaused(c.animPaused);
    // The target is worked out afresh from the advanced time, so the gap stays the same when a
    // step was limited or overridden and the advanced time did not land on the previous target.
    for (int i = 0; i < c.advances; ++i) session->Advance(session->GetAdvancedTime() + c.gap);
    EXPECT_EQ(Clock().gameTime, c.game);
    EXPECT_EQ(Clock().localTime, c.local);
    EXPECT_EQ(session->GetAnimTime(), c.anim);
    EXPECT_EQ(session->GetAdvancedTime() - start, static_cast<u32>(c.advanced));
    EXPECT_EQ(Clock().scriptRealTime, 5000 + c.advanced);
    EXPECT_EQ(Global("#targets"), c.gameAdvanceCalls);
    EXPECT_EQ(Global("#realtimes"), c.advances) << "the global Advance runs on every advance";
    // The first recorded time already includes the first step. With override 40 and three advances
    // that is 5000 + 120 / 3 = 5040.
    EXPECT_EQ(Global("realtimes[1]"), 5000 + c.advanced / c.advances);
    EXPECT_EQ(lua_gettop(L), 0);
    session->SetLocalPaused(false);
    session->SetAnimPaused(false);
  }
}

// One millisecond at factor 1500 is 1.5 ms of game time, but targets are whole numbers. Carrying
// the half gives steps of 1 and 2 in turn; dropping it would give 1 each time and lose a third of
// the speed.
TEST_F(SessionTest, TheSpeedRemainderCarriesHalfMilliseconds) {
  StartAt(1000);
  GameSession::SetTimeFactor(1500);
  for (int i = 0; i < 10; ++i) session->Advance(session->GetAdvancedTime() + 1);
  // Each step hands on 1 or 2 ms, alternating.
  for (int i = 2; i <= 10; ++i) {
    const int step = ZMB::LuaEval<int>(0, "return targets[%d] - targets[%d]", i, i - 1);
    EXPECT_TRUE(step == 1 || step == 2) << step;
    // Comparing with the previous step needs targets[i - 2], which exists from i = 3 on.
    if (i > 2) {
      EXPECT_NE(step, ZMB::LuaEval<int>(0, "return targets[%d] - targets[%d]", i - 1, i - 2));
    }
  }
}

TEST_F(SessionTest, MaxGameTimeDeltaLimitsTheStep) {
  StartAt(1000);
  // The target 5000 is 4000 ms ahead of the advanced time, so the step is cut to 250 and the clock
  // ends at 1250, not at the target.
  ZMB::g_MaxGameTimeDelta.Set(250);
  session->Advance(5000);
  // The limit is global and outlives the test, so it goes back to 1000, the value the 5000 ms row
  // of AdvanceCases depends on.
  ZMB::g_MaxGameTimeDelta.Set(1000);
  EXPECT_EQ(session->GetAdvancedTime(), 1250u);
  EXPECT_EQ(Clock().gameTime, 250);
}

TEST_F(SessionTest, SetTimeConvertsItsArgument) {
  struct Case {
    // Lua source, not a plain value: "'4321'" with inner quotes is a Lua string, while "1234" is a
    // number.
    const char* value;
    i32 gameTime;
  };
  // Strings that Lua can read as numbers are converted, hexadecimal included, so '0x10' gives 16.
  // Values without a numeric reading give 0 instead of leaving the old time, and negative numbers
  // pass unchanged.
  const Case cases[] = {{"1234", 1234}, {"'4321'", 4321}, {"'0x10'", 16}, {"'abc'", 0}, {"{}", 0}, {"nil", 0},
                        {"-7", -7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Run(("function game.Advance(target, settime) settime(" + std::string(c.value) + ") end").c_str());
    StartAt(1000);
    session->Advance(1010);
    EXPECT_EQ(Clock().gameTime, c.gameTime);
  }
}

TEST_F(SessionTest, ScriptErrorsArePrintedAndTheStackStays) {
  StartAt(1000);
  // Throws away whatever was printed so far, so the next call returns just the lines of the
  // failing advance.
  Console();
  // Level 0 keeps Lua from putting a source position before the message, so the line can be
  // compared exactly. The second error value is a table whose metatable has no __tostring, which
  // forces the fallback text naming its type.
  Run("function game.Advance() error('advance failed', 0) end\n"
      "function Advance() error(setmetatable({}, {}), 0) end");
  session->Advance(1010);
  EXPECT_EQ(Console(), (std::vector<std::string>{"advance failed", "(error object is a table value)"}));
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(session->GetAdvancedTime(), 1010u) << "the session carries on";
  // Now the lookup of game.Advance itself fails, and the global Advance still raises its table
  // error, which makes two lines again.
  Run("game = nil");
  session->Advance(1020);
  EXPECT_EQ(Console().size(), 2u);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(SessionTest, SpeedChanges) {
  StartAt(0);
  EXPECT_EQ(session->GetTimeFactor(), 1000);
  // From 1000 the toggle goes up to 3000; from 3000, or an in-between speed such as 1200, it goes
  // back to 1000.
  session->ToggleSpeed();
  EXPECT_EQ(session->GetTimeFactor(), 3000);
  session->ToggleSpeed();
  EXPECT_EQ(session->GetTimeFactor(), 1000);
  GameSession::SetTimeFactor(1200);
  session->ToggleSpeed();
  EXPECT_EQ(session->GetTimeFactor(), 1000);
  GameSession::SetTimeFactor(900);
  // The high speed toggle decides in the same manner: 900 goes up to 10000, while 1001, just above
  // normal, falls back to 1000.
  session->ToggleHighSpeed();
  EXPECT_EQ(session->GetTimeFactor(), 10000);
  GameSession::SetTimeFactor(1001);
  session->ToggleHighSpeed();
  EXPECT_EQ(session->GetTimeFactor(), 1000);

  GameSession::SetTimeFactor(1000);
  // Each step is 1.2 times the last with the fraction dropped: 1728 * 1.2 = 2073.6 becomes 2073.
  for (i32 expected : {1200, 1440, 1728, 2073}) EXPECT_EQ(session->GameSpeedUp(), expected);
  GameSession::SetTimeFactor(1000);
  // Each step is 0.8 times the last, truncated: 512 gives 409.6 and so 409. From 105 the product
  // 84 lies below the lower limit, so the speed stops at 100 and stays there.
  for (i32 expected : {800, 640, 512, 409, 327, 261, 208, 166, 132, 105, 100, 100})
    EXPECT_EQ(session->GameSpeedDown(), expected);
  GameSession::SetTimeFactor(100000);
  EXPECT_EQ(session->GameSpeedUp(), 100000);
  GameSession::SetTimeFactor(5);
  EXPECT_EQ(session->GetTimeFactor(), 100);
  GameSession::SetTimeFactor(2000000000);
  EXPECT_EQ(session->GetTimeFactor(), 100000);
}

// Animation time is the anchor plus the base time since the anchor, times the factor over 10000.
// With anchor 5000, base 6000 and factor 20000 that is 5000 + 1000 * 2 = 7000; back at factor
// 10000 the same base reads 6000.
TEST_F(SessionTest, AnimationClock) {
  StartAt(0);
  // An override step is not cut by the 1000 ms limit, so one advance moves the clock by the full
  // 5000. The target passed to Advance does not matter while it is set.
  session->SetOverrideTimeStep(5000);
  session->Advance(1);
  EXPECT_EQ(session->GetAnimTime(), 5000);
  GameSession::SetAnimTimeFactor(20000);
  session->SetOverrideTimeStep(1000);
  session->Advance(1);
  EXPECT_EQ(Clock().animBaseTime, 6000);
  EXPECT_EQ(session->GetAnimTime(), 7000);
  GameSession::SetAnimTimeFactor(10000);
  EXPECT_EQ(session->GetAnimTime(), 6000);
  EXPECT_EQ(Clock().animAnchor, 5000) << "10000 leaves the anchor alone";
  GameSession::SetAnimTimeFactor(0);
  EXPECT_EQ(session->GetAnimTimeFactor(), 1);
  GameSession::SetAnimTimeFactor(2000000000);
  EXPECT_EQ(session->GetAnimTimeFactor(), 1000000000);
  // A factor that overflows 32 bits in the product still reads without a fault.
  session->SetOverrideTimeStep(1000000);
  session->Advance(1);
  // The expected value is formed in 64 bits and cut to 32: 1000000 * 1000000000 / 10000 is
  // 100000000000, which leaves 1215752192, and the anchor brings it to 1215758192. The unsigned
  // sum keeps the test's own arithmetic defined.
  EXPECT_EQ(session->GetAnimTime(),
            static_cast<i32>(static_cast<u32>(6000) + static_cast<u32>(1000000LL * 1000000000 / 10000)));
}

TEST_F(SessionTest, StartAndStopRunTheMissionScripts) {
  Run("game.autoruns, game.autodones = nil, nil");
  EXPECT_TRUE(session->Stop());
  EXPECT_EQ(ZMB::LuaEval<int>(-1, "return game.autodones or 0"), 0) << "Stop without a realm runs no script";
  TestRealm* realm = new TestRealm();
  realm->value = 7;
  // The session owns the realm from here on. The test does not delete it; the destroy op does,
  // when the session ends.
  EXPECT_TRUE(session->Start(realm));
  EXPECT_EQ(ZMB::LuaEval<int>(-1, "return game.autoruns"), 1);
  EXPECT_EQ(session->GetCurrentRealm(), realm);
  EXPECT_EQ(session->GetCurrentRealmName(), "realm7");
  // Done runs the closing script and destroys the realm, so the Stop that follows finds none,
  // still returns true and leaves the count at 1.
  EXPECT_TRUE(session->Done());
  EXPECT_EQ(ZMB::LuaEval<int>(-1, "return game.autodones"), 1);
  EXPECT_EQ(TestRealm::destroyed, 1);
  EXPECT_EQ(session->GetCurrentRealm(), nullptr);
  EXPECT_TRUE(session->Stop());
  EXPECT_EQ(ZMB::LuaEval<int>(-1, "return game.autodones"), 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(SessionTest, PersistWritesTheSaveOrder) {
  StartAt(0);
  // A known clock: game 1234, factor 1500, paused, local 77, animation base 6000,
  // anchor 5000, animation factor 20000.
  session->SetOverrideTimeStep(5000);
  session->Advance(1);
  GameSession::SetAnimTimeFactor(20000);
  session->SetOverrideTimeStep(1000);
  session->Advance(1);
  // Local time has reached 6000 by now and goes back to 0, while the animation base and anchor
  // keep their values.
  session->ResetLocalTime();
  session->SetOverrideTimeStep(77);
  session->SetAnimPaused(true);
  session->Advance(1);
  Run("function game.Advance(t, set) set(1234) end");
  // The override step of 77 still applies, so local time reaches 77 + 77 = 154. The animation
  // pause holds the base at 6000, and the new script sets game time to 1234 whatever the target
  // is.
  session->Advance(1);
  session->SetPaused(true);
  GameSession::SetTimeFactor(1500);
  session->GetRandomGenerator()->Next();  // the generator's position moves
  TestObject a, b;
  a.handle = ZMB::g_pHandleManager->MakeHandle(ZMB::g_pHandleManager->AllocAsync(&a));
  b.handle = ZMB::g_pHandleManager->MakeHandle(ZMB::g_pHandleManager->AllocAsync(&b));
  // Freeing the first handle leaves the table with a released slot beside a used one, so the dump
  // covers both kinds.
  ZMB::g_pHandleManager->FreeAsync(ZMB::HandleIndex(a.handle));
  ZMB::SetGameDataPersister([](QTK::IPersistStream* s) {
    u32 marker = 0xA11CE;
    s->UInt32(&marker);
  });

  const Bytes saved = Write([&](QTK::IPersistStream* s) { session->Persist(s); });
  Bytes clock;
  for (u32 v : {1234u, 1500u}) PutU32(clock, v);
  clock.push_back(1);
  for (u32 v : {154u, 6000u, 5000u, 20000u}) PutU32(clock, v);
  // The clock takes 25 bytes: two values of four, one byte for the pause and four more values of
  // four. The whole comes to 2571 bytes. This is an assertion because the slices below would run
  // out of range on a short dump.
  ASSERT_EQ(saved.size(), 25u + 2500u + 8u + 5u * (2 + 4) + 4u + 4u);
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 25), clock);
  std::ifstream golden(std::string(VOSTREL_TEST_DATA) + "/session_persist.bin", std::ios::binary);
  ASSERT_TRUE(golden) << "the golden dump";
  const Bytes expected{std::istreambuf_iterator<char>(golden), std::istreambuf_iterator<char>()};
  EXPECT_EQ(saved, expected);
  // The null realm ends the dump as the stream's null marker.
  EXPECT_EQ(Bytes(saved.end() - 4, saved.end()), (Bytes{'a', 'v', 'n', 'i'}));

  // Reading into a fresh session and table gives the same bytes again.
  delete session;
  // A fresh table is needed as well as a fresh session, so that the handle data in the second dump
  // can come just from the bytes read.
  ZMB::HandleManager::Create(8, 3);
  session = new GameSession();
  Read(saved, [&](QTK::IPersistStream* s) { session->Persist(s); });
  EXPECT_EQ(Write([&](QTK::IPersistStream* s) { session->Persist(s); }), saved);
  EXPECT_EQ(session->GetCurrentRealm(), nullptr);
}

TEST_F(SessionTest, TheRealmIsSavedAsAnObject) {
  TestRealm* realm = new TestRealm();
  realm->value = 42;
  session->Start(realm);
  const Bytes saved = Write([&](QTK::IPersistStream* s) { session->PersistRealm(s); });
  Bytes expected;
  PutU32(expected, QTK::FourCC("trlm"));
  PutU32(expected, 42);
  EXPECT_EQ(saved, expected);
  // Destroys the saved realm before the restored one exists. With restored.Stop() at the end, this
  // makes the two destructions counted there.
  session->Stop();

  GameSession restored;
  Read(saved, [&](QTK::IPersistStream* s) { restored.PersistRealm(s); });
  ASSERT_NE(restored.GetCurrentRealm(), nullptr);
  EXPECT_EQ(restored.GetCurrentRealmName(), "realm42");
  // A null realm read leaves the current one as it was.
  const Bytes none = Write([&](QTK::IPersistStream* s) { GameSession().PersistRealm(s); });
  Read(none, [&](QTK::IPersistStream* s) { restored.PersistRealm(s); });
  EXPECT_EQ(restored.GetCurrentRealmName(), "realm42");
  restored.Stop();
  EXPECT_EQ(TestRealm::destroyed, 2);
}

}  // namespace
}  // namespace ZMBTest
