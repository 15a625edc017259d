// Internal helpers of the log shared between its source files.
#pragma once
#include <string>

namespace QTK::Debug {

// An engine path as the operating system sees it: when it does not begin with
// ':' and exists in the virtual file system, its operating-system path;
// otherwise the path unchanged.
std::string ResolveOSPath(const char* path);

// From Init on, calls of pure virtual functions throw a QTK::Exception.
void InstallPureCallHandler();
[[noreturn]] void PureCall();

}  // namespace QTK::Debug
