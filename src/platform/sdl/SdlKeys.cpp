// SDL scancodes to Windows virtual-key codes. Left and right modifier keys report
// the shared code (0x10 SHIFT, 0x11 CONTROL, 0x12 ALT) in key events, as Windows
// does, and carry their sided code for key-state queries.
#include <SDL.h>

#include "platform/sdl/SdlVideo.h"

namespace Platform::Sdl {
namespace {

// Key events report virtualKey alone; sidedKey is matched only by IsKeyDown. The right Shift key
// therefore arrives in an event as 0x10, while a state query finds it under 0x10 and 0xA1.
struct KeyEntry {
  SDL_Scancode scancode;
  uint32_t virtualKey;
  uint32_t sidedKey;  // 0 when the key has no left or right variant
};

// Each scancode appears once, so the order of rows does not affect the event lookup. Virtual keys
// do repeat: both Enter keys give 0x0D, and backslash and the non-US hash key give 0xDC.
// SdlVideo.cpp relies on two runs of codes: 0x41 to 0x5A for letters, so Ctrl with C gives 0x43 -
// 0x40 = 3, and 0x60 to 0x69 for keypad digits, whatever the Num Lock state.
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_A, 0x41, 0}, {SDL_SCANCODE_B, 0x42, 0}, {SDL_SCANCODE_C, 0x43, 0},
    {SDL_SCANCODE_D, 0x44, 0}, {SDL_SCANCODE_E, 0x45, 0}, {SDL_SCANCODE_F, 0x46, 0},
    {SDL_SCANCODE_G, 0x47, 0}, {SDL_SCANCODE_H, 0x48, 0}, {SDL_SCANCODE_I, 0x49, 0},
    {SDL_SCANCODE_J, 0x4A, 0}, {SDL_SCANCODE_K, 0x4B, 0}, {SDL_SCANCODE_L, 0x4C, 0},
    {SDL_SCANCODE_M, 0x4D, 0}, {SDL_SCANCODE_N, 0x4E, 0}, {SDL_SCANCODE_O, 0x4F, 0},
    {SDL_SCANCODE_P, 0x50, 0}, {SDL_SCANCODE_Q, 0x51, 0}, {SDL_SCANCODE_R, 0x52, 0},
    {SDL_SCANCODE_S, 0x53, 0}, {SDL_SCANCODE_T, 0x54, 0}, {SDL_SCANCODE_U, 0x55, 0},
    {SDL_SCANCODE_V, 0x56, 0}, {SDL_SCANCODE_W, 0x57, 0}, {SDL_SCANCODE_X, 0x58, 0},
    {SDL_SCANCODE_Y, 0x59, 0}, {SDL_SCANCODE_Z, 0x5A, 0},
    {SDL_SCANCODE_0, 0x30, 0}, {SDL_SCANCODE_1, 0x31, 0}, {SDL_SCANCODE_2, 0x32, 0},
    {SDL_SCANCODE_3, 0x33, 0}, {SDL_SCANCODE_4, 0x34, 0}, {SDL_SCANCODE_5, 0x35, 0},
    {SDL_SCANCODE_6, 0x36, 0}, {SDL_SCANCODE_7, 0x37, 0}, {SDL_SCANCODE_8, 0x38, 0},
    {SDL_SCANCODE_9, 0x39, 0},
    {SDL_SCANCODE_RETURN, 0x0D, 0}, {SDL_SCANCODE_ESCAPE, 0x1B, 0},
    {SDL_SCANCODE_BACKSPACE, 0x08, 0}, {SDL_SCANCODE_TAB, 0x09, 0},
    {SDL_SCANCODE_SPACE, 0x20, 0}, {SDL_SCANCODE_MINUS, 0xBD, 0},
    {SDL_SCANCODE_EQUALS, 0xBB, 0}, {SDL_SCANCODE_LEFTBRACKET, 0xDB, 0},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 0}, {SDL_SCANCODE_BACKSLASH, 0xDC, 0},
    {SDL_SCANCODE_NONUSHASH, 0xDC, 0}, {SDL_SCANCODE_SEMICOLON, 0xBA, 0},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, 0}, {SDL_SCANCODE_GRAVE, 0xC0, 0},
    {SDL_SCANCODE_COMMA, 0xBC, 0}, {SDL_SCANCODE_PERIOD, 0xBE, 0},
    {SDL_SCANCODE_SLASH, 0xBF, 0}, {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0},
    {SDL_SCANCODE_CAPSLOCK, 0x14, 0},
    {SDL_SCANCODE_F1, 0x70, 0}, {SDL_SCANCODE_F2, 0x71, 0}, {SDL_SCANCODE_F3, 0x72, 0},
    {SDL_SCANCODE_F4, 0x73, 0}, {SDL_SCANCODE_F5, 0x74, 0}, {SDL_SCANCODE_F6, 0x75, 0},
    {SDL_SCANCODE_F7, 0x76, 0}, {SDL_SCANCODE_F8, 0x77, 0}, {SDL_SCANCODE_F9, 0x78, 0},
    {SDL_SCANCODE_F10, 0x79, 0}, {SDL_SCANCODE_F11, 0x7A, 0}, {SDL_SCANCODE_F12, 0x7B, 0},
    {SDL_SCANCODE_F13, 0x7C, 0}, {SDL_SCANCODE_F14, 0x7D, 0}, {SDL_SCANCODE_F15, 0x7E, 0},
    {SDL_SCANCODE_F16, 0x7F, 0}, {SDL_SCANCODE_F17, 0x80, 0}, {SDL_SCANCODE_F18, 0x81, 0},
    {SDL_SCANCODE_F19, 0x82, 0}, {SDL_SCANCODE_F20, 0x83, 0}, {SDL_SCANCODE_F21, 0x84, 0},
    {SDL_SCANCODE_F22, 0x85, 0}, {SDL_SCANCODE_F23, 0x86, 0}, {SDL_SCANCODE_F24, 0x87, 0},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, 0}, {SDL_SCANCODE_SCROLLLOCK, 0x91, 0},
    {SDL_SCANCODE_PAUSE, 0x13, 0}, {SDL_SCANCODE_INSERT, 0x2D, 0},
    {SDL_SCANCODE_HOME, 0x24, 0}, {SDL_SCANCODE_PAGEUP, 0x21, 0},
    {SDL_SCANCODE_DELETE, 0x2E, 0}, {SDL_SCANCODE_END, 0x23, 0},
    {SDL_SCANCODE_PAGEDOWN, 0x22, 0}, {SDL_SCANCODE_RIGHT, 0x27, 0},
    {SDL_SCANCODE_LEFT, 0x25, 0}, {SDL_SCANCODE_DOWN, 0x28, 0}, {SDL_SCANCODE_UP, 0x26, 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 0}, {SDL_SCANCODE_KP_DIVIDE, 0x6F, 0},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 0}, {SDL_SCANCODE_KP_MINUS, 0x6D, 0},
    {SDL_SCANCODE_KP_PLUS, 0x6B, 0}, {SDL_SCANCODE_KP_ENTER, 0x0D, 0},
    {SDL_SCANCODE_KP_1, 0x61, 0}, {SDL_SCANCODE_KP_2, 0x62, 0}, {SDL_SCANCODE_KP_3, 0x63, 0},
    {SDL_SCANCODE_KP_4, 0x64, 0}, {SDL_SCANCODE_KP_5, 0x65, 0}, {SDL_SCANCODE_KP_6, 0x66, 0},
    {SDL_SCANCODE_KP_7, 0x67, 0}, {SDL_SCANCODE_KP_8, 0x68, 0}, {SDL_SCANCODE_KP_9, 0x69, 0},
    {SDL_SCANCODE_KP_0, 0x60, 0}, {SDL_SCANCODE_KP_PERIOD, 0x6E, 0},
    {SDL_SCANCODE_APPLICATION, 0x5D, 0}, {SDL_SCANCODE_MENU, 0x5D, 0},
    {SDL_SCANCODE_EXECUTE, 0x2B, 0}, {SDL_SCANCODE_HELP, 0x2F, 0},
    {SDL_SCANCODE_SELECT, 0x29, 0}, {SDL_SCANCODE_CLEAR, 0x0C, 0},
    {SDL_SCANCODE_CANCEL, 0x03, 0},
    {SDL_SCANCODE_LCTRL, 0x11, 0xA2}, {SDL_SCANCODE_RCTRL, 0x11, 0xA3},
    {SDL_SCANCODE_LSHIFT, 0x10, 0xA0}, {SDL_SCANCODE_RSHIFT, 0x10, 0xA1},
    {SDL_SCANCODE_LALT, 0x12, 0xA4}, {SDL_SCANCODE_RALT, 0x12, 0xA5},
    {SDL_SCANCODE_LGUI, 0x5B, 0}, {SDL_SCANCODE_RGUI, 0x5C, 0},
};

}  // namespace

// Scans the table from the top and returns the shared code, not the sided one. PollEvent leaves a
// key event as Other when this gives 0, so a key missing from the table is dropped there.
uint32_t VirtualKeyFromScancode(int32_t scancode) {
  for (const KeyEntry& entry : kKeys) {
    if (entry.scancode == scancode) return entry.virtualKey;
  }
  return 0;
}

// Reads the state SDL keeps, which changes as events are pumped, so a caller that stops polling
// sees old answers.
bool IsKeyDown(uint32_t virtualKey) {
  // Mouse buttons have no row in the table, so their codes are answered from SDL's button mask
  // before the keyboard is looked at.
  if (virtualKey == 0x01 || virtualKey == 0x02 || virtualKey == 0x04) {
    const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
    const uint32_t mask = virtualKey == 0x01   ? SDL_BUTTON_LMASK
                          : virtualKey == 0x02 ? SDL_BUTTON_RMASK
                                               : SDL_BUTTON_MMASK;
    return (buttons & mask) != 0;
  }
  // Must come before the scan: rows without sides hold 0 in sidedKey, so a query for 0 would match
  // them and report any such held key, for example A.
  if (virtualKey == 0) return false;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (const KeyEntry& entry : kKeys) {
    // A matching row that is not pressed does not end the scan, because a later row may share the
    // code: with only keypad Enter held, 0x0D first meets the released main Enter and then
    // succeeds. Likewise 0x11 is true for either Ctrl key, but 0xA3 for the right one alone. The
    // test against count comes before the array read and keeps the index inside SDL's state array.
    if ((entry.virtualKey == virtualKey || entry.sidedKey == virtualKey) &&
        entry.scancode < count && state[entry.scancode]) {
      return true;
    }
  }
  return false;
}

}  // namespace Platform::Sdl
