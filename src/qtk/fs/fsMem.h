// A file system held wholly in memory: folders, files, attribute bits, open flags
// with the sharing rules of the operating-system file systems. It serves as a
// scratch tree and as a leaf for testing what is stacked on file systems.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/fsInterfaces.h"

namespace QTK {

// Paths compare without regard to ASCII case and keep the spelling of their
// creation. Failures:
// - a missing file: FS::ExFileNotFound; a missing folder on the way or an empty
//   component ("a//b", a leading or trailing '/'): FS::ExPathNotFound;
// - fCreate alone on an existing file, Rename onto an existing entry, Delete of a
//   folder that is not empty: FS::Exception;
// - opening a folder, writing or truncating a read-only file, changing the root or
//   creating a folder where a file is: FS::ExAccessDenied;
// - an open that conflicts with the access and sharing of an open block, deleting
//   or renaming an open file: FS::ExSharingViolation;
// - Write or SetSize on a block opened without fWrite: FS::ExWriteProtect; a read
//   or write outside a block: FS::Exception.
// Listings are sorted by name and are invalid after their end (FS::Exception).
class CMemFS : public IFileSystem, public virtual CRefCounted {
 public:
  CMemFS();
  ~CMemFS() override;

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

  // Writes a whole file (creating its folders), for setting up a tree.
  void WriteFile(const char* path, const std::string& content);
  // The whole content of a file.
  std::string ReadFile(const char* path);
  // Number of Flush calls so far; number of blocks open now.
  u32 GetFlushCount() const { return m_flushes; }
  u32 GetOpenCount();

 private:
  class Block;
  class Listing;
  struct Node {
    std::string name;  // last component as created
    bool folder = false;
    u32 attributes = 0;
    RCPtr<CMemBlock> content;
    std::vector<u32> opens;  // open flags of every block open on the file
  };
  using Map = std::map<std::string, Node>;  // keyed by the lower-cased path

  static std::string Key(const char* path);
  // The node of a path, or null; throws for an invalid path or a missing parent.
  Node* Find(const std::string& key, bool parentMustExist);
  Node& Get(const char* path);  // throws not-found kinds
  static std::string Parent(const std::string& key);
  bool HasChildren(const std::string& key) const;
  void Closed(Node* node, u32 flags);

  // Holds the file-system lock, then the tree's mutex. Every path takes them in
  // this order: the reference counts of the blocks and listings handed out count
  // under the file-system lock, and a block's last release closes it under that
  // lock before the mutex.
  class Hold {
   public:
    explicit Hold(CMemFS& fs) : m_own(fs.m_mutex) {}

   private:
    FS::ScopedLock m_fs;
    std::lock_guard<std::mutex> m_own;
  };

  std::mutex m_mutex;
  Map m_nodes;
  u32 m_flushes = 0;
};

void CreateMemFS(RCPtr<IFileSystem>& fs);
RCPtr<CMemFS> CreateMemFS();

}  // namespace QTK
