// Input targets and the delivery of input events to them.
#include <algorithm>

#include "qtk/sys/terminal/crTerminal.h"
#include "qtk/sys/terminal/crTerminalState.h"

namespace QTK::Terminal {
namespace {

std::vector<Target*>& Targets() {
  static std::vector<Target*> targets;
  return targets;
}

Target* g_capture = nullptr;

}  // namespace

Target::~Target() {
  // A destroyed capture target must not keep receiving mouse events.
  if (g_capture == this) g_capture = nullptr;
  RemoveTarget(this);
}

i32 Target::OnKeyboard(const KeyboardEvent&) { return kContinue; }
i32 Target::OnMouse(const MouseEvent&) { return kContinue; }
i32 Target::OnSystem(i32) { return kContinue; }

void AddTarget(Target* target) { Targets().push_back(target); }

void RemoveTarget(Target* target) {
  std::vector<Target*>& targets = Targets();
  auto it = std::find(targets.begin(), targets.end(), target);
  if (it != targets.end()) targets.erase(it);
}

void SetCaptureTarget(Target* target) { g_capture = target; }
Target* GetCaptureTarget() { return g_capture; }
const std::vector<Target*>& GetTargets() { return Targets(); }

void Detail::ClearTargets() { Targets().clear(); }

// The walks index the list afresh at each step, so a handler that adds or
// removes targets cannot make the walk read freed memory.
i32 DispatchMouseEvent(u32 kind, i32 x, i32 y, i32 delta) {
  const MouseEvent event{kind, x, y, delta};
  if (g_capture) return g_capture->OnMouse(event);
  const std::vector<Target*>& targets = Targets();
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i]->OnMouse(event) == kConsumed) return kConsumed;
  }
  return kContinue;
}

i32 DispatchKeyboardEvent(u32 kind, u32 virtualKey, u16 character, u8 repeat) {
  const KeyboardEvent event{kind, virtualKey, character, repeat};
  const std::vector<Target*>& targets = Targets();
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i]->OnKeyboard(event) == kConsumed) return kConsumed;
  }
  return kContinue;
}

i32 DispatchSystemEvent(i32 kind) {
  const std::vector<Target*>& targets = Targets();
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i]->OnSystem(kind) == kConsumed) return kConsumed;
  }
  return kContinue;
}

}  // namespace QTK::Terminal
