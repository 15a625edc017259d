// The system tick count that the game clock follows.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

// Milliseconds of a monotonic clock (wraps after 49 days).
QTK::u32 GetTickCount();

}  // namespace ZMB
