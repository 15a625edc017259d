// Basics shared by every file system, block and listing: the open flags, the
// attribute bits, the ids of the named attributes, the exception family, the
// global file-system lock and the reference count that moves under it.
#pragma once
#include <atomic>
#include <string>

#include "qtk/sys/crException.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/crUtil.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {
namespace FS {

// Open flags (a bit set given to Open).
enum : u32 {
  fRead = 1,         // read access
  fWrite = 2,        // write access
  fCreate = 4,       // create; with fTruncate create or replace; alone the file must not exist
  fTruncate = 8,     // alone: the file must exist and is emptied
  fShareRead = 16,   // others may read the file while it is open
  fShareWrite = 32,  // others may write the file while it is open
  fRaw = 64,         // a decompressing file system hands out the stored bytes
};

// Attribute bits (GetAttributes of file systems and listings).
enum : u32 {
  aFolder = 1,
  aReadOnly = 2,
  aHidden = 4,
};

// The three named attributes any file system answers (see IFileSystem::GetAttribute).
inline StringId OSPathId() { return StringId("OSPath"); }
inline StringId CreationTimeId() { return StringId("CreationTime"); }
inline StringId ModificationTimeId() { return StringId("ModificationTime"); }

// ---------------------------------------------------------------------------
// Exceptions. They carry only the throw site of QTK::Exception; What() answers
// the class name without namespaces ("ExFileNotFound"), which is also how script
// functions name a file-system failure.

#define QTK_FS_DECLARE_EXCEPTION(Name, Base)                  \
  class Name : public Base {                                  \
   public:                                                    \
    std::string What() const override { return #Name; }       \
  }

// A file-system failure of no more specific kind.
class Exception : public ::QTK::Exception {
 public:
  std::string What() const override { return "Exception"; }
};
// Never thrown itself: the common base to catch for a missing entry.
QTK_FS_DECLARE_EXCEPTION(ExNotFound, Exception);
// The file does not exist.
QTK_FS_DECLARE_EXCEPTION(ExFileNotFound, ExNotFound);
// A folder on the way does not exist, or no mounted file system or layer holds the path.
QTK_FS_DECLARE_EXCEPTION(ExPathNotFound, ExNotFound);
// The drive or volume of an absolute path does not exist.
QTK_FS_DECLARE_EXCEPTION(ExVolumeNotFound, ExPathNotFound);
// Access refused, or a change asked of a file system that allows none.
QTK_FS_DECLARE_EXCEPTION(ExAccessDenied, Exception);
// The file is open elsewhere in a conflicting way.
QTK_FS_DECLARE_EXCEPTION(ExSharingViolation, Exception);
// The medium is write-protected, or a write to a block opened without write access.
QTK_FS_DECLARE_EXCEPTION(ExWriteProtect, Exception);
QTK_FS_DECLARE_EXCEPTION(ExDiskFull, Exception);
QTK_FS_DECLARE_EXCEPTION(ExTooManyOpenFiles, Exception);
QTK_FS_DECLARE_EXCEPTION(ExNotReady, Exception);
// The operating system reports the end of a listing as an error.
QTK_FS_DECLARE_EXCEPTION(ExNoMoreFiles, Exception);
// A name cannot be converted between encodings.
QTK_FS_DECLARE_EXCEPTION(ExNoUnicodeTranslation, Exception);

// ---------------------------------------------------------------------------
// The global file-system lock: one process-wide re-entrant critical section,
// created by FS::Init and deleted by FS::Done. While it does not exist nothing
// is locked. The pointer is atomic so that a count change on one thread reads
// it safely while another installs or removes it.
extern std::atomic<CriticalSection*> g_FSLock;

// Holds the global file-system lock (when it exists) for its scope; it leaves
// the very section it entered, also when an exception passes.
class ScopedLock {
 public:
  ScopedLock() : m_cs(g_FSLock.load(std::memory_order_acquire)) {
    if (m_cs) m_cs->Enter();
  }
  ~ScopedLock() {
    if (m_cs) m_cs->Leave();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection* m_cs;
};

}  // namespace FS

// Raised when a block over memory the caller owns is asked to change its size.
class ExMemBlockNotSizable : public Exception {
 public:
  std::string What() const override { return "ExMemBlockNotSizable"; }
};

// The reference count of open blocks, coded blocks and listings: AddRef and
// Release run under the global file-system lock (when it exists), so such an
// object may be taken on one thread and dropped on another. At zero the object
// is destroyed while the lock is still held. GetRefCount reads without the lock.
class CFSRefCounted : public CRefCounted {
 public:
  u32 AddRef() override {
    FS::ScopedLock lock;
    return CRefCounted::AddRef();
  }
  u32 Release() override {
    FS::ScopedLock lock;
    return CRefCounted::Release();
  }

 protected:
  CFSRefCounted() = default;
};

}  // namespace QTK
