// Reads arbitrary bytes as a save file on disk: mounting it (LZIS-compressed pack,
// else a plain block pool) must answer true or false, reading its description
// and files must answer or fail with an exception of ours, and unmounting must
// leave nothing mounted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk/fs/util/fsPathUtil.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/app/save/appSaveGame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTK::CMemFS* disk = [] {
    QTK::RCPtr<QTK::CMemFS> fs = QTK::CreateMemFS();
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(fs.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    QTK::g_dcFsPool.enabled = 0;
    return fs.Get();
  }();
  disk->WriteFile("input.sav", std::string(reinterpret_cast<const char*>(data), size));
  if (ZMB::MountSaveFile(false, "input.sav")) {
    try {
      ZMB::SaveGameInfo info;
      ZMB::ReadSaveInfo(info);
      std::string text;
      QTK::FS::ReadWholeFile(ZMB::kSaveSessionPath, text);
    } catch (const QTK::Exception&) {
    }
  }
  ZMB::UnmountSaveFile();
  if (ZMB::g_SaveFileBlock || QTK::FS::Exists(ZMB::kSaveInfoPath)) std::abort();
  return 0;
}
