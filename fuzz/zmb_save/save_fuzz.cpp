// Reads arbitrary bytes as the files of a mounted save: the first byte chooses
// where the input splits into "savegame.ini" and "camera.bin", the rest of the ini
// part also feeds the four info texts. Reading must answer or fail cleanly; a
// camera file that does not load must leave the current camera and the view as
// they were, and no object may be left behind. The camera file's objects are the
// real camera classes; the camera current before the load is a counted stand-in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/game/appGameHooks.h"
#include "zmb/app/game/appGameState.h"
#include "vnx/camera/vnxCamera.h"
#include "zmb/app/save/appSaveGame.h"

namespace {

int g_live = 0;

class Camera : public ZMB::ICameraController {
 public:
  Camera() { ++g_live; }
  ~Camera() override { --g_live; }
  void Activate() override {}
  void Deactivate() override {}
  bool IsLocked() override { return false; }
  void Lock() override {}
  void Unlock() override {}
  bool TracksTerrainCursor() override { return true; }
  QTK::u32 GetClassId() override { return QTK::FourCC("fcam"); }
  void Persist(QTK::IPersistStream*) override {}
};

void Put(QTK::CMemFS& fs, const char* path, const std::string& bytes) { fs.WriteFile(path, bytes); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    VNX::RegisterCameraClasses();
    QTK::RCPtr<QTK::CMemFS> disk = QTK::CreateMemFS();
    QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(disk.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    ZMB::SetAppNameId(QTK::StringId("Vostrel2"));
    QTK::g_dcDebug.enabled = 0;  // the version note would flood the output
    return true;
  }();
  (void)once;

  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = size ? std::min<size_t>(static_cast<uint8_t>(input[0]) * 4, size - 1) + 1 : 0;
  const std::string ini = input.substr(size ? 1 : 0, split ? split - 1 : 0);
  const std::string camera = input.substr(split);

  QTK::RCPtr<QTK::CMemFS> save = QTK::CreateMemFS();
  Put(*save, "savegame.ini", ini);
  if (ini.size() > 8) {
    Put(*save, "info/realm.txt", ini.substr(0, 4));
    Put(*save, "info/mission.txt", ini.substr(4));
    Put(*save, "info/description.txt", "");
    Put(*save, "info/comment.txt", ini.substr(2, 3));
  }
  Put(*save, "camera.bin", camera);
  QTK::RCPtr<QTK::IFileSystem> global;
  QTK::FS::GetFileSystem(global);
  QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::FS::FindInnerFS<QTK::IDispatchFS>(global);
  dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(save.Get()), ZMB::kSaveMount);

  ZMB::SaveGameInfo info;
  if (ZMB::ReadSaveInfo(info)) {
    ZMB::GameState state;
    state.CheckSaveVersion(info);
  }

  {
    ZMB::GameContext context;
    ZMB::g_GameContext = &context;
    Camera* current = new Camera();
    ZMB::SetCurrentCamera(current);
    context.viewRecord[0] = 42.0f;
    bool loaded = false;
    try {
      loaded = ZMB::LoadCameraFile(ZMB::kSaveCameraPath);
    } catch (const QTK::Persist::Exception&) {
    }
    if (!loaded && (context.currentCamera != current || context.viewRecord[0] != 42.0f)) std::abort();
    delete context.currentCamera;
    context.currentCamera = nullptr;
    ZMB::g_GameContext = nullptr;
  }
  if (g_live != 0 || !QTK::Terminal::GetTargets().empty()) std::abort();
  dispatch->Unmount(ZMB::kSaveMount);
  return 0;
}
