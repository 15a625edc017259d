// Blocks over memory and the whole-block copy.
#pragma once
#include "qtk/fs/fsInterfaces.h"

namespace QTK {

// A resizable block in memory owned by the block. The capacity grows in steps of
// the granularity (a power of two); shrinking never reallocates; size 0 frees.
// An access outside the size throws QTK::Exception. Plain reference count.
class CMemBlock : public IBlock, public virtual CRefCounted {
 public:
  // A granularity of 0 means 256; one that is not a power of two is rounded up to one.
  explicit CMemBlock(u32 granularity = 256);
  ~CMemBlock() override;
  CMemBlock(const CMemBlock&) = delete;
  CMemBlock& operator=(const CMemBlock&) = delete;

  void Read(u32 offset, void* buffer, u32 size) override;
  void Write(u32 offset, const void* data, u32 size) override;
  u32 GetSize() override { return m_size; }
  void SetSize(u32 size) override;
  void Flush() override {}

  u32 GetCapacity() const { return m_capacity; }
  u32 GetGranularity() const { return m_granularity; }
  // The bytes themselves (null while empty); valid until the next SetSize.
  u8* GetData() const { return m_data; }

 protected:
  u8* m_data = nullptr;
  u32 m_size = 0;
  u32 m_capacity = 0;
  u32 m_granularity = 256;
};

// A fixed-size block over memory the caller owns and keeps alive longer than the
// block; it never frees that memory, and every SetSize throws ExMemBlockNotSizable.
class CStaticMemBlock : public CMemBlock {
 public:
  CStaticMemBlock(void* data, u32 size);
  ~CStaticMemBlock() override;
  void SetSize(u32 size) override;
};

// A new, empty memory block of the granularity.
void CreateMemBlock(RCPtr<IBlock>& block, u32 granularity = 256);
RCPtr<IBlock> CreateMemBlock(u32 granularity = 256);
// A block over size bytes at data, which the caller owns (and which Write changes).
void CreateStaticMemBlock(RCPtr<IBlock>& block, void* data, u32 size);
RCPtr<IBlock> CreateStaticMemBlock(void* data, u32 size);

// Sets the target's size to the source's, then copies the content in chunks of at
// most 1 MiB. Mind the order: the source comes first.
void CopyBlock(RCPtr<IBlock> source, RCPtr<IBlock> target);

}  // namespace QTK
