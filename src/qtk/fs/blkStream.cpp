// Sequential streams over blocks.
#include "qtk/fs/blkStream.h"

namespace QTK {

CReadBlockStream::CReadBlockStream(RCPtr<IBlock> block, u32 position)
    : m_block(std::move(block)), m_position(position) {}

// Common to Read and Skip: a null buffer moves the position without touching the block's data. A
// refused step leaves the position where it was.
bool CReadBlockStream::Step(void* buffer, u32 size) {
  const u32 total = m_block->GetSize();
  // The position may start past the end, so it is tested before the subtraction, which would
  // otherwise wrap.
  if (m_position > total || size > total - m_position) return false;
  if (buffer) m_block->Read(m_position, buffer, size);
  m_position += size;
  return true;
}

bool CReadBlockStream::Read(void* buffer, u32 size) {
  // Step would take a null buffer for a skip, so it is refused here unless there is nothing to
  // read.
  if (!buffer && size) return false;
  return Step(buffer, size);
}

bool CReadBlockStream::Skip(u32 size) { return Step(nullptr, size); }

u32 CReadBlockStream::Lend(const void** data) {
  const u32 left = GetBytesLeft();
  // One copy of the rest: the block gives no access to its storage.
  m_lent.resize(left);
  if (left) m_block->Read(m_position, m_lent.data(), left);
  *data = m_lent.data();
  return left;
}

u32 CReadBlockStream::GetBytesLeft() const {
  const u32 total = m_block->GetSize();
  return m_position < total ? total - m_position : 0;
}

CWriteBlockStream::CWriteBlockStream(RCPtr<IBlock> block, u32 position)
    : m_block(std::move(block)), m_position(position) {}

CWriteBlockStream::~CWriteBlockStream() {
  if (!m_grown) return;
  // Cut the block back to what the stream reached. A destructor must not throw:
  // a failing block keeps its larger size.
  try {
    m_block->SetSize(m_position);
  } catch (...) {
  }
}

// Makes room first, then writes; null data only moves the position, growing the block if needed.
void CWriteBlockStream::Step(const void* data, u32 size) {
  const u32 current = m_block->GetSize();
  if (!(m_position <= current && size <= current - m_position)) {
    const u64 end = u64(m_position) + size;
    if (end > 0xFFFFFFFFull) QTK_THROW(FS::Exception());
    // A full block of 100 bytes grows to 8292 for a small write, one of 10000 to 20000. Writing
    // 30000 bytes at position 10000 needs 40000, so the end of the write wins.
    u64 grown = current <= 8192 ? u64(current) + 8192 : u64(current) * 2;
    if (grown < end || grown > 0xFFFFFFFFull) grown = end;
    m_block->SetSize(static_cast<u32>(grown));
    // Set after SetSize succeeded, so the destructor trims only a block that this stream has
    // enlarged.
    m_grown = true;
  }
  if (data) m_block->Write(m_position, data, size);
  m_position += size;
}

void CWriteBlockStream::Write(const void* data, u32 size) {
  // Returns before Step, which would grow the block even for no bytes if the position lay past its
  // end.
  if (size == 0) return;
  Step(data, size);
}

void CWriteBlockStream::Skip(u32 size) { Step(nullptr, size); }

void CreateReadStream(RCPtr<IReadStream>& stream, RCPtr<IBlock> block) {
  stream = new CReadBlockStream(std::move(block), 0);
}

RCPtr<IReadStream> CreateReadStream(RCPtr<IBlock> block) {
  return RCPtr<IReadStream>(new CReadBlockStream(std::move(block), 0));
}

void CreateWriteStream(RCPtr<IWriteStream>& stream, RCPtr<IBlock> block) {
  stream = new CWriteBlockStream(std::move(block), 0);
}

RCPtr<IWriteStream> CreateWriteStream(RCPtr<IBlock> block) {
  return RCPtr<IWriteStream>(new CWriteBlockStream(std::move(block), 0));
}

void CreateWriteBlockStream(RCPtr<IWriteStream>& stream, RCPtr<IBlock> block) {
  // The size is taken in its own statement because the move in the next one empties the pointer.
  const u32 end = block->GetSize();
  stream = new CWriteBlockStream(std::move(block), end);
}

RCPtr<IWriteStream> CreateWriteBlockStream(RCPtr<IBlock> block) {
  RCPtr<IWriteStream> stream;
  CreateWriteBlockStream(stream, std::move(block));
  return stream;
}

}  // namespace QTK
