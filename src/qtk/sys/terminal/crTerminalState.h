// The terminal's process-wide window state, shared by its source files.
#pragma once
#include <atomic>
#include <string>

#include "qtk/sys/terminal/crTerminal.h"

namespace QTK::Terminal::Detail {

struct State {
  WindowHandle window = nullptr;
  std::string name;
  u32 flags = 0;
  // Read by other threads without a lock, so kept atomic.
  std::atomic<i32> width{0};
  std::atomic<i32> height{0};
  std::atomic<i32> clientX{0};
  std::atomic<i32> clientY{0};
  std::atomic<i32> screenWidth{0};
  std::atomic<i32> screenHeight{0};
  u32 style = 0;
  u32 exStyle = 0;
  u32 mouseButtons = 0;
  std::atomic<bool> active{false};
  bool activationGuard = false;
  bool cursorHiddenWanted = false;
  bool cursorHiddenShown = false;
  bool cursorClipping = true;
  bool composing = false;  // an input-method composition is open
  std::atomic<i32> lastMouseX{0};
  std::atomic<i32> lastMouseY{0};
};

State& GetState();
// Empties the target list (a new window starts without targets).
void ClearTargets();

}  // namespace QTK::Terminal::Detail
