// Depth-first walks of a folder tree through the global file system, and lists of
// the entries whose names fit a wildcard mask.
#pragma once
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"

namespace QTK {

// A listing of a whole folder tree: every folder comes after everything inside it
// (a folder A holding x and y, then a file B, give A/x, A/y, A, B). Paths are
// those of the global file system's listings.
class CFolderEnum : public FS::IEnum, public CFSRefCounted {
 public:
  // A new walk over the folder, standing on its first entry.
  static RCPtr<FS::IEnum> Create(const char* folder);

  bool IsValid() override;
  void Next() override;
  // On a finished walk these throw FS::Exception (GetAttributes answers 0).
  const char* GetName() override;
  const char* GetPath() override;
  u32 GetAttributes() override;

 protected:
  explicit CFolderEnum(const char* folder);
  // Enters folders while the current entry is one, then leaves one exhausted level.
  virtual void Descend();

 private:
  std::vector<RCPtr<FS::IEnum>> m_stack;
};

namespace FS {

// The paths of the folder's entries whose names fit the mask (case ignored).
std::vector<std::string> ListFiles(const char* folder, const char* mask);
// The same over the whole tree below the folder, depth-first.
std::vector<std::string> ListFilesRecursive(const char* folder, const char* mask);
// The files of an operating-system folder (relative to the working folder) and
// of its subfolders, read from the disk past every mount: paths are the folder
// in its letter case on disk, '/', and the path below it. Folders named ".svn"
// are skipped, names must fit the wildcard mask (case ignored), a trailing '/'
// of the folder is dropped, and the list is sorted without regard to case (then
// by bytes), so that it is the same on every disk. An absent folder gives none.
std::vector<std::string> ListOSFolder(const char* folder, const char* mask);

}  // namespace FS
}  // namespace QTK
