// Display modes, the render size and its safe area, the cursor and key state.
#include <cmath>

#include "platform/sdl/SdlVideo.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "qtk/sys/terminal/crTerminalState.h"

namespace QTK::Terminal {

using Detail::GetState;

bool GetDisplayMode(u32 number, u32& width, u32& height, u32& bitsPerPixel, u32& frequency) {
  // Mode numbers are 1-based and platform indices 0-based, so number 1 asks for index 0. On
  // failure the four outputs keep whatever the caller had in them.
  Platform::Sdl::DisplayMode mode;
  if (!Platform::Sdl::GetDisplayMode(static_cast<i32>(number) - 1, mode)) return false;
  width = mode.width;
  height = mode.height;
  bitsPerPixel = mode.bitsPerPixel;
  frequency = mode.frequency;
  return true;
}

u32 Detail::FindModeNumber(const DisplayMode& desktop, bool (*modeAt)(i32, DisplayMode&, void*),
                           void* context) {
  DisplayMode mode;
  // Asks for modes from index 0 until modeAt returns false. All four fields must match, and the
  // first match wins: a hit at index 4 returns 5. That leaves 0 free to mean that no mode matches.
  for (i32 index = 0; modeAt(index, mode, context); ++index) {
    if (mode.bitsPerPixel == desktop.bitsPerPixel && mode.width == desktop.width &&
        mode.height == desktop.height && mode.frequency == desktop.frequency) {
      return static_cast<u32>(index) + 1;
    }
  }
  return 0;
}

u32 GetDesktopMode() {
  Platform::Sdl::DisplayMode desk;
  if (!Platform::Sdl::GetDesktopDisplayMode(desk)) return 0;
  const DisplayMode desktop{desk.width, desk.height, desk.bitsPerPixel, desk.frequency};
  return Detail::FindModeNumber(
      desktop,
      [](i32 index, DisplayMode& mode, void*) {
        Platform::Sdl::DisplayMode m;
        if (!Platform::Sdl::GetDisplayMode(index, m)) return false;
        mode = DisplayMode{m.width, m.height, m.bitsPerPixel, m.frequency};
        return true;
      },
      nullptr);
}

// In fullscreen the size is the screen's, not the stored window size, and the safe area and
// margins below follow that choice.
i32 GetWidth() { return IsFullscreen() ? GetState().screenWidth.load() : GetState().width.load(); }
i32 GetHeight() { return IsFullscreen() ? GetState().screenHeight.load() : GetState().height.load(); }
// The safe area is the middle 90 percent, in integer arithmetic: a width of 1920 gives 1728, and
// GetSafeMarginX gives (1920 - 1728) / 2 = 96 on each side.
i32 GetSafeWidth() { return GetWidth() * 90 / 100; }
i32 GetSafeHeight() { return GetHeight() * 90 / 100; }
i32 GetSafeMarginX() { return (GetWidth() - GetWidth() * 90 / 100) / 2; }
i32 GetSafeMarginY() { return (GetHeight() - GetHeight() * 90 / 100) / 2; }

void GetCursorScreenPos(i32& x, i32& y) { Platform::Sdl::GetGlobalCursorPos(x, y); }

void GetCursorPos(i32& x, i32& y) {
  x = 0;
  y = 0;
  WindowHandle window = GetState().window;
  if (!window) return;
  i32 sx = 0, sy = 0, cx = 0, cy = 0;
  Platform::Sdl::GetGlobalCursorPos(sx, sy);
  Platform::Sdl::GetClientOrigin(window, cx, cy);
  x = sx - cx;
  y = sy - cy;
}

// Maps the client area to -1..1 with 0 at its centre. With clientX 100 and width 800, x = 100
// gives -1, 500 gives 0 and 900 gives 1.
void ScreenToNormalized(i32 x, i32 y, float& fx, float& fy) {
  const Detail::State& s = GetState();
  const i32 halfWidth = s.width / 2;
  const i32 halfHeight = s.height / 2;
  fx = static_cast<float>(x - halfWidth - s.clientX) / static_cast<float>(halfWidth);
  fy = static_cast<float>(y - halfHeight - s.clientY) / static_cast<float>(halfHeight);
}

void GetCursorPosNormalized(float& fx, float& fy) {
  i32 x = 0, y = 0;
  GetCursorScreenPos(x, y);
  ScreenToNormalized(x, y, fx, fy);
}

void SetCursorPos(i32 x, i32 y) {
  if (GetState().window) Platform::Sdl::WarpCursorInWindow(GetState().window, x, y);
}

void Detail::NormalizedToScreen(float fx, float fy, i32& x, i32& y) {
  const State& s = GetState();
  const i32 width = s.width, height = s.height;
  // The factor is negative and its result is subtracted, so positive fx moves right. The fraction
  // is dropped towards the centre: width 801 with fx = 1 gives -400.5, cut to -400, so x is
  // clientX + 400 + 400.
  x = s.clientX + width / 2 - static_cast<i32>(std::trunc(static_cast<float>(width) * fx * -0.5f));
  y = s.clientY + height / 2 - static_cast<i32>(std::trunc(static_cast<float>(height) * fy * -0.5f));
}

void SetCursorPosNormalized(float fx, float fy) {
  i32 x = 0, y = 0;
  Detail::NormalizedToScreen(fx, fy, x, y);
  Platform::Sdl::WarpCursorGlobal(x, y);
}

void CenterCursor() {
  const Detail::State& s = GetState();
  Platform::Sdl::WarpCursorGlobal(s.clientX + s.width / 2, s.clientY + s.height / 2);
}

MousePos GetLastMousePos() { return MousePos{GetState().lastMouseX, GetState().lastMouseY, 0x7FFFFFFF}; }

// Only the wish is recorded here; the next ProcessMessages call passes it to the system cursor.
void HideCursor() { GetState().cursorHiddenWanted = true; }
void ShowCursor() { GetState().cursorHiddenWanted = false; }
// An inactive window reports the cursor as hidden whatever was wished.
bool IsCursorHidden() { return GetState().cursorHiddenWanted || !GetState().active; }

bool IsKeyDown(u32 virtualKey) { return Platform::Sdl::IsVideoStarted() && Platform::Sdl::IsKeyDown(virtualKey); }
// These bits are the ones ButtonBit assigns. They change as WindowProc handles button events and
// are cleared on deactivation, whereas IsKeyDown asks the platform at the time of the call.
bool IsLButtonDown() { return (GetState().mouseButtons & 1) != 0; }
bool IsRButtonDown() { return (GetState().mouseButtons & 2) != 0; }
bool IsMButtonDown() { return (GetState().mouseButtons & 4) != 0; }
u32 GetMouseButtons() { return GetState().mouseButtons; }

}  // namespace QTK::Terminal
