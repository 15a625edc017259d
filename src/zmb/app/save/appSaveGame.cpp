/*
 * Mounts a save file as a file system at kSaveMount, writes and reads the save's description and
 * camera record, and handles the naming and replacing of save files on disk. MountSaveFile builds
 * the layers through g_SaveContainer and publishes them in g_SaveFileBlock, SaveFS and SaveStore,
 * which are set and cleared together. A non-null g_SaveFileBlock is what marks a save as mounted,
 * and one save at most is mounted at a time. Data moves down from tree to coding block to file, so
 * flushing follows that order.
 */
#include "zmb/app/save/appSaveGame.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "qtk/fs/blkStream.h"
#include "qtk/fs/util/fsPathUtil.h"
#include "qtk/sys/persist/psPersistStream.h"
#include "qtk/sys/crUtil.h"
#include "zmb/app/game/appGame.h"
#include "zmb/app/game/appGameHooks.h"

namespace ZMB {

using QTK::IBlock;
using QTK::IFileSystem;
using QTK::RCPtr;
namespace FS = QTK::FS;

ISaveContainer* g_SaveContainer = GetPackSaveContainer();
RCPtr<IBlock> g_SaveFileBlock;

namespace {

// The container file system mounted with g_SaveFileBlock, and the block it writes into.
RCPtr<IFileSystem>& SaveFS() {
  static RCPtr<IFileSystem> fs;
  return fs;
}
RCPtr<IBlock>& SaveStore() {
  static RCPtr<IBlock> store;
  return store;
}

// Null when the global file system holds no dispatcher; mounting then fails and unmounting skips
// that step.
RCPtr<QTK::IDispatchFS> FindMountPoint() {
  RCPtr<IFileSystem> global;
  FS::GetFileSystem(global);
  return FS::FindInnerFS<QTK::IDispatchFS>(global);
}

}  // namespace

void SaveGameInfo::Clear() {
  game = QTK::StringId();
  version.clear();
  sgVersion = 0;
  type = QTK::StringId();
  realm = QTK::StringId();
  world.clear();
  gameTime = 0;
  user.clear();
  realmText.clear();
  missionText.clear();
  descriptionText.clear();
  commentText.clear();
  autosave = false;
}

// Does nothing when no save is mounted. Exceptions from the flushes are swallowed and the answer
// is still true, so a caller that has to know whether the data was written asks FlushSaveFile
// first.
bool UnmountSaveFile() {
  if (!g_SaveFileBlock) return true;
  // Local references keep both layers alive for the flushes below while the shared ones are
  // already cleared.
  RCPtr<IFileSystem> fs = SaveFS();
  RCPtr<IBlock> store = SaveStore();
  SaveFS() = nullptr;
  SaveStore() = nullptr;
  try {
    if (RCPtr<QTK::IDispatchFS> dispatch = FindMountPoint()) dispatch->Unmount(kSaveMount);
  } catch (const FS::Exception&) {
  }
  // Written back in layers: the tree, the coding block, the file.
  try {
    if (fs) fs->Flush();
    if (store) store->Flush();
  } catch (const QTK::Exception&) {
  }
  // The upper layers are let go before the file's flush, so anything they write on release still
  // comes ahead of it.
  fs = nullptr;
  store = nullptr;
  try {
    g_SaveFileBlock->Flush();
  } catch (const QTK::Exception&) {
  }
  g_SaveFileBlock = nullptr;
  return true;
}

bool MountSaveFile(bool create, const char* path) {
  // Runs before the arguments are checked, so even a failed call leaves the previous save
  // unmounted.
  UnmountSaveFile();
  if (!g_SaveContainer || !path || !*path) return false;
  RCPtr<IBlock> block;
  RCPtr<IBlock> store;
  RCPtr<IFileSystem> fs;
  try {
    // Creating truncates an existing file. Opening asks for write access too, since the mounted
    // save can be written to.
    const u32 flags = create ? FS::fRead | FS::fWrite | FS::fCreate | FS::fTruncate | FS::fShareRead | FS::fShareWrite
                             : FS::fRead | FS::fWrite | FS::fShareRead | FS::fShareWrite;
    FS::Open(block, path, flags);
    // A file of exactly kMinSaveFileSize bytes is refused as well.
    if (!create && block->GetSize() <= kMinSaveFileSize) return false;
    if (create)
      g_SaveContainer->Create(fs, store, block);
    else
      g_SaveContainer->Open(fs, store, block);
    RCPtr<QTK::IDispatchFS> dispatch = FindMountPoint();
    if (!fs || !dispatch) return false;
    dispatch->Mount(fs, kSaveMount);
  } catch (const QTK::Exception&) {
    // A file that is no sound container is outside input gone bad, not a fault.
    return false;
  }
  // Published only after the mount succeeded; each earlier return leaves g_SaveFileBlock null, and
  // the local references release whatever was built.
  g_SaveFileBlock = block;
  SaveFS() = fs;
  SaveStore() = store;
  return true;
}

// Keeps the save mounted, and unlike UnmountSaveFile reports a failed flush. With no save mounted
// the answer is false.
bool FlushSaveFile() {
  if (!g_SaveFileBlock) return false;
  try {
    if (SaveFS()) SaveFS()->Flush();
    if (SaveStore()) SaveStore()->Flush();
    g_SaveFileBlock->Flush();
  } catch (const QTK::Exception&) {
    return false;
  }
  return true;
}

bool CreateSaveInfoFolder() {
  try {
    FS::CreatePath(kSaveInfoFolder);
  } catch (const FS::Exception&) {
    return false;
  }
  return true;
}

std::string GetIniString(QTK::IIni* ini, const char* section, const char* key) {
  // A null ini or a null value becomes an empty string, because building a std::string from null
  // is undefined.
  const char* value = ini ? ini->GetString(section, key) : nullptr;
  return value ? std::string(value) : std::string();
}

// Section and key names are tied to ReadSaveInfo by spelling alone, so a rename belongs in both. A
// false answer can leave the ini and some of the texts already written.
bool WriteSaveInfo(const SaveGameInfo& info) {
  RCPtr<QTK::IIni> ini = QTK::CreateIni();
  ini->SetString("Control", "game", info.game.c_str());
  ini->SetString("Control", "version", info.version.c_str());
  ini->SetInt("Control", "sg_version", info.sgVersion);
  ini->SetString("Game", "type", info.type.c_str());
  ini->SetString("Game", "realm", info.realm.c_str());
  ini->SetInt("Game", "autosave", info.autosave ? 1 : 0);
  ini->SetString("Game", "world", info.world.c_str());
  ini->SetInt("Info", "gtime", info.gameTime);
  ini->SetString("Info", "user", info.user.c_str());
  try {
    if (!ini->SaveFile(kSaveInfoPath)) return false;
  } catch (const FS::Exception&) {
    return false;
  }
  if (!CreateSaveInfoFolder()) return false;
  const std::pair<const char*, const std::string*> texts[] = {
      {kSaveRealmTextPath, &info.realmText},
      {kSaveMissionTextPath, &info.missionText},
      {kSaveDescriptionTextPath, &info.descriptionText},
      {kSaveCommentTextPath, &info.commentText},
  };
  for (const auto& [path, text] : texts)
    if (!FS::WriteStringToFile(path, *text)) return false;
  return true;
}

// Only a true answer makes `info` usable: a text file that cannot be read fails the call after the
// ini fields have been filled.
bool ReadSaveInfo(SaveGameInfo& info) {
  info.Clear();
  RCPtr<QTK::IIni> ini;
  try {
    ini = QTK::LoadIni(kSaveInfoPath);
  } catch (const QTK::Exception&) {
    return false;
  }
  if (!ini) return false;
  info.game = QTK::StringId(GetIniString(ini.Get(), "Control", "game").c_str());
  info.version = GetIniString(ini.Get(), "Control", "version");
  info.sgVersion = ini->GetInt("Control", "sg_version");
  info.type = QTK::StringId(GetIniString(ini.Get(), "Game", "type").c_str());
  info.realm = QTK::StringId(GetIniString(ini.Get(), "Game", "realm").c_str());
  info.world = GetIniString(ini.Get(), "Game", "world");
  info.gameTime = ini->GetInt("Info", "gtime");
  info.user = GetIniString(ini.Get(), "Info", "user");
  const std::pair<const char*, std::string*> texts[] = {
      {kSaveRealmTextPath, &info.realmText},
      {kSaveMissionTextPath, &info.missionText},
      {kSaveDescriptionTextPath, &info.descriptionText},
      {kSaveCommentTextPath, &info.commentText},
  };
  for (const auto& [path, text] : texts)
    if (!FS::ReadWholeFile(path, *text)) return false;
  return true;
}

bool SaveCameraFile(const char* path) {
  GameContext* context = g_GameContext;
  if (!context) return false;
  try {
    RCPtr<IBlock> block =
        FS::Open(path, FS::fRead | FS::fWrite | FS::fCreate | FS::fTruncate | FS::fShareRead | FS::fShareWrite);
    {
      // The writer cuts the block back to what it wrote when it goes.
      RCPtr<QTK::IPersistStream> stream = QTK::CreatePersistStream(1, block);
      // Zeros stand in when there is no view record, so the file has the same layout either way
      // and LoadCameraFile can read a fixed count of floats before the object.
      float values[kViewRecordFloats] = {};
      if (context->viewRecord)
        for (int i = 0; i < kViewRecordFloats; ++i) values[i] = context->viewRecord[i];
      for (float& value : values) stream->Float(&value);
      stream->ObjectRef(context->currentCamera);
    }
    // Has to follow the inner scope, as the writer's final trimming of the block happens when the
    // stream is released.
    block->Flush();
  } catch (const FS::Exception&) {
    return false;
  }
  return true;
}

bool LoadCameraFile(const char* path) {
  GameContext* context = g_GameContext;
  if (!context) return false;
  // Everything is read into locals first, so a failed read leaves the context's view record and
  // camera untouched.
  float values[kViewRecordFloats];
  QTK::IPersistent* object = nullptr;
  try {
    RCPtr<IBlock> block = FS::Open(path, FS::fRead | FS::fWrite | FS::fShareRead | FS::fShareWrite);
    RCPtr<QTK::CStreamPSRead> stream(new QTK::CStreamPSRead(QTK::CreateReadStream(block)));
    for (float& value : values) stream->Float(&value);
    try {
      object = stream->ObjectRef(nullptr);
    } catch (...) {
      // What a broken file made is dropped; the current camera stays.
      stream->DeleteObjectsRead();
      throw;
    }
  } catch (const FS::Exception&) {
    return false;
  }
  if (context->viewRecord)
    for (int i = 0; i < kViewRecordFloats; ++i) context->viewRecord[i] = values[i];
  // An object of another type is deleted and the current camera is set to null, as it is when the
  // file held no object.
  ICameraController* camera = dynamic_cast<ICameraController*>(object);
  if (!camera) delete object;
  SetCurrentCamera(camera);
  return true;
}

namespace {

// The counter of a "save<digits>.sav" name (letter case ignored), or -1.
i64 SaveNumber(const char* name) {
  const size_t length = std::strlen(name);
  // The length test keeps "save" and ".sav" from overlapping and `name + length - 4` inside the
  // string.
  if (length < 8 || strncasecmp(name, "save", 4) != 0 || strcasecmp(name + length - 4, ".sav") != 0) return -1;
  i64 number = 0;
  size_t i = 4;
  // Leading zeros don't matter: "save0012.sav" gives 12. Reading stops at the first non-digit, so
  // "save12b.sav" gives 12 too.
  for (; i < length - 4 && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
    number = number * 10 + (name[i] - '0');
    // Tested after each digit, so a long run of digits can't overflow the i64; such a name is
    // ignored.
    if (number > 0x7FFFFFFF) return -1;
  }
  // "save.sav" passes the tests above but has no digit, leaving i at 4.
  return i == 4 ? -1 : number;
}

}  // namespace

// Only picks a name and creates nothing. `folder` is put in front as it stands, so it needs its
// trailing separator; just the listing uses the trimmed copy.
std::string GetNextSaveFileName(const char* folder) {
  std::string prefix = folder ? folder : "";
  std::string listed = prefix;
  while (!listed.empty() && (listed.back() == '/' || listed.back() == '\\')) listed.pop_back();
  // The greatest counter in use, so that a name past 9999 does not make the next
  // one collide with it (names compare by their numbers, not by their bytes).
  i64 greatest = -1;
  try {
    for (RCPtr<FS::IEnum> listing = FS::Enum(listed.c_str()); listing->IsValid(); listing->Next()) {
      if (listing->GetAttributes() & FS::aFolder) continue;
      greatest = std::max(greatest, SaveNumber(listing->GetName()));
    }
  } catch (const FS::Exception&) {
    // A folder that does not exist holds no saves.
  }
  // With no saves, -1 + 1 gives "save0000.sav". Gaps are not refilled: 0 and 5 lead to
  // "save0006.sav". Four digits is a minimum width, so 9999 is followed by "save10000.sav".
  return prefix + QTK::FormatString("save%04lld", static_cast<long long>(greatest + 1)) + ".sav";
}

// The old save is moved aside rather than deleted first, so one complete copy exists at each step.
bool ReplaceSaveFile(const char* newPath, const char* path) {
  try {
    if (!FS::Exists(path)) {
      FS::Rename(newPath, path);
      return true;
    }
    const std::string aside = std::string(path) + ".old";
    // A copy left by an earlier call would occupy the name the old save is about to take.
    if (FS::Exists(aside.c_str())) FS::Delete(aside.c_str());
    FS::Rename(path, aside.c_str());
    try {
      FS::Rename(newPath, path);
    } catch (const FS::Exception&) {
      // Puts the old save back. If this rename throws too, the outer handler answers false and the
      // old save stays under its ".old" name.
      FS::Rename(aside.c_str(), path);
      return false;
    }
    try {
      FS::Delete(aside.c_str());
    } catch (const FS::Exception&) {
      // A leftover copy of the old save does no harm.
    }
  } catch (const FS::Exception&) {
    return false;
  }
  return true;
}

}  // namespace ZMB
