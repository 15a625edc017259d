// The mount-point file system.
#include "qtk/fs/fsDispatch.h"

#include <cstring>

namespace QTK {

namespace {

// Sends each path operation to one of several file systems by matching the start of the path
// against a list of mounts. An operation takes the global lock, then a Call, then asks Find, which
// yields the target, the remaining path and the length it stripped. A missing target or a missing
// remainder is answered or thrown here; anything else is forwarded. Listings come back wrapped, so
// that their paths regain the stripped part. Mount and Unmount edit the same list under the same
// lock.
const char* NonNull(const char* path) { return path ? path : ""; }

// Bytes outside A to Z pass unchanged, so multi-byte UTF-8 characters must match exactly and
// folding never alters a length.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Does not look for a terminator: both strings must hold at least length bytes, which Find and
// Unmount check by comparing lengths first.
bool EqualNoCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Listing through a mount.

CDispatchFS::CEnum::CEnum(std::string prefix, RCPtr<FS::IEnum> inner)
    : m_path(std::move(prefix)), m_prefixLength(static_cast<u32>(m_path.size())),
      m_inner(std::move(inner)) {}

// Entries come from the inner listing alone; other mounts that lie below the folder are not added.
bool CDispatchFS::CEnum::IsValid() { return m_inner->IsValid(); }
void CDispatchFS::CEnum::Next() { m_inner->Next(); }
const char* CDispatchFS::CEnum::GetName() { return m_inner->GetName(); }
u32 CDispatchFS::CEnum::GetAttributes() { return m_inner->GetAttributes(); }

const char* CDispatchFS::CEnum::GetPath() {
  const char* inner = m_inner->GetPath();
  // Cuts off the path of the previous call but keeps the prefix. With the prefix "data/" the
  // length is 5, so each inner path is appended behind those 5 characters. The returned pointer
  // holds until the next GetPath.
  m_path.resize(m_prefixLength);
  m_path += inner;
  return m_path.c_str();
}

// ---------------------------------------------------------------------------
// Lookup.

CDispatchFS::Lookup CDispatchFS::Find(const char* path) {
  path = NonNull(path);
  const size_t length = std::strlen(path);
  FS::ScopedLock lock;
  const MountEntry* best = nullptr;
  // Starts below zero so that a root mount, whose length is 0, can still be chosen when nothing
  // longer matches.
  long bestLength = -1;
  for (const MountEntry& entry : m_mounts) {
    const size_t m = entry.path.size();
    // Only a strictly longer mount replaces the best one, so among equal paths the earliest entry
    // wins.
    if (static_cast<long>(m) <= bestLength) continue;
    // The character after the match must be '/' or the end. Mount "data" takes "data/a.txt"
    // because path[4] is '/', but not "database", where path[4] is 'b'.
    if (m == 0 || ((m == length || (m < length && path[m] == '/')) &&
                   EqualNoCase(path, entry.path.data(), m))) {
      best = &entry;
      bestLength = static_cast<long>(m);
    }
  }
  Lookup result;
  if (!best) return result;
  // Points at the file system, not at the entry, so a mount added during the forwarded call may
  // reallocate the list without harming the result.
  result.fs = best->fs.Get();
  result.mountLength = static_cast<size_t>(bestLength);
  // With mounts "data" and "data/maps", the path "data/maps/a.txt" gives mountLength 9 and rest
  // "a.txt", one past the separator. "data/maps" alone gives a null rest, and so does an empty
  // path on the root mount. The rest points into the caller's string and lives no longer than it.
  if (result.mountLength == length)
    result.rest = nullptr;
  else if (result.mountLength == 0)
    result.rest = path;
  else
    result.rest = path + result.mountLength + 1;
  return result;
}

// ---------------------------------------------------------------------------
// The file-system operations. Each holds the global file-system lock for the whole
// call (it is re-entrant, so the free functions pay only a re-entry), which keeps
// other threads' mount changes out; a Call marks it busy, so that an unmount on
// the same thread only retires the file system until the outermost call ends.

class CDispatchFS::Call {
 public:
  explicit Call(CDispatchFS& fs) : m_fs(fs) { ++m_fs.m_busy; }
  ~Call() {
    // Every operation declares its Call after its ScopedLock, so this runs first and the retired
    // file systems are released while the lock is still held.
    if (--m_fs.m_busy == 0 && !m_fs.m_retired.empty()) m_fs.m_retired.clear();
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  CDispatchFS& m_fs;
};

void CDispatchFS::Open(RCPtr<IBlock>& block, const char* path, u32 flags) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup at = Find(path);
  if (!at.fs) QTK_THROW(FS::ExPathNotFound());
  // A mount point is a folder, so it cannot be opened as a file.
  if (!at.rest) QTK_THROW(FS::ExFileNotFound());
  at.fs->Open(block, at.rest, flags);
}

void CDispatchFS::Enum(RCPtr<FS::IEnum>& listing, const char* folder) {
  FS::ScopedLock lock;
  Call call(*this);
  folder = NonNull(folder);
  Lookup at = Find(folder);
  if (!at.fs) QTK_THROW(FS::ExPathNotFound());
  RCPtr<FS::IEnum> inner;
  // The mount point itself is the root of the inner file system, which is named by the empty path.
  at.fs->Enum(inner, at.rest ? at.rest : "");
  // The caller's spelling of the mount part, then '/' unless it is empty.
  std::string prefix(folder, at.mountLength);
  // For a mount "Data" and the folder "DATA/maps" the prefix becomes "DATA/", and an inner path
  // "maps/a.txt" is listed as "DATA/maps/a.txt".
  if (!prefix.empty()) prefix += '/';
  listing = new CEnum(std::move(prefix), inner);
}

bool CDispatchFS::Exists(const char* path) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup at = Find(path);
  if (!at.fs || !at.rest) return false;
  return at.fs->Exists(at.rest);
}

u32 CDispatchFS::GetSize(const char* path) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup at = Find(path);
  if (!at.fs) QTK_THROW(FS::ExPathNotFound());
  if (!at.rest) QTK_THROW(FS::ExFileNotFound());
  return at.fs->GetSize(at.rest);
}

void CDispatchFS::Delete(const char* path) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup at = Find(path);
  if (!at.fs) QTK_THROW(FS::ExPathNotFound());
  if (!at.rest) QTK_THROW(FS::ExFileNotFound());
  at.fs->Delete(at.rest);
}

// Both paths are looked up before anything is forwarded, so a failed check leaves both names
// untouched.
void CDispatchFS::Rename(const char* oldPath, const char* newPath) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup from = Find(oldPath);
  Lookup to = Find(newPath);
  if (!from.fs || !to.fs) QTK_THROW(FS::ExPathNotFound());
  // Two mounts of one object are one file system.
  if (from.fs != to.fs) QTK_THROW(ExRenameCrossFSs());
  if (!from.rest || !to.rest) QTK_THROW(FS::ExPathNotFound());
  from.fs->Rename(from.rest, to.rest);
}

u32 CDispatchFS::GetAttributes(const char* path) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup at = Find(path);
  if (!at.fs) QTK_THROW(FS::ExPathNotFound());
  if (!at.rest) return FS::aFolder;
  return at.fs->GetAttributes(at.rest);
}

void CDispatchFS::SetAttributes(const char* path, u32 bitsToSet, u32 bitsToClear) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup at = Find(path);
  if (!at.fs) QTK_THROW(FS::ExPathNotFound());
  // Setting aReadOnly gives (2 | 1) = 3, which is not aFolder, and is refused. Setting and
  // clearing it together gives 3 & ~2 = 1 and is accepted, since clearing wins.
  if (!at.rest) {
    // A mount point is a plain folder and stays one.
    if (((bitsToSet | FS::aFolder) & ~bitsToClear) == FS::aFolder) return;
    QTK_THROW(FS::ExAccessDenied());
  }
  at.fs->SetAttributes(at.rest, bitsToSet, bitsToClear);
}

void CDispatchFS::CreatePath(const char* folder) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup at = Find(folder);
  if (!at.fs) QTK_THROW(FS::ExPathNotFound());
  if (!at.rest) QTK_THROW(FS::ExAccessDenied());
  at.fs->CreatePath(at.rest);
}

bool CDispatchFS::ReservedA(const char* path, u32 a, u32 b) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup at = Find(path);
  if (!at.fs) QTK_THROW(FS::ExPathNotFound());
  if (!at.rest) QTK_THROW(FS::ExFileNotFound());
  return at.fs->ReservedA(at.rest, a, b);
}

void CDispatchFS::GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup at = Find(path);
  if (!at.fs) QTK_THROW(FS::ExPathNotFound());
  if (!at.rest) QTK_THROW(FS::ExFileNotFound());
  at.fs->GetAttribute(value, at.rest, id);
}

bool CDispatchFS::ReservedB(const char* path, u32 a, u32 b) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup at = Find(path);
  if (!at.fs) QTK_THROW(FS::ExPathNotFound());
  if (!at.rest) QTK_THROW(FS::ExFileNotFound());
  return at.fs->ReservedB(at.rest, a, b);
}

bool CDispatchFS::SetAttribute(const char* path, StringId id, RCPtr<IBlock> value) {
  FS::ScopedLock lock;
  Call call(*this);
  Lookup at = Find(path);
  if (!at.fs) QTK_THROW(FS::ExPathNotFound());
  if (!at.rest) QTK_THROW(FS::ExFileNotFound());
  return at.fs->SetAttribute(at.rest, id, std::move(value));
}

void CDispatchFS::Flush() {
  FS::ScopedLock lock;
  Call call(*this);
  // A mounted file system that flushes back through the global one ends here.
  if (m_flushing) return;
  m_flushing = true;
  // Clears the flag on every way out; if it stayed set after an exception, all later flushes would
  // return at once.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{m_flushing};
  // A copy, so that a flush that changes the mounts does not disturb the walk.
  std::vector<RCPtr<IFileSystem>> order;
  order.reserve(m_mounts.size());
  for (const MountEntry& entry : m_mounts) order.push_back(entry.fs);
  // Runs in mounting order. An exception ends the walk, leaving the later file systems unflushed.
  for (const RCPtr<IFileSystem>& fs : order) fs->Flush();
}

// There is no single wrapped file system to name, so a FindInnerFS walk ends here.
void CDispatchFS::GetInnerFS(RCPtr<IFileSystem>& inner) { inner.Release(); }

void CDispatchFS::Mount(RCPtr<IFileSystem> fs, const char* path) {
  // Refusing null here lets the operations read a null Lookup::fs as "no mount covers the path".
  if (!fs) QTK_THROW(FS::Exception());
  FS::ScopedLock lock;
  m_mounts.push_back(MountEntry{NonNull(path), std::move(fs)});
}

void CDispatchFS::Unmount(const char* path) {
  path = NonNull(path);
  const size_t length = std::strlen(path);
  // The file system's count is plain: it drops under the lock like every change.
  FS::ScopedLock lock;
  for (auto it = m_mounts.begin(); it != m_mounts.end(); ++it) {
    if (it->path.size() == length && EqualNoCase(it->path.data(), path, length)) {
      // Keeps the reference alive, because the file system being unmounted may be the one whose
      // method is still running further up the stack.
      if (m_busy) m_retired.push_back(std::move(it->fs));
      // Only this entry goes; a later mount of the same path now takes over its lookups.
      m_mounts.erase(it);
      return;
    }
  }
  QTK_THROW(FS::ExPathNotFound());
}

size_t CDispatchFS::GetMountCount() {
  FS::ScopedLock lock;
  return m_mounts.size();
}

void CreateDispatchFS(RCPtr<IDispatchFS>& fs) { fs = new CDispatchFS(); }

RCPtr<IDispatchFS> CreateDispatchFS() {
  RCPtr<IDispatchFS> fs;
  CreateDispatchFS(fs);
  return fs;
}

}  // namespace QTK
