// The global file system, its lock and the free functions that reach it.
#include <vector>

#include "qtk/fs/fsInterfaces.h"

namespace QTK::FS {

// Holds the one file system and the one lock that the whole process shares, and offers free
// functions over them. Most of these enter the lock, replace a null path by an empty one and
// forward to the installed object. Init must come first for paths to resolve, and Done takes both
// away again.
std::atomic<CriticalSection*> g_FSLock{nullptr};
RCPtr<IFileSystem> g_FileSystem;

namespace {

const char* NonNull(const char* path) { return path ? path : ""; }

// The global file system; before Init a path has no file system to go to.
IFileSystem& Installed() {
  // Also keeps the callers from dereferencing a null pointer.
  if (!g_FileSystem) QTK_THROW(ExPathNotFound());
  return *g_FileSystem;
}

}  // namespace

void Init(RCPtr<IFileSystem> fs) {
  g_FileSystem = fs;
  // A second Init keeps the existing lock: another thread may be inside it.
  if (!g_FSLock.load(std::memory_order_acquire)) {
    auto* cs = new CriticalSection();
    // The section is initialised before the release store publishes it, so a thread that loads the
    // pointer with acquire finds it ready to enter.
    cs->Init();
    g_FSLock.store(cs, std::memory_order_release);
  }
}

void Done() {
  // The exchange hands the section to one caller only, so a repeated Done finds null and does not
  // delete it twice.
  CriticalSection* cs = g_FSLock.exchange(nullptr, std::memory_order_acq_rel);
  if (cs) {
    cs->Delete();
    delete cs;
  }
  g_FileSystem.Release();
}

void GetFileSystem(RCPtr<IFileSystem>& fs) { fs = g_FileSystem; }

void Open(RCPtr<IBlock>& block, const char* path, u32 flags) {
  ScopedLock lock;
  Installed().Open(block, NonNull(path), flags);
}

RCPtr<IBlock> Open(const char* path, u32 flags) {
  RCPtr<IBlock> block;
  Open(block, path, flags);
  return block;
}

bool Exists(const char* path) {
  // Answered before the lock is taken, so an empty path never reaches the root mount.
  if (!path || !*path) return false;
  ScopedLock lock;
  if (!g_FileSystem) return false;
  return g_FileSystem->Exists(path);
}

void Enum(RCPtr<IEnum>& listing, const char* folder) {
  ScopedLock lock;
  Installed().Enum(listing, NonNull(folder));
}

RCPtr<IEnum> Enum(const char* folder) {
  RCPtr<IEnum> listing;
  Enum(listing, folder);
  return listing;
}

void Delete(const char* path) {
  ScopedLock lock;
  Installed().Delete(NonNull(path));
}

void Rename(const char* oldPath, const char* newPath) {
  ScopedLock lock;
  Installed().Rename(NonNull(oldPath), NonNull(newPath));
}

void CreatePath(const char* folder) {
  ScopedLock lock;
  Installed().CreatePath(NonNull(folder));
}

u32 GetAttributes(const char* path) {
  ScopedLock lock;
  return Installed().GetAttributes(NonNull(path));
}

void Flush() {
  ScopedLock lock;
  if (g_FileSystem) g_FileSystem->Flush();
}

void GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id) {
  // Clears the caller's old value first, so that null comes back when no file system is installed.
  value.Release();
  // This extra reference keeps the object alive until the call returns, even if g_FileSystem is
  // replaced during it.
  RCPtr<IFileSystem> fs = g_FileSystem;
  if (fs) fs->GetAttribute(value, NonNull(path), id);
}

bool GetOSPath(std::string& out, const char* path) {
  if (!g_FileSystem) {
    out = NonNull(path);
    return true;
  }
  RCPtr<IBlock> value;
  GetAttribute(value, path, OSPathId());
  if (!value) return false;
  // The length comes from the block's size, not from a terminator: a block of 12 bytes gives a
  // string of 12.
  std::vector<char> text(value->GetSize());
  if (!text.empty()) value->Read(0, text.data(), static_cast<u32>(text.size()));
  // Assigned only after the read has succeeded, so an exception leaves out as it was.
  out.assign(text.begin(), text.end());
  return true;
}

}  // namespace QTK::FS
