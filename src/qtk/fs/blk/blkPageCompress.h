// Paged compressed blocks: a block whose bytes live, compressed page by page,
// inside another block. Stored layout (little-endian):
//   0  type id (four ASCII bytes: "ZLIB", "LZSS", "LZIS")
//   4  u32 plain size
//   8  u32 page size
//   12 the coder's extra header (E bytes)
//   12+E  page table: N u32 absolute offsets of the stored pages (none when size 0)
//   then the stored pages back to back. A stored page shorter than its plain
//   length is coded; otherwise it holds the plain bytes.
#pragma once
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"

namespace QTK {

class CPageCompressBlock : public IBlock {
 public:
  // A header, page table or page that is not valid, or a coder failure.
  class ExInvalidFormat : public Exception {
   public:
    explicit ExInvalidFormat(std::string reason = std::string()) : m_reason(std::move(reason)) {}
    std::string What() const override { return "invalid compressed block" + (m_reason.empty() ? "" : ": " + m_reason); }

   private:
    std::string m_reason;
  };

  ~CPageCompressBlock() override;

  void Read(u32 offset, void* buffer, u32 size) override;
  void Write(u32 offset, const void* data, u32 size) override;
  u32 GetSize() override { return m_size; }
  void SetSize(u32 size) override { Resize(size); }
  void Flush() override;

  // Reads header and page table of an existing block (the open factories).
  virtual void ReadPageTable(RCPtr<IBlock> inner);
  // Makes the inner block a valid empty block of this coder (the create factories).
  virtual void InitEmpty(RCPtr<IBlock> inner, u32 pageSize);

  virtual u32 TypeId() const = 0;
  virtual u32 ExtraHeaderSize() const = 0;
  virtual void ReadExtraHeader(RCPtr<IBlock> inner, u32 offset) = 0;
  virtual void WriteExtraHeader(RCPtr<IBlock> inner, u32 offset) = 0;
  virtual u32 MaxPackedSize(u32 plainSize) const = 0;
  // Both take the destination capacity in `destinationSize` and return the length
  // produced in it; failures raise ExInvalidFormat.
  virtual void EncodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) = 0;
  virtual void DecodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) = 0;

  // Stores a dirty page, then writes header and page table when they changed.
  virtual void WriteHeader();

  u32 GetPageSize() const { return m_pageSize; }
  u32 GetPageCount() const { return m_pageCount; }

 protected:
  CPageCompressBlock() = default;
  // Destructors of the coders call this: it writes the header, and a failure
  // there is dropped rather than thrown out of a destructor.
  void WriteHeaderOnDestruction() noexcept;

  virtual void SetPageCount(u32 count);
  virtual void Resize(u32 size);
  virtual void SelectPage(u32 page, bool read);

 private:
  u32 PlainLength(u32 page) const;
  u32 TableEnd() const { return 12 + ExtraHeaderSize() + 4 * m_pageCount; }

  RCPtr<IBlock> m_inner;
  bool m_headerDirty = false;
  u32 m_size = 0;
  u32 m_pageSize = 0;
  bool m_pageDirty = false;
  u32 m_currentPage = 0xFFFFFFFFu;
  u32 m_pageCount = 0;
  std::vector<u32> m_offsets;  // page count + 1 entries; the last is the end of the data
  std::vector<u8> m_pageBuffer;
};

// The coders' type ids as little-endian u32.
constexpr u32 kTypeZLIB = 0x42494C5Au;
constexpr u32 kTypeLZSS = 0x53535A4Cu;
constexpr u32 kTypeLZIS = 0x53495A4Cu;

// Open an existing compressed block (also the decoder factories of the
// decompressing file system).
void OpenZlibBlock(RCPtr<IBlock>& block, RCPtr<IBlock> inner);
void OpenLZSSBlock(RCPtr<IBlock>& block, RCPtr<IBlock> inner);
void OpenLZISBlock(RCPtr<IBlock>& block, RCPtr<IBlock> inner);
RCPtr<IBlock> OpenLZISBlock(RCPtr<IBlock> inner);
RCPtr<IBlock> OpenLZSSBlock(RCPtr<IBlock> inner);
RCPtr<IBlock> OpenZlibBlock(RCPtr<IBlock> inner);

// Make a new, empty compressed block over the inner block (the writers use page
// size 32768, LZSS parameter 0xC4 and LZIS level 2).
void CreateLZSSBlock(RCPtr<IBlock>& block, RCPtr<IBlock> inner, u32 pageSize, u8 parameter);
void CreateLZISBlock(RCPtr<IBlock>& block, RCPtr<IBlock> inner, u32 pageSize, u32 level);
RCPtr<IBlock> CreateLZSSBlock(RCPtr<IBlock> inner, u32 pageSize = 32768, u8 parameter = 0xC4);
RCPtr<IBlock> CreateLZISBlock(RCPtr<IBlock> inner, u32 pageSize = 32768, u32 level = 2);

// The page coders as plain functions (false on failure). `size` carries the
// destination capacity in and the produced length out.
bool LZSSEncode(const u8* source, u32 sourceSize, u8* destination, u32& size, u8 parameter);
bool LZSSDecode(const u8* source, u32 sourceSize, u8* destination, u32& size, u8 parameter);
bool LZISEncode(const u8* source, u32 sourceSize, u8* destination, u32& size, u32 level);
bool LZISDecode(const u8* source, u32 sourceSize, u8* destination, u32& size);

}  // namespace QTK
