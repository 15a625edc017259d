// The LZSS page decoder over arbitrary bytes: the first byte is the parameter.
#include <cstdint>
#include <vector>

#include "qtk/fs/blk/blkPageCompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<QTK::u8> out(4096);
  QTK::u32 capacity = static_cast<QTK::u32>(out.size());
  QTK::LZSSDecode(data + 1, static_cast<QTK::u32>(size - 1), out.data(), capacity, data[0]);
  return 0;
}
