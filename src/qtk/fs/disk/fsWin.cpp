/*
 * Implements the file system interface on POSIX calls while keeping Windows rules for paths and
 * sharing. A caller's path is checked and converted by ToOSPath, matched to the names on disk by
 * Platform::ResolveCase, and then handed to the system. Failed calls mostly go through ThrowErrno,
 * which picks the exception from errno. Open wraps its descriptor in a DiskBlock, which serves
 * reads and writes at explicit offsets, while Enum returns a listing already read into memory.
 * Operations that add, remove or rename entries call Platform::ForgetFolder for the parent folder
 * afterwards.
 */
#include "qtk/fs/disk/fsWin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/files/CaseFold.h"
#include "platform/files/ShareTable.h"
#include "qtk/fs/blkMem.h"

namespace QTK {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The word must be given in lower case, since only the characters of s are folded. A string that
// ends before the word does is no match.
bool StartsWithNoCase(const std::string& s, size_t from, const char* word) {
  for (size_t i = 0; word[i]; ++i) {
    if (from + i >= s.size() || LowerAscii(s[from + i]) != word[i]) return false;
  }
  return true;
}

// The folder that holds a path on disk ("" for the current folder).
std::string ParentOf(const std::string& osPath) {
  // "a/b" gives "a", "/a" gives "/" and a bare "a" gives the empty string, which FolderExists and
  // DiskEnum take as the current folder.
  const size_t slash = osPath.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return osPath.substr(0, slash);
}

bool FolderExists(const std::string& osPath) {
  struct stat st {};
  return ::stat(osPath.empty() ? "." : osPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Turns an operating-system error into the file-system exception family. A
// missing entry is a missing file when its folder exists, else a missing path.
[[noreturn]] void ThrowErrno(int error, const std::string& osPath) {
  // The error arrives as a copy, so the stat inside FolderExists may overwrite errno without
  // changing which case is taken.
  switch (error) {
    case ENOENT:
      if (FolderExists(ParentOf(osPath))) QTK_THROW(FS::ExFileNotFound());
      QTK_THROW(FS::ExPathNotFound());
    case ENOTDIR:
      QTK_THROW(FS::ExPathNotFound());
    case EMFILE:
    case ENFILE:
      QTK_THROW(FS::ExTooManyOpenFiles());
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF:
      // EBADF is also what the system answers when a descriptor is not open for the kind of
      // transfer asked, hence its place among the denied accesses.
      QTK_THROW(FS::ExAccessDenied());
    case EBUSY:
    case ETXTBSY:
      QTK_THROW(FS::ExSharingViolation());
    case EROFS:
      QTK_THROW(FS::ExWriteProtect());
    case ENOSPC:
    case EDQUOT:
      QTK_THROW(FS::ExDiskFull());
    case ENXIO:
    case ENODEV:
      QTK_THROW(FS::ExNotReady());
    case EILSEQ:
      QTK_THROW(FS::ExNoUnicodeTranslation());
    default:
      QTK_THROW(FS::Exception());
  }
}

// The one lock every block of the second variant transfers under.
std::mutex g_sharedBlockLock;

// Owns one open descriptor and closes it when destroyed. Transfers go through pread and pwrite,
// which leave the descriptor's file position alone, and the size is asked of the system each time
// instead of being remembered.
class DiskBlock : public IBlock, public CFSRefCounted {
 public:
  DiskBlock(int fd, u32 flags, bool sharedLock) : m_fd(fd), m_flags(flags), m_sharedLock(sharedLock) {}
  // The descriptor came from Platform::OpenShared, so it goes back through the matching close and
  // not through a plain one.
  ~DiskBlock() override { Platform::CloseShared(m_fd); }

  void Read(u32 offset, void* buffer, u32 count) override {
    CheckRange(offset, count);
    // Blocks opened for reading alone carry the offset in every request, so any
    // number of threads read them at once; the others keep transfers in order.
    if (!m_sharedLock && (m_flags & ~(FS::fRead | FS::fShareRead)) == 0) {
      ReadAll(offset, buffer, count);
    } else {
      // Any flag besides fRead and fShareRead leads here, as does the shared-lock variant. The
      // transfer then cannot overlap a Write or SetSize that holds the same lock.
      std::lock_guard<std::mutex> guard(Lock());
      ReadAll(offset, buffer, count);
    }
  }

  void Write(u32 offset, const void* data, u32 count) override {
    // A write must lie within the current size, so it never extends the file; callers enlarge it
    // with SetSize first. The range is tested before the right to write.
    CheckRange(offset, count);
    if (!IsWritable()) QTK_THROW(FS::ExWriteProtect());
    std::lock_guard<std::mutex> guard(Lock());
    const u8* p = static_cast<const u8*>(data);
    u32 done = 0;
    while (done < count) {
      // pwrite may take fewer bytes than offered, so the loop goes on from done. The offset is
      // widened before the addition so that the sum is not made in 32 bits.
      const ssize_t n = ::pwrite(m_fd, p + done, count - done, static_cast<off_t>(offset) + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowErrno(errno, std::string());
      }
      // Without progress the loop would never end.
      if (n == 0) QTK_THROW(FS::Exception());
      done += static_cast<u32>(n);
    }
  }

  u32 GetSize() override {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) ThrowErrno(errno, std::string());
    return static_cast<u32>(static_cast<u64>(st.st_size));
  }

  void SetSize(u32 size) override {
    if (!IsWritable()) QTK_THROW(FS::ExWriteProtect());
    std::lock_guard<std::mutex> guard(Lock());
    // Growing the file this way fills the new part with zero bytes; shrinking drops the tail.
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) ThrowErrno(errno, std::string());
  }

  void Flush() override {
    if (!IsWritable()) return;
    std::lock_guard<std::mutex> guard(Lock());
    // EINVAL is the answer for a descriptor that does not support syncing, and a flush has nothing
    // to do there.
    if (::fdatasync(m_fd) != 0 && errno != EINVAL) ThrowErrno(errno, std::string());
  }

 private:
  // Sharing for writing counts as well, so either flag lets Write, SetSize and Flush go on to the
  // system.
  bool IsWritable() const { return (m_flags & (FS::fWrite | FS::fShareWrite)) != 0; }
  // Blocks of the second variant all wait on one mutex, even for different files; the others wait
  // only on their own.
  std::mutex& Lock() { return m_sharedLock ? g_sharedBlockLock : m_lock; }

  void CheckRange(u32 offset, u32 count) {
    const u32 size = GetSize();
    // With size 100, offset 90 and count 20 fail because 90 is above 80, while offset 100 with
    // count 0 passes. Testing count against size first keeps the subtraction from wrapping.
    if (offset > size || count > size || offset > size - count) QTK_THROW(FS::Exception());
  }

  void ReadAll(u32 offset, void* buffer, u32 count) {
    u8* p = static_cast<u8*>(buffer);
    u32 done = 0;
    while (done < count) {
      const ssize_t n = ::pread(m_fd, p + done, count - done, static_cast<off_t>(offset) + done);
      if (n < 0) {
        // A signal interrupted the call before any byte moved, so the same request is made again.
        if (errno == EINTR) continue;
        QTK_THROW(FS::Exception());
      }
      if (n == 0) QTK_THROW(FS::Exception());  // fewer bytes than asked for
      done += static_cast<u32>(n);
    }
  }

  int m_fd;
  u32 m_flags;
  bool m_sharedLock;
  std::mutex m_lock;
};

// Read-only means that neither owner, group nor others may write; it does not say whether this
// process may. The name must be the bare last component, since a leading dot in it decides
// aHidden.
u32 AttributesOf(const struct stat& st, const std::string& name) {
  u32 bits = 0;
  if (S_ISDIR(st.st_mode)) bits |= FS::aFolder;
  if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) bits |= FS::aReadOnly;
  if (!name.empty() && name[0] == '.') bits |= FS::aHidden;
  return bits;
}

std::string LastComponent(const std::string& osPath) {
  const size_t slash = osPath.find_last_of('/');
  return slash == std::string::npos ? osPath : osPath.substr(slash + 1);
}

// A folder listing, read whole when it is made and sorted by name without regard
// to case (the order the original platform's disks list in). Names that begin
// with a dot are left out: the folder itself, its parent, hidden files and
// version-control folders.
class DiskEnum : public FS::IEnum, public CFSRefCounted {
 public:
  DiskEnum(const std::string& folder, const std::string& osFolder) : m_osFolder(osFolder) {
    // The prefix keeps the caller's spelling for GetPath, while m_osFolder is the resolved folder
    // used for stat. Folder "Data" with entry "a.txt" gives "Data/a.txt"; an empty folder gives
    // "a.txt".
    m_prefix = folder;
    if (!m_prefix.empty() && m_prefix.back() != '/') m_prefix += '/';
    DIR* dir = ::opendir(osFolder.empty() ? "." : osFolder.c_str());
    if (!dir) {
      // Handled here because ThrowErrno would report a missing file whenever the parent folder
      // exists, and a missing folder should be a missing path.
      if (errno == ENOENT || errno == ENOTDIR) QTK_THROW(FS::ExPathNotFound());
      ThrowErrno(errno, osFolder);
    }
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      m_names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(m_names.begin(), m_names.end(), [](const std::string& a, const std::string& b) {
      const int c = ::strcasecmp(a.c_str(), b.c_str());
      // Names that differ only in case are ordered by their bytes, so "README" comes before
      // "readme" whatever order readdir gave.
      return c != 0 ? c < 0 : a < b;
    });
  }

  bool IsValid() override { return m_index < m_names.size(); }
  void Next() override {
    if (!IsValid()) QTK_THROW(FS::Exception());
    ++m_index;
    // The attributes are cached for the current entry alone and must be asked again after a move.
    m_attributesKnown = false;
  }
  const char* GetName() override {
    if (!IsValid()) QTK_THROW(FS::Exception());
    return m_names[m_index].c_str();
  }
  const char* GetPath() override {
    if (!IsValid()) QTK_THROW(FS::Exception());
    // The pointer handed out refers to this member, so the next GetPath call invalidates it.
    m_path = m_prefix + m_names[m_index];
    return m_path.c_str();
  }
  u32 GetAttributes() override {
    // Past the end this answers 0, where GetName and GetPath throw.
    if (!IsValid()) return 0;
    if (!m_attributesKnown) {
      struct stat st {};
      const std::string full = (m_osFolder.empty() ? std::string() : m_osFolder + "/") + m_names[m_index];
      // An entry that has vanished since the listing was read, or a link without a target, also
      // gets 0, and that answer is cached.
      m_attributes = ::stat(full.c_str(), &st) == 0 ? AttributesOf(st, m_names[m_index]) : 0;
      m_attributesKnown = true;
    }
    return m_attributes;
  }

 private:
  std::string m_osFolder;
  std::string m_prefix;
  std::vector<std::string> m_names;
  size_t m_index = 0;
  std::string m_path;
  u32 m_attributes = 0;
  bool m_attributesKnown = false;
};

void PutU16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v & 0xff);
  p[1] = static_cast<u8>(v >> 8);
}

// A time as the 16-byte local date-time record: eight little-endian u16.
RCPtr<IBlock> TimeValue(const struct timespec& ts) {
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  u8 bytes[16];
  // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2 and is stored
  // as 2024 and 3.
  PutU16(bytes + 0, static_cast<u16>(local.tm_year + 1900));
  PutU16(bytes + 2, static_cast<u16>(local.tm_mon + 1));
  PutU16(bytes + 4, static_cast<u16>(local.tm_wday));
  PutU16(bytes + 6, static_cast<u16>(local.tm_mday));
  PutU16(bytes + 8, static_cast<u16>(local.tm_hour));
  PutU16(bytes + 10, static_cast<u16>(local.tm_min));
  // A leap second may arrive as 60 and is held at 59.
  PutU16(bytes + 12, static_cast<u16>(local.tm_sec > 59 ? 59 : local.tm_sec));
  // Whole milliseconds, cut and not rounded: 987,654,321 ns gives 987.
  PutU16(bytes + 14, static_cast<u16>(ts.tv_nsec / 1000000));
  RCPtr<IBlock> block = CreateMemBlock(256);
  block->SetSize(16);
  block->Write(0, bytes, 16);
  return block;
}

}  // namespace

// Finds a prefix of k characters that is exempt from the checks, tests each component after it,
// and returns the path with '/' throughout. "C:\Data/a.txt" has k = 3, passes with "Data" and
// "a.txt", and becomes "C:/Data/a.txt". Null or empty input gives an empty string; a name that
// breaks a rule throws before the disk is touched.
std::string CWinFS::ToOSPath(const char* pathIn) {
  const std::string given = pathIn ? pathIn : "";
  if (given.empty()) return std::string();
  // Work on the original platform's form, '\' as separator, then check every
  // component after the prefix that stays as it is.
  std::string win = given;
  const size_t n = win.size();
  size_t k = 0;
  // Only two backslashes count here. A path starting with two slashes takes the single '/' branch
  // below, and its second separator is then refused as an invalid character.
  if (n >= 2 && win[0] == '\\' && win[1] == '\\') {
    k = 2;
  } else if (n >= 2 && IsLetter(win[0]) && win[1] == ':') {
    k = 2;
    if (n > 2 && IsSeparator(win[2])) {
      win[2] = '\\';
      k = 3;
    }
  } else if (StartsWithNoCase(win, 0, "game:")) {
    k = 5;
    if (n > 5 && IsSeparator(win[5])) {
      win[5] = '\\';
      k = 6;
    }
  } else if (win[0] == '/') {
    win[0] = '\\';
    k = 1;
  } else if (n >= 2 && win[0] == '.' && win[1] == '/') {
    win[1] = '\\';
    k = 2;
  } else if (n >= 3 && win[0] == '.' && win[1] == '.' && win[2] == '/') {
    win[2] = '\\';
    k = 3;
  }
  for (size_t i = k; i < n; ++i) {
    if (win[i] == '/') win[i] = '\\';
  }

  size_t pos = k;
  while (pos < n) {
    const size_t start = pos;
    // This makes a separator right after the prefix fail the character test, as in "C:\\\\a" with
    // two backslashes, instead of being passed over.
    size_t end = start + 1;  // the first character always belongs to the component
    while (end < n && win[end] != '\\') ++end;
    for (size_t i = start; i < end; ++i) {
      // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not look like control
      // characters. A zero byte is caught by the first test and never reaches strchr, which would
      // match its terminator.
      const unsigned char c = static_cast<unsigned char>(win[i]);
      if (c < 0x20 || std::strchr("\"*/:<>?\\|", c)) QTK_THROW(InvalidChar(given, static_cast<char>(c)));
    }
    // Only the end of the whole path is tested, so "a/../b" passes while "a/.." throws.
    if (end == n && win[end - 1] == '.') QTK_THROW(EndsWithDot(given));
    if (win[start] == ' ' || win[end - 1] == ' ') QTK_THROW(BeginsWithSpace(given));
    static const char* const kDevices[] = {"con.", "prn.", "aux.", "nul.", "clock$."};
    for (const char* device : kDevices) {
      // The dot is part of the word, so "con.txt" is refused and "console.txt" is not.
      if (StartsWithNoCase(win, start, device) && start + std::strlen(device) <= end) {
        QTK_THROW(ReservedWinName(given));
      }
    }
    while (end < n && win[end] == '\\') ++end;
    // A run of separators divides components once, but its characters stay in the result: "a//b"
    // is returned unchanged.
    pos = end;
  }
  for (char& c : win) {
    if (c == '\\') c = '/';
  }
  return win;
}

std::string CWinFS::FromOSPath(const char* osPath) {
  std::string result = osPath ? osPath : "";
  // Two leading backslashes are kept, because ToOSPath recognises that prefix only in this form:
  // "\\srv\share" becomes "\\srv/share".
  const size_t keep = (result.size() >= 2 && result[0] == '\\' && result[1] == '\\') ? 2 : 0;
  for (size_t i = keep; i < result.size(); ++i) {
    if (result[i] == '\\') result[i] = '/';
  }
  return result;
}

// The rules are checked first, so a malformed path throws before any lookup on disk.
std::string CWinFS::ResolvePath(const char* path) { return Platform::ResolveCase(ToOSPath(path)); }

void CWinFS::Open(RCPtr<IBlock>& block, const char* path, u32 flags) {
  const std::string os = ResolvePath(path);
  Platform::OpenRequest request;
  if (flags & FS::fRead) request.access |= Platform::kAccessRead;
  if (flags & FS::fWrite) request.access |= Platform::kAccessWrite;
  if (flags & FS::fShareRead) request.share |= Platform::kAccessRead;
  if (flags & FS::fShareWrite) request.share |= Platform::kAccessWrite;
  // The two flags together decide how the file is opened; with neither, no creation or truncation
  // is requested.
  const bool create = flags & FS::fCreate, truncate = flags & FS::fTruncate;
  if (create && truncate) {
    request.create = request.truncate = true;  // create or replace
  } else if (create) {
    request.exclusive = true;  // the file must not exist yet
  } else if (truncate) {
    request.truncate = true;  // the file must exist
  }
  const int fd = Platform::OpenShared(os, request);
  if (fd < 0) {
    if (errno == EEXIST) QTK_THROW(FS::Exception());
    ThrowErrno(errno, os);
  }
  // A new entry may have appeared in the folder, so the platform layer must not go on using what
  // it knew of it.
  if (create) Platform::ForgetFolder(ParentOf(os));
  // From here the block owns the descriptor. The flags go along because they decide its locking
  // and whether it may be written.
  block = new DiskBlock(fd, flags, SharesOneLock());
}

void CWinFS::Enum(RCPtr<FS::IEnum>& listing, const char* folder) {
  const std::string given = folder ? folder : "";
  // ToOSPath refuses "." for its final dot but accepts "./" as a prefix. The added slash is
  // removed again after the conversion, and the listing still gets the folder as the caller wrote
  // it.
  std::string withSlash = given;
  if (!withSlash.empty() && withSlash.back() != '/') withSlash += '/';
  // The listing converts the folder with a slash appended, so "." lists too.
  std::string os = Platform::ResolveCase(ToOSPath(withSlash.c_str()));
  while (os.size() > 1 && os.back() == '/') os.pop_back();
  listing = new DiskEnum(given, os);
}

bool CWinFS::Exists(const char* path) {
  try {
    struct stat st {};
    return ::stat(ResolvePath(path).c_str(), &st) == 0;
  } catch (...) {
    // A path that breaks the naming rules therefore counts as not existing, where CWin9xFS::Exists
    // lets the exception out.
    return false;
  }
}

bool CWin9xFS::Exists(const char* path) {
  struct stat st {};
  return ::stat(ResolvePath(path).c_str(), &st) == 0;
}

u64 CWinFS::GetSize64(const char* path) {
  struct stat st {};
  if (::stat(ResolvePath(path).c_str(), &st) != 0) QTK_THROW(FS::Exception());
  // A folder reports 0, not the size the disk gives for its entry.
  return S_ISDIR(st.st_mode) ? 0 : static_cast<u64>(st.st_size);
}

// Keeps the low 32 bits, so sizes of 4 GiB and more need GetSize64.
u32 CWinFS::GetSize(const char* path) { return static_cast<u32>(GetSize64(path)); }

void CWinFS::Delete(const char* path) {
  const std::string os = ResolvePath(path);
  // Throws for a missing entry before anything is removed.
  const u32 attributes = GetAttributes(path);
  // A symbolic link is removed itself, never what it points to.
  struct stat link {};
  const bool isLink = ::lstat(os.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  // The attributes follow links, so a link to a folder carries aFolder too. rmdir does not accept
  // a link, hence isLink sends it to unlink.
  if ((attributes & FS::aFolder) && !isLink) {
    if (::rmdir(os.c_str()) != 0) {
      // rmdir removes only an empty folder, so contents are never deleted along with it.
      if (errno == ENOTEMPTY || errno == EEXIST) QTK_THROW(FS::Exception());
      ThrowErrno(errno, os);
    }
  } else {
    // POSIX would unlink a file that is still open, so the sharing rule has to be enforced here.
    if (Platform::IsOpenShared(os)) QTK_THROW(FS::ExSharingViolation());
    if (::unlink(os.c_str()) != 0) ThrowErrno(errno, os);
  }
  Platform::ForgetFolder(ParentOf(os));
}

void CWinFS::Rename(const char* oldPath, const char* newPath) {
  const std::string from = ResolvePath(oldPath);
  struct stat fromStat {};
  // lstat, because a link is renamed itself and its own identity is needed for the comparison
  // below.
  if (::lstat(from.c_str(), &fromStat) != 0) ThrowErrno(errno, from);
  // The target keeps the caller's spelling of its last component, in the folder
  // resolved on disk.
  const std::string toGiven = ToOSPath(newPath);
  const std::string toParent = ParentOf(toGiven);
  // Renaming to "DATA/B.txt" where the disk has "data" gives "data/B.txt": the folder takes the
  // disk's case, the new name the caller's.
  const std::string name = LastComponent(toGiven);
  std::string to;
  if (toParent.empty()) {
    to = name;
  } else if (toParent == "/") {
    to = "/" + name;
  } else {
    to = Platform::ResolveCase(toParent) + "/" + name;
  }
  if (Platform::IsOpenShared(from)) QTK_THROW(FS::ExSharingViolation());

  // Looks for the target without regard to case, since an entry that differs only in case also
  // counts as an existing target.
  const std::string existing = Platform::ResolveCase(to);
  struct stat toStat {};
  if (::lstat(existing.c_str(), &toStat) == 0) {
    // Device and inode together identify an entry. For "a.txt" to "A.txt" the lookup finds the
    // source itself, so this is no conflict.
    const bool sameEntry = toStat.st_dev == fromStat.st_dev && toStat.st_ino == fromStat.st_ino;
    if (!sameEntry) QTK_THROW(FS::Exception());  // the target exists: both stay as they are
    if (from == to) return;
    // A change of letter case only.
    if (::rename(from.c_str(), to.c_str()) != 0) ThrowErrno(errno, to);
  } else if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    // A target that appeared after the lstat is caught here: RENAME_NOREPLACE makes the system
    // refuse instead of overwriting it.
    if (errno == EEXIST) QTK_THROW(FS::Exception());
    if (errno == EINVAL) QTK_THROW(FS::Exception());  // e.g. a folder into its own subtree
    ThrowErrno(errno, to);
  }
  Platform::ForgetFolder(ParentOf(from));
  Platform::ForgetFolder(ParentOf(to));
}

u32 CWinFS::GetAttributes(const char* path) {
  const std::string os = ResolvePath(path);
  struct stat st {};
  if (::stat(os.c_str(), &st) != 0) ThrowErrno(errno, os);
  return AttributesOf(st, LastComponent(os));
}

void CWinFS::SetAttributes(const char* path, u32 bitsToSet, u32 bitsToClear) {
  // Any other bit, aFolder for instance, throws before the path is even resolved.
  if ((bitsToSet | bitsToClear) & ~(FS::aReadOnly | FS::aHidden)) QTK_THROW(FS::Exception());
  const std::string os = ResolvePath(path);
  struct stat st {};
  if (::stat(os.c_str(), &st) != 0) ThrowErrno(errno, os);
  mode_t mode = st.st_mode & 07777;
  // Read-only is the absence of write permission; the clear mask wins. Hidden has
  // no stored form on this disk (it follows from a leading dot) and is left as is.
  if (bitsToClear & FS::aReadOnly) {
    // Clearing gives write permission to the owner alone, so mode 0444 becomes 0644. Setting takes
    // it from everyone, so 0664 becomes 0444.
    mode |= S_IWUSR;
  } else if (bitsToSet & FS::aReadOnly) {
    mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
  }
  if (mode != (st.st_mode & 07777) && ::chmod(os.c_str(), mode) != 0) ThrowErrno(errno, os);
}

void CWinFS::CreatePath(const char* folder) {
  const std::string os = ToOSPath(folder);
  if (os.empty()) QTK_THROW(FS::ExPathNotFound());
  // Create every missing folder from the top down, each resolved without regard to case.
  size_t pos = 0;
  // For "/a/b" the rounds see an empty part, "/a" and "/a/b". The last round sets pos to the size
  // plus one, which ends the loop.
  while (pos <= os.size()) {
    size_t slash = os.find('/', pos);
    if (slash == std::string::npos) slash = os.size();
    if (slash > 0) {
      const std::string part = Platform::ResolveCase(os.substr(0, slash));
      struct stat st {};
      if (::stat(part.c_str(), &st) != 0) {
        // EEXIST means that the folder came into being after the stat, which is as good as having
        // made it.
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) ThrowErrno(errno, part);
        Platform::ForgetFolder(ParentOf(part));
      }
    }
    pos = slash + 1;
  }
}

void CWinFS::GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id) {
  // An id that matches neither branch leaves the value null, without an exception.
  value = nullptr;
  if (id == FS::OSPathId()) {
    std::string os = ResolvePath(path);
    // A relative path is put behind the current folder: in "/work", "data/../a.txt" becomes
    // "/work/data/../a.txt" and is then reduced to "/work/a.txt".
    if (os.empty() || os[0] != '/') {
      char cwd[PATH_MAX];
      if (!::getcwd(cwd, sizeof cwd)) ThrowErrno(errno, os);
      os = std::string(cwd) + (os.empty() ? "" : "/" + os);
    }
    // The full path with "." and ".." taken out, as the platform names it.
    std::string full = std::filesystem::path(os).lexically_normal().string();
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    RCPtr<IBlock> block = CreateMemBlock(256);
    block->SetSize(static_cast<u32>(full.size()));
    // The block holds exactly the characters of the path, with no terminating zero, so its size is
    // the length.
    if (!full.empty()) block->Write(0, full.data(), static_cast<u32>(full.size()));
    value = block;
  } else if (id == FS::CreationTimeId() || id == FS::ModificationTimeId()) {
    const std::string os = ResolvePath(path);
    struct statx stx {};
    // With flags 0 a link is followed, so the times are those of its target. stx_mask tells
    // afterwards which fields were really filled in.
    if (::statx(AT_FDCWD, os.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) ThrowErrno(errno, os);
    // A disk that keeps no birth time gives the last change for the creation time.
    const statx_timestamp& t =
        (id == FS::CreationTimeId() && (stx.stx_mask & STATX_BTIME)) ? stx.stx_btime : stx.stx_mtime;
    struct timespec ts {};
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    value = TimeValue(ts);
  }
}

void CreateOSFileSystem(RCPtr<IFileSystem>& fs) { fs = new CWinFS(); }

RCPtr<IFileSystem> CreateOSFileSystem() {
  RCPtr<IFileSystem> fs;
  CreateOSFileSystem(fs);
  return fs;
}

}  // namespace QTK
