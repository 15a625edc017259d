// Builds SDL events as the desktop would send them and queues them for the pump.
#pragma once
#include <SDL.h>

#include <cstring>

#include "qtk/sys/terminal/crTerminal.h"

// Asked anew on each call, also when used as a default argument, so the main window has to exist
// by then.
inline Uint32 MainWindowId() { return SDL_GetWindowID(QTK::Terminal::GetWindowHandle()); }

// SDL copies the event into its queue and returns 1 on success. ASSERT_EQ needs gtest to be
// included before this header.
inline void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

// For moves a and b are the position, for size changes the width and height.
inline void PushWindowEvent(Uint8 kind, Sint32 a = 0, Sint32 b = 0, Uint32 windowId = MainWindowId()) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = windowId;
  e.window.event = kind;
  e.window.data1 = a;
  e.window.data2 = b;
  Push(e);
}

inline void PushKey(Uint32 type, SDL_Scancode scancode, bool repeat = false, Uint32 windowId = MainWindowId(),
                    Uint16 mod = KMOD_NONE) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  e.key.windowID = windowId;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = scancode;
  // The key code follows the current layout, without regard to mod.
  e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  e.key.keysym.mod = mod;
  Push(e);
}

inline void PushText(Uint32 type, const char* utf8) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  // Typed text and composition text use different members of the event union.
  if (type == SDL_TEXTINPUT) {
    e.text.windowID = MainWindowId();
    // Copies one byte less than the array holds. The zeroed event supplies the terminator, and
    // longer text is cut.
    std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
  } else {
    e.edit.windowID = MainWindowId();
    std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
  }
  Push(e);
}

inline void PushMotion(Sint32 x, Sint32 y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = MainWindowId();
  e.motion.x = x;
  e.motion.y = y;
  Push(e);
}

inline void PushButton(Uint32 type, Uint8 button, Uint8 clicks, Sint32 x, Sint32 y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  e.button.windowID = MainWindowId();
  e.button.button = button;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  Push(e);
}

inline void PushWheel(Sint32 steps, Sint32 x, Sint32 y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = MainWindowId();
  e.wheel.y = steps;
  e.wheel.preciseY = static_cast<float>(steps);
  // The sign of steps is left as given for a flipped wheel, so turning it round is up to the
  // receiver.
  e.wheel.direction = direction;
  e.wheel.mouseX = x;
  e.wheel.mouseY = y;
  Push(e);
}

inline void PushQuit() {
  SDL_Event e;
  SDL_zero(e);
  // A quit event belongs to no window, so no id is set.
  e.type = SDL_QUIT;
  Push(e);
}
