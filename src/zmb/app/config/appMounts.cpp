/*
 * Builds the global file system in layers and then hangs the user folders onto it.
 * CreateFileSystemLayers installs a mount-point file system, finds the packs through it while the
 * game folder is still its root, and then swaps that root for the layered data tree. MountFolder
 * later looks up the same mount-point object inside the installed one and adds path translators,
 * most of them leading through "write". The configuration flags choose between the developer and
 * the player layout, so RunEarlyStartup keeps a fixed order: layers, configuration, user folders.
 */
#include "zmb/app/config/appMounts.h"

#include <strings.h>

#include <algorithm>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/monitor/fsChangeMonitor.h"
#include "qtk/fs/multi/fsMulti.h"
#include "qtk/fs/pack/fsPack.h"
#include "qtk/fs/pool/fsPool.h"
#include "qtk/fs/util/fsFolderEnum.h"
#include "qtk/fs/wrap/fsWrap.h"
#include "qtk/sys/crMain.h"
#include "qtk/sys/log/crDebug.h"
#include "zmb/app/config/appConfig.h"
#include "zmb/app/config/appHost.h"
#include "zmb/obj/obStartupGlobals.h"


namespace ZMB {

std::vector<QTK::RCPtr<QTK::IBlock>> g_PreloadedPacks;
std::map<std::string, std::string>& g_WatchedFolders = QTK::g_WatchFolders;

namespace {

using QTK::RCPtr;

FileSystemParts MakeDefaultParts() {
  FileSystemParts parts;
  parts.createOSFileSystem = [] { return QTK::CreateOSFileSystem(); };
  parts.createDispatchFS = [] { return QTK::CreateDispatchFS(); };
  parts.createMultiFS = [] { return QTK::CreateMultiFS(); };
  parts.openPackFS = [](RCPtr<QTK::IBlock> file) {
    RCPtr<QTK::IFileSystem> pack = QTK::CreatePackFS(QTK::OpenBlockPool(file));
    // The root folder is read now, so that a damaged pack fails its mount rather
    // than a later read.
    RCPtr<QTK::FS::IEnum> root;
    pack->Enum(root, "");
    return pack;
  };
  parts.createDecompressFS = [](RCPtr<QTK::IFileSystem> inner) {
    RCPtr<QTK::IBlockDecompressFS> fs = QTK::CreateBlockDecompressFS(inner);
    QTK::RegisterStandardDecoders(*fs);
    // Wraps the same object again under its base interface; both pointers share one reference
    // count, so the file system outlives the local pointer.
    return RCPtr<QTK::IFileSystem>(fs.Get());
  };
  parts.createTransFS = [](const std::string& prefix, RCPtr<QTK::IFileSystem> inner) {
    return QTK::CreateTransFS(prefix, inner);
  };
  return parts;
}

// The folder without its trailing separators (the form Exists and CreatePath take).
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  // The loop stops at one character, so "/" stays "/" and an empty text stays empty; "a/b//"
  // becomes "a/b".
  return path;
}

// The folder two levels above the executable's folder, with its trailing '/'.
std::string BuildTreeFolder() {
  // The trailing separator has to go first, or the first round would cut only that.
  // "/opt/zmb/bin/linux/" becomes "/opt/zmb/bin/linux", then "/opt/zmb/bin", then "/opt/zmb", and
  // is returned as "/opt/zmb/".
  std::string folder = WithoutTrailingSlash(GetExecutableFolder());
  for (int level = 0; level < 2; ++level) {
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    // A slash at position 0 is the root itself and is kept, so a path with fewer than two levels
    // ends at "/" rather than at an empty text.
    folder.erase(slash == 0 ? 1 : slash);
  }
  return EnsureTrailingSlash(folder);
}

// The installed file system may be the decompressing wrapper, so the mount-point one is searched
// for inside it. Callers must expect null.
RCPtr<QTK::IDispatchFS> FindDispatchFS() {
  RCPtr<QTK::IFileSystem> global;
  QTK::FS::GetFileSystem(global);
  return QTK::FS::FindInnerFS<QTK::IDispatchFS>(global);
}

// Mounts the build tree's folder at the mount point when the data tree lacks it.
bool MountBuildTreeFallback(const char* mountPoint, const char* subfolder) {
  // The question goes through the global file system, so a copy in the game folder or in a pack
  // also counts, and success then means that nothing had to be mounted.
  if (QTK::FS::Exists(mountPoint)) return true;
  return MountFolder(BuildTreeFolder() + subfolder, mountPoint);
}

}  // namespace

FileSystemParts& GetFileSystemParts() {
  static FileSystemParts parts = MakeDefaultParts();
  return parts;
}

// Assigns into the existing object, so references from GetFileSystemParts stay valid and see the
// defaults.
void ResetFileSystemParts() { GetFileSystemParts() = MakeDefaultParts(); }

std::vector<std::string> CollectPackFolders() {
  static const char kPrefix[] = "-packs:";
  // Without the terminating zero this is 7, so "-PACKS:Mods/" yields "Mods/" and a bare "-packs:"
  // yields an empty text. Repeated arguments are all kept.
  const size_t length = sizeof kPrefix - 1;
  std::vector<std::string> folders;
  for (QTK::i32 i = 0; i < QTK::GetArgCount(); ++i) {
    const char* arg = QTK::GetArg(i);
    if (arg && ::strncasecmp(arg, kPrefix, length) == 0) folders.emplace_back(arg + length);
  }
  return folders;
}

// Lists and opens through the global file system, so FS::Init must have run and the root must be
// mounted. Layers go on top of those already added, which makes the order of calls the order of
// priority.
void MountPackFolder(const std::string& prefix, QTK::IMultiFS& dataTree, const std::string& folder) {
  const FileSystemParts& parts = GetFileSystemParts();
  if (!parts.openPackFS) return;
  std::vector<std::string> packs;
  try {
    packs = QTK::FS::ListFiles(folder.c_str(), (prefix + "*.tpk").c_str());
  } catch (const QTK::FS::Exception&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "error enumerating packfiles in %s", folder.c_str());
    return;
  }
  // Later layers are searched first, so the pack that sorts last overrides.
  std::sort(packs.begin(), packs.end());
  const QTK::u32 flags = QTK::FS::fRead | QTK::FS::fShareRead | QTK::FS::fShareWrite;
  for (const std::string& path : packs) {
    try {
      RCPtr<QTK::IBlock> file = QTK::FS::Open(path.c_str(), flags);
      // The whole path is searched, in exact letter case, so a folder name containing "preload"
      // selects the memory copy too.
      if (path.find("preload") != std::string::npos) {
        // Held in memory so that later reads cost no disk access.
        RCPtr<QTK::IBlock> copy = QTK::CreateMemBlock(256);
        QTK::CopyBlock(file, copy);
        // If opening the copy throws, the list below is not touched, so it holds only packs that
        // became layers.
        dataTree.AddLayer(parts.openPackFS(copy));
        g_PreloadedPacks.push_back(copy);
      } else {
        dataTree.AddLayer(parts.openPackFS(file));
      }
    } catch (const QTK::Exception&) {
      // A pack is outside input: a damaged one (whatever error its reader raises)
      // costs that pack only, never the start-up.
      QTK_LOG_ERROR(QTK::g_dcDebug, "could not mount pack file: %s", path.c_str());
    }
  }
}

// The operating-system and mount-point hooks are called without a test and must be set; the
// layered and decompressing ones may be empty. Without the layered one, the game folder simply
// stays the root.
void CreateFileSystemLayers(const std::vector<std::string>& extraPackFolders) {
  const FileSystemParts& parts = GetFileSystemParts();
  RCPtr<QTK::IDispatchFS> dispatch = parts.createDispatchFS();
  RCPtr<QTK::IMultiFS> dataTree = parts.createMultiFS ? parts.createMultiFS() : RCPtr<QTK::IMultiFS>();
  RCPtr<QTK::IFileSystem> os = parts.createOSFileSystem();

  // Points at the same object as dispatch, so mounts made through dispatch after FS::Init are
  // visible through the global file system.
  RCPtr<QTK::IFileSystem> global(dispatch.Get());
  if (parts.createDecompressFS) global = parts.createDecompressFS(global);

  // While the packs are found, the root is the game folder itself.
  dispatch->Mount(os, "");
  // Must come before the pack search, which opens its files through the global file system.
  QTK::FS::Init(global);

  if (dataTree) {
    // Lowest priority first: a file found in "Packs/" and in "Patches/" is read from "Patches/".
    // The language is asked for here, before RunEarlyStartup loads the configuration chain.
    MountPackFolder("", *dataTree, "Packs/");
    MountPackFolder(GetHostQueries().language(), *dataTree, "Local/");
    MountPackFolder("", *dataTree, "Patches/");
    for (const std::string& folder : extraPackFolders) MountPackFolder("", *dataTree, folder);

    dispatch->Unmount("");
    dataTree->AddLayer(os);  // the game folder overrides every pack
    dispatch->Mount(RCPtr<QTK::IFileSystem>(dataTree.Get()), "");
  }
  // Bypasses the data tree, so paths below "write" reach the disk even where a pack holds the same
  // name.
  dispatch->Mount(os, "write");
}

bool MountFolder(const std::string& target, const std::string& mountPoint) {
  try {
    // Two forms are needed: the existence test and path creation take the folder without its
    // separator, while the translator puts target unchanged in front of each path and so needs the
    // separator at its end.
    const std::string folder = WithoutTrailingSlash(target);
    if (!QTK::FS::Exists(folder.c_str())) QTK::FS::CreatePath(folder.c_str());
    RCPtr<QTK::IDispatchFS> dispatch = FindDispatchFS();
    const FileSystemParts& parts = GetFileSystemParts();
    if (!dispatch || !parts.createTransFS) QTK_THROW(QTK::FS::ExPathNotFound());
    dispatch->Mount(parts.createTransFS(target, RCPtr<QTK::IFileSystem>(dispatch.Get())), mountPoint.c_str());
    std::string osPath;
    // A folder without an operating-system path is still mounted, just not watched. Mounting the
    // same folder twice keeps the later mount point in the table.
    if (QTK::FS::GetOSPath(osPath, folder.c_str())) g_WatchedFolders[osPath] = mountPoint;
    return true;
  } catch (const QTK::FS::Exception&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Can't create path: %s", target.c_str());
    return false;
  }
}

// Both folders get a subfolder named after the title, except that "AppData" is the bare executable
// folder when exeFolder is set. A failure returns at once and leaves the earlier mounts in place.
bool MountPlayerFolders(bool exeFolder) {
  const HostQueries& host = GetHostQueries();
  const std::string title = host.appTitle();
  const std::string appData = exeFolder ? "write/" + GetExecutableFolder()
                                        : "write/" + EnsureTrailingSlash(host.appDataFolder()) + title + "/";
  if (!MountFolder(appData, "AppData")) return false;  // creates the folder first
  std::string pictures = host.picturesFolder();
  if (pictures.empty()) pictures = host.documentsFolder();
  // With neither a pictures nor a documents folder the text stays empty, so title "T" gives
  // "write/T/".
  if (!MountFolder("write/" + EnsureTrailingSlash(pictures) + title + "/", "MyDocuments")) return false;
  return MountBuildTreeFallback("Shaders/VNX", "VNX/Shaders/");
}

// Unlike the player layout, this adds no title, and "MyDocuments" lies inside the application-data
// folder as "Pictures/".
bool MountDeveloperFolders(bool exeFolder) {
  const HostQueries& host = GetHostQueries();
  const std::string appData =
      exeFolder ? "write/" + GetExecutableFolder() : "write/" + EnsureTrailingSlash(host.appDataFolder());
  if (!MountFolder(appData, "AppData")) return false;
  try {
    // Goes through the "AppData" mount made just above, so it cannot move before it.
    QTK::FS::CreatePath("AppData/Pictures");
  } catch (const QTK::FS::Exception&) {
    QTK_LOG_ERROR(QTK::g_dcDebug, "Can't create path: %s", "AppData/Pictures/");
    return false;
  }
  if (!MountFolder(appData + "Pictures/", "MyDocuments")) return false;
  return MountBuildTreeFallback("Shaders/VNX", "VNX/Shaders/");
}

// Reads configuration flags, so the configuration chain must be loaded first.
bool MountUserFolders() {
  g_Developer = GetConfigFlag("System", "Developer");
  const bool exeFolder = GetConfigFlag("System", "AppDataToExeFolder");
  return g_Developer ? MountDeveloperFolders(exeFolder) : MountPlayerFolders(exeFolder);
}

void MountScriptFolder() { MountBuildTreeFallback("Data/ZMB", "ZMB/Scripts/"); }

void UnmountFolders() {
  RCPtr<QTK::IDispatchFS> dispatch = FindDispatchFS();
  if (!dispatch) return;
  // An entry may well be absent: "Shaders/VNX", for one, is mounted only when the data tree lacks
  // it. Each unmount therefore has its own handler, and the loop goes on. The root is not listed
  // and stays mounted.
  static const char* const kMountPoints[] = {"AppData", "MyDocuments", "Data/ZMB", "AppData/CurrentUser",
                                             "write",   "Shaders/VNX"};
  for (const char* mountPoint : kMountPoints) {
    try {
      dispatch->Unmount(mountPoint);
    } catch (const QTK::FS::Exception&) {
      QTK_LOG_ERROR(QTK::g_dcDebug, "Can't unregister TransFS: %s (not mounted?)", mountPoint);
    }
  }
}

// Drops only this list's references; a block still referenced elsewhere stays in memory.
void ReleasePreloadedPacks() { g_PreloadedPacks.clear(); }

bool RunEarlyStartup(const std::string& appName) {
  // The start-up globals live in an object file of their own; naming one of them
  // here links them into every program that starts through this function.
  asm volatile("" : : "r"(&g_MaxGameTimeDelta));
  // The name comes first because the default title falls back to it, and the title becomes part of
  // the player folders.
  SetAppName(appName);
  CreateFileSystemLayers(CollectPackFolders());
  CheckConfigFilePresent();
  LoadConfigChain();
  return MountUserFolders();
}

}  // namespace ZMB
