// Lines for the in-game console that the interface scripts draw (the global
// table "UI"). Until the console is ready (the game context exists and
// UI.IsInited() answers true) lines are queued and handed over in order on the
// next print or flush. Callers hold the global Lua lock or run while no other
// thread runs scripts.
#pragma once
#include <string>

#include "qtk/sys/log/crDebug.h"

namespace ZMB {

// The log category under which console lines are echoed into the debug log.
extern QTK::DebugCategory g_dcConsole;

// A plain line and an error line printed by the engine.
void ConsolePrint(const char* text);
void ConsolePrintError(const char* text);
// The debug log's console hooks for its plain and its error channel.
void ConsoleEchoLog(const char* text);
void ConsoleEchoError(const char* text);
// Hands the queued lines over when the console is ready.
void FlushConsoleLines();

// The application shell tells whether its game context exists (false at start).
void SetConsoleGameContext(bool exists);
// UI.IsInited() in protected mode (a failure answers false).
bool ConsoleIsInited();
// UI.AddConsoleLog(text, true) in protected mode (a failure is ignored).
void ConsoleAddLog(const char* text);
// Lines waiting for the console.
size_t GetPendingConsoleLineCount();

}  // namespace ZMB
