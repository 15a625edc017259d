// Block pools: one random-access byte block (a file, a memory block, a coded
// block) holding numbered, independently resizable blocks. The pool keeps, inside
// the same byte block, an allocation table (FAT) that lists the extents (runs of
// bytes) of every block, a chain of reusable ids and a list of free byte runs.
//
// Byte layout, all numbers unsigned 32-bit little-endian:
//   0  magic "BPUL" (0x4C555042)      16  free-list offset (0: no stored list)
//   4  header size, 28 + 8 * N          20  free-list count
//   8  N, extent slots per block        24  root id (0: none)
//  12  free-id head (0 / ~0: none)      28  the FAT's own N slots {offset, size}
// The FAT's content is one entry of N slots per id (id k at (k - 1) * 8 * N).
// The free-space list is sorted runs {offset, size}, stored inside one of its own
// runs or right after the last data byte (the byte block then ends with it).
//
// Pools read from outside (pack files) are checked when opened: a damaged header,
// allocation table, free chain or free-space list raises CBlockPool::ExDamaged and
// never makes the pool read or allocate beyond the byte block.
#pragma once
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"

namespace QTK {

class IPool : public virtual IRefCounted {
 public:
  // The header's root id (the user's meaning; pack files keep their root folder there).
  virtual u32 GetRootId() = 0;
  // Stores the root id; the header changes only when the value differs.
  virtual void SetRootId(u32 id) = 0;
  // Issues an id for a new, empty block (a reused id first, last deleted first).
  virtual u32 CreateBlock() = 0;
  // Frees the block's extents and puts its id on the free chain; refused while open.
  virtual void DeleteBlock(u32 id) = 0;
  // The block as an IBlock; a block already open is handed out as the same object.
  virtual void OpenBlock(RCPtr<IBlock>& block, u32 id) = 0;
  // The id of a block opened from this pool.
  virtual u32 GetBlockId(RCPtr<IBlock> block) = 0;
  // Writes the FAT, the free-space list and the header when they changed.
  virtual void Flush() = 0;

  RCPtr<IBlock> OpenBlock(u32 id) {
    RCPtr<IBlock> block;
    OpenBlock(block, id);
    return block;
  }
};

class CBlockPool : public IPool, public virtual CRefCounted {
 public:
  static constexpr u32 kMagic = 0x4C555042;
  static constexpr u32 kHeaderBytes = 28;
  // Every block grows with one granule of slack, given back when it is flushed.
  static constexpr u32 kGranule = 1024;
  static constexpr u32 kNoFreeId = 0xFFFFFFFF;
  // The largest number of extent slots per block a pool may declare.
  static constexpr u32 kMaxExtents = 4096;

  struct Extent {
    u32 offset;
    u32 size;
  };

  // A byte block that is not a sound pool: what is wrong is in What().
  class ExDamaged : public Exception {
   public:
    explicit ExDamaged(std::string reason) : m_reason(std::move(reason)) {}
    std::string What() const override { return "damaged block pool: " + m_reason; }
    const std::string& GetReason() const { return m_reason; }

   private:
    std::string m_reason;
  };

  // The list of free byte runs below the data end (sorted, never touching). It is
  // read from the byte block on first use, so a pool that is only read never loads it.
  class FreeSpace {
   public:
    FreeSpace(CBlockPool* pool, IBlock* file, u32 storedOffset, u32 storedCount);
    // First fit, else appended at the data end. n must not be 0.
    u32 Allocate(u32 n);
    // Takes exactly [pos, pos + n): the start of a free run at least n long, or an
    // append at the data end. False (nothing changed) otherwise.
    bool Claim(u32 pos, u32 n);
    // Free bytes beginning at pos: kUnbounded at the data end, else the run's size or 0.
    u32 AvailableAt(u32 pos);
    // Gives [offset, offset + n) back; merges neighbours and shrinks the byte block
    // when the freed run reaches the data end. Freeing twice throws.
    void Free(u32 offset, u32 n);
    // Writes the list when it changed; answers the count and offset to store in the header.
    void Store(u32& count, u32& offset);

    bool IsLoaded() const { return m_loaded; }
    const std::vector<Extent>& GetRuns();
    u32 GetDataEnd();

    static constexpr u32 kUnbounded = 0xFFFFFFFF;

   private:
    void Load();
    void LoadChecked();
    void Append(u32 n);
    void Touch(u32 offset, u32 n);

    CBlockPool* m_pool;
    IBlock* m_file;
    bool m_loaded = false;
    bool m_changed = false;
    std::vector<Extent> m_runs;
    u32 m_storedCount;
    u32 m_storedOffset;
    u32 m_dataEnd = 0;
    u32 m_size = 0;
  };

  // One numbered block seen as an IBlock; its content is the concatenation of its
  // used extents. Growing keeps one granule of slack after the last extent; when
  // every slot is used the block compacts its extents or relocates the last one.
  // Not synchronised: users serialise size changes and writes.
  class Block : public IBlock, public virtual CFSRefCounted {
   public:
    Block(CBlockPool* pool, u32 id, const u8* slots);
    ~Block() override;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void Read(u32 offset, void* buffer, u32 size) override;
    void Write(u32 offset, const void* data, u32 size) override;
    u32 GetSize() override { return m_size; }
    // Bytes gained by growing read as zero, so that freed data never reappears.
    void SetSize(u32 size) override;
    void Flush() override;
    u32 Release() override;

    u32 GetId() const { return m_id; }
    CBlockPool* GetPool() const { return m_pool; }
    u32 GetExtentCount() const { return m_count; }
    Extent GetExtent(u32 i) const { return m_slots[i]; }
    u32 GetAllocated() const { return m_allocated; }

   protected:
    friend class CBlockPool;
    void Resize(u32 size);
    bool GrowInPlace(u32 size);
    bool AddExtent(u32 size);
    bool Compact(u32 limit);
    void Relocate(u32 size);
    bool MoveToPrevious(u32 i);
    bool MoveToNext(u32 i);
    void MergePair(u32 i);
    void RemoveSlot(u32 i);
    void TrimSlack();
    void Transfer(u32 offset, u8* read, const u8* write, u32 size);
    // The used part of the last extent (without the slack).
    u32 LastUsed() const { return m_slots[m_count - 1].size - (m_allocated - m_size); }
    void Touch() { m_changed = true; }

    CBlockPool* m_pool;
    u32 m_id;
    Block* m_next = nullptr;
    std::vector<Extent> m_slots;
    u32 m_count = 0;
    bool m_changed = false;
    u32 m_size = 0;
    u32 m_allocated = 0;
  };

  // The allocation table: block id 0, whose slots live in the header. Its whole
  // content is held in memory and written back when the pool flushes.
  class FAT : public Block {
   public:
    FAT(CBlockPool* pool, const u8* slots, std::vector<u8> content, u32 freeHead);
    std::vector<u8> m_content;
    bool m_contentChanged = false;
    i32 m_freeHead;  // -1: none
  };

  CBlockPool();
  ~CBlockPool() override;
  CBlockPool(const CBlockPool&) = delete;
  CBlockPool& operator=(const CBlockPool&) = delete;

  u32 GetRootId() override { return m_header[6]; }
  void SetRootId(u32 id) override;
  u32 CreateBlock() override;
  void DeleteBlock(u32 id) override;
  void OpenBlock(RCPtr<IBlock>& block, u32 id) override;
  using IPool::OpenBlock;
  u32 GetBlockId(RCPtr<IBlock> block) override;
  void Flush() override;

  // Writes an empty pool of n extents per block into the file, then opens it.
  virtual void Format(RCPtr<IBlock> file, u32 n);
  // Opens the pool held by the file; a damaged one throws ExDamaged.
  virtual void Open(RCPtr<IBlock> file);

  u32 GetExtentsPerBlock() const { return m_n; }
  // Number of ids ever issued (the FAT's entries).
  u32 GetIdCount() const;
  FreeSpace& GetFreeSpace() { return *m_space; }
  // Checks that the free runs, the table's and every block's extents (open blocks
  // as they stand now) lie below the data end without overlapping; ExDamaged if not.
  void Verify();
  FAT& GetFAT() { return *m_fat; }

 private:
  friend class Block;
  friend class FreeSpace;
  u32 EntryBytes() const { return 8 * m_n; }
  u32 HeaderEnd() const { return kHeaderBytes + 8 * m_n; }
  void Validate(u32 fileSize);
  // Every range in use (header, FAT and block extents) as the pool stands now.
  void CollectUsed(std::vector<Extent>& used);
  void Unlink(Block* block);
  void FlushFAT();
  void FlushHeader();

  RCPtr<IBlock> m_file;
  bool m_open = false;
  bool m_damaged = false;  // damage found after opening: nothing is written any more
  u32 m_header[7] = {};
  bool m_headerChanged = false;
  u32 m_n = 0;
  FreeSpace* m_space = nullptr;
  RCPtr<FAT> m_fat;
  Block* m_openBlocks = nullptr;
  CriticalSection m_lock;
};

// A new pool formatted into the file (every pool of the system uses n = 8, a
// 92-byte header).
void CreateBlockPool(RCPtr<IPool>& pool, RCPtr<IBlock> file, u32 n = 8);
RCPtr<IPool> CreateBlockPool(RCPtr<IBlock> file, u32 n = 8);
// The pool held by the file (CBlockPool::ExDamaged when it is not a sound pool).
void OpenBlockPool(RCPtr<IPool>& pool, RCPtr<IBlock> file);
RCPtr<IPool> OpenBlockPool(RCPtr<IBlock> file);

}  // namespace QTK
