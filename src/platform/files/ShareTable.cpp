/*
 * Keeps a process-wide table of open descriptors keyed by device and inode, so that different
 * paths to one file, hard links included, meet the same rules. OpenShared opens the file first,
 * identifies it through the descriptor, checks every holder and registers last. One lock spans the
 * whole sequence, so two conflicting opens cannot both pass the check.
 */
#include "platform/files/ShareTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

namespace Platform {

namespace {

struct Holder {
  int fd;
  unsigned access;
  unsigned share;
};

using FileKey = std::pair<dev_t, ino_t>;

std::mutex g_lock;
std::multimap<FileKey, Holder> g_open;

// Both directions count: each side's access must lie within the other's share. A holder with
// access 1 and share 1 refuses a request for access 2, as 2 & 1 is 0.
bool Conflicts(const Holder& held, const OpenRequest& r) {
  if ((r.access & kAccessRead) && !(held.share & kAccessRead)) return true;
  if ((r.access & kAccessWrite) && !(held.share & kAccessWrite)) return true;
  if ((held.access & kAccessRead) && !(r.share & kAccessRead)) return true;
  if ((held.access & kAccessWrite) && !(r.share & kAccessWrite)) return true;
  return false;
}

}  // namespace

int OpenShared(const std::string& path, const OpenRequest& r) {
  int flags = O_CLOEXEC;
  if ((r.access & kAccessRead) && (r.access & kAccessWrite)) {
    flags |= O_RDWR;
  } else if (r.access & kAccessWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (r.create) flags |= O_CREAT;
  if (r.exclusive) flags |= O_CREAT | O_EXCL;

  std::lock_guard<std::mutex> guard(g_lock);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the caller's error code is saved around it.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  const FileKey key(st.st_dev, st.st_ino);
  auto range = g_open.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    if (Conflicts(it->second, r)) {
      ::close(fd);
      errno = EBUSY;
      return -1;
    }
  }
  // Truncate only once the open is known to be allowed.
  if (r.truncate && ::ftruncate(fd, 0) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  g_open.emplace(key, Holder{fd, r.access, r.share});
  return fd;
}

void CloseShared(int fd) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> guard(g_lock);
  // The entry goes before the descriptor is closed, under the same lock, because the system may
  // give the number to the next open.
  for (auto it = g_open.begin(); it != g_open.end(); ++it) {
    if (it->second.fd == fd) {
      g_open.erase(it);
      break;
    }
  }
  ::close(fd);
}

bool IsOpenShared(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  return g_open.count(FileKey(st.st_dev, st.st_ino)) != 0;
}

}  // namespace Platform
