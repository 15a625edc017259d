#include <cstring>

#include "qtk/fs/util/fsPathUtil.h"

namespace QTK {

void NormalizePath(char* path) {
  if (!path) return;
  char* r = path;
  char* w = path;
  while (true) {
    if (*r != '/') {
      *w++ = *r;
      if (*r == 0) return;
      ++r;
      continue;
    }
    // At a '/': a run of '/' counts as its last one, "./" after it is skipped, and
    // "../" after it drops the segment written last (back to the previous '/' or
    // the start); the '/' then reached is examined again, so "a/b/../../c" gives "a/c".
    while (true) {
      while (r[1] == '/') ++r;
      if (r[1] == '.' && r[2] == '/') {
        r += 2;
        continue;
      }
      if (r[1] == '.' && r[2] == '.' && r[3] == '/') {
        r += 3;
        if (w > path) {
          --w;
          while (w > path && *w != '/') --w;
        }
        continue;
      }
      break;
    }
    *w++ = '/';
    ++r;
  }
}

namespace FS {

bool StripLastPathPart(std::string& path) {
  size_t pos = path.find_last_of("/\\");
  if (pos == std::string::npos) return false;
  if (pos + 1 == path.size()) {
    path.erase(pos);
    pos = path.find_last_of("/\\");
    if (pos == std::string::npos) return false;
  }
  path.erase(pos + 1);
  return true;
}

void SplitFirstPathPart(const std::string& path, std::string& first, std::string& rest) {
  first.clear();
  rest.clear();
  if (path.empty()) return;
  const size_t slash = path.find('/');
  if (slash == std::string::npos) {
    rest = path;
  } else {
    first = path.substr(0, slash);
    rest = path.substr(slash + 1);
  }
}

}  // namespace FS
}  // namespace QTK
