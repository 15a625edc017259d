// The main window, its event handling and the message pump.
#include "platform/sdl/SdlVideo.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "qtk/sys/terminal/crTerminalState.h"

namespace {
// Why the last window creation failed.
std::string g_initError;
}  // namespace

namespace QTK::Terminal {

Detail::State& Detail::GetState() {
  // A function-local static is built on the first call, so the state is ready even for code that
  // runs during static initialisation.
  static State state;
  return state;
}

namespace {

using Detail::GetState;
using Platform::Sdl::EventType;
using Platform::Sdl::MouseButton;

// The values must stay in step with the masks in IsLButtonDown, IsRButtonDown and IsMButtonDown.
// Anything other than left or right counts as the middle button.
constexpr u32 ButtonBit(MouseButton button) {
  return button == MouseButton::Left ? 1u : button == MouseButton::Right ? 2u : 4u;
}

// Down, up and double-click kinds of each button.
constexpr u32 ButtonKind(MouseButton button, int which) {
  // Relies on the three kinds of a button being consecutive values: which is 0 for down, 1 for up
  // and 2 for double-click.
  const u32 base = button == MouseButton::Left ? kMouseLDown : button == MouseButton::Right ? kMouseRDown : kMouseMDown;
  return base + static_cast<u32>(which);
}

// Delivers typed text as one character event per UTF-16 code unit; characters
// beyond the Basic Multilingual Plane come as their surrogate pair.
void DeliverText(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    u32 code = *p++;
    int follow = 0;
    if (code >= 0xF0 && code < 0xF8) {
      code &= 0x07;
      follow = 3;
    } else if (code >= 0xE0 && code < 0xF0) {
      code &= 0x0F;
      follow = 2;
    } else if (code >= 0xC0 && code < 0xE0) {
      code &= 0x1F;
      follow = 1;
    } else if (code >= 0x80) {
      code = 0xFFFD;  // a byte that cannot start a character
    }
    for (; follow > 0; --follow) {
      // The offending byte is not consumed, so the outer loop reads it again as a possible start.
      // The terminator fails this test too, which keeps a cut-off sequence from running past the
      // end.
      if (*p < 0x80 || *p > 0xBF) {
        code = 0xFFFD;
        break;
      }
      code = (code << 6) | (*p++ & 0x3F);
    }
    if (code >= 0x10000 && code <= 0x10FFFF) {
      // For U+1F600 the remainder is 0xF600: its top bits give 0xD800 + 0x3D = 0xD83D and its low
      // ten bits give 0xDC00 + 0x200 = 0xDE00.
      code -= 0x10000;
      DispatchKeyboardEvent(kKeyChar, kNoKey, static_cast<u16>(0xD800 + (code >> 10)), 0);
      DispatchKeyboardEvent(kKeyChar, kNoKey, static_cast<u16>(0xDC00 + (code & 0x3FF)), 0);
    } else {
      DispatchKeyboardEvent(kKeyChar, kNoKey, static_cast<u16>(code > 0xFFFF ? 0xFFFD : code), 0);
    }
  }
}

}  // namespace

// Centres within the work area when the platform reports one: an 800 x 600 window in a 1920 x 1040
// area at the origin lands at 560, 220. The fallback uses the stored screen size, so
// ReadScreenSize has to run earlier.
void CenterWindowRect(i32 width, i32 height, i32& left, i32& top) {
  Platform::Sdl::Rect work;
  if (Platform::Sdl::GetWorkArea(work)) {
    left = work.x + (work.width - width) / 2;
    top = work.y + (work.height - height) / 2;
  } else {
    left = (GetState().screenWidth - width) / 2;
    top = (GetState().screenHeight - height) / 2;
  }
  // A window larger than the area would get a negative position; clamping keeps its top left
  // corner at 0.
  if (left < 0) left = 0;
  if (top < 0) top = 0;
}

namespace {

void ReadScreenSize() {
  i32 w = 0, h = 0;
  // If the query fails, the previous screen size stays in place.
  if (Platform::Sdl::GetDesktopSize(w, h)) {
    GetState().screenWidth = w;
    GetState().screenHeight = h;
  }
}

}  // namespace

// Brings the actual window in line with the stored flags and size, so those must be set before the
// call.
void ApplyMode() {
  Detail::State& s = GetState();
  if (s.flags & kModeFullscreen) {
    s.clientX = 0;
    s.clientY = 0;
    if (s.window) Platform::Sdl::SetFullscreen(s.window, true);
  } else if (s.window) {
    Platform::Sdl::SetFullscreen(s.window, false);
    i32 left = 0, top = 0;
    CenterWindowRect(s.width, s.height, left, top);
    Platform::Sdl::SetWindowBounds(s.window, left, top, s.width, s.height);
    // The client origin is asked for after the move, because it need not equal the left and top
    // given to the window. Cursor conversions depend on these values.
    i32 x = 0, y = 0;
    Platform::Sdl::GetClientOrigin(s.window, x, y);
    s.clientX = x;
    s.clientY = y;
  }
  ClipCursor();
}

// Records the new mode and tells the targets, but does not touch the window itself; ApplyMode does
// that. The size is stored before the event goes out so that handlers read the new one. The result
// is kConsumed if a target stopped the event.
i32 SetMode(i32 width, i32 height, bool fullscreen) {
  Detail::State& s = GetState();
  ReadScreenSize();
  if (fullscreen) {
    s.flags |= kModeFullscreen;
    s.clientX = 0;
    s.clientY = 0;
  } else {
    s.flags &= ~kModeFullscreen;
  }
  s.width = width;
  s.height = height;
  return DispatchSystemEvent(kSystemSize);
}

void ClipCursor() {
  Detail::State& s = GetState();
  if (!s.window) return;
  // Confinement applies to a windowed mode with a non-empty client area. In every other case the
  // cursor is released, which also undoes an earlier confinement.
  if (s.cursorClipping && !(s.flags & kModeFullscreen) && s.width != 0 && s.height != 0) {
    const Platform::Sdl::Rect client{0, 0, s.width, s.height};
    Platform::Sdl::ConfineCursor(s.window, &client);
  } else {
    Platform::Sdl::ConfineCursor(s.window, nullptr);
  }
}

void SetActive(bool active) {
  Detail::State& s = GetState();
  // Repeated notifications do nothing, and the guard drops a nested call made by a handler while a
  // change is still being delivered.
  if (s.active == active || s.activationGuard) return;
  s.activationGuard = true;
  if (active) {
    // Set before the event, so handlers already see IsActive() as true. Deactivation runs the
    // other way round: its handlers still see the active state and the held buttons.
    s.active = true;
    DispatchSystemEvent(kSystemActivate);
    ClipCursor();
  } else {
    DispatchSystemEvent(kSystemDeactivate);
    s.active = false;
    // Button releases may go to another window while this one is inactive, so held buttons are
    // forgotten here instead of staying down.
    s.mouseButtons = 0;
    s.lastMouseX = 0;
    s.lastMouseY = 0;
    if (s.window) Platform::Sdl::ConfineCursor(s.window, nullptr);
  }
  s.activationGuard = false;
}

void WindowProc(const Platform::Sdl::Event& e) {
  Detail::State& s = GetState();
  switch (e.type) {
    case EventType::Close:
      // Closing asks the frame loop to end; the window stays until Done.
      Quit();
      break;
    case EventType::Moved:
      s.clientX = e.x;
      s.clientY = e.y;
      break;
    case EventType::Resized: {
      i32 height = e.y;
      // Limits the height to what fits below the client origin: with clientY 100 and a screen
      // height of 1080, a height of 1000 is stored as 980.
      if (s.clientY + height > s.screenHeight) height = s.screenHeight - s.clientY;
      s.width = e.x;
      s.height = height;
      DispatchSystemEvent(kSystemSize);
      break;
    }
    case EventType::FocusGained:
      SetActive(true);
      break;
    case EventType::FocusLost:
    case EventType::Minimized:
      SetActive(false);
      break;
    case EventType::KeyDown:
      DispatchKeyboardEvent(kKeyDown, e.virtualKey, e.character, e.repeat ? 1 : 0);
      // Keys that type control characters follow with them, as typed text.
      if (e.controlCharacter != 0) DispatchKeyboardEvent(kKeyChar, kNoKey, e.controlCharacter, 0);
      break;
    case EventType::KeyUp:
      DispatchKeyboardEvent(kKeyUp, e.virtualKey, e.character, 0);
      break;
    case EventType::TextInput:
      DeliverText(e.text);
      if (s.composing) {
        // The composition's result has arrived: the composition ends.
        s.composing = false;
        DispatchKeyboardEvent(kKeyImeEndComposition, kNoKey, 0, 0);
      }
      break;
    case EventType::TextEditing:
      // Empty editing text means the composition is gone. The end event is sent only if one was
      // open, so an end already reported after TextInput is not repeated.
      if (e.text[0] == '\0') {
        if (s.composing) {
          s.composing = false;
          DispatchKeyboardEvent(kKeyImeEndComposition, kNoKey, 0, 0);
        }
        break;
      }
      if (!s.composing) {
        s.composing = true;
        // Nobody handles the composition: it counts as ended at once.
        if (DispatchKeyboardEvent(kKeyImeStartComposition, kNoKey, 0, 0) == kContinue) {
          DispatchKeyboardEvent(kKeyImeEndComposition, kNoKey, 0, 0);
        }
      }
      DispatchKeyboardEvent(kKeyImeComposition, kNoKey, 0, 0);
      break;
    case EventType::MouseMove:
      // The position is stored before dispatch, so a handler calling GetLastMousePos gets the
      // current one.
      s.lastMouseX = e.x;
      s.lastMouseY = e.y;
      DispatchMouseEvent(kMouseMove, e.x, e.y, 0);
      break;
    case EventType::ButtonDown: {
      s.mouseButtons |= ButtonBit(e.button);
      // Every second click of a series is the double-click, as on Windows.
      const bool dbl = e.clicks >= 2 && e.clicks % 2 == 0;
      // Clicks 1, 2, 3, 4 arrive as down, double, down, double; a double-click replaces the down
      // event and does not follow it.
      DispatchMouseEvent(ButtonKind(e.button, dbl ? 2 : 0), e.x, e.y, 0);
      break;
    }
    case EventType::ButtonUp:
      s.mouseButtons &= ~ButtonBit(e.button);
      DispatchMouseEvent(ButtonKind(e.button, 1), e.x, e.y, 0);
      break;
    case EventType::Wheel:
      DispatchMouseEvent(kMouseWheel, e.x, e.y, e.wheelDelta);
      break;
    case EventType::Quit:
    case EventType::Other:
      break;
  }
}

bool ProcessMessages() {
  Detail::State& s = GetState();
  // The system cursor is touched only when the wish differs from what was last applied.
  if (s.cursorHiddenWanted != s.cursorHiddenShown) {
    Platform::Sdl::ShowSystemCursor(!s.cursorHiddenWanted);
    s.cursorHiddenShown = s.cursorHiddenWanted;
  }
  bool moved = false;
  Platform::Sdl::Event event;
  while (Platform::Sdl::PollEvent(s.window, event)) {
    // Returns at once: events still queued are left unread and no position event is sent.
    if (event.type == EventType::Quit) return false;
    if (event.type == EventType::MouseMove) moved = true;
    WindowProc(event);
  }
  // However many moves were drained, the targets get one closing position event with the latest
  // stored coordinates.
  if (moved) DispatchMouseEvent(kMousePosition, s.lastMouseX, s.lastMouseY, 0);
  return true;
}

// Only posts a request. The loop ends when ProcessMessages reads it and returns false.
void Quit() {
  if (!Platform::Sdl::PostQuit()) QTK_LOG_ERROR(g_dcDebug, "Terminal::Quit(): can not post the quit request!");
}

void Done() {
  Detail::State& s = GetState();
  if (s.window) Platform::Sdl::DestroyWindow(s.window);
  // Init refuses to run while a handle is stored, so clearing it allows a new window later.
  s.window = nullptr;
  s.composing = false;
  Platform::Sdl::StopVideo();
  ReleaseKeyNameTable();
}

// Returns a reference to the stored handle, so assigning through it changes the window used
// throughout the terminal code.
WindowHandle& GetWindowHandle() { return GetState().window; }
bool IsFullscreen() { return (GetState().flags & kModeFullscreen) != 0; }
bool IsActive() { return GetState().active; }
i32 GetWindowX() { return GetState().clientX; }
i32 GetWindowY() { return GetState().clientY; }
i32 GetScreenWidth() { return GetState().screenWidth; }
i32 GetScreenHeight() { return GetState().screenHeight; }
u32 GetModeFlags() { return GetState().flags; }
u32 GetWindowStyle() { return GetState().style; }
const std::string& GetWindowName() { return GetState().name; }

void SetCursorClipping(bool on) {
  GetState().cursorClipping = on;
  // While inactive the setting is only stored; SetActive(true) applies it through ClipCursor.
  if (GetState().active) ClipCursor();
}
bool GetCursorClipping() { return GetState().cursorClipping; }

}  // namespace QTK::Terminal

namespace QTK::RenderWindow {

bool Init(const char* name, u32 iconId, i32 width, i32 height, u32 flags) {
  using namespace QTK::Terminal;
  Terminal::Detail::State& s = Terminal::Detail::GetState();
  if (s.window) {
    g_initError = "the main window already exists";
    return false;
  }
  (void)iconId;  // the window keeps the desktop's default icon
  s.name = name ? name : "";
  Terminal::Detail::ClearTargets();
  // The requested flags are stored only once the window exists, so after a failed creation
  // IsFullscreen() is false.
  s.flags = 0;
  s.active = false;
  s.screenWidth = 0;
  s.screenHeight = 0;

  // Failures are fatal while the "Debug" category is on, else a plain false.
  const auto fail = [](const char* message, const std::string& reason) {
    g_initError = std::string(message) + " (" + reason + ")";
    if (g_dcDebug.enabled) Debug::Fatal(message);
    return false;
  };
  std::string reason;
  if (!Platform::Sdl::StartVideo(reason)) return fail("Main window class can't be registered!", reason);
  const bool fullscreen = (flags & kModeFullscreen) != 0;
  s.style = fullscreen ? kStyleFullscreen : kStyleWindowed;
  s.exStyle = 0;
  // Must precede CenterWindowRect, whose fallback needs the screen size that was just reset to 0.
  ReadScreenSize();
  i32 left = 0, top = 0;
  CenterWindowRect(width, height, left, top);
  s.window = Platform::Sdl::CreateWindow(s.name.c_str(), left, top, width, height, fullscreen, reason);
  if (!s.window) {
    // Undoes StartVideo, so a failed call leaves no video session running.
    Platform::Sdl::StopVideo();
    return fail("RenderWindow::Init(): can not create a window!", reason);
  }
  Platform::Sdl::FocusWindow(s.window);
  Platform::Sdl::KeepScreenAwake();
  // ApplyMode reads the flags and size from the state, so they are filled in first.
  s.flags = flags;
  s.width = width;
  s.height = height;
  ApplyMode();
  BuildKeyNameTable();
  g_initError.clear();
  return true;
}

// Empty after a successful Init; otherwise it holds the latest failure, with the platform's reason
// in brackets where there is one.
const std::string& GetInitError() { return g_initError; }

}  // namespace QTK::RenderWindow
