/*
 * Watches a folder and everything below it through one inotify descriptor and turns the kernel's
 * records into events with paths relative to the root. inotify does not look into subfolders, so
 * each folder gets its own watch, and m_folders maps the watch number to the folder's path, with
 * an empty path for the root. Open sets up the watches, and Take then drains what is waiting
 * without blocking, adding watches for folders that appear. Once the root itself is deleted or
 * moved, Take reports kLost and gives nothing more until Open is called again.
 */
#include "platform/inotify/TreeWatch.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Platform {

namespace {
// IN_ONLYDIR makes adding a watch fail if the name no longer belongs to a folder, for example when
// it was replaced after being listed.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string Join(const std::string& folder, const char* name) {
  return folder.empty() ? std::string(name) : folder + "/" + name;
}
}  // namespace

TreeWatch::~TreeWatch() { Close(); }

bool TreeWatch::Open(const std::string& root) {
  Close();
  // Non-blocking, because Take reads until nothing is left and would otherwise hang on its last
  // read.
  m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd < 0) return false;
  m_root = root;
  const int wd = ::inotify_add_watch(m_fd, root.c_str(), kMask);
  if (wd < 0) {
    Close();
    return false;
  }
  m_folders[wd] = std::string();
  AddTree(std::string(), nullptr);
  return true;
}

void TreeWatch::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_folders.clear();
  m_lost = false;
}

void TreeWatch::AddFolder(const std::string& relative) {
  const std::string full = relative.empty() ? m_root : m_root + "/" + relative;
  const int wd = ::inotify_add_watch(m_fd, full.c_str(), kMask);
  // inotify returns the existing number for a folder it already watches, so after a move within
  // the tree this line replaces the old path with the new one.
  if (wd >= 0) m_folders[wd] = relative;
}

// Watches every folder below `relative`. Entries found in a folder that was just
// created are reported as created, since their own events came before the watch.
void TreeWatch::AddTree(const std::string& relative, std::vector<Event>* createdBelow) {
  const std::string full = relative.empty() ? m_root : m_root + "/" + relative;
  DIR* dir = ::opendir(full.c_str());
  if (!dir) return;
  // The names are collected and the folder closed before going deeper, so a deep tree does not
  // hold one open handle per level.
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* e = ::readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    struct stat st {};
    const std::string path = Join(relative, e->d_name);
    // lstat does not follow links, so a link to a folder counts as a plain entry and cannot lead
    // the walk out of the tree or round in a circle.
    const bool folder = ::lstat((m_root + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entries.emplace_back(path, folder);
  }
  ::closedir(dir);
  for (const auto& entry : entries) {
    if (createdBelow) createdBelow->push_back({kCreated, entry.first, entry.second, true});
    if (entry.second) {
      // The watch comes before the listing, so an entry made in between is not missed. It may be
      // reported twice, once from the listing with the last flag true and once from its own event.
      AddFolder(entry.first);
      AddTree(entry.first, createdBelow);
    }
  }
}

void TreeWatch::Take(std::vector<Event>& out) {
  if (m_fd < 0 || m_lost) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    for (ssize_t at = 0; at < n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      // An overflow record belongs to no watch, so it has to be handled before the lookup, which
      // would drop it.
      if (e->mask & IN_Q_OVERFLOW) {
        out.push_back({kOverflow, std::string(), false, false});
        continue;
      }
      auto folder = m_folders.find(e->wd);
      if (folder == m_folders.end()) continue;
      const bool isFolder = (e->mask & IN_ISDIR) != 0;
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        if (folder->second.empty()) {
          m_lost = true;
          out.push_back({kLost, std::string(), true, false});
          return;
        }
        continue;  // the parent reports the name itself
      }
      // The kernel sends this when a watch has ended, as after the folder's deletion; its number
      // must not lead to the old path any longer.
      if (e->mask & IN_IGNORED) {
        m_folders.erase(folder);
        continue;
      }
      if (e->len == 0) continue;
      const std::string path = Join(folder->second, e->name);
      if (e->mask & IN_CREATE) {
        out.push_back({kCreated, path, isFolder, false});
        if (isFolder) {
          AddFolder(path);
          AddTree(path, &out);
        }
      }
      if (e->mask & IN_MOVED_TO) {
        out.push_back({kMovedTo, path, isFolder, false});
        if (isFolder) {
          AddFolder(path);
          // Entries of a folder that was moved in are watched but not reported one by one; the
          // single kMovedTo stands for all of them.
          AddTree(path, nullptr);
        }
      }
      if (e->mask & IN_MODIFY) out.push_back({kModified, path, isFolder, false});
      if (e->mask & IN_ATTRIB) out.push_back({kAttributes, path, isFolder, false});
      if (e->mask & IN_CLOSE_WRITE) out.push_back({kClosedWrite, path, isFolder, false});
      if (e->mask & IN_MOVED_FROM) out.push_back({kMovedFrom, path, isFolder, false});
      if (e->mask & IN_DELETE) out.push_back({kDeleted, path, isFolder, false});
    }
  }
}

}  // namespace Platform
