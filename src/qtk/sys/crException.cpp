/*
 * Defines the process-wide throw-site pair, null and 0 until first recorded.
 */
#include "qtk/sys/crException.h"

namespace QTK::Detail {
std::atomic<const char*> g_throwFile{nullptr};
std::atomic<i32> g_throwLine{0};
}  // namespace QTK::Detail
