#include "qtk/sys/log/crDebugPaths.h"

#include "qtk/fs/fsInterfaces.h"

namespace QTK::Debug {

std::string ResolveOSPath(const char* path) {
  if (path[0] == ':') return path;
  try {
    std::string osPath;
    if (FS::Exists(path) && FS::GetOSPath(osPath, path)) return osPath;
  } catch (const QTK::Exception&) {
    // A path the file systems refuse is shown as it is.
  }
  return path;
}

}  // namespace QTK::Debug
