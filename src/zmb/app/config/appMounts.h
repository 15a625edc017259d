// The global file system as the program assembles it at start-up: a decompressing
// file system over the mount-point file system, whose root is the data tree (the
// game folder over the pack files) and whose other mount points are the raw
// operating-system file system ("write") and the user folders.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"

namespace ZMB {

// The building blocks the layers are made of. Each is a hook so that the
// start-up can be assembled from any implementation (tests put doubles in).
struct FileSystemParts {
  // The operating-system file system.
  std::function<QTK::RCPtr<QTK::IFileSystem>()> createOSFileSystem;
  // A new mount-point file system.
  std::function<QTK::RCPtr<QTK::IDispatchFS>()> createDispatchFS;
  // A new, empty layered file system; unset: the data tree is the game folder
  // alone and no pack file is mounted.
  std::function<QTK::RCPtr<QTK::IMultiFS>()> createMultiFS;
  // A decompressing file system over the inner one with the "LZSS", "LZIS" and
  // "ZLIB" decoders registered in that order; unset: files are read as stored.
  std::function<QTK::RCPtr<QTK::IFileSystem>(QTK::RCPtr<QTK::IFileSystem> inner)> createDecompressFS;
  // A pack file system over a block pool opened on the block; throws
  // QTK::FS::Exception kinds for a damaged pack. Unset: no pack file is mounted.
  std::function<QTK::RCPtr<QTK::IFileSystem>(QTK::RCPtr<QTK::IBlock> pack)> openPackFS;
  // A file system that puts the prefix in front of every path of the inner one.
  std::function<QTK::RCPtr<QTK::IFileSystem>(const std::string& prefix, QTK::RCPtr<QTK::IFileSystem> inner)>
      createTransFS;
};

// The process-wide parts, set to the implementations this build has.
FileSystemParts& GetFileSystemParts();
void ResetFileSystemParts();

// Memory copies of the preloaded packs (paths containing "preload"), in load order.
extern std::vector<QTK::RCPtr<QTK::IBlock>> g_PreloadedPacks;
// Operating-system folder (absolute) -> engine mount point of every folder mount.
// It is the file-change monitor's own table (QTK::g_WatchFolders).
extern std::map<std::string, std::string>& g_WatchedFolders;

// Builds the layers and installs the global file system. The extra pack folders
// are those of the "-packs:" arguments in command-line order. Afterwards the
// root is the data tree, searched in this order: the game folder (the working
// folder), the packs of the extra folders (last folder first), of "Patches/",
// of "Local/" whose names begin with the language name, of "Packs/"; inside a
// folder the pack whose path sorts last comes first. "write" is the
// operating-system file system.
void CreateFileSystemLayers(const std::vector<std::string>& extraPackFolders);
// The folder texts of the "-packs:" arguments (prefix in any letter case).
std::vector<std::string> CollectPackFolders();

// Adds every prefix + "*.tpk" pack of the folder as a layer, in ascending byte
// order of their paths; errors are logged and skip the folder or the pack.
void MountPackFolder(const std::string& prefix, QTK::IMultiFS& dataTree, const std::string& folder);

// Mounts a path-translating file system from the mount point onto the target
// (creating the target first) and records the target's operating-system folder
// in g_WatchedFolders; false (logged) on a file-system error.
bool MountFolder(const std::string& target, const std::string& mountPoint);

// Sets g_Developer from [System] Developer and runs the developer or the player
// layout with [System] AppDataToExeFolder; true when every mount succeeded.
bool MountUserFolders();
bool MountPlayerFolders(bool exeFolder);
bool MountDeveloperFolders(bool exeFolder);
// "Data/ZMB" onto the build tree's scripts when the data tree has none.
void MountScriptFolder();

// Unmounts "AppData", "MyDocuments", "Data/ZMB", "AppData/CurrentUser", "write"
// and "Shaders/VNX", logging each that is not mounted.
void UnmountFolders();
void ReleasePreloadedPacks();

// What Init does before the script state exists: the layers, the warning about
// a missing "config.ini", the first configuration chain and the user folders.
// Returns MountUserFolders's result.
bool RunEarlyStartup(const std::string& appName);

}  // namespace ZMB
