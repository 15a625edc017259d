// Fails on purpose inside the crash guard, as its first argument says, and leaves
// its log, crash copies and dump below the folder of its second argument.
//   crash_child <mode> <folder>
// Modes: null, read-null, qtk, std, divide, overflow, thread, debug-off,
// no-crash-folder, ok.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "qtk/sys/crException.h"
#include "qtk/sys/crash/crCrash.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"
#include "qtk/sys/system/crSystem.h"

#ifdef VOSTREL_TSAN
// This program fails on purpose, and the crash guard writes its report from the
// fault handler of the failing thread, allocating as it goes, before it ends the
// process: the sanitizer's check for calls that are not async-signal-safe would
// flag every line of that report.
extern "C" const char* __tsan_default_options() { return "report_signal_unsafe=0"; }
#endif

namespace CrashChild {

int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_sink = 0;

__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void WriteThroughNull() { *g_null = 1; }

__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void ReadThroughNull() { g_sink = *g_null; }

__attribute__((noinline, no_sanitize_undefined)) void DivideByZero() { g_sink = 7 / g_zero; }

__attribute__((noinline)) void ThrowQtk() {
  // A throw site recorded with a Windows path: the log shows the file's name only.
  QTK::SetThrowSite("C:\\src\\game\\thing.cpp", 42);
  throw QTK::Exception();
}

__attribute__((noinline, no_sanitize_address)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == -1) return 0;  // never: keeps the compiler from seeing an endless call
  return Recurse(depth + 1) + frame[0];
}

void CrashCallback() { QTK::Debug::WriteLog("Crash callback ran\n"); }

// Stands in for the scripting core's line history.
void ScriptLines(QTK::u32 count, QTK::Debug::ScriptLineOutput output) {
  if (count >= 2) output("Data/start.lua (3): local x = 1\r\n");
  if (count >= 1) output("Data/start.lua (4): Crash()\r\n");
}

}  // namespace CrashChild

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  std::string root = argv[2];
  std::string crashFolder = mode == "no-crash-folder" ? std::string() : root + "/crashes";
  QTK::SetAppName("CrashChild");  // also makes every log start with the start-up report
  QTK::Debug::SetDebuggerOutput(false);
  QTK::Debug::Init((root + "/logs").c_str(), crashFolder.c_str(), (root + "/crash.dmp").c_str());
  if (mode == "debug-off") {
    QTK::RCPtr<QTK::IIni> config = QTK::CreateIni();
    const char text[] = "[Debug Categories]\nDebug = 0\n";
    config->LoadFromText(text, sizeof text - 1);
    QTK::Debug::ReadConfig(*config);
  }

  QTK::Debug::SetScriptLineHistory(&CrashChild::ScriptLines);
  auto body = [&] {
    if (mode == "null" || mode == "debug-off" || mode == "no-crash-folder") CrashChild::WriteThroughNull();
    if (mode == "read-null") CrashChild::ReadThroughNull();
    if (mode == "divide") CrashChild::DivideByZero();
    if (mode == "qtk") CrashChild::ThrowQtk();
    if (mode == "std") throw std::runtime_error("not caught");
    if (mode == "overflow") CrashChild::g_sink = CrashChild::Recurse(0);
  };

  if (mode == "thread") {
    // A guarded thread of its own, with a small stack: its alternate stack serves the handler.
    std::thread worker([] { QTK::Debug::GuardedCall([] { CrashChild::WriteThroughNull(); }, &CrashChild::CrashCallback); });
    worker.join();
    return 0;
  }
  QTK::Debug::GuardedCall(body, &CrashChild::CrashCallback);
  QTK::Debug::Done();
  return 0;
}
