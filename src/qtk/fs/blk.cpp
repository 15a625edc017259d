// The default move inside a block.
#include <algorithm>
#include <vector>

#include "qtk/fs/fsInterfaces.h"

namespace QTK {

void IBlock::Move(u32 destination, u32 source, u32 size) {
  const u32 total = GetSize();
  if (source > total || size > total - source || destination > total ||
      size > total - destination)
    QTK_THROW(Exception());
  if (size == 0 || destination == source) return;
  const u32 chunk = std::min<u32>(size, 65536);
  std::vector<u8> buffer(chunk);
  u32 remaining = size;
  if (destination > source) {
    // Back to front, so that an overlapping source is read before it is overwritten.
    u32 src = source + size;
    u32 dst = destination + size;
    while (remaining) {
      const u32 len = std::min(chunk, remaining);
      src -= len;
      dst -= len;
      Read(src, buffer.data(), len);
      Write(dst, buffer.data(), len);
      remaining -= len;
    }
  } else {
    u32 src = source;
    u32 dst = destination;
    while (remaining) {
      const u32 len = std::min(chunk, remaining);
      Read(src, buffer.data(), len);
      Write(dst, buffer.data(), len);
      src += len;
      dst += len;
      remaining -= len;
    }
  }
}

}  // namespace QTK
