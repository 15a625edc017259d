// The pack container of save files.
#include "zmb/app/save/appSaveGame.h"

#include "qtk/fs/blk/blkPageCompress.h"
#include "qtk/fs/pack/fsPack.h"
#include "qtk/fs/pool/fsPool.h"

namespace ZMB {
namespace {

constexpr QTK::u32 kPageSize = 32768;
constexpr QTK::u32 kCoderLevel = 2;
constexpr QTK::u32 kPoolExtents = 8;

class CPackSaveContainer : public ISaveContainer {
 public:
  // Layers stack from the bottom up: file, LZIS coding block, block pool, pack file system.
  // `store` hands back the coding block so the caller can flush it between the tree and the file.
  void Create(QTK::RCPtr<QTK::IFileSystem>& fs, QTK::RCPtr<QTK::IBlock>& store,
              QTK::RCPtr<QTK::IBlock> file) override {
    QTK::RCPtr<QTK::IBlock> coded = QTK::CreateLZISBlock(file, kPageSize, kCoderLevel);
    QTK::RCPtr<QTK::IPool> pool = QTK::CreateBlockPool(coded, kPoolExtents);
    fs = QTK::CreatePackFS(pool);
    store = coded;
  }
  void Open(QTK::RCPtr<QTK::IFileSystem>& fs, QTK::RCPtr<QTK::IBlock>& store, QTK::RCPtr<QTK::IBlock> file) override {
    QTK::RCPtr<QTK::IBlock> inner;
    try {
      // Only a format mismatch falls through to the plain pool; other exceptions reach the caller.
      inner = QTK::OpenLZISBlock(file);
    } catch (const QTK::CPageCompressBlock::ExInvalidFormat&) {
      inner = file;  // a plain block pool
    }
    QTK::RCPtr<QTK::IPool> pool = QTK::OpenBlockPool(inner);
    fs = QTK::CreatePackFS(pool);
    store = inner;
  }
};

}  // namespace

ISaveContainer* GetPackSaveContainer() {
  // Built on first call, so g_SaveContainer's initializer in another source file can use it.
  static CPackSaveContainer container;
  return &container;
}

}  // namespace ZMB
