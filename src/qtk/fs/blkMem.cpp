// Blocks over memory and the whole-block copy.
#include "qtk/fs/blkMem.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qtk/sys/memAlloc.h"

namespace QTK {

namespace {

// A power of two; 0 stands for the usual 256.
u32 PowerOfTwoAtLeast(u32 value) {
  if (value == 0) return 256;
  u32 p = 1;
  while (p < value && p < 0x80000000u) p <<= 1;
  // 0x80000000 is the largest power of two in 32 bits, so a value above it, such as 0x80000001,
  // gets that instead of a shift that would end at 0.
  return p < value ? 0x80000000u : p;
}

// True when [offset, offset + count) lies within size bytes.
inline bool InRange(u32 offset, u32 count, u32 size) {
  // Subtracting avoids a sum that wraps: offset 0xFFFFFFF0 plus count 0x20 would come out as 0x10
  // and seem to fit. The first test keeps size - offset from going below zero.
  return offset <= size && count <= size - offset;
}

}  // namespace

CMemBlock::CMemBlock(u32 granularity) : m_granularity(PowerOfTwoAtLeast(granularity)) {}

CMemBlock::~CMemBlock() {
  // A capacity of 0 means there is nothing of its own to free.
  if (m_capacity) QTK::Free(m_data);
}

void CMemBlock::Read(u32 offset, void* buffer, u32 size) {
  if (!InRange(offset, size, m_size)) QTK_THROW(Exception());
  if (size) std::memcpy(buffer, m_data + offset, size);
}

void CMemBlock::Write(u32 offset, const void* data, u32 size) {
  if (!InRange(offset, size, m_size)) QTK_THROW(Exception());
  // memmove, because the data may come from this same block through GetData and overlap the
  // target.
  if (size) std::memmove(m_data + offset, data, size);
}

void CMemBlock::SetSize(u32 size) {
  if (size == 0) {
    QTK::Free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
    return;
  }
  if (size <= m_capacity) {
    // Nothing is cleared here: bytes cut off by a shrink show up again when the size grows back
    // within the capacity.
    m_size = size;
    return;
  }
  // Round up to the granularity in 64 bits; near 4 GiB the exact size is taken.
  const u64 g = m_granularity;
  // With a granularity of 256, size 256 stays 256 and size 257 becomes 512. Size 0 has already
  // returned, so the subtraction cannot wrap.
  const u64 rounded = ((u64(size) - 1) & ~(g - 1)) + g;
  const u32 capacity = rounded > 0xFFFFFFFFull ? size : static_cast<u32>(rounded);
  u8* data = static_cast<u8*>(QTK::Alloc(capacity));
  // No member has changed yet, so a failed allocation leaves the block with its old content and
  // size.
  if (!data) QTK_THROW(Exception());
  if (m_size) std::memcpy(data, m_data, m_size);
  QTK::Free(m_data);
  m_data = data;
  m_capacity = capacity;
  m_size = size;
}

CStaticMemBlock::CStaticMemBlock(void* data, u32 size) : CMemBlock(256) {
  m_data = static_cast<u8*>(data);
  m_size = size;
  m_capacity = 0;
}

CStaticMemBlock::~CStaticMemBlock() {
  // The memory is the caller's: keep the base destructor from freeing it.
  m_data = nullptr;
  m_capacity = 0;
}

void CStaticMemBlock::SetSize(u32) { QTK_THROW(ExMemBlockNotSizable()); }

void CreateMemBlock(RCPtr<IBlock>& block, u32 granularity) { block = new CMemBlock(granularity); }

RCPtr<IBlock> CreateMemBlock(u32 granularity) { return RCPtr<IBlock>(new CMemBlock(granularity)); }

void CreateStaticMemBlock(RCPtr<IBlock>& block, void* data, u32 size) {
  block = new CStaticMemBlock(data, size);
}

RCPtr<IBlock> CreateStaticMemBlock(void* data, u32 size) {
  return RCPtr<IBlock>(new CStaticMemBlock(data, size));
}

void CopyBlock(RCPtr<IBlock> source, RCPtr<IBlock> target) {
  const u32 size = source->GetSize();
  target->SetSize(size);
  if (size == 0) return;
  const u32 chunk = std::min<u32>(size, 1048576);
  std::vector<u8> buffer(chunk);
  for (u32 offset = 0; offset < size;) {
    // The last chunk takes what is left: 2,500,000 bytes go over as 1,048,576, 1,048,576 and
    // 402,848.
    const u32 len = std::min(chunk, size - offset);
    source->Read(offset, buffer.data(), len);
    target->Write(offset, buffer.data(), len);
    offset += len;
  }
}

}  // namespace QTK
