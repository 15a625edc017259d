/*
 * Turns raw events from the watched disk folders into batches of virtual-path changes. Each poll
 * first drains the events of the folders still watched into a pending list that merges repeated
 * changes to a path. Once the flush interval has passed, pending files are probed: readable ones
 * and deletions go to the listeners, files still in use are kept for a later flush, and the others
 * are dropped. The state belongs to the polling thread and has no lock; only the interval is
 * atomic.
 */
#include "qtk/fs/monitor/fsChangeMonitor.h"

#include <atomic>
#include <chrono>

#include "platform/inotify/TreeWatch.h"
#include "qtk/fs/fsInterfaces.h"

namespace QTK {

std::map<std::string, std::string> g_WatchFolders;

namespace {

std::atomic<u32> g_notifyInterval{2000};
FileChangeMonitor* g_monitor = nullptr;

// Milliseconds cut to 32 bits, so the count wraps after about 49.7 days; only differences between
// two values are meaningful.
u32 TickCount() {
  return static_cast<u32>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
}

}  // namespace

struct FileChangeMonitor::Watch {
  Platform::TreeWatch tree;
  std::string prefix;  // the mount path and '/'
  // Files written to and not yet closed: offered again at a later flush, as a
  // file a writer still holds cannot be opened where the data came from.
  std::set<std::string> beingWritten;
  bool stopped = false;
};

void FileChangeMonitor::SetNotifyInterval(u32 milliseconds) { g_notifyInterval = milliseconds; }
u32 FileChangeMonitor::GetNotifyInterval() { return g_notifyInterval; }

FileChangeMonitor::FileChangeMonitor(const std::list<std::string>& exclusions)
    : m_lastFlush(TickCount()), m_exclusions(exclusions) {
  for (const auto& [folder, mountPath] : g_WatchFolders) {
    if (m_watches.size() >= kMaxFolders) break;
    auto watch = std::make_unique<Watch>();
    if (!watch->tree.Open(folder)) continue;  // a folder that cannot be watched is skipped
    watch->prefix = mountPath;
    // The closing separator keeps a prefix such as "data/" from also matching paths under
    // "database/".
    if (watch->prefix.empty() || (watch->prefix.back() != '/' && watch->prefix.back() != '\\')) watch->prefix += '/';
    m_watches.push_back(std::move(watch));
  }
}

// Defaulted here, where Watch is a complete type, as destroying the unique_ptr elements requires.
FileChangeMonitor::~FileChangeMonitor() = default;

u32 FileChangeMonitor::AddListener(IChangeNotificationsMonitor* listener) {
  auto it = m_idsByListener.find(listener);
  if (it != m_idsByListener.end()) return it->second;
  // The map size serves as the next id because listeners are not removed one by one.
  const u32 id = static_cast<u32>(m_idsByListener.size());
  m_idsByListener[listener] = id;
  m_listenersById[id] = listener;
  return id;
}

void FileChangeMonitor::AddExclusion(const std::string& prefix) { m_exclusions.push_back(prefix); }

void FileChangeMonitor::Note(const std::string& path, u32 kind) {
  for (const std::string& e : m_exclusions) {
    // An empty exclusion matches every path and so silences the monitor.
    if (path.compare(0, e.size(), e) == 0) return;  // a plain prefix comparison
  }
  auto it = m_batchPaths.find(path);
  if (it == m_batchPaths.end()) {
    m_batchPaths[path] = kind;
    m_pending.push_back({path, kind});
    return;
  }
  // A path stands once in a batch with its first kind, except that a
  // modification gives way to a later creation or deletion.
  if (it->second == FileChange::kModified && kind != FileChange::kModified) {
    // The map and the list entry must change together: the map decides later merges, the list is
    // what gets delivered. Modified then deleted becomes deleted; created then deleted stays
    // created, and the probe at the flush drops it if the file is gone.
    it->second = kind;
    for (FileChange& c : m_pending) {
      if (c.path == path) c.kind = kind;
    }
  }
}

// After lost events the whole folder is looked at again: every file in it
// counts as modified.
void FileChangeMonitor::Rescan(Watch& watch) {
  std::list<std::string> files;
  // The empty string stands for the mounted folder itself; subfolders are stacked as paths
  // relative to it.
  std::vector<std::string> folders{std::string()};
  // Walk through the virtual file system's view of the mounted folder.
  while (!folders.empty()) {
    const std::string folder = folders.back();
    folders.pop_back();
    std::string virtualFolder = watch.prefix + folder;
    // For the top folder the prefix "data/" is enumerated as "data".
    if (!virtualFolder.empty() && virtualFolder.back() == '/') virtualFolder.pop_back();
    try {
      for (RCPtr<FS::IEnum> e = FS::Enum(virtualFolder.c_str()); e->IsValid(); e->Next()) {
        const std::string below = folder.empty() ? e->GetName() : folder + "/" + e->GetName();
        if (e->GetAttributes() & FS::aFolder) {
          folders.push_back(below);
        } else {
          files.push_back(below);
        }
      }
    } catch (const QTK::Exception&) {
    }
  }
  for (const std::string& f : files) Note(watch.prefix + f, FileChange::kModified);
}

void FileChangeMonitor::Poll() {
  using Event = Platform::TreeWatch::Event;
  std::vector<Event> events;
  for (auto& watch : m_watches) {
    if (watch->stopped) continue;
    events.clear();
    watch->tree.Take(events);
    for (const Event& e : events) {
      switch (e.kind) {
        case Platform::TreeWatch::kCreated:
          if (!e.isFolder) {
            // A path put in this set stays held back until a close or a deletion takes it out;
            // files found by a scan are not held.
            if (!e.scanned) watch->beingWritten.insert(e.path);
            Note(watch->prefix + e.path, FileChange::kCreated);
          }
          break;
        case Platform::TreeWatch::kModified:
          if (!e.isFolder) {
            watch->beingWritten.insert(e.path);
            Note(watch->prefix + e.path, FileChange::kModified);
          }
          break;
        case Platform::TreeWatch::kAttributes:
          // Not marked as being written, since a change of attributes alone brings no closing
          // event to release it.
          if (!e.isFolder) Note(watch->prefix + e.path, FileChange::kModified);
          break;
        case Platform::TreeWatch::kDeleted:
          if (!e.isFolder) {
            watch->beingWritten.erase(e.path);
            Note(watch->prefix + e.path, FileChange::kDeleted);
          }
          break;
        case Platform::TreeWatch::kClosedWrite:
          watch->beingWritten.erase(e.path);
          break;
        case Platform::TreeWatch::kMovedFrom:
        case Platform::TreeWatch::kMovedTo:
          break;  // neither name of a rename is reported
        case Platform::TreeWatch::kOverflow:
          Rescan(*watch);
          break;
        case Platform::TreeWatch::kLost:
          watch->stopped = true;  // that folder reports nothing more
          break;
      }
    }
  }

  const u32 now = TickCount();
  // Unsigned subtraction stays right across the wrap: from 0xFFFFFF00 to 0x00000100 is 512 ms. The
  // interval must be exceeded, so 2000 flushes from 2001 ms on.
  if (now - m_lastFlush <= g_notifyInterval.load()) return;
  m_lastFlush = now;
  if (m_pending.empty()) return;

  for (const FileChange& change : m_pending) {
    if (change.kind == FileChange::kDeleted) {
      // A deleted file cannot be opened, so deletions skip the probe.
      m_ready.push_back(change);
      continue;
    }
    bool held = false;
    for (auto& watch : m_watches) {
      const std::string& prefix = watch->prefix;
      // The set holds paths relative to the watched folder, so the prefix is cut off before the
      // lookup.
      if (change.path.compare(0, prefix.size(), prefix) == 0 &&
          watch->beingWritten.count(change.path.substr(prefix.size()))) {
        held = true;
      }
    }
    if (held) {
      m_retry.push_back(change);
      continue;
    }
    try {
      // Opened only to learn whether it can be read; the block is released at the end of the try.
      RCPtr<IBlock> probe = FS::Open(change.path.c_str(), FS::fRead);
      m_ready.push_back(change);
    } catch (const FS::ExSharingViolation&) {
      m_retry.push_back(change);
    } catch (const FS::Exception&) {
      // gone again, or no longer reachable: dropped
    }
  }
  // The batch moves to a local list and the members are settled before any listener runs, so a
  // listener that causes new changes to be noted does not alter the list being delivered. The list
  // may be empty if all changes were held or dropped.
  std::list<FileChange> ready;
  ready.swap(m_ready);
  m_pending.clear();
  m_batchPaths.clear();
  // Held changes open the next batch; m_pending was just cleared, so the swap also leaves m_retry
  // empty.
  m_pending.swap(m_retry);
  for (const auto& [id, listener] : m_listenersById) listener->OnChanges(ready);
}

void FileChangeMonitor::CreateGlobal(const std::list<std::string>& exclusions) {
  // Listeners and added exclusions go with the old monitor and must be registered again.
  DestroyGlobal();
  g_monitor = new FileChangeMonitor(exclusions);
}

u32 FileChangeMonitor::AddListenerGlobal(IChangeNotificationsMonitor* listener) {
  // Without a monitor the answer is 0xFFFFFFFF and the listener is not remembered for a later one.
  return g_monitor ? g_monitor->AddListener(listener) : static_cast<u32>(-1);
}

void FileChangeMonitor::AddExclusionGlobal(const std::string& prefix) {
  if (g_monitor) g_monitor->AddExclusion(prefix);
}

void FileChangeMonitor::PollGlobal() {
  if (g_monitor) g_monitor->Poll();
}

void FileChangeMonitor::DestroyGlobal() {
  delete g_monitor;
  g_monitor = nullptr;
}

FileChangeMonitor* FileChangeMonitor::GetGlobal() { return g_monitor; }

}  // namespace QTK
