// A named single-instance lock: an exclusive flock on a lock file named after the
// mutex, in $XDG_RUNTIME_DIR (or the temporary folder).
#pragma once
#include <string>

namespace Platform {

class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex() { Close(); }
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates and owns the mutex. Returns false when another holder already owns it
  // (alreadyExists set) or the lock file cannot be opened (alreadyExists clear).
  bool Create(const std::string& name, bool& alreadyExists);
  void Close();
  bool IsOwned() const { return m_fd >= 0; }

  // The lock file used for a mutex name.
  static std::string LockPath(const std::string& name);

 private:
  int m_fd = -1;
};

}  // namespace Platform
