// The game's entry, called by the process entry with the argument vector built.
#pragma once
#include "qtk/sys/qtkTypes.h"

// The name of the single-instance mutex.
inline constexpr const char* kGameMutexName = "Vostrel2Mutex";

// The application name the engine is started with (registry key, user folders).
inline constexpr const char* kGameAppName = "Vostrel2";

// The main window's title (followed by the version) when the configuration names
// none, and its client size until the render settings supply one.
inline constexpr const char* kGameWindowName = "Vostrel2";
inline constexpr QTK::i32 kGameWindowWidth = 1024;
inline constexpr QTK::i32 kGameWindowHeight = 768;

// Returns the process exit code: 0 at once when another instance already runs,
// else 0 after the game has run (also when its window could not be opened for
// want of a display: that is reported and the engine torn down again), and 1
// when the start-up could not build a mandatory component (the script state).
QTK::i32 GameMain();
