#include "game/rules/GameMain.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/instance/SingleInstance.h"
#include "qtk/sys/crException.h"
#include "qtk/sys/terminal/crTerminal.h"

namespace {

// Opens the main window and pumps its events until it is closed. Without a
// display the game cannot run: that is reported and the run ends.
void RunMainWindow() {
  bool opened = false;
  const char* separator = "";
  try {
    opened = QTK::RenderWindow::Init(kGameWindowName, 0, kGameWindowWidth, kGameWindowHeight, 0);
  } catch (const QTK::ExCritical&) {
    separator = "\n";  // the fatal message was logged without a line end
  }
  if (!opened) {
    std::fprintf(stderr, "%s%s\n", separator, QTK::RenderWindow::GetInitError().c_str());
    return;
  }
  while (QTK::Terminal::ProcessMessages()) {
    // One frame; the frame's work comes here once the engine runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  QTK::Terminal::Done();
}

}  // namespace

QTK::i32 GameMain() {
  Platform::NamedMutex mutex;
  bool alreadyExists = false;
  if (!mutex.Create(kGameMutexName, alreadyExists) && alreadyExists) {
    return 0;
  }
  RunMainWindow();
  mutex.Close();
  return 0;
}
