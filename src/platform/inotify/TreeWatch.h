// Watches a folder tree for changes through inotify: every folder below the root
// is watched, folders created or moved in later as well. Events are taken without
// blocking.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace Platform {

class TreeWatch {
 public:
  enum Kind {
    kCreated,     // a name appeared
    kDeleted,     // a name went away
    kModified,    // content written
    kAttributes,  // last-write time or other attributes changed without a write
    kClosedWrite, // a file opened for writing was closed
    kMovedFrom,   // the old name of a rename
    kMovedTo,     // the new name of a rename
    kOverflow,    // events were lost: the whole tree must be looked at again
    kLost,        // the root went away: the tree reports nothing more
  };
  struct Event {
    Kind kind;
    std::string path;  // below the root, '/' between folders; empty for kOverflow and kLost
    bool isFolder;
    // Found by looking into a folder that appeared: its own events came before the watch.
    bool scanned = false;
  };

  TreeWatch() = default;
  ~TreeWatch();
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;

  // Starts watching the tree; false when the root cannot be watched.
  bool Open(const std::string& root);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  // Appends the events that arrived since the last call; never blocks.
  void Take(std::vector<Event>& out);

 private:
  void AddTree(const std::string& relative, std::vector<Event>* createdBelow);
  void AddFolder(const std::string& relative);

  int m_fd = -1;
  std::string m_root;
  std::map<int, std::string> m_folders;  // watch descriptor -> folder below the root ("" = root)
  bool m_lost = false;
};

}  // namespace Platform
