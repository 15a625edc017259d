// Test helper: collects every line the log and error echoes print while it
// lives, with the given categories enabled meanwhile (their flags restored
// afterwards).
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "qtk/sys/log/crDebug.h"

class LogCapture {
 public:
  explicit LogCapture(std::initializer_list<QTK::DebugCategory*> categories) {
    Lines().clear();
    for (QTK::DebugCategory* c : categories) {
      m_saved.emplace_back(c, c->flags);
      c->flags |= 1;
    }
    QTK::Debug::SetConsoleEchoError(&Collect);
    QTK::Debug::SetConsoleEchoLog(&Collect);
  }
  ~LogCapture() {
    for (auto& [c, flags] : m_saved) c->flags = flags;
    QTK::Debug::SetConsoleEchoError(nullptr);
    QTK::Debug::SetConsoleEchoLog(nullptr);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Lines holding the text.
  int Count(const std::string& needle) const {
    int n = 0;
    for (const std::string& l : Lines())
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }

 private:
  static void Collect(const char* text) { Lines().emplace_back(text); }
  std::vector<std::pair<QTK::DebugCategory*, decltype(QTK::DebugCategory::flags)>> m_saved;
};
