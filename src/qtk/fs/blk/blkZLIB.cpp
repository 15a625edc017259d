/*
 * Packs and unpacks single pages with zlib and opens blocks stored that way. In both directions
 * destinationSize enters as the buffer's capacity and leaves as the number of bytes produced.
 */
#include <zlib.h>

#include "qtk/fs/blk/blkCoders.h"

namespace QTK {

void CZlibBlock::EncodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) {
  uLongf length = destinationSize;
  if (compress2(destination, &length, source, sourceSize, m_level) != Z_OK) {
    QTK_THROW(ExInvalidFormat("zlib could not compress a page"));
  }
  destinationSize = static_cast<u32>(length);
}

void CZlibBlock::DecodePage(const u8* source, u32 sourceSize, u8* destination, u32& destinationSize) {
  uLongf length = destinationSize;
  if (uncompress(destination, &length, source, sourceSize) != Z_OK) {
    QTK_THROW(ExInvalidFormat("damaged zlib page"));
  }
  destinationSize = static_cast<u32>(length);
}

void OpenZlibBlock(RCPtr<IBlock>& block, RCPtr<IBlock> inner) {
  RCPtr<CZlibBlock> b(new CZlibBlock());
  b->ReadPageTable(inner);
  // Assigned only after ReadPageTable has returned, so a throw from it leaves the caller's pointer
  // as it was.
  block = b.Get();
}

RCPtr<IBlock> OpenZlibBlock(RCPtr<IBlock> inner) {
  RCPtr<IBlock> b;
  OpenZlibBlock(b, inner);
  return b;
}

}  // namespace QTK
