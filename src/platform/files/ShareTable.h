// Windows-style sharing rules for files on a POSIX disk: every file this process
// opens is registered with the access it asked for and the access it lets others
// have, and an open that conflicts with a registered one is refused, as is
// deleting or renaming a file that is open.
#pragma once
#include <sys/types.h>

#include <string>

namespace Platform {

enum ShareBits : unsigned { kAccessRead = 1, kAccessWrite = 2 };

struct OpenRequest {
  unsigned access = 0;  // kAccessRead | kAccessWrite
  unsigned share = 0;   // what other opens may do at the same time
  bool create = false;  // create when missing
  bool exclusive = false;  // fail when the file exists
  bool truncate = false;   // cut to 0 bytes once opened
};

// Opens and registers; returns the descriptor, or -1 with errno set (EBUSY for a
// sharing conflict, which the file system turns into its sharing violation).
int OpenShared(const std::string& path, const OpenRequest& request);
// Unregisters and closes a descriptor from OpenShared.
void CloseShared(int fd);
// Whether any descriptor from OpenShared is open on the file at this path.
bool IsOpenShared(const std::string& path);

}  // namespace Platform
