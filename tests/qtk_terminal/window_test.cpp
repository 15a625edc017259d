// The main window on SDL's dummy video driver, with events injected into its queue.
#include <gtest/gtest.h>

#include <cstdlib>

#include "qtk/sys/crException.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/terminal/crClipboard.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "recorder.h"
#include "sdl_events.h"

using namespace QTK;
namespace T = QTK::Terminal;

namespace {

// On the dummy driver's 1024 x 768 desktop this size is centred at (192, 144).
constexpr i32 kWidth = 640;
constexpr i32 kHeight = 480;

// Gives each test a new main window with rec as its only target. Tests queue events with the Push
// helpers, and Pump delivers them and returns the log.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before Init, since SDL picks its video driver when it starts up.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // A table released earlier would stay empty even though Init builds the key names.
    T::Detail::ResetKeyNameTable();
    ASSERT_TRUE(RenderWindow::Init("TerminalTest", 0, kWidth, kHeight, 0)) << RenderWindow::GetInitError();
    // Done before rec is added, so events from the creation, such as the activation, do not appear
    // in a test's log.
    ASSERT_TRUE(T::ProcessMessages());  // what the window's creation queued
    // Has to follow Init, which empties the target list.
    T::AddTarget(&rec);
  }
  void TearDown() override {
    T::SetCaptureTarget(nullptr);
    T::RemoveTarget(&rec);
    T::Done();
  }
  // Pumps once and returns what the recorder saw.
  std::vector<std::string> Pump(bool expectRunning = true) {
    // Only the log starts afresh. The keys, mice and systems of rec pile up until a test clears
    // them.
    rec.log.clear();
    // ProcessMessages returns false when the pump met a request to quit or to close the window.
    EXPECT_EQ(T::ProcessMessages(), expectRunning);
    return rec.log;
  }

  Recorder rec{"r"};
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(Window, CreatesOneCentredWindowAndEmptiesTheTargetList) {
  EXPECT_NE(T::GetWindowHandle(), nullptr);
  EXPECT_EQ(T::GetWindowName(), "TerminalTest");
  EXPECT_EQ(T::GetWindowStyle(), T::kStyleWindowed);
  EXPECT_FALSE(T::IsFullscreen());
  EXPECT_EQ(T::GetScreenWidth(), 1024);  // the dummy driver's desktop
  EXPECT_EQ(T::GetScreenHeight(), 768);
  EXPECT_EQ(T::GetWindowX(), (1024 - kWidth) / 2);
  EXPECT_EQ(T::GetWindowY(), (768 - kHeight) / 2);
  EXPECT_EQ(T::GetWidth(), kWidth);
  EXPECT_EQ(T::GetHeight(), kHeight);
  EXPECT_EQ(T::GetKeyCode("SHIFT"), 0x10);  // the window builds the key names

  T::WindowHandle before = T::GetWindowHandle();
  // Only one main window can exist. The refused call leaves the first window, its name and the
  // target list as they were.
  EXPECT_FALSE(RenderWindow::Init("Second", 0, 100, 100, T::kModeFullscreen));
  EXPECT_EQ(T::GetWindowHandle(), before);
  EXPECT_EQ(T::GetWindowName(), "TerminalTest");
  EXPECT_EQ(T::GetTargets().size(), 1u);

  // A new window starts without targets.
  T::Done();
  EXPECT_EQ(T::GetWindowHandle(), nullptr);
  ASSERT_TRUE(RenderWindow::Init("TerminalTest", 0, kWidth, kHeight, 0));
  // rec is gone from the list now, and TearDown's RemoveTarget then finds nothing to remove, which
  // is allowed.
  EXPECT_TRUE(T::GetTargets().empty());
}

TEST_F(Window, KeysArriveAsVirtualKeysWithUnshiftedCharacters) {
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_A);
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, true);
  PushKey(SDL_KEYUP, SDL_SCANCODE_A);
  // The right shift key arrives as 0x10, the general SHIFT code, and carries no character.
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_RSHIFT);
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_F5);
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_KP_PLUS);
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_SEMICOLON);
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_1);
  // No window here has this id, so the event must be dropped: nine keys are pushed and eight
  // arrive.
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_B, false, MainWindowId() + 100);  // another window's
  Pump();
  // Letters carry their capital even without shift, hence 'A' for the plain key.
  struct Expected {
    u32 kind, vk;
    u16 ch;
    u8 repeat;
  } expected[] = {
      {T::kKeyDown, 0x41, 'A', 0}, {T::kKeyDown, 0x41, 'A', 1}, {T::kKeyUp, 0x41, 'A', 0},
      {T::kKeyDown, 0x10, 0, 0},   {T::kKeyDown, 0x74, 0, 0},   {T::kKeyDown, 0x6B, '+', 0},
      {T::kKeyDown, 0xBA, ';', 0}, {T::kKeyDown, 0x31, '1', 0},
  };
  // Stops the test on a wrong count, because the loop below indexes both arrays.
  ASSERT_EQ(rec.keys.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(rec.keys[i].kind, expected[i].kind) << i;
    EXPECT_EQ(rec.keys[i].virtualKey, expected[i].vk) << i;
    EXPECT_EQ(rec.keys[i].character, expected[i].ch) << i;
    EXPECT_EQ(rec.keys[i].repeat, expected[i].repeat) << i;
  }
}

TEST_F(Window, KeysThatTypeControlCharactersFollowWithThem) {
  // Ctrl with a letter types the letter's place in the alphabet: C is 3 and V is 22, or 0x16. Ctrl
  // also turns backspace into 0x7F and enter into 0x0A, while alt with return types nothing.
  struct Case {
    SDL_Scancode key;
    Uint16 mod;
    u16 typed;  // 0: no character event
  } cases[] = {
      {SDL_SCANCODE_BACKSPACE, KMOD_NONE, 0x08}, {SDL_SCANCODE_BACKSPACE, KMOD_LCTRL, 0x7F},
      {SDL_SCANCODE_RETURN, KMOD_NONE, 0x0D},    {SDL_SCANCODE_KP_ENTER, KMOD_RCTRL, 0x0A},
      {SDL_SCANCODE_TAB, KMOD_LSHIFT, 0x09},     {SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x1B},
      {SDL_SCANCODE_C, KMOD_LCTRL, 0x03},        {SDL_SCANCODE_V, KMOD_RCTRL, 0x16},
      {SDL_SCANCODE_C, KMOD_NONE, 0},            {SDL_SCANCODE_RETURN, KMOD_LALT, 0},
      {SDL_SCANCODE_F1, KMOD_LCTRL, 0},
  };
  for (const Case& c : cases) {
    rec.keys.clear();
    // No text event is pushed, so a character event in the log can come only from the key press
    // itself.
    PushKey(SDL_KEYDOWN, c.key, false, MainWindowId(), c.mod);
    PushKey(SDL_KEYUP, c.key, false, MainWindowId(), c.mod);
    Pump();
    if (c.typed == 0) {
      EXPECT_EQ(rec.log, (Log{"r:k2", "r:k1"})) << c.key;
    } else {
      // The character (k0) arrives between the press (k2) and the release (k1).
      EXPECT_EQ(rec.log, (Log{"r:k2", "r:k0", "r:k1"})) << c.key;
      // A failed EXPECT does not end the test, so the size is checked again before indexing.
      if (rec.keys.size() == 3) {
        EXPECT_EQ(rec.keys[1].character, c.typed) << c.key;
      }
    }
  }
}

TEST_F(Window, TypedTextArrivesAsUtf16Units) {
  PushText(SDL_TEXTINPUT, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");  // a, e acute, euro, a smiley
  Pump();
  // The smiley U+1F600 lies above 16 bits and becomes a surrogate pair: less 0x10000 it is 0xF600,
  // whose upper ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. Four characters
  // thus make five events.
  const u16 units[] = {'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00};
  ASSERT_EQ(rec.keys.size(), std::size(units));
  for (size_t i = 0; i < std::size(units); ++i) {
    EXPECT_EQ(rec.keys[i].kind, T::kKeyChar);
    EXPECT_EQ(rec.keys[i].virtualKey, T::kNoKey);
    EXPECT_EQ(rec.keys[i].character, units[i]) << i;
    EXPECT_EQ(rec.keys[i].repeat, 0);
  }
}

TEST_F(Window, InputMethodCompositionAndResult) {
  // Nobody takes the composition: it ends at once, as the desktop then shows it.
  PushText(SDL_TEXTEDITING, "\xE3\x81\x8B");
  PushText(SDL_TEXTEDITING, "\xE3\x81\x8B\xE3\x82\x93");
  PushText(SDL_TEXTINPUT, "\xE6\xBC\xA2");
  // The first text starts the composition (k4), which is ended (k5) because no target took it, and
  // is then reported (k3). The second text gives another k3. The result arrives as a character
  // (k0), followed by a closing k5.
  EXPECT_EQ(Pump(), (Log{"r:k4", "r:k5", "r:k3", "r:k3", "r:k0", "r:k5"}));
  EXPECT_EQ(rec.keys[4].character, 0x6F22);

  // A target that takes the composition gets no early end; an emptied
  // composition ends it.
  rec.keys.clear();
  // Consumes the start event and nothing else.
  rec.consumeKey = [](const T::KeyboardEvent& e) { return e.kind == T::kKeyImeStartComposition; };
  PushText(SDL_TEXTEDITING, "x");
  PushText(SDL_TEXTEDITING, "");
  PushText(SDL_TEXTEDITING, "");
  // The first empty text ends the composition. The second finds none open and reports nothing.
  EXPECT_EQ(Pump(), (Log{"r:k4", "r:k3", "r:k5"}));
}

TEST_F(Window, MouseMovesButtonsAndWheel) {
  PushMotion(10, 20);
  PushMotion(30, 40);
  // There is one m0 for each motion, but a single position event (m1) at the end of the pump,
  // however many moves came before it.
  EXPECT_EQ(Pump(), (Log{"r:m0", "r:m0", "r:m1"}));
  EXPECT_EQ(rec.mice.back().x, 30);
  EXPECT_EQ(rec.mice.back().y, 40);
  EXPECT_EQ(T::GetLastMousePos().x, 30);
  EXPECT_EQ(T::GetLastMousePos().y, 40);
  // z holds a constant, since the motion events carry only x and y.
  EXPECT_EQ(T::GetLastMousePos().z, 0x7FFFFFFF);

  EXPECT_EQ(Pump(), Log{});  // no movement, no position event

  rec.mice.clear();
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 5, 6);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 5, 6);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 5, 6);
  Pump();
  EXPECT_TRUE(T::IsLButtonDown());
  EXPECT_TRUE(T::IsRButtonDown());
  EXPECT_TRUE(T::IsMButtonDown());
  PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 5, 6);
  PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 5, 6);
  PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 5, 6);
  Pump();
  // The mask is zero only when the three buttons are up again.
  EXPECT_EQ(T::GetMouseButtons(), 0u);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 7, 8);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 2, 7, 8);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 2, 7, 8);
  // A third click in a row counts as a plain press, kind 3, not as another double click.
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 7, 8);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 7, 8);  // not reported
  PushWheel(1, 50, 60);
  PushWheel(-2, 50, 60);
  PushWheel(1, 50, 60, SDL_MOUSEWHEEL_FLIPPED);
  Pump();
  // Presses are 3, 6 and 9 for left, right and middle. A release is one higher and a double click
  // two higher. The wheel is 2, and the X1 button adds no entry.
  const u32 kinds[] = {3, 6, 9, 4, 7, 10, 5, 8, 11, 3, 2, 2, 2};
  // One wheel step counts 120, so two steps back give -240. A flipped wheel has its sign turned
  // round, giving -120 for one step.
  const i32 deltas[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 120, -240, -120};
  ASSERT_EQ(rec.mice.size(), std::size(kinds));
  for (size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(rec.mice[i].kind, kinds[i]) << i;
    EXPECT_EQ(rec.mice[i].delta, deltas[i]) << i;
  }
  EXPECT_EQ(rec.mice[6].x, 7);
  EXPECT_EQ(rec.mice[6].y, 8);
  EXPECT_EQ(rec.mice.back().x, 50);
  EXPECT_EQ(rec.mice.back().y, 60);
  // Button and wheel events leave the last position alone.
  EXPECT_EQ(T::GetLastMousePos().x, 30);
}

TEST_F(Window, CaptureTakesThePumpedMouseEvents) {
  Recorder capture("c");
  T::SetCaptureTarget(&capture);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1, 1);
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
  // The capture holds for mouse events only, so the key still reaches the listed recorder. The
  // local capture target clears itself from the capture when it is destroyed at the end of the
  // test.
  EXPECT_EQ(Pump(), Log{"r:k2"});
  EXPECT_EQ(capture.log, Log{"c:m3"});
  EXPECT_EQ(rec.keys[0].character, u' ');
}

TEST_F(Window, MoveAndSizeUpdateTheState) {
  // The move comes first because the window's top edge limits the height accepted later.
  PushWindowEvent(SDL_WINDOWEVENT_MOVED, 100, 50);
  PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
  PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 700, 1000);  // below the screen's bottom
  PushWindowEvent(SDL_WINDOWEVENT_MOVED, 1, 2, MainWindowId() + 100);  // another window's
  // Only the two size changes are reported to targets. The move is stored silently, and the other
  // window's move is ignored.
  EXPECT_EQ(Pump(), (Log{"r:s0", "r:s0"}));
  EXPECT_EQ(T::GetWindowX(), 100);
  EXPECT_EQ(T::GetWindowY(), 50);
  EXPECT_EQ(T::GetWidth(), 700);
  // With the top at 50 only 718 rows remain above the bottom of the 768-row screen, so the
  // requested 1000 is cut to that.
  EXPECT_EQ(T::GetHeight(), 768 - 50);
}

// The dummy driver has no window manager: the shown window takes the focus
// itself (SetUp's pump delivered it), with the pointer resting in its middle,
// and the cursor functions work in screen terms as on a desktop.
TEST_F(Window, OnADisplayWithoutAWindowManagerTheShownWindowIsActive) {
  EXPECT_TRUE(T::IsActive());
  EXPECT_FALSE(T::IsCursorHidden());
  i32 x = 0, y = 0;
  // The position is relative to the client area: the middle is (320, 240), whatever the window's
  // place on the screen.
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, kWidth / 2);
  EXPECT_EQ(y, kHeight / 2);
  // 9 lies outside the range from -1 to 1, so a value left unwritten would be noticed.
  float fx = 9, fy = 9;
  T::GetCursorPosNormalized(fx, fy);
  EXPECT_FLOAT_EQ(fx, 0.0f);
  EXPECT_FLOAT_EQ(fy, 0.0f);
  T::SetCursorPos(10, 20);
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  // x is 320 + 0.5 * 320 = 480 and y is 240 - 0.5 * 240 = 120. Negative y is the upper half.
  T::SetCursorPosNormalized(0.5f, -0.5f);
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, kWidth * 3 / 4);
  EXPECT_EQ(y, kHeight / 4);
  T::CenterCursor();
  T::GetCursorPos(x, y);
  EXPECT_EQ(x, kWidth / 2);
  EXPECT_EQ(y, kHeight / 2);
}

TEST_F(Window, ActivationIsReportedOnceAndDeactivationClearsTheMouse) {
  // The window starts active (above); from inactive on:
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_EQ(Pump(), Log{"r:s2"});
  EXPECT_FALSE(T::IsActive());
  bool activeDuringDeactivation = false;
  // Records what IsActive says while the deactivation is being delivered. It must still be true
  // then, and turn false only afterwards.
  rec.onSystem = [&](i32 kind) {
    if (kind == T::kSystemDeactivate) activeDuringDeactivation = T::IsActive();
    if (kind == T::kSystemActivate) T::SetActive(false);  // ignored during delivery
  };
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  // The second focus event finds the window already active and is not reported.
  EXPECT_EQ(Pump(), Log{"r:s1"});
  EXPECT_TRUE(T::IsActive());
  EXPECT_FALSE(T::IsCursorHidden());
  T::HideCursor();
  EXPECT_TRUE(T::IsCursorHidden());
  T::ShowCursor();

  PushMotion(11, 12);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 11, 12);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  // Deactivation (s2) is reported as it happens, while the position event (m1) for the earlier
  // motion still waits for the end of the pump.
  EXPECT_EQ(Pump(), (Log{"r:m0", "r:m3", "r:s2", "r:m1"}));
  EXPECT_TRUE(activeDuringDeactivation);
  EXPECT_FALSE(T::IsActive());
  // No release was pushed. Deactivation itself clears the buttons and the last position, so that
  // no button stays down while the window is inactive.
  EXPECT_FALSE(T::IsLButtonDown());
  EXPECT_EQ(T::GetLastMousePos().x, 0);
  EXPECT_EQ(T::GetLastMousePos().y, 0);
  EXPECT_TRUE(T::IsCursorHidden());  // inactive counts as hidden

  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  // The hook refers to a local variable of this test, and rec outlives that variable.
  rec.onSystem = nullptr;
  // Minimising deactivates the window just as losing the focus does.
  EXPECT_EQ(Pump(), (Log{"r:s1", "r:s2"}));
}

TEST_F(Window, QuitStopsThePumpAtOnce) {
  PushMotion(1, 1);
  PushQuit();
  PushMotion(2, 2);
  // The pump returns as soon as it meets the quit event and leaves the second motion in the queue.
  EXPECT_EQ(Pump(false), Log{"r:m0"});  // no position event either
  // The motion left over is delivered now. The quit was reported once and does not stop this pump.
  EXPECT_EQ(Pump(true), (Log{"r:m0", "r:m1"}));

  // Quit called by the program has the same effect as the event, and targets are not told.
  T::Quit();
  EXPECT_EQ(Pump(false), Log{});
}

TEST_F(Window, ClosingTheWindowEndsThePumpButKeepsTheWindow) {
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_F4);
  // Unlike quit, a close request lets the pump go on to the end of the queue, so the key pushed
  // after it still arrives.
  EXPECT_EQ(Pump(false), Log{"r:k2"});
  EXPECT_NE(T::GetWindowHandle(), nullptr);
  // The request is used up by one false result. The window itself lasts until Done.
  EXPECT_TRUE(T::ProcessMessages());
}

TEST_F(Window, SetModeStoresTheModeAndReportsTheSizeEvent) {
  rec.consumeSystem = [](i32 kind) { return kind == T::kSystemSize; };
  // The result is the targets' answer to the size event that SetMode sends.
  EXPECT_EQ(T::SetMode(800, 600, true), T::kConsumed);
  EXPECT_TRUE(T::IsFullscreen());
  EXPECT_EQ(T::GetWindowX(), 0);
  EXPECT_EQ(T::GetWindowY(), 0);
  EXPECT_EQ(T::GetWidth(), 1024);  // full screen renders at the screen's size
  EXPECT_EQ(T::GetHeight(), 768);
  EXPECT_EQ(T::GetWindowStyle(), T::kStyleWindowed);  // the style stays
  rec.consumeSystem = nullptr;
  EXPECT_EQ(T::SetMode(800, 600, false), T::kContinue);
  EXPECT_FALSE(T::IsFullscreen());
  EXPECT_EQ(T::GetWidth(), 800);
  EXPECT_EQ(T::GetHeight(), 600);
  // Applying the mode is what places the window: 800 x 600 is centred at (112, 84).
  T::ApplyMode();
  EXPECT_EQ(T::GetWindowX(), (1024 - 800) / 2);
  EXPECT_EQ(T::GetWindowY(), (768 - 600) / 2);
  T::SetCursorClipping(false);
  EXPECT_FALSE(T::GetCursorClipping());
  T::SetCursorClipping(true);
}

TEST_F(Window, SafeAreaFigures) {
  // The safe area is nine tenths of the size, rounded down, and the margin is half of the rest,
  // rounded down too. For 1024 that is 921 and (1024 - 921) / 2 = 51. A height of 1 gives 0 for
  // both.
  struct Case {
    i32 width, height, safeWidth, safeHeight, marginX, marginY;
  } cases[] = {
      {1024, 768, 921, 691, 51, 38},
      {800, 600, 720, 540, 40, 30},
      {0, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    T::SetMode(c.width, c.height, false);
    EXPECT_EQ(T::GetSafeWidth(), c.safeWidth) << c.width;
    EXPECT_EQ(T::GetSafeHeight(), c.safeHeight) << c.height;
    EXPECT_EQ(T::GetSafeMarginX(), c.marginX) << c.width;
    EXPECT_EQ(T::GetSafeMarginY(), c.marginY) << c.height;
  }
}

TEST_F(Window, NormalisedCursorPositions) {
  // Client area 640 x 480 at (192, 144).
  float fx = 9, fy = 9;
  // Takes screen coordinates, so the window's origin is added to the point. The middle of the
  // client area maps to 0 and its edges to -1 and 1, with y growing downwards.
  T::ScreenToNormalized(192 + 320, 144 + 240, fx, fy);
  EXPECT_FLOAT_EQ(fx, 0.0f);
  EXPECT_FLOAT_EQ(fy, 0.0f);
  T::ScreenToNormalized(192, 144 + 480, fx, fy);
  EXPECT_FLOAT_EQ(fx, -1.0f);
  EXPECT_FLOAT_EQ(fy, 1.0f);
  i32 x = 0, y = 0;
  T::Detail::NormalizedToScreen(0, 0, x, y);
  EXPECT_EQ(x, 192 + 320);
  EXPECT_EQ(y, 144 + 240);
  T::Detail::NormalizedToScreen(1, 1, x, y);
  EXPECT_EQ(x, 192 + 640);
  EXPECT_EQ(y, 144 + 480);
  // Half the width is 320 and half the height 240, so the offsets from the middle are -160 and 60.
  T::Detail::NormalizedToScreen(-0.5f, 0.25f, x, y);
  EXPECT_EQ(x, 192 + 320 - 160);
  EXPECT_EQ(y, 144 + 240 + 60);
}

TEST_F(Window, DisplayModesComeFromTheDriver) {
  u32 w = 1, h = 2, bpp = 3, hz = 4;
  // Modes are numbered from 1, and 0 asks for the current settings.
  ASSERT_TRUE(T::GetDisplayMode(1, w, h, bpp, hz));
  EXPECT_EQ(w, 1024u);  // the dummy driver's one mode
  EXPECT_EQ(h, 768u);
  EXPECT_EQ(bpp, 32u);
  u32 w2 = 7, h2 = 7, bpp2 = 7, hz2 = 7;
  EXPECT_FALSE(T::GetDisplayMode(2, w2, h2, bpp2, hz2));
  // Four times 7 is 28: a failed query leaves its output arguments as they were.
  EXPECT_EQ(w2 + h2 + bpp2 + hz2, 28u);  // untouched
  ASSERT_TRUE(T::GetDisplayMode(0, w2, h2, bpp2, hz2));  // the current settings
  EXPECT_EQ(w2, 1024u);
  EXPECT_EQ(T::GetDesktopMode(), 1u);
}

TEST(DisplayModeSearch, FirstFullMatchOrNone) {
  using M = T::DisplayMode;
  // Static, so the lambda below can use it without a capture.
  static const M list[] = {{800, 600, 32, 60}, {1024, 768, 16, 60}, {1024, 768, 32, 75}, {1024, 768, 32, 60},
                           {1024, 768, 32, 60}};
  // Supplies modes by an index from 0 and returns false past the end, while the search answers
  // with a number from 1.
  auto at = [](i32 index, M& mode, void*) {
    if (index < 0 || index >= static_cast<i32>(std::size(list))) return false;
    mode = list[index];
    return true;
  };
  // The fourth and fifth entries are equal and the first of them wins. The second differs in
  // colour depth and the third in refresh rate.
  EXPECT_EQ(T::Detail::FindModeNumber(M{1024, 768, 32, 60}, at, nullptr), 4u);
  EXPECT_EQ(T::Detail::FindModeNumber(M{800, 600, 32, 60}, at, nullptr), 1u);
  EXPECT_EQ(T::Detail::FindModeNumber(M{1024, 768, 32, 85}, at, nullptr), 0u);  // rate not listed
}

TEST_F(Window, ClipboardRoundTripsOnTheDriversOwnClipboard) {
  // The literal is split because the "e" would otherwise be read as another digit of the escape
  // \x9F.
  SetClipboardText("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
  EXPECT_TRUE(IsClipboardTextAvailable());
  ASSERT_NE(GetClipboardText(), nullptr);
  EXPECT_STREQ(GetClipboardText(), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
  SetClipboardText("");
  EXPECT_FALSE(IsClipboardTextAvailable());
  // Setting an empty text leaves no text at all, so the result is null and not an empty string.
  EXPECT_EQ(GetClipboardText(), nullptr);
  // 65001 is the Windows code page number for UTF-8.
  EXPECT_EQ(GetKeyboardCodePage(), 65001u);
}

TEST(WindowWithoutDisplay, HeadlessDriverIsRefusedUnlessAskedFor) {
  const char* saved = std::getenv("SDL_VIDEODRIVER");
  // Copied, because the pointer from getenv may no longer be valid once the environment changes.
  const std::string keep = saved ? saved : "";
  unsetenv("SDL_VIDEODRIVER");
  const char* display = std::getenv("DISPLAY");
  const std::string keepDisplay = display ? display : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // Fatal while the "Debug" category is on, a plain failure otherwise.
  ASSERT_TRUE(g_dcDebug.enabled);
  try {
    RenderWindow::Init("NoDisplay", 0, 100, 100, 0);
    ADD_FAILURE() << "no exception";
  } catch (const ExCritical& e) {
    EXPECT_EQ(e.GetMessage(), "Main window class can't be registered!");
  }
  // With the category off the same failure comes back as false, and its message is read from
  // GetInitError. The switch is global, so it is turned on again right after the call.
  g_dcDebug.enabled = 0;
  EXPECT_FALSE(RenderWindow::Init("NoDisplay", 0, 100, 100, 0));
  g_dcDebug.enabled = 1;
  EXPECT_NE(RenderWindow::GetInitError().find("Main window class can't be registered!"), std::string::npos);
  EXPECT_EQ(T::GetWindowHandle(), nullptr);
  if (saved) setenv("SDL_VIDEODRIVER", keep.c_str(), 1);
  if (display) setenv("DISPLAY", keepDisplay.c_str(), 1);
}

TEST(WindowFullscreen, StartsAsAPopUpCoveringTheScreen) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // Starts at 5 so that the zeros below show the call wrote both values even without a window.
  i32 x = 5, y = 5;
  T::GetCursorPos(x, y);  // no window yet
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  ASSERT_TRUE(RenderWindow::Init("Full", 0, 800, 600, T::kModeFullscreen | 0x100)) << RenderWindow::GetInitError();
  EXPECT_TRUE(T::IsFullscreen());
  EXPECT_EQ(T::GetModeFlags(), T::kModeFullscreen | 0x100u);  // other bits kept as given
  EXPECT_EQ(T::GetWindowStyle(), T::kStyleFullscreen);
  EXPECT_EQ(T::GetWindowX(), 0);
  EXPECT_EQ(T::GetWindowY(), 0);
  // The requested 800 x 600 is not used: full screen takes the size of the screen.
  EXPECT_EQ(T::GetWidth(), T::GetScreenWidth());
  EXPECT_EQ(T::GetHeight(), T::GetScreenHeight());
  T::SetMode(800, 600, false);
  T::ApplyMode();
  // The style is settled when the window is created. Leaving full screen changes the size but not
  // the style.
  EXPECT_EQ(T::GetWindowStyle(), T::kStyleFullscreen);
  EXPECT_EQ(T::GetWidth(), 800);
  T::Done();
  EXPECT_EQ(T::GetWindowHandle(), nullptr);
}
