// Key bindings: the scripts' global table `keybindings` maps binding names (a
// prefix followed by one name of the key) to functions. One input target turns
// each key press and release into a short list of candidate names, calls the
// first bound function it finds and then keeps the key from the targets behind
// it. The target is switched on while a game runs and by the scripts through
// game.KeybindingsActivate.
//
// Prefixes, in the order they are tried (F = the event is a first press or a
// release, U = "-" for a release except of Print Screen):
//   Ctrl and Shift:  "+shift-ctrl-" (F), "ctrl-shift-" U, "shift-ctrl-" U
//   Ctrl only:       "+ctrl-" (F), "ctrl-" U
//   Shift only:      "+shift-" (F), "shift-" U
//   neither:         "+" (F), U
// Behind each prefix every name of the key in the key-name table is tried in
// table order, then the key's character as a one-character name.
#pragma once
#include <string>

#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/terminal/crTerminal.h"

struct lua_State;

namespace ZMB {

class CKeybindings : public QTK::Terminal::Target {
 public:
  CKeybindings() = default;
  // Removes the target from the terminal's list.
  ~CKeybindings() override;

  // kConsumed when a binding handled the event, kContinue otherwise. Runs under
  // the global Lua lock.
  QTK::i32 OnKeyboard(const QTK::Terminal::KeyboardEvent& event) override;
  QTK::i32 OnMouse(const QTK::Terminal::MouseEvent&) override { return QTK::Terminal::kContinue; }
  QTK::i32 OnSystem(QTK::i32) override { return QTK::Terminal::kContinue; }

  // Tries every name of the event's key behind the prefix.
  bool TryBinding(const std::string& prefix, const QTK::Terminal::KeyboardEvent& event);

  bool active = false;
};

// Creates the one instance (inactive); the caller appends it to the terminal's
// targets with QTK::Terminal::AddTarget. Gives the existing one when called twice.
CKeybindings* CreateKeybindings();
// Deletes the instance (which leaves the target list); nothing without one.
void DestroyKeybindings();
CKeybindings* GetKeybindings();
// The instance's active flag; false and nothing without an instance.
bool IsKeybindingsActive();
void SetKeybindingsActive(bool active);

// Calls keybindings[name]() in protected mode through the scripts' error
// handler. False when there is no such table or function, or when the call
// failed (the error is reported on the console). The stack is left as it was.
// The caller holds the global Lua lock.
bool CallKeyBinding(const std::string& name);

// Registers game.AreKeybindingsActive and game.KeybindingsActivate (the table
// "game" is created when missing).
void RegisterLuaKeybindings(lua_State* L);

namespace Detail {
// How the bindings ask whether a key is held (Control and Shift); by default the
// terminal's key state. Null restores the default.
using KeyStateQuery = bool (*)(QTK::u32 virtualKey);
void SetKeyStateQuery(KeyStateQuery query);
}  // namespace Detail

}  // namespace ZMB
