// What the cameras read of the keyboard and the 2D interface: the held state of a
// key (replaceable, since injected window events cannot set the window system's
// key state) and whether the interface holds the keyboard focus.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace QTK {
class IXInput;
}

namespace VNX {

// True while the key (a virtual-key code; 1, 2 and 4 are the left, right and
// middle mouse buttons) is held down.
using KeyHeldQuery = bool (*)(QTK::u32 virtualKey);
// Null restores the terminal's own key state.
void SetKeyHeldQuery(KeyHeldQuery query);
bool IsKeyHeld(QTK::u32 virtualKey);

// The cursor as the cameras read and place it: its position normalized to -1 ... 1
// across the client area (y downward), and putting it back at the centre.
// Replaceable for the same reason as the key state.
struct CursorAccess {
  void (*getNormalized)(float& x, float& y);
  void (*center)();
  void (*getPos)(QTK::i32& x, QTK::i32& y);  // client pixels
  void (*setPos)(QTK::i32 x, QTK::i32 y);
  void (*setNormalized)(float x, float y);
};
// Null restores the terminal's cursor.
void SetCursorAccess(const CursorAccess* access);
void GetCursorNormalized(float& x, float& y);
void CenterCursor();
void GetCursorPos(QTK::i32& x, QTK::i32& y);
void SetCursorPos(QTK::i32 x, QTK::i32 y);
void SetCursorNormalized(float x, float y);

// The game controllers (null: none). The shell installs its source at start-up.
using GamepadSource = QTK::IXInput* (*)();
void SetGamepadSource(GamepadSource source);
QTK::IXInput* GetGamepads();

// True when the script value terminal.desktop.keyboard_focus exists and is neither
// nil nor false; false without a Lua state or without those tables. The caller
// holds the global Lua lock.
bool IsKeyboardFocusTaken();

// Virtual-key codes the cameras read.
inline constexpr QTK::u32 kVkLButton = 0x01;
inline constexpr QTK::u32 kVkRButton = 0x02;
inline constexpr QTK::u32 kVkMButton = 0x04;
inline constexpr QTK::u32 kVkSpace = 0x20;
inline constexpr QTK::u32 kVkShift = 0x10;
inline constexpr QTK::u32 kVkControl = 0x11;
inline constexpr QTK::u32 kVkLeftArrow = 0x25;
inline constexpr QTK::u32 kVkUpArrow = 0x26;
inline constexpr QTK::u32 kVkRightArrow = 0x27;
inline constexpr QTK::u32 kVkDownArrow = 0x28;
inline constexpr QTK::u32 kVkPageUp = 0x21;
inline constexpr QTK::u32 kVkPageDown = 0x22;

}  // namespace VNX
