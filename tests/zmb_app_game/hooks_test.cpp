// The application object's cursor rules, the game context, Alt+F4, the render
// hook, the base-script step, the in-game interface and camera switching.
#include "zmb_app_game/doubles.h"

#include <cmath>

namespace ZMB::Test {
namespace {

using QTK::Terminal::KeyboardEvent;

// The cursor is chosen by rank: the wait cursor first, then the interface cursor, then the
// application cursor. engine.cursor holds the winner after each setter call. Names set while the
// wait cursor is on are remembered without being shown, so SetWaitCursor(false) brings up
// UI/hand.tga and not the later but lower-ranked UI/arrow.tga.
TEST_F(ShellTest, WaitCursorWinsOverTheInterfaceAndTheApplicationCursor) {
  CGameApp& a = *app;
  EXPECT_EQ(a.GetEffectiveCursor(), "Common/UI/cursor.tga");
  a.SetWaitCursor(true);
  EXPECT_EQ(engine.cursor, "Common/UI/waitcursor.tga");
  a.SetUICursor("UI/hand.tga");
  EXPECT_EQ(engine.cursor, "Common/UI/waitcursor.tga");
  a.SetAppCursor("UI/arrow.tga");
  EXPECT_EQ(engine.cursor, "Common/UI/waitcursor.tga");
  a.SetWaitCursor(false);
  EXPECT_EQ(engine.cursor, "UI/hand.tga");
  // An empty name withdraws the interface cursor just as nullptr does below, so the choice falls
  // through to the application cursor.
  a.SetUICursor("");
  EXPECT_EQ(engine.cursor, "UI/arrow.tga");
  a.SetUICursor(nullptr);
  EXPECT_EQ(engine.cursor, "UI/arrow.tga");
}

TEST_F(ShellTest, ApplicationObjectKeepsTheShellObjects) {
  EXPECT_EQ(g_App, app);
  EXPECT_NE(g_GameState, nullptr);
  EXPECT_NE(g_InGameInterface, nullptr);
  EXPECT_NE(g_GameContext, nullptr);
  EXPECT_EQ(GetAppNameId(), QTK::StringId("Vostrel2"));
  EXPECT_TRUE(app->KeepRunning());
  // An object of the plain class makes neither a session nor a realm, even for a realm path; both
  // calls answer nullptr.
  CGameApp plain;
  EXPECT_EQ(plain.CreateGameSession(), nullptr);
  EXPECT_EQ(plain.CreateRealm("missions/main/alpha/"), nullptr);
  // The destructor also clears the global pointers. The fixture's own pointer is reset by hand
  // afterwards, because it would otherwise keep the address of a destroyed object.
  delete app;
  app = nullptr;
  EXPECT_EQ(g_App, nullptr);
  EXPECT_EQ(g_GameState, nullptr);
  EXPECT_EQ(g_GameContext, nullptr);
  EXPECT_EQ(g_GameSession, nullptr);
}

// The record is 13 floats: a 3x3 identity in elements 0 to 8, followed by four more, of which
// element 9 is NaN and element 12 is 1.
TEST(GameContext, StartsWithTheIdentityViewAndNothingElse) {
  GameContext context;
  ASSERT_NE(context.viewRecord, nullptr);
  const float expected[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(context.viewRecord[i], expected[i]) << i;
  // NaN compares unequal even to itself, so this element needs isnan where the others use
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(context.viewRecord[9]));
  EXPECT_EQ(context.viewRecord[10], 0.0f);
  EXPECT_EQ(context.viewRecord[11], 0.0f);
  EXPECT_EQ(context.viewRecord[12], 1.0f);
  EXPECT_EQ(context.currentCamera, nullptr);
  EXPECT_EQ(context.terrainCursor, nullptr);
  EXPECT_EQ(context.renderHook, nullptr);
  EXPECT_TRUE(context.world.empty());
  EXPECT_FALSE(context.test || context.runUnfocused || context.logicRunning);
}

// --- Alt+F4 ---------------------------------------------------------------------

bool g_altDown = false;
// AltDown and CountQuit are handed over as bare function addresses with no object to keep state
// in, so the Alt state and the quit count live at namespace scope. A test has to set both before
// it sends events, or it inherits the values left by the test before it.
int g_quits = 0;
bool AltDown(u32 key) { return key == kVkMenu && g_altDown; }
void CountQuit() { ++g_quits; }

// Quitting needs a key-down event, the F4 key and Alt held, all at once. The repeat count plays no
// part, so holding the keys asks to quit again on each auto-repeat. The other rows break one of
// the conditions and expect kContinue with no quit.
TEST(GameKeyboard, AltF4QuitsOnThePressAndPassesEverythingElse) {
  GameKeyboard keyboard(&AltDown, &CountQuit);
  struct Case {
    const char* name;
    u32 kind;
    u32 key;
    u8 repeat;
    bool alt;
    i32 result;
    int quits;
  };
  const Case cases[] = {
      {"press with Alt", QTK::Terminal::kKeyDown, kVkF4, 0, true, QTK::Terminal::kConsumed, 1},
      {"repeated press with Alt", QTK::Terminal::kKeyDown, kVkF4, 1, true, QTK::Terminal::kConsumed, 1},
      {"release with Alt", QTK::Terminal::kKeyUp, kVkF4, 0, true, QTK::Terminal::kContinue, 0},
      {"press without Alt", QTK::Terminal::kKeyDown, kVkF4, 0, false, QTK::Terminal::kContinue, 0},
      {"other key with Alt", QTK::Terminal::kKeyDown, 0x72, 0, true, QTK::Terminal::kContinue, 0},
      {"character", QTK::Terminal::kKeyChar, QTK::Terminal::kNoKey, 0, true, QTK::Terminal::kContinue, 0},
  };
  for (const Case& c : cases) {
    g_altDown = c.alt;
    // Zeroed for each row so that c.quits counts that event alone; the repeated press expects 1
    // and would otherwise see 2.
    g_quits = 0;
    const KeyboardEvent event{c.kind, c.key, 0, c.repeat};
    EXPECT_EQ(keyboard.OnKeyboard(event), c.result) << c.name;
    EXPECT_EQ(g_quits, c.quits) << c.name;
  }
  EXPECT_EQ(keyboard.OnMouse(QTK::Terminal::MouseEvent{QTK::Terminal::kMouseLDown, 1, 2, 0}),
            QTK::Terminal::kContinue);
  EXPECT_EQ(keyboard.OnSystem(QTK::Terminal::kSystemActivate), QTK::Terminal::kContinue);
}

// Targets are asked in the order in which they were added, and kConsumed ends the round. The F4
// press stops at the first target, while the release passes through, so later.seen is 1 after two
// events.
TEST(GameKeyboard, AltF4StopsTheDispatchToLaterTargets) {
  struct Later : QTK::Terminal::Target {
    int seen = 0;
    i32 OnKeyboard(const KeyboardEvent&) override {
      ++seen;
      return QTK::Terminal::kContinue;
    }
  };
  GameKeyboard keyboard(&AltDown, &CountQuit);
  Later later;
  QTK::Terminal::AddTarget(&keyboard);
  QTK::Terminal::AddTarget(&later);
  g_altDown = true;
  g_quits = 0;
  QTK::Terminal::DispatchKeyboardEvent(QTK::Terminal::kKeyDown, kVkF4, 0, 0);
  QTK::Terminal::DispatchKeyboardEvent(QTK::Terminal::kKeyUp, kVkF4, 0, 0);
  EXPECT_EQ(g_quits, 1);
  EXPECT_EQ(later.seen, 1);
  // Both targets are local objects, so they must leave the list before the test returns and their
  // storage ends.
  QTK::Terminal::RemoveTarget(&later);
  QTK::Terminal::RemoveTarget(&keyboard);
}

// --- Cameras ----------------------------------------------------------------------

TEST_F(ShellTest, SwitchingAwayFromALockedCameraKeepsTheLock) {
  auto* first = new FakeCamera("rts");
  SetCurrentCamera(first);
  // The camera is given the context's own record, not a copy, so both work on the same floats.
  EXPECT_EQ(first->viewRecord, g_GameContext->viewRecord);
  EXPECT_FALSE(IsCurrentCameraLocked());
  LockCurrentCamera();
  EXPECT_TRUE(IsCurrentCameraLocked());
  // The log is emptied so that the comparison below sees just the calls made by the switch,
  // without the first camera's activation.
  Calls().clear();
  auto* second = new FakeCamera("fly");
  SetCurrentCamera(second);
  // The old camera is deactivated and destroyed before the new one is activated. The lock belongs
  // to the camera, so it has to be read before the destroy step and then given to the successor.
  // It overrides what the newcomer brings: the third camera arrives locked and ends up unlocked.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"camera.Deactivate rts", "camera.Destroy rts", "camera.Activate fly"}));
  EXPECT_EQ(g_GameContext->currentCamera, second);
  EXPECT_TRUE(second->locked);
  UnlockCurrentCamera();
  EXPECT_FALSE(IsCurrentCameraLocked());
  auto* third = new FakeCamera("max");
  third->locked = true;
  SetCurrentCamera(third);
  EXPECT_FALSE(third->locked);  // takes over the unlocked state
}

TEST_F(ShellTest, SettingTheCurrentCameraAgainReactivatesWithoutDestroying) {
  // The count lives outside the camera, so it can still be read after the camera is gone.
  int destroyed = 0;
  auto* camera = new FakeCamera("rts", true, &destroyed);
  SetCurrentCamera(camera);
  camera->Lock();
  Calls().clear();
  // The argument and the outgoing camera are the same object here. Destroying it as in a normal
  // switch would leave Activate running on a deleted camera, so that step has to be skipped.
  SetCurrentCamera(camera);
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(camera->locked);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"camera.Deactivate rts", "camera.Activate rts"}));
  // Null retires the current camera, which raises the count from 0 to 1. With no camera left, the
  // lock query answers false.
  SetCurrentCamera(nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(IsCurrentCameraLocked());
  LockCurrentCamera();  // nothing current: nothing happens
}

// SetCurrentCamera takes ownership even when there is no context to store the camera in: it
// destroys the argument at once, so the caller has nothing to delete in either case.
TEST_F(ShellTest, CameraWithoutAContextIsDestroyed) {
  delete g_GameContext;
  int destroyed = 0;
  SetCurrentCamera(new FakeCamera("rts", true, &destroyed));
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(IsCurrentCameraLocked());
}

// --- Render hook ----------------------------------------------------------------------

TEST_F(ShellTest, RenderHookActsAtPassesZeroAndEightOnly) {
  Game::GameRenderHook hook(g_GameContext);
  SetCurrentCamera(new FakeCamera("third person", false));
  Calls().clear();
  hook.Render(0);
  EXPECT_TRUE(Calls().empty());
  // The second constructor argument makes the difference: pass 0 did nothing for the camera built
  // with false and updates the terrain cursor for this one.
  SetCurrentCamera(new FakeCamera("rts", true));
  Calls().clear();
  // Four passes leave a single log entry, which belongs to pass 0; passes 1, 7 and 9 do nothing.
  for (i32 pass : {0, 1, 7, 9}) hook.Render(pass);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"render.UpdateTerrainCursor"}));
  Calls().clear();
  hook.Render(8);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"render.DrawTerrainCursor"}));
  // At pass 8 the cursor is drawn only while it is shown. With it hidden and an editor pointer
  // set, the editor call is the one entry left.
  engine.terrainCursorShown = false;
  g_GameContext->editor = reinterpret_cast<EDIT::IEditor*>(g_GameContext);
  Calls().clear();
  hook.Render(8);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"render.Editor"}));
  g_GameContext->editor = nullptr;
}

// --- Scripts ----------------------------------------------------------------------------

TEST_F(ShellTest, InGameInterfaceForwardsToTheInterfaceScripts) {
  InGameInterface ui;
  ui.Show(true);
  // The answer comes from the script each time: it changes from true to false although Show is not
  // called in between.
  scripts.shown = true;
  EXPECT_TRUE(ui.IsShown());
  scripts.shown = false;
  EXPECT_FALSE(ui.IsShown());
  EXPECT_EQ(Calls(), (std::vector<std::string>{"UI.ShowInGameInterface true", "UI.IsShownInGameInterface",
                                               "UI.IsShownInGameInterface"}));
  g_ScriptLink = nullptr;
  EXPECT_FALSE(ui.IsShown());
}

// RecordFatal just stores the text and returns, so control comes back from a failed step and the
// test can look at what state it left.
std::string g_fatal;
void RecordFatal(const std::string& text) { g_fatal = text; }

// A step runs the base script first and creates the class manager only if that succeeded; only
// then is it done.
TEST_F(ShellTest, BaseScriptStepCreatesTheClassManagerOrStops) {
  LuaGameAutorun step;
  step.Begin();
  EXPECT_FALSE(step.IsDone());
  step.Step();
  EXPECT_TRUE(step.IsDone());
  EXPECT_EQ(Calls(), (std::vector<std::string>{"run data/ZMB/autorun.lua", "classes.Create"}));

  LuaGameAutorun::SetFatalAction(&RecordFatal);
  scripts.runOk = false;
  Calls().clear();
  // The same object is started over. After the failed run IsDone is false although the first round
  // ended with true, and the log has no classes.Create.
  step.Begin();
  step.Step();
  EXPECT_FALSE(step.IsDone());
  EXPECT_EQ(Calls(), (std::vector<std::string>{"run data/ZMB/autorun.lua"}));
  EXPECT_EQ(g_fatal, "Critical error - a base engine Lua class didn't compile: autorun.lua:3: unexpected symbol");
  // The action is set on the class, not on this object, so a recorder left in place would also
  // serve later steps in the process, including the test below that expects an exit.
  LuaGameAutorun::SetFatalAction(nullptr);
}

TEST_F(ShellTest, BaseScriptThatDoesNotCompileEndsTheProcessWithCodeZero) {
  // In this style the child process runs the test binary again from its start instead of carrying
  // on from a fork in the middle of the test, so the fixture is set up anew there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  scripts.runOk = false;
  LuaGameAutorun step;
  // The text is matched against what the child prints to stderr. The expected exit code is 0
  // although the script failed.
  EXPECT_EXIT(step.Step(), ::testing::ExitedWithCode(0), "Problem in classes!");
}

}  // namespace
}  // namespace ZMB::Test
