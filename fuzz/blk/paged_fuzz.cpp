// A paged compressed block of any coder over arbitrary bytes: opening and reading
// it either works or fails with an exception of the family.
#include <cstdint>
#include <vector>

#include "qtk/fs/blk/blkPageCompress.h"
#include "qtk/fs/blkMem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace QTK;
  RCPtr<IBlock> inner = CreateMemBlock();
  inner->SetSize(static_cast<u32>(size));
  if (size) inner->Write(0, data, static_cast<u32>(size));
  RCPtr<IBlock> (*open[])(RCPtr<IBlock>) = {
      static_cast<RCPtr<IBlock> (*)(RCPtr<IBlock>)>(&OpenLZSSBlock),
      static_cast<RCPtr<IBlock> (*)(RCPtr<IBlock>)>(&OpenLZISBlock),
      static_cast<RCPtr<IBlock> (*)(RCPtr<IBlock>)>(&OpenZlibBlock)};
  for (auto* opener : open) {
    try {
      RCPtr<IBlock> block = opener(inner);
      const u32 n = block->GetSize();
      std::vector<u8> buffer(4096);
      for (u32 at = 0; at < n && at < (1u << 20); at += 4096) {
        block->Read(at, buffer.data(), n - at < 4096 ? n - at : 4096);
      }
    } catch (const QTK::Exception&) {
    }
  }
  return 0;
}
