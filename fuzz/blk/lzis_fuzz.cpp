// The LZIS page decoder over arbitrary bytes.
#include <cstdint>
#include <vector>

#include "qtk/fs/blk/blkPageCompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<QTK::u8> out(32768);
  QTK::u32 capacity = static_cast<QTK::u32>(out.size());
  QTK::LZISDecode(data, static_cast<QTK::u32>(size), out.data(), capacity);
  return 0;
}
