// The mount-point file system at the core of the global file system.
#pragma once
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"

namespace QTK {

// Routes every path to the file system mounted at its longest matching prefix.
// Every operation, lookup and forwarded call together, and every mount change run
// under the global file-system lock (when it exists), so a mount or unmount on one
// thread never races a path resolution on another. Lookups do not touch the plain
// reference counts of the mounted file systems; a file system unmounted while a
// call of this dispatcher is under way on the same thread is released when the
// outermost call ends.
class CDispatchFS : public IDispatchFS, public virtual CRefCounted {
 public:
  struct MountEntry {
    std::string path;
    RCPtr<IFileSystem> fs;
  };

  // The listing through a mount: the inner listing with the mount part of the
  // requested folder put back in front of each path.
  class CEnum : public FS::IEnum, public virtual CFSRefCounted {
   public:
    CEnum(std::string prefix, RCPtr<FS::IEnum> inner);
    bool IsValid() override;
    void Next() override;
    const char* GetName() override;
    const char* GetPath() override;
    u32 GetAttributes() override;

   private:
    std::string m_path;  // the prefix, then the last path handed out
    u32 m_prefixLength;
    RCPtr<FS::IEnum> m_inner;
  };

  void Open(RCPtr<IBlock>& block, const char* path, u32 flags) override;
  void Enum(RCPtr<FS::IEnum>& listing, const char* folder) override;
  bool Exists(const char* path) override;
  u32 GetSize(const char* path) override;
  void Delete(const char* path) override;
  void Rename(const char* oldPath, const char* newPath) override;
  u32 GetAttributes(const char* path) override;
  void SetAttributes(const char* path, u32 bitsToSet, u32 bitsToClear) override;
  void CreatePath(const char* folder) override;
  bool ReservedA(const char* path, u32 a, u32 b) override;
  void GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id) override;
  bool ReservedB(const char* path, u32 a, u32 b) override;
  bool SetAttribute(const char* path, StringId id, RCPtr<IBlock> value) override;
  void Flush() override;
  void GetInnerFS(RCPtr<IFileSystem>& inner) override;
  void Mount(RCPtr<IFileSystem> fs, const char* path) override;
  void Unmount(const char* path) override;

  // Number of mount entries (for diagnostics and tests).
  size_t GetMountCount();

  // The result of finding the mount of a path.
  struct Lookup {
    IFileSystem* fs = nullptr;   // null: no mount covers the path
    const char* rest = nullptr;  // null: the path names the mount point itself
    size_t mountLength = 0;      // characters of the path that the mount took
  };
  // Finds the mount of a path: the longest mount path that matches whole leading
  // components without regard to case (the first mounted of equal ones), or the
  // root mount. The file system pointer is valid while the caller holds the
  // global file-system lock and the mount stays.
  Lookup Find(const char* path);

 private:
  class Call;
  std::vector<MountEntry> m_mounts;
  bool m_flushing = false;
  u32 m_busy = 0;                             // calls under way
  std::vector<RCPtr<IFileSystem>> m_retired;  // unmounted while busy
};

// A new dispatch file system with no mounts.
void CreateDispatchFS(RCPtr<IDispatchFS>& fs);
RCPtr<IDispatchFS> CreateDispatchFS();

}  // namespace QTK
