// The pack file system ("*.tpk"): a tree of folders and files in the blocks of one
// block pool. The pool's root id names the root folder; a folder block is its
// entries back to back, each {u32 block id, u32 flags, u16 name length, name
// bytes}, flags bit 1 marking a sub-folder; a file's content is its block.
// Names keep the case they were created with and compare without regard to ASCII
// letter case.
//
// A folder read from a damaged pack (entries that do not add up, an empty name,
// block id 0) raises CPackFS::ExDamaged; pool damage raises CBlockPool::ExDamaged.
#pragma once
#include <string>
#include <vector>

#include "qtk/fs/pool/fsPool.h"

namespace QTK {

class CPackFS : public IFileSystem, public virtual CRefCounted {
 public:
  class ExDamaged : public FS::Exception {
   public:
    explicit ExDamaged(std::string reason) : m_reason(std::move(reason)) {}
    std::string What() const override { return "damaged pack: " + m_reason; }

   private:
    std::string m_reason;
  };

  static constexpr u32 kEntryHeader = 10;
  static constexpr u32 kDefaultCacheSize = 512;

  // One folder held in memory. There is at most one per folder block: every lookup
  // of a folder that is alive finds the same object. Saved when changed and dropped.
  class CDir : public CRefCounted {
   public:
    CDir(CPackFS* owner, u32 id, std::string path);
    ~CDir() override;
    CDir(const CDir&) = delete;
    CDir& operator=(const CDir&) = delete;

    struct Entry {
      u32 offset;  // of the entry in the buffer
      u32 id;
      u32 flags;
      u32 nameLength;
      const char* name;
    };
    // The entry of that name (without regard to ASCII case); false when missing.
    bool Find(const char* name, size_t length, Entry& entry) const;
    // Appends an entry; a block id of 0 is replaced by a new block of the pool.
    u32 AddEntry(const char* name, size_t length, u32 flags, u32 id);
    void RemoveEntry(const Entry& entry, bool deleteBlock);
    void Save();

    u32 GetId() const { return m_id; }
    const std::string& GetPath() const { return m_path; }
    const std::vector<u8>& GetBytes() const { return m_bytes; }

   private:
    friend class CPackFS;
    CPackFS* m_owner;
    u32 m_id;
    std::string m_path;
    std::vector<u8> m_bytes;
    bool m_changed = false;
    bool m_deleted = false;
  };

  // An open file: every operation goes to the pool block that all handles of the
  // file share; the open flags decide only sharing.
  class CBlock : public IBlock, public virtual CFSRefCounted {
   public:
    CBlock(CPackFS* owner, u32 id, u32 flags, RCPtr<IBlock> inner);
    ~CBlock() override;
    void Read(u32 offset, void* buffer, u32 size) override { m_inner->Read(offset, buffer, size); }
    void Write(u32 offset, const void* data, u32 size) override { m_inner->Write(offset, data, size); }
    u32 GetSize() override { return m_inner->GetSize(); }
    void SetSize(u32 size) override { m_inner->SetSize(size); }
    void Flush() override { m_inner->Flush(); }
    void Move(u32 destination, u32 source, u32 size) override { m_inner->Move(destination, source, size); }

   private:
    friend class CPackFS;
    RCPtr<CPackFS> m_owner;
    u32 m_id;
    u32 m_flags;
    RCPtr<IBlock> m_inner;
  };

  // A listing over a private copy of the folder's entries.
  class CEnum : public FS::IEnum, public virtual CFSRefCounted {
   public:
    CEnum(CPackFS* owner, std::string path, std::vector<u8> bytes);
    ~CEnum() override;
    bool IsValid() override { return m_valid; }
    void Next() override;
    const char* GetName() override;
    const char* GetPath() override;
    u32 GetAttributes() override;
    // The current entry's block id and name length (the name may hold any byte).
    u32 GetBlockId() const { return m_id; }
    u32 GetNameLength() const { return m_nameLength; }

   private:
    friend class CPackFS;
    void Parse();
    RCPtr<CPackFS> m_owner;
    std::string m_path;
    std::vector<u8> m_bytes;
    bool m_valid = false;
    u32 m_cursor = 0;
    u32 m_id = 0;
    u32 m_flags = 0;
    u32 m_nameLength = 0;
    u32 m_nameOffset = 0;
    std::string m_text;
  };

  explicit CPackFS(RCPtr<IPool> pool);
  ~CPackFS() override;
  CPackFS(const CPackFS&) = delete;
  CPackFS& operator=(const CPackFS&) = delete;

  void Open(RCPtr<IBlock>& block, const char* path, u32 flags) override;
  void Enum(RCPtr<FS::IEnum>& listing, const char* folder) override;
  bool Exists(const char* path) override;
  u32 GetSize(const char*) override { return 0; }
  void Delete(const char* path) override;
  void Rename(const char* oldPath, const char* newPath) override;
  u32 GetAttributes(const char* path) override;
  void SetAttributes(const char* path, u32 bitsToSet, u32 bitsToClear) override;
  void CreatePath(const char* folder) override;
  bool ReservedA(const char*, u32, u32) override { return false; }
  void GetAttribute(RCPtr<IBlock>& value, const char*, StringId) override { value = nullptr; }
  bool ReservedB(const char*, u32, u32) override { return false; }
  bool SetAttribute(const char*, StringId, RCPtr<IBlock>) override { return false; }
  void Flush() override;
  void GetInnerFS(RCPtr<IFileSystem>& inner) override { inner = nullptr; }

  // Keeps at most n folders cached (0: none); folders beyond are released.
  virtual void SetCacheSize(u32 n);

  RCPtr<IPool> GetPool() const { return m_pool; }
  size_t GetCachedCount() const { return m_cache.size(); }

 private:
  friend class CDir;
  friend class CBlock;
  friend class CEnum;
  RCPtr<CDir> GetDir(const char* path, size_t length, bool create);
  RCPtr<CDir> LoadDir(u32 id, std::string path);
  void Cache(const RCPtr<CDir>& dir);
  void Uncache(CDir* dir);
  bool IsOpen(u32 id) const;
  void ReplacePrefix(const std::string& from, const std::string& to);

  RCPtr<IPool> m_pool;
  std::vector<CBlock*> m_handles;
  std::vector<RCPtr<CDir>> m_cache;  // most recently used first
  u32 m_cacheLimit = kDefaultCacheSize;
  std::vector<CDir*> m_live;  // every folder object alive
  std::vector<CEnum*> m_enums;
};

// A new pack file system over the pool; nothing is read until the first call.
void CreatePackFS(RCPtr<IFileSystem>& fs, RCPtr<IPool> pool);
RCPtr<IFileSystem> CreatePackFS(RCPtr<IPool> pool);

// A pack file of the global file system as a read-only pack file system: the file
// is opened for reading with both share flags, or copied into a memory block
// first when preload is set. A file that cannot be opened or is no sound pack is
// logged with its name (category "fsPool") and the exception passes on.
void OpenPackFile(RCPtr<IFileSystem>& fs, const char* path, bool preload = false);

}  // namespace QTK
