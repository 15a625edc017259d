// A thin layer over SDL2's video subsystem for the terminal: the one window, its
// events turned into plain records, display modes, the cursor, key state and the
// clipboard. Only this layer includes SDL's headers; keys are reported as Windows
// virtual-key codes, the engine's key vocabulary.
#pragma once
#include <cstdint>
#include <string>

struct SDL_Window;

namespace Platform::Sdl {

using Window = SDL_Window;

// Starts the video subsystem when it is not running. A headless driver (offscreen
// or dummy) is accepted only when it was asked for by SDL_VIDEODRIVER, so that a
// machine without a display reports that instead of running an invisible window.
bool StartVideo(std::string& error);
// Stops the video subsystem completely (the window must be destroyed first).
void StopVideo();
bool IsVideoStarted();

// Creates a shown window of the given client position and size; it can carry an
// OpenGL context when the driver has OpenGL. Null on failure, with the reason.
Window* CreateWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height,
                     bool borderless, std::string& error);
void DestroyWindow(Window* window);

// OpenGL 3.3 core on a window: the context (made current), or null with the
// reason. The render-device layer's GL back-end is the only user.
using GLContext = void*;
GLContext CreateGLContext(Window* window, std::string& error);
void DeleteGLContext(GLContext context);
bool MakeGLCurrent(Window* window, GLContext context);
void SwapGLWindow(Window* window);
// The window's drawable size in pixels.
void GetGLDrawableSize(Window* window, int32_t& width, int32_t& height);
// 0 presents at once, 1 waits for the vertical blank.
void SetGLSwapInterval(int interval);
uint32_t GetWindowId(Window* window);
// Raises the window and gives it the input focus; on a display without a
// window manager it reports the focus itself, with the pointer in its middle.
void FocusWindow(Window* window);
// Places the client area at (x, y) with the given size.
void SetWindowBounds(Window* window, int32_t x, int32_t y, int32_t width, int32_t height);
// The client area's top-left corner on the screen.
void GetClientOrigin(Window* window, int32_t& x, int32_t& y);
// Desktop-sized full screen, or back to the window.
void SetFullscreen(Window* window, bool fullscreen);
// Keeps the screen saver and display power saving off while the window runs.
void KeepScreenAwake();

struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
// The primary display's desktop size and its part not covered by panels.
bool GetDesktopSize(int32_t& width, int32_t& height);
bool GetWorkArea(Rect& area);

struct DisplayMode {
  uint32_t width = 0, height = 0, bitsPerPixel = 0, frequency = 0;
};
// Mode `index` (0-based) of the primary display; index -1 gives the current mode.
bool GetDisplayMode(int32_t index, DisplayMode& mode);
bool GetDesktopDisplayMode(DisplayMode& mode);

enum class EventType : uint8_t {
  Other,        // nothing the terminal handles
  Quit,         // the quit request
  Close,        // the window's close button
  Moved,        // x, y: the client area's new screen position
  Resized,      // x, y: the client area's new width and height
  FocusGained,
  FocusLost,
  Minimized,
  KeyDown,      // virtualKey, character, repeat
  KeyUp,        // virtualKey, character
  TextInput,    // text: typed or composed text, UTF-8
  TextEditing,  // text: the input method's composition, UTF-8 (empty when it ended)
  MouseMove,    // x, y in client pixels
  ButtonDown,   // button, clicks, x, y
  ButtonUp,     // button, x, y
  Wheel,        // wheelDelta (multiples of 120, positive away from the user), x, y
};

enum class MouseButton : uint8_t { Left, Right, Middle };

struct Event {
  EventType type = EventType::Other;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t virtualKey = 0;
  uint16_t character = 0;  // the key's unshifted character, letters as capitals
  // KeyDown: the control character the key types, as Windows translates keys:
  // backspace 8 (with Ctrl 0x7F), tab 9, return 13 (with Ctrl 10), escape 27,
  // Ctrl with a letter 1 to 26; none (0) while Alt is held.
  uint16_t controlCharacter = 0;
  bool repeat = false;
  MouseButton button = MouseButton::Left;
  uint8_t clicks = 0;
  int32_t wheelDelta = 0;
  char text[33] = {};
};

// Takes the next queued event; false when the queue is empty. Window events of
// other windows come as Other; input events carrying another window's id too.
bool PollEvent(Window* window, Event& event);
// Queues the quit request (the events subsystem is started when needed).
bool PostQuit();

void ShowSystemCursor(bool show);
bool IsSystemCursorShown();

// Colour cursors from top-down 0xAARRGGBB pixels with their hotspot (the
// image's alpha is kept); null when SDL cannot make one (the video subsystem
// is not running, or the driver has no cursors).
using Cursor = void*;
Cursor CreateColorCursor(const uint32_t* argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY);
void FreeCursor(Cursor cursor);
// Makes the cursor the window's; null shows no cursor (a transparent one), as
// setting no cursor does on Windows.
void SetCursor(Cursor cursor);
// The cursor SetCursor made current last (null for the transparent one).
Cursor GetCurrentCursor();
void GetGlobalCursorPos(int32_t& x, int32_t& y);
void WarpCursorGlobal(int32_t x, int32_t y);
void WarpCursorInWindow(Window* window, int32_t x, int32_t y);
// Confines the cursor to a rectangle of the client area; null releases it.
void ConfineCursor(Window* window, const Rect* clientRect);

// The virtual-key code of an SDL scancode, 0 when it has none.
uint32_t VirtualKeyFromScancode(int32_t scancode);
// Whether the key (or mouse button 0x01, 0x02, 0x04) is down now.
bool IsKeyDown(uint32_t virtualKey);

// The clipboard holds UTF-8 text; these start the video subsystem when needed.
bool HasClipboardText();
bool SetClipboardText(const char* utf8);
bool GetClipboardText(std::string& utf8);

// A simple warning box with one button, shown before or without a window.
// False when no box could be shown (no display, or SDL refused).
bool ShowWarningBox(const char* title, const char* text);

}  // namespace Platform::Sdl
