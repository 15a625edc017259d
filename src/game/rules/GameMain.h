// The game's entry, called by the process entry with the argument vector built.
#pragma once
#include "qtk/sys/qtkTypes.h"

// The name of the single-instance mutex.
inline constexpr const char* kGameMutexName = "Vostrel2Mutex";

// The main window's title and client size until the render settings supply them.
inline constexpr const char* kGameWindowName = "Vostrel2";
inline constexpr QTK::i32 kGameWindowWidth = 1024;
inline constexpr QTK::i32 kGameWindowHeight = 768;

// Returns the process exit code: 0 at once when another instance already runs,
// else 0 after the game has run: its main window was open until it was closed
// (or could not be opened for want of a display).
QTK::i32 GameMain();
