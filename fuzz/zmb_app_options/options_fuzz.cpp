// Reads arbitrary bytes as the options file, a profile's "user.ini" and
// "current.ini": the first byte chooses where the input splits into the options
// file and the profile file, and the rest of the profile part also becomes
// "current.ini". Reading, the automatic configuration and saving must answer or
// fail cleanly, and no profile list may grow past what the file can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/app/options/appOptions.h"
#include "zmb/app/options/appRenderConfig.h"
#include "zmb/app/profiles/appProfiles.h"

namespace {

void Write(const char* path, const std::string& bytes) {
  QTK::RCPtr<QTK::IBlock> block =
      QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate | QTK::FS::fTruncate);
  block->SetSize(static_cast<QTK::u32>(bytes.size()));
  if (!bytes.empty()) block->Write(0, bytes.data(), static_cast<QTK::u32>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QTK::g_dcDebug.enabled = 0;
  if (size == 0) return 0;
  const size_t split = 1 + (size - 1) * data[0] / 255;
  const std::string options(reinterpret_cast<const char*>(data) + 1, split - 1);
  const std::string profile(reinterpret_cast<const char*>(data) + split, size - split);

  QTK::RCPtr<QTK::CMemFS> mem = QTK::CreateMemFS();
  QTK::RCPtr<QTK::IDispatchFS> dispatch = QTK::CreateDispatchFS();
  dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(mem.Get()), "");
  QTK::RCPtr<QTK::IBlockDecompressFS> decompress =
      QTK::CreateBlockDecompressFS(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
  QTK::RegisterStandardDecoders(*decompress);
  QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(decompress.Get()));
  QTK::FS::CreatePath("AppData/Users/7");
  Write(ZMB::kOptionsPath, options);
  Write("AppData/Users/7/user.ini", profile);
  Write(ZMB::kCurrentUserIniPath, profile);

  ZMB::ResetOptions();
  ZMB::g_Users.clear();
  ZMB::g_CurrentUserIndex = 0;
  ZMB::LoadOptions();
  ZMB::SaveOptions();
  ZMB::LoadUsers();
  if (ZMB::GetUserCount() == 0 || ZMB::GetCurrentUser() == nullptr) std::abort();
  for (QTK::u32 i = 0; i < ZMB::GetUserCount(); ++i) {
    const ZMB::UserProfile& user = *ZMB::GetUser(i);
    // Each item needs a key line of the decoded file, which LZSS can make at
    // most about nine times longer than its input.
    const size_t limit = 16 * profile.size() + 16;
    if (user.data1.size() > limit || user.data2.size() > limit || user.data3.size() > limit) std::abort();
  }
  ZMB::UnmountCurrentUser();
  ZMB::g_Users.clear();
  ZMB::ResetOptions();
  QTK::FS::Done();
  return 0;
}
