// Sequential streams over blocks: a reader from offset 0 and a growing writer.
#pragma once
#include <vector>

#include "qtk/fs/fsInterfaces.h"

namespace QTK {

// Reads a block front to back; running past the end answers false, never throws.
class CReadBlockStream : public IReadStream, public virtual CRefCounted {
 public:
  explicit CReadBlockStream(RCPtr<IBlock> block, u32 position = 0);
  bool Read(void* buffer, u32 size) override;
  bool Skip(u32 size) override;
  u32 GetPosition() const { return m_position; }
  // The bytes between the position and the end of the block.
  u32 GetBytesLeft() const;
  // Lends the bytes between the position and the end without consuming them:
  // sets *data (valid until the next Lend or the stream's end) and answers their
  // count. Read and Skip consume them as usual.
  u32 Lend(const void** data);

 private:
  bool Step(void* buffer, u32 size);
  RCPtr<IBlock> m_block;
  u32 m_position;
  std::vector<char> m_lent;
};

// Writes a block front to back. When the block is too small it grows to the old
// size + 8192 while the old size is at most 8192, else to twice the old size, and
// at least to the end of the write. When the stream is destroyed after it grew the
// block, the block is cut back to the stream's position. A position + size past
// 32 bits throws FS::Exception.
class CWriteBlockStream : public IWriteStream, public virtual CRefCounted {
 public:
  explicit CWriteBlockStream(RCPtr<IBlock> block, u32 position = 0);
  ~CWriteBlockStream() override;
  CWriteBlockStream(const CWriteBlockStream&) = delete;
  CWriteBlockStream& operator=(const CWriteBlockStream&) = delete;
  void Write(const void* data, u32 size) override;
  void Skip(u32 size) override;
  u32 GetPosition() const { return m_position; }

 private:
  void Step(const void* data, u32 size);
  RCPtr<IBlock> m_block;
  bool m_grown = false;
  u32 m_position;
};

// A reader at offset 0 that holds a reference to the block.
void CreateReadStream(RCPtr<IReadStream>& stream, RCPtr<IBlock> block);
RCPtr<IReadStream> CreateReadStream(RCPtr<IBlock> block);
// A writer at offset 0 that holds a reference to the block.
void CreateWriteStream(RCPtr<IWriteStream>& stream, RCPtr<IBlock> block);
RCPtr<IWriteStream> CreateWriteStream(RCPtr<IBlock> block);
// A writer positioned at the block's current size, so that it appends.
void CreateWriteBlockStream(RCPtr<IWriteStream>& stream, RCPtr<IBlock> block);
RCPtr<IWriteStream> CreateWriteBlockStream(RCPtr<IBlock> block);

}  // namespace QTK
