#include "platform/sdl/SdlVideo.h"

#include <SDL.h>

#include <cstring>

namespace Platform::Sdl {
namespace {

bool IsHeadlessDriver(const char* name) {
  return name && (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

// The character a key gives without modifiers in the current layout, letters as
// capitals and keypad keys as their symbols; 0 for keys without one.
uint16_t UnshiftedCharacter(SDL_Scancode scancode, uint32_t virtualKey) {
  if (virtualKey >= 0x60 && virtualKey <= 0x69) return static_cast<uint16_t>('0' + virtualKey - 0x60);
  switch (virtualKey) {
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case 0x6F: return '/';
    case 0x0D: return '\r';
    case 0x2E: return 0;  // delete has no character
    default: break;
  }
  const SDL_Keycode key = SDL_GetKeyFromScancode(scancode);
  if ((key & SDLK_SCANCODE_MASK) != 0 || key <= 0 || key > 0xFFFF) return 0;
  if (key >= 'a' && key <= 'z') return static_cast<uint16_t>(key - 'a' + 'A');
  return static_cast<uint16_t>(key);
}

uint16_t ControlCharacter(uint32_t virtualKey, uint16_t mod) {
  if (mod & KMOD_ALT) return 0;
  const bool control = (mod & KMOD_CTRL) != 0;
  switch (virtualKey) {
    case 0x08: return control ? 0x7F : 0x08;
    case 0x09: return control ? 0 : 0x09;
    case 0x0D: return control ? 0x0A : 0x0D;
    case 0x1B: return 0x1B;
    default: break;
  }
  if (control && virtualKey >= 0x41 && virtualKey <= 0x5A) return static_cast<uint16_t>(virtualKey - 0x40);
  return 0;
}

void CopyText(char (&to)[33], const char* from) {
  std::strncpy(to, from, sizeof(to) - 1);
  to[sizeof(to) - 1] = '\0';
}

uint32_t ColourBits(uint32_t format) {
  // Windows counts the padding of 32-bit pixels, so 8-8-8 modes report 32.
  const uint32_t bytes = SDL_BYTESPERPIXEL(format);
  return bytes >= 2 ? bytes * 8 : SDL_BITSPERPIXEL(format);
}

// The window a display without a window manager has given the focus (see
// FocusWindow). SDL keeps the pointer of such a display relative to the window,
// so the screen positions below add and take off its origin.
SDL_Window* g_headlessWindow = nullptr;

}  // namespace

bool StartVideo(std::string& error) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // The terminal posts its own quit request when the window is closed.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A pump takes every queued event, also those queued while it runs (the quit
  // request that closing the window posts).
  SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return false;
  }
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if ((!asked || !*asked) && IsHeadlessDriver(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    error = "no display available (set SDL_VIDEODRIVER to run without one)";
    return false;
  }
  return true;
}

void StopVideo() {
  while (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // When no other part of SDL is in use, release what SDL keeps for the whole
  // process as well (its desktop-bus connection, loaded libraries).
  if ((SDL_WasInit(SDL_INIT_EVERYTHING) & ~SDL_INIT_EVENTS) == 0) SDL_Quit();
}

bool IsVideoStarted() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

Window* CreateWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height,
                     bool borderless, std::string& error) {
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (borderless) flags |= SDL_WINDOW_BORDERLESS;
  SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags | SDL_WINDOW_OPENGL);
  if (!window) window = SDL_CreateWindow(title, x, y, width, height, flags);
  if (!window) error = SDL_GetError();
  return window;
}

void DestroyWindow(Window* window) {
  if (window == g_headlessWindow) g_headlessWindow = nullptr;
  if (window) SDL_DestroyWindow(window);
}

GLContext CreateGLContext(Window* window, std::string& error) {
  if (!window) {
    error = "no window";
    return nullptr;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) error = SDL_GetError();
  return context;
}

void DeleteGLContext(GLContext context) {
  if (context) SDL_GL_DeleteContext(context);
}

bool MakeGLCurrent(Window* window, GLContext context) {
  // SDL skips the call when it believes the context is current already; another
  // GL library on this thread (a headless EGL context made and dropped) may have
  // changed that behind its back, so let go first.
  if (SDL_GL_GetCurrentContext() == context) SDL_GL_MakeCurrent(window, nullptr);
  return SDL_GL_MakeCurrent(window, context) == 0;
}

void SwapGLWindow(Window* window) { SDL_GL_SwapWindow(window); }

void GetGLDrawableSize(Window* window, int32_t& width, int32_t& height) {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  width = w;
  height = h;
}

void SetGLSwapInterval(int interval) { SDL_GL_SetSwapInterval(interval); }

uint32_t GetWindowId(Window* window) { return window ? SDL_GetWindowID(window) : 0; }

void FocusWindow(Window* window) {
  SDL_RaiseWindow(window);
  if (SDL_SetWindowInputFocus(window) == 0 || !window || !IsHeadlessDriver(SDL_GetCurrentVideoDriver())) return;
  // A display without a window manager (the offscreen and dummy drivers) never
  // gives a window the focus, so a game run on one would stay inactive for
  // good. The window shown there takes the focus as a desktop gives it to a
  // newly shown window, with the pointer resting in its middle rather than in
  // a corner, where it would count as pushing against the window's edges.
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  g_headlessWindow = window;
  SDL_WarpMouseInWindow(window, width / 2, height / 2);
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.timestamp = SDL_GetTicks();
  e.window.windowID = SDL_GetWindowID(window);
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&e);
}

void SetWindowBounds(Window* window, int32_t x, int32_t y, int32_t width, int32_t height) {
  SDL_SetWindowPosition(window, x, y);
  SDL_SetWindowSize(window, width, height);
}

void GetClientOrigin(Window* window, int32_t& x, int32_t& y) {
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(window, &wx, &wy);
  x = wx;
  y = wy;
}

void SetFullscreen(Window* window, bool fullscreen) {
  SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void KeepScreenAwake() { SDL_DisableScreenSaver(); }

bool GetDesktopSize(int32_t& width, int32_t& height) {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  width = mode.w;
  height = mode.h;
  return true;
}

bool GetWorkArea(Rect& area) {
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) return false;
  area = Rect{r.x, r.y, r.w, r.h};
  return true;
}

bool GetDisplayMode(int32_t index, DisplayMode& mode) {
  if (index < -1) return false;
  SDL_DisplayMode m;
  const int rc = index == -1 ? SDL_GetCurrentDisplayMode(0, &m) : SDL_GetDisplayMode(0, index, &m);
  if (rc != 0) return false;
  mode.width = static_cast<uint32_t>(m.w);
  mode.height = static_cast<uint32_t>(m.h);
  mode.bitsPerPixel = ColourBits(m.format);
  mode.frequency = static_cast<uint32_t>(m.refresh_rate);
  return true;
}

bool GetDesktopDisplayMode(DisplayMode& mode) {
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
  mode.width = static_cast<uint32_t>(m.w);
  mode.height = static_cast<uint32_t>(m.h);
  mode.bitsPerPixel = ColourBits(m.format);
  mode.frequency = static_cast<uint32_t>(m.refresh_rate);
  return true;
}

bool PollEvent(Window* window, Event& event) {
  SDL_Event e;
  if (!SDL_PollEvent(&e)) return false;
  event = Event{};
  const uint32_t ours = GetWindowId(window);
  // Input events may come without a window (no focus yet); window events never do.
  const auto isOurs = [&](uint32_t id) { return window && (id == 0 || id == ours); };
  switch (e.type) {
    case SDL_QUIT:
      event.type = EventType::Quit;
      break;
    case SDL_WINDOWEVENT:
      if (!window || e.window.windowID != ours) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: event.type = EventType::Close; break;
        case SDL_WINDOWEVENT_MOVED: event.type = EventType::Moved; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: event.type = EventType::Resized; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: event.type = EventType::FocusGained; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: event.type = EventType::FocusLost; break;
        case SDL_WINDOWEVENT_MINIMIZED: event.type = EventType::Minimized; break;
        default: break;
      }
      event.x = e.window.data1;
      event.y = e.window.data2;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (!isOurs(e.key.windowID)) break;
      const uint32_t vk = VirtualKeyFromScancode(e.key.keysym.scancode);
      if (vk == 0) break;
      event.type = e.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
      event.virtualKey = vk;
      event.character = UnshiftedCharacter(e.key.keysym.scancode, vk);
      event.repeat = e.type == SDL_KEYDOWN && e.key.repeat != 0;
      if (e.type == SDL_KEYDOWN) event.controlCharacter = ControlCharacter(vk, e.key.keysym.mod);
      break;
    }
    case SDL_TEXTINPUT:
      if (!isOurs(e.text.windowID)) break;
      event.type = EventType::TextInput;
      CopyText(event.text, e.text.text);
      break;
    case SDL_TEXTEDITING:
      if (!isOurs(e.edit.windowID)) break;
      event.type = EventType::TextEditing;
      CopyText(event.text, e.edit.text);
      break;
    case SDL_MOUSEMOTION:
      if (!isOurs(e.motion.windowID)) break;
      event.type = EventType::MouseMove;
      event.x = e.motion.x;
      event.y = e.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (!isOurs(e.button.windowID)) break;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: event.button = MouseButton::Left; break;
        case SDL_BUTTON_RIGHT: event.button = MouseButton::Right; break;
        case SDL_BUTTON_MIDDLE: event.button = MouseButton::Middle; break;
        default: return true;  // other buttons are not reported
      }
      event.type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::ButtonDown : EventType::ButtonUp;
      event.clicks = e.button.clicks;
      event.x = e.button.x;
      event.y = e.button.y;
      break;
    case SDL_MOUSEWHEEL: {
      if (!isOurs(e.wheel.windowID) || e.wheel.y == 0) break;
      const int32_t steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      event.type = EventType::Wheel;
      event.wheelDelta = steps * 120;
      event.x = e.wheel.mouseX;
      event.y = e.wheel.mouseY;
      break;
    }
    default:
      break;
  }
  return true;
}

bool PostQuit() {
  if (!SDL_WasInit(SDL_INIT_EVENTS) && SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_QUIT;
  e.quit.timestamp = SDL_GetTicks();
  return SDL_PushEvent(&e) == 1;
}

void ShowSystemCursor(bool show) {
  if (IsVideoStarted()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool IsSystemCursorShown() { return IsVideoStarted() && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

void GetGlobalCursorPos(int32_t& x, int32_t& y) {
  int gx = 0, gy = 0;
  if (IsVideoStarted()) SDL_GetGlobalMouseState(&gx, &gy);
  if (g_headlessWindow) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(g_headlessWindow, &wx, &wy);
    gx += wx;
    gy += wy;
  }
  x = gx;
  y = gy;
}

void WarpCursorGlobal(int32_t x, int32_t y) {
  if (!IsVideoStarted()) return;
  if (g_headlessWindow) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(g_headlessWindow, &wx, &wy);
    SDL_WarpMouseInWindow(g_headlessWindow, x - wx, y - wy);
    return;
  }
  SDL_WarpMouseGlobal(x, y);
}

void WarpCursorInWindow(Window* window, int32_t x, int32_t y) {
  if (window) SDL_WarpMouseInWindow(window, x, y);
}

void ConfineCursor(Window* window, const Rect* clientRect) {
  if (!window) return;
  if (clientRect) {
    const SDL_Rect r{clientRect->x, clientRect->y, clientRect->width, clientRect->height};
    SDL_SetWindowMouseRect(window, &r);
  } else {
    SDL_SetWindowMouseRect(window, nullptr);
  }
}

bool HasClipboardText() {
  std::string error;
  return StartVideo(error) && SDL_HasClipboardText() == SDL_TRUE;
}

bool SetClipboardText(const char* utf8) {
  std::string error;
  return StartVideo(error) && SDL_SetClipboardText(utf8 ? utf8 : "") == 0;
}

bool GetClipboardText(std::string& utf8) {
  std::string error;
  if (!StartVideo(error) || SDL_HasClipboardText() != SDL_TRUE) return false;
  char* text = SDL_GetClipboardText();
  if (!text) return false;
  const bool any = *text != '\0';
  if (any) utf8 = text;
  SDL_free(text);
  return any;
}

bool ShowWarningBox(const char* title, const char* text) {
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr) == 0;
}

}  // namespace Platform::Sdl
