// A copy-on-write file over two blocks: the base holds the committed content, the
// shadow collects every change. Reads see the base with the changes laid over it;
// writes go only to the shadow; Commit copies the changes into the base and
// Discard drops them without touching the base. Not reference counted.
#pragma once
#include <vector>

#include "qtk/fs/fsInterfaces.h"

namespace QTK {

class CShadowFile {
 public:
  // One changed range of the file and where its bytes lie in the shadow block.
  struct Segment {
    u32 offset;
    u32 length;
    u32 shadowOffset;
  };

  // Starts clean: committed size and size are the base block's size; the shadow
  // block is emptied. An alignment above 1 widens every changed range to whole
  // multiples of it, copying the added bytes from the base.
  CShadowFile(RCPtr<IBlock> base, RCPtr<IBlock> shadow, u32 alignment = 0);
  virtual ~CShadowFile();
  CShadowFile(const CShadowFile&) = delete;
  CShadowFile& operator=(const CShadowFile&) = delete;

  // Reads up to size bytes at the position; 1 at the end of the file (count 0), else 0.
  virtual u32 Read(void* buffer, u32 size, u32& count);
  // Writes at the position (into the shadow) and advances; 0.
  virtual u32 Write(const void* data, u32 size, u32& count);
  virtual u32 Seek(u32 position);
  virtual u32 GetSize() const { return m_size; }
  virtual u32 Tell() const { return m_position; }
  // Cuts the file at the position; 0.
  virtual u32 Truncate();
  // Flushes the shadow block; 0.
  virtual u32 Flush();
  // Restores the committed size and drops every change; the base is not touched.
  virtual u32 Discard();
  // Copies every change into the base, sets its size to the file size and empties
  // the shadow; 0.
  virtual u32 Commit();

  const std::vector<Segment>& GetSegments() const { return m_segments; }
  u32 GetCommittedSize() const { return m_committedSize; }
  u32 GetShadowUsed() const { return m_shadowUsed; }
  u32 GetBytesCopied() const { return m_bytesCopied; }
  u32 GetOperations() const { return m_operations; }
  u32 GetShadowAccesses() const { return m_shadowAccesses; }
  u32 GetBaseAccesses() const { return m_baseAccesses; }

 private:
  size_t FindSegment(u32 position) const;
  void AddSegment(u64 start, u64 dataStart, u64 dataEnd);
  void EnsureShadow(u64 size);
  u32 ReadBase(u32 position, void* buffer, u32 size);
  void FillFromBase(u32 shadowOffset, u32 fileOffset, u32 length);

  RCPtr<IBlock> m_base;
  RCPtr<IBlock> m_shadow;
  std::vector<Segment> m_segments;
  u32 m_committedSize = 0;
  u32 m_size = 0;
  u32 m_position = 0;
  u32 m_shadowUsed = 0;
  u32 m_alignment = 0;
  std::vector<u8> m_scratch;
  u32 m_bytesCopied = 0;
  u32 m_operations = 0;
  u32 m_shadowAccesses = 0;
  u32 m_baseAccesses = 0;
};

}  // namespace QTK
