// The small objects the shell plugs into the engine: the Alt+F4 input target, the
// render hook, the base-script loading step, the in-game interface, and the
// switching of the current camera controller.
#pragma once
#include <string>

#include "qtk/sys/load/crProgressiveLoad.h"

#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/engine/vnxEngine.h"
#include "zmb/app/game/appGame.h"

namespace ZMB {

inline constexpr u32 kVkMenu = 0x12;  // either Alt key
inline constexpr u32 kVkF4 = 0x73;

// Turns Alt+F4 into a quit; every other event goes on to the other targets.
class GameKeyboard : public QTK::Terminal::Target {
 public:
  using KeyDownQuery = bool (*)(u32 virtualKey);
  using QuitAction = void (*)();

  // The key state and the quit default to the terminal's.
  GameKeyboard();
  GameKeyboard(KeyDownQuery keyDown, QuitAction quit);

  // A press (auto-repeated ones too) of F4 while Alt is down posts the quit and is
  // consumed; everything else is passed on.
  i32 OnKeyboard(const QTK::Terminal::KeyboardEvent& event) override;

 private:
  KeyDownQuery m_keyDown;
  QuitAction m_quit;
};

namespace Game {

// Keeps the terrain cursor up to date and draws the editor's shapes: a render
// hook of the renderer's frame from its creation to its destruction.
class GameRenderHook : public VNX::IRenderHook {
 public:
  explicit GameRenderHook(GameContext* context) : m_context(context) { VNX::RegisterRenderHook(this); }
  // Pass 0: while a strategy camera is current, update the terrain cursor. Pass 8:
  // draw the terrain cursor when it is shown, then the editor's shapes. Other
  // passes do nothing.
  void Render(i32 pass) override;

 private:
  GameContext* m_context;
};

}  // namespace Game

// The loading step that runs the engine's base script and creates the class
// manager; run once by the progressive loading.
class LuaGameAutorun : public QTK::IProgressiveLoad {
 public:
  static constexpr const char* kScript = "data/ZMB/autorun.lua";
  // What happens when the base script does not compile: the message box, then the
  // end of the process with exit code 0. Replaceable for tests.
  using FatalAction = void (*)(const std::string& text);

  LuaGameAutorun();
  void Begin() override { m_done = false; }
  void Step() override;
  bool IsDone() override { return m_done; }
  void End() override {}

  static void SetFatalAction(FatalAction action);

 private:
  bool m_done = false;
};

// Forwards to the interface scripts (the global table "UI").
class InGameInterface {
 public:
  virtual ~InGameInterface() = default;
  // Calls UI.ShowInGameInterface(on); a failing script is ignored.
  virtual void Show(bool on);
  // UI.IsShownInGameInterface(); false for nil, false or a failed call.
  virtual bool IsShown();
  // Called after Show(false) when a game stops; does nothing.
  virtual void Hidden() {}
  virtual void Notify(i32) {}
};

// Makes the controller the game context's current one (owned by the context from
// then on). The old controller is deactivated and, when it is another object,
// destroyed; the new one takes over the old one's lock state and is activated
// with the context's view record. Nothing without a game context (the controller
// is then destroyed).
void SetCurrentCamera(ICameraController* controller);
void LockCurrentCamera();
void UnlockCurrentCamera();
bool IsCurrentCameraLocked();

}  // namespace ZMB
