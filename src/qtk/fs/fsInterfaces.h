// The contract of every file system, block and folder listing, the interfaces of
// the wrapping file systems, the sequential streams over blocks and the free
// functions of the global file system.
//
// Paths are zero-terminated UTF-8 strings of components separated by '/', relative
// to the root of the file system asked, folders named without a trailing '/'.
// Components and mount prefixes compare without regard to ASCII letter case.
// Every failure is an exception of the FS::Exception family (fsBase.h); no
// operation returns a null block or listing on failure.
#pragma once
#include <string>

#include "qtk/fs/fsBase.h"

namespace QTK {

// One open file (or memory, or coded content) as a random-access byte array.
// Offsets and counts are u32: a block holds at most 4 GiB - 1 bytes.
class IBlock : public virtual IRefCounted {
 public:
  // Copies exactly size bytes from the offset; a range outside the block throws.
  virtual void Read(u32 offset, void* buffer, u32 size) = 0;
  // Overwrites exactly size bytes at the offset; the range must lie within the
  // block (a block never grows by writing: SetSize first).
  virtual void Write(u32 offset, const void* data, u32 size) = 0;
  virtual u32 GetSize() = 0;
  // Grows (new bytes unspecified) or cuts the block.
  virtual void SetSize(u32 size) = 0;
  // Pushes written data to the medium.
  virtual void Flush() = 0;
  // Moves size bytes inside the block; the ranges may overlap. The default checks
  // both ranges (QTK::Exception when outside), then copies through a buffer of at
  // most 64 KiB with Read and Write, back to front when the source lies before
  // the destination.
  virtual void Move(u32 destination, u32 source, u32 size);
};

namespace FS {

// The listing of one folder; it stands on its first entry when created (an empty
// folder gives a listing that is invalid at once). One thread at a time.
class IEnum : public virtual IRefCounted {
 public:
  // True while the listing stands on an entry.
  virtual bool IsValid() = 0;
  // Advances; after the last entry IsValid turns false. Throws on an invalid listing.
  virtual void Next() = 0;
  // The entry's name (last component); valid until the next call. Throws when invalid.
  virtual const char* GetName() = 0;
  // The entry's path in the namespace of the file system that made the listing
  // (folder path, '/', name). Throws when invalid.
  virtual const char* GetPath() = 0;
  // The entry's attribute bits.
  virtual u32 GetAttributes() = 0;
};

}  // namespace FS

// A tree of files and folders addressed by path. Out parameters receive a new
// reference; RCPtr arguments are taken by value.
class IFileSystem : public virtual IRefCounted {
 public:
  // Opens the file as a block; never null (missing: ExFileNotFound or
  // ExPathNotFound; refused: ExAccessDenied, ExSharingViolation, ExWriteProtect).
  // A created or truncated file has size 0.
  virtual void Open(RCPtr<IBlock>& block, const char* path, u32 flags) = 0;
  // A listing of the folder's entries, positioned on the first.
  virtual void Enum(RCPtr<FS::IEnum>& listing, const char* folder) = 0;
  // True when a file or folder of that path exists.
  virtual bool Exists(const char* path) = 0;
  // The size in bytes of the file's content.
  virtual u32 GetSize(const char* path) = 0;
  // Deletes a file, or a folder that is empty.
  virtual void Delete(const char* path) = 0;
  // Renames or moves an entry within this file system.
  virtual void Rename(const char* oldPath, const char* newPath) = 0;
  virtual u32 GetAttributes(const char* path) = 0;
  // Sets and clears attribute bits (only aReadOnly and aHidden may be named;
  // others are refused with FS::Exception); a bit in both masks is cleared.
  virtual void SetAttributes(const char* path, u32 bitsToSet, u32 bitsToClear) = 0;
  // Creates the folder and every missing parent; an existing folder is no error.
  virtual void CreatePath(const char* folder) = 0;
  // No file system gives this a meaning: data-holding ones answer false, wrappers forward.
  virtual bool ReservedA(const char* path, u32 a, u32 b) = 0;
  // The named attribute as a new block, or null when the file system knows no such
  // value for the entry (an unknown id is no error). The out pointer is always set.
  virtual void GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id) = 0;
  // As ReservedA.
  virtual bool ReservedB(const char* path, u32 a, u32 b) = 0;
  // Stores a named attribute; true when stored (no file system of ours stores any).
  virtual bool SetAttribute(const char* path, StringId id, RCPtr<IBlock> value) = 0;
  // Writes pending state back to storage; a wrapper flushes what it wraps.
  virtual void Flush() = 0;
  // The file system this one wraps, or null.
  virtual void GetInnerFS(RCPtr<IFileSystem>& inner) = 0;

  // Other names under which callers know the two reserved operations.
  bool GetAttributeValue(const char* path, u32 a, u32 b) { return ReservedA(path, a, b); }
  bool SetAttributeValue(const char* path, u32 a, u32 b) { return ReservedB(path, a, b); }
};

// The mount-point file system: every operation goes to the file system mounted at
// the longest matching path prefix (whole components, without regard to case), with
// that prefix stripped; the empty prefix is the root mount and catches the rest.
class IDispatchFS : public IFileSystem {
 public:
  class Exception : public FS::Exception {
   public:
    std::string What() const override { return "Exception"; }
  };
  // A rename whose source and target lie on different mounted file systems.
  class ExRenameCrossFSs : public Exception {
   public:
    std::string What() const override { return "ExRenameCrossFSs"; }
  };

  // Adds a mount point; the path is kept exactly as given.
  virtual void Mount(RCPtr<IFileSystem> fs, const char* path) = 0;
  // Removes the first mount (in mounting order) of that path, compared without
  // regard to case; none: FS::ExPathNotFound.
  virtual void Unmount(const char* path) = 0;
};

// The layered file system: the most recently added layer that has a path serves it.
class IMultiFS : public IFileSystem {
 public:
  // Appends a layer; it becomes the one asked first. Twice lists it twice.
  virtual void AddLayer(RCPtr<IFileSystem> fs) = 0;
  // Removes the first entry that is this object; not listed: FS::ExPathNotFound.
  virtual void RemoveLayer(RCPtr<IFileSystem> fs) = 0;
};

// The path-translating file system (a fixed prefix before every path).
class ITransFS : public IFileSystem {};

// The statistics file system: counts and logs the accesses it forwards.
class IStatFS : public IFileSystem {
 public:
  virtual void GetReport(std::string& out) = 0;
  virtual void GetAccessLog(std::string& out) = 0;
  virtual void ListReadFiles(std::string& out) = 0;
  virtual void Reset() = 0;
};

// The decompressing file system: Open without fRaw and fWrite hands out a file
// whose first four bytes are a registered coder id decoded.
class IBlockDecompressFS : public IFileSystem {
 public:
  // Makes a block presenting the decoded bytes of the source.
  using DecoderFactory = void (*)(RCPtr<IBlock>& decoded, RCPtr<IBlock> source);
  // The type id is the four ASCII bytes of the id read as a little-endian u32;
  // registering an id again replaces its factory.
  virtual void RegisterDecoder(u32 typeId, DecoderFactory factory) = 0;
};

// Sequential reading of a block (see CreateReadStream).
class IReadStream : public virtual IRefCounted {
 public:
  // When at least size bytes remain, copies them, advances and answers true;
  // otherwise reads nothing, keeps the position and answers false.
  virtual bool Read(void* buffer, u32 size) = 0;
  // As Read without copying.
  virtual bool Skip(u32 size) = 0;
};

// Sequential, growing writing of a block (see CreateWriteStream).
class IWriteStream : public virtual IRefCounted {
 public:
  // Writes the bytes at the position and advances, growing the block when needed.
  virtual void Write(const void* data, u32 size) = 0;
  // As Write without writing: the bytes skipped are whatever the block holds.
  virtual void Skip(u32 size) = 0;
};

// ---------------------------------------------------------------------------
// The global file system and its free functions.
namespace FS {

// The global file system: null before Init and after Done.
extern RCPtr<IFileSystem> g_FileSystem;

// Installs fs as the global file system (releasing the previous one) and creates
// the global file-system lock when it does not exist yet.
void Init(RCPtr<IFileSystem> fs);
// Deletes the global file-system lock first, then releases the global file system.
void Done();
// The global file system as a new reference; null before Init.
void GetFileSystem(RCPtr<IFileSystem>& fs);

// Each of the following holds the global file-system lock (when it exists) for the
// whole call, also when it throws, and lets the file system's exceptions through.
// Before Init the path functions throw FS::ExPathNotFound (no file system holds
// any path) and Flush does nothing.
void Open(RCPtr<IBlock>& block, const char* path, u32 flags);
RCPtr<IBlock> Open(const char* path, u32 flags);
// False for a null or empty path and while no global file system is installed.
bool Exists(const char* path);
void Enum(RCPtr<IEnum>& listing, const char* folder);
RCPtr<IEnum> Enum(const char* folder);
void Delete(const char* path);
void Rename(const char* oldPath, const char* newPath);
void CreatePath(const char* folder);
u32 GetAttributes(const char* path);
void Flush();

// Without the free functions' lock: the global file system's GetAttribute (null
// before Init).
void GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id);
// The operating-system path of an engine path, read through its "OSPath" attribute.
// Before Init: out = path, true. A path without one: false, out unchanged.
bool GetOSPath(std::string& out, const char* path);

// Follows GetInnerFS from start until a file system is a T; null when the chain ends.
template <class T>
RCPtr<T> FindInnerFS(RCPtr<IFileSystem> start) {
  RCPtr<IFileSystem> fs = start;
  while (fs) {
    if (T* found = dynamic_cast<T*>(fs.Get())) return RCPtr<T>(found);
    RCPtr<IFileSystem> inner;
    fs->GetInnerFS(inner);
    fs = inner;
  }
  return RCPtr<T>();
}

}  // namespace FS
}  // namespace QTK
