#include "qtk/sys/log/crDebugPaths.h"

namespace QTK::Debug {

std::string ResolveOSPath(const char* path) { return path; }

}  // namespace QTK::Debug
