// The file-change monitor: watches the disk folders behind the virtual file
// system, turns their changes into virtual paths and hands them to listeners in
// batches. It has no thread: the frame loop polls it, and the listeners are
// called inside the poll.
#pragma once
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qtk/sys/qtkTypes.h"

namespace Platform {
class TreeWatch;
}

namespace QTK {

// Disk folder -> the virtual path it is mounted at; filled by the start-up's
// mounting and read once when the monitor is created.
extern std::map<std::string, std::string> g_WatchFolders;

struct FileChange {
  enum Kind : u32 { kCreated = 0, kModified = 1, kDeleted = 2 };
  std::string path;  // virtual path
  u32 kind;
  bool operator==(const FileChange& o) const { return path == o.path && kind == o.kind; }
};

class IChangeNotificationsMonitor {
 public:
  virtual void OnChanges(const std::list<FileChange>& changes) = 0;

 protected:
  ~IChangeNotificationsMonitor() = default;
};

class FileChangeMonitor {
 public:
  // At most this many folders are watched; further ones are ignored.
  static constexpr size_t kMaxFolders = 64;

  explicit FileChangeMonitor(const std::list<std::string>& exclusions);
  ~FileChangeMonitor();
  FileChangeMonitor(const FileChangeMonitor&) = delete;
  FileChangeMonitor& operator=(const FileChangeMonitor&) = delete;

  // Registering a listener again returns its first id; ids count from 0.
  u32 AddListener(IChangeNotificationsMonitor* listener);
  void AddExclusion(const std::string& prefix);
  // Takes the changes reported so far; once the flush interval has passed since
  // the last flush, probes them and delivers the batch.
  void Poll();
  size_t GetWatchedFolderCount() const { return m_watches.size(); }

  // The flush interval in milliseconds (the engine's "const.FSChangeNotifyTimeMs").
  static void SetNotifyInterval(u32 milliseconds);
  static u32 GetNotifyInterval();

  static void CreateGlobal(const std::list<std::string>& exclusions);
  static u32 AddListenerGlobal(IChangeNotificationsMonitor* listener);
  static void AddExclusionGlobal(const std::string& prefix);
  static void PollGlobal();
  static void DestroyGlobal();
  static FileChangeMonitor* GetGlobal();

 private:
  struct Watch;
  void Note(const std::string& path, u32 kind);
  void Rescan(Watch& watch);

  std::map<u32, IChangeNotificationsMonitor*> m_listenersById;
  std::map<IChangeNotificationsMonitor*, u32> m_idsByListener;
  std::map<std::string, u32> m_batchPaths;
  std::vector<std::unique_ptr<Watch>> m_watches;
  std::list<FileChange> m_retry, m_ready, m_pending;
  u32 m_lastFlush;
  std::list<std::string> m_exclusions;
};

}  // namespace QTK
