// The in-memory file system.
#include "qtk/fs/fsMem.h"

#include <algorithm>

namespace QTK {

namespace {

// Keeps a tree of folders and files in one ordered map from lower-cased path to node, with the
// root under the empty key. A call that touches the tree takes Hold, turns its path into a key,
// looks it up through Find and finishes its checks before it changes anything. Open hands out a
// Block that works straight on the node's content and records its flags in the node's opens; the
// Block's destructor takes them out again through Closed. Those records drive the sharing check,
// and they make Delete and Rename refuse an entry whose node a Block still points to.
const char* NonNull(const char* path) { return path ? path : ""; }

// True at any depth: below "a" lie "a/b" and "a/b/c", but not "a" itself, nor "ab", whose second
// character is no slash. The size test demands at least one character after the slash.
bool IsChildKey(const std::string& key, const std::string& folder) {
  if (folder.empty()) return !key.empty();
  return key.size() > folder.size() + 1 && key.compare(0, folder.size(), folder) == 0 &&
         key[folder.size()] == '/';
}

// Windows' sharing rule: each side must allow what the other side does.
bool Compatible(u32 existing, u32 wanted) {
  auto allows = [](u32 sharer, u32 user) {
    if ((user & FS::fRead) && !(sharer & FS::fShareRead)) return false;
    if ((user & FS::fWrite) && !(sharer & FS::fShareWrite)) return false;
    return true;
  };
  // One direction is not enough. If the open block reads and shares both, while the newcomer
  // writes and shares nothing, the first call passes but the second fails, because the newcomer
  // does not tolerate the reader.
  return allows(existing, wanted) && allows(wanted, existing);
}

}  // namespace

// ---------------------------------------------------------------------------

class CMemFS::Block : public IBlock, public virtual CFSRefCounted {
 public:
  // The counted pointer keeps the file system, and so the map, alive as long as the block. The
  // node pointer is raw: it stays good because std::map does not move its elements and Delete
  // refuses a node with open flags.
  Block(CMemFS* fs, Node* node, u32 flags) : m_fs(fs), m_node(node), m_flags(flags) {}
  // Runs before m_fs is released, so the mutex that Closed locks still exists even when this block
  // holds the last reference to the file system.
  ~Block() override { m_fs->Closed(m_node, m_flags); }

  void Read(u32 offset, void* buffer, u32 size) override {
    Hold guard(*m_fs);
    CMemBlock& data = *m_node->content;
    // Comparing the offset first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow. With 10 bytes, offset 8 and size 4 fail since 4 > 2; offset 10 with size 0
    // passes.
    if (offset > data.GetSize() || size > data.GetSize() - offset) QTK_THROW(FS::Exception());
    data.Read(offset, buffer, size);
  }
  void Write(u32 offset, const void* data, u32 size) override {
    Hold guard(*m_fs);
    CMemBlock& content = *m_node->content;
    // Writing never grows the file; SetSize has to make room first. The range is tested before the
    // access flag, so a bad range on a read-only block gives the plain exception.
    if (offset > content.GetSize() || size > content.GetSize() - offset)
      QTK_THROW(FS::Exception());
    if (!(m_flags & FS::fWrite)) QTK_THROW(FS::ExWriteProtect());
    content.Write(offset, data, size);
  }
  u32 GetSize() override {
    Hold guard(*m_fs);
    return m_node->content->GetSize();
  }
  void SetSize(u32 size) override {
    Hold guard(*m_fs);
    if (!(m_flags & FS::fWrite)) QTK_THROW(FS::ExWriteProtect());
    m_node->content->SetSize(size);
  }
  void Flush() override {}

 private:
  RCPtr<CMemFS> m_fs;
  Node* m_node;
  u32 m_flags;
};

// A snapshot: Enum copies names, paths and attributes into it, so it needs no lock and later
// changes to the tree do not show in it.
class CMemFS::Listing : public FS::IEnum, public virtual CFSRefCounted {
 public:
  struct Entry {
    std::string name, path;
    u32 attributes;
  };
  explicit Listing(std::vector<Entry> entries) : m_entries(std::move(entries)) {}

  bool IsValid() override { return m_index < m_entries.size(); }
  void Next() override {
    // Called just for its check, so that stepping past the end throws instead of moving the index
    // on.
    Current();
    ++m_index;
  }
  const char* GetName() override { return Current().name.c_str(); }
  const char* GetPath() override { return Current().path.c_str(); }
  u32 GetAttributes() override { return Current().attributes; }

 private:
  Entry& Current() {
    if (m_index >= m_entries.size()) QTK_THROW(FS::Exception());
    return m_entries[m_index];
  }
  std::vector<Entry> m_entries;
  size_t m_index = 0;
};

// ---------------------------------------------------------------------------

CMemFS::CMemFS() {
  // Top-level paths have the empty key as their parent, so without this entry Find would reject
  // them all.
  Node& root = m_nodes[""];
  root.folder = true;
}

CMemFS::~CMemFS() = default;

// Folds just the ASCII letters and leaves the length unchanged; CreatePath relies on that when it
// uses positions in the key to cut names from the original spelling. Null becomes the root's key.
std::string CMemFS::Key(const char* path) {
  std::string key = NonNull(path);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return key;
}

std::string CMemFS::Parent(const std::string& key) {
  const size_t slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

CMemFS::Node* CMemFS::Find(const std::string& key, bool parentMustExist) {
  if (!key.empty()) {
    // The empty key is the root and is exempt, which also keeps front() and back() off an empty
    // string.
    if (key.front() == '/' || key.back() == '/' || key.find("//") != std::string::npos)
      QTK_THROW(FS::ExPathNotFound());
  }
  auto it = m_nodes.find(key);
  if (it != m_nodes.end()) return &it->second;
  if (parentMustExist) {
    // Tells a missing file from a missing way to it: if "a" is the sole folder, "a/x" returns null
    // while "b/x" throws. A file in the parent's place counts as missing too.
    auto parent = m_nodes.find(Parent(key));
    if (parent == m_nodes.end() || !parent->second.folder) QTK_THROW(FS::ExPathNotFound());
  }
  return nullptr;
}

CMemFS::Node& CMemFS::Get(const char* path) {
  Node* node = Find(Key(path), true);
  if (!node) QTK_THROW(FS::ExFileNotFound());
  return *node;
}

bool CMemFS::HasChildren(const std::string& key) const {
  // Keys that begin with the folder's key lie together, but siblings can come first: "a-b" sorts
  // before "a/x". The loop therefore steps over such keys and stops at the first one without the
  // prefix.
  auto it = m_nodes.upper_bound(key);
  for (; it != m_nodes.end(); ++it) {
    if (IsChildKey(it->first, key)) return true;
    if (!key.empty() && it->first.compare(0, key.size(), key) != 0) break;
  }
  return false;
}

void CMemFS::Closed(Node* node, u32 flags) {
  Hold guard(*this);
  // Removes a single entry. Two blocks opened with equal flags leave two equal entries, and it
  // does not matter which of them goes.
  auto it = std::find(node->opens.begin(), node->opens.end(), flags);
  if (it != node->opens.end()) node->opens.erase(it);
}

void CMemFS::Open(RCPtr<IBlock>& block, const char* path, u32 flags) {
  // The pointer passed in may hold the last reference to another block of this file system.
  // Releasing that runs Closed, which locks m_mutex; the mutex is not recursive, so assigning
  // inside the scope below would deadlock.
  RCPtr<IBlock> opened;
  {
    Hold guard(*this);
    const std::string key = Key(path);
    Node* node = Find(key, true);
    // fCreate alone demands a new file, fTruncate alone an existing one; both together accept
    // either and empty a file that exists; neither opens what is there.
    const bool create = flags & FS::fCreate, truncate = flags & FS::fTruncate;
    if (node && node->folder) QTK_THROW(FS::ExAccessDenied());
    if (!node && !create) QTK_THROW(FS::ExFileNotFound());
    if (node && create && !truncate) QTK_THROW(FS::Exception());  // must be new
    if (node) {
      if ((node->attributes & FS::aReadOnly) && (flags & (FS::fWrite | FS::fTruncate)))
        QTK_THROW(FS::ExAccessDenied());
      for (u32 other : node->opens)
        if (!Compatible(other, flags)) QTK_THROW(FS::ExSharingViolation());
    }
    // Every check has passed: only now is anything changed.
    if (!node) {
      const std::string spelled = NonNull(path);
      const size_t slash = spelled.rfind('/');
      node = &m_nodes[key];
      node->name = slash == std::string::npos ? spelled : spelled.substr(slash + 1);
      node->content = new CMemBlock(256);
    } else if (truncate) {
      node->content->SetSize(0);
    }
    // This is the entry that the Block's destructor later takes out.
    node->opens.push_back(flags);
    opened = new Block(this, node, flags);
  }
  // Outside the mutex: dropping what the caller's pointer held may close a block.
  block = std::move(opened);
}

void CMemFS::Enum(RCPtr<FS::IEnum>& listing, const char* folder) {
  Hold guard(*this);
  const std::string key = Key(folder);
  Node* node = Find(key, false);
  if (!node || !node->folder) QTK_THROW(FS::ExPathNotFound());
  std::vector<Listing::Entry> entries;
  const std::string spelled = NonNull(folder);
  for (auto it = m_nodes.upper_bound(key); it != m_nodes.end(); ++it) {
    if (!IsChildKey(it->first, key)) {
      if (!key.empty() && it->first.compare(0, key.size(), key) != 0) break;
      continue;
    }
    // Keeps direct children only. For "a" the search starts at position 2, so "a/b" stays and
    // "a/b/c" is skipped for its second slash.
    if (it->first.find('/', key.empty() ? 0 : key.size() + 1) != std::string::npos) continue;
    const Node& child = it->second;
    // The folder part follows the caller's spelling and the last part that of creation: listing
    // "DOCS" can give "DOCS/Read.me".
    std::string childPath = spelled.empty() ? child.name : spelled + "/" + child.name;
    entries.push_back({child.name, childPath, child.attributes | (child.folder ? FS::aFolder : 0u)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Listing::Entry& a, const Listing::Entry& b) { return Key(a.name.c_str()) < Key(b.name.c_str()); });
  RCPtr<FS::IEnum> made(new Listing(std::move(entries)));
  listing = std::move(made);
}

bool CMemFS::Exists(const char* path) {
  Hold guard(*this);
  // Find throws for a malformed path such as "a//b"; here that just means there is no such entry.
  try {
    return Find(Key(path), false) != nullptr;
  } catch (const FS::Exception&) {
    return false;
  }
}

u32 CMemFS::GetSize(const char* path) {
  Hold guard(*this);
  Node& node = Get(path);
  // Folders have no content block, so the folder test must come first.
  return node.folder ? 0 : node.content->GetSize();
}

void CMemFS::Delete(const char* path) {
  Hold guard(*this);
  const std::string key = Key(path);
  // The root must stay, since lookups of top-level entries depend on it.
  if (key.empty()) QTK_THROW(FS::ExAccessDenied());
  Node& node = Get(path);
  if (node.folder && HasChildren(key)) QTK_THROW(FS::Exception());
  if (node.attributes & FS::aReadOnly) QTK_THROW(FS::ExAccessDenied());
  if (!node.opens.empty()) QTK_THROW(FS::ExSharingViolation());
  m_nodes.erase(key);
}

void CMemFS::Rename(const char* oldPath, const char* newPath) {
  Hold guard(*this);
  const std::string from = Key(oldPath), to = Key(newPath);
  if (from.empty() || to.empty()) QTK_THROW(FS::ExAccessDenied());
  Node& node = Get(oldPath);
  // Also throws when the target's folder is missing. A new spelling that differs only in case has
  // the same key and so counts as taken.
  if (Find(to, true)) QTK_THROW(FS::Exception());
  // Moving "a" to "a/b" passes the check above because "a" still exists, but would leave the moved
  // entries without a parent.
  if (IsChildKey(to, from)) QTK_THROW(FS::ExAccessDenied());  // into itself
  // Collect the entry and everything below it; none may be open.
  std::vector<std::string> moved{from};
  if (node.folder)
    for (auto& [key, child] : m_nodes)
      if (IsChildKey(key, from)) moved.push_back(key);
  // All entries are checked before the first one moves, so a refusal leaves the tree as it was.
  for (const std::string& key : moved)
    if (!m_nodes[key].opens.empty()) QTK_THROW(FS::ExSharingViolation());
  const std::string spelled = NonNull(newPath);
  const size_t slash = spelled.rfind('/');
  for (const std::string& key : moved) {
    auto handle = m_nodes.extract(key);
    // Swaps the leading part: from "a" to "x/y", the key "a/b/c" becomes "x/y/b/c". The node
    // itself moves along uncopied, and only the top entry needs a new name, as names hold just the
    // last component.
    handle.key() = to + key.substr(from.size());
    if (key == from) handle.mapped().name = slash == std::string::npos ? spelled : spelled.substr(slash + 1);
    m_nodes.insert(std::move(handle));
  }
}

u32 CMemFS::GetAttributes(const char* path) {
  Hold guard(*this);
  Node& node = Get(path);
  return node.attributes | (node.folder ? FS::aFolder : 0u);
}

void CMemFS::SetAttributes(const char* path, u32 bitsToSet, u32 bitsToClear) {
  Hold guard(*this);
  const u32 changeable = FS::aReadOnly | FS::aHidden;
  // The folder bit is refused like any other: it is derived from the node and not stored.
  if ((bitsToSet | bitsToClear) & ~changeable) QTK_THROW(FS::Exception());
  Node& node = Get(path);
  // Clearing comes last, so a bit given in both masks ends up cleared.
  node.attributes = (node.attributes | bitsToSet) & ~bitsToClear;
}

void CMemFS::CreatePath(const char* folder) {
  Hold guard(*this);
  const std::string key = Key(folder);
  Find(key, false);  // refuses empty components
  const std::string spelled = NonNull(folder);
  // Check the whole way first, so that a refusal creates nothing.
  for (size_t end = 0; end != std::string::npos;) {
    // For "a/b/c" the parts are "a", "a/b" and, once no slash is left, the whole key. The root
    // gives one empty part, which exists already.
    end = key.find('/', end + 1);
    const std::string part = key.substr(0, end);
    auto it = m_nodes.find(part);
    if (it != m_nodes.end() && !it->second.folder) QTK_THROW(FS::ExAccessDenied());
  }
  for (size_t end = 0; end != std::string::npos;) {
    end = key.find('/', end + 1);
    const std::string part = key.substr(0, end);
    if (m_nodes.count(part)) continue;
    const size_t start = part.rfind('/');
    Node& node = m_nodes[part];
    node.folder = true;
    // Key and spelling have equal lengths, so positions carry over: for "Docs/New" the slash is at
    // 4 and the name is the 3 characters from 5, "New".
    node.name = spelled.substr(start == std::string::npos ? 0 : start + 1, part.size() - (start == std::string::npos ? 0 : start + 1));
  }
}

bool CMemFS::ReservedA(const char*, u32, u32) { return false; }
bool CMemFS::ReservedB(const char*, u32, u32) { return false; }

void CMemFS::GetAttribute(RCPtr<IBlock>& value, const char*, StringId) { value.Release(); }

bool CMemFS::SetAttribute(const char*, StringId, RCPtr<IBlock>) { return false; }

void CMemFS::Flush() { ++m_flushes; }

void CMemFS::GetInnerFS(RCPtr<IFileSystem>& inner) { inner.Release(); }

void CMemFS::WriteFile(const char* path, const std::string& content) {
  const std::string spelled = NonNull(path);
  const size_t slash = spelled.rfind('/');
  if (slash != std::string::npos) CreatePath(spelled.substr(0, slash).c_str());
  RCPtr<IBlock> block;
  Open(block, path, FS::fWrite | FS::fCreate | FS::fTruncate);
  // Block::Write refuses to go past the end, so the size is set first.
  block->SetSize(static_cast<u32>(content.size()));
  block->Write(0, content.data(), static_cast<u32>(content.size()));
}

std::string CMemFS::ReadFile(const char* path) {
  RCPtr<IBlock> block;
  // Other readers may stay, but a block open for writing makes this throw, as write sharing is not
  // offered.
  Open(block, path, FS::fRead | FS::fShareRead);
  std::string text(block->GetSize(), '\0');
  block->Read(0, text.data(), static_cast<u32>(text.size()));
  return text;
}

u32 CMemFS::GetOpenCount() {
  Hold guard(*this);
  u32 count = 0;
  for (auto& [key, node] : m_nodes) count += static_cast<u32>(node.opens.size());
  return count;
}

void CreateMemFS(RCPtr<IFileSystem>& fs) { fs = new CMemFS(); }

RCPtr<CMemFS> CreateMemFS() { return RCPtr<CMemFS>(new CMemFS()); }

}  // namespace QTK
