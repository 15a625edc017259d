/*
 * Reads and writes whole files, deletes trees and checks folders, mostly through the blocks and
 * listings of the global file system. Failures are reported in two ways: the functions that return
 * bool turn exceptions into false, while WriteLinesToFile, DeleteTree and ReadTimeAttribute let
 * them reach the caller. The check for a real folder asks a newly created disk file system
 * instead, and IsFolderSynched builds on it before looking for the ".svn" folder globally.
 */
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "qtk/fs/blkMem.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/util/fsPathUtil.h"

namespace QTK {
namespace FS {

namespace {
// Whether an entry on disk is a symbolic link: a tree is deleted without following
// links out of it, the link itself is deleted.
bool IsSymbolicLink(const char* path) {
  // A path without an operating-system path counts as no link, so DeleteTree goes into it. The
  // test uses lstat because stat would follow the link and describe its target.
  std::string os;
  if (!FS::GetOSPath(os, path)) return false;
  struct stat st {};
  return ::lstat(os.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
}  // namespace

bool ReadWholeFile(const char* path, std::string& text) {
  try {
    RCPtr<IBlock> block = FS::Open(path, fRead | fShareRead);
    const u32 size = block->GetSize();
    // The extra byte holds the terminator that the C-string assignment needs; an empty file
    // therefore gives an empty text.
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    if (size) block->Read(0, buffer.data(), size);
    buffer[size] = 0;
    text.assign(buffer.data());  // as a C string: the text ends at the first NUL
    return true;
  } catch (const QTK::Exception&) {
    return false;
  }
}

bool WriteStringToFile(const char* path, const std::string& text) {
  try {
    RCPtr<IBlock> block = FS::Open(path, fWrite | fCreate | fTruncate);
    block->SetSize(static_cast<u32>(text.size()));
    if (!text.empty()) block->Write(0, text.data(), static_cast<u32>(text.size()));
    return true;
  } catch (const QTK::Exception&) {
    return false;
  }
}

void WriteLinesToFile(const char* path, const std::list<std::string>& lines) {
  RCPtr<IBlock> block = FS::Open(path, fWrite | fCreate | fTruncate);
  u32 offset = 0;
  for (const std::string& line : lines) {
    const std::string withEnd = line + "\r\n";
    // The block grows before each write, so the range written lies inside it. The lines "ab" and
    // "c" give sizes 4 and 7, written at offsets 0 and 4.
    block->SetSize(offset + static_cast<u32>(withEnd.size()));
    block->Write(offset, withEnd.data(), static_cast<u32>(withEnd.size()));
    offset += static_cast<u32>(withEnd.size());
  }
}

void DeleteTree(const char* folder) {
  {
    RCPtr<IEnum> listing = FS::Enum(folder);
    // Entries are collected first, so that deleting never disturbs the listing.
    std::vector<std::pair<std::string, bool>> entries;
    for (; listing->IsValid(); listing->Next()) {
      entries.emplace_back(listing->GetPath(), (listing->GetAttributes() & aFolder) != 0);
    }
    listing = nullptr;
    for (const auto& entry : entries) {
      // A link to a folder can carry the folder attribute too; it takes the other branch, where
      // only the link goes and its target's content stays.
      if (entry.second && !IsSymbolicLink(entry.first.c_str())) {
        DeleteTree(entry.first.c_str());
      } else {
        FS::Delete(entry.first.c_str());
      }
    }
  }
  // The folder goes last, once its entries are gone. An exception from an entry leaves the loop
  // early, so the folder and the remaining entries stay.
  FS::Delete(folder);
}

void ReadTimeAttribute(const char* path, u8 time[16]) {
  RCPtr<IBlock> value;
  FS::GetAttribute(value, path, CreationTimeId());
  // A missing value or one of another size leaves the array untouched, so the caller has to preset
  // it to notice that.
  if (value && value->GetSize() == 16) value->Read(0, time, 16);
}

}  // namespace FS

bool IsFolderUnpacked(const char* folder) {
  try {
    RCPtr<IFileSystem> disk = CreateOSFileSystem();
    return disk->Exists(folder) && (disk->GetAttributes(folder) & FS::aFolder);
  } catch (...) {
    return false;
  }
}

bool IsFolderSynched(const char* folder) {
  try {
    if (!IsFolderUnpacked(folder)) return false;
    const std::string svn = std::string(folder ? folder : "") + "/.svn";
    return FS::Exists(svn.c_str()) && (FS::GetAttributes(svn.c_str()) & FS::aFolder);
  } catch (...) {
    return false;
  }
}

}  // namespace QTK
