#include "zmb/app/keys/appKeybindings.h"

#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/call/luaCheck.h"
#include "zmb/lua/luaBase.h"

namespace ZMB {
namespace {

using QTK::Terminal::KeyboardEvent;

constexpr QTK::u32 kVkShift = 0x10;
constexpr QTK::u32 kVkControl = 0x11;
// Print Screen: the system reports it only by its release.
constexpr QTK::u32 kVkSnapshot = 0x2C;

CKeybindings* g_keybindings = nullptr;

bool TerminalKeyState(QTK::u32 virtualKey) { return QTK::Terminal::IsKeyDown(virtualKey); }
Detail::KeyStateQuery g_keyState = &TerminalKeyState;

int LuaAreKeybindingsActive(lua_State* L) {
  lua_pushboolean(L, IsKeybindingsActive() ? 1 : 0);
  return 1;
}

int LuaKeybindingsActivate(lua_State* L) {
  bool on = false;
  LuaCheckResult check = LuaCheckArgs<LuaArg::boolean>(L, &on);
  if (!check.message.empty()) {
    LuaReportError(check.state, check.message);
    return 0;
  }
  SetKeybindingsActive(on);
  return 0;
}

}  // namespace

CKeybindings::~CKeybindings() {
  QTK::Terminal::RemoveTarget(this);
  if (g_keybindings == this) g_keybindings = nullptr;
}

QTK::i32 CKeybindings::OnKeyboard(const KeyboardEvent& event) {
  QTK::CriticalSection::Scoped lock(g_LuaLock);
  if (!active || (event.kind != QTK::Terminal::kKeyUp && event.kind != QTK::Terminal::kKeyDown))
    return QTK::Terminal::kContinue;

  // A modifier key's own press does not count as the modifier being held.
  const bool ctrl = event.virtualKey != kVkControl && g_keyState(kVkControl);
  const bool shift = event.virtualKey != kVkShift && g_keyState(kVkShift);
  const bool release = event.kind == QTK::Terminal::kKeyUp;
  const std::string up = release && event.virtualKey != kVkSnapshot ? "-" : "";
  const bool first = event.repeat == 0;

  auto handled = [&]() {
    if (ctrl && shift) {
      return (first && TryBinding("+shift-ctrl-", event)) || TryBinding("ctrl-shift-" + up, event) ||
             TryBinding("shift-ctrl-" + up, event);
    }
    if (ctrl) return (first && TryBinding("+ctrl-", event)) || TryBinding("ctrl-" + up, event);
    if (shift) return (first && TryBinding("+shift-", event)) || TryBinding("shift-" + up, event);
    return (first && TryBinding("+", event)) || TryBinding(up, event);
  };
  return handled() ? QTK::Terminal::kConsumed : QTK::Terminal::kContinue;
}

bool CKeybindings::TryBinding(const std::string& prefix, const KeyboardEvent& event) {
  // The names come straight from the key-name table (the same names, in the same
  // order, as the comma-joined list of GetKeyName) so that a name that is itself
  // a comma stays one name.
  for (const auto& [name, code] : QTK::Terminal::GetKeyNameTable().Entries()) {
    if (static_cast<QTK::u32>(code) == event.virtualKey && CallKeyBinding(prefix + name)) return true;
  }
  if (event.character != 0) {
    const char text[2] = {static_cast<char>(event.character & 0xFF), '\0'};
    return CallKeyBinding(prefix + text);
  }
  return false;
}

bool CallKeyBinding(const std::string& name) {
  lua_State* L = g_LuaState;
  if (!L) return false;
  // Reads the table and the entry raw; a missing table reads as no function.
  LuaNamedCall call(L, "keybindings", name.c_str());
  if (!call.IsFunction()) return false;
  if (!call.Call(0)) {
    const char* error = lua_tostring(L, -1);
    LuaReportError(L, error ? error : "(error object is not a string)");
    return false;
  }
  return true;  // the call's destructor restores the stack
}

CKeybindings* CreateKeybindings() {
  if (!g_keybindings) g_keybindings = new CKeybindings();
  return g_keybindings;
}

void DestroyKeybindings() {
  CKeybindings* instance = g_keybindings;
  g_keybindings = nullptr;
  delete instance;
}

CKeybindings* GetKeybindings() { return g_keybindings; }

bool IsKeybindingsActive() { return g_keybindings && g_keybindings->active; }

void SetKeybindingsActive(bool active) {
  if (g_keybindings) g_keybindings->active = active;
}

void RegisterLuaKeybindings(lua_State* L) {
  LuaPushGlobalTable(L, "game");
  lua_pushcfunction(L, &LuaAreKeybindingsActive);
  lua_setfield(L, -2, "AreKeybindingsActive");
  lua_pushcfunction(L, &LuaKeybindingsActivate);
  lua_setfield(L, -2, "KeybindingsActivate");
  lua_pop(L, 1);
}

namespace Detail {
void SetKeyStateQuery(KeyStateQuery query) { g_keyState = query ? query : &TerminalKeyState; }
}  // namespace Detail

}  // namespace ZMB
