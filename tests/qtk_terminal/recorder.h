// An input target that records what it receives and consumes what it is told to.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "qtk/sys/qtkTypes.h"
#include "qtk/sys/terminal/crTerminal.h"

// A log entry is the name, a letter for the sort of event and its kind, so "a:m3" is mouse event 3
// seen by a. The log keeps the order across the three sorts, while keys, mice and systems hold
// them separately.
struct Recorder : QTK::Terminal::Target {
  explicit Recorder(std::string n = "") : name(std::move(n)) {}

  QTK::i32 OnKeyboard(const QTK::Terminal::KeyboardEvent& e) override {
    keys.push_back(e);
    log.push_back(name + ":k" + std::to_string(e.kind));
    // The event is recorded before the consumer is asked, so consumed events show up too. Without
    // a consumer the event passes on.
    return consumeKey && consumeKey(e) ? QTK::Terminal::kConsumed : QTK::Terminal::kContinue;
  }
  QTK::i32 OnMouse(const QTK::Terminal::MouseEvent& e) override {
    mice.push_back(e);
    log.push_back(name + ":m" + std::to_string(e.kind));
    return consumeMouse && consumeMouse(e) ? QTK::Terminal::kConsumed : QTK::Terminal::kContinue;
  }
  QTK::i32 OnSystem(QTK::i32 kind) override {
    systems.push_back(kind);
    log.push_back(name + ":s" + std::to_string(kind));
    // Runs in the middle of delivery, which lets a test change targets or window state there.
    if (onSystem) onSystem(kind);
    return consumeSystem && consumeSystem(kind) ? QTK::Terminal::kConsumed : QTK::Terminal::kContinue;
  }

  std::string name;
  std::vector<QTK::Terminal::KeyboardEvent> keys;
  std::vector<QTK::Terminal::MouseEvent> mice;
  std::vector<QTK::i32> systems;
  std::vector<std::string> log;
  std::function<bool(const QTK::Terminal::KeyboardEvent&)> consumeKey;
  std::function<bool(const QTK::Terminal::MouseEvent&)> consumeMouse;
  std::function<bool(QTK::i32)> consumeSystem;
  std::function<void(QTK::i32)> onSystem;
};
