/*
 * Wraps a file system so that plain reads see decoded content. Open compares the first four bytes
 * of the stored block with the registered type ids and hands a match to its decoder; GetSize goes
 * through Open, so both agree on the decoded length. Decoders have to be registered before the
 * files that need them are opened.
 */
#include <utility>

#include "qtk/fs/blk/blkPageCompress.h"
#include "qtk/fs/wrap/fsForward.h"
#include "qtk/fs/wrap/fsWrap.h"

namespace QTK {

namespace {

class CBlockDecompressFS : public TForwardingFS<IBlockDecompressFS>, public CRefCounted {
 public:
  explicit CBlockDecompressFS(RCPtr<IFileSystem> inner) : TForwardingFS(inner) {}

  void Open(RCPtr<IBlock>& block, const char* path, u32 flags) override {
    RCPtr<IBlock> stored;
    m_inner->Open(stored, path, flags);
    block = stored;
    // The stored block is already in place as the result here, so raw and writing opens, short
    // files and unknown ids all yield the bytes as stored.
    if (flags & (FS::fRaw | FS::fWrite)) return;
    if (stored->GetSize() < 4) return;
    u8 id[4];
    stored->Read(0, id, 4);
    // The lowest byte comes first: 01 02 03 04 gives 0x04030201. The cast keeps a top byte of 0x80
    // or more from overflowing a signed int.
    const u32 type = id[0] | (id[1] << 8) | (id[2] << 16) | (static_cast<u32>(id[3]) << 24);
    for (const auto& decoder : m_decoders) {
      if (decoder.first == type) {
        RCPtr<IBlock> decoded;
        decoder.second(decoded, stored);
        block = decoded;
        return;
      }
    }
  }
  u32 GetSize(const char* path) override {
    if (m_decoders.empty()) return m_inner->GetSize(path);
    RCPtr<IBlock> block;
    Open(block, path, FS::fRead | FS::fShareRead);
    return block->GetSize();
  }
  void RegisterDecoder(u32 typeId, DecoderFactory factory) override {
    // Registering an id again replaces its decoder, so an id occurs once in the table.
    for (auto& decoder : m_decoders) {
      if (decoder.first == typeId) {
        decoder.second = factory;
        return;
      }
    }
    m_decoders.emplace_back(typeId, factory);
  }

 private:
  std::vector<std::pair<u32, DecoderFactory>> m_decoders;
};

}  // namespace

void CreateBlockDecompressFS(RCPtr<IBlockDecompressFS>& fs, RCPtr<IFileSystem> inner) {
  fs = new CBlockDecompressFS(inner);
}

RCPtr<IBlockDecompressFS> CreateBlockDecompressFS(RCPtr<IFileSystem> inner) {
  RCPtr<IBlockDecompressFS> fs;
  CreateBlockDecompressFS(fs, inner);
  return fs;
}

void RegisterStandardDecoders(IBlockDecompressFS& fs) {
  fs.RegisterDecoder(kTypeLZSS, static_cast<void (*)(RCPtr<IBlock>&, RCPtr<IBlock>)>(&OpenLZSSBlock));
  fs.RegisterDecoder(kTypeLZIS, static_cast<void (*)(RCPtr<IBlock>&, RCPtr<IBlock>)>(&OpenLZISBlock));
  fs.RegisterDecoder(kTypeZLIB, static_cast<void (*)(RCPtr<IBlock>&, RCPtr<IBlock>)>(&OpenZlibBlock));
}

}  // namespace QTK
