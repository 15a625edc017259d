// The three page coders over the paged compressed block.
#pragma once
#include "qtk/fs/blk/blkPageCompress.h"

namespace QTK {

// Pages as zlib streams (compress2 at the default level, uncompress).
class CZlibBlock : public CPageCompressBlock, public CFSRefCounted {
 public:
  ~CZlibBlock() override { WriteHeaderOnDestruction(); }
  u32 TypeId() const override { return kTypeZLIB; }
  u32 ExtraHeaderSize() const override { return 0; }
  void ReadExtraHeader(RCPtr<IBlock>, u32) override {}
  void WriteExtraHeader(RCPtr<IBlock>, u32) override {}
  u32 MaxPackedSize(u32 n) const override { return 2 * (n + n / 4096 + n / 16384) + 22; }
  void EncodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) override;
  void DecodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) override;

 private:
  i32 m_level = -1;
};

// Pages as an LZSS bit stream tuned by one parameter byte (offset bits << 4 |
// length bits).
class CLZSSBlock : public CPageCompressBlock, public CFSRefCounted {
 public:
  explicit CLZSSBlock(u8 parameter = 0) : m_parameter(parameter) {}
  ~CLZSSBlock() override { WriteHeaderOnDestruction(); }
  u32 TypeId() const override { return kTypeLZSS; }
  u32 ExtraHeaderSize() const override { return 2; }
  void ReadExtraHeader(RCPtr<IBlock> inner, u32 offset) override;
  void WriteExtraHeader(RCPtr<IBlock> inner, u32 offset) override;
  u32 MaxPackedSize(u32 n) const override { return n * 9 / 8 + 2; }
  void EncodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) override;
  void DecodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) override;
  u8 GetParameter() const { return m_parameter; }

 private:
  u8 m_parameter;
};

// Pages as LZ77 with per-page canonical Huffman codes, at level 1 to 3.
class CLZISBlock : public CPageCompressBlock, public CFSRefCounted {
 public:
  explicit CLZISBlock(u32 level = 2) : m_level(level) {}
  ~CLZISBlock() override { WriteHeaderOnDestruction(); }
  u32 TypeId() const override { return kTypeLZIS; }
  u32 ExtraHeaderSize() const override { return 2; }
  void ReadExtraHeader(RCPtr<IBlock> inner, u32 offset) override;
  void WriteExtraHeader(RCPtr<IBlock> inner, u32 offset) override;
  u32 MaxPackedSize(u32 n) const override { return n * 4 / 3 + 218; }
  void EncodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) override;
  void DecodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) override;
  u32 GetLevel() const { return m_level; }

 private:
  u32 m_level;
};

}  // namespace QTK
