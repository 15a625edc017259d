// The game's entry, called by the process entry with the argument vector built.
#pragma once
#include "qtk/sys/qtkTypes.h"

// The name of the single-instance mutex.
inline constexpr const char* kGameMutexName = "Vostrel2Mutex";

// Returns the process exit code: 0 at once when another instance already runs,
// else 0 after the game has run.
QTK::i32 GameMain();
