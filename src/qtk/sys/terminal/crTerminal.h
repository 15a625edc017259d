// The terminal: the program's one main window and what keeps it in step with the
// desktop. It owns the process-wide window state, turns window events into input
// events for an ordered list of input targets, pumps the event queue once per
// frame, and answers display-mode, cursor, key and key-name queries.
//
// Everything here belongs to the main thread; other threads may only read the
// active flag, the sizes and the last mouse position.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

struct SDL_Window;

namespace Platform::Sdl {
struct Event;
}

namespace QTK::Terminal {

using WindowHandle = SDL_Window*;

// Input events ---------------------------------------------------------------

enum MouseKind : u32 {
  kMouseMove = 0,      // one per move message
  kMousePosition = 1,  // the last position, after a pump in which the mouse moved
  kMouseWheel = 2,
  kMouseLDown = 3,
  kMouseLUp = 4,
  kMouseLDoubleClick = 5,
  kMouseRDown = 6,
  kMouseRUp = 7,
  kMouseRDoubleClick = 8,
  kMouseMDown = 9,
  kMouseMUp = 10,
  kMouseMDoubleClick = 11,
};

enum KeyboardKind : u32 {
  kKeyChar = 0,              // one typed UTF-16 code unit
  kKeyUp = 1,
  kKeyDown = 2,              // also repeated while the key is held
  kKeyImeComposition = 3,    // the composition changed, no result yet
  kKeyImeStartComposition = 4,
  kKeyImeEndComposition = 5,
};

enum SystemKind : i32 {
  kSystemSize = 0,  // the client area changed size, or a mode was set
  kSystemActivate = 1,
  kSystemDeactivate = 2,
};

// The results of the handlers and of the dispatch functions.
inline constexpr i32 kConsumed = 0;
inline constexpr i32 kContinue = 1;

// The virtual key of events that do not come from a key.
inline constexpr u32 kNoKey = 0xFFFFFFFF;

struct MouseEvent {
  u32 kind;
  i32 x;      // client pixels
  i32 y;      // client pixels, downwards
  i32 delta;  // wheel rotation for kMouseWheel (multiples of 120, positive away from the user)
};

struct KeyboardEvent {
  u32 kind;
  u32 virtualKey;  // Windows virtual-key code for kKeyUp / kKeyDown, else kNoKey
  u16 character;   // typed UTF-16 unit; for key events the key's unshifted character
  u8 repeat;       // kKeyDown only: 1 when the key was already down
};

// A receiver of input events. Each handler returns kConsumed to keep the event
// from the targets after it, or kContinue to pass it on. The owner adds a fully
// built target with AddTarget; destruction removes it from the list and clears
// the capture when the target holds it.
class Target {
 public:
  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  virtual ~Target();

  virtual i32 OnKeyboard(const KeyboardEvent& event);
  virtual i32 OnMouse(const MouseEvent& event);
  virtual i32 OnSystem(i32 kind);
};

// Appends the target (duplicates are allowed).
void AddTarget(Target* target);
// Removes the first occurrence of the target; nothing when it is not listed.
void RemoveTarget(Target* target);
// While set, the capture target alone receives mouse events, listed or not.
void SetCaptureTarget(Target* target);
Target* GetCaptureTarget();
const std::vector<Target*>& GetTargets();

// Offer an event to the capture target or the list; kContinue when no target
// consumed it, kConsumed when one did.
i32 DispatchMouseEvent(u32 kind, i32 x, i32 y, i32 delta);
i32 DispatchKeyboardEvent(u32 kind, u32 virtualKey, u16 character, u8 repeat);
i32 DispatchSystemEvent(i32 kind);

// Main window -----------------------------------------------------------------

inline constexpr u32 kModeFullscreen = 0x1;
inline constexpr u32 kStyleWindowed = 0x10C80000;    // visible, caption, system menu
inline constexpr u32 kStyleFullscreen = 0x80000000;  // pop-up

// The mouse position as a world point without height.
using MousePos = Point;

// Destroys the window and stops the video subsystem, then releases the key-name
// table.
void Done();
// Takes every queued event; false when the quit request was taken (the events
// after it stay queued).
bool ProcessMessages();
// Queues the quit request; the next pump returns false.
void Quit();
// Sizes and places the window for the stored mode.
void ApplyMode();
// Stores a new mode without moving the window and delivers kSystemSize; returns
// that delivery's result.
i32 SetMode(i32 width, i32 height, bool fullscreen);
// Confines the cursor to the client area when clipping is on and the mode is
// windowed with a non-zero size, else releases it.
void ClipCursor();
void SetActive(bool active);
// Handles one window event (the pump calls it for each).
void WindowProc(const Platform::Sdl::Event& event);
// Centres a rectangle of the given size in the work area (or the screen) and
// returns its new top-left corner, never negative.
void CenterWindowRect(i32 width, i32 height, i32& left, i32& top);

WindowHandle& GetWindowHandle();
bool IsFullscreen();
bool IsActive();
i32 GetWindowX();
i32 GetWindowY();
i32 GetScreenWidth();
i32 GetScreenHeight();
u32 GetModeFlags();
u32 GetWindowStyle();
const std::string& GetWindowName();
void SetCursorClipping(bool on);
bool GetCursorClipping();

// Display modes, render size, cursor ------------------------------------------

struct DisplayMode {
  u32 width = 0, height = 0, bitsPerPixel = 0, frequency = 0;
};

// Mode n (1-based) of the primary display; n = 0 gives the current settings.
// False, outputs untouched, past the end of the list.
bool GetDisplayMode(u32 number, u32& width, u32& height, u32& bitsPerPixel, u32& frequency);
// The 1-based number of the first listed mode equal to the desktop's, 0 when none.
u32 GetDesktopMode();

i32 GetWidth();
i32 GetHeight();
i32 GetSafeWidth();
i32 GetSafeHeight();
i32 GetSafeMarginX();
i32 GetSafeMarginY();

void GetCursorPos(i32& x, i32& y);
void GetCursorScreenPos(i32& x, i32& y);
void ScreenToNormalized(i32 x, i32 y, float& fx, float& fy);
void GetCursorPosNormalized(float& fx, float& fy);
void SetCursorPos(i32 x, i32 y);
void SetCursorPosNormalized(float fx, float fy);
void CenterCursor();
MousePos GetLastMousePos();

void HideCursor();
void ShowCursor();
bool IsCursorHidden();

bool IsKeyDown(u32 virtualKey);
bool IsLButtonDown();
bool IsRButtonDown();
bool IsMButtonDown();
u32 GetMouseButtons();

// Key names --------------------------------------------------------------------

// Name to virtual-key code, in the order the names were entered.
class KeyNameTable {
 public:
  void Add(const char* name, i32 code);
  void Clear();
  bool Empty() const { return m_names.empty(); }
  size_t Size() const { return m_names.size(); }
  // 0 when the name is not in the table.
  i32 Find(const std::string& name) const;
  const std::vector<std::pair<std::string, i32>>& Entries() const { return m_names; }

 private:
  std::vector<std::pair<std::string, i32>> m_names;
  std::unordered_map<std::string, i32> m_index;
};

// Fills the table the first time it is called in the process.
void BuildKeyNameTable();
const KeyNameTable& GetKeyNameTable();
// 0 for a null, empty or unknown name. One-character names are looked up as they
// are; longer names in upper case.
i32 GetKeyCode(const char* name);
// All names of the code joined by ",", empty when it has none.
std::string GetKeyName(i32 code);
// Releases the table; it is not built again in this process.
void ReleaseKeyNameTable();

namespace Detail {
// Lets tests build the table again after it was released.
void ResetKeyNameTable();
// Finds the desktop mode in a list read through `modeAt` (false past the end).
u32 FindModeNumber(const DisplayMode& desktop, bool (*modeAt)(i32 index, DisplayMode& mode, void* context),
                   void* context);
// The screen position SetCursorPosNormalized moves the cursor to.
void NormalizedToScreen(float fx, float fy, i32& x, i32& y);
}  // namespace Detail

}  // namespace QTK::Terminal

namespace QTK::RenderWindow {

// Creates the main window: windowed and centred, or borderless when bit 0 of the
// flags (full screen) is set. False when a window already exists. When it cannot
// be created (no display, for one) it throws ExCritical while the "Debug" log
// category is enabled and returns false otherwise; GetInitError then says why.
bool Init(const char* name, u32 iconId, i32 width, i32 height, u32 flags);
const std::string& GetInitError();

}  // namespace QTK::RenderWindow
