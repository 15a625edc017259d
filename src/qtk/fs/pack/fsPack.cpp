// The pack file system: folders, open files and listings in a block pool.
#include "qtk/fs/pack/fsPack.h"

#include <algorithm>
#include <cstring>

#include "qtk/fs/blkMem.h"
#include "qtk/sys/log/crDebug.h"

namespace QTK {

namespace {

// Resolves a path by splitting off its last name, walking the folders with GetDir from the deepest
// cached one, and searching the parent's raw entry bytes. Folder changes are made in memory and
// reach the pool when Save runs, from Flush or when the folder object is dropped. Folders, open
// files and listings register with their CPackFS as raw pointers and leave in their destructors;
// this lets LoadDir reuse a living folder, Open judge sharing and Rename correct stored paths.
// Open files and listings keep the CPackFS alive, but folders do not.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, size_t la, const char* b, size_t lb) {
  if (la != lb) return false;
  for (size_t i = 0; i < la; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// True when path equals prefix or continues it with '/' (without regard to case).
bool IsUnder(const std::string& path, const std::string& prefix) {
  // The character after the prefix decides: "a/b/c" is under "a/b", but "a/bc" is not.
  if (path.size() < prefix.size()) return false;
  if (!EqualNoCase(path.data(), prefix.size(), prefix.data(), prefix.size())) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

// Takes the low byte first whatever the host's byte order, and needs no alignment.
inline u32 Get32(const u8* p) {
  return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

inline void Put32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

struct Split {
  std::string folder;
  std::string name;
};

// The path with each run of '/' taken as one, as the disk's file system reads
// it ("Textures//a.dds" is "Textures/a.dds"). Lookups go through it; CreatePath
// does not, so that no folder is made from a doubled separator.
std::string CollapseSeparators(const char* path) {
  std::string out;
  if (!path) return out;
  for (const char* p = path; *p; ++p)
    if (*p != '/' || out.empty() || out.back() != '/') out += *p;
  return out;
}

// The folder part ends at the last '/' that is not the final character; the name
// follows it, without one trailing '/'.
Split SplitPath(const char* rawPath) {
  // "a/b/" gives folder "a" and name "b"; "b" alone gives an empty folder, which is the root. The
  // empty path gives an empty name, which matches no entry.
  const std::string collapsed = CollapseSeparators(rawPath);
  const char* path = collapsed.c_str();
  size_t end = collapsed.size();
  if (end && path[end - 1] == '/') --end;
  size_t slash = end;
  while (slash > 0 && path[slash - 1] != '/') --slash;
  Split s;
  if (slash == 0) {
    s.name.assign(path, end);
  } else {
    s.folder.assign(path, slash - 1);
    s.name.assign(path + slash, end - slash);
  }
  return s;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

void CheckName(size_t length) {
  // The length is stored in 16 bits, and loading treats an empty name as damage, so neither may be
  // written.
  if (length == 0 || length > 0xFFFF) QTK_THROW(FS::Exception());
}

}  // namespace

// ---------------------------------------------------------------------------
// Folders.

CPackFS::CDir::CDir(CPackFS* owner, u32 id, std::string path)
    : m_owner(owner), m_id(id), m_path(std::move(path)) {
  // Id 0 stands for the root of a pool that has none yet; the folder then starts out empty and
  // Save makes its block.
  if (id != 0) {
    RCPtr<IBlock> block = owner->m_pool->OpenBlock(id);
    m_bytes.resize(block->GetSize());
    if (!m_bytes.empty()) block->Read(0, m_bytes.data(), static_cast<u32>(m_bytes.size()));
  }
  // Entries must add up to the block exactly and name a block each.
  const size_t size = m_bytes.size();
  for (size_t at = 0; at < size;) {
    if (size - at < kEntryHeader) QTK_THROW(ExDamaged("a folder entry is cut off"));
    const u32 entryId = Get32(&m_bytes[at]);
    const u32 length = u32(m_bytes[at + 8]) | (u32(m_bytes[at + 9]) << 8);
    if (length == 0) QTK_THROW(ExDamaged("a folder entry has an empty name"));
    // A cut-off header was ruled out above, so this subtraction cannot wrap. Find and CEnum::Parse
    // rely on these checks and read names without testing their length again.
    if (size - at - kEntryHeader < length) QTK_THROW(ExDamaged("a folder entry's name is cut off"));
    if (entryId == 0) QTK_THROW(ExDamaged("a folder entry names block 0"));
    at += kEntryHeader + length;
  }
  // Registered last, because a constructor that throws runs no destructor to take the pointer out
  // of m_live again.
  owner->m_live.push_back(this);
}

CPackFS::CDir::~CDir() {
  try {
    Save();
  } catch (...) {
    // Destruction cannot report; CPackFS::Flush reports the same failure.
  }
  auto& live = m_owner->m_live;
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Scans the entries in order; a two-byte name in the entry at 0 puts the next entry at 12. The
// returned offset and name refer to m_bytes and hold only until the next AddEntry or RemoveEntry
// on this folder.
bool CPackFS::CDir::Find(const char* name, size_t length, Entry& entry) const {
  const size_t size = m_bytes.size();
  for (size_t at = 0; at + kEntryHeader <= size;) {
    const u32 nameLength = u32(m_bytes[at + 8]) | (u32(m_bytes[at + 9]) << 8);
    const char* entryName = reinterpret_cast<const char*>(&m_bytes[at + kEntryHeader]);
    if (EqualNoCase(entryName, nameLength, name, length)) {
      entry = {static_cast<u32>(at), Get32(&m_bytes[at]), Get32(&m_bytes[at + 4]), nameLength, entryName};
      return true;
    }
    at += kEntryHeader + nameLength;
  }
  return false;
}

u32 CPackFS::CDir::AddEntry(const char* name, size_t length, u32 flags, u32 id) {
  // Tested before a block is made, so a refused name leaves no block behind. Duplicates are not
  // looked for here; callers rule them out first.
  CheckName(length);
  if (id == 0) id = m_owner->m_pool->CreateBlock();
  const size_t at = m_bytes.size();
  m_bytes.resize(at + kEntryHeader + length);
  Put32(&m_bytes[at], id);
  Put32(&m_bytes[at + 4], flags);
  m_bytes[at + 8] = u8(length);
  m_bytes[at + 9] = u8(length >> 8);
  std::memcpy(&m_bytes[at + kEntryHeader], name, length);
  m_changed = true;
  return id;
}

void CPackFS::CDir::RemoveEntry(const Entry& entry, bool deleteBlock) {
  if (deleteBlock) m_owner->m_pool->DeleteBlock(entry.id);
  const auto first = m_bytes.begin() + entry.offset;
  m_bytes.erase(first, first + kEntryHeader + entry.nameLength);
  if (m_bytes.empty()) m_bytes.shrink_to_fit();
  m_changed = true;
}

void CPackFS::CDir::Save() {
  // A deleted folder's block is gone from the pool and must not be opened again.
  if (!m_changed || m_deleted) return;
  if (m_id == 0) {  // the root folder of a new pool
    m_id = m_owner->m_pool->CreateBlock();
    m_owner->m_pool->SetRootId(m_id);
  }
  RCPtr<IBlock> block = m_owner->m_pool->OpenBlock(m_id);
  const u32 size = static_cast<u32>(m_bytes.size());
  block->SetSize(size);
  if (size) block->Write(0, m_bytes.data(), size);
  // Cleared last, so a failed write leaves the folder marked for the next Save.
  m_changed = false;
}

// ---------------------------------------------------------------------------
// Open files.

CPackFS::CBlock::CBlock(CPackFS* owner, u32 id, u32 flags, RCPtr<IBlock> inner)
    : m_owner(owner), m_id(id), m_flags(flags), m_inner(std::move(inner)) {
  owner->m_handles.insert(owner->m_handles.begin(), this);
}

CPackFS::CBlock::~CBlock() {
  auto& handles = m_owner->m_handles;
  handles.erase(std::remove(handles.begin(), handles.end(), this), handles.end());
}

// ---------------------------------------------------------------------------
// Listings.

CPackFS::CEnum::CEnum(CPackFS* owner, std::string path, std::vector<u8> bytes)
    : m_owner(owner), m_path(std::move(path)), m_bytes(std::move(bytes)) {
  owner->m_enums.insert(owner->m_enums.begin(), this);
  Parse();
}

CPackFS::CEnum::~CEnum() {
  auto& enums = m_owner->m_enums;
  enums.erase(std::remove(enums.begin(), enums.end(), this), enums.end());
}

void CPackFS::CEnum::Parse() {
  // The snapshot was checked when its folder was loaded.
  m_valid = size_t(m_cursor) + kEntryHeader <= m_bytes.size();
  if (!m_valid) return;
  m_id = Get32(&m_bytes[m_cursor]);
  m_flags = Get32(&m_bytes[m_cursor + 4]);
  m_nameLength = u32(m_bytes[m_cursor + 8]) | (u32(m_bytes[m_cursor + 9]) << 8);
  m_nameOffset = m_cursor + kEntryHeader;
}

void CPackFS::CEnum::Next() {
  if (!m_valid) QTK_THROW(FS::Exception());
  // Entries lie back to back: with m_cursor at 0 and a five-byte name, m_nameOffset is 10 and the
  // next entry starts at 15.
  m_cursor = m_nameOffset + m_nameLength;
  Parse();
}

const char* CPackFS::CEnum::GetName() {
  if (!m_valid) QTK_THROW(FS::Exception());
  // Stored names have no terminating zero, hence the copy. GetName and GetPath share m_text, so
  // the returned pointer holds only until the next call of either.
  m_text.assign(reinterpret_cast<const char*>(&m_bytes[m_nameOffset]), m_nameLength);
  return m_text.c_str();
}

const char* CPackFS::CEnum::GetPath() {
  if (!m_valid) QTK_THROW(FS::Exception());
  m_text = m_path;
  if (!m_text.empty()) m_text += '/';
  m_text.append(reinterpret_cast<const char*>(&m_bytes[m_nameOffset]), m_nameLength);
  return m_text.c_str();
}

u32 CPackFS::CEnum::GetAttributes() {
  if (!m_valid) QTK_THROW(FS::Exception());
  return m_flags;
}

// ---------------------------------------------------------------------------
// The file system.

CPackFS::CPackFS(RCPtr<IPool> pool) : m_pool(std::move(pool)) {
  if (!m_pool) QTK_THROW(Exception());
}

// Cached folders must be released before the members are destroyed: m_live is declared after
// m_cache and so dies first, yet ~CDir still takes itself out of it.
CPackFS::~CPackFS() { SetCacheSize(0); }

void CPackFS::SetCacheSize(u32 n) {
  m_cacheLimit = n;
  while (m_cache.size() > n) m_cache.pop_back();
}

void CPackFS::Cache(const RCPtr<CDir>& dir) {
  if (m_cacheLimit == 0) return;
  auto it = std::find(m_cache.begin(), m_cache.end(), dir);
  if (it != m_cache.end()) {
    // A hit moves to the front: with A, B, C cached, using C gives C, A, B. Eviction from the back
    // therefore takes the least recently used folder.
    std::rotate(m_cache.begin(), it, it + 1);
    return;
  }
  while (m_cache.size() >= m_cacheLimit) m_cache.pop_back();
  m_cache.insert(m_cache.begin(), dir);
}

void CPackFS::Uncache(CDir* dir) {
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
    if (it->Get() == dir) {
      m_cache.erase(it);
      return;
    }
  }
}

// Searches the living folders, not just the cached ones, because a second object for the same
// block would hold its own bytes and the two would overwrite each other's changes. The path is
// used only when a new object is made.
RCPtr<CPackFS::CDir> CPackFS::LoadDir(u32 id, std::string path) {
  for (CDir* dir : m_live)
    if (dir->m_id == id && !dir->m_deleted) return RCPtr<CDir>(dir);
  return RCPtr<CDir>(new CDir(this, id, std::move(path)));
}

RCPtr<CPackFS::CDir> CPackFS::GetDir(const char* path, size_t length, bool create) {
  // The cached folder with the longest path that leads the request.
  RCPtr<CDir> dir;
  size_t done = 0;
  for (const RCPtr<CDir>& cached : m_cache) {
    const std::string& p = cached->m_path;
    // For "a/b/c" with "", "a" and "a/b" cached, "a/b" wins: done is 3 and the walk begins at
    // index 4 with "c".
    if (p.size() > length || (dir && p.size() <= done)) continue;
    // Keeps a cached "tex" from matching "textures/x"; the root's empty path fits every request.
    if (p.size() < length && !p.empty() && path[p.size()] != '/') continue;
    if (!EqualNoCase(p.data(), p.size(), path, p.size())) continue;
    if (p.size() == length) {
      // The loop variable refers to a slot of m_cache, which Cache reorders, so the folder is held
      // in a separate reference.
      RCPtr<CDir> hit = cached;
      Cache(hit);
      return hit;
    }
    dir = cached;
    done = p.size();
  }
  if (!dir) {
    // A pool without a root folder lists an empty one; its block is made when
    // the folder is first saved, so that reading never writes.
    dir = LoadDir(m_pool->GetRootId(), std::string());
    Cache(dir);
    if (length == 0) return dir;
  }
  size_t at = done == 0 ? 0 : done + 1;
  // Set once a folder has been made: everything below it is new too, so the remaining names are
  // added without a search.
  bool created = false;
  while (true) {
    size_t end = at;
    while (end < length && path[end] != '/') ++end;
    const char* name = path + at;
    const size_t nameLength = end - at;
    CDir::Entry entry;
    u32 id = 0;
    if (!created && dir->Find(name, nameLength, entry)) {
      // A file used as a folder throws, while a missing folder gives null; Exists turns both into
      // false.
      if (!(entry.flags & FS::aFolder)) QTK_THROW(FS::ExAccessDenied());
      id = entry.id;
    } else if (!create) {
      return RCPtr<CDir>();
    } else {
      id = dir->AddEntry(name, nameLength, FS::aFolder, 0);
      created = true;
    }
    dir = LoadDir(id, std::string(path, end));
    Cache(dir);
    if (end >= length) return dir;
    at = end + 1;
  }
}

bool CPackFS::IsOpen(u32 id) const {
  for (const CBlock* h : m_handles)
    if (h->m_id == id) return true;
  return false;
}

void CPackFS::Open(RCPtr<IBlock>& block, const char* path, u32 flags) {
  if ((flags & (FS::fWrite | FS::fTruncate)) == FS::fTruncate) QTK_THROW(FS::ExAccessDenied());
  const Split s = SplitPath(path);
  RCPtr<CDir> dir = GetDir(s.folder.data(), s.folder.size(), false);
  if (!dir) QTK_THROW(FS::ExPathNotFound());
  CDir::Entry entry;
  u32 id = 0;
  RCPtr<IBlock> inner;
  if (dir->Find(s.name.data(), s.name.size(), entry)) {
    if (entry.flags & FS::aFolder) QTK_THROW(FS::ExAccessDenied());
    id = entry.id;
    // The first keeps the share bits that all open handles grant; the second gathers the access
    // any of them has.
    u32 shared = FS::fShareRead | FS::fShareWrite, any = 0;
    CBlock* same = nullptr;
    for (CBlock* h : m_handles) {
      if (h->m_id != id) continue;
      shared &= h->m_flags;
      any |= h->m_flags;
      // All handles of a file work on one block object, so each sees the others' changes.
      if (!inner) inner = h->m_inner;
      if (h->m_flags == flags && !same) same = h;
    }
    // Both directions are tested: the open handles must permit the new access, and the new share
    // flags must permit theirs. With a handle opened as fRead | fShareRead, a request for fWrite
    // fails, while a second fRead | fShareRead passes and gets the same handle back.
    if (((flags & FS::fWrite) && !(shared & FS::fShareWrite)) ||
        ((flags & FS::fRead) && !(shared & FS::fShareRead)) ||
        ((any & FS::fWrite) && !(flags & FS::fShareWrite)) || ((any & FS::fRead) && !(flags & FS::fShareRead)))
      QTK_THROW(FS::ExSharingViolation());
    if (same) {
      if (flags & FS::fTruncate) same->m_inner->SetSize(0);
      block = same;
      return;
    }
  } else if (!(flags & FS::fCreate)) {
    QTK_THROW(FS::ExFileNotFound());
  } else {
    id = dir->AddEntry(s.name.data(), s.name.size(), 0, 0);
  }
  if (!inner) inner = m_pool->OpenBlock(id);
  if (flags & FS::fTruncate) inner->SetSize(0);
  block = new CBlock(this, id, flags, inner);
}

void CPackFS::Enum(RCPtr<FS::IEnum>& listing, const char* rawFolder) {
  const std::string folder = CollapseSeparators(rawFolder);
  RCPtr<CDir> dir = GetDir(folder.data(), folder.size(), false);
  if (!dir) QTK_THROW(FS::ExPathNotFound());
  listing = new CEnum(this, folder, dir->m_bytes);
}

bool CPackFS::Exists(const char* path) {
  const Split s = SplitPath(path);
  RCPtr<CDir> dir;
  try {
    dir = GetDir(s.folder.data(), s.folder.size(), false);
  } catch (const FS::ExAccessDenied&) {
    return false;  // a file in the way: no such path
  }
  CDir::Entry entry;
  // The root itself gives false, since no entry has an empty name.
  return dir && dir->Find(s.name.data(), s.name.size(), entry);
}

void CPackFS::Delete(const char* path) {
  const Split s = SplitPath(path);
  RCPtr<CDir> dir = GetDir(s.folder.data(), s.folder.size(), false);
  if (!dir) QTK_THROW(FS::ExPathNotFound());
  CDir::Entry entry;
  if (!dir->Find(s.name.data(), s.name.size(), entry)) QTK_THROW(FS::ExFileNotFound());
  CDir* live = nullptr;
  if (entry.flags & FS::aFolder) {
    for (CDir* d : m_live)
      if (d->m_id == entry.id && !d->m_deleted) live = d;
    // A folder in memory may hold changes its block lacks, so its bytes decide; otherwise an empty
    // block means an empty folder.
    if (live ? !live->m_bytes.empty() : m_pool->OpenBlock(entry.id)->GetSize() != 0)
      QTK_THROW(FS::ExAccessDenied());
  } else if (IsOpen(entry.id)) {
    QTK_THROW(FS::ExAccessDenied());
  }
  dir->RemoveEntry(entry, true);
  if (live) {
    // Marked before Uncache, which may destroy the object: its destructor calls Save, and that
    // must not touch the deleted block.
    live->m_deleted = true;
    live->m_changed = false;
    Uncache(live);
  }
}

// Renaming "a/b" to "x" turns "a/b/c" into "x/c". Open files need no change, as they hold a block
// id and no path.
void CPackFS::ReplacePrefix(const std::string& from, const std::string& to) {
  for (CDir* d : m_live)
    if (IsUnder(d->m_path, from)) d->m_path = to + d->m_path.substr(from.size());
  for (CEnum* e : m_enums)
    if (IsUnder(e->m_path, from)) e->m_path = to + e->m_path.substr(from.size());
}

void CPackFS::Rename(const char* oldPath, const char* newPath) {
  const Split from = SplitPath(oldPath), to = SplitPath(newPath);
  RCPtr<CDir> source = GetDir(from.folder.data(), from.folder.size(), false);
  if (!source) QTK_THROW(FS::ExPathNotFound());
  CDir::Entry entry;
  if (!source->Find(from.name.data(), from.name.size(), entry)) QTK_THROW(FS::ExFileNotFound());
  // Refused before anything changes: a target name no entry may carry, and a
  // folder moved into its own sub-tree (it would be cut off from the root).
  CheckName(to.name.size());
  const std::string oldFull = Join(from.folder, from.name);
  const bool isFolder = (entry.flags & FS::aFolder) != 0;
  if (isFolder && IsUnder(to.folder, oldFull)) QTK_THROW(FS::ExAccessDenied());
  RCPtr<CDir> target = source;
  if (!EqualNoCase(from.folder.data(), from.folder.size(), to.folder.data(), to.folder.size())) {
    target = GetDir(to.folder.data(), to.folder.size(), false);
    if (!target) QTK_THROW(FS::ExPathNotFound());
  }
  CDir::Entry existing;
  if (target->Find(to.name.data(), to.name.size(), existing)) QTK_THROW(FS::ExAccessDenied());
  const u32 id = entry.id, flags = entry.flags;
  // The block is kept and only its id moves to the new entry, so no content is copied and open
  // handles go on working.
  source->RemoveEntry(entry, false);
  target->AddEntry(to.name.data(), to.name.size(), flags, id);
  if (isFolder) ReplacePrefix(oldFull, Join(to.folder, to.name));
}

u32 CPackFS::GetAttributes(const char* path) {
  const Split s = SplitPath(path);
  RCPtr<CDir> dir = GetDir(s.folder.data(), s.folder.size(), false);
  if (!dir) QTK_THROW(FS::ExPathNotFound());
  CDir::Entry entry;
  if (!dir->Find(s.name.data(), s.name.size(), entry)) QTK_THROW(FS::ExFileNotFound());
  return entry.flags;
}

void CPackFS::SetAttributes(const char* path, u32 bitsToSet, u32 bitsToClear) {
  const Split s = SplitPath(path);
  RCPtr<CDir> dir = GetDir(s.folder.data(), s.folder.size(), false);
  if (!dir) QTK_THROW(FS::ExPathNotFound());
  CDir::Entry entry;
  if (!dir->Find(s.name.data(), s.name.size(), entry)) QTK_THROW(FS::ExFileNotFound());
  // Clearing comes last, so a bit given in both masks ends up clear.
  const u32 flags = (entry.flags | bitsToSet) & ~bitsToClear;
  if (flags == entry.flags) return;
  if ((flags ^ entry.flags) & FS::aFolder) QTK_THROW(FS::ExAccessDenied());
  // Copied out because entry.name points into the buffer that RemoveEntry is about to change. The
  // entry then returns at the end of the folder, which moves it in later listings.
  const std::string name(entry.name, entry.nameLength);
  const u32 id = entry.id;
  dir->RemoveEntry(entry, false);
  dir->AddEntry(name.data(), name.size(), flags, id);
}

void CPackFS::CreatePath(const char* folder) {
  // Made as written: an empty folder name between two '/' is refused.
  if (!folder) folder = "";
  GetDir(folder, std::strlen(folder), true);
}

void CPackFS::Flush() {
  // Folders and open files come before the pool, so that its Flush follows their writes. A failed
  // Save throws from here, and the folder stays marked as changed.
  const std::vector<CDir*> live = m_live;
  for (CDir* d : live) d->Save();
  const std::vector<CBlock*> handles = m_handles;
  for (CBlock* h : handles) h->m_inner->Flush();
  m_pool->Flush();
}

void CreatePackFS(RCPtr<IFileSystem>& fs, RCPtr<IPool> pool) { fs = new CPackFS(std::move(pool)); }

RCPtr<IFileSystem> CreatePackFS(RCPtr<IPool> pool) {
  RCPtr<IFileSystem> fs;
  CreatePackFS(fs, std::move(pool));
  return fs;
}

void OpenPackFile(RCPtr<IFileSystem>& fs, const char* path, bool preload) {
  try {
    RCPtr<IBlock> file;
    FS::Open(file, path, FS::fRead | FS::fShareRead | FS::fShareWrite);
    if (preload) {
      RCPtr<IBlock> memory = CreateMemBlock(65536);
      CopyBlock(file, memory);
      file = memory;
    }
    RCPtr<IFileSystem> pack = CreatePackFS(OpenBlockPool(file));
    // The root folder is read now, so that a damaged one fails the mount.
    RCPtr<FS::IEnum> root;
    pack->Enum(root, "");
    // Assigned only after the root was read, so a failure leaves the caller's fs untouched.
    fs = pack;
  } catch (const Exception& e) {
    QTK_LOG_ERROR(g_dcFsPool, "Cannot mount the pack file \"%s\": %s", path ? path : "", e.What().c_str());
    throw;
  }
}

}  // namespace QTK
