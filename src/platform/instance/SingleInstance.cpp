/*
 * Takes an exclusive, non-blocking flock on a file named after the mutex and keeps its descriptor
 * open while the lock is held; Close gives the lock up but leaves the file in place.
 */
#include "platform/instance/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace Platform {

std::string NamedMutex::LockPath(const std::string& name) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir) dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  // The name becomes one file name: path separators are not allowed in it.
  std::string file;
  for (char c : name) file += (c == '/' || c == '\\') ? '_' : c;
  return std::string(dir) + "/" + file + ".lock";
}

bool NamedMutex::Create(const std::string& name, bool& alreadyExists) {
  Close();
  alreadyExists = false;
  int fd = ::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // EWOULDBLOCK means another open descriptor holds the lock. errno is read here, before close
    // can change it.
    alreadyExists = (errno == EWOULDBLOCK);
    ::close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

void NamedMutex::Close() {
  if (m_fd >= 0) {
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
  }
}

}  // namespace Platform
