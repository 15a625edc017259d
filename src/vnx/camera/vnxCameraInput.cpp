/*
 * Routes the cameras' reads of keys, cursor and gamepads through replaceable function pointers.
 * The pointers are process-wide, so a replacement affects every camera at once. Each starts at a
 * default, and its setter puts that default back on null, which lets the query functions call
 * through without a check. The keyboard focus is instead looked up in the Lua state.
 */
#include "vnx/camera/vnxCameraInput.h"

#include "qtk/sys/terminal/crTerminal.h"
#include "zmb/lua/luaBase.h"

namespace VNX {

namespace {

// The mouse buttons have virtual-key codes too (1 left, 2 right, 4 middle); the
// terminal keeps their state apart from the keys'.
bool TerminalKeyHeld(QTK::u32 virtualKey) {
  switch (virtualKey) {
    case kVkLButton:
      return QTK::Terminal::IsLButtonDown();
    case kVkRButton:
      return QTK::Terminal::IsRButtonDown();
    case kVkMButton:
      return QTK::Terminal::IsMButtonDown();
    default:
      return QTK::Terminal::IsKeyDown(virtualKey);
  }
}

KeyHeldQuery g_keyHeld = &TerminalKeyHeld;
QTK::IXInput* NoGamepads() { return nullptr; }
GamepadSource g_gamepads = &NoGamepads;
const CursorAccess kTerminalCursor = {&QTK::Terminal::GetCursorPosNormalized, &QTK::Terminal::CenterCursor,
                                     &QTK::Terminal::GetCursorPos, &QTK::Terminal::SetCursorPos,
                                     &QTK::Terminal::SetCursorPosNormalized};
const CursorAccess* g_cursor = &kTerminalCursor;

// Pushes terminal.desktop.keyboard_focus (nil where a table is missing). Run in
// protected mode: an index metamethod may raise an error.
int PushKeyboardFocus(lua_State* L) {
  lua_getglobal(L, "terminal");
  if (!lua_istable(L, -1)) {
    lua_pushnil(L);
    return 1;
  }
  lua_getfield(L, -1, "desktop");
  if (!lua_istable(L, -1)) {
    lua_pushnil(L);
    return 1;
  }
  lua_getfield(L, -1, "keyboard_focus");
  // Lua takes only the top value as the result, so the tables left below it need no popping.
  return 1;
}

}  // namespace

void SetKeyHeldQuery(KeyHeldQuery query) { g_keyHeld = query ? query : &TerminalKeyHeld; }

bool IsKeyHeld(QTK::u32 virtualKey) { return g_keyHeld(virtualKey); }

void SetGamepadSource(GamepadSource source) { g_gamepads = source ? source : &NoGamepads; }

QTK::IXInput* GetGamepads() { return g_gamepads(); }

// Only the address is kept, so the caller's struct must outlive its use. Its five functions are
// called without a null check, so a replacement must fill in all of them.
void SetCursorAccess(const CursorAccess* access) { g_cursor = access ? access : &kTerminalCursor; }

void GetCursorNormalized(float& x, float& y) { g_cursor->getNormalized(x, y); }

void CenterCursor() { g_cursor->center(); }

void GetCursorPos(QTK::i32& x, QTK::i32& y) { g_cursor->getPos(x, y); }

void SetCursorPos(QTK::i32 x, QTK::i32 y) { g_cursor->setPos(x, y); }

void SetCursorNormalized(float x, float y) { g_cursor->setNormalized(x, y); }

bool IsKeyboardFocusTaken() {
  lua_State* L = ZMB::g_LuaState;
  if (!L) return false;
  const int top = lua_gettop(L);
  lua_pushcfunction(L, &PushKeyboardFocus);
  // The status is tested first because a failed call leaves an error message on the stack, and a
  // Lua string counts as true.
  const bool taken = lua_pcall(L, 0, 1, 0) == 0 && lua_toboolean(L, -1) != 0;
  // Drops the result or the error message, so the caller finds its stack unchanged.
  lua_settop(L, top);
  return taken;
}

}  // namespace VNX
